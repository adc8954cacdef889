// The kit's own pieces where a fault would hide others' faults: the first differing line, the
// message check's verdicts, the guards' restoring, the fault file system's counting.
#include "Testkit.FileFaults.h"
#include "Testkit.Globals.h"
#include "Testkit.Golden.h"
#include "Testkit.Process.h"
#include "Testkit.Scratch.h"
#include "Testkit.SqliteFaults.h"
#include "Testkit.Throw.h"

#include "Rtl.Streams.h"
#include "Rtl.Threads.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

using namespace testkit;

TEST(TestkitGolden, FirstDifferenceNamesTheLine)
{
    // Equal texts give an empty string, which is how a caller tells that nothing differs.
    EXPECT_EQ(FirstDifference("a\nb\n", "a\nb\n"), "");
    EXPECT_EQ(FirstDifference("a\nb\nc\n", "a\nx\nc\n"), "line 2\n  expected: b\n  actual:   x");
    EXPECT_EQ(FirstDifference("a\n", "a\nb\n"), "line 2\n  expected: <end>\n  actual:   b");
    // Split into lines, both texts hold just a, so there is no line to name and the result says
    // what kind of difference is left.
    EXPECT_EQ(FirstDifference("a\n", "a"), "only in line endings or a final line break");
}

TEST(TestkitGolden, AreaComparesEveryInputAndUpdatesOnRequest)
{
    TScratchFolder Area("golden");
    std::filesystem::create_directories(Area.File("input"));
    std::filesystem::create_directories(Area.File("expected"));
    Area.Write("input/one", "abc");
    Area.Write("input/two", "de");
    // Subtracting 32 makes an ASCII capital only of a small letter (97 for a becomes 65 for A), so
    // the inputs must hold nothing else. The name in front shows that the callback is given the
    // bare file name.
    const auto Upper = [](const std::string& Input, const std::string& Name) {
        std::string Text = Name + ":";
        for (char C : Input) Text += char(C - 32);
        return Text + "\n";
    };
    Area.Write("expected/one.txt", "one:ABC\n");
    Area.Write("expected/two.txt", "two:DX\n");
    // EXPECT_NONFATAL_FAILURE wants exactly one failure, so this also shows that input one passes:
    // ABC agrees, and only DE against DX is reported.
    EXPECT_NONFATAL_FAILURE(RunGoldenArea(Area.Path(), Upper), "line 1\n  expected: two:DX\n  actual:   two:DE");
    Area.Write("expected/two.txt", "two:DE\n");
    // An expected file whose input is gone counts as a failure too; otherwise stale results would
    // stay in the folder unnoticed.
    Area.Write("expected/gone.txt", "stale\n");
    EXPECT_NONFATAL_FAILURE(RunGoldenArea(Area.Path(), Upper), "gone.txt has no input file");
    // Makes the expected text wrong again so that the update has something to correct; gone.txt is
    // still there for it to delete.
    Area.Write("expected/two.txt", "two:DX\n");
    {
        // The inner scope ends the guard before the last run below, which must compare and not
        // rewrite. The 2 counts the inputs one and two.
        TEnvironmentGuard Update("TALLYRA_UPDATE_GOLDEN", "1");
        EXPECT_EQ(RunGoldenArea(Area.Path(), Upper), 2);
    }
    EXPECT_EQ(Area.Read("expected/two.txt"), "two:DE\n");
    EXPECT_FALSE(std::filesystem::exists(Area.File("expected/gone.txt")));
    EXPECT_EQ(RunGoldenArea(Area.Path(), Upper), 2);
}

TEST(TestkitGolden, CasesApartTakeOnlyTheirExtension)
{
    TScratchFolder Area("golden");
    std::filesystem::create_directories(Area.File("pages"));
    Area.Write("pages/a.html", "x");
    Area.Write("pages/picture.svg", "<svg/>");
    const auto Echo = [](const std::string& Input, const std::string& Name) { return Name + ":" + Input + "\n"; };
    {
        TEnvironmentGuard Update("TALLYRA_UPDATE_GOLDEN", "1");
        // The dumps folder is not made by this test, so the update run has to cope without it.
        // Only a.html counts, and its dump keeps the whole name with .txt added: a.html.txt.
        EXPECT_EQ(RunGoldenCases(Area.File("pages"), Area.File("dumps"), ".html", Echo), 1);
    }
    EXPECT_EQ(Area.Read("dumps/a.html.txt"), "a.html:x\n");
    EXPECT_FALSE(std::filesystem::exists(Area.File("dumps/picture.svg.txt")));
    EXPECT_EQ(RunGoldenCases(Area.File("pages"), Area.File("dumps"), ".html", Echo), 1);
}

TEST(TestkitThrow, MessageMustMatchExactly)
{
    const auto Raise = [] { throw std::runtime_error("disk full"); };
    EXPECT_THROW_MSG(Raise(), std::runtime_error, "disk full");
    // The expected text is a true part of the thrown one, so this fails only if the whole message
    // is compared.
    EXPECT_NONFATAL_FAILURE(EXPECT_THROW_MSG(Raise(), std::runtime_error, "disk"), "with the message\n  \"disk full\"");
    // std::runtime_error does not derive from std::logic_error, so an equal message does not make
    // up for the wrong type.
    EXPECT_NONFATAL_FAILURE(EXPECT_THROW_MSG(Raise(), std::logic_error, "disk full"), "another exception: disk full");
    EXPECT_NONFATAL_FAILURE(EXPECT_THROW_MSG((void)0, std::runtime_error, "x"), "it throws nothing");
    EXPECT_EQ(MessageOf<std::runtime_error>(Raise), "disk full");
}

TEST(TestkitGlobals, GuardsRestoreWhatWasThere)
{
    // Starts from a variable that is not set at all, so the guard has to remove it again; leaving
    // it set to an empty text would not equal std::nullopt.
    SetEnvironment("TESTKIT_PROBE", std::nullopt);
    {
        TEnvironmentGuard Guard("TESTKIT_PROBE", "on");
        EXPECT_EQ(GetEnvironment("TESTKIT_PROBE"), "on");
    }
    EXPECT_EQ(GetEnvironment("TESTKIT_PROBE"), std::nullopt);

    platform::TFormatSettings German = platform::DefaultFormatSettings();
    German.DecimalSeparator = ",";
    // The separator depends on the machine's locale, so the test keeps a copy of it to compare
    // with and does not assume a point.
    const std::string Before = platform::LocaleFormatSettings().DecimalSeparator;
    {
        TFormatSettingsGuard Guard(German);
        EXPECT_EQ(platform::LocaleFormatSettings().DecimalSeparator, ",");
    }
    EXPECT_EQ(platform::LocaleFormatSettings().DecimalSeparator, Before);

    int Level = 1;
    {
        TValueGuard Guard(Level, 5);
        EXPECT_EQ(Level, 5);
    }
    EXPECT_EQ(Level, 1);
}

TEST(TestkitProcess, FreePortsAreBindable)
{
    EXPECT_NE(FreeLoopbackPort(false), 0);
    EXPECT_NE(FreeLoopbackPort(true), 0);
}

// Starting a Unix program from Wine once closed a handle of the caller's, picked by the length of
// the command line (a build folder of one length broke every later wait of the process).
// What the start leaves undefined is stack left-overs, so the stack below is filled with the handle.
[[gnu::noinline]] void LeaveOnTheStack(void* Value)
{
    // The array is never read, so volatile is what keeps the compiler from dropping the writes,
    // and noinline gives them a frame of their own. After the return the 8192 copies lie where the
    // next call's frames will be.
    void* volatile Fill[8192];
    for (auto& Slot : Fill) Slot = Value;
}

TEST(TestkitProcess, ScriptsLeaveTheCallersHandlesAlone)
{
    std::vector<std::unique_ptr<platform::TEvent>> Events;
    // None of these events is ever set, so waiting 0 ms on an intact handle gives wrTimeout at
    // once, while a closed handle would give another result.
    for (int i = 0; i < 8; ++i) Events.push_back(std::make_unique<platform::TEvent>(true, false));
    // Each round makes the command one character longer, from one x to eight, and leaves a
    // different event's handle on the stack.
    for (size_t Pad = 0; Pad < Events.size(); ++Pad) {
        // Has to come right before the script is started, as calls in between would overwrite part
        // of what it left.
        LeaveOnTheStack(Events[Pad]->Handle());
        std::string Output;
        ASSERT_EQ(RunUnixScript("echo " + std::string(Pad + 1, 'x'), Output), 0);
        EXPECT_EQ(Output, std::string(Pad + 1, 'x') + "\n");
        for (const auto& Event : Events)
            ASSERT_EQ(Event->WaitFor(0), platform::TWaitResult::wrTimeout) << "after a command of " << Pad << " more";
    }
}

// Every step of a file write can be made to fail; WriteFileAtomically, under all of the program's
// whole-file writes, leaves the old file or the whole new one at each, and nothing beside it.
TEST(TestkitFileFaults, EveryStepOfAWholeFileWriteLeavesTheOldFileOrTheNewOne)
{
    testkit::TScratchFolder Folder;
    const std::string Path = Folder.File("out.txt");
    // The two contents differ in length and letters, so a half-written file equals neither.
    const std::string Old = "old content", New(100000, 'n');
    testkit::TFileFaults Faults(Folder.Path());
    // The first callback puts the old content back, the second does the write under test, and the
    // third judges what is on disk; a failed write must leave Old, a completed one New.
    const int Failures = testkit::RunFileFaultLoop(
        Faults, [&] { platform::WriteFileAtomically(Path, Old); },
        [&] {
            platform::WriteFileAtomically(Path, New);
            return true;
        },
        [&](bool Failed, bool) {
            EXPECT_EQ(testkit::ReadWholeFile(Path), Failed ? Old : New);
            EXPECT_EQ(testkit::StrayFiles(Folder.Path(), {"out.txt"}), "");
        });
    EXPECT_EQ(Failures, 4) << "open, write, flush and rename";
    // Files elsewhere are not counted.
    testkit::TScratchFolder Other;
    // Armed for the very first step, the fault would hit this write if the other folder counted;
    // instead nothing fires and the count stays 0.
    Faults.Arm(1);
    platform::WriteFileAtomically(Other.File("x"), "x");
    EXPECT_FALSE(Faults.Fired());
    EXPECT_EQ(Faults.Steps(), 0);
}

TEST(TestkitSqliteFaults, FailsTheArmedWriteOnceAndCounts)
{
    TScratchFolder Folder("faults");
    const std::string File = Folder.File("t.db");
    // Must exist before sqlite3_open, which is given no file system name and so takes the default
    // one; the check below shows that this is now the default. It must also outlive the
    // connection, which is closed at the end of the test.
    TSqliteFaultVfs Faults;
    sqlite3* Db = nullptr;
    ASSERT_EQ(sqlite3_open(File.c_str(), &Db), SQLITE_OK);
    EXPECT_STREQ(sqlite3_vfs_find(nullptr)->zName, TSqliteFaultVfs::Name);
    ASSERT_EQ(sqlite3_exec(Db, "CREATE TABLE T (X); INSERT INTO T VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);
    // Armed only now, so that creating the table and its first row runs undisturbed.
    Faults.Arm(TSqliteFault::sfWrite, 1);
    EXPECT_NE(sqlite3_exec(Db, "INSERT INTO T VALUES (2)", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_TRUE(Faults.Fired());
    // The fault is spent after one write: the same connection goes on working without being opened
    // again.
    EXPECT_EQ(sqlite3_exec(Db, "INSERT INTO T VALUES (3)", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_GT(Faults.Writes(), 1);
    // A single insert comes nowhere near 1000 syncs, so nothing fires, yet the syncs it makes are
    // still counted.
    Faults.Arm(TSqliteFault::sfSync, 1000);
    EXPECT_EQ(sqlite3_exec(Db, "INSERT INTO T VALUES (4)", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(Faults.Fired());
    EXPECT_GT(Faults.Syncs(), 0);
    sqlite3_close(Db);
    EXPECT_EQ(SqliteIntegrity(File), "ok");
}

// The update check against tests/http_peer.py: outcomes of the version text, automatic and manual
// checks, the 8-day rule, and the message table.
#include "General.OnlineUpdate.h"

#include "Services.TestUtil.h"

#include "Testkit.Globals.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// The fixture puts its own reader and URL opener into global hooks, and both lambdas hold this.
// TearDown must therefore put the previous ones back, or a later call would reach a destroyed
// fixture.
class OnlineUpdatePeer : public TServicesTest {
protected:
    // One peer serves the whole suite, so files written by one test can still be there in the
    // next. Each test writes the files it asks for before its first check.
    static void SetUpTestSuite() { Peer = std::make_unique<THttpPeer>(); }
    static void TearDownTestSuite() { Peer.reset(); }
    void SetUp() override
    {
        TServicesTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so a peer that did not
        // start is reported with its own error text and not as a row of failed checks.
        ASSERT_TRUE(Peer->Error.empty()) << Peer->Error;
        // The lambda reads LocalVersion when it is called, not now, so a test can change the
        // member between two checks.
        PreviousReader = SetLocalVersionReader([this] { return LocalVersion; });
        PreviousOpen = SetOpenUrlProc([this](const std::string& Url) { Opened.push_back(Url); });
    }
    void TearDown() override
    {
        SetLocalVersionReader(PreviousReader);
        SetOpenUrlProc(PreviousOpen);
        TServicesTest::TearDown();
    }

    // Runs one check to its end; the messages shown as "kind:text", the question answered by Answer.
    std::vector<std::string> RunCheck(TOnlineUpdate& U, bool Automatic, bool Answer = false)
    {
        std::vector<std::string> Shown;
        // Both procs refer to the local Shown and stay installed after the return. U must not
        // report anything later unless they are replaced first, as the next RunCheck does.
        U.ShowMessageProc = [&](uint8_t Kind, const std::string& Text) {
            Shown.push_back(std::to_string(Kind) + ":" + Text);
            return true;
        };
        U.UpdateFoundProc = [&, Answer](const std::string& Local, const std::string& New) {
            Shown.push_back("found:" + Local + ">" + New);
            return Answer;
        };
        U.Check(Automatic);
        // Thread turning null marks the end of the check, and only then is Shown complete. EXPECT
        // is used because ASSERT needs a function returning void.
        EXPECT_TRUE(ServeMainThreadUntil([&] { return U.Thread == nullptr; }));
        return Shown;
    }

    std::string Version(const std::string& Path) { return Peer->Url(Path); }

    static inline std::unique_ptr<THttpPeer> Peer;
    std::string LocalVersion = "1.2.4";
    std::vector<std::string> Opened;
    TLocalVersionReader PreviousReader;
    TOpenUrlProc PreviousOpen;
};

TEST_F(OnlineUpdatePeer, OutcomesOfTheVersionText)
{
    // The texts differ from plain versions on purpose: the line end after 1.2.4 must not make it
    // count as new, and the blank before 1.3.0 must be gone when it is offered.
    Peer->Write("same.txt", "1.2.4\r\n");
    Peer->Write("newer.txt", " 1.3.0");
    Peer->Write("older.txt", "1.0.0\n");
    // Control characters and white space alone count as no version, so this ends like a failed
    // request.
    Peer->Write("blank.txt", "\x01\x02 \r\n\t");
    // 17 * 1024 * 1024 is 17825792 sevens. Without a limit on the answer's size they would be
    // offered as a new version.
    Peer->Write("huge.txt", std::string(17 * 1024 * 1024, '7'));
    const std::string NoServer = "Unable to get version information from the server";
    // Manual holds the expected messages in RunCheck's form: kind 0 for being up to date, kind 1
    // for a failure, and "found:" for the question.
    struct TCase {
        const char* Path;
        std::vector<std::string> Manual;
    };
    const std::vector<TCase> Cases = {
        {"/file/same.txt", {"0:No new version is available at this time. You are using the latest version."}},
        {"/file/newer.txt", {"found:1.2.4>1.3.0"}},
        // Any other text is offered, a lower one too.
        {"/file/older.txt", {"found:1.2.4>1.0.0"}},
        {"/file/blank.txt", {"1:" + NoServer}},
        {"/file/huge.txt", {"1:" + NoServer}},
        {"/status/404", {"1:" + NoServer}},
        {"/status/204", {"1:" + NoServer}},
        {"/short", {"1:" + NoServer}},
        {"/redirect/1/file/newer.txt", {"found:1.2.4>1.3.0"}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Path);
        // The same checker does the manual and then the automatic check. That works because
        // RunCheck waits for the first thread to end; a second call during a running check would
        // join it.
        TOnlineUpdate U(Version(Case.Path), "https://www.example.org/download");
        EXPECT_EQ(RunCheck(U, false), Case.Manual);
        // An automatic check is silent but for a new version.
        const bool Found = Case.Manual[0].rfind("found:", 0) == 0;
        EXPECT_EQ(RunCheck(U, true), Found ? Case.Manual : std::vector<std::string>{});
    }
    const std::string Head = Peer->Head("redirect");
    // rfind with position 0 is a test for a prefix. It stops after "random=", so the value that
    // follows is left open, while the local version must be sent as ver.
    EXPECT_EQ(Head.rfind("GET /redirect/1/file/newer.txt?ver=1.2.4&random=", 0), 0u) << Head;
}

TEST_F(OnlineUpdatePeer, LocalVersionMissingAndDownloadAnswered)
{
    Peer->Write("newer.txt", "2.0");
    TOnlineUpdate U(Version("/file/newer.txt"), "https://www.example.org/products/tallyra/?from=nver");
    // Answering the question with true opens the constructor's second address exactly as given,
    // with its query untouched.
    EXPECT_EQ(RunCheck(U, false, true), std::vector<std::string>{"found:1.2.4>2.0"});
    EXPECT_EQ(Opened, std::vector<std::string>{"https://www.example.org/products/tallyra/?from=nver"});

    LocalVersion = "";
    // The same failure is told to the user after a manual check and kept quiet after an automatic
    // one.
    EXPECT_EQ(RunCheck(U, false), std::vector<std::string>{"1:Unable to read local version information"});
    EXPECT_EQ(RunCheck(U, true), std::vector<std::string>{});
}

// This uses no fixture, so the reader installed by OnlineUpdatePeer is not in place and the lookup
// concerns the test program itself.
TEST(OnlineUpdateLocal, ProgramWithoutVersionResource)
{
    // The test program carries no version information, in either build.
    EXPECT_THROW(GetLocalVersion(), ECannotReadLocal);
}

TEST_F(OnlineUpdatePeer, AutomaticChecksEveryEightDays)
{
    Peer->Write("same.txt", "1.2.4");
    TOnlineUpdate U(Version("/file/same.txt"), "");
    int Checked = 0;
    U.OnChecked = [&](TOnlineUpdate&) { ++Checked; };
    const int32_t Today = int32_t(platform::Date());
    U.CheckAutomatically();
    EXPECT_EQ(U.Thread, nullptr) << "automatic checking is off";

    U.AutoCheck = true;
    // Seven days are one short of the limit and start nothing; the eight days set further down
    // start a thread.
    U.LastCheck = Today - 7;
    U.CheckAutomatically();
    EXPECT_EQ(U.Thread, nullptr);

    U.LastCheck = Today - 8;
    U.CheckAutomatically();
    ASSERT_NE(U.Thread, nullptr);
    // A manual call meanwhile starts nothing new but makes this check show its outcome.
    TOnlineThread* Running = U.Thread;
    std::vector<std::string> Shown;
    // The proc is installed before the main thread is served, so it is in place when the outcome
    // is shown.
    U.ShowMessageProc = [&](uint8_t Kind, const std::string& Text) {
        Shown.push_back(std::to_string(Kind) + ":" + Text);
        return true;
    };
    U.Check(false);
    EXPECT_EQ(U.Thread, Running);
    ASSERT_TRUE(ServeMainThreadUntil([&] { return U.Thread == nullptr; }));
    // The served version equals the local one, which an automatic check would pass over in
    // silence. One message therefore shows that the manual call changed the running check.
    EXPECT_EQ(Shown.size(), 1u);
    EXPECT_EQ(U.LastCheck, Today);
    // Two requests shared one thread, so OnChecked fires once.
    EXPECT_EQ(Checked, 1);

    U.LastCheck = 0; // never checked: at once
    U.CheckAutomatically();
    EXPECT_NE(U.Thread, nullptr);
    // Shown and Checked are declared after U and so are destroyed before it. The wait lets the
    // check finish while the procs can still use them.
    ASSERT_TRUE(ServeMainThreadUntil([&] { return U.Thread == nullptr; }));
}

// The inner block destroys the checker right after the start, without waiting. Shown lives outside
// it, so a message that came late would still have a valid variable to set.
TEST_F(OnlineUpdatePeer, DestroyedCheckerLeavesTheThreadUnheard)
{
    Peer->Write("same.txt", "1.2.4");
    bool Shown = false;
    {
        TOnlineUpdate U(Version("/file/same.txt"), "");
        U.ShowMessageProc = [&](uint8_t, const std::string&) { return Shown = true; };
        U.Check(false);
    }
    // This serves the main thread for up to 20 * 50 ms, one second, to give a late outcome time to
    // arrive. Without it the expectation below would prove nothing.
    for (int i = 0; i < 20; ++i) platform::CheckSynchronize(50);
    EXPECT_FALSE(Shown);
}

// A missing language or entry gives back the key itself, so a result that differs from the key
// shows that the language has a translation.
TEST(OnlineUpdateTexts, LanguagesAndFallbacks)
{
    // The translator's section names, each with its own table.
    for (const char* Language : {"Russian",
                                 "Chinese (Simplified)",
                                 "Chinese (Traditional)",
                                 "German",
                                 "Czech",
                                 "Japanese",
                                 "French",
                                 "Norwegian",
                                 "Italian",
                                 "Spanish",
                                 "Polish",
                                 "Dutch",
                                 "Swedish",
                                 "Portuguese",
                                 "Danish",
                                 "Korean",
                                 "Finnish",
                                 "Greek",
                                 "Ukrainian",
                                 "Turkish",
                                 "Romanian",
                                 "Hungarian",
                                 "Bulgarian",
                                 "Slovak",
                                 "Slovenian",
                                 "Croatian",
                                 "Indonesian",
                                 "Thai",
                                 "Vietnamese",
                                 "Lithuanian",
                                 "Latvian",
                                 "Estonian"})
        EXPECT_NE(TranslateUpdateText(Language, "Download Now"), "Download Now") << Language;
    EXPECT_EQ(TranslateUpdateText("German", "Later"), "Später");
    // Greek has a table, as the loop shows, but not this entry: the fallback works for single
    // texts as well as for whole languages.
    EXPECT_EQ(TranslateUpdateText("Greek", "Would you like to check for new versions of %s automatically?"),
              "Would you like to check for new versions of %s automatically?");
    EXPECT_EQ(TranslateUpdateText("Klingon", "Later"), "Later");
    EXPECT_EQ(TranslateUpdateText("English", "Not a key"), "Not a key");
    EXPECT_EQ(TranslateUpdateText("french", "Later"), "Later") << "names match exactly";
    // The version comes from a server and is escaped, so "<2.0>" appears as text and not as a tag.
    // The French colon has a no-break space before it.
    EXPECT_EQ(DownloadQuestionHtml("French", "Tallyra", "1.0", "<2.0>"),
              "Une nouvelle version de <b>Tallyra</b> est disponible !<div class=\"detail\">Votre version\u00a0: "
              "1.0<br>Nouvelle version\u00a0: <b>&lt;2.0&gt;</b></div>");
    // The separator is a key like the others: Japanese and Chinese use the full-width colon,
    // German the plain one with a blank.
    EXPECT_EQ(TranslateUpdateText("Japanese", ": "), "：");
    EXPECT_EQ(TranslateUpdateText("Chinese (Simplified)", ": "), "：");
    EXPECT_EQ(TranslateUpdateText("German", ": "), ": ");
}

} // namespace

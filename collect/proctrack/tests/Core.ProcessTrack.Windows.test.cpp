// The collector's system services against the real Win32 API (under Wine in CI).

#include "Core.ProcessTrack.Windows.h"

#include "Rtl.Strings.h"
#include "Rtl.Unicode.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace tallyra;

namespace {

// Creation time of the test process as one 64-bit FILETIME value. Windows reuses process ids, so
// the queries below take the id together with this time.
uint64_t OwnCreateTime()
{
    FILETIME Created, Exited, Kernel, User;
    EXPECT_TRUE(GetProcessTimes(GetCurrentProcess(), &Created, &Exited, &Kernel, &User));
    // The high half is widened before the shift; shifting the 32-bit value by 32 would be
    // undefined.
    return uint64_t(Created.dwHighDateTime) << 32 | Created.dwLowDateTime;
}

} // namespace

TEST(ProcessCollectorWindows, FindsThePathOfARunningProcess)
{
    TProcessCollectorOS& OS = DefaultProcessCollectorOS();
    const uint32_t Pid = GetCurrentProcessId();
    std::string Path;
    ASSERT_EQ(OS.QueryProcessPath(Pid, OwnCreateTime(), Path), TProcessCollectorOS::orFound);
    // The suffix comes first and the text second. It is the name of this test program, so renaming
    // the build target means changing it here.
    EXPECT_TRUE(platform::EndsText("tallyra_collect_proctrack_windows_tests.exe", Path)) << Path;
    EXPECT_EQ(Path[1], ':');
    // Another creation time is another process.
    EXPECT_EQ(OS.QueryProcessPath(Pid, OwnCreateTime() + 1, Path), TProcessCollectorOS::orNotFound);
    // The path found by the first call is cleared, so a caller cannot mistake it for an answer
    // about the other process.
    EXPECT_TRUE(Path.empty());
}

TEST(ProcessCollectorWindows, MapsDrivesAndReadsDescriptions)
{
    TProcessCollectorOS& OS = DefaultProcessCollectorOS();
    bool HasC = false;
    for (const auto& [Drive, Device] : OS.QueryDosDevices())
        if (Drive == "C:") {
            HasC = true;
            EXPECT_TRUE(platform::StartsText("\\", Device)) << Device;
        }
    EXPECT_TRUE(HasC);

    wchar_t System[MAX_PATH];
    // Fatal on failure, because System would otherwise be read uninitialised below.
    ASSERT_GT(GetSystemDirectoryW(System, MAX_PATH), 0u);
    const std::string Kernel = platform::WideToUtf8(System) + "\\kernel32.dll";
    std::string Text;
    EXPECT_TRUE(OS.GetFileDescription(Kernel, Text)) << Kernel;
    EXPECT_FALSE(Text.empty());
    // The description must end at its last character, without a terminator counted into the
    // string.
    EXPECT_NE(Text.back(), '\0');
    EXPECT_FALSE(OS.GetFileDescription("C:\\no\\such\\file.exe", Text));

    const uint64_t Now = OS.SystemTimeAsFileTime();
    // Both values are on the FILETIME scale, which lets them be compared directly.
    EXPECT_GT(Now, OwnCreateTime());
}

TEST(ProcessCollectorWindows, SystemImageNameTurnsIntoADrivePath)
{
    TProcessCollectorOS& OS = DefaultProcessCollectorOS();
    std::string NtName;
    // A wrong creation time must fail and leave the name empty, whether or not the system can name
    // processes by id.
    EXPECT_FALSE(OS.QuerySystemImageName(GetCurrentProcessId(), OwnCreateTime() + 1, NtName));
    EXPECT_TRUE(NtName.empty());
    // Wine 8 has the process list but not the query of an image name by process id.
    if (!OS.QuerySystemImageName(GetCurrentProcessId(), OwnCreateTime(), NtName))
        GTEST_SKIP() << "the system cannot name processes by id here";
    EXPECT_TRUE(platform::StartsText("\\Device\\", NtName)) << NtName;
    std::string Path;
    ASSERT_EQ(OS.QueryProcessPath(GetCurrentProcessId(), OwnCreateTime(), Path), TProcessCollectorOS::orFound);
    TPlatformProcessCollector Collector;
    // Two routes must agree: the device name translated by the collector and the path the system
    // gives for the process.
    EXPECT_TRUE(platform::SameText(Collector.DosPath(NtName), Path)) << NtName << " / " << Path;
}

// The process collector over a scripted driver session: per-application pending bytes, process
// identity, path lookup, the local-traffic rule, driver reloads, failures and pruning.

#include "Core.ProcessTrack.Fakes.h"

#include "Rtl.Clock.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

constexpr uint32_t Tcp = 6, Udp = 17;
const std::u16string PathA = u"\\Device\\HarddiskVolume3\\Apps\\a.exe";
const std::u16string PathB = u"\\Device\\HarddiskVolume3\\Apps\\b.exe";

class ProcessCollector : public testing::Test {
protected:
    platform::TFakeClock Clock;
    platform::TClockOverride Override{Clock};
    TFakeDriver Driver;
    TFakeCollectorOS OS;
    TProcessTrack Track;
    std::unique_ptr<TPlatformProcessCollector> Collector;

    void SetUp() override { LanRanges().Parse("", false); }
    void TearDown() override { LanRanges().Parse("", false); }

    void Start()
    {
        Collector = std::make_unique<TPlatformProcessCollector>(
            std::make_unique<TTlyDevice>(std::make_unique<TFakeChannel>(Driver)), OS, Track);
    }

    uint64_t Before() const { return OS.Now - 10; } // a socket older than the collector
    uint64_t After() const { return OS.Now + 10; }

    uint64_t Socket(uint32_t Pid, uint64_t CreateTime, uint32_t Protocol, uint64_t Created, const uint8_t (&Local)[4],
                    uint16_t LocalPort, const uint8_t (&Remote)[4], uint16_t RemotePort)
    {
        const uint64_t Id = Driver.OpenSocket(Pid, CreateTime, Protocol, Created);
        PutIPv4(Driver.Socket(Id).LocalAddress, Local, LocalPort);
        PutIPv4(Driver.Socket(Id).RemoteAddress, Remote, RemotePort);
        return Id;
    }

    uint64_t Internet(uint32_t Pid, uint64_t CreateTime, uint32_t Protocol, uint64_t Created)
    {
        return Socket(Pid, CreateTime, Protocol, Created, {192, 168, 1, 2}, 50000, {203, 0, 113, 5}, 443);
    }

    std::map<std::string, TPending> Pending() { return PendingByPath(Track); }

    size_t ProcessCount()
    {
        TProcessTableLock Lock(Track);
        return Lock.Processes().size();
    }
};

} // namespace

TEST_F(ProcessCollector, TurnsAScriptedSessionIntoPendingBytesPerApplication)
{
    Driver.AddProcess(100, 5000, PathA);
    Driver.AddProcess(200, 6000, PathB);
    OS.FileDescriptions["C:\\Apps\\a.exe"] = "App A";
    const uint64_t Old = Internet(100, 5000, Tcp, Before());
    Driver.Move(Old, 7000, 700); // moved before the collector looked: not counted
    Start();
    const uint64_t Download = Internet(100, 5000, Tcp, After());
    Driver.Move(Download, 1000000, 2000); // a socket first read after 1 MB: all of it counts
    const uint64_t Lan = Socket(200, 6000, Tcp, After(), {192, 168, 1, 2}, 445, {192, 168, 1, 3}, 50001);
    Driver.Move(Lan, 5000, 5000); // TCP inside the LAN: dropped
    const uint64_t LanUdp = Socket(200, 6000, Udp, After(), {192, 168, 1, 2}, 137, {192, 168, 1, 3}, 137);
    Driver.Move(LanUdp, 300, 30); // UDP counts wherever it goes

    Collector->Tick();
    EXPECT_EQ(Pending(), (std::map<std::string, TPending>{{"C:\\Apps\\a.exe", {1000000, 2000, 1}},
                                                          {"C:\\Apps\\b.exe", {300, 30, 1}}}));

    Driver.Move(Old, 500, 50);
    Driver.Move(Download, 1, 1);
    Driver.Move(Lan, 5000, 5000);
    Collector->Tick();
    EXPECT_EQ(Pending(), (std::map<std::string, TPending>{{"C:\\Apps\\a.exe", {1000501, 2051, 2}},
                                                          {"C:\\Apps\\b.exe", {300, 30, 1}}}));
    EXPECT_EQ(Collector->SeenCount(), 4u); // the dropped socket's totals are remembered too

    // A quiet tick changes nothing.
    Collector->Tick();
    EXPECT_EQ(Pending()["C:\\Apps\\a.exe"], (TPending{1000501, 2051, 2}));

    TProcessTableLock Lock(Track);
    for (const auto& [Number, Process] : Lock.Processes()) {
        if (Process.FileName == "C:\\Apps\\a.exe") {
            EXPECT_EQ(Process.Description, "App A");
            EXPECT_EQ(Process.ProcessId, 100u);
            const TConnectionItem& c = Process.Connections.at(Driver.StartTime ^ Download);
            EXPECT_EQ(IPAddrToStr(c.Endpoint.LocalAddress), "192.168.1.2");
            EXPECT_EQ(IPAddrToStr(c.Endpoint.RemoteAddress), "203.0.113.5");
            EXPECT_EQ(c.Endpoint.LocalPort, 50000);
            EXPECT_EQ(c.Endpoint.RemotePort, 443);
            EXPECT_EQ(c.Endpoint.Protocol, Tcp);
            EXPECT_EQ(c.LastActivity, Clock.TickCount64());
        } else {
            EXPECT_EQ(Process.Description, "b.exe"); // no version information: the file name
        }
    }
}

TEST_F(ProcessCollector, CustomRangesDecideWhatStaysLocal)
{
    LanRanges().Parse("10.0.0.0/8", false);
    Driver.AddProcess(100, 5000, PathA);
    Start();
    const uint64_t InRanges = Socket(100, 5000, Tcp, After(), {10, 0, 0, 1}, 1, {10, 0, 0, 2}, 2);
    const uint64_t Private = Socket(100, 5000, Tcp, After(), {192, 168, 1, 2}, 3, {192, 168, 1, 3}, 4);
    Driver.Move(InRanges, 100, 100);
    Driver.Move(Private, 7, 7); // outside the ranges: counted, although private
    Collector->Tick();
    EXPECT_EQ(Pending()["C:\\Apps\\a.exe"], (TPending{7, 7, 1}));

    // A socket's verdict holds only while the ranges do,
    LanRanges().Parse("192.168.0.0/16", false);
    Driver.Move(Private, 5, 5); // now inside them
    Driver.Move(InRanges, 3, 3); // now outside
    Collector->Tick();
    EXPECT_EQ(Pending()["C:\\Apps\\a.exe"], (TPending{10, 10, 2}));

    // and while its addresses do: the socket that counted, now between two addresses inside.
    PutIPv4(Driver.Socket(InRanges).LocalAddress, {192, 168, 1, 8}, 1);
    PutIPv4(Driver.Socket(InRanges).RemoteAddress, {192, 168, 1, 9}, 2);
    Driver.Move(InRanges, 4, 4);
    Collector->Tick();
    EXPECT_EQ(Pending()["C:\\Apps\\a.exe"], (TPending{10, 10, 2}));
}

TEST_F(ProcessCollector, KeysProcessesByIdAndCreationTime)
{
    Driver.AddProcess(100, 5000, PathA);
    Driver.AddProcess(100, 9000, PathB); // the same id reused by a later process
    Start();
    Driver.Move(Internet(100, 5000, Tcp, After()), 10, 0);
    Driver.Move(Internet(100, 9000, Tcp, After()), 20, 0);
    Driver.Move(Internet(100, 5000, Udp, After()), 30, 0);
    Collector->Tick();
    EXPECT_EQ(ProcessCount(), 2u);
    EXPECT_EQ(Pending(),
              (std::map<std::string, TPending>{{"C:\\Apps\\a.exe", {40, 0, 2}}, {"C:\\Apps\\b.exe", {20, 0, 1}}}));
    TProcessTableLock Lock(Track);
    EXPECT_EQ(Lock.Processes().begin()->first, 1u); // process numbers count from 1
    EXPECT_EQ(Lock.Processes().rbegin()->first, 2u);
}

TEST_F(ProcessCollector, FindsPathsTheDriverCouldNotGive)
{
    Driver.AddProcess(100, 5000, std::u16string(1500, u'x'), PROCESS_NAME_CUT);
    Driver.AddProcess(200, 6000, u"", PROCESS_NAME_NONE);
    OS.Processes[{100, 5000}] = {"C:\\Very\\Long\\a.exe", false, ""};
    OS.Processes[{200, 6000}] = {"", true, "\\Device\\Mup\\server\\share\\b.exe"};
    // A socket whose process record the driver has not made yet, and one of a process that is gone.
    OS.Processes[{300, 7000}] = {"D:\\c.exe", false, ""};
    Start();
    Driver.Move(Internet(100, 5000, Tcp, After()), 1, 0);
    Driver.Move(Internet(200, 6000, Tcp, After()), 2, 0);
    Driver.Move(Internet(300, 7000, Tcp, After()), 3, 0);
    Driver.Move(Internet(400, 8000, Tcp, After()), 4, 0);
    Collector->Tick();
    EXPECT_EQ(Pending(), (std::map<std::string, TPending>{{"C:\\Very\\Long\\a.exe", {1, 0, 1}},
                                                          {"\\\\server\\share\\b.exe", {2, 0, 1}},
                                                          {"D:\\c.exe", {3, 0, 1}}}));
    EXPECT_EQ(OS.PathLookups, 4);
    EXPECT_EQ(OS.ListLookups, 1); // only for the process that could not be opened

    // A path is looked for once per process, found or not.
    Collector->Tick();
    Driver.Move(1, 1, 0);
    Driver.Move(4, 4, 0);
    Collector->Tick();
    EXPECT_EQ(OS.PathLookups, 4);
    EXPECT_EQ(Pending()["C:\\Very\\Long\\a.exe"], (TPending{2, 0, 1}));
}

TEST_F(ProcessCollector, TurnsDevicePathsIntoDrivePaths)
{
    OS.Drives = {{"C:", "\\Device\\HarddiskVolume3"}, {"E:", "\\Device\\CdRom0"}};
    Start();
    EXPECT_EQ(OS.DriveReads, 1);
    struct TCase {
        const char* Nt;
        const char* Dos;
    };
    const TCase Cases[] = {
        {"\\Device\\HarddiskVolume3\\Windows\\x.exe", "C:\\Windows\\x.exe"},
        {"\\DEVICE\\HARDDISKVOLUME3\\x.exe", "C:\\x.exe"}, // device names ignore letter case
        {"\\Device\\CdRom0\\setup.exe", "E:\\setup.exe"},
        {"\\device\\mup\\server\\share\\dir\\f.exe", "\\\\server\\share\\dir\\f.exe"},
        {"\\Device\\HarddiskVolume3", "\\Device\\HarddiskVolume3"}, // no third backslash
        {"\\Device\\HarddiskVolume9\\x.exe", "\\Device\\HarddiskVolume9\\x.exe"},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Nt);
        EXPECT_EQ(Collector->DosPath(c.Nt), c.Dos);
    }
    // The unknown device made the map be read again once in this tick, not for every miss.
    EXPECT_EQ(OS.DriveReads, 2);
    EXPECT_EQ(Collector->DosPath("\\Device\\HarddiskVolume8\\y.exe"), "\\Device\\HarddiskVolume8\\y.exe");
    EXPECT_EQ(OS.DriveReads, 2);

    // A drive mapped after start is found after the next tick's first miss.
    OS.Drives.push_back({"Z:", "\\Device\\HarddiskVolume9"});
    Collector->Tick();
    EXPECT_EQ(Collector->DosPath("\\Device\\HarddiskVolume9\\x.exe"), "Z:\\x.exe");
    EXPECT_EQ(OS.DriveReads, 3);
}

TEST_F(ProcessCollector, ReadsManyRepliesButAtMost64PerTick)
{
    Driver.AddProcess(100, 5000, PathA);
    Start();
    const uint32_t Sockets = 64 * 256 + 10;
    for (uint32_t i = 0; i < Sockets; ++i) Driver.Move(Internet(100, 5000, Udp, After()), 1, 0);
    Collector->Tick();
    EXPECT_EQ(Pending()["C:\\Apps\\a.exe"], (TPending{64 * 256, 0, 64 * 256}));
    Collector->Tick(); // the rest comes with the next tick
    EXPECT_EQ(Pending()["C:\\Apps\\a.exe"], (TPending{Sockets, 0, Sockets}));
}

TEST_F(ProcessCollector, FailedTicksCloseTheDeviceAndResumeWhereTheyStopped)
{
    Driver.AddProcess(100, 5000, PathA);
    Driver.Present = false;
    Start();
    Collector->Tick(); // no driver: nothing happens, quietly
    EXPECT_EQ(Collector->GetDevice().Status(), TTlyDeviceStatus::dsNotAvailable);
    EXPECT_EQ(ProcessCount(), 0u);

    Driver.Present = true;
    const uint64_t s = Internet(100, 5000, Tcp, After());
    Driver.Move(s, 100, 0);
    Collector->Tick();
    const uint64_t Cursor = Collector->GetSocketCursor();
    EXPECT_EQ(Pending()["C:\\Apps\\a.exe"], (TPending{100, 0, 1}));

    // A refused socket reply: the device is closed, the cursors stay.
    Driver.Move(s, 50, 0);
    Driver.Crafted.push_back({TBytes(79, 0), false, 0, UINT32_MAX, IOCTL_TALLYRA_QUERY_SOCKETS});
    Collector->Tick();
    EXPECT_EQ(Collector->GetDevice().Status(), TTlyDeviceStatus::dsBadReply);
    EXPECT_FALSE(Collector->GetDevice().IsOpen());
    EXPECT_EQ(Collector->GetSocketCursor(), Cursor);

    Collector->Tick(); // opens again, and counts the 50 bytes once
    EXPECT_TRUE(Collector->GetDevice().IsOpen());
    EXPECT_EQ(Pending()["C:\\Apps\\a.exe"], (TPending{150, 0, 1}));
    EXPECT_EQ(Driver.Opens, 2);
    EXPECT_EQ(Driver.Closes, 1);
}

TEST_F(ProcessCollector, ADriverReloadStartsTheNumberingOverWithoutDoubleCounting)
{
    Driver.AddProcess(100, 5000, PathA);
    Start();
    const uint64_t First = Internet(100, 5000, Tcp, After());
    Driver.Move(First, 1000, 0);
    Collector->Tick();
    const uint64_t OldStart = Driver.StartTime;
    EXPECT_EQ(Collector->GetDriverStartTime(), OldStart);

    Driver.Reload(OldStart + 1);
    Driver.AddProcess(100, 5000, PathA);
    const uint64_t Again = Internet(100, 5000, Tcp, After()); // gets socket id 1 again
    ASSERT_EQ(Again, First);
    Driver.Move(Again, 10, 0);
    Collector->Tick();
    EXPECT_EQ(Collector->GetDriverStartTime(), OldStart + 1);
    // The new instance's socket is a connection of its own, counted from zero.
    EXPECT_EQ(Pending(), (std::map<std::string, TPending>{{"C:\\Apps\\a.exe", {1010, 0, 2}}}));
    EXPECT_EQ(ProcessCount(), 2u); // a new identity number; the old item ages out through the purge

    Driver.Move(Again, 5, 0);
    Collector->Tick();
    EXPECT_EQ(Pending()["C:\\Apps\\a.exe"], (TPending{1015, 0, 2}));
}

TEST_F(ProcessCollector, PrunesWhatTheDriverRecycledOnceAMinute)
{
    Driver.AddProcess(100, 5000, PathA);
    Driver.AddProcess(200, 6000, PathB);
    Start();
    const uint64_t Keep = Internet(100, 5000, Udp, After());
    const uint64_t Gone = Internet(200, 6000, Udp, After());
    Driver.Move(Keep, 1, 0);
    Driver.Move(Gone, 1, 0);
    Collector->Tick();
    EXPECT_EQ(Collector->SeenCount(), 2u);
    EXPECT_EQ(Collector->ProcessInfoCount(), 2u);
    EXPECT_EQ(Collector->DescriptionCount(), 2u);

    Driver.Recycle(Gone);
    for (int i = 1; i < 59; ++i) Collector->Tick();
    EXPECT_EQ(Collector->SeenCount(), 2u); // tick 59: not yet
    Driver.Move(Keep, 1, 0); // the socket reply of the 60th tick carries the recycle count
    Collector->Tick();
    EXPECT_EQ(Collector->SeenCount(), 1u);
    EXPECT_EQ(Collector->ProcessInfoCount(), 1u);
    EXPECT_EQ(Collector->DescriptionCount(), 1u);
    // Counting goes on for what is left.
    Driver.Move(Keep, 1, 0);
    Collector->Tick();
    EXPECT_EQ(Pending()["C:\\Apps\\a.exe"], (TPending{3, 0, 1}));
}

TEST_F(ProcessCollector, IPv6EndpointsAndTheirScope)
{
    Driver.AddProcess(100, 5000, PathA);
    Start();
    const uint8_t Local[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const uint8_t Remote[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    const uint64_t s = Driver.OpenSocket(100, 5000, Tcp, After());
    PutIPv6(Driver.Socket(s).LocalAddress, Local, 8080, 7);
    PutIPv6(Driver.Socket(s).RemoteAddress, Remote, 443);
    Driver.Move(s, 9, 9);
    // A socket whose addresses were never captured has no remote address: it counts.
    Driver.Move(Driver.OpenSocket(100, 5000, Tcp, After()), 1, 1);
    Collector->Tick();
    EXPECT_EQ(Pending()["C:\\Apps\\a.exe"], (TPending{10, 10, 2}));
    TProcessTableLock Lock(Track);
    const TConnectionItem& c = Lock.Processes().begin()->second.Connections.at(Driver.StartTime ^ s);
    EXPECT_EQ(IPAddrToStr(c.Endpoint.LocalAddress), "fe80::1%7");
    EXPECT_EQ(IPAddrToStr(c.Endpoint.RemoteAddress), "2001:db8::2");
    EXPECT_EQ(c.Endpoint.LocalPort, 8080);
}

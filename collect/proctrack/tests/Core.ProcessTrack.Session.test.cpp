// The collector reading the accounting driver's own logic: socket requests go through the driver
// core over the stand-in kernel, and the collector's device reads the real control device, so
// the two sides of the record formats meet.

#include "Core.ProcessTrack.Fakes.h"

#include "Driver.Harness.h"
#include "Rtl.Clock.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tallyra;
using namespace tallyra::test;

namespace {

constexpr uint32_t ErrorGenFailure = 31;

// The control device of the driver harness as the collector's channel.
class THarnessChannel final : public ITlyChannel {
public:
    explicit THarnessChannel(TDriverHarness& Harness) : FHarness(Harness) {}

    bool Open() override
    {
        FOpen = FHarness.OpenReader() == STATUS_SUCCESS;
        return FOpen;
    }
    void Close() override
    {
        if (FOpen) FHarness.CloseReader();
        FOpen = false;
    }
    bool IsOpen() const override { return FOpen; }
    uint32_t ErrorCode() const override { return FError; }

    bool Control(uint32_t Code, const void* Input, uint32_t InputSize, void* Output, uint32_t OutputSize,
                 uint32_t& BytesReturned) override
    {
        const auto* In = static_cast<const uint8_t*>(Input);
        if (BeforeQuery && InputSize == sizeof(TALLYRA_QUERY_INPUT)) {
            TALLYRA_QUERY_INPUT Request;
            std::memcpy(&Request, In, sizeof(Request));
            BeforeQuery(Code, Request.Cursor);
        }
        const TControlReply Reply = FHarness.ControlRequest(Code, TBytes(In, In + InputSize), OutputSize);
        BytesReturned = 0;
        if (Reply.Status != STATUS_SUCCESS) {
            FError = ErrorGenFailure;
            return false;
        }
        std::memcpy(Output, Reply.Buffer.data(), Reply.Buffer.size());
        BytesReturned = uint32_t(Reply.Buffer.size());
        return true;
    }

    // Runs before each query reaches the driver (code, cursor).
    std::function<void(uint32_t, uint64_t)> BeforeQuery;

private:
    TDriverHarness& FHarness;
    bool FOpen = false;
    uint32_t FError = 0;
};

class DriverSession : public testing::Test {
protected:
    platform::TFakeClock Clock;
    platform::TClockOverride Override{Clock};
    TDriverHarness H;
    TFakeCollectorOS OS;
    TProcessTrack Track;
    THarnessChannel* Channel = nullptr;
    std::unique_ptr<TPlatformProcessCollector> Collector;

    void SetUp() override { LanRanges().Parse("", false); }

    // The collector starts after the sockets opened so far; later ones are newer than it.
    void Start()
    {
        auto Owned = std::make_unique<THarnessChannel>(H);
        Channel = Owned.get();
        Collector =
            std::make_unique<TPlatformProcessCollector>(std::make_unique<TTlyDevice>(std::move(Owned)), OS, Track);
        platform::KernelHost().SystemTime = OS.Now + 1;
    }

    void Connect(KxFile* File, const TBytes& Remote)
    {
        TBytes Request(40, 0);
        PutBytes(Request, 24, Remote);
        H.Ioctl(File, AfdConnect, Request, {});
    }
    void LocalAddress(KxFile* File, const TBytes& Local)
    {
        H.Ioctl(File, AfdGetLocalAddress, {}, {.Information = Local.size(), .Output = Local}, 64);
    }
    KxFile* Connected(const TBytes& Local, const TBytes& Remote, uint32_t Protocol = 6, KxProcess* Process = nullptr)
    {
        KxFile* File = H.OpenSocket(Protocol, 2, Process);
        LocalAddress(File, Local);
        Connect(File, Remote);
        return File;
    }

    std::map<std::string, TPending> Pending() { return PendingByPath(Track); }
};

const TBytes Lan = Ipv4Address(192, 168, 1, 2, 50000);
const TBytes LanPeer = Ipv4Address(192, 168, 1, 3, 445);
const TBytes Web = Ipv4Address(203, 0, 113, 5, 443);
const std::string Browser = "C:\\Apps\\browser.exe";

} // namespace

TEST_F(DriverSession, SocketRequestsBecomePendingBytesPerApplication)
{
    KxFile* Old = Connected(Lan, Web);
    H.Read(Old, {.Information = 7000}); // before the collector started: not counted
    Start();

    KxFile* Download = Connected(Lan, Web);
    H.Write(Download, {.Information = 2000});
    H.Read(Download, {.Information = 1000000});
    TBytes Receive(20, 0);
    H.Ioctl(Download, AfdReceive, Receive, {.Information = 500});
    KxFile* Share = Connected(Lan, LanPeer);
    H.Read(Share, {.Information = 5000}); // TCP inside the LAN: dropped
    KxFile* Name = H.OpenSocket(17);
    LocalAddress(Name, Ipv4Address(192, 168, 1, 2, 137));
    H.Ioctl(Name, AfdSendDatagram, TBytes(16, 0), {.Information = 300});
    // A process whose path is too long for the driver's record: found from user mode.
    KxProcess* Tool = H.NewProcess(200, 6000, std::u16string(1500, u'x'));
    OS.Processes[{200, 6000}] = {"C:\\Long\\tool.exe", false, ""};
    H.Write(Connected(Lan, Ipv4Address(198, 51, 100, 7, 80), 6, Tool), {.Information = 40});

    Collector->Tick();
    EXPECT_EQ(Pending(),
              (std::map<std::string, TPending>{{Browser, {1000500, 2300, 2}}, {"C:\\Long\\tool.exe", {0, 40, 1}}}));

    // The old socket counts from the collector's first look; a closing socket's last bytes count.
    H.Read(Old, {.Information = 50});
    H.Read(Download, {.Information = 300});
    H.Cleanup(Download);
    Collector->Tick();
    EXPECT_EQ(Pending()[Browser], (TPending{1000850, 2300, 3}));

    TProcessTableLock Lock(Track);
    for (const auto& [Number, Process] : Lock.Processes()) {
        if (Process.FileName != Browser) continue;
        EXPECT_EQ(Process.ProcessId, 100u);
        const TConnectionItem& c = Process.Connections.at(Driver.DriverStartTime ^ 2);
        EXPECT_EQ(IPAddrToStr(c.Endpoint.LocalAddress), "192.168.1.2");
        EXPECT_EQ(IPAddrToStr(c.Endpoint.RemoteAddress), "203.0.113.5");
        EXPECT_EQ(c.Endpoint.RemotePort, 443);
        EXPECT_EQ(c.PendingIn, 1000800u);
    }
}

// Under churn the driver makes room from closed sockets whose last totals were handed out. The
// once-a-minute pruning read hands out everything up to the tail, so what it brings past the
// cursor is counted at once.
TEST_F(DriverSession, NoClosedSocketsLastBytesAreLostToRecycling)
{
    Start();
    std::vector<KxFile*> Files;
    for (uint32_t i = 0; i < MaxSocketRecords; ++i) Files.push_back(Connected(Lan, Web));
    Collector->Tick();
    H.Cleanup(Files[0]);
    Collector->Tick();
    KxFile* Fresh = Connected(Lan, Web); // recycles the first socket's record
    ASSERT_EQ(KxRead64(&Driver.Stats.SocketsRecycled), 1u);
    for (int i = 2; i < 59; ++i) Collector->Tick();

    // Bytes and a close that land between the 60th tick's own read and its pruning read.
    KxFile* Last = Files[1];
    bool Armed = true;
    Channel->BeforeQuery = [&](uint32_t Code, uint64_t Cursor) {
        if (Armed && Code == IOCTL_TALLYRA_QUERY_SOCKETS && Cursor == 0) {
            Armed = false;
            H.Read(Last, {.Information = 500});
            H.Cleanup(Last);
        }
    };
    H.Write(Fresh, {.Information = 1});
    Collector->Tick();
    ASSERT_FALSE(Armed);
    Connected(Lan, Web); // recycles the closed record, now handed out
    ASSERT_EQ(KxRead64(&Driver.Stats.SocketsRecycled), 2u);
    Collector->Tick();
    EXPECT_EQ(Pending()[Browser], (TPending{500, 1, 2}));
}

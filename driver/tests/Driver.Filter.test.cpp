/*
 * Drives the filter that sits above a fake socket driver and checks what it records from requests,
 * from fast I/O calls and during driver load. Requests travel through the harness and are counted
 * as they complete, while the fast I/O tests call OurDriver's routines directly and let TFastIo
 * answer below. Failure cases set a fault in the shared platform::KernelHost() and then check that
 * references, in-flight counts, mappings or devices return to their resting values. Host and
 * TFastIo settings are global, so a fault meant for one call has to be cleared before the next.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "Driver.Harness.h"
#include "Driver.Security.h"

namespace tallyra::test {
namespace {

// Takes a volatile reference so that KxRead64 gets the address of the counter itself and not of a
// copy.
uint64_t FilterStat(volatile uint64_t& counter)
{
    return KxRead64(&counter);
}

class FilterTest : public ::testing::Test {
protected:
    TDriverHarness H;
};

// A socket gets a record only if the packet's name, lengths, flags, family and type all agree.
// Type 1 goes with flags 0 and is recorded as protocol 6, type 2 goes with 0x11 and is recorded as
// 17, each for families 2 and 23. Values valid on their own but mixed, such as 0x11 with type 1,
// are refused.
TEST_F(FilterTest, OnlyStreamAndDatagramSocketsOfIpFamiliesGetRecords)
{
    struct TCase {
        const char* Name;
        TBytes Attributes;
        bool Tracked;
        uint32_t Protocol;
    };
    // The packet has the extended attribute layout: name length at byte 5, value length from byte
    // 6, name from byte 8. Each bad packet spoils just one of these, so a refusal can be traced to
    // that check.
    TBytes wrongName = OpenPacket(0, 2, 1);
    wrongName[8 + 3] = 'x';
    TBytes longName = OpenPacket(0, 2, 1);
    longName[5] = 16;
    TBytes shortValue = OpenPacket(0, 2, 1);
    shortValue[6] = 19;
    // The smallest complete packet is 8 header bytes, a 15-character name with its terminator and
    // a 20-byte value: 8 + 16 + 20 = 44. The cases cut copies to either side of that limit.
    const TBytes good = OpenPacket(0, 2, 1);
    const TCase cases[] = {
        {"tcp over ipv4", OpenPacket(0, 2, 1), true, 6},
        {"tcp over ipv6", OpenPacket(0, 23, 1), true, 6},
        {"udp over ipv4", OpenPacket(0x11, 2, 2), true, 17},
        {"udp over ipv6", OpenPacket(0x11, 23, 2), true, 17},
        {"raw socket", OpenPacket(0x11, 2, 3), false, 0},
        {"stream with datagram flags", OpenPacket(0x11, 2, 1), false, 0},
        {"datagram without flags", OpenPacket(0, 2, 2), false, 0},
        {"other family", OpenPacket(0, 17, 1), false, 0},
        {"wrong name", wrongName, false, 0},
        {"name length 16", longName, false, 0},
        {"value of 19 bytes", shortValue, false, 0},
        {"attributes cut to 43 bytes", TBytes(good.begin(), good.begin() + 43), false, 0},
        {"attributes of 44 bytes", TBytes(good.begin(), good.begin() + 44), true, 6},
        {"no attributes", {}, false, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new file for each case keeps an entry made by an earlier case from being found here.
        KxFile* file = H.NewFile();
        H.SendCreate(file, c.Attributes, nullptr);
        TSocketEntry* entry = H.Entry(file);
        EXPECT_EQ(entry != nullptr, c.Tracked);
        if (entry) { EXPECT_EQ(entry->Public.Protocol, c.Protocol); }
    }
}

// The cap limits tracking, not traffic: once the pended reads use up the allowance, a create and a
// write still go down but are not counted. The affected sockets are flagged, so a reader can tell
// that their totals are too low.
TEST_F(FilterTest, RequestBeyondTheInFlightLimitPassesUntracked)
{
    KxFile* busy = H.OpenSocket();
    for (int32_t i = 0; i < MaxRequestsInFlight; ++i) H.Read(busy, {.Pend = true});
    EXPECT_EQ(Driver.InFlight, MaxRequestsInFlight);

    KxFile* late = H.NewFile();
    H.SendCreate(late, OpenPacket(0, 2, 1), nullptr);
    EXPECT_EQ(FilterStat(Driver.Stats.TrackFailures), 1u);
    // The record the create made is closed at once and marked as missing the request.
    const TALLYRA_SOCKET_RECORD last = H.QuerySockets(0).Records.back();
    EXPECT_EQ(last.SocketId, 2u);
    EXPECT_EQ(last.State, SOCKET_STATE_CLOSED);
    // The mask leaves other flags out of the comparison; both of these bits have to be set.
    EXPECT_EQ(last.Flags & (SOCKET_FLAG_UNTRACKED | SOCKET_FLAG_INCOMPLETE),
              SOCKET_FLAG_UNTRACKED | SOCKET_FLAG_INCOMPLETE);
    EXPECT_EQ(H.Entry(late), nullptr);

    H.Write(busy, {.Information = 10});
    EXPECT_EQ(H.Record(busy).BytesSent, 0u);
    EXPECT_EQ(H.Record(busy).Flags & SOCKET_FLAG_UNTRACKED, SOCKET_FLAG_UNTRACKED);

    while (!H.PendingIrps.empty()) H.CompletePending(STATUS_SUCCESS, 1);
    EXPECT_EQ(Driver.InFlight, 0);
    // Each held read completes with 1 byte, so the total equals the number of reads. Those tracked
    // before the cap was reached still count, although the socket was flagged in the meantime.
    EXPECT_EQ(H.Record(busy).BytesReceived, static_cast<uint64_t>(MaxRequestsInFlight));
}

// Without memory to track the cleanup, its completion would go unnoticed, so the record has to be
// closed right away or it would stay listed as open.
TEST_F(FilterTest, UntrackableCleanupClosesAtOnce)
{
    KxFile* file = H.OpenSocket();
    // 0 makes the next allocation fail and -1 lifts the limit again, so only the cleanup runs
    // short of memory.
    platform::KernelHost().AllocationsLeft = 0;
    H.Cleanup(file);
    platform::KernelHost().AllocationsLeft = -1;
    EXPECT_EQ(H.Entry(file), nullptr);
    const TALLYRA_SOCKET_RECORD r = H.QuerySockets(0).Records.back();
    EXPECT_EQ(r.State, SOCKET_STATE_CLOSED);
    EXPECT_EQ(FilterStat(Driver.Stats.TrackFailures), 1u);
}

// If no completion routine can be set, the request still goes down and is merely not counted. The
// last two checks show that the tracking state prepared for it was given back.
TEST_F(FilterTest, RefusedCompletionRoutineLetsTheRequestThrough)
{
    KxFile* file = H.OpenSocket();
    platform::KernelHost().CompletionRoutineStatus = STATUS_INSUFFICIENT_RESOURCES;
    // The open may already have reached the socket driver, so the check below compares with this
    // count instead of a fixed number.
    const int seen = H.RequestsSeenByAfd;
    H.Read(file, {.Information = 10});
    platform::KernelHost().CompletionRoutineStatus = 0;
    EXPECT_EQ(H.RequestsSeenByAfd, seen + 1);
    EXPECT_EQ(H.Record(file).BytesReceived, 0u);
    EXPECT_EQ(FilterStat(Driver.Stats.TrackFailures), 1u);
    EXPECT_EQ(Driver.InFlight, 0);
    EXPECT_EQ(platform::KernelHost().LiveAllocations, 2); // the socket and the process
}

// The same request passes the filter twice. If the filter did not recognise it the second time,
// its 64 bytes would be counted as 128.
TEST_F(FilterTest, RequestThatComesBackWhileTrackedIsNotCountedTwice)
{
    KxFile* file = H.OpenSocket();
    // The socket driver hands the request to the top of the stack again before completing it.
    static TDriverHarness* harness;
    // Only a lambda without captures converts to the plain function pointer in Dispatch, so it
    // reaches the harness through this static.
    harness = &H;
    H.AfdDriver.Dispatch[KX_IRP_MJ_READ] = [](KxDevice*, KxIrp* irp) -> KxStatus {
        // The normal handler goes back first; otherwise the second pass would end up here again
        // and never finish.
        harness->AfdDriver.Dispatch[KX_IRP_MJ_READ] = AfdDispatch;
        // Copies the current location into the one below, which the next driver reads. Completion
        // is cleared because the copy would otherwise carry the filter's routine along and run it
        // an extra time.
        KxStackLocation& next = irp->Stack[irp->Current - 1];
        next = platform::CurrentLocation(irp);
        next.Completion = nullptr;
        return KxCallDriver(harness->Filter, irp);
    };
    H.Read(file, {.Information = 64});
    EXPECT_EQ(H.Record(file).BytesReceived, 64u);
    EXPECT_EQ(Driver.InFlight, 0);
}

// A request that was pended must show its pending mark at the top once it completes, and one
// completed at once must not.
TEST_F(FilterTest, PendingReturnedReachesTheOriginator)
{
    KxFile* file = H.OpenSocket();
    EXPECT_EQ(H.Read(file, {.Pend = true}), STATUS_PENDING);
    // Taken before the completion and read after it, which relies on the harness keeping the
    // request alive.
    KxIrp& irp = H.LastRequest().Irp;
    H.CompletePending(STATUS_SUCCESS, 5);
    EXPECT_TRUE(irp.Completed);
    EXPECT_TRUE(platform::TopPendingMark(&irp));
    EXPECT_EQ(H.Record(file).BytesReceived, 5u);

    H.Read(file, {.Information = 5});
    EXPECT_FALSE(platform::TopPendingMark(&H.LastRequest().Irp));
}

// The address is only known when the request completes, so the caller's output buffer stays locked
// from the way down until then. A lock left behind would show as a LockedMdls count above 0.
TEST_F(FilterTest, CaptureMappingIsReleasedWithTheRequest)
{
    KxFile* file = H.OpenSocket();
    H.Ioctl(file, AfdGetLocalAddress, {}, {.Pend = true}, 64);
    EXPECT_EQ(platform::KernelHost().LockedMdls, 1);
    H.CompletePending(STATUS_SUCCESS, 16, Ipv4Address(10, 1, 1, 1, 99));
    EXPECT_EQ(platform::KernelHost().LockedMdls, 0);
    // The IPv4 address begins at byte 4, after family and port, so this is the 10 of 10.1.1.1.
    EXPECT_EQ(H.Record(file).LocalAddress[4], 10);

    // A buffer that cannot be locked is a failed capture, not a failed request.
    platform::KernelHost().LockAndMapFailures = 1;
    H.Ioctl(file, AfdGetRemoteAddress, {}, {.Information = 16, .Output = Ipv4Address(1, 1, 1, 1, 1)}, 64);
    EXPECT_EQ(H.Record(file).RemoteAddress[0], 0);
    EXPECT_EQ(FilterStat(Driver.Stats.CaptureFailures), 2u);
}

// The fake socket driver's fast path: it answers from these and reports them as handled.
struct TFastIo {
    // Static because the fast I/O table holds plain function pointers, with no object to pass
    // along. The values outlast a test, which is why SetUp puts them all back.
    static inline uint8_t Handled = 1;
    static inline KxStatus Status = 0;
    static inline uintptr_t Information = 0;
    static inline TBytes Output;
    static inline bool Throw = false;

    // Serves both the read and the write slot. The data buffer is never touched, so a test can
    // report 700 bytes moved through an 8-byte buffer. With Throw set it leaves before the status
    // block is filled.
    static uint8_t ReadWrite(KxFile*, void*, uint32_t, uint8_t, uint32_t, void*, void* ioStatus, KxDevice*)
    {
        if (Throw) throw std::runtime_error("fault in the socket driver");
        auto* status = static_cast<platform::TIoStatusBlock*>(ioStatus);
        status->Status = Status;
        status->Information = Information;
        return Handled;
    }
    // Copies no more than the caller has room for, and nothing when output is null, as it is for
    // sends. Information is reported as set, whatever was copied.
    static uint8_t Control(KxFile*, uint8_t, void*, uint32_t, void* output, uint32_t outputLength, uint32_t,
                           void* ioStatus, KxDevice*)
    {
        if (Throw) throw std::runtime_error("fault in the socket driver");
        if (output && !Output.empty())
            std::memcpy(output, Output.data(), Output.size() < outputLength ? Output.size() : outputLength);
        auto* status = static_cast<platform::TIoStatusBlock*>(ioStatus);
        status->Status = Status;
        status->Information = Information;
        return Handled;
    }
};

class FastIoTest : public FilterTest {
protected:
    void SetUp() override
    {
        // The size says how far the table reaches; with 0 here the filter would decline even
        // though the pointers are set.
        H.AfdDriver.FastIoSize = KxDriverFastIoTableSize;
        H.AfdDriver.FastIoRead = TFastIo::ReadWrite;
        H.AfdDriver.FastIoWrite = TFastIo::ReadWrite;
        H.AfdDriver.FastIoDeviceControl = TFastIo::Control;
        TFastIo::Handled = 1;
        TFastIo::Status = 0;
        TFastIo::Information = 0;
        TFastIo::Output.clear();
        TFastIo::Throw = false;
    }
    // Calls the filter's routine as the I/O manager would. bytes is what the driver below reports,
    // while the length asked for stays 8. Returns 1 if the call was handled and 0 if it was
    // declined.
    uint8_t Read(KxFile* file, uintptr_t bytes, KxDevice* device = nullptr)
    {
        TFastIo::Information = bytes;
        platform::TIoStatusBlock status;
        char buffer[8];
        return H.OurDriver.FastIoRead(file, nullptr, 8, 1, 0, buffer, &status, device ? device : H.Filter);
    }
    uint8_t Write(KxFile* file, uintptr_t bytes)
    {
        TFastIo::Information = bytes;
        platform::TIoStatusBlock status;
        char buffer[8] = {};
        return H.OurDriver.FastIoWrite(file, nullptr, 8, 1, 0, buffer, &status, H.Filter);
    }
};

// The same 700 and 300 bytes must give equal totals by either route; only the two route counters
// tell them apart, with two transfers each.
TEST_F(FastIoTest, ReadsAndWritesCountLikeTheirRequestTwins)
{
    KxFile* fast = H.OpenSocket();
    KxFile* slow = H.OpenSocket();
    EXPECT_EQ(Read(fast, 700), 1);
    EXPECT_EQ(Write(fast, 300), 1);
    H.Read(slow, {.Information = 700});
    H.Write(slow, {.Information = 300});
    EXPECT_EQ(H.Record(fast).BytesReceived, H.Record(slow).BytesReceived);
    EXPECT_EQ(H.Record(fast).BytesSent, H.Record(slow).BytesSent);
    EXPECT_EQ(FilterStat(Driver.Stats.FastIoTransfers), 2u);
    EXPECT_EQ(FilterStat(Driver.Stats.IrpTransfers), 2u);
    // Each fast call has to drop the reference it took, leaving the one that was there before.
    EXPECT_EQ(H.Entry(fast)->References, 1);

    TFastIo::Handled = 0; // the I/O manager will build a request instead
    // The lower driver still reports 50 bytes, but a declined call is followed by a request, and
    // counting both would double them.
    EXPECT_EQ(Read(fast, 50), 0);
    EXPECT_EQ(H.Record(fast).BytesReceived, 700u);
}

// An entry may be used only if the table size covers its whole pointer. With 8-byte pointers the
// read entry fills bytes 16 to 23, so size 23 is too short and 24 is enough; write needs 32 and
// device control 88.
TEST_F(FastIoTest, MissingOrShortTablesAndTheControlDeviceDecline)
{
    KxFile* file = H.OpenSocket();
    EXPECT_EQ(Read(file, 1, H.Control), 0);
    struct TCase {
        uint32_t Size;
        uint8_t ReadResult;
    };
    for (const TCase& c : {TCase{0, 0}, TCase{23, 0}, TCase{24, 1}}) {
        SCOPED_TRACE(c.Size);
        H.AfdDriver.FastIoSize = c.Size;
        EXPECT_EQ(Read(file, 1), c.ReadResult);
    }
    H.AfdDriver.FastIoSize = 31;
    EXPECT_EQ(Write(file, 1), 0);
    H.AfdDriver.FastIoSize = 32;
    EXPECT_EQ(Write(file, 1), 1);
    // Size 32 still covers the read entry, so the null pointer alone must cause the decline.
    H.AfdDriver.FastIoRead = nullptr;
    EXPECT_EQ(Read(file, 1), 0);

    platform::TIoStatusBlock status;
    H.AfdDriver.FastIoSize = 87;
    EXPECT_EQ(H.OurDriver.FastIoDeviceControl(file, 1, nullptr, 0, nullptr, 0, AfdCode(AfdSend), &status, H.Filter), 0);
}

TEST_F(FastIoTest, DeviceControlDecodesAndCapturesTheReply)
{
    KxFile* file = H.OpenSocket();
    TBytes send(16, 0);
    platform::TIoStatusBlock status;
    TFastIo::Information = 120;
    EXPECT_EQ(
        H.OurDriver.FastIoDeviceControl(file, 1, send.data(), 16, nullptr, 0, AfdCode(AfdSend), &status, H.Filter), 1);
    EXPECT_EQ(H.Record(file).BytesSent, 120u);

    const TBytes local = Ipv4Address(10, 9, 8, 7, 6);
    TFastIo::Output = local;
    TFastIo::Information = 16;
    TBytes reply(64, 0);
    H.OurDriver.FastIoDeviceControl(file, 1, nullptr, 0, reply.data(), 64, AfdCode(AfdGetLocalAddress), &status,
                                    H.Filter);
    const TALLYRA_SOCKET_RECORD bound = H.Record(file);
    // Compares all 28 bytes of the field, so the 12 after the 16-byte IPv4 address are checked as
    // well.
    EXPECT_EQ(TBytes(bound.LocalAddress, bound.LocalAddress + 28), Padded(local));

    // A 32-bit caller's receive flags sit at offset 12.
    H.DefaultProcess->Is32Bit = true;
    TBytes receive(16, 0);
    PutU32(receive, 12, AfdReceivePeek);
    // A peek leaves the data queued, so counting these 9 bytes would count them again when they
    // are really received.
    TFastIo::Information = 9;
    H.OurDriver.FastIoDeviceControl(file, 1, receive.data(), 16, nullptr, 0, AfdCode(AfdReceive), &status, H.Filter);
    EXPECT_EQ(H.Record(file).BytesReceived, 0u);
    EXPECT_EQ(FilterStat(Driver.Stats.FastIoTransfers), 1u); // the send; a peek is no transfer
}

// The exception has to reach the caller, yet the reference held during the call must be dropped on
// the way out, for reads and device controls alike.
TEST_F(FastIoTest, ExceptionInTheSocketDriverReleasesTheReference)
{
    KxFile* file = H.OpenSocket();
    TFastIo::Throw = true;
    EXPECT_THROW(Read(file, 1), std::runtime_error);
    EXPECT_EQ(H.Entry(file)->References, 1);
    platform::TIoStatusBlock status;
    TBytes send(16, 0);
    EXPECT_THROW(
        H.OurDriver.FastIoDeviceControl(file, 1, send.data(), 16, nullptr, 0, AfdCode(AfdSend), &status, H.Filter),
        std::runtime_error);
    EXPECT_EQ(H.Entry(file)->References, 1);
}

TEST(DriverLoad, ReadyLineAndBothDevices)
{
    TDriverHarness h;
    ASSERT_EQ(h.LoadStatus, STATUS_SUCCESS);
    ASSERT_EQ(platform::KernelHost().Log.size(), 1u);
    char expected[200];
    // The address of the lower device is known only at run time, so the expected line is formatted
    // here instead of being a literal.
    std::snprintf(expected, sizeof(expected),
                  "[Tallyra] accounting ready; abi=1; lower=%p; record=120; limit=8192; processes=1024\n",
                  static_cast<void*>(h.Afd));
    EXPECT_EQ(platform::KernelHost().Log[0], expected);
    ASSERT_NE(h.Control, nullptr);
    ASSERT_NE(h.Filter, nullptr);
    // A device still marked as initializing could not be opened, so the flag has to be cleared on
    // both by the end of the load.
    EXPECT_FALSE(h.Control->Initializing);
    EXPECT_FALSE(h.Filter->Initializing);
    EXPECT_TRUE(platform::KernelHost().LinkExists);
    EXPECT_EQ(platform::KernelHost().ControlSecurity, ControlDeviceSecurity);
    EXPECT_EQ(h.Filter->DeviceType, h.Afd->DeviceType);
    EXPECT_EQ(h.Filter->Flags, 0x2014u);
    EXPECT_EQ(platform::KernelHost().SocketDeviceFile.References, 1); // the open's reference dropped
    // Every slot holds the same routine, so requests for the control device and for the filter
    // both enter there.
    for (auto routine : h.OurDriver.Dispatch) EXPECT_EQ(routine, &DispatchFilterIrp);
    EXPECT_EQ(h.OurDriver.FastIoSize, 224u);
}

// Each failure sets one step's status before the driver loads; the harness loads it again.
TEST(DriverLoad, FailuresUndoWhatWasMade)
{
    struct TCase {
        const char* Name;
        // A pointer to member lets each case name the one host field that holds its step's status;
        // host.*c.Step sets it below.
        KxStatus platform::TKernelHost::*Step;
        KxStatus Status;
        bool LoggedFailure;
    };
    const TCase cases[] = {
        {"control device", &platform::TKernelHost::CreateControlStatus, STATUS_INSUFFICIENT_RESOURCES, false},
        {"link", &platform::TKernelHost::CreateLinkStatus, static_cast<KxStatus>(0xC0000035u), true},
        {"socket driver", &platform::TKernelHost::OpenSocketStatus, STATUS_OBJECT_NAME_NOT_FOUND, true},
        {"filter device", &platform::TKernelHost::CreateFilterStatus, STATUS_INSUFFICIENT_RESOURCES, true},
        {"attach", &platform::TKernelHost::AttachStatus, KxStatusNoSuchDevice, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDriverHarness h;
        auto& host = platform::KernelHost();
        host.Log.clear();
        host.*c.Step = c.Status;
        // The harness has already loaded the driver once, so its devices, attachment and link are
        // cleared away first. Otherwise leftovers of that load would be mistaken for things the
        // failing load did not undo.
        host.Devices.resize(1); // keep the socket driver's device only
        h.Afd->AttachedAbove = nullptr;
        host.LinkExists = false;
        KxDriver driver;
        EXPECT_EQ(DriverEntry(&driver, nullptr), c.Status);
        EXPECT_EQ(platform::FindDevice("\\Device\\Tallyra"), nullptr);
        EXPECT_EQ(host.Devices.size(), 1u);
        EXPECT_FALSE(host.LinkExists);
        EXPECT_EQ(host.SocketDeviceFile.References, 1);
        if (c.LoggedFailure) {
            ASSERT_EQ(host.Log.size(), 1u);
            char expected[64];
            std::snprintf(expected, sizeof(expected), "[Tallyra] load failed: %08x\n", static_cast<uint32_t>(c.Status));
            EXPECT_EQ(host.Log[0], expected);
        } else {
            EXPECT_TRUE(host.Log.empty());
        }
    }
}

// Opening the socket driver fails after the link was made, and removing the link then fails too.
// DriverEntry must still return the first error, log both in that order and go on to remove the
// control device.
TEST(DriverLoad, FailedLinkRemovalIsLogged)
{
    TDriverHarness h;
    auto& host = platform::KernelHost();
    host.Log.clear();
    host.Devices.resize(1);
    h.Afd->AttachedAbove = nullptr;
    host.OpenSocketStatus = STATUS_OBJECT_NAME_NOT_FOUND;
    host.DeleteLinkStatus = STATUS_UNSUCCESSFUL;
    KxDriver driver;
    EXPECT_EQ(DriverEntry(&driver, nullptr), STATUS_OBJECT_NAME_NOT_FOUND);
    ASSERT_EQ(host.Log.size(), 2u);
    EXPECT_EQ(host.Log[0], "[Tallyra] load failed: c0000034\n");
    EXPECT_EQ(host.Log[1], "[Tallyra] link cleanup failed: c0000001\n");
    EXPECT_EQ(platform::FindDevice("\\Device\\Tallyra"), nullptr);
}

} // namespace
} // namespace tallyra::test

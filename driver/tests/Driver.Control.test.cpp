/*
 * Exercises the control device's query interface: which requests it refuses and with what status,
 * and how socket and process queries page through records. The fixture's Send builds raw requests
 * with chosen lengths, while the paging tests go through the harness's QuerySockets and
 * QueryProcesses and pass the LastSequence of one reply as the cursor of the next. Expected values
 * rest on change sequences that grow with opens and transfers, so a record changed after a cursor
 * was taken is returned again. Several tests also read or set the global Driver state directly.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Driver.Control.h"
#include "Driver.Harness.h"

namespace tallyra::test {
namespace {

class ControlTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so the harness is rebuilt and the
    // literal socket ids and sequences below count from 1.
    TDriverHarness H;

    // One buffer plays both roles, as in buffered I/O: the driver reads its input from it and
    // writes its reply over it. The two lengths are reported as given and need not match
    // input.size(), which lets a case claim 15 bytes while holding 16. If buffer is not null it
    // receives the shared bytes as they are after the call.
    KxStatus Send(uint8_t major, uint32_t code, TBytes input, uint32_t inputLength, uint32_t outputLength,
                  uintptr_t* information, TBytes* buffer = nullptr)
    {
        TBytes system = input;
        // The filler keeps bytes the driver left alone distinct from zeros it wrote. With 16 input
        // bytes and an output length of 200, the last 184 start as 0xCC.
        if (system.size() < outputLength) system.resize(outputLength, 0xCC);
        // data() of an empty vector may be null, so a request without any bytes still gets one to
        // point at.
        if (system.empty()) system.resize(1);
        KxIrp irp;
        // Stack locations are used from the highest index down, so the last one is what the first
        // driver called sees.
        KxStackLocation& top = irp.Stack[KxStackDepth - 1];
        top.Major = major;
        top.IoctlCode = code;
        top.InputLength = inputLength;
        top.OutputLength = outputLength;
        irp.SystemBuffer = system.data();
        // A nonzero start value makes the zero expected after a refusal meaningful: it has to be
        // set while the request is handled.
        irp.Information = 99;
        const KxStatus status = platform::SendIrp(H.Control, &irp);
        // irp and its buffer are locals, so the request has to be finished before this function
        // returns.
        EXPECT_TRUE(irp.Completed);
        EXPECT_EQ(irp.Status, status);
        *information = irp.Information;
        if (buffer) *buffer = system;
        return status;
    }

    // Lays out the 16-byte query: ABI version at offset 0, reserved word at 4, 64-bit cursor at 8.
    static TBytes Query(uint32_t abi, uint32_t reserved, uint64_t cursor)
    {
        TBytes input;
        PutU32(input, 0, abi);
        PutU32(input, 4, reserved);
        PutU64(input, 8, cursor);
        return input;
    }
};

// Cases that break two rules at once show the order: input 15 with ABI 2 and output 100 with ABI 2
// both give STATUS_BUFFER_TOO_SMALL, so lengths are checked before the version. The smallest
// output is a header plus one record, 80 + 120 = 200 for sockets and 48 + 2088 = 2136 for
// processes. Input must be exactly 16 bytes; 17 is refused too.
TEST_F(ControlTest, RequestsAreCheckedInOrder)
{
    struct TCase {
        const char* Name;
        uint8_t Major;
        uint32_t Code;
        TBytes Input;
        uint32_t InputLength;
        uint32_t OutputLength;
        KxStatus Status;
    };
    const TBytes good = Query(1, 0, 0);
    const TCase cases[] = {
        {"create", KX_IRP_MJ_CREATE, 0, {}, 0, 0, STATUS_SUCCESS},
        {"close", KX_IRP_MJ_CLOSE, 0, {}, 0, 0, STATUS_SUCCESS},
        {"cleanup", KX_IRP_MJ_CLEANUP, 0, {}, 0, 0, STATUS_SUCCESS},
        {"shutdown", KX_IRP_MJ_SHUTDOWN, 0, {}, 0, 0, STATUS_INVALID_DEVICE_REQUEST},
        {"read", KX_IRP_MJ_READ, 0, {}, 0, 0, STATUS_INVALID_DEVICE_REQUEST},
        {"other code", KX_IRP_MJ_DEVICE_CONTROL, 0x22600C, good, 16, 200, STATUS_INVALID_DEVICE_REQUEST},
        {"input 15", KX_IRP_MJ_DEVICE_CONTROL, IOCTL_TALLYRA_QUERY_SOCKETS, good, 15, 4096, STATUS_BUFFER_TOO_SMALL},
        {"input 17", KX_IRP_MJ_DEVICE_CONTROL, IOCTL_TALLYRA_QUERY_SOCKETS, good, 17, 4096, STATUS_BUFFER_TOO_SMALL},
        {"input 15, bad abi", KX_IRP_MJ_DEVICE_CONTROL, IOCTL_TALLYRA_QUERY_PROCESSES, Query(2, 0, 0), 15, 9000,
         STATUS_BUFFER_TOO_SMALL},
        {"socket output 199", KX_IRP_MJ_DEVICE_CONTROL, IOCTL_TALLYRA_QUERY_SOCKETS, good, 16, 199,
         STATUS_BUFFER_TOO_SMALL},
        {"socket output 200", KX_IRP_MJ_DEVICE_CONTROL, IOCTL_TALLYRA_QUERY_SOCKETS, good, 16, 200, STATUS_SUCCESS},
        {"process output 2135", KX_IRP_MJ_DEVICE_CONTROL, IOCTL_TALLYRA_QUERY_PROCESSES, good, 16, 2135,
         STATUS_BUFFER_TOO_SMALL},
        {"process output 2136", KX_IRP_MJ_DEVICE_CONTROL, IOCTL_TALLYRA_QUERY_PROCESSES, good, 16, 2136,
         STATUS_SUCCESS},
        {"short output before abi", KX_IRP_MJ_DEVICE_CONTROL, IOCTL_TALLYRA_QUERY_SOCKETS, Query(2, 0, 0), 16, 100,
         STATUS_BUFFER_TOO_SMALL},
        {"abi 2", KX_IRP_MJ_DEVICE_CONTROL, IOCTL_TALLYRA_QUERY_SOCKETS, Query(2, 0, 0), 16, 200,
         STATUS_REVISION_MISMATCH},
        {"abi 0", KX_IRP_MJ_DEVICE_CONTROL, IOCTL_TALLYRA_QUERY_PROCESSES, Query(0, 0, 0), 16, 2136,
         STATUS_REVISION_MISMATCH},
        {"reserved 1", KX_IRP_MJ_DEVICE_CONTROL, IOCTL_TALLYRA_QUERY_SOCKETS, Query(1, 1, 0), 16, 200,
         STATUS_REVISION_MISMATCH},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        uintptr_t information = 0;
        EXPECT_EQ(Send(c.Major, c.Code, c.Input, c.InputLength, c.OutputLength, &information), c.Status);
        // A successful query reports its reply size here, so zero is required only of refusals and
        // of requests that are not device controls.
        if (c.Status != STATUS_SUCCESS || c.Major != KX_IRP_MJ_DEVICE_CONTROL) { EXPECT_EQ(information, 0u); }
    }
}

// The cursor lies in bytes 8 to 15 of a buffer whose first 80 bytes become the reply header, so it
// has to be picked up before the header is written.
TEST_F(ControlTest, RequestIsReadBeforeTheReplyOverwritesIt)
{
    H.OpenSocket();
    H.OpenSocket();
    uintptr_t information = 0;
    TBytes buffer;
    // Cursor 1 in the shared buffer: the reply must start after it even as the header lands there.
    ASSERT_EQ(
        Send(KX_IRP_MJ_DEVICE_CONTROL, IOCTL_TALLYRA_QUERY_SOCKETS, Query(1, 0, 1), 16, 400, &information, &buffer),
        STATUS_SUCCESS);
    // 400 bytes have room for (400 - 80) / 120 = 2 records, but only socket 2 lies after cursor 1,
    // so the reply is 200 bytes and not 320.
    EXPECT_EQ(information, 80u + 120u);
    TALLYRA_SOCKET_RECORD record;
    std::memcpy(&record, buffer.data() + 80, sizeof(record));
    EXPECT_EQ(record.SocketId, 2u);
}

// The 600 records drain as 256 + 256 + 88. Nothing changes between the queries, so the sequences
// run without gaps and each LastSequence is exactly where the next reply takes up.
TEST_F(ControlTest, CursorZeroReturnsEverythingOldestFirstInRepliesOf256)
{
    for (int i = 0; i < 600; ++i) H.OpenSocket();
    TSocketReply first = H.QuerySockets(0);
    ASSERT_EQ(first.Status, STATUS_SUCCESS);
    EXPECT_EQ(first.Header.AbiVersion, 1u);
    EXPECT_EQ(first.Header.RecordSize, 120u);
    EXPECT_EQ(first.Header.RecordCount, 256u);
    EXPECT_EQ(first.Header.MoreRecords, 1u);
    EXPECT_EQ(first.Header.LastSequence, 256u);
    EXPECT_EQ(first.Header.DriverStartTime, Driver.DriverStartTime);
    EXPECT_EQ(first.Information, 80u + 120u * 256u);
    for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(first.Records[i].ChangeSequence, i + 1);

    TSocketReply second = H.QuerySockets(first.Header.LastSequence);
    EXPECT_EQ(second.Records.front().ChangeSequence, 257u);
    TSocketReply third = H.QuerySockets(second.Header.LastSequence);
    EXPECT_EQ(third.Header.RecordCount, 600u - 512u);
    EXPECT_EQ(third.Header.MoreRecords, 0u);
    EXPECT_EQ(third.Header.LastSequence, 600u);
}

TEST_F(ControlTest, CursorAboveEverySequenceGivesABareHeader)
{
    H.OpenSocket();
    TSocketReply reply = H.QuerySockets(~0ull);
    EXPECT_EQ(reply.Header.RecordCount, 0u);
    EXPECT_EQ(reply.Header.MoreRecords, 0u);
    // With nothing to return, the cursor is echoed, so a reader that stores LastSequence keeps its
    // place.
    EXPECT_EQ(reply.Header.LastSequence, ~0ull);
    EXPECT_EQ(reply.Information, 80u);
    // No record was handed out, so even the largest cursor must not raise the mark.
    EXPECT_EQ(Driver.DeliveredMark, 0u);
}

TEST_F(ControlTest, MoreIsSetOnlyWhenAnotherRecordWaits)
{
    H.OpenSocket();
    H.OpenSocket();
    // 200 bytes hold the header and exactly one record.
    TSocketReply one = H.QuerySockets(0, 200);
    EXPECT_EQ(one.Header.RecordCount, 1u);
    EXPECT_EQ(one.Header.MoreRecords, 1u);
    TSocketReply last = H.QuerySockets(one.Header.LastSequence, 200);
    EXPECT_EQ(last.Header.RecordCount, 1u);
    EXPECT_EQ(last.Header.MoreRecords, 0u); // full, but it ends at the tail
    // Only whole records are written: (319 - 80) / 120 rounds down to 1, and one more byte makes
    // it 2.
    EXPECT_EQ(H.QuerySockets(0, 319).Header.RecordCount, 1u);
    EXPECT_EQ(H.QuerySockets(0, 320).Header.RecordCount, 2u);
}

// A change moves the socket's record to a new sequence instead of adding another record. After two
// opens the cursor is 2; six transfers on socket 1 then yield a single record with 5 * 100 bytes
// received and 7 sent. Totals are cumulative, so a reader that skips the states in between loses
// no bytes.
TEST_F(ControlTest, BusySocketComesOnceWithItsLatestTotals)
{
    KxFile* busy = H.OpenSocket();
    H.OpenSocket();
    const uint64_t cursor = H.QuerySockets(0).Header.LastSequence;
    for (int i = 0; i < 5; ++i) H.Read(busy, {.Information = 100});
    H.Write(busy, {.Information = 7});
    TSocketReply reply = H.QuerySockets(cursor);
    ASSERT_EQ(reply.Header.RecordCount, 1u);
    EXPECT_EQ(reply.Records[0].SocketId, 1u);
    EXPECT_EQ(reply.Records[0].BytesReceived, 500u);
    EXPECT_EQ(reply.Records[0].BytesSent, 7u);
    EXPECT_EQ(H.QuerySockets(reply.Header.LastSequence).Header.RecordCount, 0u);
}

// A query does not consume a change. Both readers start from the same cursor; A reads after 10
// bytes and B after 20, and B's single record carries all 20. A then picks up the second read
// through its own newer cursor.
TEST_F(ControlTest, EveryReaderGetsEachChange)
{
    KxFile* file = H.OpenSocket();
    const uint64_t readerA = H.QuerySockets(0).Header.LastSequence;
    const uint64_t readerB = readerA;
    H.Read(file, {.Information = 10});
    const TSocketReply a = H.QuerySockets(readerA);
    H.Read(file, {.Information = 10});
    const TSocketReply b = H.QuerySockets(readerB);
    ASSERT_EQ(a.Records.size(), 1u);
    ASSERT_EQ(b.Records.size(), 1u);
    EXPECT_EQ(b.Records[0].BytesReceived, 20u);
    EXPECT_EQ(H.QuerySockets(a.Header.LastSequence).Records.size(), 1u);
}

TEST_F(ControlTest, ClosedSocketStaysVisibleUntilRecycled)
{
    std::vector<KxFile*> files;
    // Filling the table leaves no free record, so the later open can only succeed in getting one
    // by taking over the closed socket's.
    for (uint32_t i = 0; i < MaxSocketRecords; ++i) files.push_back(H.OpenSocket());
    H.Cleanup(files[0]);
    uint64_t cursor = 0;
    bool seen = false;
    // A reply holds at most 256 records, so the closed socket may be several replies away.
    for (;;) {
        TSocketReply reply = H.QuerySockets(cursor);
        for (const auto& r : reply.Records)
            if (r.SocketId == 1) seen = r.State == SOCKET_STATE_CLOSED;
        cursor = reply.Header.LastSequence;
        if (!reply.Header.MoreRecords) break;
    }
    EXPECT_TRUE(seen);
    H.OpenSocket();
    TSocketReply fromStart = H.QuerySockets(0);
    EXPECT_EQ(fromStart.Header.SocketsRecycled, 1u);
    // Socket 1 was the only closed one, so it is the record given up and socket 2 is now the
    // oldest.
    EXPECT_EQ(fromStart.Records.front().SocketId, 2u);
}

// The first query stops after sequence 1. The read then gives socket 1 sequence 4 and puts it
// behind socket 3, so continuing from cursor 1 returns sockets 2, 3 and 1.
TEST_F(ControlTest, RememberedPositionSurvivesAndFallsBack)
{
    KxFile* a = H.OpenSocket();
    H.OpenSocket();
    H.OpenSocket();
    TSocketReply first = H.QuerySockets(0, 200);
    ASSERT_EQ(first.Records[0].SocketId, 1u);
    // The remembered record moves to the tail; the walk back still finds the cursor's place.
    H.Read(a, {.Information = 1});
    TSocketReply rest = H.QuerySockets(first.Header.LastSequence);
    ASSERT_EQ(rest.Records.size(), 3u);
    EXPECT_EQ(rest.Records[0].SocketId, 2u);
    EXPECT_EQ(rest.Records[2].SocketId, 1u);
}

TEST_F(ControlTest, CountersReachTheHeader)
{
    // The values all differ, so two header fields filled from each other's counters would fail the
    // checks.
    Driver.Stats.TrackFailures = 1;
    Driver.Stats.SocketsRecycled = 2;
    Driver.Stats.IrpTransfers = 3;
    Driver.Stats.FastIoTransfers = 4;
    Driver.Stats.TransmitFlagFailures = 5;
    Driver.Stats.CaptureFailures = 6;
    Driver.Stats.ProcessFailures = 7;
    Driver.Stats.ProcessesEvicted = 8;
    const TALLYRA_SOCKET_HEADER s = H.QuerySockets(0).Header;
    EXPECT_EQ(s.TrackFailures, 1u);
    EXPECT_EQ(s.SocketsRecycled, 2u);
    EXPECT_EQ(s.IrpTransfers, 3u);
    EXPECT_EQ(s.FastIoTransfers, 4u);
    EXPECT_EQ(s.TransmitFlagFailures, 5u);
    EXPECT_EQ(s.CaptureFailures, 6u);
    const TALLYRA_PROCESS_HEADER p = H.QueryProcesses(0).Header;
    EXPECT_EQ(p.ProcessFailures, 7u);
    EXPECT_EQ(p.ProcessesEvicted, 8u);
    EXPECT_EQ(p.RecordSize, 2088u);
}

// The last unit of the path stays zero, so 1023 units are the longest path that fits whole: 1023
// gives PROCESS_NAME_FULL and 1024 gives PROCESS_NAME_CUT. NameLength keeps the length before
// cutting, 1500 for the first process, so a reader can tell how much is gone.
TEST_F(ControlTest, ProcessRecordsCarryTheirPathState)
{
    const std::u16string longPath(1500, u'x');
    const std::u16string exact(1023, u'y');
    const std::u16string over(1024, u'z');
    H.OpenSocket(6, 2, H.NewProcess(8, 80, longPath));
    H.OpenSocket(6, 2, H.NewProcess(12, 120, u""));
    H.OpenSocket(6, 2, H.NewProcess(16, 160, exact));
    H.OpenSocket(6, 2, H.NewProcess(20, 200, over));
    platform::KernelHost().SystemTime = 42;
    TProcessReply reply = H.QueryProcesses(0);
    ASSERT_EQ(reply.Records.size(), 4u);
    EXPECT_EQ(reply.Information, 48u + 4u * 2088u);

    const TALLYRA_PROCESS_RECORD& cut = reply.Records[0];
    EXPECT_EQ(cut.Sequence, 1u);
    EXPECT_EQ(cut.ProcessId, 8u);
    EXPECT_EQ(cut.CreateTime, 80u);
    EXPECT_EQ(cut.NameState, PROCESS_NAME_CUT);
    EXPECT_EQ(cut.NameLength, 1500u);
    EXPECT_EQ(cut.ImagePath[1022], u'x');
    EXPECT_EQ(cut.ImagePath[1023], 0);

    const TALLYRA_PROCESS_RECORD& none = reply.Records[1];
    EXPECT_EQ(none.NameState, PROCESS_NAME_NONE);
    EXPECT_EQ(none.NameLength, 0u);
    for (uint16_t unit : none.ImagePath) ASSERT_EQ(unit, 0);

    EXPECT_EQ(reply.Records[2].NameState, PROCESS_NAME_FULL);
    EXPECT_EQ(reply.Records[2].ImagePath[1022], u'y');
    EXPECT_EQ(reply.Records[3].NameState, PROCESS_NAME_CUT);
    EXPECT_EQ(reply.Records[3].NameLength, 1024u);
    EXPECT_EQ(reply.Records[3].ImagePath[1023], 0);
}

TEST_F(ControlTest, ProcessRepliesHoldAtMost32AndFollowTheCursor)
{
    // Each socket is opened by a process of its own, so 40 opens make 40 process records, returned
    // as 32 + 8.
    for (uint32_t i = 0; i < 40; ++i) H.OpenSocket(6, 2, H.NewProcess(1000 + 4 * i, i, u"p"));
    TProcessReply first = H.QueryProcesses(0);
    EXPECT_EQ(first.Header.RecordCount, 32u);
    EXPECT_EQ(first.Header.MoreRecords, 1u);
    TProcessReply rest = H.QueryProcesses(first.Header.LastSequence);
    EXPECT_EQ(rest.Header.RecordCount, 8u);
    EXPECT_EQ(rest.Header.MoreRecords, 0u);
    EXPECT_EQ(rest.Records[0].Sequence, 33u);
    TProcessReply one = H.QueryProcesses(0, 2136);
    EXPECT_EQ(one.Header.RecordCount, 1u);
    EXPECT_EQ(one.Header.MoreRecords, 1u);
    TProcessReply bare = H.QueryProcesses(40);
    EXPECT_EQ(bare.Header.RecordCount, 0u);
    EXPECT_EQ(bare.Header.LastSequence, 40u);
}

// Sequences start at 1 again in a new instance, so a cursor kept from the old one no longer fits.
// The changed DriverStartTime is what lets a reader notice.
TEST(ControlReload, NewInstanceRestartsItsNumbers)
{
    uint64_t firstStart = 0;
    {
        TDriverHarness h;
        firstStart = Driver.DriverStartTime;
        h.OpenSocket();
        h.OpenSocket();
    }
    TDriverHarness h;
    // The clock moves on before the tables are rebuilt, so that the new start time has a different
    // value to take.
    platform::KernelHost().SystemTime += 1000;
    ReleaseTables();
    InitializeTables();
    h.OpenSocket();
    TSocketReply reply = h.QuerySockets(0);
    EXPECT_NE(reply.Header.DriverStartTime, firstStart);
    ASSERT_EQ(reply.Records.size(), 1u);
    EXPECT_EQ(reply.Records[0].SocketId, 1u);
    EXPECT_EQ(reply.Records[0].ChangeSequence, 1u);
    EXPECT_EQ(h.QueryProcesses(0).Records[0].Sequence, 1u);
}

} // namespace
} // namespace tallyra::test

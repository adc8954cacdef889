/*
 * Exercises the driver's bounded socket and process tables through a simulated kernel harness: how
 * records are made, looked up, changed, delivered, recycled and evicted. Most tests open sockets
 * through the harness, then compare a record, the global Driver counters, or what a paged query
 * hands out. Delivery ties much of this together: a query moves a mark over the change sequence,
 * and that mark decides whether a later change renumbers a record and whether a closed one may be
 * reused while a reader is open. The order of opening, reading and closing within a test is
 * therefore part of what it checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "Driver.Harness.h"

namespace tallyra::test {
namespace {

class TablesTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, and with it a new harness. The tests depend
    // on that fresh start: they expect socket ids to begin at 1 and the counters at zero.
    TDriverHarness H;

    uint64_t Stat(volatile uint64_t& counter) { return KxRead64(&counter); }

    // Fills the socket table with open sockets and returns them.
    std::vector<KxFile*> FillTable(uint32_t count = MaxSocketRecords)
    {
        // In a fresh table ids follow the opening order, so files[n] holds socket id n + 1. The
        // tests name records by that rule, for example files[5] and id 6.
        std::vector<KxFile*> files;
        for (uint32_t i = 0; i < count; ++i) files.push_back(H.OpenSocket());
        return files;
    }

    void Close(KxFile* file) { H.Cleanup(file); }

    // Pages through the query: the last sequence of one reply is the cursor of the next, until a
    // reply says that no more records follow. Reading is not passive, since it also marks the
    // records as delivered, which changes what later writes and closes do.
    std::vector<TALLYRA_SOCKET_RECORD> ReadAll(uint64_t cursor = 0)
    {
        std::vector<TALLYRA_SOCKET_RECORD> all;
        for (;;) {
            TSocketReply reply = H.QuerySockets(cursor);
            all.insert(all.end(), reply.Records.begin(), reply.Records.end());
            cursor = reply.Header.LastSequence;
            if (!reply.Header.MoreRecords) return all;
        }
    }
};

TEST_F(TablesTest, NewRecordStartsCreatedAndIncomplete)
{
    // The clock is set before the open because the record takes its creation time then.
    platform::KernelHost().SystemTime = 777;
    KxFile* file = H.OpenSocket(17);
    const TALLYRA_SOCKET_RECORD r = H.Record(file);
    EXPECT_EQ(r.SocketId, 1u);
    EXPECT_EQ(r.ProcessId, 100u);
    EXPECT_EQ(r.ProcessCreateTime, 5000u);
    EXPECT_EQ(r.Protocol, 17u);
    EXPECT_EQ(r.State, SOCKET_STATE_CREATED);
    EXPECT_EQ(r.Flags, SOCKET_FLAG_INCOMPLETE);
    EXPECT_EQ(r.CreatedTime, 777u);
    EXPECT_EQ(r.ChangeSequence, 1u);
    // The table's reference only: the create request has completed.
    EXPECT_EQ(H.Entry(file)->References, 1);
}

TEST_F(TablesTest, SocketBeyondTheLimitGoesUntracked)
{
    FillTable();
    // Taken after the table is full, so that the difference of one belongs to the extra socket
    // alone.
    const int seen = H.RequestsSeenByAfd;
    KxFile* extra = H.OpenSocket();
    EXPECT_EQ(H.Entry(extra), nullptr);
    EXPECT_EQ(H.RequestsSeenByAfd, seen + 1); // the socket still works
    EXPECT_EQ(Stat(Driver.Stats.TrackFailures), 1u);
    EXPECT_EQ(Driver.SocketCount, MaxSocketRecords);
}

TEST_F(TablesTest, FullTableRecyclesTheOldestClosedRecord)
{
    std::vector<KxFile*> files = FillTable();
    Close(files[10]);
    Close(files[20]);
    // files[10] was closed before files[20], so id 11 is the oldest closed record and must go
    // first, leaving id 21 in the table.
    const uint64_t closedId = 11;
    EXPECT_EQ(ReadAll().size(), MaxSocketRecords); // hands every record out, both closed ones too

    KxFile* fresh = H.OpenSocket();
    ASSERT_NE(H.Entry(fresh), nullptr);
    EXPECT_EQ(H.Record(fresh).SocketId, MaxSocketRecords + 1);
    EXPECT_EQ(Stat(Driver.Stats.SocketsRecycled), 1u);
    EXPECT_EQ(Stat(Driver.Stats.TrackFailures), 0u);
    for (const auto& r : ReadAll()) EXPECT_NE(r.SocketId, closedId);
}

TEST_F(TablesTest, ClosedRecordWhoseFinalTotalsWereNotDeliveredIsKept)
{
    std::vector<KxFile*> files = FillTable();
    ASSERT_EQ(H.OpenReader(), STATUS_SUCCESS);
    ReadAll(); // the reader holds every socket
    // This comes after the reader's pass, so the 900 bytes and the close are changes the reader
    // has not yet seen.
    H.Read(files[5], {.Status = 0, .Information = 900});
    Close(files[5]);

    // Recycling now would lose the last 900 bytes: the new socket goes untracked instead.
    KxFile* early = H.OpenSocket();
    EXPECT_EQ(H.Entry(early), nullptr);
    EXPECT_EQ(Stat(Driver.Stats.TrackFailures), 1u);
    EXPECT_EQ(Stat(Driver.Stats.SocketsRecycled), 0u);
    // A socket reuse needs a record too, and finds none either.
    RenewReusedSocket(H.Entry(files[6]));
    // The id is still 7, so the failed renewal left the file on its old record.
    EXPECT_EQ(H.Record(files[6]).SocketId, 7u);
    EXPECT_EQ(Stat(Driver.Stats.SocketsRecycled), 0u);

    // Starting at the delivered mark returns only what changed since the first pass: record 6, and
    // record 7, which the failed renewal flagged. This read also delivers the final totals of
    // record 6, which is what lets the next open recycle it.
    std::vector<TALLYRA_SOCKET_RECORD> changed = ReadAll(Driver.DeliveredMark);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].SocketId, 6u);
    EXPECT_EQ(changed[0].BytesReceived, 900u);
    EXPECT_EQ(changed[0].State, SOCKET_STATE_CLOSED);

    KxFile* later = H.OpenSocket();
    EXPECT_NE(H.Entry(later), nullptr);
    EXPECT_EQ(Stat(Driver.Stats.SocketsRecycled), 1u);
    for (const auto& r : ReadAll()) EXPECT_NE(r.SocketId, 6u);
}

TEST_F(TablesTest, WithoutAReaderClosedRecordsAreRecycled)
{
    std::vector<KxFile*> files = FillTable();
    Close(files[0]);
    // No reader is open, so the closed record is reused although its totals were never handed out.
    KxFile* fresh = H.OpenSocket();
    EXPECT_NE(H.Entry(fresh), nullptr);
    EXPECT_EQ(Stat(Driver.Stats.SocketsRecycled), 1u);

    // A reader that read once and went away holds nothing back.
    ASSERT_EQ(H.OpenReader(), STATUS_SUCCESS);
    ReadAll();
    ASSERT_EQ(H.CloseReader(), STATUS_SUCCESS);
    EXPECT_EQ(Driver.Readers, 0);
    // Closed after the reader has gone, so this final state is undelivered too. It must not block
    // recycling as it would with the reader still open.
    Close(files[1]);
    EXPECT_NE(H.Entry(H.OpenSocket()), nullptr);
    EXPECT_EQ(Stat(Driver.Stats.SocketsRecycled), 2u);
    EXPECT_EQ(Stat(Driver.Stats.TrackFailures), 0u);
}

TEST_F(TablesTest, RecordStaysClosingUntilTheLastRequestCompletes)
{
    KxFile* file = H.OpenSocket();
    // The pending read holds a reference to the record, which keeps it from reaching the closed
    // state at cleanup.
    H.Read(file, {.Pend = true});
    H.Cleanup(file);
    const uint64_t id = 1;
    // Searches by id in the query's output, because after cleanup the file no longer leads to its
    // record.
    auto find = [&] {
        for (const auto& r : ReadAll())
            if (r.SocketId == id) return r;
        ADD_FAILURE() << "record missing";
        return TALLYRA_SOCKET_RECORD{};
    };
    const TALLYRA_SOCKET_RECORD closing = find();
    EXPECT_EQ(closing.State, SOCKET_STATE_CLOSING);
    EXPECT_EQ(H.Entry(file), nullptr); // out of the lookup table

    H.CompletePending(0, 40);
    const TALLYRA_SOCKET_RECORD closed = find();
    EXPECT_EQ(closed.State, SOCKET_STATE_CLOSED);
    EXPECT_EQ(closed.BytesReceived, 40u);
    // The closing state was already delivered by the first search, so the final one needs a higher
    // sequence or a reader continuing from its cursor would miss it.
    EXPECT_GT(closed.ChangeSequence, closing.ChangeSequence);
}

TEST_F(TablesTest, ChangedRecordMovesToTheTailOnlyOnceDelivered)
{
    KxFile* a = H.OpenSocket();
    KxFile* b = H.OpenSocket();
    H.Write(a, {.Information = 5});
    EXPECT_EQ(H.Record(a).ChangeSequence, 1u); // not handed out yet: stays in place

    ReadAll();
    H.Write(a, {.Information = 5});
    H.Write(a, {.Information = 5});
    // Sockets a and b start at 1 and 2, and the read puts the mark at 2. The first write then
    // moves a to 3; the second finds 3 already above the mark and leaves it. The bytes add up over
    // the three writes: 5 + 5 + 5 = 15.
    EXPECT_EQ(H.Record(a).ChangeSequence, 3u); // moved once, then stays above the mark
    EXPECT_EQ(H.Record(b).ChangeSequence, 2u);
    EXPECT_EQ(H.Record(a).BytesSent, 15u);
}

TEST_F(TablesTest, LeastRecentlyUsedProcessIsEvicted)
{
    std::vector<KxProcess*> processes;
    for (uint32_t i = 0; i < MaxProcessRecords; ++i) {
        processes.push_back(H.NewProcess(1000 + 4 * i, 1, u"\\Device\\HarddiskVolume1\\p.exe"));
        H.OpenSocket(6, 2, processes.back());
    }
    // The first process keeps opening sockets, so the second is now the least recently used.
    H.OpenSocket(6, 2, processes[0]);
    KxProcess* newcomer = H.NewProcess(9000, 1, u"\\Device\\HarddiskVolume1\\new.exe");
    H.OpenSocket(6, 2, newcomer);

    EXPECT_EQ(Driver.ProcessCount, MaxProcessRecords);
    EXPECT_EQ(Stat(Driver.Stats.ProcessesEvicted), 1u);
    std::vector<uint32_t> ids;
    for (uint64_t cursor = 0;;) {
        TProcessReply reply = H.QueryProcesses(cursor);
        for (const auto& r : reply.Records) ids.push_back(r.ProcessId);
        cursor = reply.Header.LastSequence;
        if (!reply.Header.MoreRecords) break;
    }
    // The default harness process opened nothing; the evicted one is processes[1].
    EXPECT_EQ(std::count(ids.begin(), ids.end(), processes[0]->Id), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), processes[1]->Id), 0);
    // The newcomer's record was made last, so it has the highest sequence and comes out at the
    // end.
    EXPECT_EQ(ids.back(), 9000u);
}

TEST_F(TablesTest, SameProcessIdWithAnotherCreationTimeIsAnotherProcess)
{
    H.OpenSocket(6, 2, H.NewProcess(44, 1, u"a"));
    H.OpenSocket(6, 2, H.NewProcess(44, 2, u"b"));
    // Id and creation time match the first process again, so this finds its record instead of
    // making a third.
    H.OpenSocket(6, 2, H.NewProcess(44, 1, u"a"));
    EXPECT_EQ(Driver.ProcessCount, 2u);
}

TEST_F(TablesTest, ProcessRecordNeedsPassiveLevel)
{
    KxProcess* process = H.NewProcess(12, 3, u"x");
    platform::SetIrql(KX_APC_LEVEL);
    EnsureProcessRecord(process);
    platform::SetIrql(KX_PASSIVE_LEVEL);
    EXPECT_EQ(Driver.ProcessCount, 0u);
    EXPECT_EQ(Stat(Driver.Stats.ProcessFailures), 1u);

    // Back at passive level, the same process is tried with no allocation left, so the second
    // failure comes from memory and not from the level.
    platform::KernelHost().AllocationsLeft = 0;
    EnsureProcessRecord(process);
    platform::KernelHost().AllocationsLeft = -1;
    EXPECT_EQ(Stat(Driver.Stats.ProcessFailures), 2u);
}

TEST_F(TablesTest, ConcurrentFirstSocketsOfAProcessMakeOneRecord)
{
    KxProcess* process = H.NewProcess(77, 9, u"\\Device\\HarddiskVolume2\\race.exe");
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 50; ++j) EnsureProcessRecord(process);
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(Driver.ProcessCount, 1u);
    // The 400 calls use up a single sequence number, so a thread that loses the race must not take
    // one.
    EXPECT_EQ(Driver.NextProcessSequence, 1u);
}

TEST_F(TablesTest, ReusedSocketGetsAFreshRecordWithItsLocalAddressAndProcess)
{
    KxFile* file = H.OpenSocket();
    TBytes bind(24, 0);
    // The address starts at byte 4 of the bind request.
    PutBytes(bind, 4, Ipv4Address(0, 0, 0, 0, 8080));
    H.Ioctl(file, AfdBind, bind, {});
    H.Write(file, {.Information = 300});
    TSocketEntry* old = H.Entry(file);
    RenewReusedSocket(old);

    const TALLYRA_SOCKET_RECORD fresh = H.Record(file);
    EXPECT_EQ(fresh.SocketId, 2u);
    EXPECT_EQ(fresh.ProcessId, old->Public.ProcessId);
    EXPECT_EQ(fresh.ProcessCreateTime, old->Public.ProcessCreateTime);
    EXPECT_EQ(fresh.BytesSent, 0u);
    EXPECT_EQ(fresh.State, SOCKET_STATE_BOUND);
    EXPECT_EQ(fresh.Flags, SOCKET_FLAG_WILDCARD | SOCKET_FLAG_INCOMPLETE);
    EXPECT_EQ(TBytes(fresh.LocalAddress, fresh.LocalAddress + 28), Padded(Ipv4Address(0, 0, 0, 0, 8080)));
    EXPECT_EQ(old->Public.State, SOCKET_STATE_CLOSING);
    // With its key cleared the old record is out of the lookup, but it keeps its 300 bytes, so the
    // totals of the two uses stay apart.
    EXPECT_EQ(old->Key, nullptr);
    EXPECT_EQ(old->Public.BytesSent, 300u);
}

TEST_F(TablesTest, ReuseWithAFullTableKeepsCountingOnTheOldRecord)
{
    std::vector<KxFile*> files = FillTable();
    // No socket in the full table is closed, so there is nothing to recycle for the renewal.
    RenewReusedSocket(H.Entry(files[0]));
    const TALLYRA_SOCKET_RECORD r = H.Record(files[0]);
    EXPECT_EQ(r.SocketId, 1u);
    EXPECT_EQ(r.Flags & (SOCKET_FLAG_REUSE_LOST | SOCKET_FLAG_UNTRACKED),
              SOCKET_FLAG_REUSE_LOST | SOCKET_FLAG_UNTRACKED);
    EXPECT_EQ(Stat(Driver.Stats.TrackFailures), 1u);
}

TEST_F(TablesTest, AddressesSetWildcardAndClearIncomplete)
{
    KxFile* tcp = H.OpenSocket(6);
    KxFile* udp = H.OpenSocket(17);
    const TBytes any = Padded(Ipv4Address(0, 0, 0, 0, 53));
    const TBytes host = Padded(Ipv4Address(10, 0, 0, 2, 53));
    SetSocketAddress(H.Entry(udp), any.data(), false);
    EXPECT_EQ(H.Record(udp).Flags, SOCKET_FLAG_WILDCARD); // UDP needs only its local address
    SetSocketAddress(H.Entry(udp), host.data(), false);
    EXPECT_EQ(H.Record(udp).Flags, 0u);

    SetSocketAddress(H.Entry(tcp), host.data(), false);
    EXPECT_EQ(H.Record(tcp).Flags, SOCKET_FLAG_INCOMPLETE);
    // A listening socket has no remote address to wait for, so the local one now completes the
    // record.
    SetSocketState(H.Entry(tcp), SOCKET_STATE_LISTENING, 0);
    EXPECT_EQ(H.Record(tcp).Flags, 0u);

    const uint8_t zeros[28] = {};
    const uint64_t before = H.Record(tcp).ChangeSequence;
    SetSocketAddress(H.Entry(tcp), zeros, true); // family 0: nothing
    EXPECT_EQ(H.Record(tcp).ChangeSequence, before);
}

TEST_F(TablesTest, StateStopsChangingOnceClosing)
{
    KxFile* file = H.OpenSocket();
    TSocketEntry* entry = H.Entry(file);
    // Without this second reference the close would go straight to the closed state. The count
    // goes from 2 to 1 at the close, which leaves the record closing, and to 0 at the release
    // below.
    ++entry->References; // a request in flight
    CloseSocketRecord(entry);
    SetSocketState(entry, SOCKET_STATE_CONNECTED, SOCKET_FLAG_INBOUND);
    EXPECT_EQ(entry->Public.State, SOCKET_STATE_CLOSING);
    // The late state is refused, but the flag that came with it is still added.
    EXPECT_EQ(entry->Public.Flags & SOCKET_FLAG_INBOUND, SOCKET_FLAG_INBOUND);
    ReleaseSocketRecord(entry);
    EXPECT_EQ(entry->Public.State, SOCKET_STATE_CLOSED);
}

TEST_F(TablesTest, BucketsFollowTheAddressBits)
{
    // 0x1FE0 shifted right by 5 is 0xFF, the last bucket, and 0x2000 gives 0x100, which wraps to
    // 0. Process ids drop two bits instead: 0x3FC gives 0xFF and 0x400 wraps to 0.
    EXPECT_EQ(SocketBucket(reinterpret_cast<void*>(0x1FE0)), 0xFFu);
    EXPECT_EQ(SocketBucket(reinterpret_cast<void*>(0x2000)), 0u);
    EXPECT_EQ(ProcessBucket(0x3FC), 0xFFu);
    EXPECT_EQ(ProcessBucket(0x400), 0u);
}

#ifndef _WIN32 // death tests re-run the executable, which Wine does not do reliably
void BreakAndRemove()
{
    TListLink head, entry, stranger;
    InitializeList(&head);
    InsertTail(&head, &entry);
    entry.Next = &stranger;
    // An intact neighbour would point back to the entry. This one points to itself, so the removal
    // must stop before it rewrites the links.
    stranger.Prev = &stranger;
    RemoveEntry(&entry);
}

TEST(ListLinks, CorruptNeighbourStopsTheSystem)
{
    // The statement runs in a child process, so its death does not end the test run, and the
    // message is matched against the child's error output.
    EXPECT_DEATH(BreakAndRemove(), "corrupt list link");
}
#endif

} // namespace
} // namespace tallyra::test

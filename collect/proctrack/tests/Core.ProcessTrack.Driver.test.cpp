// The device client: every reply checked before it is read, failures reported as a state.

#include "Core.ProcessTrack.Fakes.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// A socket reply with Count records after Cursor, as a driver of this interface sends it.
TBytes SocketReplyBytes(uint32_t Count, uint64_t Cursor, uint32_t More = 0)
{
    // With Count 2 the buffer is 80 + 240 = 320 bytes. Bytes not set below stay zero, so a case
    // only has to patch the one field it is about.
    TBytes b(80 + 120 * Count, 0);
    TALLYRA_SOCKET_HEADER h{};
    h.AbiVersion = 1;
    h.RecordSize = 120;
    h.RecordCount = Count;
    h.MoreRecords = More;
    h.DriverStartTime = 42;
    // Equals the ChangeSequence of the last record: Cursor 10 and Count 1 give 11 in both places.
    // With Count 0 it stays at the cursor itself, which is what makes a reply with More set look
    // stuck.
    h.LastSequence = Cursor + Count;
    std::memcpy(b.data(), &h, 80);
    for (uint32_t i = 0; i < Count; ++i) {
        TALLYRA_SOCKET_RECORD r{};
        r.SocketId = i + 1;
        r.ChangeSequence = Cursor + i + 1;
        std::memcpy(b.data() + 80 + 120 * i, &r, 120);
    }
    return b;
}

// Overwrites raw bytes without a bounds check, so Offset + sizeof(T) must lie inside b. Callers
// spell out T because it fixes the width written: a plain literal would deduce int, four bytes,
// where LastSequence at offset 24 needs eight.
template <class T> void Patch(TBytes& b, size_t Offset, T Value)
{
    std::memcpy(b.data() + Offset, &Value, sizeof(T));
}

// Driver is declared before Device because the channel inside Device is built from it. Tests
// change Driver afterwards, and the device sees the change on its next call.
struct TDeviceFixture {
    TFakeDriver Driver;
    TTlyDevice Device{std::make_unique<TFakeChannel>(Driver)};
};

} // namespace

// Each case queues one crafted reply, asks for sockets after cursor 10 and expects either a
// readable reply or one exact error with its text.
TEST(TlyDevice, RefusesInconsistentReplies)
{
    struct TCase {
        const char* Name;
        TBytes Bytes;
        uint32_t Claimed;
        TTlyReplyError Error;
        const char* Text;
    };
    TBytes Abi = SocketReplyBytes(1, 10);
    Patch<uint32_t>(Abi, 0, 2);
    TBytes Size128 = SocketReplyBytes(1, 10);
    Patch<uint32_t>(Size128, 4, 128);
    TBytes TooMany = SocketReplyBytes(1, 10);
    Patch<uint32_t>(TooMany, 8, 257);
    // The header still claims two records, which need 320 bytes, but only 200 are left: the header
    // and one record.
    TBytes Short = SocketReplyBytes(2, 10);
    Short.resize(80 + 120);
    // LastSequence is 10, the very cursor the query passes, so following the More flag would ask
    // the same question again without end.
    TBytes Stuck = SocketReplyBytes(0, 10, 1);
    // Same flag, but LastSequence is patched from 11 down to 9, so continuing from it would go
    // backwards.
    TBytes Behind = SocketReplyBytes(1, 10, 1);
    Patch<uint64_t>(Behind, 24, 9);
    // The largest count accepted: 80 + 256 * 120 = 30800 bytes, exactly the room a socket query
    // offers.
    TBytes Max = SocketReplyBytes(256, 10, 1);

    // Claimed is the byte count the fake reports back. With UINT32_MAX it reports the real size,
    // as the texts for 79 and 200 bytes show; 201 and 30801 make the report disagree with the
    // data. 30801 is one byte more than the query offers.
    const TCase Cases[] = {
        {"header only", SocketReplyBytes(0, 10), UINT32_MAX, TTlyReplyError::reNone, ""},
        {"more after progress", SocketReplyBytes(1, 10, 1), UINT32_MAX, TTlyReplyError::reNone, ""},
        {"256 records", Max, UINT32_MAX, TTlyReplyError::reNone, ""},
        {"79 bytes", TBytes(79, 0), UINT32_MAX, TTlyReplyError::reTruncated,
         "driver reply of 79 bytes is shorter than its header"},
        {"version 2", Abi, UINT32_MAX, TTlyReplyError::reAbiVersion,
         "driver reply has interface version 2, expected 1"},
        {"record size 128", Size128, UINT32_MAX, TTlyReplyError::reRecordSize, "driver reply has record size 128"},
        {"257 records", TooMany, UINT32_MAX, TTlyReplyError::reRecordCount, "driver reply claims 257 records"},
        {"count past the bytes", Short, UINT32_MAX, TTlyReplyError::reByteCount,
         "driver reply of 200 bytes does not match a record count of 2"},
        {"trailing byte", SocketReplyBytes(1, 10), 201, TTlyReplyError::reByteCount,
         "driver reply of 201 bytes does not match a record count of 1"},
        {"more at the cursor", Stuck, UINT32_MAX, TTlyReplyError::reCursorStuck,
         "driver reply asks for more without passing the cursor"},
        {"more behind the cursor", Behind, UINT32_MAX, TTlyReplyError::reCursorStuck,
         "driver reply asks for more without passing the cursor"},
        {"claims more than offered", SocketReplyBytes(1, 10), 30801, TTlyReplyError::reByteCount,
         "driver reply of 30801 bytes does not match a record count of 1"},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        // A new fixture per case, so neither the error state nor a queued reply carries over to
        // the next one.
        TDeviceFixture f;
        f.Driver.Crafted.push_back({c.Bytes, false, 0, c.Claimed});
        ASSERT_TRUE(f.Device.Open());
        // The cursor must be the 10 the replies were built with, since the stuck check compares
        // LastSequence against it.
        const bool Valid = f.Device.QuerySockets(10);
        EXPECT_EQ(Valid, c.Error == TTlyReplyError::reNone);
        EXPECT_EQ(f.Device.ReplyError(), c.Error);
        if (Valid) {
            EXPECT_EQ(f.Device.Status(), TTlyDeviceStatus::dsOpen);
            EXPECT_EQ(f.Device.SocketReply().DriverStartTime, 42u);
        } else {
            EXPECT_EQ(f.Device.Status(), TTlyDeviceStatus::dsBadReply);
            EXPECT_EQ(f.Device.StatusText(), c.Text);
            // What was refused cannot be read.
            EXPECT_EQ(f.Device.SocketReply().RecordCount, 0u);
            EXPECT_THROW(f.Device.SocketRecord(0), platform::EArgumentOutOfRange);
        }
    }
}

// Process replies have a 48-byte header and their own record size, so the checks must use the
// layout of the request and not one shared by both kinds.
TEST(TlyDevice, ChecksProcessRepliesAgainstTheirOwnLayout)
{
    TDeviceFixture f;
    f.Driver.AddProcess(4, 100, u"\\Device\\HarddiskVolume3\\a.exe");
    ASSERT_TRUE(f.Device.Open());
    ASSERT_TRUE(f.Device.QueryProcesses(0));
    ASSERT_EQ(f.Device.ProcessReply().RecordCount, 1u);
    EXPECT_EQ(f.Device.ProcessRecord(0).ProcessId, 4u);

    // A socket reply where process records belong.
    f.Driver.Crafted.push_back({SocketReplyBytes(0, 0)});
    // The 80 bytes are longer than a process header and the version is right, so the record size
    // of 120 is the first thing that can give the reply away.
    EXPECT_FALSE(f.Device.QueryProcesses(0));
    EXPECT_EQ(f.Device.ReplyError(), TTlyReplyError::reRecordSize);
    // One byte short of the 48-byte process header.
    f.Driver.Crafted.push_back({TBytes(47, 0)});
    EXPECT_FALSE(f.Device.QueryProcesses(0));
    EXPECT_EQ(f.Device.ReplyError(), TTlyReplyError::reTruncated);
    // The device stays open: the collector decides to close it.
    EXPECT_TRUE(f.Device.IsOpen());
    // The crafted replies are used up and the fake answers from its process list again: a refused
    // reply does not spoil later queries.
    EXPECT_TRUE(f.Device.QueryProcesses(0));
}

TEST(TlyDevice, ReportsAbsentDriverAndFailedRequests)
{
    TDeviceFixture f;
    f.Driver.Present = false;
    EXPECT_FALSE(f.Device.Open());
    EXPECT_EQ(f.Device.Status(), TTlyDeviceStatus::dsNotAvailable);
    EXPECT_EQ(f.Device.StatusText(), "per-application monitoring not available");
    EXPECT_EQ(f.Device.ErrorCode(), 2u);
    EXPECT_FALSE(f.Device.QuerySockets(0)); // never reaches the channel
    EXPECT_TRUE(f.Driver.Queries.empty());
    EXPECT_FALSE(ProbeTlyDevice(f.Device));

    f.Driver.Present = true;
    // The same device object opens once the driver appears, so an earlier failure is not final.
    ASSERT_TRUE(f.Device.Open());
    f.Driver.Crafted.push_back({{}, true, 1306}); // a driver of another interface version
    EXPECT_FALSE(f.Device.QuerySockets(0));
    EXPECT_EQ(f.Device.Status(), TTlyDeviceStatus::dsRequestFailed);
    EXPECT_EQ(f.Device.ErrorCode(), 1306u);
    EXPECT_EQ(f.Device.StatusText(), "driver request failed with error 1306");

    f.Device.Close();
    EXPECT_FALSE(f.Device.IsOpen());
    // One close in all: the failed open left nothing to close, and the failed request did not
    // close the channel by itself.
    EXPECT_EQ(f.Driver.Closes, 1);
}

TEST(TlyDevice, ProbeAsksPastEveryProcess)
{
    TDeviceFixture f;
    f.Driver.AddProcess(4, 100, u"x");
    // The fixture has not opened the device; the probe does so and leaves it open, which the
    // socket query further down relies on.
    EXPECT_TRUE(ProbeTlyDevice(f.Device));
    ASSERT_EQ(f.Driver.Queries.size(), 1u);
    EXPECT_EQ(f.Driver.Queries[0].first, IOCTL_TALLYRA_QUERY_PROCESSES);
    // No change sequence lies past the largest cursor, so the reply is a bare header. That is
    // enough to check version and record size without copying any process.
    EXPECT_EQ(f.Driver.Queries[0].second, UINT64_MAX);
    EXPECT_EQ(f.Device.ProcessReply().RecordCount, 0u);
    // Every query offers room for a full reply.
    EXPECT_TRUE(f.Device.QuerySockets(0));
    // One entry per request: 66864 bytes offered by the probe, then 30800 by the socket query.
    EXPECT_EQ(f.Driver.Offered, (std::vector<uint32_t>{48 + 32 * 2088, 80 + 256 * 120}));
}

TEST(TlyDevice, WithoutTheDriverPerApplicationMonitoringIsNotAvailable)
{
    // No accounting driver runs where the tests run (host, or Wine): the real channel never opens.
    TTlyDevice Device;
    EXPECT_FALSE(Device.Open());
    EXPECT_EQ(Device.StatusText(), "per-application monitoring not available");
    EXPECT_FALSE(TProcessCollector::Available());
    // A collector without a driver ticks quietly and collects nothing.
    auto Collector = TProcessCollector::CreatePlatform();
    // The second tick comes after the first has already met the missing driver, so a repeated
    // failure must not throw either.
    Collector->Tick();
    Collector->Tick();
}

// The process table, its purge after the minute save, the custom ranges and the local-traffic rule.

#include "Core.ProcessTrack.h"

#include "Rtl.Clock.h"
#include "Rtl.Exception.h"

#include <gtest/gtest.h>

using namespace tallyra;

namespace {

// A malformed address is reported with its text but does not stop the test, since EXPECT is not
// fatal.
TIPAddr Addr(const std::string& Text)
{
    TIPAddr a;
    EXPECT_TRUE(TryStrToIPAddr(Text, a)) << Text;
    return a;
}

// Only the addresses and the protocol are set; 6 is TCP and 17 is UDP.
TConnectionEndpoint Endpoint(const std::string& Local, const std::string& Remote, uint8_t Protocol = 6)
{
    TConnectionEndpoint e;
    e.LocalAddress = Addr(Local);
    e.RemoteAddress = Addr(Remote);
    e.Protocol = Protocol;
    return e;
}

// Returns the message of a refused text and an empty string for an accepted one, so one table can
// hold both outcomes. Only EConvertError is caught; another exception fails the test.
std::string ParseError(const std::string& Text)
{
    TCustomRanges r;
    try {
        r.Parse(Text, false);
    } catch (const platform::EConvertError& e) {
        return e.Message();
    }
    return "";
}

} // namespace

TEST(CustomRanges, ParsesPrefixesAndPairs)
{
    TCustomRanges r;
    // Covers both forms, a prefix and a pair of addresses, in both families, with blanks around
    // one item.
    r.Parse("192.168.0.0/16,10.0.0.1-10.0.0.9, 2001:db8::/32 ,172.16.5.0/32", false);
    EXPECT_TRUE(r.HasRanges());
    ASSERT_EQ(r.Ranges().size(), 4u);
    struct TCase {
        const char* Addr;
        bool In;
    };
    const TCase Cases[] = {
        {"192.168.0.0", true},  {"192.168.255.255", true},
        {"192.169.0.0", false}, {"192.167.255.255", false},
        {"10.0.0.0", false},    {"10.0.0.1", true},
        {"10.0.0.9", true},     {"10.0.0.10", false},
        {"2001:db8::", true},   {"2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", true},
        {"2001:db9::", false},  {"172.16.5.0", true},
        {"172.16.5.1", false},  {"::c0a8:101", false}, // 192.168.1.1 in the other family
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Addr);
        EXPECT_EQ(r.Contains(Addr(c.Addr)), c.In);
    }

    r.Parse("", false); // clears
    EXPECT_FALSE(r.HasRanges());
    EXPECT_FALSE(r.Contains(Addr("192.168.1.1")));
}

TEST(CustomRanges, RejectsBadItemsNamingThem)
{
    struct TCase {
        const char* Text;
        const char* Message;
    };
    const TCase Cases[] = {
        {"10.0.0.1", "Erroneus string: 10.0.0.1"},
        {"10.0.0.9-10.0.0.1", "Erroneus string: 10.0.0.9-10.0.0.1"},
        {"0.0.0.0/0", "Erroneus string: 0.0.0.0/0"},
        {"10.0.0.0/33", "Erroneus string: 10.0.0.0/33"},
        {"10.0.0.0/32", ""},
        {"::1/128", ""},
        {"::1/129", "Erroneus string: ::1/129"},
        {"10.0.0.0/-1", "Erroneus string: 10.0.0.0/-1"},
        {"10.0.0.0/", "Erroneus string: 10.0.0.0/"},
        {"10.0.0.0/8,", "Erroneus string: "},
        {"192.168.0.0/16,nonsense/8", "Erroneus string: nonsense/8"},
        {"0.0.0.0-10.0.0.1", "Erroneus string: 0.0.0.0-10.0.0.1"},
        {"10.0.0.1-::1", ""}, // mixed families: accepted, never holds an address
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(ParseError(c.Text), c.Message);
    }

    TCustomRanges r;
    r.Parse("10.0.0.0/8", false);
    EXPECT_THROW(r.Parse("10.0.0.0/8,bad", false), platform::EConvertError);
    EXPECT_TRUE(r.Contains(Addr("10.1.1.1"))); // a refused text changes nothing
    r.Parse("192.168.0.0/16", true); // validate only
    EXPECT_TRUE(r.Contains(Addr("10.1.1.1")));
    EXPECT_FALSE(r.Contains(Addr("192.168.1.1")));
}

TEST(CountedTraffic, WithoutCustomRanges)
{
    TCustomRanges None;
    struct TCase {
        const char* Local;
        const char* Remote;
        bool Counted;
    };
    const TCase Cases[] = {
        {"192.168.1.2", "192.168.1.3", false},
        {"192.168.1.2", "203.0.113.5", true},
        {"203.0.113.5", "10.0.0.1", true},
        {"127.0.0.1", "0.0.0.0", false}, // listening on loopback
        {"0.0.0.0", "0.0.0.0", true}, // listening on every address
        {"::1", "::", false},
        {"::", "::", true},
        {"127.0.0.1", "127.0.0.1", false},
        {"fe80::1", "fe80::2", false},
        {"2001:db8:1:2::1", "2001:db8:1:2::2", false}, // same /64, public or not
        {"2a00:1:2:3::1", "2a00:1:2:3::2", false},
        {"2a00:1:2:3::1", "2a00:1:2:4::2", true},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(testing::Message() << c.Local << " " << c.Remote);
        EXPECT_EQ(IsCountedTraffic(Addr(c.Local), Addr(c.Remote), None), c.Counted);
    }
}

// Once ranges are set they replace the private-address rule. Traffic is left out when the remote
// end is in a range and the local end is in one too or is unspecified.
TEST(CountedTraffic, CustomRangesAloneDecide)
{
    TCustomRanges Ranges;
    Ranges.Parse("192.168.0.0/16", false);
    struct TCase {
        const char* Local;
        const char* Remote;
        bool Counted;
    };
    const TCase Cases[] = {
        {"192.168.1.2", "192.168.1.3", false}, {"192.168.1.2", "203.0.113.5", true},
        {"10.0.0.1", "10.0.0.2", true}, // outside the ranges: counted, private or not
        {"0.0.0.0", "192.168.1.3", false}, // local end unspecified, remote in a range
        {"10.0.0.1", "192.168.1.3", true}, // local end outside
        {"127.0.0.1", "0.0.0.0", false}, // no remote address: the loopback rule first
        {"192.168.1.2", "0.0.0.0", true},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(testing::Message() << c.Local << " " << c.Remote);
        EXPECT_EQ(IsCountedTraffic(Addr(c.Local), Addr(c.Remote), Ranges), c.Counted);
    }

    // The program-wide rule reads the program-wide ranges.
    LanRanges().Parse("192.168.0.0/16", false);
    EXPECT_TRUE(IsCountedTraffic(Addr("10.0.0.1"), Addr("10.0.0.2")));
    // The ranges are shared by the whole process, so they are emptied again to give later tests
    // the default rules.
    LanRanges().Parse("", false);
    EXPECT_FALSE(IsCountedTraffic(Addr("10.0.0.1"), Addr("10.0.0.2")));
}

TEST(CustomRanges, TheStoredSettingReachesTheProgramWideRanges)
{
    // Errors come back as text instead of an exception, and an empty string means the setting was
    // applied.
    EXPECT_EQ(ApplyCustomRanges("192.168.0.0/16"), "");
    EXPECT_TRUE(LanRanges().HasRanges());
    EXPECT_TRUE(IsCountedTraffic(Addr("10.0.0.1"), Addr("10.0.0.2")));

    // A bad stored value leaves the default rules, not the ranges of before, and says why.
    EXPECT_EQ(ApplyCustomRanges("10.0.0.0/8,10.0.0.9-10.0.0.1"), "Erroneus string: 10.0.0.9-10.0.0.1");
    EXPECT_FALSE(LanRanges().HasRanges());
    EXPECT_FALSE(IsCountedTraffic(Addr("10.0.0.1"), Addr("10.0.0.2")));

    EXPECT_EQ(ApplyCustomRanges(""), "");
    EXPECT_FALSE(LanRanges().HasRanges());
}

// Time stands still here except for Clock.Advance, so idle times are exact to the millisecond.
// Clock is declared before Override, which is built from it.
class ProcessTable : public testing::Test {
protected:
    platform::TFakeClock Clock;
    platform::TClockOverride Override{Clock};
    TProcessTrack Track;

    void AddConnection(uint64_t Number, uint64_t Key, const TConnectionEndpoint& e)
    {
        TProcessTableLock Lock(Track);
        // Creates the process on its first connection. An existing key gets a fresh item, which
        // drops its pending bytes.
        Lock.Processes()[Number].Connections.insert_or_assign(Key, TConnectionItem("", e));
    }
    // Items move in their arrays as others come and go: looked up again after every change.
    TConnectionItem& Connection(uint64_t Number, uint64_t Key)
    {
        // The reference outlives the lock, which works because these tests use the table from one
        // thread. An unknown process or key throws instead of adding an entry.
        TProcessTableLock Lock(Track);
        return Lock.Processes().at(Number).Connections.at(Key);
    }
};

TEST_F(ProcessTable, ConnectionsKeepPendingBytesAndRates)
{
    AddConnection(1, 10, Endpoint("192.168.1.2", "203.0.113.5"));
    AddConnection(1, 11, Endpoint("192.168.1.2", "203.0.113.6", 17));
    // Both connections are added before either reference is taken, because adding the second could
    // move the first.
    TConnectionItem& a = Connection(1, 10);
    TConnectionItem& b = Connection(1, 11);
    EXPECT_EQ(a.LastActivity, 0u);
    a.AddTraffic(1000, 10);
    b.AddTraffic(500, 5);
    EXPECT_EQ(a.LastActivity, Clock.TickCount64());

    TProcessTableLock Lock(Track);
    TProcessItem& p = Lock.Processes().at(1);
    uint64_t In = 0, Out = 0;
    // Sums over the connections of the process: 1000 + 500 in and 10 + 5 out.
    p.GetPending(In, Out);
    EXPECT_EQ(In, 1500u);
    EXPECT_EQ(Out, 15u);
    // The outputs are overwritten, not added to: In goes from 1500 to 0.
    p.GetRates(In, Out);
    EXPECT_EQ(In, 0u); // nothing closed yet
    // Hands out the bytes of the second just ended and makes them the rate. Only connection a is
    // closed, so the 500 bytes of b play no part.
    a.CloseSecond(In, Out);
    EXPECT_EQ(In, 1000u);
    EXPECT_EQ(Out, 10u);
    EXPECT_EQ(a.RecvRate(), 1000u);
    EXPECT_EQ(a.SendRate(), 10u);
}

// What a save reads of the table: every connection's pending bytes.
std::vector<TSavedPending> ReadForSave(TProcessTrack& Track)
{
    // The amounts are copied and the lock is released on return, so traffic can arrive before the
    // purge. That is why the purge is given these amounts to subtract and does not simply zero the
    // counters.
    std::vector<TSavedPending> Saved;
    TProcessTableLock Lock(Track);
    for (const auto& [Number, Process] : Lock.Processes())
        for (const auto& [Key, Connection] : Process.Connections)
            Saved.push_back({Number, Key, Connection.PendingIn, Connection.PendingOut});
    return Saved;
}

// Three connections follow different paths: Old goes idle with nothing pending, Recent keeps
// receiving, and Alone goes idle with a byte still unsaved. A connection is dropped only when it
// is both idle for 60000 ms and has nothing pending.
TEST_F(ProcessTable, PurgeTakesOffTheSavedBytesAndDropsConnectionsIdleForAMinute)
{
    AddConnection(1, 10, Endpoint("10.0.0.1", "203.0.113.5"));
    AddConnection(1, 11, Endpoint("10.0.0.1", "203.0.113.6"));
    AddConnection(2, 20, Endpoint("10.0.0.1", "203.0.113.7"));
    TConnectionItem& Old = Connection(1, 10);
    TConnectionItem& Recent = Connection(1, 11);
    TConnectionItem& Alone = Connection(2, 20);
    Old.AddTraffic(1, 1);
    Alone.AddTraffic(1, 1);
    Clock.Advance(1000);
    Recent.AddTraffic(100, 200);
    uint64_t In = 0, Out = 0;
    // Closes the second so that Recent has a rate of 100, which the purge must leave alone.
    Recent.CloseSecond(In, Out);

    Clock.Advance(58999); // Old and Alone 59999 ms idle: kept
    std::vector<TSavedPending> Saved = ReadForSave(Track);
    // Pending is now 107 in and 208 out, while Saved holds 100 and 200; the purge must leave 7 and
    // 8.
    Recent.AddTraffic(7, 8); // counted while the save was written: stays pending
    {
        TProcessTableLock Lock(Track);
        Track.PurgeAfterSave(Saved);
        EXPECT_EQ(Lock.Processes().size(), 2u);
        EXPECT_EQ(Lock.Processes().at(1).Connections.size(), 2u);
        EXPECT_EQ(Recent.PendingIn, 7u); // the saved bytes taken off, rate window kept
        EXPECT_EQ(Recent.PendingOut, 8u);
        EXPECT_EQ(Old.PendingIn, 0u);
        EXPECT_EQ(Recent.RecvRate(), 100u);
    }

    Clock.Advance(1); // a full minute for Old and Alone; Alone still has a byte no save read
    // Set directly, since AddTraffic would also renew LastActivity and Alone would no longer be
    // idle.
    Alone.PendingIn = 1;
    Track.PurgeAfterSave({}); // Old goes, and Recent takes its place
    // Looked up again: removing Old may have moved the item the Recent reference pointed to.
    EXPECT_EQ(Connection(1, 11).PendingIn, 7u);
    {
        TProcessTableLock Lock(Track);
        ASSERT_EQ(Lock.Processes().size(), 2u);
        const TConnectionDict& Left = Lock.Processes().at(1).Connections;
        ASSERT_EQ(Left.size(), 1u);
        EXPECT_EQ(Left.begin()->first, 11u);
    }
    // This save does read the last byte of Alone, so it now has nothing pending and goes. Recent
    // is emptied as well but was active 1 ms ago and stays.
    Track.PurgeAfterSave(ReadForSave(Track));
    {
        TProcessTableLock Lock(Track);
        EXPECT_EQ(Lock.Processes().size(), 1u); // process 2 lost its last connection
    }

    // Recent is now idle for 60001 ms with nothing pending, so it goes and takes process 1 with
    // it.
    Clock.Advance(60000);
    Track.PurgeAfterSave(ReadForSave(Track));
    TProcessTableLock Lock(Track);
    EXPECT_TRUE(Lock.Processes().empty());
}

#include "Core.PeerSync.h"

#include "Core.Common.h"
#include "NetUtil.h"
#include "Rtl.Clock.h"
#include "Rtl.DateTime.h"
#include "Testkit.Scratch.h"
#include "Testkit.SqliteFaults.h"
#include "Core.PeerSync.TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace tallyra {
namespace {

using namespace wirrel;
using platform::TByteReader;
using platform::TByteWriter;
using test::WaitUntil;

const TDateTime Day1 = platform::EncodeDate(2024, 1, 1); // 45292
const TDateTime Day2 = Day1 + 1;

// ---- a scripted interface list ----------------------------------------------------------------

struct TTestNetwork {
    const char* Address;
    const char* Mask;
};
std::vector<TTestNetwork> TestNetworks = {{"127.0.0.1", "255.0.0.0"}};

uint32_t Ip(const char* Text)
{
    TIPAddr Addr;
    EXPECT_TRUE(TryStrToIPAddr(Text, Addr)) << Text;
    return Addr.IPv4;
}

class TTestIfItem : public TIfItem {
public:
    using TIfItem::TIfItem;
    std::string GetNetworkHint() const override { return {}; }
};

class TTestIfList : public TIfList {
public:
    TTestIfList()
    {
        TIfItem& Item = FindOrAdd("lo");
        for (const TTestNetwork& Network : TestNetworks) {
            Item.IPv4Addrs.push_back(Ip(Network.Address));
            Item.IPv4Masks.push_back(Ip(Network.Mask));
        }
    }

protected:
    std::unique_ptr<TIfItem> CreateItem(const std::string& Name) override
    {
        return std::make_unique<TTestIfItem>(Name);
    }
};

// True when both the TCP and the UDP side of the port can be bound on every address right now.
bool PortFree(uint16_t Port)
{
    try {
        TWirrelTcpSocket Tcp;
        Tcp.Bind("0.0.0.0", Port);
        TWirrelUdpSocket Udp;
        Udp.Bind("0.0.0.0", Port);
        return true;
    } catch (const EWirrelException&) {
        return false;
    }
}

// Ports of this process, each used once (a closed connection's TIME_WAIT would keep a port from
// being bound again): from a random start below the system's range of ephemeral ports, so that no
// connection of another process takes one between the check and the test's own bind.
uint16_t NextPort()
{
    static std::mutex Lock;
    static uint16_t Port = [] {
        std::random_device Random;
        return static_cast<uint16_t>(20000 + Random() % 1200 * 10);
    }();
    std::lock_guard Guard(Lock);
    for (int Tries = 0; Tries < 1000; ++Tries) {
        const uint16_t Candidate = Port++;
        if (Port >= 32000) Port = 20000;
        if (PortFree(Candidate)) return Candidate;
    }
    ADD_FAILURE() << "no free port";
    return 0;
}

TEndpoint Loopback(uint16_t Port, const char* Address = "127.0.0.1")
{
    TEndpoint Endpoint;
    Endpoint.Address = Address;
    Endpoint.Port = Port;
    return Endpoint;
}

std::string Hex(const uint8_t* Data, size_t Size)
{
    static const char Digits[] = "0123456789abcdef";
    std::string Text;
    for (size_t i = 0; i < Size; ++i) {
        Text += Digits[Data[i] >> 4];
        Text += Digits[Data[i] & 15];
    }
    return Text;
}

std::vector<uint8_t> Reply(const std::vector<TPeerUsageRecord>& Records, uint32_t Count)
{
    std::vector<uint8_t> Bytes;
    TByteWriter Out(Bytes);
    EncodeRecordCount(Count, Out);
    for (const TPeerUsageRecord& Record : Records) EncodeUsageRecord(Record, Out);
    return Bytes;
}

std::vector<uint8_t> Reply(const std::vector<TPeerUsageRecord>& Records)
{
    return Reply(Records, static_cast<uint32_t>(Records.size()));
}

TPeerAnnouncementBytes Announcement(const std::string& Name, TDateTime LatestDay, uint8_t IdByte = 0xA1)
{
    TPeerAnnouncement A;
    A.InstanceId.fill(IdByte);
    A.LatestDay = LatestDay;
    A.ComputerName = Name;
    return EncodeAnnouncement(A);
}

// A peer played by the test: it answers one fetch on 127.0.0.1 with the bytes it is given.
class TFakePeer {
public:
    const uint16_t Port = NextPort();

    explicit TFakePeer(const char* Address = "127.0.0.1")
    {
        FListener.Bind(Address, Port);
        FListener.Listen(4);
    }

    // The day the fetch asked for; NaN when no fetch came.
    double Serve(const std::vector<uint8_t>& Bytes)
    {
        if (!FListener.WaitReadable(10000)) return std::nan("");
        auto Socket = FListener.Accept();
        Socket->SetTimeout(10000);
        uint8_t Request[PeerUsageRequestSize];
        Socket->ReceiveExact(Request, sizeof Request);
        try {
            Socket->Send(Bytes.data(), Bytes.size());
        } catch (const EWirrelException&) {
            // A client that refuses the count closes before reading the rest.
        }
        TByteReader In(Request, sizeof Request);
        return DecodeUsageRequest(In);
    }

    bool ConnectionWaiting(int Milliseconds) { return FListener.WaitReadable(Milliseconds); }

private:
    TWirrelTcpSocket FListener;
};

// One instance's database and synchroniser.
struct TInstance {
    testkit::TScratchFolder Folder;
    TTallyraDB DB{Folder.File("Tallyra.db3")};
    TPeerSyncOptions Options;
    std::unique_ptr<TPeerSync> Sync;

    explicit TInstance(const std::string& Name, uint16_t Port = NextPort(), uint16_t AnnouncePort = 0)
    {
        Options.Port = Port;
        Options.AnnouncePort = AnnouncePort ? AnnouncePort : Port;
        Options.Database = [this]() -> TTallyraDB& { return DB; };
        Options.ComputerName = [Name] { return Name; };
        Sync = std::make_unique<TPeerSync>(Options);
    }
    ~TInstance() { Sync.reset(); } // its threads use DB

    void Exec(const std::string& Sql)
    {
        TDBLock Lock(DB);
        DB.Execute(Sql);
    }

    // The rows of a query as "a|b|c" lines.
    std::string Rows(const std::string& Sql)
    {
        TDBLock Lock(DB);
        TQueryCloser Closer(DB);
        DB.Prepare(Sql);
        std::string Text;
        while (DB.Step()) {
            for (size_t i = 0; i < DB.ColumnNames().size(); ++i)
                Text += (i ? "|" : "") + DB.ColumnText(static_cast<int>(i));
            Text += "\n";
        }
        return Text;
    }

    void SeedUsage()
    {
        Exec(
            "INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, 'E', 1), (2, 'wlan0', 0, 'W', 1);"
            "INSERT INTO USER (ID, NAME) VALUES (1, 'alice');"
            "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES"
            " (1, 1, '2023-12-31', 23, 5, 6), (1, 1, '2024-01-01', 8, 100, 10), (2, 1, '2024-01-01', 8, 1, 2),"
            " (1, 1, '2024-01-02', 0, 7, 8)");
    }

    bool Idle() { return Sync->ConnectionCount() == 0; }
};

class PeerSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestNetworks = {{"127.0.0.1", "255.0.0.0"}};
        RegisterIfListFactory([]() -> TIfList* { return new TTestIfList(); });
    }
};

// ---- wire format --------------------------------------------------------------------------------

TEST(PeerSyncWire, AnnouncementLayout)
{
    TPeerAnnouncement A;
    for (uint8_t i = 0; i < 16; ++i) A.InstanceId[i] = i;
    A.LatestDay = Day1;
    A.ComputerName = "PC-1";
    const TPeerAnnouncementBytes Bytes = EncodeAnnouncement(A);
    ASSERT_EQ(Bytes.size(), 280u);
    EXPECT_EQ(Hex(Bytes.data(), 30), "000102030405060708090a0b0c0d0e0f"
                                     "00000000801de640"
                                     "04"
                                     "50432d31"
                                     "00");
    for (size_t i = 29; i < Bytes.size(); ++i) ASSERT_EQ(Bytes[i], 0) << i;

    TPeerAnnouncement Back;
    ASSERT_TRUE(DecodeAnnouncement(Bytes.data(), Bytes.size(), Back));
    EXPECT_EQ(Back.InstanceId, A.InstanceId);
    EXPECT_EQ(Back.LatestDay, Day1);
    EXPECT_EQ(Back.ComputerName, "PC-1");
}

TEST(PeerSyncWire, AnnouncementRejects)
{
    std::vector<uint8_t> Bytes(282, 0);
    Bytes[24] = 1;
    Bytes[25] = 'x';
    TPeerAnnouncement A;
    EXPECT_FALSE(DecodeAnnouncement(Bytes.data(), 279, A));
    EXPECT_FALSE(DecodeAnnouncement(Bytes.data(), 281, A));
    EXPECT_TRUE(DecodeAnnouncement(Bytes.data(), 280, A));
    Bytes[25] = '\xC3'; // a lead byte without its continuation
    EXPECT_FALSE(DecodeAnnouncement(Bytes.data(), 280, A));
    // The longest name: 255 bytes; a length byte can say no more.
    Bytes[24] = 255;
    std::fill(Bytes.begin() + 25, Bytes.begin() + 280, 'n');
    ASSERT_TRUE(DecodeAnnouncement(Bytes.data(), 280, A));
    EXPECT_EQ(A.ComputerName, std::string(255, 'n'));
}

TEST(PeerSyncWire, LongNameIsCutAtACharacterBoundary)
{
    TPeerAnnouncement A;
    A.ComputerName = std::string(254, 'a') + "\xC3\xA9" + "z"; // 257 bytes; é straddles the limit
    const TPeerAnnouncementBytes Bytes = EncodeAnnouncement(A);
    EXPECT_EQ(Bytes[24], 254);
    TPeerAnnouncement Back;
    ASSERT_TRUE(DecodeAnnouncement(Bytes.data(), Bytes.size(), Back));
    EXPECT_EQ(Back.ComputerName, std::string(254, 'a'));
}

TEST(PeerSyncWire, UsageRecordRequestAndCountLayouts)
{
    const TPeerUsageRecord Record{Day1, 23, 0x0102030405060708ull, 0x1122334455667788ull};
    std::vector<uint8_t> Bytes;
    TByteWriter RecordOut(Bytes);
    EncodeUsageRecord(Record, RecordOut);
    ASSERT_EQ(Bytes.size(), PeerUsageRecordSize);
    EXPECT_EQ(Hex(Bytes.data(), Bytes.size()), "00000000801de640"
                                               "17000000"
                                               "0807060504030201"
                                               "8877665544332211");
    TByteReader RecordIn(Bytes);
    EXPECT_EQ(DecodeUsageRecord(RecordIn), Record);
    EXPECT_TRUE(RecordIn.AtEnd());
    // One byte short is refused, not read past.
    TByteReader ShortIn(Bytes.data(), PeerUsageRecordSize - 1);
    EXPECT_THROW(DecodeUsageRecord(ShortIn), platform::ETruncated);

    std::vector<uint8_t> Request;
    TByteWriter RequestOut(Request);
    EncodeUsageRequest(Day2, RequestOut);
    EXPECT_EQ(Hex(Request.data(), Request.size()), "00000000a01de640");
    TByteReader RequestIn(Request);
    EXPECT_EQ(DecodeUsageRequest(RequestIn), Day2);

    std::vector<uint8_t> Count;
    TByteWriter CountOut(Count);
    EncodeRecordCount(87840, CountOut);
    EXPECT_EQ(Hex(Count.data(), Count.size()), "20570100");
    TByteReader CountIn(Count);
    EXPECT_EQ(DecodeRecordCount(CountIn), 87840u);
}

TEST(PeerSyncWire, PeerDays)
{
    const struct {
        double Value;
        bool Valid;
    } Cases[] = {
        {0, true},         {Day1, true},     {-693593, true},       {-693594, false},
        {2958465.5, true}, {2958466, false}, {std::nan(""), false}, {std::numeric_limits<double>::infinity(), false},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(IsPeerDay(c.Value), c.Valid);
    }
}

TEST(PeerSyncWire, InstanceIdsAreVersion4)
{
    const TPeerInstanceId A = NewPeerInstanceId(), B = NewPeerInstanceId();
    EXPECT_NE(A, B);
    EXPECT_EQ(A[7] & 0xF0, 0x40);
    EXPECT_EQ(A[8] & 0xC0, 0x80);
}

// ---- local networks ------------------------------------------------------------------------------

TEST_F(PeerSyncTest, LocalNetworksAndTheirBroadcasts)
{
    TestNetworks = {{"192.168.1.20", "255.255.255.0"},
                    {"10.1.2.3", "255.255.0.0"},
                    {"0.0.0.0", "255.0.0.0"},
                    {"172.16.0.1", "0.0.0.0"}};
    auto List = CreateIfList();
    (*List)[0].IPv4Addrs.push_back(Ip("8.8.8.8")); // an address without a mask is not a network
    TPeerNetworks Networks;
    Networks.Assign(*List);

    std::vector<std::string> Broadcasts;
    for (uint32_t Address : Networks.BroadcastAddresses()) Broadcasts.push_back(IPv4ToStr(Address));
    EXPECT_EQ(Broadcasts, (std::vector<std::string>{"192.168.1.255", "10.1.255.255"}));

    const struct {
        const char* Address;
        bool Local;
    } Cases[] = {{"192.168.1.7", true}, {"192.168.2.7", false}, {"10.1.200.1", true}, {"10.2.0.1", false},
                 {"8.8.8.8", false},    {"172.16.0.2", false},  {"::1", false},       {"junk", false}};
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Address);
        TEndpoint Endpoint = Loopback(1, c.Address);
        if (std::string(c.Address).find(':') != std::string::npos) Endpoint.Family = afIPv6;
        EXPECT_EQ(Networks.Contains(Endpoint), c.Local);
    }
}

// ---- the locator's judgement ---------------------------------------------------------------------

TEST_F(PeerSyncTest, DatagramsThatStartNoFetch)
{
    TInstance Me("me");
    Me.Exec("INSERT INTO PEER (ID, NAME) VALUES (1, 'known');"
            "INSERT INTO PEER_USAGE (PEER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (1, '2024-01-02', 3, 1, 1)");
    TPeerLocator Locator(*Me.Sync);

    TPeerAnnouncement Own;
    Own.InstanceId = Locator.InstanceId();
    Own.ComputerName = "me";
    const TPeerAnnouncementBytes OwnBytes = EncodeAnnouncement(Own);
    const TPeerAnnouncementBytes Valid = Announcement("other", Day2);
    const TPeerAnnouncementBytes NoName = Announcement("", Day2);
    const TPeerAnnouncementBytes Nuls = Announcement(std::string(255, '\0'), Day2);
    const TPeerAnnouncementBytes Controls = Announcement("\t\x7F\xC2\x85\x1B", Day2);
    const TPeerAnnouncementBytes NaNDay = Announcement("other", std::nan(""));
    const TPeerAnnouncementBytes Older = Announcement("known", Day1);
    std::vector<uint8_t> Long(Valid.begin(), Valid.end());
    Long.push_back(0);

    using R = TPeerDatagramResult;
    const struct {
        const char* Name;
        const uint8_t* Data;
        size_t Size;
        const char* Sender;
        R Result;
    } Cases[] = {
        {"own", OwnBytes.data(), OwnBytes.size(), "127.0.0.1", R::drOwn},
        {"279 bytes", Valid.data(), 279, "127.0.0.1", R::drIgnored},
        {"281 bytes", Long.data(), Long.size(), "127.0.0.1", R::drIgnored},
        {"empty name", NoName.data(), 280, "127.0.0.1", R::drIgnored},
        {"255 NULs", Nuls.data(), 280, "127.0.0.1", R::drIgnored},
        {"control characters only", Controls.data(), 280, "127.0.0.1", R::drIgnored},
        {"NaN day", NaNDay.data(), 280, "127.0.0.1", R::drIgnored},
        {"not local", Valid.data(), Valid.size(), "10.9.8.7", R::drNotLocal},
        {"older day", Older.data(), 280, "127.0.0.1", R::drUpToDate},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Locator.HandleDatagram(Loopback(NextPort(), c.Sender), c.Data, c.Size), c.Result);
    }
    EXPECT_EQ(Me.Sync->ConnectionCount(), 0u);
}

TEST_F(PeerSyncTest, FetchesFromDayZeroThenFromTheNewestStoredDay)
{
    TInstance Me("me");
    TPeerLocator Locator(*Me.Sync);
    TFakePeer Peer;

    ASSERT_EQ(Locator.HandleDatagram(Loopback(Peer.Port), Announcement("alpha", Day2).data(), 280),
              TPeerDatagramResult::drFetch);
    EXPECT_EQ(Peer.Serve(Reply({{Day1, 5, 10, 20}, {Day2, 1, 30, 40}, {Day2, 2, 50, 60}})), 0);
    ASSERT_TRUE(WaitUntil([&] { return Me.Idle(); }));
    EXPECT_EQ(Me.Rows("SELECT NAME, DAY, HOUR, DATA_IN, DATA_OUT FROM PEER_USAGE JOIN PEER ON PEER_ID = ID"
                      " ORDER BY DAY, HOUR"),
              "alpha|2024-01-01|5|10|20\nalpha|2024-01-02|1|30|40\nalpha|2024-01-02|2|50|60\n");

    // The same day announced again: fetched from that day, whose rows are replaced.
    ASSERT_EQ(Locator.HandleDatagram(Loopback(Peer.Port), Announcement("alpha", Day2).data(), 280),
              TPeerDatagramResult::drFetch);
    EXPECT_EQ(Peer.Serve(Reply({{Day2, 1, 31, 41}})), Day2);
    ASSERT_TRUE(WaitUntil([&] { return Me.Idle(); }));
    EXPECT_EQ(Me.Rows("SELECT DAY, HOUR, DATA_IN, DATA_OUT FROM PEER_USAGE ORDER BY DAY, HOUR"),
              "2024-01-01|5|10|20\n2024-01-02|1|31|41\n2024-01-02|2|50|60\n");

    // A reply reaching back before the day asked for would rewrite the history: refused whole.
    ASSERT_EQ(Locator.HandleDatagram(Loopback(Peer.Port), Announcement("alpha", Day2).data(), 280),
              TPeerDatagramResult::drFetch);
    EXPECT_EQ(Peer.Serve(Reply({{Day2, 1, 32, 42}, {Day1, 5, 0, 0}})), Day2);
    ASSERT_TRUE(WaitUntil([&] { return Me.Idle(); }));
    EXPECT_EQ(Me.Rows("SELECT DAY, HOUR, DATA_IN, DATA_OUT FROM PEER_USAGE ORDER BY DAY, HOUR"),
              "2024-01-01|5|10|20\n2024-01-02|1|31|41\n2024-01-02|2|50|60\n");

    EXPECT_EQ(Locator.HandleDatagram(Loopback(Peer.Port), Announcement("alpha", Day1).data(), 280),
              TPeerDatagramResult::drUpToDate);
    EXPECT_FALSE(Peer.ConnectionWaiting(0));
}

// A name belongs to the instance first heard under it; another instance announcing it is kept apart
// under the name and its id, where the user sees it, and cannot touch the first one's hours.
TEST_F(PeerSyncTest, AnotherInstanceUnderAKnownNameIsKeptApart)
{
    TInstance Me("me");
    // A row of an older version, not yet tied to an instance: the first one heard takes it.
    Me.Exec("INSERT INTO PEER (ID, NAME) VALUES (1, 'twin');"
            "INSERT INTO PEER_USAGE (PEER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (1, '2024-01-01', 0, 9, 9)");
    TPeerLocator Locator(*Me.Sync);
    TFakePeer First, Second("127.0.0.2"), Third("127.0.0.3");
    auto Fetch = [&](TFakePeer& Peer, const char* Address, uint8_t Id, const std::vector<TPeerUsageRecord>& Records) {
        ASSERT_EQ(Locator.HandleDatagram(Loopback(Peer.Port, Address), Announcement("twin", Day1, Id).data(), 280),
                  TPeerDatagramResult::drFetch);
        Peer.Serve(Reply(Records));
        ASSERT_TRUE(WaitUntil([&] { return Me.Idle(); }));
    };
    Fetch(First, "127.0.0.1", 1, {{Day1, 1, 1, 1}});
    // The same hour from a stranger, then from the first instance again.
    Fetch(Second, "127.0.0.2", 2, {{Day1, 1, 666, 666}});
    Fetch(Third, "127.0.0.3", 1, {{Day1, 2, 3, 3}}); // a new address changes nothing

    EXPECT_EQ(Me.Rows("SELECT NAME, INSTANCE_ID FROM PEER JOIN PEER_INSTANCE ON PEER_ID = ID ORDER BY ID"),
              "twin|01010101010101010101010101010101\n"
              "twin [02020202]|02020202020202020202020202020202\n");
    EXPECT_EQ(
        Me.Rows("SELECT NAME, DAY, HOUR, DATA_IN FROM PEER_USAGE JOIN PEER ON PEER_ID = ID ORDER BY ID, DAY, HOUR"),
        "twin|2024-01-01|0|9\ntwin|2024-01-01|1|1\ntwin|2024-01-01|2|3\ntwin [02020202]|2024-01-01|1|666\n");

    // Both forms of the name taken by others: a third stranger is refused and stores nothing.
    Me.Exec("INSERT INTO PEER (ID, NAME) VALUES (7, 'twin [03030303030303030303030303030303]');"
            "INSERT INTO PEER_INSTANCE (PEER_ID, INSTANCE_ID) VALUES (7, 'ff');"
            "INSERT INTO PEER (ID, NAME) VALUES (8, 'twin [03030303]');"
            "INSERT INTO PEER_INSTANCE (PEER_ID, INSTANCE_ID) VALUES (8, 'ff')");
    EXPECT_EQ(Locator.HandleDatagram(Loopback(First.Port), Announcement("twin", Day1, 3).data(), 280),
              TPeerDatagramResult::drRefused);
}

// This computer keeps its instance id across runs, so that its peers know it again.
TEST_F(PeerSyncTest, InstanceIdIsKeptInTheDatabase)
{
    TInstance Me("me");
    TPeerInstanceId First;
    {
        TPeerLocator Locator(*Me.Sync);
        First = Locator.InstanceId();
    }
    TPeerLocator Again(*Me.Sync);
    EXPECT_EQ(Again.InstanceId(), First);
    EXPECT_EQ(Me.Rows("SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'PeerInstanceId'"),
              PeerInstanceIdText(First) + "\n");
    TInstance Other("other");
    EXPECT_NE(TPeerLocator(*Other.Sync).InstanceId(), First);
}

// ---- the client's checks of a reply ----------------------------------------------------------------

// Runs one fetch against a fake peer that answers with Bytes; returns the error it ended with.
std::string Fetch(TInstance& Me, const std::vector<uint8_t>& Bytes)
{
    TFakePeer Peer;
    TPeerClientConnection Client(*Me.Sync, Loopback(Peer.Port), 0, Announcement("big", Day1));
    Client.Start();
    Peer.Serve(Bytes);
    Client.WaitFor();
    return Client.FatalExceptionMessage();
}

TEST_F(PeerSyncTest, RecordLimit)
{
    TInstance Me("me");
    EXPECT_EQ(Fetch(Me, Reply({}, 87841)), "peer offered 87841 usage records");
    EXPECT_EQ(Me.Rows("SELECT COUNT(*) FROM PEER"), "0\n");

    std::vector<TPeerUsageRecord> Records;
    for (uint32_t i = 0; i < MaxPeerUsageRecords; ++i) Records.push_back({Day1 + i / 24, i % 24, i, 2ull * i});
    EXPECT_EQ(Fetch(Me, Reply(Records)), "");
    EXPECT_EQ(Me.Rows("SELECT COUNT(*), MAX(DAY), SUM(DATA_OUT) FROM PEER_USAGE"), "87840|2034-01-07|7715777760\n");
}

TEST_F(PeerSyncTest, MalformedRepliesStoreNothing)
{
    TInstance Me("me");
    std::vector<uint8_t> Truncated = Reply({{Day1, 1, 1, 1}}, 2);
    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
        const char* Error;
    } Cases[] = {
        {"hour 24", Reply({{Day1, 1, 1, 1}, {Day1, 24, 1, 1}}), "peer sent an invalid usage record"},
        {"NaN day", Reply({{std::nan(""), 1, 1, 1}}), "peer sent an invalid usage record"},
        {"day past 9999", Reply({{3000000, 1, 1, 1}}), "peer sent an invalid usage record"},
        {"2^64-1 bytes in", Reply({{Day1, 1, ~0ull, 1}}), "peer sent an invalid usage record"},
        {"2^63 bytes out", Reply({{Day1, 1, 1, 1ull << 63}}), "peer sent an invalid usage record"},
        {"more than a link carries in an hour", Reply({{Day1, 1, MaxHourBytes + 1, 1}}),
         "peer sent an invalid usage record"},
        {"one record short", Truncated, "peer closed after 28 of 56 bytes"},
        {"count cut short", {1, 0}, "peer closed after 2 of 4 bytes"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Fetch(Me, c.Bytes), c.Error);
    }
    EXPECT_EQ(Me.Rows("SELECT COUNT(*) FROM PEER_USAGE"), "0\n");
    EXPECT_EQ(Fetch(Me, Reply({})), ""); // nothing to store is no error
    EXPECT_EQ(Fetch(Me, Reply({{Day1, 1, MaxHourBytes, 0}})), "");
    EXPECT_EQ(Me.Rows("SELECT DATA_IN, DATA_OUT FROM PEER_USAGE"), "281474976710656|0\n");
}

// The store of a reply under injected I/O faults: for every N, the N-th write or, apart, sync of
// the fetch fails. The file stays whole with the rows before or every new one, and the next fetch
// stores them all.
TEST_F(PeerSyncTest, AFailedStoreKeepsTheRowsBeforeAndTheNextFetchStoresThemAll)
{
    testkit::TSqliteFaultVfs Faults; // before the databases open, so that they open through it
    const char* const Stored = "SELECT DAY, HOUR, DATA_IN, DATA_OUT FROM PEER_USAGE ORDER BY DAY, HOUR";
    const std::string Before = "2024-01-01|1|1|1\n", After = "2024-01-01|1|5|5\n2024-01-02|2|6|6\n";
    const auto Reply2 = [] { return Reply({{Day1, 1, 5, 5}, {Day2, 2, 6, 6}}); };
    for (const testkit::TSqliteFault Kind : {testkit::TSqliteFault::sfWrite, testkit::TSqliteFault::sfSync}) {
        std::unique_ptr<TInstance> Me;
        const int Failures = testkit::RunFaultLoop(
            Faults, Kind,
            [&] {
                Me.reset();
                Me = std::make_unique<TInstance>("me");
                ASSERT_EQ(Fetch(*Me, Reply({{Day1, 1, 1, 1}})), "");
            },
            [&] { return Fetch(*Me, Reply2()).empty(); },
            [&](bool Failed, bool) {
                EXPECT_EQ(testkit::SqliteIntegrity(Me->Folder.File("Tallyra.db3")), "ok");
                EXPECT_EQ(Me->Rows(Stored), Failed ? Before : After) << "the file holds a part of a reply";
                EXPECT_EQ(Fetch(*Me, Reply2()), "");
                EXPECT_EQ(Me->Rows(Stored), After) << "a row of the failed store was lost";
            },
            500);
        EXPECT_GT(Failures, 0) << "no injected fault reached the store";
    }
}

// ---- connection bounds ---------------------------------------------------------------------------

class TBlockedThread : public platform::TThread {
public:
    explicit TBlockedThread(platform::TEvent& Release) : FRelease(Release) {}
    ~TBlockedThread() override { TerminateAndWait(); }

protected:
    void Execute() override { FRelease.WaitFor(); }

private:
    platform::TEvent& FRelease;
};

TEST_F(PeerSyncTest, ConnectionThreadsAreBounded)
{
    platform::TEvent Release; // outlives the threads that wait on it
    TInstance Me("me");
    auto Start = [&](const std::string& Key, bool Server) {
        return Me.Sync->StartConnection(std::make_unique<TBlockedThread>(Release), Key, Server);
    };
    for (size_t i = 0; i < MaxPeerConnections; ++i) ASSERT_TRUE(Start("10.0.0." + std::to_string(i), false));
    EXPECT_FALSE(Start("10.0.0.99", false)); // all fetch threads busy
    EXPECT_TRUE(Start("10.0.0.0", true)); // serving is counted apart
    EXPECT_FALSE(Start("10.0.0.0", true)); // one per address
    EXPECT_EQ(Me.Sync->ConnectionCount(), MaxPeerConnections + 1);

    Release.SetEvent();
    EXPECT_TRUE(WaitUntil([&] { return Me.Idle(); }));
    EXPECT_TRUE(Start("10.0.0.99", false));
}

// Connects, repeated while the listener is not listening yet.
bool ConnectWhenListening(TWirrelTcpSocket& Socket, uint16_t Port)
{
    return WaitUntil([&] {
        try {
            Socket.ConnectTo(Loopback(Port));
            return true;
        } catch (const EWirrelConnectError&) {
            return false;
        }
    });
}

// A peer that sends its request a byte at a time, each within the receive time-out, is cut off
// once the whole exchange has run out of time.
TEST_F(PeerSyncTest, TricklingPeerLosesItsSlotAtTheExchangeDeadline)
{
    platform::TFakeClock Clock;
    platform::TClockOverride Override{Clock};
    TInstance Me("me");
    Me.Sync->SetActive(true);
    TWirrelTcpSocket Socket;
    Socket.SetTimeout(10000);
    ASSERT_TRUE(ConnectWhenListening(Socket, Me.Options.Port));
    ASSERT_TRUE(WaitUntil([&] { return Me.Sync->ConnectionCount() == 1; }));
    const uint8_t Byte = 0;
    uint64_t Sent = 0;
    // 9 s a byte stays inside the receive time-out; the 8-byte request would be complete at 63 s.
    for (; Sent < PeerUsageRequestSize && Me.Sync->ConnectionCount() == 1; ++Sent) {
        try {
            Socket.Send(&Byte, 1);
        } catch (const EWirrelException&) {
            break;
        }
        // Let the connection read it before the clock moves on.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Clock.Advance(9000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_TRUE(WaitUntil([&] { return Me.Idle(); }));
    EXPECT_EQ(Sent, PeerExchangeTimeout / 9000 + 1) << "cut off at the deadline, before the request was complete";
}

// ---- serving ------------------------------------------------------------------------------------

// Asks a listener for usage from a day; returns the records as text, or "closed" when the
// listener closed the connection without an answer.
std::string Ask(uint16_t Port, double FromDay)
{
    TWirrelTcpSocket Socket;
    Socket.SetTimeout(10000);
    Socket.ConnectTo(Loopback(Port));
    try {
        std::vector<uint8_t> Request;
        TByteWriter RequestOut(Request);
        EncodeUsageRequest(FromDay, RequestOut);
        Socket.Send(Request.data(), Request.size());
        uint8_t Count[PeerRecordCountSize];
        Socket.ReceiveExact(Count, sizeof Count);
        TByteReader CountIn(Count, sizeof Count);
        const uint32_t Records = DecodeRecordCount(CountIn);
        std::string Text = std::to_string(Records) + ":";
        std::vector<uint8_t> Data(Records * PeerUsageRecordSize);
        Socket.ReceiveExact(Data.data(), Data.size());
        TByteReader In(Data);
        while (!In.AtEnd()) {
            const TPeerUsageRecord R = DecodeUsageRecord(In);
            Text += " " + TSQLiteDB::DateText(R.Day) + "/" + std::to_string(R.Hour) + "/" + std::to_string(R.DataIn) +
                    "/" + std::to_string(R.DataOut);
        }
        return Text;
    } catch (const EWirrelDisconnected&) {
        return "closed"; // a close with the request unread may arrive as a reset
    }
}

// Ask, repeated while the listener is not listening yet.
std::string AskWhenListening(uint16_t Port, double FromDay)
{
    std::string Answer;
    EXPECT_TRUE(WaitUntil([&] {
        try {
            Answer = Ask(Port, FromDay);
            return true;
        } catch (const EWirrelConnectError&) {
            return false;
        }
    }));
    return Answer;
}

TEST_F(PeerSyncTest, ServesHourlySumsFromTheDayAsked)
{
    TInstance Me("me");
    Me.SeedUsage();
    Me.Sync->SetActive(true);
    const uint16_t Port = Me.Options.Port;
    EXPECT_EQ(AskWhenListening(Port, Day1), "2: 2024-01-01/8/101/12 2024-01-02/0/7/8");
    // One connection per address: wait for each to end before the next.
    ASSERT_TRUE(WaitUntil([&] { return Me.Idle(); }));
    EXPECT_EQ(Ask(Port, 0), "3: 2023-12-31/23/5/6 2024-01-01/8/101/12 2024-01-02/0/7/8");
    ASSERT_TRUE(WaitUntil([&] { return Me.Idle(); }));
    EXPECT_EQ(Ask(Port, Day2 + 1), "0:");
    ASSERT_TRUE(WaitUntil([&] { return Me.Idle(); }));
    EXPECT_EQ(Ask(Port, std::nan("")), "closed");
    ASSERT_TRUE(WaitUntil([&] { return Me.Idle(); }));
    EXPECT_EQ(Ask(Port, -1e300), "closed");
}

TEST_F(PeerSyncTest, ServesOnlyLocalNetworksAndOneConnectionPerAddress)
{
    TInstance Foreign("foreign");
    Foreign.SeedUsage();
    TestNetworks = {{"10.0.0.1", "255.0.0.0"}};
    Foreign.Sync->SetActive(true);
    EXPECT_EQ(AskWhenListening(Foreign.Options.Port, 0), "closed");
    Foreign.Sync->SetActive(false);

    TInstance Local("local");
    Local.SeedUsage();
    TestNetworks = {{"127.0.0.1", "255.0.0.0"}};
    Local.Sync->SetActive(true);
    TWirrelTcpSocket Holder; // connected, asks nothing yet
    ASSERT_TRUE(ConnectWhenListening(Holder, Local.Options.Port));
    ASSERT_TRUE(WaitUntil([&] { return Local.Sync->ConnectionCount() == 1; }));
    EXPECT_EQ(Ask(Local.Options.Port, 0), "closed");

    // The held connection is still served.
    Holder.SetTimeout(10000);
    std::vector<uint8_t> Request;
    TByteWriter RequestOut(Request);
    EncodeUsageRequest(Day2, RequestOut);
    Holder.Send(Request.data(), Request.size());
    uint8_t Count[PeerRecordCountSize];
    Holder.ReceiveExact(Count, sizeof Count);
    TByteReader CountIn(Count, sizeof Count);
    EXPECT_EQ(DecodeRecordCount(CountIn), 1u);
}

// ---- the whole exchange --------------------------------------------------------------------------

TEST_F(PeerSyncTest, TwoInstancesExchangeUsageOverLoopback)
{
    const uint16_t PortA = NextPort(), PortB = NextPort();
    TInstance A("alpha", PortA, PortB), B("beta", PortB, PortA);
    A.SeedUsage();
    B.Exec(
        "INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, 'E', 1);"
        "INSERT INTO USER (ID, NAME) VALUES (1, 'bob');"
        "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (1, 1, '2024-02-01', 12, 9, 99)");
    A.Sync->SetActive(true);
    ASSERT_TRUE(WaitUntil([&] { return A.Sync->ListenerSettled(); }));
    B.Sync->SetActive(true);

    const std::string Query = "SELECT NAME, DAY, HOUR, DATA_IN, DATA_OUT FROM PEER_USAGE JOIN PEER ON PEER_ID = ID"
                              " ORDER BY DAY, HOUR";
    // A's first announcement went out before B listened; B's reached A. Switched on again, A
    // announces at once.
    ASSERT_TRUE(WaitUntil([&] { return !A.Rows(Query).empty(); }));
    A.Sync->SetActive(false);
    A.Sync->SetActive(true);
    ASSERT_TRUE(WaitUntil([&] { return !B.Rows(Query).empty(); }));
    EXPECT_EQ(A.Rows(Query), "beta|2024-02-01|12|9|99\n");
    EXPECT_EQ(B.Rows(Query), "alpha|2023-12-31|23|5|6\nalpha|2024-01-01|8|101|12\nalpha|2024-01-02|0|7|8\n");
}

TEST_F(PeerSyncTest, AnnouncesToTheBroadcastAddressAndSurvivesBadDatagrams)
{
    const uint16_t Heard = NextPort();
    TWirrelUdpSocket Ear; // where the instance's broadcasts go
    Ear.Bind("0.0.0.0", Heard);
    TInstance Me("me", NextPort(), Heard);
    Me.SeedUsage();
    std::atomic<int> Failures{0};
    Me.Options.Database = [&]() -> TTallyraDB& {
        if (Failures > 0) {
            --Failures;
            throw ESQLiteException("database is locked", 5);
        }
        return Me.DB;
    };
    Me.Sync = std::make_unique<TPeerSync>(Me.Options);
    Me.Sync->SetActive(true);

    uint8_t Buffer[1024];
    TEndpoint Sender;
    ASSERT_TRUE(Ear.WaitReadable(10000));
    ASSERT_EQ(Ear.ReceiveFrom(Sender, Buffer, sizeof Buffer), 280u);
    EXPECT_EQ(Sender.Port, Me.Options.Port);
    TPeerAnnouncement Heard1;
    ASSERT_TRUE(DecodeAnnouncement(Buffer, 280, Heard1));
    EXPECT_EQ(Heard1.InstanceId, Me.Sync->Locator()->InstanceId());
    EXPECT_EQ(Heard1.LatestDay, Day2);
    EXPECT_EQ(Heard1.ComputerName, "me");

    // Junk, then an announcement whose handling fails, then one that is fetched.
    TFakePeer Peer;
    TWirrelUdpSocket Mouth;
    Mouth.Bind("127.0.0.1", Peer.Port);
    const std::vector<uint8_t> Junk(1000, 0xFF);
    Mouth.SendTo(Loopback(Me.Options.Port), Junk.data(), Junk.size());
    Failures = 1;
    Mouth.SendTo(Loopback(Me.Options.Port), Announcement("peer", Day1).data(), 280);
    ASSERT_TRUE(WaitUntil([&] { return Failures == 0; }));
    Mouth.SendTo(Loopback(Me.Options.Port), Announcement("peer", Day1).data(), 280);
    EXPECT_EQ(Peer.Serve(Reply({{Day1, 4, 1, 2}})), 0);
    ASSERT_TRUE(WaitUntil([&] { return Me.Rows("SELECT COUNT(*) FROM PEER_USAGE") == "1\n"; }));
}

TEST_F(PeerSyncTest, SwitchingOnAndOffIsPromptAndFreesThePorts)
{
    TInstance Me("me");
    const uint16_t Port = Me.Options.Port;
    const auto Begin = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        Me.Sync->SetActive(true);
        EXPECT_TRUE(Me.Sync->Active());
        ASSERT_NE(Me.Sync->Locator(), nullptr);
        ASSERT_NE(Me.Sync->Listener(), nullptr);
        Me.Sync->SetActive(true); // unchanged: nothing
        Me.Sync->SetActive(false);
        EXPECT_FALSE(Me.Sync->Active());
        EXPECT_EQ(Me.Sync->Locator(), nullptr);
        EXPECT_EQ(Me.Sync->Listener(), nullptr);
    }
    // A hang detector, not a speed target: a stop that waited on a socket time-out would take 10 s.
    EXPECT_LT(std::chrono::steady_clock::now() - Begin, std::chrono::seconds(5));

    TWirrelUdpSocket Udp;
    EXPECT_NO_THROW(Udp.Bind("0.0.0.0", Port));
    // A port held by someone else ends both threads at once; switching off still works.
    Me.Sync->SetActive(true);
    EXPECT_TRUE(WaitUntil([&] { return Me.Sync->Locator()->Finished(); }));
    EXPECT_NE(Me.Sync->Locator()->FatalExceptionMessage().find("bind 0.0.0.0:" + std::to_string(Port)),
              std::string::npos);
    Me.Sync->SetActive(false);
}

} // namespace
} // namespace tallyra

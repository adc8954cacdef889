// The portable half of the connection table: filters, texts, identity and order.

#include "NetUtil.h"
#include "NetUtil.Fakes.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace tallyra;

namespace {

// Uses EXPECT rather than ASSERT, because ASSERT needs a function returning void. A text that
// doesn't parse therefore marks the test failed, prints the text and lets it run on.
TIPAddr NetStatAddr(const char* Text)
{
    TIPAddr a;
    EXPECT_TRUE(TryStrToIPAddr(Text, a)) << Text;
    return a;
}

// Builds a scripted row for either address family; the family comes from the text alone. Udp
// builds on it too, so a change here reaches both kinds of row.
TFakeSocketRow Tcp(const char* Local, uint16_t LocalPort, const char* Remote, uint16_t RemotePort,
                   TNetStatTcpState State, uint32_t Pid, const char* Module)
{
    TFakeSocketRow r;
    r.LocalAddr = NetStatAddr(Local);
    r.RemoteAddr = NetStatAddr(Remote);
    r.LocalPort = LocalPort;
    r.RemotePort = RemotePort;
    r.Protocol = npTCP;
    r.State = State;
    r.ProcessId = Pid;
    r.ModuleName = Module;
    // An empty module name gives an empty path, not a bare folder, so an unowned row carries no
    // module text at all. "web.exe" gives C:\Apps\web.exe.
    r.ModulePath = *Module ? std::string("C:\\Apps\\") + Module : "";
    return r;
}

TFakeSocketRow Udp(const char* Local, uint16_t LocalPort, uint32_t Pid, const char* Module)
{
    // A colon occurs only in IPv6 text, so it picks the unspecified remote address of the same
    // family as the local one.
    const bool V6 = std::string(Local).find(':') != std::string::npos;
    TFakeSocketRow r = Tcp(Local, LocalPort, V6 ? "::" : "0.0.0.0", 0, tsNone, Pid, Module);
    // Must come after the call to Tcp, which has already set npTCP.
    r.Protocol = npUDP;
    return r;
}

// Flattens the table to one line per row, so that a single comparison checks content, count and
// order together. Process id and module path are left out; tests that depend on them read the
// items directly.
std::vector<std::string> Rows(const TNetStat& Table)
{
    std::vector<std::string> Result;
    for (size_t i = 0; i < Table.Count(); ++i) {
        const TNetStatItem& r = Table[i];
        // The separators stay even when a text is empty: a UDP row ends in a space because its
        // state text is empty, and a row without a module name starts with one. Expected strings
        // must keep those spaces.
        Result.push_back(r.ModuleName + " " + (r.Protocol == npTCP ? "tcp " : "udp ") + r.LocalText() + " " +
                         r.RemoteText() + " " + r.StateText());
    }
    return Result;
}

// Members are built in order and destroyed in reverse, so Scope must stay below Fake: the fake
// then exists for as long as the scope refers to it. Each test gets a new fixture and thus starts
// with its own rows.
class NetUtilNetStat : public testing::Test {
protected:
    TFakeNetUtilPlatform Fake;
    TScopedNetUtilPlatform Scope{Fake};
};

} // namespace

TEST(NetUtilNetStatStates, TextsAndNumbers)
{
    EXPECT_STREQ(TcpStateTexts[tsNone], "");
    EXPECT_STREQ(TcpStateTexts[tsListen], "LISTENING");
    EXPECT_STREQ(TcpStateTexts[tsSynRecv], "SYN_RECEIVED");
    EXPECT_STREQ(TcpStateTexts[tsFinWait1], "FIN_WAIT");
    EXPECT_STREQ(TcpStateTexts[tsTimeWait], "TIME_WAIT");
    // Numbers outside 1 to 11 give tsNone instead of indexing past the states; the largest 32-bit
    // value checks the upper bound.
    EXPECT_EQ(TcpStateFromNumber(0), tsNone);
    EXPECT_EQ(TcpStateFromNumber(1), tsClosed);
    EXPECT_EQ(TcpStateFromNumber(2), tsListen);
    EXPECT_EQ(TcpStateFromNumber(5), tsEstab);
    EXPECT_EQ(TcpStateFromNumber(11), tsTimeWait);
    EXPECT_EQ(TcpStateFromNumber(12), tsNone); // the delete state
    EXPECT_EQ(TcpStateFromNumber(0xFFFFFFFFu), tsNone);
}

TEST_F(NetUtilNetStat, FiltersRows)
{
    // Three of these ten rows survive the first read. The port 137 row is the one that SkipUnowned
    // alone removes: UDP passes the mask, whereas the unowned TCP row on port 5002 would also fail
    // on its state.
    Fake.Sockets = {
        Tcp("0.0.0.0", 80, "0.0.0.0", 0, tsListen, 4, "web.exe"), // kept
        Tcp("127.0.0.1", 5000, "127.0.0.1", 5001, tsEstab, 4, "web.exe"), // loopback
        Tcp("10.0.0.2", 5000, "127.0.0.1", 5001, tsEstab, 4, "web.exe"), // loopback remote
        Tcp("127.0.0.2", 5000, "10.0.0.3", 443, tsEstab, 4, "web.exe"), // kept: not loopback
        Tcp("::1", 5000, "::", 0, tsListen, 4, "web.exe"), // loopback
        Tcp("10.0.0.2", 0, "10.0.0.3", 443, tsEstab, 4, "web.exe"), // local port 0
        Tcp("10.0.0.2", 5002, "10.0.0.3", 443, tsTimeWait, 0, ""), // unowned
        Tcp("10.0.0.2", 5003, "10.0.0.3", 443, tsTimeWait, 4, "web.exe"), // state
        Udp("0.0.0.0", 53, 8, "dns.exe"), // UDP ignores the mask
        Udp("0.0.0.0", 137, 0, ""), // unowned
    };
    auto Table = TNetStat::New();
    Table->SkipUnowned = true;
    Table->StateMask = (1u << tsListen) | (1u << tsEstab);
    // One bit per state value: bits 2 and 5 are 4 + 32 = 0x24. Renumbering either state breaks
    // this check.
    EXPECT_EQ(Table->StateMask, 0x24);
    // Set before Update, which sorts the rows itself: dns.exe comes out first although it was
    // scripted after the web.exe rows.
    Table->SortBy = 1;
    Table->Update();
    EXPECT_EQ(Rows(*Table), (std::vector<std::string>{
                                "dns.exe udp 0.0.0.0:53 *:* ",
                                "web.exe tcp 0.0.0.0:80 0.0.0.0:0 LISTENING",
                                "web.exe tcp 127.0.0.2:5000 10.0.0.3:443 ESTABLISHED",
                            }));

    Table->SkipUnowned = false;
    // A zero mask lets every state through rather than none. The three loopback rows and the one
    // with local port 0 are still dropped, so 10 - 4 = 6 rows remain; without the clearing there
    // would be 9.
    Table->StateMask = 0;
    Table->Update(); // starts from an empty list
    EXPECT_EQ(Table->Count(), 6u);
    EXPECT_EQ(Rows(*Table)[0], " tcp 10.0.0.2:5002 10.0.0.3:443 TIME_WAIT"); // kept with empty module texts

    // AddRow applies the row filters as well and returns null for a rejected row, so callers must
    // test the pointer. Ports 1 and 2 differ so that swapped port arguments would show.
    TNetStatItem* Added =
        Table->AddRow(NetStatAddr("10.0.0.2"), NetStatAddr("10.0.0.3"), 1, 2, npTCP, tsEstab, 1, "a", "b");
    ASSERT_NE(Added, nullptr);
    EXPECT_EQ(Added->RemotePort, 2);
    // With the mask at 0 and unowned rows allowed, the loopback local address is what gets this
    // row refused.
    EXPECT_EQ(Table->AddRow(NetStatAddr("::1"), NetStatAddr("::"), 1, 0, npUDP, tsNone, 1, "a", "b"), nullptr);
}

TEST_F(NetUtilNetStat, SortsByProgramProtocolStateAndEndpoints)
{
    // Scripted out of order, with rows that differ in one late key at a time. The three spellings
    // of beta.exe must form one group.
    Fake.Sockets = {
        Udp("0.0.0.0", 500, 20, "Beta.exe"),
        Tcp("10.0.0.2", 6000, "10.0.0.9", 80, tsEstab, 20, "beta.exe"),
        Tcp("::", 7000, "::", 0, tsListen, 21, "BETA.EXE"),
        Tcp("0.0.0.0", 7000, "0.0.0.0", 0, tsListen, 21, "BETA.EXE"),
        Tcp("10.0.0.2", 6000, "10.0.0.8", 80, tsEstab, 20, "beta.exe"),
        Tcp("10.0.0.2", 5999, "10.0.0.9", 81, tsEstab, 20, "beta.exe"),
        Tcp("10.0.0.2", 6000, "10.0.0.9", 79, tsEstab, 20, "beta.exe"),
        Tcp("10.0.0.1", 9000, "10.0.0.9", 80, tsEstab, 30, "alpha.exe"),
        Udp("fe80::1", 5353, 10, "zeta.exe"),
    };
    auto Table = TNetStat::New();
    Table->SortBy = 1;
    Table->Update();
    EXPECT_EQ(Rows(*Table), (std::vector<std::string>{
                                "alpha.exe tcp 10.0.0.1:9000 10.0.0.9:80 ESTABLISHED",
                                "BETA.EXE tcp 0.0.0.0:7000 0.0.0.0:0 LISTENING",
                                "BETA.EXE tcp [::]:7000 [::]:0 LISTENING",
                                "beta.exe tcp 10.0.0.2:5999 10.0.0.9:81 ESTABLISHED",
                                "beta.exe tcp 10.0.0.2:6000 10.0.0.8:80 ESTABLISHED",
                                "beta.exe tcp 10.0.0.2:6000 10.0.0.9:79 ESTABLISHED",
                                "beta.exe tcp 10.0.0.2:6000 10.0.0.9:80 ESTABLISHED",
                                "Beta.exe udp 0.0.0.0:500 *:* ",
                                "zeta.exe udp [fe80::1]:5353 *:* ",
                            }));

    // Key 0 orders by process id. Sort rearranges the rows already held, without another read;
    // zeta.exe (10) moves from last to first and alpha.exe (30) from first to last.
    Table->SortBy = 0;
    Table->Sort();
    EXPECT_EQ((*Table)[0].ProcessId, 10u);
    EXPECT_EQ((*Table)[1].ProcessId, 20u);
    EXPECT_EQ((*Table)[Table->Count() - 1].ProcessId, 30u);

    Table->SortBy = 9; // no primary key: protocol first
    Table->Sort();
    EXPECT_EQ((*Table)[0].Protocol, npTCP);
    EXPECT_EQ((*Table)[0].State, tsListen);
    EXPECT_EQ((*Table)[Table->Count() - 1].Protocol, npUDP);
}

TEST_F(NetUtilNetStat, AReadAfterALongerOneShowsOnlyItsOwnRows)
{
    Fake.Sockets = {
        Tcp("10.0.0.2", 6000, "10.0.0.9", 80, tsEstab, 20, "a-program-with-a-long-name.exe"),
        Tcp("10.0.0.2", 6001, "10.0.0.9", 80, tsEstab, 20, "b.exe"),
        Tcp("10.0.0.2", 6002, "10.0.0.9", 80, tsEstab, 20, "c.exe"),
    };
    auto Table = TNetStat::New();
    Table->SortBy = 1;
    Table->Update();
    // Fewer rows than before, one of them with an empty module name, so a leftover row or leftover
    // name text from the first read would show up in the comparison.
    Fake.Sockets = {Udp("0.0.0.0", 53, 8, "dns.exe"), Tcp("10.0.0.2", 7000, "10.0.0.8", 443, tsEstab, 21, "")};
    Table->Update();
    EXPECT_EQ(Rows(*Table),
              (std::vector<std::string>{" tcp 10.0.0.2:7000 10.0.0.8:443 ESTABLISHED", "dns.exe udp 0.0.0.0:53 *:* "}));
    // Index 2 was valid after the first read. Access is bounded by the current row count, not by
    // the largest size reached.
    EXPECT_THROW((*Table)[2], std::out_of_range);
    Table->Clear();
    EXPECT_EQ(Table->Count(), 0u);
    EXPECT_THROW((*Table)[0], std::out_of_range);
}

TEST(NetUtilNetStatItem, EqualityHashAndAssignment)
{
    TNetStatItem a;
    a.LocalAddr = NetStatAddr("10.0.0.2");
    a.RemoteAddr = NetStatAddr("2001:db8::1");
    a.LocalPort = 5000;
    a.RemotePort = 443;
    a.Protocol = npTCP;
    a.State = tsEstab;
    a.ProcessId = 42;
    a.ModuleName = "web.exe";
    a.ModulePath = "C:\\web.exe";

    TNetStatItem b;
    // Copies from the object it is called on into the argument, so b receives the values of a.
    a.AssignTo(b);
    EXPECT_TRUE(a.Equals(b));
    EXPECT_EQ(a.GetHashCode(), b.GetHashCode());
    EXPECT_EQ(b.RemoteText(), "[2001:db8::1]:443");

    // One change for each field set above. Equals and GetHashCode must both notice every one; a
    // field added to the item needs its own entry here.
    const std::function<void(TNetStatItem&)> Changes[] = {
        [](TNetStatItem& i) { i.LocalAddr = NetStatAddr("10.0.0.3"); },
        [](TNetStatItem& i) { i.RemoteAddr = NetStatAddr("2001:db8::2"); },
        [](TNetStatItem& i) { i.LocalPort = 5001; },
        [](TNetStatItem& i) { i.RemotePort = 444; },
        [](TNetStatItem& i) { i.Protocol = npUDP; },
        [](TNetStatItem& i) { i.State = tsCloseWait; },
        [](TNetStatItem& i) { i.ProcessId = 43; },
        [](TNetStatItem& i) { i.ModuleName = "Web.exe"; }, // texts compare case-sensitively
        [](TNetStatItem& i) { i.ModulePath = "C:\\web.ex"; },
    };
    // Starts with the unchanged item's hash. Each of the nine changed copies must add a new value,
    // giving ten; a field missing from the hash would leave the set smaller.
    std::unordered_set<uint32_t> Hashes{a.GetHashCode()};
    for (size_t n = 0; n < std::size(Changes); ++n) {
        SCOPED_TRACE(n);
        // A fresh copy each round keeps the changes from piling up, so a failure points to a
        // single field.
        TNetStatItem c;
        a.AssignTo(c);
        Changes[n](c);
        EXPECT_FALSE(a.Equals(c));
        Hashes.insert(c.GetHashCode());
    }
    EXPECT_EQ(Hashes.size(), std::size(Changes) + 1);

    // Moving text between the two module fields changes the hash.
    TNetStatItem d, e;
    // Path followed by name reads "abc" in both items, so a hash fed only the joined characters
    // could not tell them apart.
    d.ModulePath = "ab";
    d.ModuleName = "c";
    e.ModulePath = "a";
    e.ModuleName = "bc";
    EXPECT_NE(d.GetHashCode(), e.GetHashCode());
}

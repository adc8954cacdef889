// Ping dispatch, best-route normalisation, the neighbour table and MAC lookup, over a scripted
// system.

#include "NetUtil.h"
#include "NetUtil.Fakes.h"

#include <gtest/gtest.h>

using namespace tallyra;

namespace {

// Parses a literal, including a scope such as "%4". A bad text fails the test without stopping it,
// since ASSERT can't be used in a function that returns a value.
TIPAddr A(const char* Text)
{
    TIPAddr a;
    EXPECT_TRUE(TryStrToIPAddr(Text, a)) << Text;
    return a;
}

THWAddr Mac(const char* Text)
{
    return StrToHWAddr(Text);
}

// The default LastReachable of 1000 lies well under the 60000 that GetMAC still accepts, so an
// entry built without it counts as fresh.
TPhysMapItem Neighbour(const char* Addr, const char* HW, uint32_t IfIndex, uint32_t LastReachable = 1000,
                       uint8_t Kind = pkReachable)
{
    TPhysMapItem Item;
    Item.Addr = A(Addr);
    Item.HWAddr = Mac(HW);
    Item.IfIndex = IfIndex;
    Item.LastReachable = LastReachable;
    Item.Kind = Kind;
    return Item;
}

// Without a next hop the field keeps its default value. The null check is needed because A expects
// a text.
TRouteInfo Route(TRouteKind Kind, uint32_t IfIndex, const char* Source, const char* NextHop = nullptr)
{
    TRouteInfo Info;
    Info.Kind = Kind;
    Info.IfIndex = IfIndex;
    Info.Source = A(Source);
    if (NextHop) Info.NextHop = A(NextHop);
    return Info;
}

// Scope and Pinger are both built from Fake, so Fake has to be declared first; it is then also
// destroyed last.
class NetUtilPing : public testing::Test {
protected:
    TFakeNetUtilPlatform Fake;
    TScopedNetUtilPlatform Scope{Fake};
    TFakePing Pinger{Fake};
};

} // namespace

TEST_F(NetUtilPing, PingDispatchesByFamily)
{
    Fake.PingReply.Status = psReply;
    Fake.PingReply.RoundTripTime = 2.5;
    Fake.PingReply.TTL = 64;
    // Start values that differ from the expected 3 and 64, so an output left unwritten is noticed.
    uint32_t Rtt = 99, TTL = 99;
    EXPECT_TRUE(Pinger.PingRtt(A("192.0.2.1"), 500, Rtt, TTL));
    EXPECT_EQ(Rtt, 3u); // rounded to whole milliseconds
    EXPECT_EQ(TTL, 64u);
    EXPECT_TRUE(Pinger.PingRtt(A("fe80::1%4"), 500, Rtt, TTL));
    ASSERT_EQ(Fake.Pings.size(), 2u);
    EXPECT_EQ(IPAddrToStr(Fake.Pings[1]), "fe80::1%4");

    // Any status other than a reply must make Ping return false, while the status itself still
    // reaches the caller.
    Fake.PingReply.Status = psAccessDenied;
    TPingResult Result;
    EXPECT_FALSE(Pinger.Ping(A("192.0.2.1"), 500, Result));
    EXPECT_EQ(Result.Status, psAccessDenied);

    // An address of neither family. Status is preset to psReply so that a stale success would
    // show; the call must overwrite it with psNotSent and send nothing, which leaves the count at
    // the three earlier pings.
    TIPAddr Odd;
    Odd.AddrType = TAddrType(5);
    Result.Status = psReply;
    EXPECT_FALSE(Pinger.Ping(Odd, 500, Result));
    EXPECT_EQ(Result.Status, psNotSent);
    EXPECT_EQ(Fake.Pings.size(), 3u);

    Fake.PingReply = TPingResult{};
    Fake.PingReply.Status = psReply;
    Fake.PingReply.RoundTripTime = 0.4;
    EXPECT_TRUE(PingAddress(A("192.0.2.1"), 500, Rtt, TTL)); // through a temporary pinger
    // 0.4 rounds down to 0, so a round trip of 0 is a valid answer; success has to be read from
    // the return value, not from the time.
    EXPECT_EQ(Rtt, 0u);
}

TEST_F(NetUtilPing, ResolveChecksTheTargetFirst)
{
    // Multicast, broadcast, loopback and unspecified targets, plus a link-local address without a
    // scope, which doesn't say which interface to use.
    for (const char* Text :
         {"224.0.0.1", "255.255.255.255", "127.0.0.1", "0.0.0.0", "fe80::1", "::", "::1", "ff02::1"}) {
        SCOPED_TRACE(Text);
        // Preset to a non-zero address, so the zero check proves that a refusal clears the output.
        THWAddr Out = BroadcastHWAddr;
        EXPECT_EQ(Pinger.ResolveMAC(A(Text), 1000, Out), rrUnusableAddress);
        EXPECT_TRUE(Out.IsZero());
    }
    // rrResolved here only means that the target may be asked; no MAC has been looked up. The same
    // link-local address refused above passes once it has a scope.
    EXPECT_EQ(TFakePing::CheckResolveTarget(A("fe80::1%3"), 1000), rrResolved);
    // A usable target with no time to wait reports a timeout rather than an unusable address.
    EXPECT_EQ(TFakePing::CheckResolveTarget(A("192.168.1.1"), 0), rrTimedOut);
    EXPECT_EQ(TFakePing::CheckResolveTarget(A("127.0.0.2"), 1000), rrResolved);
    EXPECT_TRUE(Fake.Resolutions.empty());
}

TEST_F(NetUtilPing, BestRouteIsNormalised)
{
    auto Query = Fake.NewRoute();

    TRouteInfo Info;
    Fake.RouteFound = false;
    EXPECT_FALSE(Query->GetBestRoute(A("8.8.8.8"), Info));

    Fake.RouteFound = true;
    // A gateway route comes back with its kind, interface and next hop unchanged.
    Fake.Route = Route(rkGateway, 5, "192.168.1.10", "192.168.1.1");
    ASSERT_TRUE(Query->GetBestRoute(A("8.8.8.8"), Info));
    EXPECT_EQ(Info.Kind, rkGateway);
    EXPECT_EQ(Info.IfIndex, 5u);
    EXPECT_EQ(IPAddrToStr(Info.NextHop), "192.168.1.1");

    // The destination is one of this computer's addresses.
    Fake.Route = Route(rkOnLink, 5, "192.168.1.10");
    ASSERT_TRUE(Query->GetBestRoute(A("192.168.1.10"), Info));
    EXPECT_EQ(Info.Kind, rkLocal);
    EXPECT_EQ(Info.IfIndex, 0u);
    EXPECT_TRUE(TIPAddr::Equal(Info.NextHop, TIPAddr()));
    EXPECT_EQ(IPAddrToStr(Info.Source), "192.168.1.10");

    Fake.Route = Route(rkLocal, 1, "127.0.0.1", "10.0.0.1");
    ASSERT_TRUE(Query->GetBestRoute(A("127.0.0.1"), Info));
    EXPECT_EQ(Info.IfIndex, 0u);
    EXPECT_EQ(IPAddrToStr(Info.NextHop), "0.0.0.0");
}

TEST_F(NetUtilPing, NeighbourTableFind)
{
    TFakePhysMap Map(Fake);
    Map.AddRow(A("0.0.0.0"), Mac("00-11-22-33-44-55"), 1, 0, pkReachable); // unspecified: dropped
    Map.AddRow(A("10.0.0.9"), ZeroHWAddr, 1, 0, pkReachable); // zero MAC: dropped
    EXPECT_EQ(Map.Count(), 0u);

    Map.AddRow(A("10.0.0.1"), Mac("00-11-22-33-44-55"), 3, 500, pkReachable);
    Map.AddRow(A("10.0.0.2"), Mac("01-00-5E-00-00-01"), 3, 0, pkPermanent); // group MAC: never an answer
    Map.AddRow(A("10.0.0.3"), Mac("00-11-22-33-44-66"), 3, 0, pkPermanent);
    Map.AddRow(A("10.0.0.3"), Mac("00-11-22-33-44-66"), 3, 0, pkPermanent); // same twice: still one answer
    Map.AddRow(A("10.0.0.4"), Mac("00-11-22-33-44-77"), 3, 0, pkReachable);
    Map.AddRow(A("10.0.0.4"), Mac("00-11-22-33-44-77"), 4, 0, pkReachable); // two interfaces
    Map.AddRow(A("10.0.0.5"), Mac("00-11-22-33-44-88"), 3, 0, pkReachable);
    Map.AddRow(A("10.0.0.5"), Mac("00-11-22-33-44-99"), 3, 0, pkReachable); // two MACs
    Map.AddRow(A("fe80::1"), Mac("00-11-22-33-44-AA"), 6, 70000, pkStale);

    struct TCase {
        const char* Addr;
        uint32_t IfIndex;
        bool Found;
        const char* Mac;
        uint32_t LastReachable;
        uint8_t Kind;
    };
    const TCase Cases[] = {
        {"10.0.0.1", 0, true, "00-11-22-33-44-55", 500, pkReachable},
        {"10.0.0.1", 3, true, "00-11-22-33-44-55", 500, pkReachable},
        {"10.0.0.1", 4, false, "00-00-00-00-00-00", NeighbourUnreachable, pkNone},
        {"10.0.0.2", 0, false, "00-00-00-00-00-00", NeighbourUnreachable, pkNone},
        {"10.0.0.3", 0, true, "00-11-22-33-44-66", 0, pkPermanent},
        {"10.0.0.4", 0, false, "00-00-00-00-00-00", NeighbourUnreachable, pkNone},
        {"10.0.0.4", 4, true, "00-11-22-33-44-77", 0, pkReachable},
        {"10.0.0.5", 0, false, "00-00-00-00-00-00", NeighbourUnreachable, pkNone},
        {"::ffff:a00:1", 0, false, "00-00-00-00-00-00", NeighbourUnreachable, pkNone},
        {"fe80::1", 0, true, "00-11-22-33-44-AA", 70000, pkStale},
        {"fe80::1%6", 0, true, "00-11-22-33-44-AA", 70000, pkStale}, // the scope picks the interface
        {"fe80::1%6", 6, true, "00-11-22-33-44-AA", 70000, pkStale},
        {"fe80::1%5", 0, false, "00-00-00-00-00-00", NeighbourUnreachable, pkNone},
        {"fe80::1%6", 7, false, "00-00-00-00-00-00", NeighbourUnreachable, pkNone},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(std::string(c.Addr) + " on " + std::to_string(c.IfIndex));
        // The three outputs start with values no case expects, so a miss must actively write the
        // zero MAC, NeighbourUnreachable and pkNone.
        THWAddr Out = BroadcastHWAddr;
        uint32_t LastReachable = 12345;
        uint8_t Kind = 77;
        EXPECT_EQ(Map.Find(A(c.Addr), c.IfIndex, Out, LastReachable, Kind), c.Found);
        EXPECT_EQ(HWAddrToStr(Out, '-'), c.Mac);
        EXPECT_EQ(LastReachable, c.LastReachable);
        EXPECT_EQ(Kind, c.Kind);
    }

    Fake.Neighbours = {Neighbour("10.0.0.1", "00-11-22-33-44-55", 3), Neighbour("fe80::1", "00-11-22-33-44-AA", 6)};
    TFakePhysMap Fresh(Fake);
    Fresh.Family = atIPv6;
    // This row must vanish on Update, and the IPv4 neighbour must not be loaded, which leaves
    // fe80::1 alone in the table.
    Fresh.AddRow(A("fe80::2"), Mac("00-11-22-33-44-BB"), 6, 0, pkReachable);
    Fresh.Update(); // clears, then reads the table of its family
    ASSERT_EQ(Fresh.Count(), 1u);
    EXPECT_EQ(IPAddrToStr(Fresh[0].Addr), "fe80::1");
}

TEST_F(NetUtilPing, LookupNeighbourReadsOnlyForUnicastTargets)
{
    Fake.Neighbours = {Neighbour("192.168.1.1", "00-11-22-33-44-55", 3), Neighbour("fe80::1", "00-11-22-33-44-AA", 6)};
    THWAddr Out;
    uint32_t LastReachable = 0;
    EXPECT_TRUE(LookupNeighbour(A("192.168.1.1"), 0, Out, LastReachable));
    EXPECT_EQ(HWAddrToStr(Out, '-'), "00-11-22-33-44-55");
    EXPECT_TRUE(LookupNeighbour(A("fe80::1"), 6, Out, LastReachable));
    // Each accepted lookup reads the table anew, hence two reads for two calls.
    EXPECT_EQ(Fake.NeighbourReads, 2);
    // Turned down before the table is read, so the count stays at 2, yet both outputs are still
    // reset.
    EXPECT_FALSE(LookupNeighbour(A("192.168.1.255"), 0, Out, LastReachable));
    EXPECT_EQ(Fake.NeighbourReads, 2);
    EXPECT_TRUE(Out.IsZero());
    EXPECT_EQ(LastReachable, NeighbourUnreachable);
}

TEST_F(NetUtilPing, GetMACTrustsFreshEntriesAndNeverLooksBehindAGateway)
{
    Fake.ResolveResult = rrResolved;
    // Differs from the MAC in the table entry, so each expected value tells whether the answer
    // came from the table or from a resolution.
    Fake.ResolvedMac = Mac("02-00-00-00-00-01");
    Fake.RouteFound = true;

    struct TCase {
        const char* Name;
        uint32_t LastReachable; // of the table entry; 0 for none
        bool HasEntry;
        bool RouteFound;
        TRouteKind Kind;
        TResolveResult Resolve;
        bool Result;
        const char* Mac;
        size_t Resolutions;
    };
    // An entry aged up to and including 60000 is returned at once. Beyond that the route decides:
    // with none, the old entry still stands; behind a gateway the lookup fails even though an
    // entry exists; otherwise the address is resolved, and a failed resolution doesn't fall back
    // to the old MAC.
    const TCase Cases[] = {
        {"fresh entry", 30000, true, true, rkOnLink, rrResolved, true, "00-11-22-33-44-55", 0},
        {"entry at the limit", 60000, true, true, rkOnLink, rrResolved, true, "00-11-22-33-44-55", 0},
        {"stale entry resolved again", 90000, true, true, rkOnLink, rrResolved, true, "02-00-00-00-00-01", 1},
        {"stale entry, no route", 90000, true, false, rkOnLink, rrResolved, true, "00-11-22-33-44-55", 0},
        {"stale entry, resolution fails", 90000, true, true, rkOnLink, rrTimedOut, false, "00-00-00-00-00-00", 1},
        {"unreachable entry", NeighbourUnreachable, true, true, rkOnLink, rrResolved, true, "02-00-00-00-00-01", 1},
        {"no entry, no route", 0, false, false, rkOnLink, rrResolved, false, "00-00-00-00-00-00", 0},
        {"no entry, on link", 0, false, true, rkOnLink, rrResolved, true, "02-00-00-00-00-01", 1},
        {"no entry, own address", 0, false, true, rkLocal, rrResolved, true, "02-00-00-00-00-01", 1},
        {"behind a gateway", 0, false, true, rkGateway, rrResolved, false, "00-00-00-00-00-00", 0},
        {"stale entry behind a gateway", 90000, true, true, rkGateway, rrResolved, false, "00-00-00-00-00-00", 0},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Name);
        Fake.Neighbours.clear();
        if (c.HasEntry) Fake.Neighbours.push_back(Neighbour("192.168.1.1", "00-11-22-33-44-55", 3, c.LastReachable));
        Fake.RouteFound = c.RouteFound;
        // For the local case the source is the target itself, matching what route normalisation
        // treats as an own address. Only the gateway case has a next hop.
        Fake.Route = Route(c.Kind, 3, c.Kind == rkLocal ? "192.168.1.1" : "192.168.1.10",
                           c.Kind == rkGateway ? "192.168.1.254" : nullptr);
        Fake.ResolveResult = c.Resolve;
        // Cleared for every case, since the expected number of resolutions is per case.
        Fake.Resolutions.clear();
        THWAddr Out = BroadcastHWAddr;
        EXPECT_EQ(Pinger.GetMAC(A("192.168.1.1"), Out), c.Result);
        EXPECT_EQ(HWAddrToStr(Out, '-'), c.Mac);
        // Has to stop the test on a mismatch, because the next line reads the first recorded
        // resolution.
        ASSERT_EQ(Fake.Resolutions.size(), c.Resolutions);
        if (c.Resolutions) { EXPECT_EQ(Fake.Resolutions[0].second, 1000u); }
    }
}

TEST_F(NetUtilPing, GetMACScopesAnOnLinkIPv6Neighbour)
{
    Fake.RouteFound = true;
    // No neighbours are scripted, so GetMAC goes on to the route. The target has no scope and
    // ResolveMAC would refuse it as it stands; GetMAC takes 9 from the route and asks for
    // fe80::1%9.
    Fake.Route = Route(rkOnLink, 9, "fe80::10%9");
    Fake.ResolveResult = rrResolved;
    Fake.ResolvedMac = Mac("02-00-00-00-00-02");
    THWAddr Out;
    EXPECT_TRUE(Pinger.GetMAC(A("fe80::1"), Out));
    ASSERT_EQ(Fake.Resolutions.size(), 1u);
    EXPECT_EQ(IPAddrToStr(Fake.Resolutions[0].first), "fe80::1%9");

    // Addresses without a neighbour are never looked up.
    Fake.Resolutions.clear();
    // Remembered so that the two refusals below can be shown to happen before any route query, not
    // merely before a resolution.
    const size_t Queries = Fake.RouteQueries.size();
    EXPECT_FALSE(Pinger.GetMAC(A("255.255.255.255"), Out));
    EXPECT_FALSE(GetMACAddress(A("127.0.0.1"), Out));
    EXPECT_TRUE(Out.IsZero());
    EXPECT_EQ(Fake.RouteQueries.size(), Queries);
    EXPECT_TRUE(Fake.Resolutions.empty());
}

/*
 * Pins down the Winsock-facing helpers by feeding them fixed error numbers, host texts and
 * endpoints and comparing the exact results. Error codes are mapped to statuses, statuses are
 * raised as exception classes with a text suffix, and a message with a nonzero code ends in the
 * system's text for it. The address tests go from text to bytes to a socket address and back.
 * Several tests write the last socket error or an output variable first, so that a value left from
 * earlier cannot pass for a result.
 */
#include "Wirrel.Sys.h"

#include "Os.Error.h"

#include "Testkit.LocalNameLookup.h"

#include <gtest/gtest.h>

#include <typeinfo>

using namespace wirrel;

TEST(WirrelSys, SocketsStartedWithTheLibrary)
{
    EXPECT_EQ(SocketStartupResult(), 0);
    EXPECT_NO_THROW(CheckSocketsStarted());
}

// Code 0 leaves the message bare; a nonzero code appends the number in brackets and the system
// text.
TEST(WirrelSys, ExceptionMessageCarriesCodeAndSystemText)
{
    const EWirrelException Plain("send", 0);
    EXPECT_EQ(Plain.Message(), "send");
    EXPECT_EQ(Plain.Code(), 0);

    const EWirrelSendError Coded("send", 10054);
    EXPECT_EQ(Coded.Code(), 10054);
    EXPECT_EQ(Coded.Message(), "send [10054]: " + platform::SystemErrorMessage(10054));
    // Windows ends its system messages with a line break, which must be trimmed.
    EXPECT_NE(Coded.Message().back(), '\n');
    // Catches an empty system text, which the equality above would miss because both sides would
    // lack it.
    EXPECT_GT(Coded.Message().size(), std::string("send [10054]: ").size());
}

TEST(WirrelSys, ErrorCodesMapToStatuses)
{
    // Connect is the status expected when the second argument of MapSocketError is true. The
    // columns differ for 10035, where a pending connect is in progress, and for 10061, where a
    // refused connect has no connection to lose.
    struct TCase {
        int32_t Code;
        TSocketStatus Plain, Connect;
    };
    const TCase Cases[] = {
        {995, ssInterrupted, ssInterrupted},
        {10004, ssInterrupted, ssInterrupted},
        {10035, ssWouldBlock, ssInProgress},
        {10036, ssInProgress, ssInProgress},
        {10053, ssDisconnected, ssDisconnected},
        {10054, ssDisconnected, ssDisconnected},
        {10057, ssDisconnected, ssDisconnected},
        {10058, ssDisconnected, ssDisconnected},
        {10060, ssTimedOut, ssTimedOut},
        {10061, ssDisconnected, ssFailed},
        {10022, ssFailed, ssFailed},
        {1, ssFailed, ssFailed},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Code);
        EXPECT_EQ(MapSocketError(c.Code, false), c.Plain);
        EXPECT_EQ(MapSocketError(c.Code, true), c.Connect);
    }
    EXPECT_EQ(MapSocketErrorIfAny(0, true), ssOk);
    EXPECT_EQ(MapSocketErrorIfAny(10061, true), ssFailed);
}

TEST(WirrelSys, StatusesRaiseTheirClassAndSuffix)
{
    // Keeping a reference to type_info is sound because typeid objects live until the program
    // ends.
    struct TCase {
        TSocketStatus Status;
        const char* Text;
        const std::type_info& Type;
    };
    const TCase Cases[] = {
        {ssWouldBlock, "recv timed out", typeid(EWirrelTimeoutError)},
        {ssTimedOut, "recv timed out", typeid(EWirrelTimeoutError)},
        {ssDisconnected, "recv: connection lost", typeid(EWirrelDisconnected)},
        {ssInterrupted, "recv interrupted", typeid(EWirrelInterrupted)},
        {ssInProgress, "recv", typeid(EWirrelReceiveError)},
        {ssFailed, "recv", typeid(EWirrelReceiveError)},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Text);
        try {
            // The template argument is the fallback class: ssInProgress and ssFailed raise it
            // without a suffix, while the other four statuses raise classes of their own.
            RaiseSocketStatus<EWirrelReceiveError>(c.Status, 0, "recv");
            FAIL() << "no exception";
        } catch (const EWirrelException& E) {
            // The catch is by base reference, so typeid yields the thrown class and a wrong
            // subclass is noticed.
            EXPECT_EQ(typeid(E), c.Type);
            EXPECT_EQ(E.Message(), c.Text);
        }
    }
    try {
        RaiseSocketStatus<EWirrelConnectError>(ssTimedOut, 10060, "connect 192.0.2.7:80");
    } catch (const EWirrelTimeoutError& E) {
        // The status suffix comes before the bracketed code.
        EXPECT_EQ(E.Message(), "connect 192.0.2.7:80 timed out [10060]: " + platform::SystemErrorMessage(10060));
    }
    SetLastSocketError(10054);
    EXPECT_THROW(CheckSocketStatus<EWirrelSendError>(ssDisconnected, "send"), EWirrelDisconnected);
    EXPECT_NO_THROW(CheckSocketStatus<EWirrelSendError>(ssOk, "send"));
}

TEST(WirrelSys, ResolveNumericAndLocalHosts)
{
    TEndpointArray Endpoints;
    ASSERT_EQ(ResolveEndpoints("127.0.0.1", 8703, true, Endpoints), ssOk);
    ASSERT_EQ(Endpoints.size(), 1u);
    EXPECT_EQ(Endpoints[0], (TEndpoint{afIPv4, "127.0.0.1", 8703, 0}));

    // Reuses the filled array: element 0 must now be ::1, so results replace earlier ones.
    ASSERT_EQ(ResolveEndpoints("::1", 80, false, Endpoints), ssOk);
    EXPECT_EQ(Endpoints.at(0), (TEndpoint{afIPv6, "::1", 80, 0}));

    // Localhost may yield IPv4, IPv6 or both depending on the machine, hence no exact count.
    ASSERT_EQ(ResolveEndpoints("localhost", 80, false, Endpoints), ssOk);
    EXPECT_FALSE(Endpoints.empty());
}

TEST(WirrelSys, ResolveUnknownHostFails)
{
    if (!testkit::NameLookupStaysLocal()) GTEST_SKIP() << testkit::NameLookupLeavesMachine;
    // Starts with one entry so that the empty check proves a failed lookup clears the array.
    TEndpointArray Endpoints{{afIPv4, "127.0.0.1", 80, 0}};
    EXPECT_EQ(ResolveEndpoints("no-such-host.invalid", 80, false, Endpoints), ssFailed);
    EXPECT_TRUE(Endpoints.empty());
    EXPECT_EQ(LastSocketError(), 10022);
}

TEST(WirrelSys, AddressTextAndSocketAddresses)
{
    uint8_t Bytes[16];
    EXPECT_FALSE(ParseAddress(false, "", Bytes));
    EXPECT_FALSE(ParseAddress(false, std::string(64, '1'), Bytes));
    // A scope suffix is refused in the text.
    EXPECT_FALSE(ParseAddress(true, "fe80::1%1", Bytes));
    ASSERT_TRUE(ParseAddress(true, "0000:0000:0000:0000:0000:0000:0000:0001", Bytes));
    EXPECT_EQ(FormatAddress(true, Bytes), "::1");

    const TEndpoint V6{afIPv6, "fe80::1", 8080, 3};
    TSockAddr Addr;
    int32_t Length = 0;
    ASSERT_TRUE(EndpointToSockAddr(V6, Addr, Length));
    // 28 is the size of sockaddr_in6, and 23 is AF_INET6 on Windows, stored low byte first.
    EXPECT_EQ(Length, 28);
    EXPECT_EQ(Addr.Bytes[0], 23);
    TEndpoint Back;
    ASSERT_TRUE(SockAddrToEndpoint(Addr, Back));
    EXPECT_EQ(Back, V6);

    ASSERT_TRUE(EndpointToSockAddr(TEndpoint{afIPv4, "192.0.2.7", 80, 0}, Addr, Length));
    EXPECT_EQ(Length, 16);
    // The port is in network order: 80 is 0x0050, so byte 2 is 0 and byte 3 is 80.
    EXPECT_EQ(Addr.Bytes[2], 0);
    EXPECT_EQ(Addr.Bytes[3], 80);

    SetLastSocketError(0);
    EXPECT_FALSE(EndpointToSockAddr(TEndpoint{afIPv4, "192.0.2", 80, 0}, Addr, Length));
    EXPECT_EQ(LastSocketError(), 10022);
    Addr.Bytes[0] = 1; // neither IPv4 nor IPv6
    EXPECT_FALSE(SockAddrToEndpoint(Addr, Back));
    // Back still held the IPv6 endpoint, so this shows that failure resets the output.
    EXPECT_EQ(Back, TEndpoint{});
}

TEST(WirrelSys, MapToIPv6)
{
    EXPECT_EQ(MapToIPv6(TEndpoint{afIPv4, "192.0.2.1", 53, 0}), (TEndpoint{afIPv6, "::ffff:192.0.2.1", 53, 0}));
    const TEndpoint Bad{afIPv4, "192.0.2", 53, 0};
    // An endpoint that cannot be mapped comes back unchanged, as does one that is already IPv6.
    EXPECT_EQ(MapToIPv6(Bad), Bad);
    const TEndpoint V6{afIPv6, "::1", 1, 0};
    EXPECT_EQ(MapToIPv6(V6), V6);
}

TEST(WirrelSys, HostNameAndEmptyPoll)
{
    std::string Name;
    EXPECT_EQ(GetLocalHostName(Name), ssOk);
    EXPECT_FALSE(Name.empty());
    TPollItemArray None;
    // Starting at -1 proves that the call writes 0 even with nothing to poll.
    int32_t Ready = -1;
    EXPECT_EQ(SockPoll(None, 1000, Ready), ssOk);
    EXPECT_EQ(Ready, 0);
}

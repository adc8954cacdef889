/*
 * Runs the blocking TCP and UDP sockets against real peers on the loopback address and checks
 * results, exception types, message texts and error codes. Listeners and receivers bind port 0 and
 * the test reads the chosen port back, so no fixed port has to be free. TCP tests that need both
 * ends start from a connected TPair, while TProbeSocket gives access to the connect loop with a
 * chosen address list. Expected codes are Winsock numbers on every platform, and SystemText adds
 * the system's own wording to them.
 */
#include "Wirrel.Sync.h"

#include "Testkit.ScriptedServer.h"

#include "Os.Error.h"
#include "Os.Time.h"

#include "Testkit.Throw.h"
#include "Testkit.LocalNameLookup.h"

#include <gtest/gtest.h>

using namespace wirrel;
using namespace wirrel::test;

namespace {

// Builds the tail of a message, such as " [10060]: " and the system's text. Asking the platform
// for that text keeps the tests independent of its wording.
std::string SystemText(int32_t Code)
{
    return " [" + std::to_string(Code) + "]: " + platform::SystemErrorMessage(Code);
}

// A connected pair on loopback: Client and the accepted Server end.
struct TPair {
    TWirrelTcpSocket Listener;
    TWirrelTcpSocket Client;
    std::unique_ptr<TWirrelTcpSocket> Server;

    TPair()
    {
        Listener.Bind("127.0.0.1", 0);
        Listener.Listen(4);
        // The system completes the connection from the listen queue before Accept is called, so
        // one thread can set up both ends.
        Client.Connect("127.0.0.1", LocalPort(Listener));
        EXPECT_TRUE(Listener.WaitReadable(2000));
        Server = Listener.Accept();
    }
};

// Exposes the connect loop over a chosen address list, and can make one family unopenable the
// way a machine with IPv6 switched off does.
class TProbeSocket : public TWirrelTcpSocket {
public:
    // Read each time a socket is about to be opened, so it has to be set before ConnectEndpoints.
    bool FailIPv6 = false;
    using TWirrelTcpSocket::ConnectEndpoints;

protected:
    void EnsureSocket(TAddressFamily Family) override
    {
        // Fails only where a new IPv6 socket would be opened; other families, and a socket already
        // open, go on to the real method.
        if (FailIPv6 && Family == afIPv6 && !IsOpen()) throw EWirrelSocketError("socket", 10047);
        TWirrelTcpSocket::EnsureSocket(Family);
    }
};

using testkit::MessageOf;

} // namespace

TEST(WirrelTcpSocket, ExchangeOverLoopback)
{
    TPair p;
    EXPECT_TRUE(p.Client.Connected());
    EXPECT_TRUE(p.Server->Connected());
    EXPECT_EQ(p.Client.RemoteEndpoint(), (TEndpoint{afIPv4, "127.0.0.1", LocalPort(p.Listener), 0}));
    EXPECT_EQ(p.Server->RemoteEndpoint().Port, LocalPort(p.Client));
    EXPECT_EQ(p.Server->Family(), afIPv4);

    EXPECT_EQ(p.Client.Send("0123456789", 10), 10u);
    char Buffer[10] = {};
    EXPECT_EQ(p.Server->ReceiveExact(Buffer, 10), 10u);
    EXPECT_EQ(std::string(Buffer, 10), "0123456789");
    // Nothing is waiting to be read, so a request for 0 bytes must return at once and not block.
    EXPECT_EQ(p.Server->ReceiveExact(Buffer, 0), 0u);

    p.Server->Send("ok", 2);
    p.Server->Close();
    EXPECT_FALSE(p.Server->IsOpen());
    EXPECT_FALSE(p.Server->Connected());
    // Bytes sent before the close still arrive, and a plain Receive returns the 2 there are
    // without waiting for 10. Only the next read, which returns 0, shows the end and turns
    // Connected false.
    EXPECT_EQ(p.Client.Receive(Buffer, sizeof Buffer), 2u);
    EXPECT_TRUE(p.Client.Connected());
    EXPECT_EQ(p.Client.Receive(Buffer, sizeof Buffer), 0u);
    EXPECT_FALSE(p.Client.Connected());
}

TEST(WirrelTcpSocket, ExactReceiveMeetingTheEndReportsHowFarItGot)
{
    TPair p;
    p.Server->Send("abcd", 4);
    p.Server->Close();
    char Buffer[10];
    try {
        p.Client.ReceiveExact(Buffer, 10);
        FAIL();
    } catch (const EWirrelDisconnected& E) {
        EXPECT_EQ(E.Message(), "peer closed after 4 of 10 bytes");
        // An orderly close is no system error, so the code is 0 and the text carries the count
        // instead.
        EXPECT_EQ(E.Code(), 0);
    }
    EXPECT_FALSE(p.Client.Connected());
}

TEST(WirrelTcpSocket, ReceiveTimeoutRaisesTimeoutWithWinsockCode)
{
    TPair p;
    // A negative time-out is stored as 0, which means no limit.
    p.Client.SetTimeout(-5);
    EXPECT_EQ(p.Client.Timeout(), 0);
    p.Client.SetTimeout(200);
    char Buffer[4];
    const uint64_t Start = platform::MonotonicMs();
    try {
        p.Client.Receive(Buffer, sizeof Buffer);
        FAIL();
    } catch (const EWirrelTimeoutError& E) {
        EXPECT_EQ(E.Message(), "recv timed out" + SystemText(10060));
        EXPECT_EQ(E.Code(), 10060);
    }
    // Less than the 200 ms asked for, to leave room for coarse timers, yet enough to show that the
    // call did wait.
    EXPECT_GE(platform::MonotonicMs() - Start, 150u);
    // 0 removes the limit again on the open socket.
    p.Client.SetTimeout(0);
    p.Server->Send("x", 1);
    EXPECT_EQ(p.Client.Receive(Buffer, 1), 1u);
}

TEST(WirrelTcpSocket, ResetPeerWakesTheWaitAndReadsAsConnectionLost)
{
    TPair p;
    p.Client.Send("unread", 6);
    // The bytes must have reached the server before it closes; with nothing unread the close would
    // be an orderly one.
    ASSERT_TRUE(p.Server->WaitReadable(2000));
    p.Server->Close(); // closing with unread data resets the connection
    ASSERT_TRUE(p.Client.WaitReadable(2000));
    char Buffer[4];
    std::string Outcome;
    try {
        // A read that succeeds is kept as text as well, so a failure message shows what happened
        // instead.
        Outcome = "read " + std::to_string(p.Client.Receive(Buffer, sizeof Buffer));
    } catch (const EWirrelDisconnected& E) {
        Outcome = E.Message();
    }
#ifdef _WIN32
    // Wine closes a Windows program's socket without the reset, so the peer reads an orderly
    // close there; Windows itself reports WSAECONNRESET.
    if (Outcome == "read 0") return;
#endif
    // The comparison stops at the bracket because the code after it is not what this test fixes.
    EXPECT_EQ(Outcome.rfind("recv: connection lost [", 0), 0u) << Outcome;
}

TEST(WirrelTcpSocket, RefusedConnectNamesTheTargetAndClosesTheSocket)
{
    const uint16_t Port = ClosedPort();
    const std::string Target = "127.0.0.1:" + std::to_string(Port);
    // Without a connect limit and with one, the refusal must read the same and leave the socket
    // closed.
    for (int32_t ConnectTimeout : {0, 1000}) {
        SCOPED_TRACE(ConnectTimeout);
        TWirrelTcpSocket Socket;
        Socket.SetConnectTimeout(ConnectTimeout);
        try {
            Socket.ConnectTo(TEndpoint{afIPv4, "127.0.0.1", Port, 0});
            FAIL();
        } catch (const EWirrelConnectError& E) {
            EXPECT_EQ(E.Message(), "connect " + Target + SystemText(10061));
            EXPECT_EQ(E.Code(), 10061);
        }
        EXPECT_FALSE(Socket.IsOpen());
        EXPECT_FALSE(Socket.Connected());
    }
    // Through name resolution the text names the host as given, not an address.
    TWirrelTcpSocket Socket;
    const std::string Message = MessageOf<EWirrelConnectError>([&] { Socket.Connect("localhost", Port); });
    EXPECT_EQ(Message, "connect localhost:" + std::to_string(Port) + SystemText(10061));
}

TEST(WirrelTcpSocket, ConnectTriesEveryAddressInTurn)
{
    TWirrelTcpSocket Listener;
    Listener.Bind("127.0.0.1", 0);
    Listener.Listen(4);
    const uint16_t Good = LocalPort(Listener);
    const uint16_t Refusing = ClosedPort();

    TProbeSocket Socket;
    Socket.SetConnectTimeout(2000);
    // The first address refuses, so the port checked below proves that the loop went on to the
    // second.
    Socket.ConnectEndpoints("peer", Good,
                            {TEndpoint{afIPv4, "127.0.0.1", Refusing, 0}, TEndpoint{afIPv4, "127.0.0.1", Good, 0}});
    EXPECT_TRUE(Socket.Connected());
    EXPECT_EQ(Socket.RemoteEndpoint().Port, Good);

    // An address whose family cannot be opened is skipped like a refusing one.
    TProbeSocket NoIPv6;
    NoIPv6.FailIPv6 = true;
    NoIPv6.ConnectEndpoints("peer", Good, {TEndpoint{afIPv6, "::1", Good, 0}, TEndpoint{afIPv4, "127.0.0.1", Good, 0}});
    EXPECT_TRUE(NoIPv6.Connected());
    EXPECT_EQ(NoIPv6.Family(), afIPv4);

    TProbeSocket AllFail;
    // The IPv6 address now fails with 10047 and the IPv4 one with 10061. The text names the host
    // and port passed in, not either address.
    AllFail.FailIPv6 = true;
    try {
        AllFail.ConnectEndpoints("peer", Refusing,
                                 {TEndpoint{afIPv6, "::1", Refusing, 0}, TEndpoint{afIPv4, "127.0.0.1", Refusing, 0}});
        FAIL();
    } catch (const EWirrelConnectError& E) {
        EXPECT_EQ(E.Code(), 10061) << "the last failure's code wins";
        EXPECT_EQ(E.Message(), "connect peer:" + std::to_string(Refusing) + SystemText(10061));
    }
}

TEST(WirrelTcpSocket, ConnectTimeoutToAPeerThatNeverAnswers)
{
    TFullListener Listener;
    if (!Listener.Stalled()) GTEST_SKIP() << "this network stack completes every connect to a full listener";
    const uint16_t Port = Listener.Port();

    TWirrelTcpSocket Socket;
    Socket.SetConnectTimeout(1000);
    const uint64_t Start = platform::MonotonicMs();
    try {
        Socket.ConnectTo(TEndpoint{afIPv4, "127.0.0.1", Port, 0});
        FAIL();
    } catch (const EWirrelTimeoutError& E) {
        EXPECT_EQ(E.Message(), "connect 127.0.0.1:" + std::to_string(Port) + " timed out");
        // The connect limit ran out without an error from the system, hence code 0 and no system
        // text.
        EXPECT_EQ(E.Code(), 0);
    }
    const uint64_t Elapsed = platform::MonotonicMs() - Start;
    // Allows 100 ms below the limit for timer rounding; the upper bound shows that the limit, not
    // the system's own longer wait, ended the call.
    EXPECT_GE(Elapsed, 900u);
    EXPECT_LT(Elapsed, 5000u);
    EXPECT_FALSE(Socket.IsOpen());

#ifndef _WIN32
    // Linux also ends a blocking connect at the socket's send time-out (Windows waits as long as
    // the system does): that reads as a time-out with Winsock's code, not as a connect in progress.
    TWirrelTcpSocket Blocking;
    Blocking.SetTimeout(300);
    try {
        Blocking.ConnectTo(TEndpoint{afIPv4, "127.0.0.1", Port, 0});
        FAIL();
    } catch (const EWirrelTimeoutError& E) {
        EXPECT_EQ(E.Message(), "connect 127.0.0.1:" + std::to_string(Port) + " timed out" + SystemText(10060));
    }
#endif
}

TEST(WirrelSocketBase, ClosedSocketsAndBindFailures)
{
    TWirrelTcpSocket Socket;
    EXPECT_FALSE(Socket.IsOpen());
    EXPECT_EQ(Socket.Handle(), InvalidSocket);
    try {
        Socket.WaitReadable(0);
        FAIL();
    } catch (const EWirrelSocketError& E) {
        EXPECT_EQ(E.Message(), "socket is not open");
        EXPECT_EQ(E.Code(), 0);
    }
    TWirrelTcpSocket Other;
    Other.Bind("127.0.0.1", 0);
    // The port is still held by Other, so the second bind has to fail and name the address it
    // wanted.
    const std::string Message = MessageOf<EWirrelBindError>([&] { Socket.Bind("127.0.0.1", LocalPort(Other)); });
    EXPECT_EQ(Message, "bind 127.0.0.1:" + std::to_string(LocalPort(Other)) + SystemText(10048));
    // 300 does not fit into one part of an IPv4 address, so the text is rejected as an invalid
    // argument.
    EXPECT_EQ(MessageOf<EWirrelBindError>([&] { TWirrelUdpSocket().Bind("300.1.1.1", 1); }),
              "bind 300.1.1.1:1" + SystemText(10022));
}

TEST(WirrelSocketBase, UnknownHostFailsToResolve)
{
    // The .invalid domain is reserved and never resolves, but asking for it could still send a
    // query out of the machine.
    if (!testkit::NameLookupStaysLocal()) GTEST_SKIP() << testkit::NameLookupLeavesMachine;
    TWirrelTcpSocket Socket;
    try {
        Socket.Connect("no-such-host.invalid", 80);
        FAIL();
    } catch (const EWirrelResolveError& E) {
        EXPECT_EQ(E.Message(), "cannot resolve no-such-host.invalid" + SystemText(10022));
    }
    EXPECT_FALSE(Socket.IsOpen());
}

TEST(WirrelUdpSocket, DatagramsAndTheirSenders)
{
    TWirrelUdpSocket A, B;
    A.Bind("127.0.0.1", 0);
    B.Bind("127.0.0.1", 0);
    A.SetBroadcast(true);
    EXPECT_TRUE(A.Broadcast());
    const TEndpoint ToB{afIPv4, "127.0.0.1", LocalPort(B), 0};
    EXPECT_EQ(A.SendTo(ToB, "hello", 5), 5u);
    ASSERT_TRUE(B.WaitReadable(2000));
    char Buffer[16];
    TEndpoint Sender;
    EXPECT_EQ(B.ReceiveFrom(Sender, Buffer, sizeof Buffer), 5u);
    EXPECT_EQ(Sender, (TEndpoint{afIPv4, "127.0.0.1", LocalPort(A), 0}));
    // The socket remembers the sender of the last datagram as its remote end.
    EXPECT_EQ(B.RemoteEndpoint(), Sender);

    A.SendTo(ToB, "0123456789", 10);
    ASSERT_TRUE(B.WaitReadable(2000));
    // Ten bytes do not fit into the 4 offered: the call raises an error and does not pass off a
    // shortened datagram as whole.
    EXPECT_EQ(MessageOf<EWirrelReceiveError>([&] { B.ReceiveFrom(Sender, Buffer, 4); }),
              "recvfrom" + SystemText(10040));

    // Bind made A an IPv4 socket, and its family cannot change while it is open.
    EXPECT_EQ(MessageOf<EWirrelSocketError>([&] {
                  A.SendTo(TEndpoint{afIPv6, "::1", 9, 0}, "x", 1);
              }),
              "socket already open for a different address family");
    // An address of three parts is refused and not expanded to four.
    EXPECT_EQ(MessageOf<EWirrelSendError>([&] {
                  A.SendTo(TEndpoint{afIPv4, "1.2.3", 9, 0}, "x", 1);
              }),
              "sendto 1.2.3:9" + SystemText(10022));
    // Nothing is left over: the oversized datagram was used up by the failed read, and neither
    // failed send reached B.
    EXPECT_FALSE(B.WaitReadable(0));
}

TEST(WirrelUdpSocket, WildcardBindIsDualStack)
{
    TWirrelUdpSocket Any;
    // An empty address means the wildcard, which opens an IPv6 socket that also serves IPv4 where
    // the machine allows it.
    Any.Bind("", 0);
    if (Any.Family() != afIPv6) GTEST_SKIP() << "no IPv6 on this machine: the wildcard bind fell back to IPv4";
    EXPECT_TRUE(Any.DualStack());

    TWirrelUdpSocket V4;
    V4.Bind("127.0.0.1", 0);
    // An IPv4 destination goes out in its IPv4-mapped form; the IPv4 peer sees an IPv4 sender.
    Any.SendTo(TEndpoint{afIPv4, "127.0.0.1", LocalPort(V4), 0}, "ping", 4);
    ASSERT_TRUE(V4.WaitReadable(2000));
    char Buffer[8];
    TEndpoint Sender;
    ASSERT_EQ(V4.ReceiveFrom(Sender, Buffer, sizeof Buffer), 4u);
    EXPECT_EQ(Sender.Family, afIPv4);
    EXPECT_EQ(Sender.Port, LocalPort(Any));

    // The address just received works as a destination, so a reply needs no conversion.
    V4.SendTo(Sender, "pong", 4);
    ASSERT_TRUE(Any.WaitReadable(2000));
    ASSERT_EQ(Any.ReceiveFrom(Sender, Buffer, sizeof Buffer), 4u);
    // The dual-stack end reports the IPv4 peer in mapped form, with the family IPv6, while V4
    // above saw a plain IPv4 sender.
    EXPECT_EQ(Sender, (TEndpoint{afIPv6, "::ffff:127.0.0.1", LocalPort(V4), 0}));
}

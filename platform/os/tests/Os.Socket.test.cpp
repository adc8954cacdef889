/*
 * Exercises the socket layer over the loopback interface: TCP exchange and close, polling, refused
 * and timed-out connects, UDP datagrams, socket options, address parsing and name lookup. The
 * OsSocket fixture starts the layer once for its suite and gathers handles, made by Open or pushed
 * after an accept, so that TearDown closes them even when an ASSERT leaves a test early. Sockets
 * are bound to port 0 and the port is read back, so no test depends on a fixed port being free.
 * Failures are checked through SocketLastError straight after the failing call, against Winsock
 * codes.
 */
#include "Os.Error.h"
#include "Os.Socket.h"
#include "Os.Time.h"

#include "Testkit.LocalNameLookup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace platform;

namespace {

class OsSocket : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(SocketStartup(), 0); }
    static void TearDownTestSuite() { SocketCleanup(); }

    void TearDown() override
    {
        for (TSocketHandle h : Handles) SocketClose(h);
    }

    TSocketHandle Open(bool IPv6, bool Datagram)
    {
        const TSocketHandle h = SocketCreate(IPv6, Datagram);
        // ASSERT macros need a void function, so a failed creation is only recorded here and the
        // invalid handle still goes back to the caller.
        EXPECT_NE(h, InvalidSocketHandle) << SocketLastError();
        if (h != InvalidSocketHandle) Handles.push_back(h);
        return h;
    }

    static TSockAddr Loopback(uint16_t Port, int32_t& Length)
    {
        const uint8_t Address[4] = {127, 0, 0, 1};
        TSockAddr Addr;
        Length = MakeSockAddrIPv4(Addr, Address, Port);
        return Addr;
    }

    // Reads back the port the system picked, either for a bind to port 0 or for a client that
    // connect bound implicitly.
    static uint16_t LocalPort(TSocketHandle h)
    {
        TSockAddr Addr;
        int32_t Length = 0;
        EXPECT_TRUE(SocketGetLocalAddress(h, Addr, Length));
        return SockAddrPort(Addr);
    }

    // A TCP listener on 127.0.0.1 with a port of the system's choosing.
    TSocketHandle Listener(uint16_t& Port, int32_t Backlog = 8)
    {
        const TSocketHandle h = Open(false, false);
        int32_t Length;
        const TSockAddr Any = Loopback(0, Length);
        EXPECT_TRUE(SocketBind(h, Any, Length)) << SocketLastError();
        EXPECT_TRUE(SocketListen(h, Backlog)) << SocketLastError();
        // The port is known only after the bind; before it the address would still say 0.
        Port = LocalPort(h);
        return h;
    }

    std::vector<TSocketHandle> Handles;
};

TEST_F(OsSocket, TcpLoopbackExchangeAndOrderlyClose)
{
    uint16_t Port = 0;
    const TSocketHandle Server = Listener(Port);
    const TSocketHandle Client = Open(false, false);
    int32_t Length;
    const TSockAddr To = Loopback(Port, Length);
    ASSERT_TRUE(SocketConnect(Client, To, Length)) << SocketLastError();

    TSockAddr Peer;
    int32_t PeerLength = 0;
    // One thread can play both sides because the system completes the handshake into the
    // listener's backlog: the connect returns before anything is accepted.
    const TSocketHandle Accepted = SocketAccept(Server, &Peer, &PeerLength);
    ASSERT_NE(Accepted, InvalidSocketHandle) << SocketLastError();
    Handles.push_back(Accepted);
    EXPECT_EQ(PeerLength, SockAddrLenIPv4);
    EXPECT_EQ(SockAddrFamily(Peer), SockFamilyIPv4);
    // The client was never bound by hand, so this compares the port that connect gave it with the
    // one the server sees.
    EXPECT_EQ(SockAddrPort(Peer), LocalPort(Client));
    EXPECT_EQ(SocketFormatAddress(false, SockAddrAddress(Peer)), "127.0.0.1");

    ASSERT_EQ(SocketSend(Client, "hello", 5), 5);
    char Buffer[16] = {};
    ASSERT_EQ(SocketRecv(Accepted, Buffer, sizeof Buffer), 5);
    EXPECT_EQ(std::string(Buffer, 5), "hello");

    ASSERT_EQ(SocketSend(Accepted, "ok", 2), 2);
    // Ending the sending direction queues the end of stream behind "ok", so the client first reads
    // 2 bytes and then 0.
    ASSERT_TRUE(SocketShutdown(Accepted, true, false));
    ASSERT_EQ(SocketRecv(Client, Buffer, sizeof Buffer), 2);
    EXPECT_EQ(SocketRecv(Client, Buffer, sizeof Buffer), 0) << "an orderly close reads as 0 bytes";
}

TEST_F(OsSocket, PollReportsReadableOnlyWhenDataWaits)
{
    uint16_t Port = 0;
    const TSocketHandle Server = Listener(Port);
    const TSocketHandle Client = Open(false, false);
    int32_t Length;
    const TSockAddr To = Loopback(Port, Length);
    ASSERT_TRUE(SocketConnect(Client, To, Length));
    const TSocketHandle Accepted = SocketAccept(Server, nullptr, nullptr);
    ASSERT_NE(Accepted, InvalidSocketHandle);
    Handles.push_back(Accepted);

    TSocketPollFd Item{Accepted, int16_t(pollev::RdNorm | pollev::RdBand), 0};
    // With a timeout of 0 the poll returns at once, and nothing has been sent yet, so no item is
    // ready.
    EXPECT_EQ(SocketPoll(&Item, 1, 0), 0);
    EXPECT_EQ(Item.REvents, 0);
    ASSERT_EQ(SocketSend(Client, "x", 1), 1);
    // The 2000 ms are only an upper limit; the poll returns as soon as the byte arrives.
    EXPECT_EQ(SocketPoll(&Item, 1, 2000), 1);
    EXPECT_TRUE(Item.REvents & pollev::RdNorm);

    TSocketPollFd Writable{Client, pollev::WrNorm, 0};
    EXPECT_EQ(SocketPoll(&Writable, 1, 0), 1);
    EXPECT_EQ(Writable.REvents, pollev::WrNorm);
}

TEST_F(OsSocket, ConnectToClosedPortIsRefusedWithWinsockCode)
{
    // Probe stays open until TearDown, which keeps the port reserved so that no other process can
    // start listening on it during the test.
    const TSocketHandle Probe = Open(false, false);
    int32_t Length;
    const TSockAddr Any = Loopback(0, Length);
    ASSERT_TRUE(SocketBind(Probe, Any, Length));
    const uint16_t Port = LocalPort(Probe); // bound but not listening: nothing accepts there

    const TSocketHandle Client = Open(false, false);
    const TSockAddr To = Loopback(Port, Length);
    EXPECT_FALSE(SocketConnect(Client, To, Length));
    EXPECT_EQ(SocketLastError(), weConnRefused);
}

TEST_F(OsSocket, NonBlockingConnectReportsWouldBlockAndTheRefusalAsPendingError)
{
    const TSocketHandle Probe = Open(false, false);
    int32_t Length;
    const TSockAddr Any = Loopback(0, Length);
    ASSERT_TRUE(SocketBind(Probe, Any, Length));
    const TSockAddr To = Loopback(LocalPort(Probe), Length);

    const TSocketHandle Client = Open(false, false);
    ASSERT_TRUE(SocketSetNonBlocking(Client, true));
    // Loopback may deliver the refusal at once, and then weConnRefused is the right answer
    // already. Otherwise the connect is still under way, reported as weWouldBlock, and its end has
    // to be polled for.
    if (!SocketConnect(Client, To, Length)) {
        const int32_t Code = SocketLastError();
        if (Code != weConnRefused) {
            EXPECT_EQ(Code, weWouldBlock);
            TSocketPollFd Item{Client, pollev::WrNorm, 0};
            EXPECT_EQ(SocketPoll(&Item, 1, 5000), 1);
            int32_t Pending = 0, Size = 4;
            // Polling only tells that the connect has ended; the socket's error option holds how
            // it ended.
            ASSERT_TRUE(SocketGetOption(Client, sockopt::LevelSocket, sockopt::Error, &Pending, &Size));
            EXPECT_EQ(Pending, weConnRefused);
        }
    }
}

TEST_F(OsSocket, ConnectWithinATimeout)
{
    uint16_t Port = 0;
    // Nothing ever accepts from this listener, so each completed connect keeps occupying its
    // queue.
    Listener(Port, 0);
    int32_t Length;
    const TSockAddr To = Loopback(Port, Length);
    // A listener with a full queue drops further connects: the peer that never answers.
    bool Stalled = false;
    // How many connects fit a backlog of 0 depends on the network stack, so clients are added
    // until one times out, at most 16. They stay open, as closing them could free room in the
    // queue.
    for (int i = 0; i < 16 && !Stalled; ++i) {
        const TSocketHandle Client = Open(false, false);
        if (!SocketConnectWithin(Client, To, Length, 300)) {
            ASSERT_EQ(SocketLastError(), weTimedOut);
            Stalled = true;
        }
    }
    if (!Stalled) GTEST_SKIP() << "this network stack completes every connect to a full listener";

    const TSocketHandle Late = Open(false, false);
    const uint64_t Start = MonotonicMs();
    EXPECT_FALSE(SocketConnectWithin(Late, To, Length, 500));
    EXPECT_EQ(SocketLastError(), weTimedOut);
    // The limit is 50 ms below the requested 500 to allow for coarse timers; it still catches a
    // connect that gives up at once.
    EXPECT_GE(MonotonicMs() - Start, 450u);

    const TSocketHandle Probe = Open(false, false);
    const TSockAddr Any = Loopback(0, Length);
    ASSERT_TRUE(SocketBind(Probe, Any, Length));
    const TSockAddr Closed = Loopback(LocalPort(Probe), Length);
    const TSocketHandle Refused = Open(false, false);
    // A refusal must come through under its own code and not be turned into a timeout by the
    // waiting.
    EXPECT_FALSE(SocketConnectWithin(Refused, Closed, Length, 2000));
    EXPECT_EQ(SocketLastError(), weConnRefused);
}

TEST_F(OsSocket, UdpDatagramsCarryTheirSenderAndOversizeFails)
{
    const TSocketHandle A = Open(false, true);
    const TSocketHandle B = Open(false, true);
    int32_t Length;
    const TSockAddr Any = Loopback(0, Length);
    ASSERT_TRUE(SocketBind(A, Any, Length));
    ASSERT_TRUE(SocketBind(B, Any, Length));
    // Length is the same for each IPv4 loopback address, so one variable serves both the binds and
    // the sends.
    const TSockAddr ToB = Loopback(LocalPort(B), Length);

    ASSERT_EQ(SocketSendTo(A, "ping", 4, ToB, Length), 4);
    char Buffer[8] = {};
    TSockAddr From;
    int32_t FromLength = 0;
    ASSERT_EQ(SocketRecvFrom(B, Buffer, sizeof Buffer, &From, &FromLength), 4) << SocketLastError();
    EXPECT_EQ(std::string(Buffer, 4), "ping");
    EXPECT_EQ(SockAddrPort(From), LocalPort(A));
    EXPECT_EQ(FromLength, SockAddrLenIPv4);

    ASSERT_EQ(SocketSendTo(A, "0123456789", 10, ToB, Length), 10);
    // Ten bytes meet a buffer of four: as on Winsock this is an error, not a silently shortened
    // datagram of 4 bytes.
    EXPECT_EQ(SocketRecvFrom(B, Buffer, 4, &From, &FromLength), -1);
    EXPECT_EQ(SocketLastError(), weMsgSize);
}

TEST_F(OsSocket, TimeoutOptionEndsABlockedReceiveWithTimedOut)
{
    const TSocketHandle A = Open(false, true);
    int32_t Length;
    const TSockAddr Any = Loopback(0, Length);
    ASSERT_TRUE(SocketBind(A, Any, Length));
    const uint32_t Ms = 200;
    // The timeout is passed as Winsock takes it, a 4-byte count of milliseconds. Nobody sends to
    // this socket, so only the timeout can end the receive.
    ASSERT_TRUE(SocketSetOption(A, sockopt::LevelSocket, sockopt::RcvTimeo, &Ms, 4));
    char Buffer[4];
    const uint64_t Start = MonotonicMs();
    EXPECT_EQ(SocketRecv(A, Buffer, sizeof Buffer), -1);
    EXPECT_EQ(SocketLastError(), weTimedOut);
    EXPECT_GE(MonotonicMs() - Start, 150u);
}

TEST_F(OsSocket, UnknownOptionIsRefused)
{
    const TSocketHandle A = Open(false, true);
    const int32_t On = 1;
    // The refusal must come as an error code of its own, while the known options below are
    // accepted at both the socket and the IP level.
    EXPECT_FALSE(SocketSetOption(A, sockopt::LevelSocket, 0x7777, &On, 4));
    EXPECT_EQ(SocketLastError(), weNoProtoOpt);
    EXPECT_TRUE(SocketSetOption(A, sockopt::LevelSocket, sockopt::Broadcast, &On, 4));
    EXPECT_TRUE(SocketSetOption(A, sockopt::LevelSocket, sockopt::ReuseAddr, &On, 4));
    EXPECT_TRUE(SocketSetOption(A, sockopt::LevelIp, sockopt::IpMulticastTtl, &On, 4));
}

TEST(OsSocketAddress, ParseAndFormatNumericForms)
{
    uint8_t Bytes[16] = {};
    ASSERT_TRUE(SocketParseAddress(false, "192.0.2.7", Bytes));
    EXPECT_EQ(Bytes[0], 192);
    EXPECT_EQ(Bytes[3], 7);
    EXPECT_EQ(SocketFormatAddress(false, Bytes), "192.0.2.7");

    // An IPv4-mapped address has bytes 10 and 11 set to 0xFF and the IPv4 address in the last
    // four; formatting gives lower case and keeps the dotted tail.
    ASSERT_TRUE(SocketParseAddress(true, "::FFFF:192.0.2.1", Bytes));
    EXPECT_EQ(Bytes[10], 0xFF);
    EXPECT_EQ(SocketFormatAddress(true, Bytes), "::ffff:192.0.2.1");
    ASSERT_TRUE(SocketParseAddress(true, "2001:db8:0:0:0:0:0:1", Bytes));
    EXPECT_EQ(SocketFormatAddress(true, Bytes), "2001:db8::1");

    for (const char* Bad : {"", "1.2.3", "1.2.3.256", "localhost", "fe80::1%1", "1::2::3", " 1.2.3.4"}) {
        SCOPED_TRACE(Bad);
        // A colon selects the IPv6 parser, so "fe80::1%1" and "1::2::3" are tried as IPv6 and the
        // other texts as IPv4.
        EXPECT_FALSE(SocketParseAddress(std::strchr(Bad, ':') != nullptr, Bad, Bytes));
    }
}

TEST(OsSocketAddress, SockAddrLayoutIsWinsocks)
{
    const uint8_t V6[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    TSockAddr Addr;
    // 28 bytes are family 2, port 2, flow information 4, address 16 and scope 4. Hence the address
    // starts at byte 8 and the scope at byte 24, while the port lies in network order: 0x12 before
    // 0x34.
    EXPECT_EQ(MakeSockAddrIPv6(Addr, V6, 0x1234, 7), 28);
    EXPECT_EQ(Addr.Bytes[0], 23);
    EXPECT_EQ(Addr.Bytes[2], 0x12);
    EXPECT_EQ(Addr.Bytes[3], 0x34);
    EXPECT_EQ(Addr.Bytes[8], 0xfe);
    EXPECT_EQ(Addr.Bytes[24], 7);
    EXPECT_EQ(SockAddrPort(Addr), 0x1234);
    EXPECT_EQ(SockAddrScopeId(Addr), 7u);
}

TEST(OsSocketResolve, NumericAndLocalNames)
{
    ASSERT_EQ(SocketStartup(), 0);
    std::vector<TResolvedAddress> Out;
    ASSERT_EQ(SocketResolve("127.0.0.1", "80", false, Out), 0);
    ASSERT_EQ(Out.size(), 1u);
    EXPECT_EQ(SockAddrFamily(Out[0].Addr), SockFamilyIPv4);
    EXPECT_EQ(SockAddrPort(Out[0].Addr), 80);
    EXPECT_EQ(Out[0].Length, SockAddrLenIPv4);

    ASSERT_EQ(SocketResolve("::1", "8703", true, Out), 0);
    // Out still held the IPv4 result, so a size of 1 also shows that a lookup replaces the earlier
    // contents.
    ASSERT_EQ(Out.size(), 1u);
    EXPECT_EQ(SockAddrFamily(Out[0].Addr), SockFamilyIPv6);
    EXPECT_EQ(Out[0].Length, SockAddrLenIPv6);

    ASSERT_EQ(SocketResolve("localhost", "1", false, Out), 0);
    EXPECT_FALSE(Out.empty());
    SocketCleanup();
}

TEST(OsSocketResolve, UnknownNameFails)
{
    // Where the lookup would be sent to a name server outside, the result would depend on the
    // network, so the test is skipped.
    if (!testkit::NameLookupStaysLocal()) GTEST_SKIP() << testkit::NameLookupLeavesMachine;
    ASSERT_EQ(SocketStartup(), 0);
    std::vector<TResolvedAddress> Out;
    EXPECT_NE(SocketResolve("no-such-host.invalid", "1", false, Out), 0);
    EXPECT_TRUE(Out.empty());
    SocketCleanup();
}

} // namespace

/*
 * Checks the plain socket transport against a real loopback connection: bytes, time-out and
 * connection state must pass through to the socket it owns. A second test covers the argument
 * errors, which need no server.
 */
#include "Wirrel.Transport.Sync.h"

#include "Testkit.ScriptedServer.h"

#include <gtest/gtest.h>

using namespace wirrel;
using namespace wirrel::test;

TEST(WirrelSocketTransport, PassesBytesAndStateThroughToItsSocket)
{
    // Echoes exactly three bytes, matching the single write below.
    TScriptedServer Server([&](TWirrelTcpSocket& Connection, int) {
        char Buffer[3];
        Connection.ReceiveExact(Buffer, 3);
        Connection.Send(Buffer, 3);
    });
    auto Socket = std::make_unique<TWirrelTcpSocket>();
    Socket->Connect("127.0.0.1", Server.Port());
    TWirrelSocketTransport Transport(std::move(Socket));
    Transport.SetTimeout(2000);
    EXPECT_EQ(Transport.Socket().Timeout(), 2000);
    EXPECT_TRUE(Transport.Connected());
    EXPECT_FALSE(Transport.IsSecure());
    EXPECT_EQ(Transport.PeerCertificateCount(), 0);

    Transport.Write("abc", 3);
    char Buffer[3];
    // A stream read may return fewer bytes than asked for, so the loop adds up the parts until all
    // three have arrived.
    uint64_t Got = 0;
    while (Got < 3) Got += Transport.Read(Buffer + Got, 3 - Got);
    EXPECT_EQ(std::string(Buffer, 3), "abc");
    Transport.Close();
    EXPECT_FALSE(Transport.Connected());
}

TEST(WirrelSocketTransport, ArgumentErrors)
{
    try {
        TWirrelSocketTransport Transport(nullptr);
        FAIL();
    } catch (const platform::EArgumentException& E) {
        EXPECT_EQ(E.Message(), "socket");
    }
    // An unconnected socket is enough here: there are no peer certificates, so even index 0 is out
    // of range.
    TWirrelSocketTransport Transport(std::make_unique<TWirrelTcpSocket>());
    try {
        Transport.PeerCertificate(0);
        FAIL();
    } catch (const platform::EArgumentOutOfRange& E) {
        EXPECT_EQ(E.Message(), "peer certificate index 0 is out of range");
    }
}

#pragma once
// A peer on 127.0.0.1 that answers one byte at a time, each well within any read time-out, so that
// only a client's overall deadline ends the exchange.

#include "Testkit.ScriptedServer.h"

#include <atomic>
#include <functional>
#include <string>

namespace tallyra::test {

class TDripServer {
public:
    // Script runs per connection and calls Drip where the answer starts to trickle.
    using TScript = std::function<void(TDripServer& Server, wirrel::TWirrelTcpSocket& Connection)>;

    explicit TDripServer(TScript Script)
        : FServer([this, Script](wirrel::TWirrelTcpSocket& Connection, int) { Script(*this, Connection); })
    {}
    ~TDripServer() { FStop = true; }

    // An HTTP server that reads the request head, sends Before, then drips Pattern.
    static TScript Http(std::string Before, std::string Pattern)
    {
        return [Before, Pattern](TDripServer& Server, wirrel::TWirrelTcpSocket& Connection) {
            if (!wirrel::test::ReadRequest(Connection).empty()) Server.Drip(Connection, Before, Pattern);
        };
    }

    // Sends Before whole, then Pattern over and over, a byte every 50 ms, until the client hangs up
    // or the test ends; gives up after a minute, so that a client without a deadline ends too, and
    // Exhausted tells.
    void Drip(wirrel::TWirrelTcpSocket& Connection, const std::string& Before, const std::string& Pattern)
    {
        wirrel::test::SendText(Connection, Before);
        char Sink[512];
        for (size_t Elapsed = 0, At = 0; !FStop; Elapsed += 50, At = (At + 1) % Pattern.size()) {
            if (Elapsed >= 60000) {
                FExhausted = true;
                return;
            }
            if (Connection.WaitReadable(50) && Connection.Receive(Sink, sizeof Sink) == 0) return;
            Connection.Send(&Pattern[At], 1);
        }
    }

    uint16_t Port() const { return FServer.Port(); }
    std::string Url(const std::string& Path = "/") const { return FServer.Url(Path); }
    // The client ended only because the server did.
    bool Exhausted() const { return FExhausted; }

private:
    std::atomic<bool> FStop{false};
    std::atomic<bool> FExhausted{false};
    wirrel::test::TScriptedServer FServer;
};

} // namespace tallyra::test

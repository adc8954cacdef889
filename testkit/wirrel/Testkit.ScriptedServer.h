#pragma once
// A scripted TCP peer on 127.0.0.1 for the socket, HTTP and SMTP tests and the device tests above
// them: it accepts connections on a port of the system's choosing, one after the other on its own thread, and runs a handler per
// connection that reads and writes bytes as the test scripts them.

#include "Wirrel.Sync.h"

#include "Os.Socket.h"

#include <atomic>
#include <cstring>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wirrel::test {

inline uint16_t LocalPort(const TWirrelSocketBase& Socket)
{
    platform::TSockAddr Addr;
    int32_t Length = 0;
    if (!platform::SocketGetLocalAddress(Socket.Handle(), Addr, Length)) return 0;
    return platform::SockAddrPort(Addr);
}

// A port on 127.0.0.1 where nothing listens (bound, then closed).
inline uint16_t ClosedPort()
{
    TWirrelTcpSocket Probe;
    Probe.Bind("127.0.0.1", 0);
    return LocalPort(Probe);
}

inline void SendText(TWirrelTcpSocket& Socket, const std::string& Text)
{
    if (!Text.empty()) Socket.Send(Text.data(), Text.size());
}

inline void SleepMs(int Ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

// Reads one request head and its Content-Length body; empty when the peer closed first.
inline std::string ReadRequest(TWirrelTcpSocket& Socket)
{
    std::string Data;
    char c;
    while (Data.size() < 4 || Data.compare(Data.size() - 4, 4, "\r\n\r\n") != 0) {
        if (Socket.Receive(&c, 1) == 0) return {};
        Data += c;
    }
    size_t Length = 0;
    for (const char* Name : {"\r\nContent-Length: ", "\r\ncontent-length: "}) {
        const size_t At = Data.find(Name);
        if (At != std::string::npos) Length = std::stoul(Data.substr(At + std::strlen(Name)));
    }
    std::string Body(Length, '\0');
    if (Length) Socket.ReceiveExact(Body.data(), Length);
    return Data + Body;
}

// A listener on 127.0.0.1 whose accept queue is full, so that further connects never complete:
// the peer that does not answer, on loopback. Stalled() is false where the network stack
// completes every connect regardless (the test then has nothing to show).
class TFullListener {
public:
    TFullListener()
    {
        FListener.Bind("127.0.0.1", 0);
        FListener.Listen(0);
        for (int i = 0; i < 16 && !FStalled; ++i) {
            auto Socket = std::make_unique<TWirrelTcpSocket>();
            Socket->SetConnectTimeout(300);
            try {
                Socket->ConnectTo(TEndpoint{afIPv4, "127.0.0.1", Port(), 0});
                FFillers.push_back(std::move(Socket));
            } catch (const EWirrelTimeoutError&) {
                FStalled = true;
            }
        }
    }
    bool Stalled() const { return FStalled; }
    uint16_t Port() const { return LocalPort(FListener); }

private:
    TWirrelTcpSocket FListener;
    std::vector<std::unique_ptr<TWirrelTcpSocket>> FFillers;
    bool FStalled = false;
};

class TScriptedServer {
public:
    // Handler gets the accepted connection and its 0-based number.
    using THandler = std::function<void(TWirrelTcpSocket& Connection, int Index)>;

    explicit TScriptedServer(THandler Handler) : FHandler(std::move(Handler))
    {
        FListener.Bind("127.0.0.1", 0);
        FListener.Listen(16);
        FPort = LocalPort(FListener);
        FThread = std::thread([this] { Run(); });
    }

    ~TScriptedServer()
    {
        FStop = true;
        FThread.join();
    }

    uint16_t Port() const { return FPort; }
    int Connections() const { return FConnections; }
    std::string Url(const std::string& Path = "/") const { return "http://127.0.0.1:" + std::to_string(FPort) + Path; }

    void Record(const std::string& Request)
    {
        std::lock_guard<std::mutex> Guard(FLock);
        FRequests.push_back(Request);
    }
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> Guard(FLock);
        return FRequests;
    }

private:
    void Run()
    {
        while (!FStop) {
            try {
                if (!FListener.WaitReadable(20)) continue;
                std::unique_ptr<TWirrelTcpSocket> Connection = FListener.Accept();
                Connection->SetTimeout(5000);
                const int Index = FConnections++;
                FHandler(*Connection, Index);
            } catch (const EWirrelException&) {
                // A client that went away mid-script ends that connection only.
            }
        }
    }

    THandler FHandler;
    TWirrelTcpSocket FListener;
    uint16_t FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FConnections{0};
    std::mutex FLock;
    std::vector<std::string> FRequests;
    std::thread FThread;
};

} // namespace wirrel::test

/*
 * Holds the part of the process kit that does not depend on the host: random names, file reading,
 * port probing and the life of a peer process. A peer is launched by Start, watched through the
 * files it writes by WaitForPorts or WaitForFile, and ended by Stop. FStarted tells Stop whether
 * there is a process to end.
 */
#include "Testkit.Process.h"

#include "Os.Random.h"
#include "Os.Socket.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace testkit {

std::string TempName(const std::string& Prefix)
{
    const char* Dir = std::getenv("TALLYRA_BUILD_DIR");
    uint8_t R[4] = {};
    platform::SystemRandomFill(R, sizeof R);
    char Suffix[16];
    std::snprintf(Suffix, sizeof Suffix, "-%02x%02x%02x%02x", R[0], R[1], R[2], R[3]);
    // An unset, empty or relative directory falls back to /tmp, so the result is an absolute path.
    return std::string(Dir && *Dir == '/' ? Dir : "/tmp") + "/" + Prefix + Suffix;
}

std::string ReadFileText(const std::string& UnixPath)
{
    std::ifstream In(LocalPath(UnixPath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

uint16_t FreeLoopbackPort(bool Udp)
{
    platform::SocketStartup();
    const platform::TSocketHandle Socket = platform::SocketCreate(false, Udp);
    if (Socket == platform::InvalidSocketHandle) return 0;
    const uint8_t Loopback[4] = {127, 0, 0, 1};
    platform::TSockAddr Addr;
    const int32_t Length = platform::MakeSockAddrIPv4(Addr, Loopback, 0);
    uint16_t Port = 0;
    platform::TSockAddr Bound;
    int32_t BoundLength = 0;
    if (platform::SocketBind(Socket, Addr, Length) && platform::SocketGetLocalAddress(Socket, Bound, BoundLength))
        Port = platform::SockAddrPort(Bound);
    platform::SocketClose(Socket);
    return Port;
}

bool TPeerProcess::Start(const std::vector<std::string>& Args)
{
    // Ends a peer left from an earlier Start, whose FProcess would otherwise be overwritten and
    // lost.
    Stop(0);
    FError.clear();
    FPorts.clear();
    FStarted = StartUnixProcess(Args, FProcess, FError);
    return FStarted;
}

namespace {

// Waits by the clock rather than by counting sleeps, which a disturbed sleep could cut short.
bool PollUntil(int Ms, const std::function<bool()>& Done)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    for (;;) {
        // Done is asked before the clock is read, so even Ms 0 tests the condition once.
        if (Done()) return true;
        if (std::chrono::steady_clock::now() >= Deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

} // namespace

bool TPeerProcess::WaitForPorts(const std::string& PortFile, size_t Count, int Ms)
{
    if (PollUntil(Ms, [&] {
            std::ifstream In(LocalPath(PortFile));
            std::vector<uint16_t> Ports;
            int Value = 0;
            while (Ports.size() < Count && In >> Value) Ports.push_back(uint16_t(Value));
            // The file is read afresh at each poll. With Count 2 and one number written so far,
            // the sizes differ, FPorts stays untouched and polling goes on.
            if (Ports.size() != Count) return false;
            FPorts = Ports;
            return true;
        }))
        return true;
    FError = "the peer did not report its port in " + PortFile;
    return false;
}

bool TPeerProcess::WaitForFile(const std::string& File, int Ms)
{
    if (PollUntil(Ms, [&] { return !ReadFileText(File).empty(); })) return true;
    FError = "the peer did not write " + File;
    return false;
}

void TPeerProcess::Stop(int GraceMs)
{
    if (!FStarted) return;
    // Cleared first, so a second Stop, such as the destructor's, returns at once.
    FStarted = false;
    EndUnixProcess(FProcess, GraceMs);
    FProcess = 0;
}

} // namespace testkit

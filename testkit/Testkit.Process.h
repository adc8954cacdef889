#pragma once
// Peer processes of the Linux side for tests (Python's servers, openssl, snmpd): started with a
// port of their own, found by probing or reported by the peer, and stopped with the test. In the
// windows build Wine starts the Unix program; paths are Unix paths either way.

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

// Args[0] is the Unix path of the program. False with a reason when it cannot start.
bool StartUnixProcess(const std::vector<std::string>& Args, intptr_t& Process, std::string& Error);
// Waits up to Ms for the process to end, then stops it; releases the handle.
void EndUnixProcess(intptr_t Process, int Ms);
// A Unix path as this build's file functions take it.
std::string LocalPath(const std::string& UnixPath);
// Runs Script with /bin/sh on the Linux side (no double quotes in it) and returns its exit status,
// or -1 when it could not start or did not finish within Ms; Output gets what it printed.
int RunUnixScript(const std::string& Script, std::string& Output, int Ms = 30000);

// A fresh Unix path in the build folder (or /tmp): Prefix, "-" and eight random hex digits, so
// that tests run in parallel do not share their files.
std::string TempName(const std::string& Prefix);
// The whole content of a file named by its Unix path; empty when it cannot be read.
std::string ReadFileText(const std::string& UnixPath);

// A port on 127.0.0.1 that was free a moment ago (bound to port 0, then closed), TCP or UDP; 0
// when no socket could be bound. For peers that cannot report the port they bound themselves:
// the start-up is retried on another port when the peer finds it taken after all.
uint16_t FreeLoopbackPort(bool Udp = false);

// One peer process, ended with the object.
class TPeerProcess {
public:
    TPeerProcess() = default;
    ~TPeerProcess() { Stop(0); }
    TPeerProcess(const TPeerProcess&) = delete;
    TPeerProcess& operator=(const TPeerProcess&) = delete;

    // Starts Args (Args[0] a Unix path); false with Error() set.
    bool Start(const std::vector<std::string>& Args);
    // Waits up to Ms for the peer to write Count port numbers into PortFile (a Unix path): peers
    // bind port 0 and report what they got, so parallel runs never collide. False with Error() set.
    bool WaitForPorts(const std::string& PortFile, size_t Count = 1, int Ms = 10000);
    // Waits up to Ms until File (a Unix path) exists and is not empty.
    bool WaitForFile(const std::string& File, int Ms = 10000);
    // The I-th reported port (0 before WaitForPorts succeeded).
    uint16_t Port(size_t I = 0) const { return I < FPorts.size() ? FPorts[I] : 0; }
    // Waits GraceMs for the process to end by itself, then ends it.
    void Stop(int GraceMs);
    bool Started() const { return FStarted; }
    const std::string& Error() const { return FError; }

private:
    intptr_t FProcess = 0;
    bool FStarted = false;
    std::vector<uint16_t> FPorts;
    std::string FError;
};

} // namespace testkit

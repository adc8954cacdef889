#pragma once
// Starts a helper program of the Linux side for a test (a real peer such as Python's HTTP
// server). In the windows build Wine starts the Unix program; paths are Unix paths either way.

#include <cstdint>
#include <string>
#include <vector>

namespace wirrel::test {

// Args[0] is the Unix path of the program. False with a reason when it cannot start.
bool StartUnixProcess(const std::vector<std::string>& Args, intptr_t& Process, std::string& Error);
// Waits up to Ms for the process to end, then stops it; releases the handle.
void EndUnixProcess(intptr_t Process, int Ms);
// A Unix path as this build's file functions take it.
std::string LocalPath(const std::string& UnixPath);

} // namespace wirrel::test

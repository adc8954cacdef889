#pragma once
// Starts a helper program of the Linux side for a test (a real peer such as Python's HTTP
// server). In the windows build Wine starts the Unix program; paths are Unix paths either way.

#include "Os.Random.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace wirrel::test {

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
inline std::string TempName(const std::string& Prefix) {
    const char* Dir = std::getenv("TALLYRA_BUILD_DIR");
    uint8_t R[4] = {};
    platform::SystemRandomFill(R, sizeof R);
    char Suffix[16];
    std::snprintf(Suffix, sizeof Suffix, "-%02x%02x%02x%02x", R[0], R[1], R[2], R[3]);
    return std::string(Dir && *Dir == '/' ? Dir : "/tmp") + "/" + Prefix + Suffix;
}

// The whole content of a file; empty when it cannot be read.
inline std::string ReadFileText(const std::string& UnixPath) {
    std::ifstream In(LocalPath(UnixPath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

} // namespace wirrel::test

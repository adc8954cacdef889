/*
 * Shell helpers for the oracle tests: HaveTool looks up a program through RunTool, and TempPath
 * puts the process id into the name so that parallel runs keep apart.
 */
#pragma once
// Runs a host tool (python3, openssl) and captures its output; host build only.

#include <array>
#include <cstdio>
#include <string>

namespace wirrel::test {

inline bool RunTool(const std::string& Command, std::string& Output)
{
    Output.clear();
    FILE* p = popen((Command + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return false;
    std::array<char, 4096> Buffer{};
    size_t n;
    while ((n = fread(Buffer.data(), 1, Buffer.size(), p)) > 0) Output.append(Buffer.data(), n);
    // Success needs exit status 0; on failure Output still holds whatever was read.
    return pclose(p) == 0;
}

inline bool HaveTool(const std::string& Name)
{
    std::string Out;
    return RunTool("command -v " + Name, Out) && !Out.empty();
}

inline std::string TempPath(const std::string& Name)
{
    const char* Dir = std::getenv("TMPDIR");
    return std::string(Dir ? Dir : "/tmp") + "/wirrel_crypto_" + std::to_string(getpid()) + "_" + Name;
}

} // namespace wirrel::test

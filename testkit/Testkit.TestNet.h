#pragma once
// One pair of the test network (scripts/testnet) for a test: the near end, an interface with an
// address and a hardware address in the tests' own network namespace, and the far end in a child
// namespace that answers ARP and ping. Traffic a test sends to Far leaves through Interface and
// nowhere else. Made by the constructor, removed by the destructor.

#include "Testkit.Process.h"
#include "Os.Random.h"

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace testkit {

class TTestNet {
public:
    // Prefix: up to three letters or digits, before a random part that keeps tests run at once apart.
    // Without DefaultRoute the routing of the namespace stays as it is.
    explicit TTestNet(const std::string& Prefix, bool DefaultRoute = false)
    {
        uint8_t R[4] = {};
        platform::SystemRandomFill(R, sizeof R);
        char Suffix[9];
        std::snprintf(Suffix, sizeof Suffix, "%02x%02x%02x%02x", R[0], R[1], R[2], R[3]);
        Name = Prefix + Suffix;
        std::string Output;
        const int Status = RunUnixScript(Script() + " up " + Name + (DefaultRoute ? "" : " --no-route"), Output);
        if (Status != 0) {
            Error = Status < 0 ? "scripts/testnet did not finish" : Output;
            while (!Error.empty() && Error.back() == '\n') Error.pop_back();
            return;
        }
        std::map<std::string, std::string> Values;
        std::istringstream Lines(Output);
        for (std::string Line; std::getline(Lines, Line);)
            if (const size_t Eq = Line.find('='); Eq != std::string::npos)
                Values[Line.substr(0, Eq)] = Line.substr(Eq + 1);
        Interface = Values["TESTNET_IF"];
        FarInterface = Values["TESTNET_FAR_IF"];
        Namespace = Values["TESTNET_NS"];
        Near = Values["TESTNET_NEAR"];
        Far = Values["TESTNET_FAR"];
        Mac = Values["TESTNET_MAC"];
        FarMac = Values["TESTNET_FAR_MAC"];
        Ready = !Interface.empty() && !Near.empty() && !Far.empty() && !Mac.empty();
        if (!Ready) Error = "scripts/testnet printed no settings: " + Output;
    }
    ~TTestNet()
    {
        std::string Ignored;
        RunUnixScript(Script() + " down " + Name, Ignored);
    }
    TTestNet(const TTestNet&) = delete;
    TTestNet& operator=(const TTestNet&) = delete;

    bool Ready = false;
    std::string Error; // why not Ready: scripts/testnet's own words (no root, not in the tests' namespace)
    std::string Name;
    std::string Interface, FarInterface, Namespace; // Linux names of the two ends and the child namespace
    std::string Near, Far; // dotted IPv4 addresses of the two ends
    std::string Mac, FarMac; // "02:74:6e:.."

private:
    static std::string Script() { return std::string(TALLYRA_SOURCE_DIR) + "/scripts/testnet"; }
};

} // namespace testkit

// Address text forms checked against the C library (inet_pton / inet_ntop) and against Python's
// ipaddress module. Deliberate differences, each pinned by the cases below:
// - white space anywhere in the text is dropped before parsing (both oracles reject it);
// - IPv4 parts may carry leading zeros and stay decimal ("010" is ten; both oracles reject);
// - "::" may stand for no group at all, as in 1:2:3:4::5:6:7:8 (both oracles reject);
// - no dotted IPv4 tail is read (::ffff:1.2.3.4) or written (inet_ntop writes one for mapped
//   and compatible addresses);
// - a lone zero group is compressed (2001:db8::1:1:1:1:1), which RFC 5952 section 4.2.2 and
//   both oracles leave written out as ":0:";
// - a scope is an interface index: a name must name an interface, "+7" reads as 7 and "0" means
//   no scope (ipaddress keeps the scope as opaque text).

#include "NetUtil.h"

#include <arpa/inet.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

using namespace tallyra;

namespace {

std::string Hex(const std::vector<uint8_t>& Bytes)
{
    static const char Digits[] = "0123456789abcdef";
    std::string s;
    for (const uint8_t b : Bytes) {
        s += Digits[b >> 4];
        s += Digits[b & 15];
    }
    return s;
}

// Addresses with many zero groups, so that every compression case comes up.
TIn6_addr RandomIPv6(std::mt19937& Random)
{
    TIn6_addr a;
    for (int g = 0; g < 8; ++g) {
        const uint32_t r = Random();
        const uint16_t Group = (r & 3) != 0 ? 0 : uint16_t(r >> 16) >> (r >> 2 & 15);
        a.Bytes[2 * g] = uint8_t(Group >> 8);
        a.Bytes[2 * g + 1] = uint8_t(Group);
    }
    return a;
}

int LongestZeroRun(const TIn6_addr& a)
{
    int Best = 0, Run = 0;
    for (int g = 0; g < 8; ++g) {
        Run = a.Bytes[2 * g] == 0 && a.Bytes[2 * g + 1] == 0 ? Run + 1 : 0;
        Best = std::max(Best, Run);
    }
    return Best;
}

// inet_ntop writes these with a dotted IPv4 tail.
bool NtopWritesDotted(const TIn6_addr& a)
{
    static const uint8_t Zero[12] = {};
    static const uint8_t Mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(a.Bytes, Mapped, 12) == 0) return true;
    return std::memcmp(a.Bytes, Zero, 12) == 0 && (a.Bytes[12] | a.Bytes[13]) != 0;
}

std::string RunCommand(const std::string& Command)
{
    std::string Output;
    FILE* Pipe = popen(Command.c_str(), "r");
    if (!Pipe) return "cannot start: " + Command;
    char Buffer[512];
    while (fgets(Buffer, sizeof(Buffer), Pipe)) Output += Buffer;
    const int Status = pclose(Pipe);
    return (Status == 0 ? "OK\n" : "FAILED\n") + Output;
}

} // namespace

TEST(NetUtilOracle, IPv6AgainstInetNtopAndPton)
{
    std::mt19937 Random(20261216);
    int Identical = 0;
    for (int i = 0; i < 20000; ++i) {
        const TIn6_addr a = RandomIPv6(Random);
        const std::string Ours = IPv6ToStr(a);
        SCOPED_TRACE(Ours);

        in6_addr Back;
        ASSERT_EQ(inet_pton(AF_INET6, Ours.c_str(), &Back), 1);
        ASSERT_EQ(std::memcmp(&Back, a.Bytes, 16), 0);

        char Text[INET6_ADDRSTRLEN];
        ASSERT_NE(inet_ntop(AF_INET6, a.Bytes, Text, sizeof(Text)), nullptr);
        TIn6_addr Parsed;
        if (NtopWritesDotted(a)) {
            EXPECT_FALSE(TryStrToIPv6(Text, Parsed)) << Text;
            continue;
        }
        ASSERT_TRUE(TryStrToIPv6(Text, Parsed)) << Text;
        EXPECT_EQ(std::memcmp(Parsed.Bytes, a.Bytes, 16), 0) << Text;
        if (LongestZeroRun(a) != 1) {
            EXPECT_EQ(Ours, Text);
            ++Identical;
        } else {
            EXPECT_NE(Ours, Text);
        }
    }
    EXPECT_GT(Identical, 10000);
}

TEST(NetUtilOracle, IPv4AgainstInetNtopAndPton)
{
    std::mt19937 Random(4);
    for (int i = 0; i < 20000; ++i) {
        const uint32_t Addr = Random();
        char Text[INET_ADDRSTRLEN];
        ASSERT_NE(inet_ntop(AF_INET, &Addr, Text, sizeof(Text)), nullptr);
        ASSERT_EQ(IPv4ToStr(Addr), Text);
        TIPAddr Parsed;
        ASSERT_TRUE(TryStrToIPAddr(Text, Parsed));
        ASSERT_EQ(Parsed.IPv4, Addr);
    }
}

TEST(NetUtilOracle, AcceptanceAgainstInetPton)
{
    // Texts where we agree with inet_pton, and the deliberate differences.
    struct TCase {
        const char* Text;
        bool Differs;
    };
    const TCase Cases[] = {
        {"1.2.3.4", false},
        {"255.255.255.255", false},
        {"256.1.1.1", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"1..2.3", false},
        {"::", false},
        {"::1", false},
        {"1::", false},
        {"1:2:3:4:5:6:7:8", false},
        {"1:2:3:4:5:6:7", false},
        {"1::2::3", false},
        {":1::2", false},
        {"1::2:", false},
        {"12345::", false},
        {"g::", false},
        {"1:2:3:4:5:6:7::", false},
        {"::2:3:4:5:6:7:8", false},
        {"010.0.0.1", true},
        {" 1.2.3.4", true},
        {"1:2:3:4::5:6:7:8", true},
        {"::ffff:1.2.3.4", true},
        {"::1.2.3.4", true},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Text);
        uint8_t Buffer[16];
        const bool Pton = inet_pton(AF_INET, c.Text, Buffer) == 1 || inet_pton(AF_INET6, c.Text, Buffer) == 1;
        TIPAddr a;
        const bool Ours = TryStrToIPAddr(c.Text, a);
        EXPECT_EQ(Ours != Pton, c.Differs);
        if (Ours && Pton) { EXPECT_EQ(std::memcmp(Buffer, a.ToBytes().data(), a.ToBytes().size()), 0); }
    }
}

TEST(NetUtilOracle, AgainstPythonIpaddress)
{
    struct TCase {
        const char* Tag;
        const char* Text;
    };
    const TCase Cases[] = {
        {"same", "192.168.1.1"},
        {"same", "0.0.0.0"},
        {"same", "255.255.255.255"},
        {"same", "192.168.1"},
        {"same", "192.168.1.256"},
        {"same", "1.2.3.4.5"},
        {"same", "::"},
        {"same", "::1"},
        {"same", "1::"},
        {"same", "2001:0db8:0000:0000:0000:0000:0000:0001"},
        {"same", "2001:DB8::ABCD"},
        {"same", "1:0:0:2:0:0:3:4"},
        {"same", "1:0:0:2:0:0:0:4"},
        {"same", "fe80::1%12"},
        {"same", "fe80::1%4294967295"},
        {"same", "::ffff:c0a8:101"},
        {"same", ":1::2"},
        {"same", "1::2::3"},
        {"same", "1:::2"},
        {"same", "1:2:3:4:5:6:7"},
        {"same", "1:2:3:4:5:6:7:8:9"},
        {"same", "12345::1"},
        {"same", "fe80::1%"},
        {"same", ""},
        {"ours-only", "010.0.0.1"},
        {"ours-only", " 192.168. 1.1 "},
        {"ours-only", "1:2:3:4::5:6:7:8"},
        {"ours-only", "fe80 ::1"},
        {"python-only", "::ffff:1.2.3.4"},
        {"python-only", "::1.2.3.4"},
        {"python-only", "fe80::1%no-such-interface-here"},
        {"text", "2001:db8:0:1:1:1:1:1"},
        {"text", "fe80::1%0"},
        {"text", "fe80::1%+7"},
    };

    std::string Lines;
    const auto Add = [&](const std::string& Tag, const std::string& Text) {
        TIPAddr a;
        std::string Ours = "-";
        if (TryStrToIPAddr(Text, a))
            Ours = Hex(a.ToBytes()) + "|" + (a.ScopeId ? std::to_string(a.ScopeId) : "") + "|" + IPAddrToStr(a);
        Lines += Tag + "\t" + Text + "\t" + Ours + "\n";
    };
    for (const auto& c : Cases) Add(c.Tag, c.Text);
    std::mt19937 Random(7);
    for (int i = 0; i < 2000; ++i) {
        const TIn6_addr a = RandomIPv6(Random);
        Add(LongestZeroRun(a) == 1 ? "text" : "same", IPv6ToStr(a));
        const uint32_t v4 = Random();
        Add("same", IPv4ToStr(v4));
    }

    const std::filesystem::path File =
        std::filesystem::temp_directory_path() / ("tallyra_collect_oracle_" + std::to_string(::getpid()) + ".txt");
    {
        std::ofstream Out(File, std::ios::binary);
        Out << Lines;
        ASSERT_TRUE(Out.good()) << "cannot write " << File;
    }
    const std::string Script = std::string(TALLYRA_TEST_DIR) + "/ipaddress_oracle.py";
    const std::string Result = RunCommand("python3 '" + Script + "' '" + File.string() + "' 2>&1");
    std::filesystem::remove(File);
    EXPECT_EQ(Result.substr(0, 3), "OK\n") << "python3 (needed as the ipaddress oracle):\n" << Result;
}

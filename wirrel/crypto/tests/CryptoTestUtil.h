/*
 * Supplies test code with byte strings from literals, records from vector files and a way to
 * repeat a check on each CPU path. VectorDir finds the installed vectors, ReadVectors turns a file
 * into maps of text, and Value converts a field of such a map into bytes. ForEachPath changes the
 * backend's CPU features, which are shared state, and puts them back at the end. The macros wrap
 * common expectations.
 */
#pragma once
// Helpers of the crypto tests: hex literals and the published vector files.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Wirrel.Crypto.Backend.h"
#include "Wirrel.Crypto.Cpu.h"
#include "Wirrel.Crypto.Functions.h"

namespace wirrel::test {

// Hexadecimal literal; spaces may group the octets.
inline TBytes Hex(const std::string& Text)
{
    std::string Digits;
    for (char c : Text)
        if (c != ' ') Digits += c;
    return HexToBytes(Digits);
}
// Goes through the colon-separated form, then drops the colons and lowers A to F by adding 32, so
// 'A' (65) becomes 'a' (97). Expected strings in tests must therefore be lower case without
// separators.
inline std::string ToHex(const TBytes& Bytes)
{
    std::string s = Bytes.empty() ? std::string() : BytesToHex(Bytes, ":");
    std::string Out;
    for (char c : s)
        if (c != ':') Out += static_cast<char>(c >= 'A' && c <= 'F' ? c + 32 : c);
    return Out;
}
inline TBytes Ascii(const std::string& Text)
{
    return TBytes(Text.begin(), Text.end());
}
// A vector field: hexadecimal, or text in double quotes.
inline TBytes Value(const std::string& Text)
{
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    // Two quotes with nothing between them give an empty value.
    if (Text.size() >= 2 && Text.front() == '"' && Text.back() == '"') return Ascii(Text.substr(1, Text.size() - 2));
    return HexToBytes(Text);
}

// Folder of the published vectors (python3-cryptography-vectors); empty when not installed.
inline std::string VectorDir()
{
    // Tried in order, so the environment variable wins over the installed folders, but only if the
    // probe file below can be opened there.
    std::vector<std::string> Candidates;
    if (const char* Env = std::getenv("WIRREL_CRYPTO_VECTORS")) Candidates.push_back(Env);
    Candidates.push_back("/usr/lib/python3/dist-packages/cryptography_vectors");
    Candidates.push_back("Z:/usr/lib/python3/dist-packages/cryptography_vectors");
    for (const auto& c : Candidates) {
        std::ifstream f(c + "/hashes/MD5/rfc-1321.txt");
        if (f.good()) return c;
    }
    return {};
}

using TVector = std::map<std::string, std::string>;

// Reads "Key = Value" records; a record begins at each StartKey line. "[K = V]" and "[K]" section
// lines are copied into every following record.
inline std::vector<TVector> ReadVectors(const std::string& RelativePath, const std::string& StartKey)
{
    std::vector<TVector> Result;
    std::ifstream f(VectorDir() + "/" + RelativePath);
    // A file that cannot be opened gives an empty list and no failure, so a caller has to check
    // for that itself.
    if (!f.good()) return Result;
    TVector Section;
    std::string Line;
    bool SectionOpen = false;
    while (std::getline(f, Line)) {
        while (!Line.empty() && (Line.back() == '\r' || Line.back() == ' ' || Line.back() == '\t')) Line.pop_back();
        size_t Start = Line.find_first_not_of(" \t");
        if (Start == std::string::npos || Line[Start] == '#') continue;
        Line = Line.substr(Start);
        if (Line[0] == '[') {
            // Section lines that follow each other add up; the first one after a record line
            // starts a new set and drops the old.
            if (!SectionOpen) Section.clear();
            SectionOpen = true;
            // For "[L = 20]" the bracket closes at index 7, so six characters are taken, "L = 20",
            // which then split into "L" and "20".
            std::string Body = Line.substr(1, Line.find(']') - 1);
            const size_t Eq = Body.find('=');
            if (Eq == std::string::npos) {
                // The brackets stay in the key, so a test can look up "[SHA-1]" without confusing
                // it with an ordinary field.
                Section["[" + Body + "]"] = "";
            } else {
                std::string K = Body.substr(0, Eq), V = Body.substr(Eq + 1);
                while (!K.empty() && K.back() == ' ') K.pop_back();
                while (!V.empty() && V.front() == ' ') V.erase(V.begin());
                Section[K] = V;
            }
            continue;
        }
        SectionOpen = false;
        const size_t Eq = Line.find('=');
        std::string K, V;
        // A line without an equals sign becomes a key with an empty value. Otherwise the first
        // sign splits the line and later ones stay in the value.
        if (Eq == std::string::npos) {
            K = Line;
        } else {
            K = Line.substr(0, Eq);
            V = Line.substr(Eq + 1);
        }
        while (!K.empty() && (K.back() == ' ' || K.back() == '\t')) K.pop_back();
        while (!V.empty() && (V.front() == ' ' || V.front() == '\t')) V.erase(V.begin());
        // Fields ahead of the first StartKey line still need a record to go into, hence the test
        // for an empty list. The new record starts as a copy of the section values.
        if (K == StartKey || Result.empty()) { Result.push_back(Section); }
        // A key that occurs again within a record, or that matches a section key, takes the later
        // value.
        Result.back()[K] = V;
    }
    return Result;
}

using TTestPath = TCpuPath;
inline std::vector<TTestPath> TestPaths()
{
    return CpuPaths();
}

// Runs Body once on each path, the backend switched to it (objects keyed inside Body use it).
template <class F> void ForEachPath(F&& Body)
{
    // Saves the features before the first switch and restores them in the destructor, so they
    // return even if Body throws. A fatal assertion in a lambda leaves just that lambda, and the
    // loop goes on to the next path.
    struct TRestore {
        TCpuFeatures Saved = BackendCpuFeatures();
        ~TRestore() { SetBackendCpuFeatures(Saved); }
    } Restore;
    for (const TTestPath& p : TestPaths()) {
        // Adds the path's name to any failure reported while Body runs.
        SCOPED_TRACE("path " + p.Name);
        SetBackendCpuFeatures(p.Features);
        Body(p);
    }
}

// GTEST_FAIL returns from the enclosing function, so this belongs directly in a test body or
// another function returning void. The do-while form makes it one statement that takes a
// semicolon.
#define WIRREL_REQUIRE_VECTORS()                                                                                       \
    do {                                                                                                               \
        if (::wirrel::test::VectorDir().empty())                                                                       \
            GTEST_FAIL() << "python3-cryptography-vectors is not installed (run scripts/setup)";                       \
    } while (0)

// Runs Body, expecting an exception of type E whose message is exactly Text.
#define EXPECT_THROW_MSG(Statement, E, Text)                                                                           \
    do {                                                                                                               \
        try {                                                                                                          \
            Statement;                                                                                                 \
            ADD_FAILURE() << "no exception, expected: " << (Text);                                                     \
        } catch (const E& Error) {                                                                                     \
            EXPECT_EQ(std::string(Error.what()), std::string(Text));                                                   \
        }                                                                                                              \
    } while (0)

} // namespace wirrel::test

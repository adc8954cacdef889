#pragma once
// The commands of every list of applications that look a program up outside: its folder in the
// file manager, its description in a web search.

#include <string>

namespace tallyra {

// Where "Search the Web" goes; the query is appended percent-encoded.
constexpr const char* WebSearchAddress = "https://duckduckgo.com/?q=";

class TProcessLookup {
public:
    // False when the system could not open it.
    bool SearchWeb(const std::string& Text);
    bool OpenFileLocation(const std::string& Path);
    // The address SearchWeb opens: RFC 3986 unreserved bytes kept, every other byte as %XX.
    static std::string SearchAddress(const std::string& Text);
};

TProcessLookup& ProcessLookup();

} // namespace tallyra

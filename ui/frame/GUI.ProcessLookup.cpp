/*
 * Builds the web search address for a text and passes addresses and file paths on to the system.
 */
#include "GUI.ProcessLookup.h"

#include "OSUtil.h"

namespace tallyra {

std::string TProcessLookup::SearchAddress(const std::string& Text)
{
    static const char Hex[] = "0123456789ABCDEF";
    std::string Address = WebSearchAddress;
    // Unsigned, so that for bytes from 0x80 up C >> 4 stays within 0..15 as an index into Hex.
    for (const unsigned char C : Text) {
        const bool Unreserved = (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') ||
                                C == '-' || C == '.' || C == '_' || C == '~';
        if (Unreserved) {
            Address += static_cast<char>(C);
        } else {
            // A space (0x20) becomes %20; a two-byte UTF-8 character such as C3 A9 becomes %C3%A9.
            Address += '%';
            Address += Hex[C >> 4];
            Address += Hex[C & 15];
        }
    }
    return Address;
}

bool TProcessLookup::SearchWeb(const std::string& Text)
{
    return GetOSUtil().ShellOpen(SearchAddress(Text));
}

bool TProcessLookup::OpenFileLocation(const std::string& Path)
{
    return !Path.empty() && GetOSUtil().ShowInExplorer(Path);
}

TProcessLookup& ProcessLookup()
{
    static TProcessLookup Lookup;
    return Lookup;
}

} // namespace tallyra

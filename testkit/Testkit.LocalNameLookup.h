#pragma once
// Whether looking up a name that no hosts file lists stays on this machine. In the tests' own
// network namespace (scripts/netns) host names come from the hosts file only, so such a name fails
// at once; elsewhere the lookup would ask the machine's resolver, a packet to outside, and the
// tests of unknown names skip.

#include <fstream>
#include <sstream>
#include <string>

namespace testkit {

inline bool NameLookupStaysLocal()
{
    // Wine looks names up through the C library of the Linux side.
#ifdef _WIN32
    std::ifstream In("Z:\\etc\\nsswitch.conf");
#else
    std::ifstream In("/etc/nsswitch.conf");
#endif
    std::string Line;
    while (std::getline(In, Line)) {
        Line = Line.substr(0, Line.find('#'));
        const size_t Start = Line.find_first_not_of(" \t");
        if (Start == std::string::npos || Line.compare(Start, 6, "hosts:") != 0) continue;
        std::istringstream Sources(Line.substr(Start + 6));
        std::string Source;
        bool Any = false, InAction = false;
        while (Sources >> Source) {
            // "[NOTFOUND=return]" and the like are actions, not sources.
            if (InAction || Source[0] == '[') {
                InAction = Source.back() != ']';
                continue;
            }
            if (Source != "files" && Source != "myhostname") return false;
            Any = true;
        }
        return Any;
    }
    return false; // without a hosts line the C library asks DNS
}

inline constexpr const char* NameLookupLeavesMachine =
    "an unknown name would go to the machine's resolver; run inside scripts/netns, where names come from the hosts "
    "file only";

} // namespace testkit

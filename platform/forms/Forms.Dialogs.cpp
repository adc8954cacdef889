/*
 * Turns a '|'-separated dialog filter into the NUL-separated, double-NUL-terminated list the Win32
 * file dialogs read, refusing text whose parts do not pair up.
 */
#include "Forms.Dialogs.h"

#include "Rtl.Exception.h"

namespace platform {

std::string FilterToSystem(const std::string& Filter)
{
    // An empty list still needs both terminating NULs.
    if (Filter.empty()) return std::string(2, '\0');
    std::vector<std::string> Parts{""};
    for (char c : Filter) {
        if (c == '|')
            Parts.emplace_back();
        else
            Parts.back() += c;
    }
    if (Parts.size() % 2 != 0) throw EConvertError("Filter \"" + Filter + "\" has a description without a pattern");
    std::string R;
    for (const std::string& P : Parts) {
        R += P;
        R += '\0';
    }
    R += '\0';
    return R;
}

} // namespace platform

/*
 * Keeps the copied text in one function-local static, so a write has no failure case.
 */
#include "Lantra.Clipboard.h"

namespace lantra {

namespace {
std::string& Held()
{
    static std::string Text;
    return Text;
}
} // namespace

std::string ClipboardText()
{
    return Held();
}

bool SetClipboardText(const std::string& Text)
{
    Held() = Text;
    return true;
}

} // namespace lantra

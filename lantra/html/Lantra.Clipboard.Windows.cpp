#include "Lantra.Clipboard.h"

#include "Forms.Clipbrd.h"
#include "Rtl.Exception.h"

namespace lantra {

// A clipboard held open by another program is no reason to fail a key press.
std::string ClipboardText()
{
    try {
        return platform::Clipboard().AsText();
    } catch (const platform::Exception&) {
        return {};
    }
}

bool SetClipboardText(const std::string& Text)
{
    try {
        platform::Clipboard().SetAsText(Text);
        return true;
    } catch (const platform::Exception&) {
        return false;
    }
}

} // namespace lantra

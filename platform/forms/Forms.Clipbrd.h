#pragma once
// The system clipboard (Unicode text).

#include <string>

namespace platform {

class TClipboard {
public:
    // Empty when the clipboard holds no text; EOSError when it cannot be opened.
    std::string AsText();
    void SetAsText(const std::string& Value);
    bool HasText();
    void Clear();
};

TClipboard& Clipboard();

} // namespace platform

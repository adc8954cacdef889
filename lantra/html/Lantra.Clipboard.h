#pragma once
// Plain text on the system clipboard for the editable text fields. The host build has no system
// clipboard; there the text stays in the process.

#include <string>

namespace lantra {

// Empty when the clipboard holds no text or cannot be read.
std::string ClipboardText();
// False when the clipboard could not be written.
bool SetClipboardText(const std::string& Text);

} // namespace lantra

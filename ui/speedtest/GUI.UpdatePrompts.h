#pragma once
// The update check's questions and messages in the program's HTML boxes, in the checker's own
// texts for the language given, and their installation on the checker.

#include <cstdint>
#include <string>

namespace tallyra {

class TOnlineUpdate;

// True when the user chose "Download Now".
bool AskDownloadUpdate(const std::string& Language, const std::string& Product, const std::string& LocalVersion,
                       const std::string& NewVersion);
// Kind 0 information, 1 error (true), 2 a question (true for "Check Automatically"); other kinds
// show nothing and answer true.
bool ShowUpdateMessage(const std::string& Language, uint8_t Kind, const std::string& Text);
// The checker asks and tells through the two above, in the translator's language of the moment.
void InstallUpdatePrompts(TOnlineUpdate& Checker);

} // namespace tallyra

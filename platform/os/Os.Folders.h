#pragma once
// Special folders of the machine. Paths are UTF-8 without a trailing separator.

#include <string>

namespace platform {

// The common application data folder (FOLDERID_ProgramData through SHGetKnownFolderPath). The POSIX
// half has no such folder; it uses the environment variable TALLYRA_COMMON_APPDATA, else
// $XDG_DATA_HOME, else $HOME/.local/share, else /tmp. SetCommonAppDataFolder overrides both
// halves (tests and portable runs); an empty text removes the override.
std::string CommonAppDataFolder();
void SetCommonAppDataFolder(const std::string& Path);

// The folder separator of the platform: '\\' on Windows, '/' elsewhere.
char PathSeparator();

} // namespace platform

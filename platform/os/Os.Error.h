#pragma once
// The system's own text for an error code. Codes are Win32 / Winsock codes on both platforms (the
// POSIX half maps errno onto them, see MapErrnoToWsa and MapErrnoToWin32).

#include <cstdint>
#include <string>

namespace platform {

// Set in a code that carries an errno value without a Win32 counterpart in its low 16 bits (bit 29
// is the application-defined bit of Win32 codes, so no system code collides with it).
constexpr int32_t ErrnoCarrierBit = 0x20000000;

// Windows: FormatMessageW from the system table in the user's default language, one trailing
// CR LF removed; where the system has no text for a code (Wine lacks the Winsock ones), the
// English text below. POSIX: that English text for the Winsock and common Win32 codes, strerror
// for errno values carried by MapErrnoToWsa/MapErrnoToWin32, else "Unknown error <code>".
std::string SystemErrorMessage(int32_t Code);

// The text Windows gives in English for the Winsock and common Win32 codes; null for others.
const char* EnglishSystemMessage(int32_t Code);

// Maps an errno value from a file or process call onto the Win32 code Windows reports for it
// (ENOENT -> 2, EACCES -> 5, EEXIST -> 80, ...); values without one as in MapErrnoToWsa.
int32_t MapErrnoToWin32(int Errno);

// The thread's last Win32 error (GetLastError); on POSIX errno mapped by MapErrnoToWin32.
int32_t LastSystemError();

} // namespace platform

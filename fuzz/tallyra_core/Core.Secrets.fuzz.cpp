// The stored settings password hash (a CONFIG value anyone with the database file can change):
//   [password] NUL [stored text]
// A stored text is read or refused without failing; one that is read is checked against the
// password when its iteration count is small enough for fuzzing speed, and a hash made of the
// password is always accepted for it.

#include "Core.Secrets.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tallyra;

namespace {

void Check(bool Condition)
{
    if (!Condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string Input(reinterpret_cast<const char*>(Data), Size);
    const size_t Nul = Input.find('\0');
    const std::string Password = Nul == std::string::npos ? std::string() : Input.substr(0, Nul);
    const std::string Stored = Nul == std::string::npos ? Input : Input.substr(Nul + 1);
    TPasswordHash Hash;
    if (ParsePasswordHash(Stored, Hash)) {
        Check(Hash.Iterations >= 1 && Hash.Iterations <= 1000000 && !Hash.Key.empty());
        if (Hash.Iterations <= 16) (void)CheckPassword(Password, Stored);
    } else if (!Stored.empty()) {
        Check(!CheckPassword(Password, Stored));
    }
    if (!Password.empty()) {
        const std::string Made = HashPassword(Password, 1);
        Check(ParsePasswordHash(Made, Hash) && Hash.Iterations == 1 && Hash.Salt.size() == 16 && Hash.Key.size() == 32);
        Check(CheckPassword(Password, Made) && !CheckPassword(Password + "x", Made));
    }
    return 0;
}

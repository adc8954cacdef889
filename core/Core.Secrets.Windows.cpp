/*
 * Turns secrets into base64 text and back through the Windows data-protection calls, with one
 * shared protector object for the process. Protect raises on failure, while Unprotect answers
 * false, because stored text may be damaged or come from another machine.
 */
#include "Core.Secrets.h"

#include "Os.Win32Handle.h"

#include <dpapi.h>

namespace tallyra {

namespace {

// The data-protection service with the machine's key: every account on this machine can
// unprotect, no other machine can.
class TMachineDataProtector : public IDataProtector {
public:
    std::string Protect(const std::string& Clear) override
    {
        if (Clear.empty()) return {};
        DATA_BLOB In{static_cast<DWORD>(Clear.size()), reinterpret_cast<BYTE*>(const_cast<char*>(Clear.data()))};
        DATA_BLOB Out{};
        // The optional entropy is null here and must stay null in Unprotect too, or texts already
        // stored no longer decrypt.
        platform::Win32Check(CryptProtectData(&In, nullptr, nullptr, nullptr, nullptr,
                                              CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &Out),
                             "CryptProtectData");
        std::string Result = Base64Encode(Out.pbData, Out.cbData);
        // The system allocated this buffer, so LocalFree releases it once the base64 copy exists.
        LocalFree(Out.pbData);
        return Result;
    }

    bool Unprotect(const std::string& Protected, std::string& Clear) override
    {
        if (Protected.empty()) {
            Clear.clear();
            return true;
        }
        std::string Blob;
        if (!Base64Decode(Protected, Blob)) return false;
        DATA_BLOB In{static_cast<DWORD>(Blob.size()), reinterpret_cast<BYTE*>(Blob.data())};
        DATA_BLOB Out{};
        if (!CryptUnprotectData(&In, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &Out)) return false;
        Clear.assign(reinterpret_cast<const char*>(Out.pbData), Out.cbData);
        // The buffer holds the clear text, so it is overwritten before it is freed.
        SecureZeroMemory(Out.pbData, Out.cbData);
        LocalFree(Out.pbData);
        return true;
    }
};

} // namespace

IDataProtector& PlatformDataProtector()
{
    static TMachineDataProtector Protector;
    return Protector;
}

} // namespace tallyra

#pragma once
// How the settings keep secrets: the settings password as a salted PBKDF2 hash, the SMTP password
// protected by the operating system's data-protection service with machine scope (every user's
// instance shares the database, so every one must be able to unprotect it), both as text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallyra {

// RFC 4648 section 4. Decoding rejects anything but the alphabet and correct padding.
std::string Base64Encode(const void* Data, size_t Count);
std::string Base64Encode(std::string_view Data);
bool Base64Decode(std::string_view Text, std::string& Data);

class IDataProtector {
public:
    virtual ~IDataProtector() = default;
    // The protected form of Clear as base64 text ("" for "").
    virtual std::string Protect(const std::string& Clear) = 0;
    // False when Protected is not a protected text of this machine (or not base64 at all).
    virtual bool Unprotect(const std::string& Protected, std::string& Clear) = 0;
};

// Windows: CryptProtectData with machine scope. Host: TTestDataProtector.
IDataProtector& GetDataProtector();
// Installs Protector (not owned; nullptr restores the platform one); returns the previous one.
IDataProtector* SetDataProtector(IDataProtector* Protector);

// The host build's stand-in: a random nonce and a keystream derived from it, so the stored text is
// never the clear text and differs between calls as the system's does. It hides nothing from
// anyone who reads this file; it exists so that the portable code paths can be tested.
class TTestDataProtector : public IDataProtector {
public:
    std::string Protect(const std::string& Clear) override;
    bool Unprotect(const std::string& Protected, std::string& Clear) override;
};

// PBKDF2 with HMAC-SHA-256 (RFC 8018 section 5.2).
std::vector<uint8_t> Pbkdf2Sha256(std::string_view Password, const std::vector<uint8_t>& Salt, uint32_t Iterations,
                                  size_t KeyLength);

constexpr uint32_t PasswordHashIterations = 100000;

// "pbkdf2-sha256$<iterations>$<salt base64>$<key base64>" with a fresh 16-byte salt; "" for "".
std::string HashPassword(std::string_view Password, uint32_t Iterations = PasswordHashIterations);
// True when Password hashes to Stored (compared in constant time); an empty Stored accepts only "".
bool CheckPassword(std::string_view Password, const std::string& Stored);

struct TPasswordHash {
    uint32_t Iterations = 0;
    std::string Salt;
    std::string Key;
};
// The parts of a stored hash; false when Stored is none (another scheme, iterations outside 1 to
// 1,000,000, text that is not canonical base64, an empty key).
bool ParsePasswordHash(const std::string& Stored, TPasswordHash& Hash);

// Overwrites a string's characters before it is freed.
void WipeString(std::string& Text);

} // namespace tallyra

/*
 * Encodes bytes as base64, protects secrets through a replaceable protector and hashes passwords
 * with PBKDF2. HashPassword derives a key and stores scheme, iterations, salt and key in one text;
 * CheckPassword parses that text and derives again with the stored parameters, so old hashes keep
 * working when the default iteration count changes. Both the protected texts and the hashes are
 * meant to be stored, so a change to their layout makes existing ones unreadable.
 */
#include "Core.Secrets.h"

#include "Os.Random.h"
#include "Rtl.Exception.h"
#include "Rtl.Format.h"
#include "Rtl.Strings.h"
#include "Wirrel.Crypto.Functions.h"
#include "Wirrel.Crypto.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace tallyra {

// ---- base64 ------------------------------------------------------------------------------------

namespace {

const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives the character's position in Alphabet, or -1; '=' also gives -1, which rejects padding in a
// wrong place.
int DigitValue(char C)
{
    if (C >= 'A' && C <= 'Z') return C - 'A';
    if (C >= 'a' && C <= 'z') return C - 'a' + 26;
    if (C >= '0' && C <= '9') return C - '0' + 52;
    if (C == '+') return 62;
    if (C == '/') return 63;
    return -1;
}

} // namespace

std::string Base64Encode(const void* Data, size_t Count)
{
    const auto* P = static_cast<const uint8_t*>(Data);
    std::string Result;
    Result.reserve((Count + 2) / 3 * 4);
    // Each 3 bytes become 4 characters of 6 bits; missing bytes count as zero and show as '='. The
    // single byte "M" (0x4D) gives Triple 0x4D0000, digits 19 and 16, so "TQ==".
    for (size_t i = 0; i < Count; i += 3) {
        const uint32_t B0 = P[i], B1 = i + 1 < Count ? P[i + 1] : 0, B2 = i + 2 < Count ? P[i + 2] : 0;
        const uint32_t Triple = (B0 << 16) | (B1 << 8) | B2;
        Result += Alphabet[(Triple >> 18) & 63];
        Result += Alphabet[(Triple >> 12) & 63];
        Result += i + 1 < Count ? Alphabet[(Triple >> 6) & 63] : '=';
        Result += i + 2 < Count ? Alphabet[Triple & 63] : '=';
    }
    return Result;
}

std::string Base64Encode(std::string_view Data)
{
    return Base64Encode(Data.data(), Data.size());
}

bool Base64Decode(std::string_view Text, std::string& Data)
{
    if (Text.size() % 4 != 0) return false;
    std::string Result;
    Result.reserve(Text.size() / 4 * 3);
    for (size_t i = 0; i < Text.size(); i += 4) {
        const bool Last = i + 4 == Text.size();
        // Only the last group may be padded. For "TR==" Pad is 2 and Triple 0x4D1000, whose low 16
        // bits are not zero, so it is refused, whereas "TQ==" yields "M".
        const int Pad = (Text[i + 3] == '=') + (Text[i + 2] == '=' && Text[i + 3] == '=');
        if (Pad && !Last) return false;
        int V[4];
        for (int k = 0; k < 4 - Pad; ++k)
            if ((V[k] = DigitValue(Text[i + k])) < 0) return false;
        for (int k = 4 - Pad; k < 4; ++k) V[k] = 0;
        const uint32_t Triple = (V[0] << 18) | (V[1] << 12) | (V[2] << 6) | V[3];
        Result += static_cast<char>(Triple >> 16);
        if (Pad < 2) Result += static_cast<char>(Triple >> 8);
        if (Pad < 1) Result += static_cast<char>(Triple);
        // Canonical form only: the bits below the last character must be zero.
        if ((Pad == 1 && (Triple & 0xFF)) || (Pad == 2 && (Triple & 0xFFFF))) return false;
    }
    // Data changes only on success; a failed decode leaves the caller's string alone.
    Data = std::move(Result);
    return true;
}

// ---- the protector -----------------------------------------------------------------------------

namespace {

// Guards the pointer only. Callers keep their reference after the lock is released, so an
// installed protector must outlive its use.
std::mutex ProtectorLock;
IDataProtector* InstalledProtector = nullptr;

// A keystream for the test protector (xorshift64*); not a cipher.
uint64_t NextKey(uint64_t& State)
{
    State ^= State >> 12;
    State ^= State << 25;
    State ^= State >> 27;
    return State * 0x2545F4914F6CDD1DULL;
}

// XOR with the same stream undoes itself, so Protect and Unprotect both call this with the same
// nonce.
std::string XorStream(uint64_t Nonce, std::string_view Data)
{
    uint64_t State = Nonce ^ 0x9E3779B97F4A7C15ULL;
    // From state zero the generator would yield only zeros and leave the data unchanged.
    if (State == 0) State = 1;
    std::string Result(Data);
    for (char& C : Result) C = static_cast<char>(C ^ static_cast<char>(NextKey(State) >> 56));
    return Result;
}

const char TestMagic[] = "TDP1";

} // namespace

// The platform half's protector.
IDataProtector& PlatformDataProtector();

IDataProtector& GetDataProtector()
{
    std::lock_guard Guard(ProtectorLock);
    return InstalledProtector ? *InstalledProtector : PlatformDataProtector();
}

IDataProtector* SetDataProtector(IDataProtector* Protector)
{
    std::lock_guard Guard(ProtectorLock);
    IDataProtector* Previous = InstalledProtector;
    InstalledProtector = Protector;
    return Previous;
}

std::string TTestDataProtector::Protect(const std::string& Clear)
{
    if (Clear.empty()) return {};
    uint64_t Nonce = 0;
    if (!platform::SystemRandomFill(&Nonce, sizeof Nonce))
        throw platform::EOSError("No random bytes for the data protector", 0);
    // Layout before encoding: 4 bytes of TestMagic, 8 of nonce, then the data. "abc" makes 15
    // bytes, hence 20 characters.
    std::string Blob(TestMagic, 4);
    Blob.append(reinterpret_cast<const char*>(&Nonce), sizeof Nonce);
    Blob += XorStream(Nonce, Clear);
    return Base64Encode(Blob);
}

bool TTestDataProtector::Unprotect(const std::string& Protected, std::string& Clear)
{
    if (Protected.empty()) {
        Clear.clear();
        return true;
    }
    std::string Blob;
    // Magic and nonce take 12 bytes, so anything shorter is refused; Clear is untouched then.
    if (!Base64Decode(Protected, Blob) || Blob.size() < 12 || Blob.compare(0, 4, TestMagic) != 0) return false;
    uint64_t Nonce = 0;
    std::memcpy(&Nonce, Blob.data() + 4, sizeof Nonce);
    Clear = XorStream(Nonce, std::string_view(Blob).substr(12));
    WipeString(Blob);
    return true;
}

// ---- password hash -----------------------------------------------------------------------------

std::vector<uint8_t> Pbkdf2Sha256(std::string_view Password, const std::vector<uint8_t>& Salt, uint32_t Iterations,
                                  size_t KeyLength)
{
    if (Iterations == 0) throw platform::EArgumentOutOfRange("PBKDF2 needs at least one iteration");
    wirrel::TBytes Key(Password.begin(), Password.end());
    // The keyed object serves every message below, so Final must leave it ready to start again
    // with the same key.
    wirrel::TWirrelCryptoHmac Prf(wirrel::whSHA256, Key);
    wirrel::WipeBytes(Key);
    std::vector<uint8_t> Result;
    Result.reserve(KeyLength);
    // Each block yields 32 bytes and is numbered from 1, high byte first. For KeyLength 40 the
    // second block gives only its first 8 bytes; KeyLength 0 returns an empty key.
    for (uint32_t Block = 1; Result.size() < KeyLength; ++Block) {
        const uint8_t Index[4] = {static_cast<uint8_t>(Block >> 24), static_cast<uint8_t>(Block >> 16),
                                  static_cast<uint8_t>(Block >> 8), static_cast<uint8_t>(Block)};
        Prf.Update(Salt);
        Prf.UpdateBuffer(Index, 4);
        wirrel::TBytes U = Prf.Final();
        wirrel::TBytes T = U;
        // The first round was done above, so this runs Iterations - 1 times; T gathers the XOR of
        // all U values.
        for (uint32_t i = 1; i < Iterations; ++i) {
            Prf.Update(U);
            U = Prf.Final();
            for (size_t k = 0; k < T.size(); ++k) T[k] ^= U[k];
        }
        const size_t Take = std::min(T.size(), KeyLength - Result.size());
        Result.insert(Result.end(), T.begin(), T.begin() + static_cast<std::ptrdiff_t>(Take));
        wirrel::WipeBytes(U);
        wirrel::WipeBytes(T);
    }
    return Result;
}

namespace {

const char HashScheme[] = "pbkdf2-sha256";
constexpr size_t SaltLength = 16;
constexpr size_t KeyLength = 32;
// A damaged stored text must not keep the password prompt busy for minutes.
constexpr int64_t MaxPasswordHashIterations = 1000000;

// Goes through every byte even after a difference, so the time taken does not tell where the first
// mismatch lies.
bool SameBytes(const std::string& A, const std::vector<uint8_t>& B)
{
    if (A.size() != B.size()) return false;
    uint8_t Diff = 0;
    for (size_t i = 0; i < B.size(); ++i) Diff |= static_cast<uint8_t>(A[i]) ^ B[i];
    return Diff == 0;
}

} // namespace

std::string HashPassword(std::string_view Password, uint32_t Iterations)
{
    if (Password.empty()) return {};
    std::vector<uint8_t> Salt(SaltLength);
    if (!platform::SystemRandomFill(Salt.data(), Salt.size()))
        throw platform::EOSError("No random bytes for the password salt", 0);
    // Iterations must lie in 1 to MaxPasswordHashIterations: zero raises in Pbkdf2Sha256, and a
    // hash with more is refused when it is read back.
    const std::vector<uint8_t> Key = Pbkdf2Sha256(Password, Salt, Iterations, KeyLength);
    return platform::Format("%s$%u$%s$%s", HashScheme, Iterations, Base64Encode(Salt.data(), Salt.size()),
                            Base64Encode(Key.data(), Key.size()));
}

bool ParsePasswordHash(const std::string& Stored, TPasswordHash& Hash)
{
    const std::vector<std::string> Parts = platform::Split(Stored, "$");
    int64_t Iterations = 0;
    // Salt and Key may already be filled when a later test fails, so Hash is meaningful only after
    // true.
    if (Parts.size() != 4 || Parts[0] != HashScheme || !platform::TryStrToInt64(Parts[1], Iterations) ||
        Iterations < 1 || Iterations > MaxPasswordHashIterations || !Base64Decode(Parts[2], Hash.Salt) ||
        !Base64Decode(Parts[3], Hash.Key) || Hash.Key.empty())
        return false;
    Hash.Iterations = static_cast<uint32_t>(Iterations);
    return true;
}

bool CheckPassword(std::string_view Password, const std::string& Stored)
{
    if (Stored.empty()) return Password.empty();
    TPasswordHash Hash;
    if (!ParsePasswordHash(Stored, Hash)) return false;
    // The stored key's length sets the derived length, so a hash with another key size can still
    // be compared.
    const std::vector<uint8_t> Computed = Pbkdf2Sha256(
        Password, std::vector<uint8_t>(Hash.Salt.begin(), Hash.Salt.end()), Hash.Iterations, Hash.Key.size());
    return SameBytes(Hash.Key, Computed);
}

void WipeString(std::string& Text)
{
    // The wipe must come before clear(), which sets the size to zero and would leave nothing to
    // overwrite.
    wirrel::SecureWipe(Text.data(), Text.size());
    Text.clear();
}

} // namespace tallyra

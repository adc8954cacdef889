// RSA signature verification (RFC 8017) and modular exponentiation of the crypto facade.

#include <algorithm>
#include <cstring>
#include <utility>

#include "Wirrel.Crypto.BigInteger.h"
#include "Wirrel.Crypto.Functions.h"
#include "Wirrel.Crypto.Montgomery.h"
#include "Wirrel.Crypto.h"

namespace wirrel {

namespace {

// A value of zero becomes an empty array, which RsaVerify then rejects with its empty() test.
TBytes StripLeadingZeros(const TBytes& v)
{
    size_t i = 0;
    while (i < v.size() && v[i] == 0) ++i;
    return TBytes(v.begin() + i, v.end());
}

// Needs a non-zero first byte, since __builtin_clz(0) is undefined. The bytes 01 00 give 8 + (32 -
// 31) = 9 bits.
int32_t BitLength(const TBytes& Stripped)
{
    if (Stripped.empty()) return 0;
    return 8 * static_cast<int32_t>(Stripped.size() - 1) + (32 - __builtin_clz(Stripped[0]));
}

// OR of all byte differences after equal lengths: no early exit.
bool ConstantTimeSame(const TBytes& a, const TBytes& b)
{
    if (a.size() != b.size()) return false;
    return BytesDiffer(a.data(), b.data(), a.size()) == 0;
}

} // namespace

// The hash id indexes the table directly, so the order of the prefixes must follow the values of
// TWirrelCryptoHashId.
TBytes DigestInfoPrefix(TWirrelCryptoHashId Id)
{
    // RFC 8017, 9.2, note 1 (the forms with NULL parameters).
    static const char* const Prefixes[] = {
        "3020300C06082A864886F70D020505000410",   "3021300906052B0E03021A05000414",
        "302D300D06096086480165030402040500041C", "3031300D060960864801650304020105000420",
        "3041300D060960864801650304020205000430", "3051300D060960864801650304020305000440",
    };
    if (Id > whSHA512) throw EWirrelCryptoError("Unsupported hash algorithm");
    return HexToBytes(Prefixes[Id]);
}

// RFC 8017, B.2.1.
TBytes Mgf1(TWirrelCryptoHashId Id, const TBytes& Seed, int32_t MaskLength)
{
    if (MaskLength < 0) throw EWirrelCryptoError("Mask length must not be negative");
    TBytes Mask, Buffer = Seed, Digest;
    TBytesWiper WipeBuffer(Buffer), WipeDigest(Digest);
    Buffer.resize(Seed.size() + 4);
    // Only the four counter bytes behind the seed change between rounds. With a 32-byte digest and
    // MaskLength 223, six rounds give 192 bytes and the seventh is cut to 31.
    for (uint32_t Counter = 0; static_cast<int32_t>(Mask.size()) < MaskLength; ++Counter) {
        WriteUInt32BE(Counter, Buffer.data(), Seed.size());
        // The old digest is wiped first because the assignment may release its storage without
        // clearing it.
        WipeBytes(Digest);
        Digest = HashBytes(Id, Buffer);
        const size_t Take = std::min<size_t>(Digest.size(), MaskLength - Mask.size());
        Mask.insert(Mask.end(), Digest.begin(), Digest.begin() + Take);
    }
    return Mask;
}

// RFC 8017, 8.2.2 step 3 and 9.2: encode and compare.
bool VerifyPkcs1v15(TWirrelCryptoHashId Id, const TBytes& Digest, const TBytes& EncodedMessage)
{
    if (static_cast<int32_t>(Digest.size()) != DigestSize(Id)) return false;
    TBytes T = DigestInfoPrefix(Id), Expected;
    TBytesWiper WipeT(T), WipeExpected(Expected);
    T.insert(T.end(), Digest.begin(), Digest.end());
    // The three fixed bytes are 00, 01 and the 00 before T. A 256-byte message with a 51-byte T
    // leaves 202 bytes of FF. The whole block is built and compared instead of parsing the
    // received one, so short padding or trailing bytes cannot match.
    const int64_t PsLength = static_cast<int64_t>(EncodedMessage.size()) - static_cast<int64_t>(T.size()) - 3;
    if (PsLength < 8) return false;
    Expected.reserve(EncodedMessage.size());
    Expected.push_back(0x00);
    Expected.push_back(0x01);
    Expected.insert(Expected.end(), static_cast<size_t>(PsLength), 0xFF);
    Expected.push_back(0x00);
    Expected.insert(Expected.end(), T.begin(), T.end());
    return ConstantTimeSame(Expected, EncodedMessage);
}

// RFC 8017, 9.1.2 (EMSA-PSS-VERIFY with MGF1 over the same hash).
bool VerifyPss(TWirrelCryptoHashId Id, const TBytes& Digest, const TBytes& EncodedMessage, int32_t ModulusBits,
               int32_t SaltLength)
{
    const int32_t hLen = DigestSize(Id);
    if (static_cast<int32_t>(Digest.size()) != hLen) return false;
    // -1 stands for a salt as long as the digest.
    if (SaltLength == -1) SaltLength = hLen;
    if (SaltLength < 0) return false;
    // The encoding is one bit shorter than the modulus, so it can also be a byte shorter: 2049
    // modulus bits give emBits 2048 and emLen 256, while the modulus takes 257 bytes. The surplus
    // leading byte must then be zero.
    const int32_t emBits = ModulusBits - 1;
    const int32_t emLen = (emBits + 7) / 8;
    if (emLen < 1 || static_cast<int32_t>(EncodedMessage.size()) < emLen) return false;
    const size_t Extra = EncodedMessage.size() - emLen;
    for (size_t i = 0; i < Extra; ++i)
        if (EncodedMessage[i] != 0) return false;
    TBytes EM(EncodedMessage.begin() + Extra, EncodedMessage.end());
    TBytes MaskedDB, H, DbMask, DB, MPrime, HPrime;
    TBytesWiper w1(EM), w2(MaskedDB), w3(H), w4(DbMask), w5(DB), w6(MPrime), w7(HPrime);
    if (EM.back() != 0xBC) return false;
    const int32_t dbLen = emLen - hLen - 1;
    // DB has to hold the salt and the 01 separator. The test also refuses an encoding too short
    // for the hash, which keeps the iterator ranges below inside EM.
    if (dbLen - SaltLength - 1 < 0) return false;
    MaskedDB.assign(EM.begin(), EM.begin() + dbLen);
    H.assign(EM.begin() + dbLen, EM.begin() + dbLen + hLen);
    // Counts the unused top bits of the first byte. A 2048-bit modulus has emBits 2047 and emLen
    // 256, so ZeroBits is 1 and TopMask 0x80.
    const int32_t ZeroBits = 8 * emLen - emBits;
    const uint8_t TopMask = static_cast<uint8_t>(0xFF << (8 - ZeroBits));
    if (ZeroBits > 0 && (MaskedDB[0] & TopMask) != 0) return false;
    DbMask = Mgf1(Id, H, dbLen);
    DB.resize(dbLen);
    for (int32_t i = 0; i < dbLen; ++i) DB[i] = MaskedDB[i] ^ DbMask[i];
    // The mask from Mgf1 covers full bytes and sets the unused bits at random; uncleared, they
    // would fail the zero padding test.
    if (ZeroBits > 0) DB[0] &= static_cast<uint8_t>(~TopMask);
    const int32_t PadLength = dbLen - SaltLength - 1;
    for (int32_t i = 0; i < PadLength; ++i)
        if (DB[i] != 0) return false;
    if (DB[PadLength] != 0x01) return false;
    // The hash input is eight zero bytes, the digest and the salt recovered from DB; its hash must
    // reproduce H.
    MPrime.assign(8, 0);
    MPrime.insert(MPrime.end(), Digest.begin(), Digest.end());
    MPrime.insert(MPrime.end(), DB.end() - SaltLength, DB.end());
    HPrime = HashBytes(Id, MPrime);
    return ConstantTimeSame(HPrime, H);
}

// Checks key and signature, raises the signature to the public exponent and hands the encoded
// message to the check for the chosen padding. Unfit keys or signatures return false instead of
// throwing. Modulus and exponent may carry leading zeros, but the signature must be exactly as
// long as the stripped modulus.
bool RsaVerify(TWirrelCryptoHashId Id, TWirrelCryptoRsaPadding Padding, const TBytes& Digest, const TBytes& Signature,
               const TBytes& Modulus, const TBytes& PublicExponent, int32_t SaltLength)
{
    TBytes n = StripLeadingZeros(Modulus), e = StripLeadingZeros(PublicExponent), EM;
    TBytesWiper wn(n), we(e), wem(EM);
    if (n.empty() || e.empty() || Signature.size() != n.size()) return false;
    if ((n.back() & 1) == 0 || (e.back() & 1) == 0 || (e.size() == 1 && e[0] < 3)) return false;
    // The signature must lie below the modulus; equal lengths, so the first differing byte decides.
    bool Below = false;
    for (size_t i = 0; i < n.size(); ++i)
        if (Signature[i] != n[i]) {
            Below = Signature[i] < n[i];
            break;
        }
    if (!Below) return false;
    EM = ModPowPublic(Signature, e, n);
    switch (Padding) {
    case wrPkcs1v15:
        return VerifyPkcs1v15(Id, Digest, EM);
    case wrPss:
        return VerifyPss(Id, Digest, EM, BitLength(n), SaltLength);
    default:
        return false;
    }
}

TBytes ModPowPublic(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus)
{
    if (Exponent.empty() || Modulus.empty()) throw EWirrelCryptoError("Exponent and modulus must not be empty");
    // Read on the bytes, so that the common case (odd modulus above 1, base below it) builds no
    // big integer before the Montgomery exponentiation.
    const auto Significant = [](const TBytes& v) {
        size_t First = 0;
        while (First < v.size() && v[First] == 0) ++First;
        return std::make_pair(v.data() + First, v.size() - First);
    };
    const auto [m0, mLength] = Significant(Modulus);
    const auto [b0, bLength] = Significant(Base);
    if (mLength == 0) throw EWirrelCryptoError("Modulus must be positive");
    // Without leading zeros the longer number is the larger, and big-endian bytes of equal length
    // compare like the integers. A base equal to the modulus does not count as below.
    const bool BaseBelow =
        bLength != mLength ? bLength < mLength : std::lexicographical_compare(b0, b0 + bLength, m0, m0 + mLength);
    if ((Modulus.back() & 1) != 0 && (mLength > 1 || m0[0] > 1) && BaseBelow)
        return ModPowVariableTime64(Base, Exponent, Modulus);
    // Handles what the Montgomery path excludes: an even modulus, a modulus of 1, or a base not
    // below the modulus.
    const TBigInteger b = TBigInteger::CreateFromBytes(Base), e = TBigInteger::CreateFromBytes(Exponent),
                      m = TBigInteger::CreateFromBytes(Modulus);
    TBytes Out;
    TBigInteger::ModPow(b, e, m).ToBytes(Out, static_cast<int32_t>(Modulus.size()));
    return Out;
}

// ---- constant-time Montgomery exponentiation for secret exponents ----

TLongWordArr BytesToWords(const TBytes& Bytes, size_t WordCount)
{
    if (Bytes.size() > 4 * WordCount) throw EWirrelCryptoError("Integer is wider than the modulus");
    TLongWordArr w(WordCount, 0);
    // Fills the words from the last byte, least significant word first: 01 02 03 04 05 becomes
    // w[0] = 0x02030405 and w[1] = 0x01.
    for (size_t k = 0; k < Bytes.size(); ++k) w[k / 4] |= uint32_t(Bytes[Bytes.size() - 1 - k]) << (8 * (k % 4));
    return w;
}

// Returns -LowWord^-1 modulo 2^32 by Newton iteration. For odd input x = 1 is right in the lowest
// bit, and each step doubles the correct bits: 1, 2, 4, 8, 16, 32. LowWord 3 gives 0x55555555, and
// 3 * 0x55555555 = 2^32 - 1.
uint32_t MontgomeryInverse(uint32_t LowWord)
{
    if ((LowWord & 1) == 0) throw EWirrelCryptoError("Modulus must be odd");
    uint32_t x = 1;
    for (int i = 0; i < 5; ++i) x = x * (2 - LowWord * x);
    return 0u - x;
}

// Computes A B R^-1 mod N with R = 2^(32 s): full product into t, reduction word by word, then one
// masked subtraction. A and B must be below N, and NInv must be MontgomeryInverse(N[0]).
TLongWordArr MontgomeryMultiply(const TLongWordArr& A, const TLongWordArr& B, const TLongWordArr& N, uint32_t NInv)
{
    const size_t s = N.size();
    if (s == 0 || A.size() != s || B.size() != s) throw EWirrelCryptoError("Invalid Montgomery operand size");
    TLongWordArr t(2 * s + 1, 0), d(s, 0), Result(s, 0);
    auto Ripple = [&](size_t From, uint64_t Carry) {
        // Runs to the top word even when the carry is already zero, so the loop count does not
        // reveal where a carry ended.
        for (size_t k = From; k <= 2 * s; ++k) {
            const uint64_t v = uint64_t(t[k]) + Carry;
            t[k] = static_cast<uint32_t>(v);
            Carry = v >> 32;
        }
    };
    for (size_t i = 0; i < s; ++i) {
        uint64_t Carry = 0;
        for (size_t j = 0; j < s; ++j) {
            // Cannot overflow: (2^32 - 1)^2 + 2 (2^32 - 1) is exactly 2^64 - 1.
            const uint64_t v = uint64_t(t[i + j]) + uint64_t(A[i]) * B[j] + Carry;
            t[i + j] = static_cast<uint32_t>(v);
            Carry = v >> 32;
        }
        Ripple(i + s, Carry);
    }
    for (size_t i = 0; i < s; ++i) {
        // This m makes t[i] + m N[0] a multiple of 2^32, so each pass clears one low word. After s
        // passes the result stands in t[s] to t[2 s].
        const uint32_t m = t[i] * NInv;
        uint64_t Carry = 0;
        for (size_t j = 0; j < s; ++j) {
            const uint64_t v = uint64_t(t[i + j]) + uint64_t(m) * N[j] + Carry;
            t[i + j] = static_cast<uint32_t>(v);
            Carry = v >> 32;
        }
        Ripple(i + s, Carry);
    }
    uint64_t Borrow = 0;
    for (size_t i = 0; i < s; ++i) {
        const uint64_t v = uint64_t(t[s + i]) - N[i] - Borrow;
        d[i] = static_cast<uint32_t>(v);
        Borrow = (v >> 32) & 1;
    }
    const uint32_t Top = t[2 * s];
    // All ones when the top word is non-zero or the subtraction did not borrow, that is when the
    // value is at least N; otherwise zero. The value is below 2 N, so one subtraction is enough,
    // and the mask selects without a branch.
    const uint32_t UseD = (0u - ((Top | (0u - Top)) >> 31)) | (static_cast<uint32_t>(Borrow) - 1u);
    for (size_t i = 0; i < s; ++i) Result[i] = (d[i] & UseD) | (t[s + i] & ~UseD);
    WipeWords(t);
    WipeWords(d);
    return Result;
}

// Computes R^2 mod N by doubling 1 modulo N 64 s times, with R = 2^(32 s). N must be above 1, so
// that r starts below it. For s = 1 and N = 7 the result is 2^64 mod 7 = 2.
TLongWordArr MontgomeryR2(const TLongWordArr& N)
{
    const size_t s = N.size();
    TLongWordArr r(s, 0), r2(s, 0), d(s, 0);
    r[0] = 1;
    for (size_t Step = 0; Step < 64 * s; ++Step) {
        uint32_t CarryOut = 0;
        for (size_t i = 0; i < s; ++i) {
            const uint32_t v = r[i];
            r2[i] = (v << 1) | CarryOut;
            CarryOut = v >> 31;
        }
        uint64_t Borrow = 0;
        for (size_t i = 0; i < s; ++i) {
            const uint64_t v = uint64_t(r2[i]) - N[i] - Borrow;
            d[i] = static_cast<uint32_t>(v);
            Borrow = (v >> 32) & 1;
        }
        // A bit shifted out means the doubled value exceeds s words and so exceeds N; the
        // difference is then right despite its borrow.
        const uint32_t UseD = (0u - CarryOut) | (static_cast<uint32_t>(Borrow) - 1u);
        for (size_t i = 0; i < s; ++i) r[i] = (d[i] & UseD) | (r2[i] & ~UseD);
    }
    WipeWords(r2);
    WipeWords(d);
    return r;
}

TBytes MontgomeryModPow(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus)
{
    const size_t s = (Modulus.size() + 3) / 4;
    if (s == 0) throw EWirrelCryptoError("Modulus must not be empty");
    TLongWordArr n, b, e;
    // Holds pointers, so it wipes what the arrays contain at scope exit, also when one of the
    // checks below throws.
    struct TWipeAll {
        std::vector<TLongWordArr*> Arrays;
        ~TWipeAll()
        {
            for (auto* a : Arrays) WipeWords(*a);
        }
    } Wiper{{&n, &b, &e}};
    n = BytesToWords(Modulus, s);
    b = BytesToWords(Base, s);
    // The conversion rejects an exponent with more bytes than the s words of the modulus can hold.
    e = BytesToWords(Exponent, s);
    bool Below = false;
    for (size_t i = s; i-- > 0;)
        if (b[i] != n[i]) {
            Below = b[i] < n[i];
            break;
        }
    if (!Below) throw EWirrelCryptoError("Base must be smaller than the modulus");
    // Called for its check alone: it throws on an even modulus.
    MontgomeryInverse(n[0]);
    // Modulo 1 every result is 0, returned here as zeros in the length of the modulus.
    if (std::count(n.begin(), n.end(), 0u) == static_cast<ptrdiff_t>(s) - 1 && n[0] == 1)
        return TBytes(Modulus.size(), 0);
    return ModPowConstantTime64(Base, Exponent, Modulus);
}

// Refuses an empty exponent, which BytesToWords would turn into zero words and MontgomeryModPow
// would let through its checks.
TBytes ModPowSecret(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus)
{
    if (Exponent.empty()) throw EWirrelCryptoError("Secret exponent must not be empty");
    return MontgomeryModPow(Base, Exponent, Modulus);
}

} // namespace wirrel

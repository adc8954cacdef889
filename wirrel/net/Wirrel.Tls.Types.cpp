/*
 * Supplies the byte handling and the lookup tables that the TLS client is built on. The queue
 * keeps its live bytes between Head and Tail of one array whose size is its capacity: Append
 * writes at Tail after Reserve has made room, and Read copies from Head and then discards. Bytes
 * that leave the queue or are moved within it are overwritten with zeros, and growth wipes the old
 * array. The second half maps versions to their wire codes and resolves a cipher-suite code,
 * together with a version, into the lengths and algorithms of its table row.
 */
#include "Wirrel.Tls.Types.h"

#include <algorithm>
#include <cstring>

namespace wirrel {

// The size test comes first because BytesDiffer gets a single length and would otherwise read past
// the shorter array. Only the contents are compared without early exit; the lengths are not
// hidden.
bool ConstantTimeEqual(const TBytes& A, const TBytes& B)
{
    return A.size() == B.size() && BytesDiffer(A.data(), B.data(), A.size()) == 0;
}

TBytes CopyBytes(const TBytes& Source)
{
    return TBytes(Source.begin(), Source.end());
}

// Zeros after the first non-zero byte stay: {0, 0, 1, 0} becomes {1, 0}.
TBytes StripLeadingZeros(const TBytes& Value)
{
    size_t i = 0;
    while (i < Value.size() && Value[i] == 0) ++i;
    return TBytes(Value.begin() + static_cast<ptrdiff_t>(i), Value.end());
}

// Comparing Length - Offset with Count avoids the sum Offset + Count, which could overflow. Length
// 10, Offset 8 and Count 3 fail because 2 < 3, while Offset 10 with Count 0 is a valid empty
// range.
bool RangeIsValid(int64_t Length, int64_t Offset, int64_t Count)
{
    return Offset >= 0 && Count >= 0 && Offset <= Length && Length - Offset >= Count;
}

// The result is sized to the full capacity, with zeros after the first Used bytes. From 256 bytes,
// a need of 1000 goes through 512 to 1024. Minimum must be positive when Data can be empty,
// because doubling zero never reaches Needed.
void GrowWiped(TBytes& Data, int64_t Used, int64_t Needed, int64_t Minimum, int64_t ExactAbove)
{
    int64_t NewCapacity = std::max<int64_t>(static_cast<int64_t>(Data.size()), Minimum);
    while (NewCapacity < Needed) {
        NewCapacity *= 2;
        if (NewCapacity > ExactAbove) {
            NewCapacity = Needed;
            break;
        }
    }
    TBytes Grown(static_cast<size_t>(NewCapacity), 0);
    if (Used > 0) std::memcpy(Grown.data(), Data.data(), static_cast<size_t>(Used));
    // The wipe must follow the copy and precede the swap, after which the old storage would be
    // released with its contents.
    WipeBytes(Data);
    Data.swap(Grown);
}

namespace {

void ZeroRange(TBytes& Data, int32_t From, int32_t To)
{
    if (To > From) SecureWipe(Data.data() + From, static_cast<size_t>(To - From));
}

} // namespace

// Makes room for N bytes after Tail by the cheapest means: nothing if they fit, then sliding the
// live bytes to the front, then a larger array. With capacity 256, Head 200, Tail 250 and N 100,
// only 6 bytes are free; moving the 50 live bytes to the front leaves 206, so nothing is
// allocated.
void TWirrelTlsByteQueue::Reserve(int32_t N)
{
    if (N < 0) throw EWirrelTlsError("Negative TLS buffer growth", taInternalError);
    // Written as a subtraction so that the check itself cannot overflow; it keeps the total within
    // int32_t.
    if (0x7FFFFFFF - Count() < N) throw EWirrelTlsError("TLS buffer size overflow", taInternalError);
    if (Capacity() - Tail >= N) return;
    if (Head > 0) {
        const int32_t C = Count();
        std::memmove(Data.data(), Data.data() + Head, static_cast<size_t>(C));
        // After the move, the range from C to the old Tail still holds stale copies of queue
        // bytes.
        ZeroRange(Data, C, Tail);
        Head = 0;
        Tail = C;
        if (Capacity() - Tail >= N) return;
    }
    // Head is 0 here, so Tail equals the live count. Doubling stops at 0x3FFFFFFF and exact sizes
    // take over, so the capacity still fits int32_t.
    GrowWiped(Data, Tail, static_cast<int64_t>(Count()) + N, 256, 0x3FFFFFFF);
}

void TWirrelTlsByteQueue::Append(const TBytes& Bytes, int32_t Offset, int32_t Count)
{
    if (!RangeIsValid(static_cast<int64_t>(Bytes.size()), Offset, Count))
        throw EWirrelTlsError("TLS input range is out of bounds", taInternalError);
    if (Count == 0) return;
    Append(Bytes.data() + Offset, Count);
}

// Bytes must not point into this queue's own storage, because Reserve may move or wipe it before
// the copy.
void TWirrelTlsByteQueue::Append(const uint8_t* Bytes, int32_t Count)
{
    if (Count < 0) throw EWirrelTlsError("TLS input range is out of bounds", taInternalError);
    if (Count == 0) return;
    Reserve(Count);
    std::memcpy(Data.data() + Tail, Bytes, static_cast<size_t>(Count));
    Tail += Count;
}

// Takes at most what is queued and returns that number, so a short or zero result is normal. The
// bytes taken are wiped from the queue.
int32_t TWirrelTlsByteQueue::Read(uint8_t* Output, int32_t OutputLength, int32_t Offset, int32_t Count)
{
    if (!RangeIsValid(OutputLength, Offset, Count))
        throw EWirrelTlsError("TLS output range is out of bounds", taInternalError);
    const int32_t N = std::min(Count, this->Count());
    if (N == 0) return 0;
    std::memcpy(Output + Offset, Data.data() + Head, static_cast<size_t>(N));
    Discard(N);
    return N;
}

int32_t TWirrelTlsByteQueue::Read(TBytes& Output, int32_t Offset, int32_t Count)
{
    return Read(Output.data(), static_cast<int32_t>(Output.size()), Offset, Count);
}

// Copies without consuming; Offset counts from the oldest queued byte. The copy is the caller's to
// wipe if it is secret.
TBytes TWirrelTlsByteQueue::Peek(int32_t Offset, int32_t Count) const
{
    if (!RangeIsValid(this->Count(), Offset, Count))
        throw EWirrelTlsError("TLS buffer range is out of bounds", taInternalError);
    return TBytes(Data.begin() + Head + Offset, Data.begin() + Head + Offset + Count);
}

uint8_t TWirrelTlsByteQueue::ByteAt(int32_t Offset) const
{
    if (Offset < 0 || Offset >= Count()) throw EWirrelTlsError("TLS buffer offset is out of bounds", taInternalError);
    return Data[static_cast<size_t>(Head + Offset)];
}

void TWirrelTlsByteQueue::Discard(int32_t Count)
{
    if (Count < 0 || Count > this->Count())
        throw EWirrelTlsError("TLS discard range is out of bounds", taInternalError);
    // Wiping before Head moves keeps the rule that consumed bytes do not linger in the array.
    ZeroRange(Data, Head, Head + Count);
    Head += Count;
    // An emptied queue starts again at index 0, which spares the next Append a move.
    if (Head == Tail) Head = Tail = 0;
}

void TWirrelTlsByteQueue::Clear()
{
    // WipeBytes also empties the array, so the capacity drops to zero and the next Append
    // allocates again.
    WipeBytes(Data);
    Head = Tail = 0;
}

// The enum values are not in protocol order, so versions must not be compared by size; this gives
// the code used on the wire, or 0 for tvNone.
uint16_t TlsWireVersion(TWirrelTlsVersion Version)
{
    switch (Version) {
    case tvTls12:
        return 0x0303;
    case tvTls13:
        return 0x0304;
    case tvTls11:
        return 0x0302;
    case tvTls10:
        return 0x0301;
    default:
        return 0;
    }
}

namespace {

// Which versions a row may be negotiated under.
enum TSuiteGroup : uint8_t { sgLegacyCbc, sgTls12Only, sgTls13 };

// One suite as the table stores it, with lengths in bytes. CBC rows have a MAC, a block size and
// no fixed IV; AEAD rows have a fixed IV, with zero for the MAC fields and the block size.
struct TSuiteRow {
    uint16_t Code;
    TSuiteGroup Group;
    TWirrelTlsKeyExchange KeyExchange;
    TWirrelTlsKeyKind Authentication;
    TWirrelCryptoCipherId Cipher;
    bool IsCbc;
    int32_t KeyLength;
    int32_t FixedIvLength;
    int32_t BlockSize;
    TWirrelCryptoHashId MacHash;
    int32_t MacLength;
    TWirrelCryptoHashId Hash;
};

// Suites with a SHA-1 MAC of 20 bytes, open to TLS 1.0 through 1.2. Hash is whSHA256 whichever of
// these versions is in use.
#define CBC1(code, kx, au, ci, key, blk)                                                                               \
    {                                                                                                                  \
        code, sgLegacyCbc, kx, au, ci, true, key, 0, blk, whSHA1, 20, whSHA256                                         \
    }
// AES-CBC suites with a SHA-2 MAC, which TLS 1.2 introduced.
#define CBC2(code, kx, au, key, mh, ml, h)                                                                             \
    {                                                                                                                  \
        code, sgTls12Only, kx, au, wcAES, true, key, 0, 16, mh, ml, h                                                  \
    }
// The fixed IV is 4 bytes for the AES rows and 12 for ChaCha20-Poly1305.
#define AEAD12(code, kx, au, ci, key, iv, h)                                                                           \
    {                                                                                                                  \
        code, sgTls12Only, kx, au, ci, false, key, iv, 0, 0, 0, h                                                      \
    }
// TLS 1.3 suites name neither key exchange nor authentication, since extensions negotiate those;
// hence kxNone and kkNone.
#define AEAD13(code, ci, key, h)                                                                                       \
    {                                                                                                                  \
        code, sgTls13, kxNone, kkNone, ci, false, key, 12, 0, 0, 0, h                                                  \
    }

// Each code appears once. LookupCipherSuite stops at the first match, so a second row with the
// same code would have no effect.
const TSuiteRow SuiteTable[] = {
    CBC1(0x000A, kxRsa, kkRsa, wc3DES, 24, 8),
    CBC1(0x0016, kxDhe, kkRsa, wc3DES, 24, 8),
    CBC1(0x002F, kxRsa, kkRsa, wcAES, 16, 16),
    CBC1(0x0033, kxDhe, kkRsa, wcAES, 16, 16),
    CBC1(0x0035, kxRsa, kkRsa, wcAES, 32, 16),
    CBC1(0x0039, kxDhe, kkRsa, wcAES, 32, 16),
    CBC1(0xC008, kxEcdhe, kkEc, wc3DES, 24, 8),
    CBC1(0xC009, kxEcdhe, kkEc, wcAES, 16, 16),
    CBC1(0xC00A, kxEcdhe, kkEc, wcAES, 32, 16),
    CBC1(0xC012, kxEcdhe, kkRsa, wc3DES, 24, 8),
    CBC1(0xC013, kxEcdhe, kkRsa, wcAES, 16, 16),
    CBC1(0xC014, kxEcdhe, kkRsa, wcAES, 32, 16),
    CBC2(0x003C, kxRsa, kkRsa, 16, whSHA256, 32, whSHA256),
    CBC2(0x003D, kxRsa, kkRsa, 32, whSHA256, 32, whSHA256),
    CBC2(0x0067, kxDhe, kkRsa, 16, whSHA256, 32, whSHA256),
    CBC2(0x006B, kxDhe, kkRsa, 32, whSHA256, 32, whSHA256),
    CBC2(0xC023, kxEcdhe, kkEc, 16, whSHA256, 32, whSHA256),
    CBC2(0xC024, kxEcdhe, kkEc, 32, whSHA384, 48, whSHA384),
    CBC2(0xC027, kxEcdhe, kkRsa, 16, whSHA256, 32, whSHA256),
    CBC2(0xC028, kxEcdhe, kkRsa, 32, whSHA384, 48, whSHA384),
    AEAD12(0x009C, kxRsa, kkRsa, wcAES, 16, 4, whSHA256),
    AEAD12(0x009D, kxRsa, kkRsa, wcAES, 32, 4, whSHA384),
    AEAD12(0x009E, kxDhe, kkRsa, wcAES, 16, 4, whSHA256),
    AEAD12(0x009F, kxDhe, kkRsa, wcAES, 32, 4, whSHA384),
    AEAD12(0xC02B, kxEcdhe, kkEc, wcAES, 16, 4, whSHA256),
    AEAD12(0xC02C, kxEcdhe, kkEc, wcAES, 32, 4, whSHA384),
    AEAD12(0xC02F, kxEcdhe, kkRsa, wcAES, 16, 4, whSHA256),
    AEAD12(0xC030, kxEcdhe, kkRsa, wcAES, 32, 4, whSHA384),
    AEAD12(0xCCA8, kxEcdhe, kkRsa, wcChaCha20Poly1305, 32, 12, whSHA256),
    AEAD12(0xCCA9, kxEcdhe, kkEc, wcChaCha20Poly1305, 32, 12, whSHA256),
    AEAD13(0x1301, wcAES, 16, whSHA256),
    AEAD13(0x1302, wcAES, 32, whSHA384),
    AEAD13(0x1303, wcChaCha20Poly1305, 32, whSHA256),
};

#undef CBC1
#undef CBC2
#undef AEAD12
#undef AEAD13

// tvNone matches no group, so a lookup before negotiation fails.
bool GroupAllows(TSuiteGroup Group, TWirrelTlsVersion Version)
{
    switch (Group) {
    case sgLegacyCbc:
        return Version == tvTls12 || Version == tvTls11 || Version == tvTls10;
    case sgTls12Only:
        return Version == tvTls12;
    case sgTls13:
        return Version == tvTls13;
    }
    return false;
}

} // namespace

// Returns false for an unknown code or one the version does not permit; Info is then reset but for
// Code and Version. 0xC02F resolves under tvTls12 and fails under tvTls13. 0x002F gets a 16-byte
// fixed IV under tvTls10 and none under tvTls12.
bool LookupCipherSuite(uint16_t Code, TWirrelTlsVersion Version, TWirrelTlsCipherSuiteInfo& Info)
{
    Info = TWirrelTlsCipherSuiteInfo{};
    Info.Code = Code;
    Info.Version = Version;
    for (const TSuiteRow& Row : SuiteTable) {
        if (Row.Code != Code) continue;
        if (!GroupAllows(Row.Group, Version)) return false;
        Info.Cipher = Row.Cipher;
        Info.Hash = Row.Hash;
        Info.KeyLength = Row.KeyLength;
        // TLS 1.0 takes the first CBC IV from the key block; later versions send one per record.
        Info.FixedIvLength = Row.Group == sgLegacyCbc && Version == tvTls10 ? Row.BlockSize : Row.FixedIvLength;
        Info.BlockSize = Row.BlockSize;
        Info.MacHash = Row.MacHash;
        Info.MacLength = Row.MacLength;
        Info.KeyExchange = Row.KeyExchange;
        Info.IsCbc = Row.IsCbc;
        Info.Authentication = Row.Authentication;
        return true;
    }
    return false;
}

} // namespace wirrel

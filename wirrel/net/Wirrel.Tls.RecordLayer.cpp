/*
 * Turns plaintext fragments into protected TLS records and checks and decrypts received ones.
 * Protect and Unprotect choose between CBC with HMAC, TLS 1.3 AEAD and TLS 1.2 AEAD by suite and
 * version, and share a 64-bit sequence number that enters the MAC input or the nonce and
 * additional data. The number moves on after a record succeeds, so records must be handled in wire
 * order. Under TLS 1.0 the IV is running state as well, because the last ciphertext block of one
 * record becomes the IV of the next.
 */
#include "Wirrel.Tls.RecordLayer.h"

#include "Wirrel.Tls.Keys.h"
#include "Wirrel.Tls.Messages.h"

namespace wirrel {

namespace {

// Wipes the listed arrays when the scope ends, also when an exception passes.
class TWipeGuard {
public:
    // The guard keeps pointers, so the arrays must be declared before it: locals are destroyed in
    // reverse order, and the wipe then runs while they still exist. An array that the function
    // returns must not be listed; the decrypting methods wipe Plain in a catch block instead.
    explicit TWipeGuard(std::initializer_list<TBytes*> Items) : FItems(Items) {}
    ~TWipeGuard()
    {
        for (TBytes* B : FItems) WipeBytes(*B);
    }

private:
    std::vector<TBytes*> FItems;
};

// Other types, such as change_cipher_spec, are refused both when sending and when receiving.
bool IsProtectableType(uint8_t Type)
{
    return Type == ctAlert || Type == ctHandshake || Type == ctApplicationData;
}

} // namespace

TWirrelTlsRecordProtection::TWirrelTlsRecordProtection(TWirrelTlsVersion AVersion,
                                                       const TWirrelTlsCipherSuiteInfo& ASuite, const TBytes& Key,
                                                       const TBytes& AIv, const TBytes& AMacKey)
    : Version(AVersion), Suite(ASuite)
{
    if (Version != Suite.Version) throw EWirrelTlsError("TLS cipher version mismatch", taInternalError);
    if (static_cast<int32_t>(Key.size()) != Suite.KeyLength)
        throw EWirrelTlsError("TLS traffic key has the wrong size", taInternalError);
    if (static_cast<int32_t>(AIv.size()) != Suite.FixedIvLength)
        throw EWirrelTlsError("TLS traffic IV has the wrong size", taInternalError);
    // A CBC suite needs a separate MAC key of the exact length, while an AEAD authenticates with
    // the traffic key itself and must come without one.
    if (Suite.IsCbc) {
        if (static_cast<int32_t>(AMacKey.size()) != Suite.MacLength)
            throw EWirrelTlsError("TLS traffic MAC key has the wrong size", taInternalError);
    } else if (!AMacKey.empty()) {
        throw EWirrelTlsError("TLS AEAD traffic has an unexpected MAC key", taInternalError);
    }
    Iv = CopyBytes(AIv);
    MacKey = CopyBytes(AMacKey);
    // The destructor does not run when a constructor throws, so the copied secrets have to be
    // wiped here.
    try {
        Cipher = std::make_unique<TWirrelCryptoCipher>(Suite.Cipher, Suite.IsCbc ? wmCBC : wmAEAD, Key);
        // The padding arithmetic divides by Suite.BlockSize, so zero or a size that differs from
        // the cipher's own must not get past this point.
        if (Suite.IsCbc && (Suite.BlockSize < 1 || Suite.BlockSize != Cipher->BlockSize()))
            throw EWirrelTlsError("TLS CBC block size mismatch", taInternalError);
    } catch (...) {
        WipeBytes(Iv);
        WipeBytes(MacKey);
        throw;
    }
}

TWirrelTlsRecordProtection::~TWirrelTlsRecordProtection()
{
    WipeBytes(Iv);
    WipeBytes(MacKey);
}

// TLS 1.3 keeps the TLS 1.2 version number 0x0303 in its record header. The size limit here is
// that of the 16-bit length field; the tighter protocol limits are checked by Protect before it
// gets here.
TBytes TWirrelTlsRecordProtection::BuildRecord(uint8_t ContentType, const TBytes& Fragment) const
{
    if (Fragment.size() > 65535) throw EWirrelTlsError("TLS record fragment is too large", taRecordOverflow);
    TWirrelTlsWriter W;
    W.WriteUInt8(ContentType);
    W.WriteUInt16(Version == tvTls13 ? 0x0303 : TlsWireVersion(Version));
    W.WriteUInt16(static_cast<uint32_t>(Fragment.size()));
    W.WriteBytes(Fragment);
    return W.TakeBytes();
}

// Lays out the HMAC input as sequence number (8 bytes), type, version, length and content, 13
// bytes ahead of the content. CBC records do not carry the sequence number, so a dropped, repeated
// or reordered record fails its MAC check. The length is that of the content without MAC and
// padding.
TBytes TWirrelTlsRecordProtection::BuildMacInput(uint8_t ContentType, uint16_t AVersion, const TBytes& Fragment) const
{
    if (Fragment.size() > 65535) throw EWirrelTlsError("TLS MAC input is too large", taRecordOverflow);
    TBytes Seq = SequenceBytes();
    TWirrelTlsWriter W;
    W.WriteBytes(Seq);
    WipeBytes(Seq);
    W.WriteUInt8(ContentType);
    W.WriteUInt16(AVersion);
    W.WriteUInt16(static_cast<uint32_t>(Fragment.size()));
    W.WriteBytes(Fragment);
    return W.TakeBytes();
}

// Big-endian, so a Sequence of 258 gives 00 00 00 00 00 00 01 02.
TBytes TWirrelTlsRecordProtection::SequenceBytes() const
{
    TBytes R(8);
    for (int i = 0; i < 8; ++i) R[i] = static_cast<uint8_t>(Sequence >> (56 - 8 * i));
    return R;
}

// XORs the sequence number into the last eight bytes of a copy of the IV. With a 12-byte IV, At is
// 4 and the first four bytes stay as they are; sequence 0 yields the IV itself. The nonce is
// unique under one key as long as the sequence number does not repeat.
TBytes TWirrelTlsRecordProtection::BuildNonce() const
{
    if (Iv.size() < 8) throw EWirrelTlsError("TLS traffic IV is too short", taInternalError);
    TBytes Nonce = CopyBytes(Iv);
    TBytes Seq = SequenceBytes();
    const size_t At = Nonce.size() - 8;
    for (size_t i = 0; i < 8; ++i) Nonce[At + i] ^= Seq[i];
    WipeBytes(Seq);
    return Nonce;
}

void TWirrelTlsRecordProtection::CheckSequence() const
{
    if (SequenceExhausted) throw EWirrelTlsError("TLS record sequence exhausted", taInternalError);
}

void TWirrelTlsRecordProtection::AdvanceSequence()
{
    // The highest number may still be used once. After that the flag blocks further records,
    // because wrapping to 0 would repeat nonces under the same key.
    if (Sequence == UINT64_MAX)
        SequenceExhausted = true;
    else
        ++Sequence;
}

// The TLS 1.3 additional data states the record length before sealing, so a ciphertext or tag of
// another size would contradict the header that was authenticated.
void TWirrelTlsRecordProtection::CheckSeal(const TBytes& Plaintext, const TBytes& Ciphertext, const TBytes& Tag) const
{
    if (Tag.size() != 16) throw EWirrelTlsError("TLS AEAD returned an invalid tag size", taInternalError);
    if (Ciphertext.size() != Plaintext.size())
        throw EWirrelTlsError("TLS AEAD returned an invalid ciphertext size", taInternalError);
}

TBytes TWirrelTlsRecordProtection::Protect(uint8_t ContentType, const TBytes& Plaintext)
{
    CheckSequence();
    if (!IsProtectableType(ContentType)) throw EWirrelTlsError("Invalid protected TLS content type", taInternalError);
    if (Plaintext.size() > 16384) throw EWirrelTlsError("TLS plaintext record is too large", taRecordOverflow);
    TBytes Record;
    // CBC is tested first because TLS 1.2 has both CBC and AEAD suites, so the version alone does
    // not decide.
    if (Suite.IsCbc)
        Record = ProtectCbc(ContentType, Plaintext);
    else if (Version == tvTls13)
        Record = ProtectAead13(ContentType, Plaintext);
    else if (Version == tvTls12)
        Record = ProtectAead12(ContentType, Plaintext);
    else
        throw EWirrelTlsError("TLS record protection has no version", taInternalError);
    AdvanceSequence();
    return Record;
}

TBytes TWirrelTlsRecordProtection::ProtectCbc(uint8_t ContentType, const TBytes& Plaintext)
{
    if (Version != tvTls12 && Version != tvTls11 && Version != tvTls10)
        throw EWirrelTlsError("TLS CBC has an invalid version", taInternalError);
    TBytes MacInput, Mac, Input, ExplicitIv, Ciphertext, Fragment;
    // Fragment is not listed because it holds the bytes that go on the wire.
    TWipeGuard Guard{&MacInput, &Mac, &Input, &ExplicitIv, &Ciphertext};
    MacInput = BuildMacInput(ContentType, TlsWireVersion(Version), Plaintext);
    Mac = HmacBytes(Suite.MacHash, MacKey, MacInput);
    if (static_cast<int32_t>(Mac.size()) != Suite.MacLength)
        throw EWirrelTlsError("TLS HMAC returned an invalid size", taInternalError);
    const int32_t B = Suite.BlockSize;
    // P is the padding length byte, and P + 1 bytes of that value are appended. With 20 bytes of
    // plaintext, a 20-byte MAC and 16-byte blocks, 40 % 16 is 8 and P is 7, so eight bytes of 7
    // fill up to 48. If the data already ends on a block boundary, P is 15 and a full block is
    // added, since the length byte must be present.
    const int32_t P = B - (static_cast<int32_t>(Plaintext.size() + Mac.size()) % B) - 1;
    Input = ConcatBytes({&Plaintext, &Mac});
    Input.insert(Input.end(), static_cast<size_t>(P + 1), static_cast<uint8_t>(P));
    if (Version == tvTls10) {
        Ciphertext = Cipher->Encrypt(Input, Iv);
        // TLS 1.0 sends no IV; the peer chains from the same last ciphertext block, so both sides
        // must process the same records in the same order.
        Iv.assign(Ciphertext.end() - B, Ciphertext.end());
        Fragment = Ciphertext;
    } else {
        // TLS 1.1 and 1.2 take a fresh random IV per record and send it in clear ahead of the
        // ciphertext, leaving the member Iv unused.
        ExplicitIv = RandomBytes(B);
        Ciphertext = Cipher->Encrypt(Input, ExplicitIv);
        Fragment = ConcatBytes({&ExplicitIv, &Ciphertext});
    }
    return BuildRecord(ContentType, Fragment);
}

TBytes TWirrelTlsRecordProtection::ProtectAead13(uint8_t ContentType, const TBytes& Plaintext)
{
    TBytes Inner, Nonce, Ciphertext, Tag;
    TWipeGuard Guard{&Inner, &Nonce};
    Inner = Plaintext;
    // The real type travels encrypted behind the content, while the outer header says application
    // data (23). No zero padding is added.
    Inner.push_back(ContentType);
    Nonce = BuildNonce();
    const size_t Length = Inner.size() + 16;
    // The additional data must equal the five header bytes that BuildRecord writes later, so the
    // length already counts the 16-byte tag. A 100-byte plaintext gives 101 inner bytes and a
    // Length of 117.
    const TBytes Aad{23, 3, 3, static_cast<uint8_t>(Length >> 8), static_cast<uint8_t>(Length)};
    Cipher->Seal(Inner, Nonce, Aad, Ciphertext, Tag);
    CheckSeal(Inner, Ciphertext, Tag);
    return BuildRecord(23, ConcatBytes({&Ciphertext, &Tag}));
}

TBytes TWirrelTlsRecordProtection::ProtectAead12(uint8_t ContentType, const TBytes& Plaintext)
{
    TBytes Seq, Nonce, Ciphertext, Tag;
    TWipeGuard Guard{&Seq, &Nonce};
    Seq = SequenceBytes();
    const bool Aes = Suite.Cipher == wcAES;
    // With AES the nonce is the fixed IV followed by the sequence number, and those eight bytes
    // are also sent in front of the ciphertext. Other ciphers derive the nonce by XOR and send
    // nothing extra.
    Nonce = Aes ? ConcatBytes({&Iv, &Seq}) : BuildNonce();
    const size_t L = Plaintext.size();
    // Unlike TLS 1.3, the length in the additional data is that of the plaintext, without explicit
    // nonce and tag, and the sequence number is included.
    TBytes Aad = Seq;
    Aad.insert(Aad.end(), {ContentType, 3, 3, static_cast<uint8_t>(L >> 8), static_cast<uint8_t>(L)});
    Cipher->Seal(Plaintext, Nonce, Aad, Ciphertext, Tag);
    CheckSeal(Plaintext, Ciphertext, Tag);
    return BuildRecord(ContentType, Aes ? ConcatBytes({&Seq, &Ciphertext, &Tag}) : ConcatBytes({&Ciphertext, &Tag}));
}

TBytes TWirrelTlsRecordProtection::Unprotect(uint8_t ContentType, uint16_t RecordVersion, const TBytes& Fragment,
                                             uint8_t& InnerType)
{
    // Cleared first so that a caller finds 0 here whenever the call throws.
    InnerType = 0;
    CheckSequence();
    const uint16_t Expected = Version == tvTls13 ? 0x0303 : TlsWireVersion(Version);
    if (RecordVersion != Expected) throw EWirrelTlsError("Invalid protected TLS record version", taProtocolVersion);
    TBytes Plain;
    if (Suite.IsCbc) {
        Plain = UnprotectCbc(ContentType, RecordVersion, Fragment);
        InnerType = ContentType;
    } else if (Version == tvTls13) {
        Plain = UnprotectAead13(ContentType, RecordVersion, Fragment, InnerType);
    } else if (Version == tvTls12) {
        Plain = UnprotectAead12(ContentType, RecordVersion, Fragment);
        InnerType = ContentType;
    } else {
        throw EWirrelTlsError("TLS record protection has no version", taInternalError);
    }
    // Reached after authentication has succeeded, so a rejected record does not use up a number.
    AdvanceSequence();
    return Plain;
}

TBytes TWirrelTlsRecordProtection::UnprotectCbc(uint8_t ContentType, uint16_t RecordVersion, const TBytes& Fragment)
{
    if (!IsProtectableType(ContentType))
        throw EWirrelTlsError("Invalid protected TLS content type", taUnexpectedMessage);
    // 18432 is 2^14 + 2048, the largest ciphertext fragment that TLS 1.0 to 1.2 allow.
    if (Fragment.size() > 18432) throw EWirrelTlsError("TLS CBC record overflow", taRecordOverflow);
    const size_t B = static_cast<size_t>(Suite.BlockSize);
    const size_t N = Fragment.size();
    // TLS 1.0 needs at least one whole block. Later versions need the explicit IV plus one block,
    // so 32 bytes with 16-byte blocks.
    const bool Shaped = Version == tvTls10 ? N >= B && N % B == 0 : N >= 2 * B && (N - B) % B == 0;
    if (!Shaped) throw EWirrelTlsError("Malformed TLS CBC record", taBadRecordMac);
    TBytes Decrypted, RecordIv, Body, Plain, Received, Input, Expected;
    TWipeGuard Guard{&Decrypted, &RecordIv, &Body, &Received, &Input, &Expected};
    try {
        if (Version == tvTls10) {
            Decrypted = Cipher->Decrypt(Fragment, Iv);
            // The chain moves on before the MAC is checked, so a record that failed cannot be
            // tried again on this object.
            Iv.assign(Fragment.end() - static_cast<ptrdiff_t>(B), Fragment.end());
        } else {
            RecordIv.assign(Fragment.begin(), Fragment.begin() + static_cast<ptrdiff_t>(B));
            Body.assign(Fragment.begin() + static_cast<ptrdiff_t>(B), Fragment.end());
            Decrypted = Cipher->Decrypt(Body, RecordIv);
        }
        // Padding and MAC are checked with no early exit so that their failures look alike (RFC 5246, 6.2.3.2).
        const int32_t L = static_cast<int32_t>(Decrypted.size());
        const uint8_t Pad = L > 0 ? Decrypted[L - 1] : 0;
        uint8_t Acc = 0;
        // Runs 256 times whatever Pad is, as Pad + 1 padding bytes are at most 256. Mask is 0xFF
        // for the last Pad + 1 bytes and 0 before them, so Acc collects differences in the padding
        // alone: with Pad 3, a 2 among the last four bytes leaves 3 ^ 2 = 1 in Acc. Positions
        // beyond the start of the data read as 0.
        for (int32_t i = 0; i < 256; ++i) {
            const uint8_t Byte = i < L ? Decrypted[L - 1 - i] : 0;
            const uint8_t Mask = static_cast<uint8_t>(-static_cast<int32_t>(i <= Pad));
            Acc |= static_cast<uint8_t>((Pad ^ Byte) & Mask);
        }
        bool Bad = Pad + 1 > L || Acc != 0;
        // The reverse of ProtectCbc: 48 decrypted bytes with Pad 7 and a 20-byte MAC leave 20
        // bytes of content. A negative result is clamped to 0 to keep the copies below within
        // bounds, with Bad recording the failure.
        int32_t ContentLength = L - Pad - 1 - Suite.MacLength;
        if (ContentLength < 0) {
            Bad = true;
            ContentLength = 0;
        }
        Plain.assign(Decrypted.begin(), Decrypted.begin() + ContentLength);
        Received.assign(static_cast<size_t>(Suite.MacLength), 0);
        // For a bad record Received stays zero-filled, yet the HMAC is still computed and
        // compared. Bad is tested along with MacOk, so such a record is refused whatever the
        // comparison says.
        if (!Bad)
            std::copy(Decrypted.begin() + ContentLength, Decrypted.begin() + ContentLength + Suite.MacLength,
                      Received.begin());
        Input = BuildMacInput(ContentType, RecordVersion, Plain);
        Expected = HmacBytes(Suite.MacHash, MacKey, Input);
        const bool MacOk = ConstantTimeEqual(Expected, Received);
        if (!MacOk || Bad) throw EWirrelTlsError("TLS record authentication failed", taBadRecordMac);
        if (Plain.size() > 16384) throw EWirrelTlsError("TLS CBC plaintext overflow", taRecordOverflow);
    } catch (...) {
        WipeBytes(Plain);
        throw;
    }
    return Plain;
}

// The facade reports a tag that does not verify either way; the peer learns only one thing.
void TWirrelTlsRecordProtection::Open(const TBytes& Ciphertext, const TBytes& Nonce, const TBytes& Aad,
                                      const TBytes& Tag, TBytes& Plain)
{
    bool Ok = false;
    // A failed tag may arrive as false or as this exception; other exceptions pass through
    // unchanged. The callers wipe Plain when this method throws.
    try {
        Ok = Cipher->Open(Ciphertext, Nonce, Aad, Tag, Plain);
    } catch (const EWirrelCryptoAuthenticationError&) {
        Ok = false;
    }
    if (!Ok) throw EWirrelTlsError("TLS record authentication failed", taBadRecordMac);
}

TBytes TWirrelTlsRecordProtection::UnprotectAead13(uint8_t ContentType, uint16_t RecordVersion, const TBytes& Fragment,
                                                   uint8_t& InnerType)
{
    // Must come before the tag is split off, because end() - 16 is invalid on a shorter fragment.
    if (Fragment.size() < 16) throw EWirrelTlsError("Truncated protected TLS record", taBadRecordMac);
    if (ContentType != ctApplicationData)
        throw EWirrelTlsError("Invalid TLS 1.3 outer content type", taUnexpectedMessage);
    // 16640 is 2^14 + 256, the TLS 1.3 limit for a protected fragment.
    if (Fragment.size() > 16640) throw EWirrelTlsError("TLS 1.3 record overflow", taRecordOverflow);
    TBytes Ciphertext(Fragment.begin(), Fragment.end() - 16), Tag(Fragment.end() - 16, Fragment.end()), Nonce, Plain;
    TWipeGuard Guard{&Nonce};
    Nonce = BuildNonce();
    const size_t N = Fragment.size();
    const TBytes Aad{ContentType, static_cast<uint8_t>(RecordVersion >> 8), static_cast<uint8_t>(RecordVersion),
                     static_cast<uint8_t>(N >> 8), static_cast<uint8_t>(N)};
    try {
        Open(Ciphertext, Nonce, Aad, Tag, Plain);
        // The sender may pad with zeros behind the type byte, so the last nonzero byte is the
        // type. For the bytes 68 69 17 00 00, End drops from 5 to 3, InnerType is 0x17 and two
        // bytes of content remain. Zeros that end the content itself are kept, because the type
        // follows them.
        size_t End = Plain.size();
        while (End > 0 && Plain[End - 1] == 0) --End;
        if (End == 0) throw EWirrelTlsError("TLS 1.3 inner plaintext has no content type", taUnexpectedMessage);
        InnerType = Plain[End - 1];
        if (!IsProtectableType(InnerType)) {
            InnerType = 0;
            throw EWirrelTlsError("Invalid TLS 1.3 inner content type", taUnexpectedMessage);
        }
        // resize does not clear the bytes it cuts off, so the type and padding are zeroed first.
        std::fill(Plain.begin() + static_cast<ptrdiff_t>(End - 1), Plain.end(), 0);
        Plain.resize(End - 1);
        // Still needed after the fragment limit: 16640 bytes less tag and type could leave 16623
        // bytes of content.
        if (Plain.size() > 16384) {
            InnerType = 0;
            throw EWirrelTlsError("TLS 1.3 plaintext overflow", taRecordOverflow);
        }
    } catch (...) {
        WipeBytes(Plain);
        throw;
    }
    return Plain;
}

TBytes TWirrelTlsRecordProtection::UnprotectAead12(uint8_t ContentType, uint16_t RecordVersion, const TBytes& Fragment)
{
    if (Fragment.size() < 16) throw EWirrelTlsError("Truncated protected TLS record", taBadRecordMac);
    if (!IsProtectableType(ContentType))
        throw EWirrelTlsError("Invalid protected TLS content type", taUnexpectedMessage);
    if (Fragment.size() > 18432) throw EWirrelTlsError("TLS 1.2 record overflow", taRecordOverflow);
    const bool Aes = Suite.Cipher == wcAES;
    TBytes Nonce, Seq, Plain;
    TWipeGuard Guard{&Nonce, &Seq};
    size_t Offset = 0;
    if (Aes) {
        // The eight-byte explicit nonce and the 16-byte tag make 24 bytes the minimum, which also
        // keeps the ciphertext range below from running backwards.
        if (Fragment.size() < 24) throw EWirrelTlsError("Truncated TLS 1.2 GCM record", taBadRecordMac);
        Nonce = Iv;
        // The explicit part is taken from the record as the peer chose it. The order of records is
        // still enforced, because the additional data uses the local sequence number.
        Nonce.insert(Nonce.end(), Fragment.begin(), Fragment.begin() + 8);
        Offset = 8;
    } else {
        Nonce = BuildNonce();
    }
    const TBytes Ciphertext(Fragment.begin() + static_cast<ptrdiff_t>(Offset), Fragment.end() - 16);
    const TBytes Tag(Fragment.end() - 16, Fragment.end());
    Seq = SequenceBytes();
    TBytes Aad = Seq;
    // Ciphertext and plaintext have equal length, so this matches the sender's value. A 124-byte
    // AES fragment leaves 124 - 8 - 16 = 100.
    const size_t L = Ciphertext.size();
    Aad.insert(Aad.end(), {ContentType, static_cast<uint8_t>(RecordVersion >> 8), static_cast<uint8_t>(RecordVersion),
                           static_cast<uint8_t>(L >> 8), static_cast<uint8_t>(L)});
    try {
        Open(Ciphertext, Nonce, Aad, Tag, Plain);
        if (Plain.size() > 16384) throw EWirrelTlsError("TLS 1.2 plaintext overflow", taRecordOverflow);
    } catch (...) {
        WipeBytes(Plain);
        throw;
    }
    return Plain;
}

} // namespace wirrel

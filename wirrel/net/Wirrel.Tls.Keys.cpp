/*
 * Keeps the handshake transcript and supplies the key derivation, signature checks and RSA
 * encryption that the TLS handshakes rest on. The transcript stores raw messages instead of a
 * running digest, so it can be hashed at any point and with a hash chosen late. For TLS 1.3,
 * DeriveSecret and FinishedVerifyData both build on HkdfExpandLabel; Tls10Prf gets its result from
 * two runs of Tls12Prf. A peer key is read from a certificate, and its kind then decides which
 * operations it accepts. Signature checks answer false for a bad signature, while secrets of the
 * wrong size throw.
 */
#include "Wirrel.Tls.Keys.h"

#include "Wirrel.Tls.Messages.h"

#include <algorithm>
#include <cstring>

namespace wirrel {

void TWirrelTlsTranscript::Reserve(int32_t N)
{
    // The sum is done in 64 bits so that it cannot overflow int32_t. The total may reach exactly
    // 32 MiB.
    if (N < 0 || static_cast<int64_t>(FLength) + N > 0x2000000)
        throw EWirrelTlsError("TLS handshake transcript is too large", taDecodeError);
    const int64_t Needed = static_cast<int64_t>(FLength) + N;
    // Data.size() is the space available and FLength the part in use, so many messages fit without
    // growing the buffer.
    if (Needed > static_cast<int64_t>(Data.size())) GrowWiped(Data, FLength, Needed, 1024, 0x1000000);
}

// Takes one whole message with its header. Bytes 1 to 3 must declare the size less the four header
// bytes, so a 20-byte message has to declare 16.
void TWirrelTlsTranscript::AddMessage(const TBytes& Message)
{
    if (Message.size() < 4) throw EWirrelTlsError("Truncated TLS handshake header", taDecodeError);
    platform::TByteReader In(Message);
    In.Skip(1);
    const size_t Declared = In.ReadU24Be();
    if (Declared != Message.size() - 4) throw EWirrelTlsError("Invalid TLS handshake message length", taDecodeError);
    // This limit must precede the cast to int32_t below, which a larger size might not survive.
    if (Message.size() > 0x2000000) throw EWirrelTlsError("TLS handshake transcript is too large", taDecodeError);
    Reserve(static_cast<int32_t>(Message.size()));
    std::memcpy(Data.data() + FLength, Message.data(), Message.size());
    FLength += static_cast<int32_t>(Message.size());
}

// Hashes the first FLength bytes and not the spare space behind them. The stored messages stay
// untouched, so more can be added afterwards.
TBytes TWirrelTlsTranscript::Hash(TWirrelCryptoHashId Id) const
{
    return HashBuffer(Id, Data.data(), FLength);
}

// Joins MD5 (16 bytes) and SHA-1 (20 bytes) into the 36-byte digest that TLS 1.0 and 1.1 use.
TBytes TWirrelTlsTranscript::LegacyHash() const
{
    TBytes Md5 = HashBuffer(whMD5, Data.data(), FLength);
    const TBytes Sha1 = HashBuffer(whSHA1, Data.data(), FLength);
    Md5.insert(Md5.end(), Sha1.begin(), Sha1.end());
    return Md5;
}

void TWirrelTlsTranscript::ReplaceWithMessageHash(TWirrelCryptoHashId Id)
{
    // The digest is taken before Clear, which discards the messages it covers. With SHA-256 the
    // transcript shrinks to a single message of 4 + 32 = 36 bytes.
    TBytes Digest = Hash(Id);
    const TBytes Message = BuildHandshakeMessage(htMessageHash, Digest);
    WipeBytes(Digest);
    Clear();
    AddMessage(Message);
}

void TWirrelTlsTranscript::Clear()
{
    WipeBytes(Data);
    FLength = 0;
}

TBytes TlsLabelBytes(const std::string& Text)
{
    TBytes R;
    R.reserve(Text.size());
    for (const char C : Text) {
        // The cast matters where char is signed: there a byte such as 0xC3 is negative and would
        // pass a plain comparison with 0x80.
        if (static_cast<uint8_t>(C) >= 0x80) throw EWirrelTlsError("TLS label is not ASCII", taInternalError);
        R.push_back(static_cast<uint8_t>(C));
    }
    return R;
}

TBytes ConcatBytes(const TBytes& A, const TBytes& B)
{
    return ConcatBytes({&A, &B});
}

TBytes ConcatBytes(std::initializer_list<const TBytes*> Parts)
{
    size_t N = 0;
    for (const TBytes* P : Parts) N += P->size();
    if (N > 0x7FFFFFFF) throw EWirrelTlsError("TLS byte string size overflow", taInternalError);
    TBytes R;
    // One reservation for the full size keeps the inserts from reallocating, which would leave
    // copies of secret parts in freed memory.
    R.reserve(N);
    for (const TBytes* P : Parts) R.insert(R.end(), P->begin(), P->end());
    return R;
}

int32_t TlsHashSize(TWirrelCryptoHashId Id)
{
    return DigestSize(Id);
}

// The info block is a two-byte output length, then the prefixed label and the context, each behind
// a length byte. For "key", no context and 16 bytes of output it is 00 10, 09, "tls13 key", 00: 13
// bytes in all.
TBytes HkdfExpandLabel(TWirrelCryptoHashId Id, const TBytes& Secret, const std::string& Label, const TBytes& Context,
                       int32_t Length)
{
    if (Length < 0 || Length > 65535)
        throw EWirrelTlsError("TLS 1.3 HKDF output size is out of range", taInternalError);
    // HKDF numbers its blocks with a single byte, so 255 digests is the limit: 8160 bytes for
    // SHA-256.
    if (Length > 255 * TlsHashSize(Id)) throw EWirrelTlsError("TLS 1.3 HKDF output is too long", taInternalError);
    if (Context.size() > 255) throw EWirrelTlsError("TLS 1.3 HKDF context is too long", taInternalError);
    const TBytes FullLabel = TlsLabelBytes("tls13 " + Label);
    if (FullLabel.size() > 255) throw EWirrelTlsError("TLS 1.3 HKDF label is too long", taInternalError);
    TWirrelTlsWriter W;
    W.WriteUInt16(static_cast<uint32_t>(Length));
    W.WriteVector8(FullLabel);
    W.WriteVector8(Context);
    return HkdfExpand(Id, Secret, W.TakeBytes(), Length);
}

// Expects the finished hash of the transcript, not the messages. The size checks catch a secret or
// hash made with another algorithm, such as 32 bytes where SHA-384 needs 48.
TBytes DeriveSecret(TWirrelCryptoHashId Id, const TBytes& Secret, const std::string& Label,
                    const TBytes& TranscriptHash)
{
    const int32_t Size = TlsHashSize(Id);
    if (static_cast<int32_t>(Secret.size()) != Size)
        throw EWirrelTlsError("TLS 1.3 secret has the wrong size", taInternalError);
    if (static_cast<int32_t>(TranscriptHash.size()) != Size)
        throw EWirrelTlsError("TLS 1.3 transcript hash has the wrong size", taInternalError);
    return HkdfExpandLabel(Id, Secret, Label, TranscriptHash, Size);
}

// BaseKey is the traffic secret of the side that sends the Finished: the server's when checking
// its message, the client's when building the reply.
TBytes FinishedVerifyData(TWirrelCryptoHashId Id, const TBytes& BaseKey, const TBytes& TranscriptHash)
{
    const int32_t Size = TlsHashSize(Id);
    if (static_cast<int32_t>(BaseKey.size()) != Size)
        throw EWirrelTlsError("TLS 1.3 traffic secret has the wrong size", taInternalError);
    if (static_cast<int32_t>(TranscriptHash.size()) != Size)
        throw EWirrelTlsError("TLS 1.3 transcript hash has the wrong size", taInternalError);
    TBytes FinishedKey = HkdfExpandLabel(Id, BaseKey, "finished", {}, Size);
    const TBytesWiper WipeKey(FinishedKey);
    return HmacBytes(Id, FinishedKey, TranscriptHash);
}

// Starts from A = HMAC(secret, label + seed). Each pass outputs HMAC(secret, A + label + seed) and
// then replaces A with HMAC(secret, A). For 48 bytes with SHA-256 it takes a full block of 32 and
// the first 16 bytes of a second.
TBytes Tls12Prf(TWirrelCryptoHashId Id, const TBytes& Secret, const std::string& Label, const TBytes& Seed,
                int32_t Length)
{
    if (Length < 0) throw EWirrelTlsError("Negative TLS PRF output size", taInternalError);
    TBytes S = ConcatBytes(TlsLabelBytes(Label), Seed);
    TBytes Result, A, Input, Block;
    try {
        A = HmacBytes(Id, Secret, S);
        while (static_cast<int32_t>(Result.size()) < Length) {
            Input = ConcatBytes(A, S);
            Block = HmacBytes(Id, Secret, Input);
            const size_t Take = std::min(Block.size(), static_cast<size_t>(Length) - Result.size());
            Result.insert(Result.end(), Block.begin(), Block.begin() + static_cast<ptrdiff_t>(Take));
            WipeBytes(Input);
            WipeBytes(Block);
            TBytes Next = HmacBytes(Id, Secret, A);
            // The old A is wiped before the swap, because Next is released at the end of the pass
            // without being wiped.
            WipeBytes(A);
            A.swap(Next);
        }
    } catch (...) {
        // A partial result is key material too, so it is wiped with the working buffers before the
        // error goes on.
        for (TBytes* B : {&S, &Result, &A, &Input, &Block}) WipeBytes(*B);
        throw;
    }
    WipeBytes(S);
    WipeBytes(A);
    return Result;
}

TBytes Tls10Prf(const TBytes& Secret, const std::string& Label, const TBytes& Seed, int32_t Length)
{
    if (Length < 0) throw EWirrelTlsError("Negative TLS PRF output size", taInternalError);
    // The halves overlap when the length is odd. A 48-byte secret splits into 24 and 24; a 47-byte
    // one also gives two halves of 24, which share the byte at index 23.
    const size_t H = (Secret.size() + 1) / 2;
    TBytes S1(Secret.begin(), Secret.begin() + static_cast<ptrdiff_t>(H));
    TBytes S2(Secret.end() - static_cast<ptrdiff_t>(H), Secret.end());
    TBytes P1, P2;
    try {
        P1 = Tls12Prf(whMD5, S1, Label, Seed, Length);
        P2 = Tls12Prf(whSHA1, S2, Label, Seed, Length);
    } catch (...) {
        for (TBytes* B : {&S1, &S2, &P1, &P2}) WipeBytes(*B);
        throw;
    }
    // Both outputs are exactly Length bytes long, so the indexes line up.
    for (size_t i = 0; i < P1.size(); ++i) P1[i] ^= P2[i];
    for (TBytes* B : {&S1, &S2, &P2}) WipeBytes(*B);
    return P1;
}

bool LookupSignatureScheme(uint16_t Code, TWirrelTlsSignatureSchemeInfo& Info)
{
    // Reset first, so an unknown code leaves defaults behind and not the values of an earlier
    // lookup.
    Info = TWirrelTlsSignatureSchemeInfo{};
    struct TRow {
        uint16_t Code;
        TWirrelTlsKeyKind Kind;
        TWirrelCryptoHashId Hash;
        TWirrelCryptoCurveId Curve;
        TWirrelCryptoRsaPadding Padding;
        bool Tls13;
    };
    // The ECDSA rows that name a curve are bound to it in TLS 1.3 only. A curve of 0 means the
    // scheme names none.
    static const TRow Rows[] = {
        {0x0201, kkRsa, whSHA1, 0, wrPkcs1v15, false},   {0x0203, kkEc, whSHA1, 0, 0, false},
        {0x0401, kkRsa, whSHA256, 0, wrPkcs1v15, false}, {0x0403, kkEc, whSHA256, weP256, 0, true},
        {0x0501, kkRsa, whSHA384, 0, wrPkcs1v15, false}, {0x0503, kkEc, whSHA384, weP384, 0, true},
        {0x0601, kkRsa, whSHA512, 0, wrPkcs1v15, false}, {0x0603, kkEc, whSHA512, weP521, 0, true},
        {0x0804, kkRsa, whSHA256, 0, wrPss, true},       {0x0805, kkRsa, whSHA384, 0, wrPss, true},
        {0x0806, kkRsa, whSHA512, 0, wrPss, true},
    };
    for (const TRow& R : Rows) {
        if (R.Code != Code) continue;
        Info.Kind = R.Kind;
        Info.Hash = R.Hash;
        Info.Curve = R.Curve;
        Info.Padding = R.Padding;
        Info.AllowedInTls13 = R.Tls13;
        return true;
    }
    return false;
}

// Orders big-endian numbers, a shorter one always being less. That matches numeric order only if
// leading zeros are stripped or the sizes are equal. Equal values give false.
bool BytesLess(const TBytes& A, const TBytes& B)
{
    if (A.size() != B.size()) return A.size() < B.size();
    for (size_t i = 0; i < A.size(); ++i)
        if (A[i] != B[i]) return A[i] < B[i];
    return false;
}

TWirrelTlsPeerKey::~TWirrelTlsPeerKey()
{
    WipeBytes(Modulus);
    WipeBytes(Exponent);
    WipeBytes(Point);
}

// Reads the server's public key from a certificate and throws for key types, curves or sizes that
// the later operations do not handle.
std::unique_ptr<TWirrelTlsPeerKey> TWirrelTlsPeerKey::FromCertificate(const TBytes& Certificate)
{
    TWirrelCryptoAsn1Document Cert(wfCertificate, Certificate);
    const std::string Algorithm = Cert.GetObjectIdentifier("PublicKeyAlgorithm");
    TBytes KeyBytes = Cert.GetBytes("SubjectPublicKey");
    const TBytesWiper WipeKeyBytes(KeyBytes);
    auto Key = std::make_unique<TWirrelTlsPeerKey>();
    if (Algorithm == "1.2.840.113549.1.1.1") {
        TWirrelCryptoAsn1Document Rsa(wfRsaPublicKey, KeyBytes);
        // DER puts a zero byte before an integer whose top bit is set. It is stripped because the
        // modulus size later serves as the exact signature and ciphertext length.
        Key->Modulus = StripLeadingZeros(Rsa.GetUnsignedInteger("PubMod"));
        Key->Exponent = StripLeadingZeros(Rsa.GetUnsignedInteger("PubExp"));
        const TBytes& M = Key->Modulus;
        const TBytes& E = Key->Exponent;
        const bool ModulusOk = M.size() >= 64 && M.size() <= 1024 && (M.back() & 1) != 0;
        // The exponent must be odd and above 2, so 1 is refused and 3 accepted. The common 65537
        // is the three bytes 01 00 01.
        const bool ExponentOk = !E.empty() && E.size() <= 8 && (E.back() & 1) != 0 && (E.size() > 1 || E[0] > 2);
        if (!ModulusOk || !ExponentOk)
            throw EWirrelTlsError("Unsupported RSA certificate public key", taBadCertificate);
        Key->Kind = kkRsa;
    } else if (Algorithm == "1.2.840.10045.2.1") {
        const std::string CurveOid = Cert.GetObjectIdentifier("PublicKeyParameters");
        size_t Expected = 0;
        const char* Invalid = nullptr;
        // An uncompressed point is a marker byte and two coordinates. That gives 1 + 2 * 32 = 65
        // bytes for P-256, 97 for P-384 and 133 for P-521.
        if (CurveOid == "1.2.840.10045.3.1.7") {
            Key->Curve = weP256, Expected = 65, Invalid = "Invalid P-256 certificate public key";
        } else if (CurveOid == "1.3.132.0.34") {
            Key->Curve = weP384, Expected = 97, Invalid = "Invalid P-384 certificate public key";
        } else if (CurveOid == "1.3.132.0.35") {
            Key->Curve = weP521, Expected = 133, Invalid = "Invalid P-521 certificate public key";
        } else {
            throw EWirrelTlsError("Unsupported EC certificate curve", taBadCertificate);
        }
        if (KeyBytes.size() != Expected) throw EWirrelTlsError(Invalid, taBadCertificate);
        if (KeyBytes[0] != 0x04)
            throw EWirrelTlsError("Compressed EC certificate key is unsupported", taBadCertificate);
        Key->Point = KeyBytes;
        Key->Kind = kkEc;
    } else {
        throw EWirrelTlsError("Unsupported certificate public-key algorithm", taBadCertificate);
    }
    return Key;
}

bool TWirrelTlsPeerKey::VerifySignature(uint16_t Scheme, const TBytes& Content, const TBytes& Signature,
                                        bool Tls13) const
{
    TWirrelTlsSignatureSchemeInfo Info;
    if (!LookupSignatureScheme(Scheme, Info)) return false;
    // A scheme for the other key type is refused before any cryptography runs, so the peer cannot
    // pair an RSA scheme with an EC key.
    if (Info.Kind != Kind) return false;
    // TLS 1.3 ties an ECDSA scheme to its curve, so 0x0403 with a P-384 key fails here. With Tls13
    // false the certificate's curve is used whatever the scheme names.
    if (Tls13 && (!Info.AllowedInTls13 || (Kind == kkEc && Info.Curve != Curve))) return false;
    try {
        const TBytes Digest = HashBytes(Info.Hash, Content);
        // For PSS the salt is as long as the digest, as TLS 1.3 requires; -1 goes with the PKCS #1
        // v1.5 schemes.
        if (Kind == kkRsa)
            return RsaVerify(Info.Hash, Info.Padding, Digest, Signature, Modulus, Exponent,
                             Info.Padding == wrPss ? TlsHashSize(Info.Hash) : -1);
        return EcdsaVerify(Curve, Digest, Signature, Point);
    } catch (const EWirrelCryptoError&) {
        return false;
    }
}

// Checks signatures without a scheme code: SHA-1 for ECDSA, MD5 and SHA-1 joined for RSA. The RSA
// form has no algorithm identifier before the digests, so the padding is taken apart by hand.
bool TWirrelTlsPeerKey::VerifyLegacySignature(const TBytes& Content, const TBytes& Signature) const
{
    try {
        if (Kind == kkEc) return EcdsaVerify(Curve, HashBytes(whSHA1, Content), Signature, Point);
        if (Kind != kkRsa) return false;
        // With the sizes equal, BytesLess is a true numeric comparison, and an RSA signature must
        // be smaller than the modulus.
        if (Signature.size() != Modulus.size() || !BytesLess(Signature, Modulus)) return false;
        const TBytes Em = ModPowPublic(Signature, Exponent, Modulus);
        if (Em.size() != Modulus.size()) return false;
        TBytes Expected = HashBytes(whMD5, Content);
        const TBytes Sha1 = HashBytes(whSHA1, Content);
        Expected.insert(Expected.end(), Sha1.begin(), Sha1.end());
        // 00 01, at least 8 bytes FF, 00, then the 36 digest bytes.
        if (Em.size() < 2 + 8 + 1 + 36) return false;
        // For a 256-byte key PadEnd is 219: FF fills indexes 2 to 218, the zero is at 219 and the
        // digests take 220 to 255. The size test above keeps these subtractions from wrapping.
        const size_t PadEnd = Em.size() - 36 - 1;
        bool Ok = Em[0] == 0 && Em[1] == 1 && Em[PadEnd] == 0 && PadEnd - 2 >= 8;
        for (size_t i = 2; i < PadEnd; ++i) Ok = Ok && Em[i] == 0xFF;
        const TBytes Tail(Em.begin() + static_cast<ptrdiff_t>(PadEnd + 1), Em.end());
        return ConstantTimeEqual(Tail, Expected) && Ok;
    } catch (const EWirrelCryptoError&) {
        return false;
    }
}

// Builds 00 02, random non-zero padding, 00 and the premaster, then raises the block to the public
// exponent. With a 256-byte modulus and a 48-byte premaster the padding is 256 - 48 - 3 = 205
// bytes.
TBytes TWirrelTlsPeerKey::EncryptPremaster(const TBytes& Premaster) const
{
    if (Kind != kkRsa) throw EWirrelTlsError("RSA key exchange requires an RSA key", taIllegalParameter);
    const size_t K = Modulus.size();
    // The 11 bytes are the three fixed ones and the minimum of eight padding bytes.
    if (Premaster.size() + 11 > K) throw EWirrelTlsError("RSA key-exchange plaintext is too long", taInternalError);
    TBytes Em, Random;
    const TBytesWiper WipeEm(Em), WipeRandom(Random);
    try {
        Random = RandomBytes(static_cast<int32_t>(K - Premaster.size() - 3));
        // The receiver takes the first zero after the 00 02 prefix as the end of the padding, so
        // each zero byte is drawn again until it is not zero.
        for (uint8_t& B : Random)
            while (B == 0) {
                TBytes One = RandomBytes(1);
                B = One[0];
            }
        Em.reserve(K);
        Em.push_back(0);
        Em.push_back(2);
        Em.insert(Em.end(), Random.begin(), Random.end());
        Em.push_back(0);
        Em.insert(Em.end(), Premaster.begin(), Premaster.end());
        TBytes Result = ModPowPublic(Em, Exponent, Modulus);
        // The ciphertext must be as long as the modulus, so a shorter number gets leading zeros: a
        // 255-byte result for a 256-byte key gains one.
        if (Result.size() < K) Result.insert(Result.begin(), K - Result.size(), 0);
        return Result;
    } catch (const EWirrelCryptoError& E) {
        throw EWirrelTlsError("RSA key exchange failed: " + E.Message(), taInternalError);
    }
}

} // namespace wirrel

/*
 * Checks the arguments of the public hash, HMAC, cipher and key agreement calls and hands the work
 * to the algorithm classes. Hash and HMAC input passes a range or size check on its way to
 * TransformBlock, and Final closes the message and prepares the object for the next one. Cipher
 * calls split by mode: Encrypt and Decrypt share Transform, while Seal and Open set nonce and
 * additional data before running AeadInto. The one-shot routines either drive a temporary object
 * or call the curve code. Arguments rejected here raise EWirrelCryptoError, except a tag of the
 * wrong length, which Open answers with false.
 */
#include "Wirrel.Crypto.h"

#include <cstring>

#include "Wirrel.Crypto.Backend.h"
#include "Wirrel.Crypto.Cipher.h"
#include "Wirrel.Crypto.Functions.h"
#include "Wirrel.Crypto.Hash.h"
#include "Wirrel.Crypto.Hmac.h"
#include "Wirrel.Crypto.Rng.h"
#include "Wirrel.Crypto.X25519.h"

namespace wirrel {

namespace {

// Yields a factory function, not a hash object: TWirrelCryptoHash calls it at once,
// TWirrelCryptoHmac passes it on to THMAC. An id outside the six cases throws before any object is
// built.
THashAlgorithmClass HashClass(TWirrelCryptoHashId Id)
{
    switch (Id) {
    case whMD5:
        return &CreateHashAlgorithm<THash_MD5>;
    case whSHA1:
        return &CreateHashAlgorithm<THash_SHA1>;
    case whSHA224:
        return &CreateHashAlgorithm<THash_SHA2_224>;
    case whSHA256:
        return &CreateHashAlgorithm<THash_SHA2_256>;
    case whSHA384:
        return &CreateHashAlgorithm<THash_SHA2_384>;
    case whSHA512:
        return &CreateHashAlgorithm<THash_SHA2_512>;
    default:
        throw EWirrelCryptoError("Unsupported hash algorithm");
    }
}

// The largest int32_t. The algorithm classes are given lengths as int32_t, so a size held to this
// limit comes through the narrowing casts unchanged.
constexpr int64_t SizeLimit = 2147483647;

} // namespace

int32_t DigestSize(TWirrelCryptoHashId Id)
{
    // Indexed by the id, so the order must follow the wh constants: whSHA256 is 3 and Sizes[3] is
    // 32.
    static const int32_t Sizes[] = {16, 20, 28, 32, 48, 64};
    // The id is unsigned, so this one comparison covers the whole range and must precede the table
    // access.
    if (Id > whSHA512) throw EWirrelCryptoError("Unsupported hash algorithm");
    return Sizes[Id];
}

void CheckBufferRange(const TBytes& Bytes, int32_t Offset, int32_t Count)
{
    const auto Length = static_cast<int64_t>(Bytes.size());
    // Subtracting avoids an Offset + Count that could overflow int32_t. With 10 bytes, offset 8
    // and count 3, 10 - 8 = 2 is below 3 and the call throws; offset 10 with count 0 passes.
    if (Offset < 0 || Count < 0 || Offset > Length || Length - Offset < Count)
        throw EWirrelCryptoError("Buffer range is out of bounds");
}

void CheckBufferSize(const void* Buffer, int64_t Size)
{
    if (Size < 0) throw EWirrelCryptoError("Buffer size must not be negative");
    // A null buffer is accepted with size 0, since the Update methods then make no call into the
    // algorithm.
    if (Size > 0 && Buffer == nullptr) throw EWirrelCryptoError("Buffer must not be nil");
    if (Size > SizeLimit) throw EWirrelCryptoError("Buffer size exceeds the supported limit");
}

void CheckSizeLimit(const TBytes& Bytes, const std::string& Name)
{
    if (static_cast<uint64_t>(Bytes.size()) > static_cast<uint64_t>(SizeLimit))
        throw EWirrelCryptoError::CreateFmt("%s size exceeds the supported limit", {Name});
}

// ---------------------------------------------------------------- hash and HMAC objects

TWirrelCryptoHash::TWirrelCryptoHash(TWirrelCryptoHashId Id) : FHash(HashClass(Id)()) {}
// Defaulted here, where the hash class is complete; the header only forward-declares it, and
// unique_ptr cannot delete an incomplete type.
TWirrelCryptoHash::~TWirrelCryptoHash() = default;
int32_t TWirrelCryptoHash::HashSize() const
{
    return FHash->HashSize();
}
void TWirrelCryptoHash::Update(const TBytes& Bytes)
{
    UpdateRange(Bytes, 0, static_cast<int32_t>(Bytes.size()));
}

void TWirrelCryptoHash::UpdateRange(const TBytes& Bytes, int32_t Offset, int32_t Count)
{
    CheckBufferRange(Bytes, Offset, Count);
    // An empty range is valid input and is skipped, so the possibly null data() of an empty vector
    // is not passed on.
    if (Count > 0) FHash->TransformBlock(Bytes.data(), Offset, Count);
}

void TWirrelCryptoHash::UpdateBuffer(const void* Buffer, int64_t Size)
{
    CheckBufferSize(Buffer, Size);
    if (Size > 0) FHash->TransformBlock(static_cast<const uint8_t*>(Buffer), 0, static_cast<int32_t>(Size));
}

TBytes TWirrelCryptoHash::Final()
{
    // All data has already gone through TransformBlock, so the closing call carries no bytes and
    // just finishes the message.
    FHash->TransformFinalBlock(nullptr, 0, 0);
    TBytes Result = FHash->HashValue();
    // Runs after the digest has been taken into Result, and readies the object for another
    // message.
    FHash->Initialize();
    return Result;
}

// The key is given once, here; Reset and Final restart the message without asking for it again,
// which HkdfExpand relies on to compute many MACs with one object.
TWirrelCryptoHmac::TWirrelCryptoHmac(TWirrelCryptoHashId Id, const TBytes& Key)
    : FHmac(std::make_unique<THMAC>(HashClass(Id), Key))
{}
TWirrelCryptoHmac::~TWirrelCryptoHmac() = default;
int32_t TWirrelCryptoHmac::HashSize() const
{
    return FHmac->HashSize();
}
void TWirrelCryptoHmac::Update(const TBytes& Bytes)
{
    UpdateRange(Bytes, 0, static_cast<int32_t>(Bytes.size()));
}

void TWirrelCryptoHmac::UpdateRange(const TBytes& Bytes, int32_t Offset, int32_t Count)
{
    CheckBufferRange(Bytes, Offset, Count);
    if (Count > 0) FHmac->TransformBlock(Bytes.data(), Offset, Count);
}

void TWirrelCryptoHmac::UpdateBuffer(const void* Buffer, int64_t Size)
{
    CheckBufferSize(Buffer, Size);
    if (Size > 0) FHmac->TransformBlock(static_cast<const uint8_t*>(Buffer), 0, static_cast<int32_t>(Size));
}

// Drops whatever was fed in since the last Final, so that the next Update begins a new message.
void TWirrelCryptoHmac::Reset()
{
    FHmac->Initialize();
}

TBytes TWirrelCryptoHmac::Final()
{
    FHmac->TransformFinalBlock(nullptr, 0, 0);
    TBytes Result = FHmac->HashValue();
    FHmac->Initialize();
    return Result;
}

// ---------------------------------------------------------------- cipher object

TWirrelCryptoCipher::TWirrelCryptoCipher(TWirrelCryptoCipherId Cipher, TWirrelCryptoCipherMode Mode, const TBytes& Key)
    : FMode(Mode)
{
    // Has to come first among the checks that admit a mode, because Mode later indexes
    // AlgorithmMode.
    if (Mode > wmAEAD) throw EWirrelCryptoError("Unsupported cipher mode");
    if (Cipher == wcChaCha20Poly1305 && Mode != wmAEAD)
        throw EWirrelCryptoError("ChaCha20-Poly1305 requires AEAD mode");
    // Together with the checks around it this leaves AES all five modes, DES and 3DES the modes
    // ECB, CBC and CTR, and ChaCha20-Poly1305 AEAD alone.
    if (Mode == wmAEAD && Cipher != wcAES && Cipher != wcChaCha20Poly1305)
        throw EWirrelCryptoError("AEAD mode is not supported by this cipher");
    if (Mode == wmCFB128 && Cipher != wcAES) throw EWirrelCryptoError("CFB128 mode requires AES");
    switch (Cipher) {
    case wcAES:
        FCipher = std::make_unique<TCipher_Rijndael>();
        break;
    case wcDES:
        FCipher = std::make_unique<TCipher_1DES>();
        break;
    case wc3DES:
        FCipher = std::make_unique<TCipher_3DES>();
        break;
    case wcChaCha20Poly1305:
        FCipher = std::make_unique<TCipher_Chacha20Poly1305>();
        break;
    default:
        throw EWirrelCryptoError("Unsupported cipher algorithm");
    }
    // Indexed by the wm constants. The fourth entry maps wmCFB128 to cmECB, because Cfb128 does
    // the chaining itself and needs just the bare block operation.
    static const uint8_t AlgorithmMode[] = {cmECB, cmCBC, cmCTR, cmECB, cmAEAD};
    FCipher->SetMode(AlgorithmMode[Mode]);
    FCipher->SetKey(Key);
}

TWirrelCryptoCipher::~TWirrelCryptoCipher() = default;

int32_t TWirrelCryptoCipher::BlockSize() const
{
    return FCipher->GetBlockSize();
}

void TWirrelCryptoCipher::CheckIv(const TBytes& IV) const
{
    // An IV passed in ECB mode is an error rather than being ignored, so a caller who picked the
    // wrong mode finds out.
    if (FMode == wmECB) {
        if (!IV.empty()) throw EWirrelCryptoError("ECB mode does not use an IV");
        return;
    }
    // AEAD takes a 12-byte nonce; the other modes take one block, which is 16 bytes for AES.
    // Cfb128 copies 16 bytes from the IV without a check of its own and depends on this one.
    const int32_t Expected = FMode == wmAEAD ? 12 : BlockSize();
    if (static_cast<int64_t>(IV.size()) != Expected)
        throw EWirrelCryptoError::CreateFmt("Invalid IV or nonce size: expected %d bytes, received %d",
                                            {std::to_string(Expected), std::to_string(IV.size())});
}

// Turns the block cipher into a stream: each keystream block is the encryption of the previous
// ciphertext block, or of the IV at the start. Both directions therefore call EncryptBlock, and
// input of any length gives output of the same length.
TBytes TWirrelCryptoCipher::Cfb128(const TBytes& Data, const TBytes& IV, bool Encrypting)
{
    // SP 800-38A, 6.3 with s = 128.
    TBytes Result(Data.size());
    uint8_t Feedback[16], Stream[16];
    std::memcpy(Feedback, IV.data(), 16);
    for (size_t Pos = 0; Pos < Data.size(); Pos += 16) {
        // The last block may be short: 20 bytes of data run as 16 and then 4, with the remaining
        // keystream unused.
        const size_t n = std::min<size_t>(16, Data.size() - Pos);
        // EncryptBlock works in place, so it gets a copy of the feedback.
        std::memcpy(Stream, Feedback, 16);
        FCipher->EncryptBlock(Stream, 0, 16);
        for (size_t i = 0; i < n; ++i) Result[Pos + i] = Data[Pos + i] ^ Stream[i];
        // The feedback is the ciphertext in both directions: the output when encrypting, the input
        // when decrypting. A short copy leaves old bytes in Feedback, which does no harm because
        // that block ends the loop.
        std::memcpy(Feedback, Encrypting ? &Result[Pos] : &Data[Pos], n);
    }
    SecureWipe(Feedback, sizeof(Feedback));
    SecureWipe(Stream, sizeof(Stream));
    return Result;
}

TBytes TWirrelCryptoCipher::Transform(const TBytes& Data, const TBytes& IV, bool Encrypting)
{
    if (FMode == wmAEAD) throw EWirrelCryptoError("Call Seal or Open when using AEAD mode");
    CheckSizeLimit(Data, "Cipher input");
    CheckIv(IV);
    if (FMode == wmCFB128) return Cfb128(Data, IV, Encrypting);
    // No padding is added or removed here, so ECB and CBC need whole blocks: 20 bytes with a
    // 16-byte block throw, 32 pass. CTR takes any length.
    if ((FMode == wmECB || FMode == wmCBC) && Data.size() % BlockSize() != 0)
        throw EWirrelCryptoError("Input length must be a multiple of the block size");
    // Set on every call, so a message starts from its own IV and not from the chaining state of
    // the one before.
    if (FMode != wmECB) FCipher->SetIV(IV);
    // The cipher runs in place on a copy, which leaves the caller's data untouched.
    TBytes Result = Data;
    const auto n = static_cast<int32_t>(Result.size());
    try {
        if (Encrypting)
            FCipher->EncryptData(Result.data(), 0, n, Result.data(), 0);
        else
            FCipher->DecryptData(Result.data(), 0, n, Result.data(), 0);
    } catch (...) {
        // A failure part way may leave some plaintext in the copy, so it is wiped before the
        // exception goes on.
        WipeBytes(Result);
        throw;
    }
    return Result;
}

TBytes TWirrelCryptoCipher::Encrypt(const TBytes& Data, const TBytes& IV)
{
    return Transform(Data, IV, true);
}
TBytes TWirrelCryptoCipher::Decrypt(const TBytes& Data, const TBytes& IV)
{
    return Transform(Data, IV, false);
}

// The cipher reads the input and writes the output in one pass: a target of the input's length
// (the input itself too) is written in place, any other is replaced once the message is done. On a
// failure, a forged message above all, what was written is zero-filled and the target left empty,
// so no plaintext of a message that did not authenticate reaches the caller.
void TWirrelCryptoCipher::AeadInto(TBytes& Target, const TBytes& Input, bool Sealing)
{
    // Seal and Open have already checked the size against the limit, so the cast keeps its value.
    const auto n = static_cast<int32_t>(Input.size());
    // Compares lengths alone. A 100-byte input with an empty target goes through Fresh; with a
    // 100-byte target it is written straight over the old contents.
    const bool Direct = Target.size() == Input.size();
    TBytes Fresh(Direct ? 0 : Input.size());
    TBytes& Out = Direct ? Target : Fresh;
    try {
        if (Sealing)
            FCipher->EncryptData(Input.data(), 0, n, Out.data(), 0);
        else
            FCipher->DecryptData(Input.data(), 0, n, Out.data(), 0);
    } catch (...) {
        // In the direct case Out is Target itself; otherwise this clears the partial output and
        // the next line the target's old contents. If the target is also the input, a failure
        // destroys the input too.
        WipeBytes(Out);
        WipeBytes(Target);
        throw;
    }
    if (!Direct) Target = std::move(Fresh);
}

void TWirrelCryptoCipher::Seal(const TBytes& Plaintext, const TBytes& Nonce, const TBytes& AdditionalData,
                               TBytes& Ciphertext, TBytes& Tag)
{
    if (FMode != wmAEAD) throw EWirrelCryptoError("Cipher is not in AEAD mode");
    CheckSizeLimit(Plaintext, "Cipher plaintext");
    CheckSizeLimit(AdditionalData, "Cipher additional authenticated data");
    CheckIv(Nonce);
    // Nonce and additional data belong to one message and must be in place before the data is
    // processed.
    FCipher->SetIV(Nonce);
    FCipher->SetAAD(AdditionalData);
    AeadInto(Ciphertext, Plaintext, true);
    // The tag covers the whole message, so it can be read only after AeadInto has finished.
    Tag = FCipher->GetTag();
}

bool TWirrelCryptoCipher::Open(const TBytes& Ciphertext, const TBytes& Nonce, const TBytes& AdditionalData,
                               const TBytes& Tag, TBytes& Plaintext)
{
    if (FMode != wmAEAD) throw EWirrelCryptoError("Cipher is not in AEAD mode");
    CheckSizeLimit(Ciphertext, "Ciphertext");
    CheckSizeLimit(AdditionalData, "Cipher additional authenticated data");
    CheckIv(Nonce);
    // The one case that returns false, and it leaves Plaintext as it was. Failures during
    // decryption leave as exceptions through AeadInto, so callers must handle both.
    if (Tag.size() != 16) return false;
    FCipher->SetIV(Nonce);
    FCipher->SetAAD(AdditionalData);
    // Handed over before decryption, so that the cipher can compare it when it finishes the data.
    FCipher->SetExpectedTag(Tag.data(), 0, 16);
    AeadInto(Plaintext, Ciphertext, false);
    return true;
}

// ---------------------------------------------------------------- one-shot routines

TBytes HashBytes(TWirrelCryptoHashId Id, const TBytes& Bytes)
{
    TWirrelCryptoHash h(Id);
    h.Update(Bytes);
    return h.Final();
}

TBytes HashBuffer(TWirrelCryptoHashId Id, const void* Buffer, int64_t Size)
{
    CheckBufferSize(Buffer, Size);
    TWirrelCryptoHash h(Id);
    h.UpdateBuffer(Buffer, Size);
    return h.Final();
}

TBytes HmacBytes(TWirrelCryptoHashId Id, const TBytes& Key, const TBytes& Data)
{
    TWirrelCryptoHmac h(Id, Key);
    h.Update(Data);
    return h.Final();
}

TBytes ComputeHmac(TWirrelCryptoHashId Id, const TBytes& Key, const TBytes& Data)
{
    return HmacBytes(Id, Key, Data);
}

// Chains HMAC blocks, each computed over the previous block, Info and a one-byte counter, and cuts
// the last to fit. For 42 bytes with SHA-256 the first round gives 32 bytes and the second 10.
// Length 0 returns an empty result.
TBytes HkdfExpand(TWirrelCryptoHashId Id, const TBytes& PseudoRandomKey, const TBytes& Info, int32_t Length)
{
    if (Length < 0) throw EWirrelCryptoError("HKDF output length must not be negative");
    TWirrelCryptoHmac Mac(Id, PseudoRandomKey);
    const int32_t HashLen = Mac.HashSize();
    // The counter is one byte and starts at 1, which allows 255 blocks: 255 * 32 = 8160 bytes for
    // SHA-256.
    if (static_cast<int64_t>(Length) > 255LL * HashLen) throw EWirrelCryptoError("HKDF output is too long");
    TBytes Output, T, Block;
    // Declared after the vectors they refer to, so they are destroyed first, while T and Block
    // still exist.
    TBytesWiper WipeT(T), WipeBlock(Block);
    try {
        // Reserving the full length keeps insert from reallocating, which would leave copies of
        // key material in freed memory.
        Output.reserve(Length);
        uint8_t Counter = 1;
        while (static_cast<int32_t>(Output.size()) < Length) {
            Mac.Reset();
            // T is empty in the first round, so the first block depends on Info and the counter
            // alone.
            Mac.Update(T);
            Mac.Update(Info);
            Mac.Update(TBytes{Counter});
            WipeBytes(Block);
            Block = Mac.Final();
            const size_t Take = std::min<size_t>(Length - Output.size(), Block.size());
            Output.insert(Output.end(), Block.begin(), Block.begin() + Take);
            WipeBytes(T);
            T = Block;
            // Advanced only when another round follows, so an output of the full 255 blocks ends
            // with the counter at 255 and does not wrap to 0.
            if (static_cast<int32_t>(Output.size()) < Length) ++Counter;
        }
    } catch (...) {
        WipeBytes(Output);
        throw;
    }
    return Output;
}

TBytes RandomBytes(int32_t Count)
{
    if (Count < 0) throw EWirrelCryptoError("Random byte count must not be negative");
    TBytes Result(Count);
    FillRandom(Result.data(), Count);
    return Result;
}

TBytes X25519PublicKey(const TBytes& PrivateKey)
{
    if (PrivateKey.size() != 32) throw EWirrelCryptoError::CreateFmt("%s must be 32 bytes", {"X25519 private key"});
    // The base point has u = 9 in little-endian form: the first byte is 9 and the initializer
    // zeroes the other 31.
    uint8_t Scalar[32], Base[32] = {9}, Out[32];
    std::memcpy(Scalar, PrivateKey.data(), 32);
    X25519ScalarMult(Out, Scalar, Base);
    // The stack copies of the private key and the result are cleared once used; the caller's key
    // is left alone.
    SecureWipe(Scalar, sizeof(Scalar));
    TBytes Result(Out, Out + 32);
    SecureWipe(Out, sizeof(Out));
    return Result;
}

TBytes X25519SharedSecret(const TBytes& PrivateKey, const TBytes& PeerPublicKey)
{
    if (PrivateKey.size() != 32) throw EWirrelCryptoError::CreateFmt("%s must be 32 bytes", {"X25519 private key"});
    if (PeerPublicKey.size() != 32) throw EWirrelCryptoError::CreateFmt("%s must be 32 bytes", {"X25519 public key"});
    uint8_t Scalar[32], Out[32];
    std::memcpy(Scalar, PrivateKey.data(), 32);
    X25519ScalarMult(Out, Scalar, PeerPublicKey.data());
    // ORs all 32 bytes without stopping early, so the time taken does not show where the first
    // nonzero byte lies. Acc stays 0 only if every byte is 0, as happens with a peer point of low
    // order.
    uint8_t Acc = 0;
    for (uint8_t b : Out) Acc |= b;
    // Wiped before the test, so the copy of the key is gone on the throwing path as well.
    SecureWipe(Scalar, sizeof(Scalar));
    if (Acc == 0) {
        SecureWipe(Out, sizeof(Out));
        throw EWirrelCryptoError("X25519 produced an all-zero secret");
    }
    TBytes Result(Out, Out + 32);
    SecureWipe(Out, sizeof(Out));
    return Result;
}

TBytes EcPublicKey(TWirrelCryptoCurveId Curve, const TBytes& PrivateKey)
{
    // Curve ids run from 0 to weP521, so this bound rejects every unknown id before the NIST curve
    // code sees it.
    if (Curve > weP521) throw EWirrelCryptoError("Unsupported elliptic curve");
    return NistEcPublicKey(Curve, PrivateKey);
}

TBytes EcdhSharedSecret(TWirrelCryptoCurveId Curve, const TBytes& PrivateKey, const TBytes& PeerPublicPoint)
{
    if (Curve > weP521) throw EWirrelCryptoError("Unsupported elliptic curve");
    return NistEcdhSharedSecret(Curve, PrivateKey, PeerPublicPoint);
}

} // namespace wirrel

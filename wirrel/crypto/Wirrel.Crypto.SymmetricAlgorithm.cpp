/*
 * Runs a cipher over a caller's buffer in ECB, CBC, CTR or AEAD mode, leaving the block function
 * and authenticator to derived classes. SetKey goes through the derived SetKeyCore, where CheckKey
 * wipes the registers and ApplyIV makes the object usable, so an IV set before the key is lost.
 * EncryptData and DecryptData hand AEAD messages to AeadSeal and AeadOpen; for the other modes
 * they move the input to the output and transform it there. FIV is both IV and running counter,
 * FFeedback carries the CBC chain between calls, and FWork holds keystream.
 */
#include "Wirrel.Crypto.SymmetricAlgorithm.h"

#include <algorithm>
#include <cstring>

#include "Wirrel.Crypto.Functions.h"
#include "Wirrel.Crypto.Rng.h"

namespace wirrel {

// FKeySize starts at the largest legal size, so GenerateKey on a new object makes the longest key:
// a MaxSize of 256 bits gives 32 bytes.
TSymmetricAlgorithm::TSymmetricAlgorithm(const TCipherSizes& Sizes)
    : FKeySizes(std::make_unique<TKeySizes>(Sizes.KeySizes)), FExpandedKeySize(Sizes.ExpandedKeySize),
      FKeySize(Sizes.KeySizes.MaxSize / 8), FBlockSize(Sizes.BlockSize), FBlockWords(Sizes.BlockSize / 4)
{
    FFeedback.assign(FBlockSize, 0);
    FIV.assign(FBlockSize, 0);
    FWork.assign(FBlockSize, 0);
    FExpandedKey.assign(FExpandedKeySize, 0);
    FTag.assign(16, 0);
}

TSymmetricAlgorithm::~TSymmetricAlgorithm()
{
    WipeState();
    WipeBytes(FIV);
    WipeBytes(FFeedback);
    WipeBytes(FWork);
    WipeBytes(FExpandedKey);
    WipeBytes(FTag);
}

void TSymmetricAlgorithm::WipeState()
{
    // These five keep their length, because later code copies into them without resizing.
    SecureWipe(FIV.data(), FIV.size());
    SecureWipe(FFeedback.data(), FFeedback.size());
    SecureWipe(FWork.data(), FWork.size());
    SecureWipe(FExpandedKey.data(), FExpandedKey.size());
    SecureWipe(FTag.data(), FTag.size());
    WipeBytes(FAAD);
    WipeBytes(FExpectedTag);
}

void TSymmetricAlgorithm::CheckKey(size_t KeyBytes)
{
    // Both flags drop before the length is checked, so a rejected key leaves the object unusable
    // instead of running on wiped registers.
    FInitialized = false;
    FNonceFresh = false;
    WipeState();
    const TKeySizes& k = *FKeySizes;
    std::string List;
    bool Legal = false;
    // Builds the list for the error text while looking for a match: 128 to 256 in steps of 64
    // lists 128, 192, 256, and a 24-byte key matches 192.
    for (int32_t Size = k.MinSize; Size <= k.MaxSize; Size += k.SkipSize) {
        if (!List.empty()) List += ", ";
        List += std::to_string(Size);
        if (static_cast<int64_t>(KeyBytes) * 8 == Size) Legal = true;
        // A step of zero means one legal size; without this exit the loop would not advance.
        if (k.SkipSize == 0) break;
    }
    if (!Legal)
        throw EWirrelCryptoError::CreateFmtCode("Invalid key size for %s: expected %s bits", {ClassName(), List},
                                                seInvalidInputArgs);
}

void TSymmetricAlgorithm::ApplyIV()
{
    std::memcpy(FFeedback.data(), FIV.data(), FBlockSize);
    FInitialized = true;
    // SetMode skips GcmInit while no key is set, so a switch to AEAD made before the key is
    // completed here.
    if (FMode == cmAEAD) GcmInit();
}

void TSymmetricAlgorithm::RequireInitialized() const
{
    if (!FInitialized) throw EWirrelCryptoError::CreateFmt("%s is not initialized; set its key first", {ClassName()});
}

void TSymmetricAlgorithm::Restart()
{
    // The old feedback has to reach FWork before the IV replaces it.
    std::memcpy(FWork.data(), FFeedback.data(), FBlockSize);
    std::memcpy(FFeedback.data(), FIV.data(), FBlockSize);
}

void TSymmetricAlgorithm::GenerateIV()
{
    TBytes Random(FBlockSize);
    TBytesWiper Wipe(Random);
    FillRandom(Random.data(), FBlockSize);
    SetIV(Random.data(), 0, FBlockSize);
}

void TSymmetricAlgorithm::GenerateKey()
{
    TBytes Random(FKeySize);
    TBytesWiper Wipe(Random);
    FillRandom(Random.data(), FKeySize);
    SetKey(Random);
}

void TSymmetricAlgorithm::SetIV(const uint8_t* Buffer, int32_t Offset, int32_t Count)
{
    SetIVCore(Buffer, Offset, Count);
    // Set after SetIVCore returns, so an IV it rejects by throwing does not renew the nonce.
    FNonceFresh = true;
}

void TSymmetricAlgorithm::SetIV(const TBytes& Bytes)
{
    if (Bytes.empty()) return;
    SetIV(Bytes.data(), 0, static_cast<int32_t>(Bytes.size()));
}

void TSymmetricAlgorithm::SetIVCore(const uint8_t* Buffer, int32_t Offset, int32_t Count)
{
    if (Count <= 0 || Count > FBlockSize || Buffer == nullptr || Offset < 0)
        throw EWirrelCryptoError("The initialization vector is invalid");
    std::memcpy(FIV.data(), Buffer + Offset, Count);
    std::memcpy(FFeedback.data(), FIV.data(), FBlockSize);
}

void TSymmetricAlgorithm::IncrementCounter()
{
    // Adds one to the block as a big-endian number, stopping at the first byte that does not roll
    // over: a tail of 00 FF becomes 01 00, and a block of all FF wraps to zero.
    for (int32_t i = FBlockSize - 1; i >= 0; --i)
        if (++FIV[i] != 0) break;
}

void TSymmetricAlgorithm::SetMode(uint8_t NewMode)
{
    if (NewMode == FMode) return;
    if (NewMode == cmAEAD && !Is128BitBlock()) throw EWirrelCryptoError("GCM requires a 128-bit block cipher");
    FMode = NewMode;
    if (NewMode == cmAEAD && FInitialized) GcmInit();
}

void TSymmetricAlgorithm::SetKey(const TBytes& Key)
{
    FKeySize = static_cast<int32_t>(Key.size());
    SetKeyCore(Key);
}

void TSymmetricAlgorithm::SetAAD(const TBytes& Bytes)
{
    WipeBytes(FAAD);
    FAAD = Bytes;
}

void TSymmetricAlgorithm::SetAAD(const uint8_t* Buffer, int32_t Offset, int32_t Count)
{
    WipeBytes(FAAD);
    if (Count > 0) FAAD.assign(Buffer + Offset, Buffer + Offset + Count);
}

void TSymmetricAlgorithm::SetExpectedTag(const uint8_t* Buffer, int32_t Offset, int32_t Count)
{
    WipeBytes(FExpectedTag);
    if (Count > 0) FExpectedTag.assign(Buffer + Offset, Buffer + Offset + Count);
}

TBytes TSymmetricAlgorithm::GetTag() const
{
    if (FMode != cmAEAD) throw EWirrelCryptoError("This operation requires GCM mode");
    return FTag;
}

void TSymmetricAlgorithm::EncryptData(const uint8_t* Input, int32_t InputOffset, int32_t Count, uint8_t* Output,
                                      int32_t OutputOffset)
{
    RequireInitialized();
    if (FMode == cmAEAD) {
        // An empty AEAD message is still processed and uses up its nonce, whereas the other modes
        // return at once when Count is zero or less.
        const size_t n = Count > 0 ? static_cast<size_t>(Count) : 0;
        AeadSeal(n > 0 ? Input + InputOffset : nullptr, n > 0 ? Output + OutputOffset : nullptr, n);
        return;
    }
    if (Count <= 0) return;
    if (!(Input == Output && InputOffset == OutputOffset))
        std::memmove(Output + OutputOffset, Input + InputOffset, Count);
    EncryptInPlace(Count > 0 ? Output + OutputOffset : nullptr, Count > 0 ? static_cast<size_t>(Count) : 0);
}

void TSymmetricAlgorithm::DecryptData(const uint8_t* Input, int32_t InputOffset, int32_t Count, uint8_t* Output,
                                      int32_t OutputOffset)
{
    RequireInitialized();
    if (FMode == cmAEAD) {
        const size_t n = Count > 0 ? static_cast<size_t>(Count) : 0;
        AeadOpen(n > 0 ? Input + InputOffset : nullptr, n > 0 ? Output + OutputOffset : nullptr, n);
        return;
    }
    if (Count <= 0) return;
    if (!(Input == Output && InputOffset == OutputOffset))
        std::memmove(Output + OutputOffset, Input + InputOffset, Count);
    DecryptInPlace(Count > 0 ? Output + OutputOffset : nullptr, Count > 0 ? static_cast<size_t>(Count) : 0);
}

void TSymmetricAlgorithm::KeystreamBlock(uint8_t* Data, size_t Length)
{
    // Works on a copy because EncryptBlock runs in place and FIV must survive for
    // IncrementCounter. Decryption uses the same forward cipher, since a second XOR with the same
    // keystream undoes the first.
    std::memcpy(FWork.data(), FIV.data(), FBlockSize);
    EncryptBlock(FWork.data(), 0, FBlockSize);
    XorIntoWords(Data, 0, FWork.data(), Length);
}

void TSymmetricAlgorithm::CbcTail(uint8_t* Data, size_t Length)
{
    // Encrypts the chain value F and XORs as much of E(F) as the tail needs, so the output keeps
    // the input's length: with 16-byte blocks, 20 bytes are one CBC block and a 4-byte tail. The
    // same steps reverse it, so both directions call this.
    std::memcpy(FWork.data(), FFeedback.data(), FBlockSize);
    EncryptBlock(FWork.data(), 0, FBlockSize);
    XorIntoWords(Data, 0, FWork.data(), Length);
    // The register moves on to F XOR E(F), which does not depend on the data, so both directions
    // stay in step.
    XorIntoWords(FFeedback.data(), 0, FWork.data(), FBlockSize);
}

void TSymmetricAlgorithm::BeginAeadMessage()
{
    if (!FNonceFresh) throw EWirrelCryptoError("A new nonce must be set before each AEAD message");
    // Cleared before any work, so a message that fails has used up its nonce too.
    FNonceFresh = false;
}

// The AEAD keystream over a message: the largest bulk run first, then block by block; the counter
// is incremented before each use (the first value after AeadStart belongs to the tag).
void TSymmetricAlgorithm::AeadKeystream(uint8_t* Data, size_t Count)
{
    const size_t B = static_cast<size_t>(FBlockSize);
    const size_t Whole = Count / B, Tail = Count % B;
    const size_t n = BulkBlocks(Whole);
    // A bulk run has to leave FIV at the last counter it used, because the loop below carries on
    // from there.
    if (n > 0) BulkTransform(Data, n, true);
    for (size_t i = n; i < Whole; ++i) {
        IncrementCounter();
        KeystreamBlock(Data + i * B, B);
    }
    if (Tail > 0) {
        IncrementCounter();
        KeystreamBlock(Data + Whole * B, Tail);
    }
}

namespace {

// AEAD messages go through in runs of this many bytes (a multiple of every block size): the run is
// moved to the output, transformed and authenticated while it is in the first-level cache, so the
// message is read once and written once, whatever its length.
constexpr size_t AeadRunBytes = 2048;

void MoveRun(const uint8_t* Input, uint8_t* Output, size_t Count)
{
    if (Input != Output) std::memmove(Output, Input, Count);
}

} // namespace

void TSymmetricAlgorithm::AeadSeal(const uint8_t* Input, uint8_t* Output, size_t Count)
{
    BeginAeadMessage();
    AeadStart();
    // If AeadBulk takes nothing, 5000 bytes go through as runs of 2048, 2048 and 904. A full run
    // is whole blocks, so a partial block can occur just in the last one.
    for (size_t Pos = AeadBulk(Input, Output, Count, true); Pos < Count; Pos += AeadRunBytes) {
        const size_t n = std::min(AeadRunBytes, Count - Pos);
        MoveRun(Input + Pos, Output + Pos, n);
        AeadKeystream(Output + Pos, n);
        AuthUpdate(Output + Pos, n);
    }
    AeadFinish(Count);
}

// Past what the one-pass path decrypts, the ciphertext is authenticated before any more of it is
// decrypted, and a forged message has that first part of the output zero-filled: no unauthenticated
// plaintext survives the call (RFC 5116, 2.2). The authenticator does not touch the counter, so the
// keystream pass starts where the one-pass path (or AeadStart) left it.
void TSymmetricAlgorithm::AeadOpen(const uint8_t* Input, uint8_t* Output, size_t Count)
{
    BeginAeadMessage();
    AeadStart();
    const size_t Done = AeadBulk(Input, Output, Count, false);
    AuthUpdate(Input + Done, Count - Done);
    AeadFinish(Count);
    // The size test comes first, so BytesDiffer does not read past a shorter tag; with no expected
    // tag set, opening fails.
    const bool Match = FExpectedTag.size() == 16 && BytesDiffer(FExpectedTag.data(), FTag.data(), 16) == 0;
    if (!Match) {
        if (Done > 0) SecureWipe(Output, Done);
        // The computed tag would authenticate the forged ciphertext; GetTag must not hand it out.
        SecureWipe(FTag.data(), FTag.size());
        throw EWirrelCryptoAuthenticationError("Ciphertext authentication failed");
    }
    for (size_t Pos = Done; Pos < Count; Pos += AeadRunBytes) {
        const size_t n = std::min(AeadRunBytes, Count - Pos);
        MoveRun(Input + Pos, Output + Pos, n);
        AeadKeystream(Output + Pos, n);
    }
}

void TSymmetricAlgorithm::EncryptInPlace(uint8_t* Data, size_t Count)
{
    const size_t B = static_cast<size_t>(FBlockSize);
    const size_t Whole = Count / B, Tail = Count % B;
    switch (FMode) {
    case cmECB:
        // A trailing partial block is left unchanged: no caller sends one (the facade refuses it).
        for (size_t i = 0; i < Whole; ++i) EncryptBlock(Data, i * FBlockWords, FBlockSize);
        break;
    case cmCBC: {
        const uint8_t* Prev = FFeedback.data();
        for (size_t i = 0; i < Whole; ++i) {
            uint8_t* Block = Data + i * B;
            XorIntoWords(Block, 0, Prev, B);
            EncryptBlock(Block, 0, FBlockSize);
            // The XOR for the next block reads the ciphertext straight from the buffer; the
            // register is brought up to date once, after the loop.
            Prev = Block;
        }
        if (Whole > 0) std::memcpy(FFeedback.data(), Data + (Whole - 1) * B, B);
        if (Tail > 0) CbcTail(Data + Whole * B, Tail);
        break;
    }
    case cmCTR: {
        const size_t n = BulkBlocks(Whole);
        // The counter is used first and then incremented, the reverse of AeadKeystream, so a bulk
        // run has to leave FIV one past its last block.
        if (n > 0) BulkTransform(Data, n, false);
        for (size_t i = n; i < Whole; ++i) {
            KeystreamBlock(Data + i * B, B);
            IncrementCounter();
        }
        // A partial block uses up a whole counter value. With 16-byte blocks, 20 bytes in one call
        // match calls of 16 and 4, but not calls of 4 and 16.
        if (Tail > 0) {
            KeystreamBlock(Data + Whole * B, Tail);
            IncrementCounter();
        }
        break;
    }
    default:
        break;
    }
}

void TSymmetricAlgorithm::DecryptInPlace(uint8_t* Data, size_t Count)
{
    const size_t B = static_cast<size_t>(FBlockSize);
    const size_t Whole = Count / B, Tail = Count % B;
    switch (FMode) {
    case cmECB:
        // The position is passed in 4-byte words: with 16-byte blocks, block 2 is at word 8.
        for (size_t i = 0; i < Whole; ++i) DecryptBlock(Data, i * FBlockWords, FBlockSize);
        break;
    case cmCBC: {
        TBytes Saved(B), Prev(FFeedback);
        for (size_t i = 0; i < Whole; ++i) {
            uint8_t* Block = Data + i * B;
            // Decrypting in place destroys the ciphertext that the next block needs for its XOR,
            // so it is saved first and then becomes Prev.
            std::memcpy(Saved.data(), Block, B);
            DecryptBlock(Block, 0, FBlockSize);
            XorIntoWords(Block, 0, Prev.data(), B);
            std::memcpy(Prev.data(), Saved.data(), B);
        }
        // Must come before CbcTail, which makes its keystream from the register.
        std::memcpy(FFeedback.data(), Prev.data(), B);
        WipeBytes(Saved);
        WipeBytes(Prev);
        if (Tail > 0) CbcTail(Data + Whole * B, Tail);
        break;
    }
    case cmCTR:
        EncryptInPlace(Data, Count);
        break;
    default:
        break;
    }
}

} // namespace wirrel

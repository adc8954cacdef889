#pragma once
// Abstract base of the block and stream ciphers: key sizes, registers, and the ECB, CBC, CTR and
// AEAD loops that run over a buffer in place.

#include <cstdint>
#include <memory>
#include <string>

#include "Wirrel.Crypto.Errors.h"

namespace wirrel {

class TKeySizes {
public:
    int32_t MaxSize = 0;
    int32_t MinSize = 0;
    int32_t SkipSize = 0;
};

struct TCipherSizes {
    int32_t BlockSize;
    int32_t ExpandedKeySize;
    TKeySizes KeySizes;
};

constexpr uint8_t cmECB = 0, cmCBC = 1, cmCTR = 2, cmAEAD = 3;

class TSymmetricAlgorithm {
public:
    virtual ~TSymmetricAlgorithm();

    virtual void GcmInit() {}
    virtual void AeadStart() {}
    virtual void AuthUpdate(const uint8_t* Data, size_t Length) {}
    virtual void AeadFinish(uint64_t MessageLength) {}
    virtual void Restart();
    virtual bool Is128BitBlock() const { return FBlockSize == 16; }
    virtual void EncryptBlock(uint8_t* Buffer, size_t WordIndex, int32_t ByteCount) = 0;
    virtual void DecryptBlock(uint8_t* Buffer, size_t WordIndex, int32_t ByteCount) = 0;
    virtual size_t BulkBlocks(size_t BlockCount) { return 0; }
    virtual void BulkTransform(uint8_t* Buffer, size_t BlockCount, bool Aead) {}
    // Keystream and authenticator in one pass over the longest start of an AEAD message it takes,
    // Input into Output, authenticating the ciphertext (the output when sealing, the input when
    // opening); returns the bytes done, a multiple of the block size. Base: none.
    virtual size_t AeadBulk(const uint8_t* Input, uint8_t* Output, size_t Count, bool Sealing) { return 0; }
    virtual const char* ClassName() const = 0;

    int32_t GetBlockSize() const { return FBlockSize; }
    int32_t KeySize() const { return FKeySize; }
    int32_t ExpandedKeySize() const { return FExpandedKeySize; }
    const TKeySizes& KeySizes() const { return *FKeySizes; }
    bool Initialized() const { return FInitialized; }

    void GenerateIV();
    void GenerateKey();
    void SetIV(const uint8_t* Buffer, int32_t Offset, int32_t Count);
    void SetIV(const TBytes& Bytes);
    virtual void IncrementCounter();

    uint8_t Mode() const { return FMode; }
    void SetMode(uint8_t NewMode);
    void SetKey(const TBytes& Key);
    void SetAAD(const TBytes& Bytes);
    void SetAAD(const uint8_t* Buffer, int32_t Offset, int32_t Count);
    void SetExpectedTag(const uint8_t* Buffer, int32_t Offset, int32_t Count);
    TBytes GetTag() const;
    void EncryptData(const uint8_t* Input, int32_t InputOffset, int32_t Count, uint8_t* Output, int32_t OutputOffset);
    void DecryptData(const uint8_t* Input, int32_t InputOffset, int32_t Count, uint8_t* Output, int32_t OutputOffset);

    // Registers, exposed read-only for tests.
    const TBytes& IVRegister() const { return FIV; }
    const TBytes& FeedbackRegister() const { return FFeedback; }

protected:
    explicit TSymmetricAlgorithm(const TCipherSizes& Sizes);

    virtual void SetKeyCore(const TBytes& Key) = 0;
    virtual void SetIVCore(const uint8_t* Buffer, int32_t Offset, int32_t Count);
    // The key check that opens every SetKeyCore: wipes all state, then validates the length.
    void CheckKey(size_t KeyBytes);
    // The step that closes every SetKeyCore.
    void ApplyIV();
    void WipeState();
    void RequireInitialized() const;

    std::unique_ptr<TKeySizes> FKeySizes;
    TBytes FFeedback;
    bool FInitialized = false;
    uint8_t FMode = cmCBC;
    TBytes FExpandedKey;
    int32_t FExpandedKeySize = 0;
    int32_t FKeySize = 0;
    int32_t FBlockSize = 0;
    int32_t FBlockWords = 0;
    TBytes FWork;
    TBytes FIV;
    TBytes FTag;
    TBytes FAAD;
    TBytes FExpectedTag;

private:
    void EncryptInPlace(uint8_t* Data, size_t Count);
    void DecryptInPlace(uint8_t* Data, size_t Count);
    void CbcTail(uint8_t* Data, size_t Length);
    void KeystreamBlock(uint8_t* Data, size_t Length);
    void AeadKeystream(uint8_t* Data, size_t Count);
    // One AEAD message from Input into Output (the same place or apart), without a pass that copies.
    void AeadSeal(const uint8_t* Input, uint8_t* Output, size_t Count);
    void AeadOpen(const uint8_t* Input, uint8_t* Output, size_t Count);
    void BeginAeadMessage();

    // A new nonce must be set before each AEAD message (the counter advances during one).
    bool FNonceFresh = false;
};

} // namespace wirrel

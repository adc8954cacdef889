/*
 * Declares MD5, SHA-1 and the SHA-2 digests as THashAlgorithm subclasses. Those with 64-byte
 * blocks share the buffer, byte count and state words of THash_MDBase and override its compression
 * and padding hooks, while SHA-512 and SHA-384 keep a separate 128-byte buffer and 64-bit state.
 * Constructors call Initialize, so a new object can absorb data at once.
 */
#pragma once
// MD5 (RFC 1321) and the SHA family (FIPS 180-4).

#include "Wirrel.Crypto.Cpu.h"
#include "Wirrel.Crypto.HashAlgorithm.h"

namespace wirrel {

class THash_MDBase : public THashAlgorithm {
public:
    THash_MDBase();
    ~THash_MDBase() override;
    void HashCore(const uint8_t* Data, int32_t Offset, int32_t Count) override;
    TBytes HashFinal() override;
    void Initialize() override;
    int32_t ClassHashSize() const override { return 16; }

protected:
    virtual void Transform(const uint8_t* Block) = 0;
    virtual void TransformBlocks(const uint8_t* Data, size_t Count);
    virtual void FinishPadding();

    uint64_t FByteCount = 0;
    uint8_t FBuffer[64] = {};
    // Eight words are what SHA-256 needs; MD5 uses four and SHA-1 five. The name hides the private
    // FState of THashAlgorithm, which is what State() still returns.
    uint32_t FState[8] = {};
};

class THash_MD5 : public THash_MDBase {
public:
    THash_MD5() { Initialize(); }

protected:
    void Transform(const uint8_t* Block) override;
};

// SHA padding stores the message's bit length big-endian, MD5 little-endian, hence the separate
// FinishPadding.
class THash_SHA : public THash_MDBase {
protected:
    void FinishPadding() override;
};

class THash_SHA1 : public THash_SHA {
public:
    THash_SHA1() { Initialize(); }
    void Initialize() override;
    int32_t ClassHashSize() const override { return 20; }

protected:
    void Transform(const uint8_t* Block) override;
    void TransformBlocks(const uint8_t* Data, size_t Count) override;

private:
    TSha32BlocksRoutine FBlocks = nullptr;
};

class THash_SHA2_256 : public THash_SHA {
public:
    THash_SHA2_256() { THash_SHA2_256::Initialize(); }
    void Initialize() override;
    int32_t ClassHashSize() const override { return 32; }

protected:
    void Transform(const uint8_t* Block) override;
    void TransformBlocks(const uint8_t* Data, size_t Count) override;

private:
    TSha32BlocksRoutine FBlocks = nullptr;
};

class THash_SHA2_224 : public THash_SHA2_256 {
public:
    // The base constructor has already run the SHA-256 Initialize, since it cannot dispatch to
    // this class; the second call replaces those start values.
    THash_SHA2_224() { THash_SHA2_224::Initialize(); }
    void Initialize() override;
    int32_t ClassHashSize() const override { return 28; }
};

class THash_SHA2_512 : public THashAlgorithm {
public:
    THash_SHA2_512() { THash_SHA2_512::Initialize(); }
    ~THash_SHA2_512() override;
    void HashCore(const uint8_t* Data, int32_t Offset, int32_t Count) override;
    TBytes HashFinal() override;
    void Initialize() override;
    int32_t ClassHashSize() const override { return 64; }

protected:
    void Compress(const uint8_t* Data, size_t Count);

    uint8_t FBuffer[128] = {};
    uint64_t FState[8] = {};
    uint64_t FByteCount = 0;
    TSha64BlocksRoutine FBlocks = nullptr;
};

class THash_SHA2_384 : public THash_SHA2_512 {
public:
    THash_SHA2_384() { THash_SHA2_384::Initialize(); }
    void Initialize() override;
    // THMAC picks its block size from this value: 48 is at least 33, so it uses 128 bytes,
    // matching FBuffer.
    int32_t ClassHashSize() const override { return 48; }
};

// The FIPS 180-4 compression functions over whole blocks, used by the classes and by tests that
// compare the processor routines with them.
void Sha1CompressSoftware(uint32_t* State, const uint8_t* Data, size_t Count);
void Sha256CompressSoftware(uint32_t* State, const uint8_t* Data, size_t Count);
void Sha512CompressSoftware(uint64_t* State, const uint8_t* Data, size_t Count);

} // namespace wirrel

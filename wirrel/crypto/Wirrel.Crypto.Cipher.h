/*
 * Declares AES, DES, triple DES and ChaCha20-Poly1305 as subclasses of TSymmetricAlgorithm, so
 * that one caller can drive them through the same virtual methods. Key setup goes through
 * SetKeyCore and block work through EncryptBlock and DecryptBlock in each of them. Triple DES
 * derives from DES and so shares its static pass and schedule helpers. AES and ChaCha20-Poly1305
 * add IV, counter, bulk and authentication overrides and hold routine pointers that start null.
 * GetSizes is static in each class, so the sizes are known before an object exists; the DES
 * constructors pass them straight to the base.
 */
#pragma once
// AES (FIPS 197) with GCM (SP 800-38D), DES and triple DES (FIPS 46-3), ChaCha20-Poly1305 (RFC 8439).

#include "Wirrel.Crypto.Cpu.h"
#include "Wirrel.Crypto.SymmetricAlgorithm.h"

namespace wirrel {

class TCipher_Rijndael : public TSymmetricAlgorithm {
public:
    TCipher_Rijndael();
    ~TCipher_Rijndael() override;
    // 240 bytes are 15 round keys of 16 bytes, enough for the 14 rounds of a 256-bit key. The last
    // three numbers read as largest, smallest and step in bits, which admits 128, 192 and 256.
    static TCipherSizes GetSizes() { return {16, 240, {256, 128, 64}}; }
    const char* ClassName() const override { return "TCipher_Rijndael"; }

    void GcmInit() override;
    void AeadStart() override;
    void AuthUpdate(const uint8_t* Data, size_t Length) override;
    void AeadFinish(uint64_t MessageLength) override;
    void EncryptBlock(uint8_t* Buffer, size_t WordIndex, int32_t ByteCount) override;
    void DecryptBlock(uint8_t* Buffer, size_t WordIndex, int32_t ByteCount) override;
    size_t BulkBlocks(size_t BlockCount) override;
    void BulkTransform(uint8_t* Buffer, size_t BlockCount, bool Aead) override;
    void IncrementCounter() override;
    int32_t Rounds() const { return FRounds; }

protected:
    void SetKeyCore(const TBytes& Key) override;
    void SetIVCore(const uint8_t* Buffer, int32_t Offset, int32_t Count) override;

private:
    void Ctr32(uint8_t* Data, size_t Blocks, const uint8_t* Counter);
    void GhashBlocks(const uint8_t* Data, size_t Blocks);

    int32_t FRounds = 0;
    TBytes FGhash;
    uint8_t FH[16] = {};
    uint8_t FDecKey[240] = {};
    uint64_t FSliced[15 * 8] = {};
    uint8_t FGhashTable[GhashTableBytes] = {};
    // These pointers start null, so nothing may call through them until they have been set.
    TAesBlockRoutine FEncryptRoutine = nullptr;
    TAesBlockRoutine FDecryptRoutine = nullptr;
    TAesCtr32Routine FCtrRoutine = nullptr;
    TGhashMultiplyRoutine FGhashRoutine = nullptr;
    TGhashInitRoutine FGhashInit = nullptr;
    TGhashBlocksRoutine FGhashBlocks = nullptr;
};

class TCipher_1DES : public TSymmetricAlgorithm {
public:
    TCipher_1DES() : TCipher_1DES(GetSizes()) {}
    // 256 bytes hold two 128-byte schedules, one per direction, as DesSchedule produces them; each
    // covers 16 rounds at 8 bytes a round.
    static TCipherSizes GetSizes() { return {8, 256, {64, 64, 0}}; }
    const char* ClassName() const override { return "TCipher_1DES"; }
    void EncryptBlock(uint8_t* Buffer, size_t WordIndex, int32_t ByteCount) override;
    void DecryptBlock(uint8_t* Buffer, size_t WordIndex, int32_t ByteCount) override;

protected:
    // Lets a subclass hand its own sizes to the base, where the public constructor would pass
    // those of single DES.
    explicit TCipher_1DES(const TCipherSizes& Sizes) : TSymmetricAlgorithm(Sizes) {}
    void SetKeyCore(const TBytes& Key) override;
    // One DES pass over the block with the 128-byte schedule at Schedule.
    static void DesPass(uint8_t* Block, const uint8_t* Schedule);
    // FIPS 46-3 key schedule of one 8-byte key into encryption and decryption order.
    static void DesSchedule(const uint8_t* Key, uint8_t* Encrypt, uint8_t* Decrypt);
};

class TCipher_3DES : public TCipher_1DES {
public:
    // GetSizes resolves to the version of this class, which hides the inherited one, so the base
    // gets 768 and not 256.
    TCipher_3DES() : TCipher_1DES(GetSizes()) {}
    // Three keys at 256 bytes each, both directions included, make 768. A key holds two or three
    // 8-byte parts; a single one is below the 128-bit minimum.
    static TCipherSizes GetSizes() { return {8, 768, {192, 128, 64}}; }
    const char* ClassName() const override { return "TCipher_3DES"; }
    void EncryptBlock(uint8_t* Buffer, size_t WordIndex, int32_t ByteCount) override;
    void DecryptBlock(uint8_t* Buffer, size_t WordIndex, int32_t ByteCount) override;

protected:
    void SetKeyCore(const TBytes& Key) override;
};

class TCipher_Chacha20Poly1305 : public TSymmetricAlgorithm {
public:
    TCipher_Chacha20Poly1305();
    ~TCipher_Chacha20Poly1305() override;
    // 64 bytes are the sixteen 32-bit words of a ChaCha20 state and also one keystream block.
    static TCipherSizes GetSizes() { return {64, 64, {256, 256, 0}}; }
    const char* ClassName() const override { return "TCipher_Chacha20Poly1305"; }

    void AeadStart() override;
    void AuthUpdate(const uint8_t* Data, size_t Length) override;
    void AeadFinish(uint64_t MessageLength) override;
    // Answers true although GetSizes gives a block of 64 bytes, so the two must not be taken as
    // the same measure.
    bool Is128BitBlock() const override { return true; }
    void EncryptBlock(uint8_t* Buffer, size_t WordIndex, int32_t ByteCount) override;
    void DecryptBlock(uint8_t* Buffer, size_t WordIndex, int32_t ByteCount) override;
    size_t BulkBlocks(size_t BlockCount) override;
    void BulkTransform(uint8_t* Buffer, size_t BlockCount, bool Aead) override;
    size_t AeadBulk(const uint8_t* Input, uint8_t* Output, size_t Count, bool Sealing) override;
    void IncrementCounter() override;

protected:
    void SetKeyCore(const TBytes& Key) override;
    void SetIVCore(const uint8_t* Buffer, int32_t Offset, int32_t Count) override;

private:
    uint32_t StateWord(int i) const;
    void SetStateWord(int i, uint32_t Value);
    void PolyBlocks(const uint8_t* Data, size_t Length);
    void ToLimbs(uint32_t* VectorState) const;
    void FromLimbs(const uint32_t* VectorState);

    uint32_t FH[5] = {};
    uint32_t FR[4] = {};
    uint32_t FS[4] = {};
    TChaCha20BlockRoutine FBlockRoutine = nullptr;
    TChaCha20BlocksRoutine FBlocksRoutine = nullptr;
    TChaCha20Poly1305Routine FOnePass = nullptr;
    int32_t FGranularity = 0;
    uint8_t FPolyLevel = 0;
    uint32_t FTable[Poly1305TableWords] = {};
};

// The portable ChaCha20 block function (RFC 8439, 2.3): Block holds a copy of State on entry.
void ChaCha20BlockSoftware(uint32_t* Block, const uint32_t* State);

} // namespace wirrel

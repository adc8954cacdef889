/*
 * Computes HMAC by running one hash object twice, first over the inner pad and message, then over
 * the outer pad and inner digest. The constructor derives both pads once, so later messages reuse
 * them.
 */
#include "Wirrel.Crypto.Hmac.h"

#include "Wirrel.Crypto.Functions.h"

namespace wirrel {

TKeyedHashAlgorithm::~TKeyedHashAlgorithm()
{
    WipeBytes(FKeyValue);
}

THMAC::THMAC(THashAlgorithmClass HashClass, const TBytes& Key)
{
    if (HashClass == nullptr) throw EWirrelCryptoError(seInvalidInputArgs);
    FInner = HashClass();
    // Digests of 48 or 64 bytes get a 128-byte block, those of 16 to 32 bytes a 64-byte one.
    FBlockSize = FInner->HashSize() >= 33 ? 128 : 64;
    FKeyValue = Key;
    TBytes Working = Key;
    TBytesWiper WipeWorking(Working);
    // With SHA-256, a 65-byte key shrinks to its 32-byte digest and is then zero-padded to 64; a
    // 64-byte key is used as it is.
    if (static_cast<int32_t>(Working.size()) > FBlockSize) {
        FInner->Initialize();
        TBytes Hashed = FInner->ComputeHash(Working);
        WipeBytes(Working);
        Working = std::move(Hashed);
    }
    Working.resize(FBlockSize, 0);
    FInnerPad.resize(FBlockSize);
    FOuterPad.resize(FBlockSize);
    for (int32_t i = 0; i < FBlockSize; ++i) {
        FInnerPad[i] = Working[i] ^ 0x36;
        FOuterPad[i] = Working[i] ^ 0x5c;
    }
    Initialize();
}

THMAC::~THMAC()
{
    WipeBytes(FKeyValue);
    WipeBytes(FInnerPad);
    WipeBytes(FOuterPad);
    if (FInner) FInner->Initialize();
}

void THMAC::Initialize()
{
    FInner->Initialize();
    FInnerStarted = false;
    ClearState();
}

void THMAC::HashCore(const uint8_t* Data, int32_t Offset, int32_t Count)
{
    if (!FInnerStarted) {
        FInner->TransformBlock(FInnerPad.data(), 0, FBlockSize);
        FInnerStarted = true;
    }
    FInner->TransformBlock(Data, Offset, Count);
}

TBytes THMAC::HashFinal()
{
    // The inner pad must be in by now, so HashCore has to run first, even with Count 0 for an
    // empty message, as the base class does.
    FInner->TransformFinalBlock(nullptr, 0, 0);
    // A copy, because the outer pass replaces the value this reference points to.
    TBytes InnerDigest = FInner->HashValue();
    TBytesWiper WipeInner(InnerDigest);
    FInner->Initialize();
    FInner->TransformBlock(FOuterPad.data(), 0, FBlockSize);
    FInner->TransformFinalBlock(InnerDigest.data(), 0, static_cast<int32_t>(InnerDigest.size()));
    FInnerStarted = false;
    return FInner->HashValue();
}

} // namespace wirrel

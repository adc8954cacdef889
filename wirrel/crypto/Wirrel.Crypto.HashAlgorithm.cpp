/*
 * Drives the virtual HashCore, HashFinal and Initialize for both streaming and one-shot hashing.
 * TransformFinalBlock only marks the message finished, and the next call that absorbs data resets
 * the state first; ComputeHash resets at once.
 */
#include "Wirrel.Crypto.HashAlgorithm.h"

#include <cstring>

#include "Wirrel.Crypto.Functions.h"

namespace wirrel {

THashAlgorithm::~THashAlgorithm()
{
    WipeBytes(FHashValue);
}

void THashAlgorithm::StartIfFinished()
{
    if (FFinished) {
        FFinished = false;
        Initialize();
    }
}

void THashAlgorithm::SetHashValue(TBytes Value)
{
    // Wiped before the assignment, which would otherwise release the old digest's memory with its
    // contents intact.
    WipeBytes(FHashValue);
    FHashValue = std::move(Value);
}

void THashAlgorithm::TransformBlock(const uint8_t* Data, int32_t Offset, int32_t Count)
{
    StartIfFinished();
    FState = 1;
    HashCore(Data, Offset, Count);
}

int32_t THashAlgorithm::TransformBlock(const uint8_t* Input, int32_t InputOffset, int32_t Count, uint8_t* Output,
                                       int32_t OutputOffset)
{
    TransformBlock(Input, InputOffset, Count);
    if (Output != nullptr && Count > 0 && !(Output == Input && OutputOffset == InputOffset))
        std::memmove(Output + OutputOffset, Input + InputOffset, static_cast<size_t>(Count));
    return Count;
}

void THashAlgorithm::TransformFinalBlock(const uint8_t* Input, int32_t Offset, int32_t Count)
{
    StartIfFinished();
    HashCore(Input, Offset, Count);
    SetHashValue(HashFinal());
    FState = 0;
    FFinished = true;
}

TBytes THashAlgorithm::ComputeHash(const TBytes& Data)
{
    return ComputeHash(Data, 0, static_cast<int32_t>(Data.size()));
}

TBytes THashAlgorithm::ComputeHash(const TBytes& Data, int32_t Offset, int32_t Count)
{
    // Resets only after TransformFinalBlock, so bytes already given to TransformBlock become the
    // start of this message.
    StartIfFinished();
    HashCore(Data.data(), Offset, Count);
    SetHashValue(HashFinal());
    // FHashValue is separate from the working state, so the digest outlives this reset.
    Initialize();
    return FHashValue;
}

} // namespace wirrel

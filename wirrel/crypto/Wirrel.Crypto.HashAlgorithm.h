#pragma once
// Abstract base of the hash classes and of HMAC.

#include <cstdint>
#include <memory>

#include "Wirrel.Crypto.Errors.h"

namespace wirrel {

class THashAlgorithm {
public:
    virtual ~THashAlgorithm();

    virtual void HashCore(const uint8_t* Data, int32_t Offset, int32_t Count) = 0;
    virtual TBytes HashFinal() = 0;
    virtual int32_t HashSize() const { return ClassHashSize(); }
    virtual void Initialize() = 0;
    virtual int32_t ClassHashSize() const { return 0; }

    void TransformBlock(const uint8_t* Data, int32_t Offset, int32_t Count);
    int32_t TransformBlock(const uint8_t* Input, int32_t InputOffset, int32_t Count, uint8_t* Output,
                           int32_t OutputOffset);
    void TransformFinalBlock(const uint8_t* Input, int32_t Offset, int32_t Count);
    TBytes ComputeHash(const TBytes& Data);
    TBytes ComputeHash(const TBytes& Data, int32_t Offset, int32_t Count);

    const TBytes& HashValue() const { return FHashValue; }
    int32_t State() const { return FState; }

protected:
    // A finished message leaves the state in its output form; absorbing more without Initialize
    // would produce garbage, so the next message starts afresh instead.
    void StartIfFinished();
    void SetHashValue(TBytes Value);
    void ClearState() { FState = 0; }

private:
    TBytes FHashValue;
    int32_t FState = 0;
    bool FFinished = false;
};

// A class reference: the virtual constructor of one concrete hash class.
using THashAlgorithmClass = std::unique_ptr<THashAlgorithm> (*)();

template <class T> std::unique_ptr<THashAlgorithm> CreateHashAlgorithm()
{
    return std::make_unique<T>();
}

} // namespace wirrel

/*
 * Supplies the exception types, the error codes and the byte and word arrays that the cryptography
 * code shares, plus an owning list. An exception carries a message and a code; built from a code
 * alone, it looks its message up in the error table. The list keeps items in unique_ptrs and
 * passes indexes through one range check before using them.
 */
#pragma once
// Error family and shared array types of the cryptography library.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Rtl.Exception.h"

namespace wirrel {

using TBytes = std::vector<uint8_t>;
using TIntArr = std::vector<int32_t>;
using TLongWordArr = std::vector<uint32_t>;

// The values double as row numbers of the error table, so a new code needs a matching row at the
// same position.
enum TWirrelCryptoErrorCode : uint8_t {
    seInternalError,
    seInvalidInputArgs,
    seNegativeUnderflow,
    sePositiveOverflow,
    seValueHasNoInverse,
    seInvalidIntegerRadix,
    seNegativeExponent,
    seWnafFailure,
    sePointAtInfinity,
    seEcNotInitialized,
    seInvalidEcPointFormat,
    seInvalidEllipticCurveParameters,
    seUnsupportedPreHashType,
    seInvalidDataFormat,
    seCannotConvert,
    seChoiceElementNotDefined,
    seDataTypeAlreadySet,
    seElementNotFound,
};

const char* CryptoErrorText(TWirrelCryptoErrorCode Code);
const char* CryptoErrorName(TWirrelCryptoErrorCode Code);

// Replaces each "%s" or "%d" of Format, left to right, by the next argument; "%%" is a percent sign.
std::string CryptoFormat(const std::string& Format, std::initializer_list<std::string> Args);

class EWirrelCryptoError : public platform::Exception {
public:
    // Leaves FCode at its default, so an error raised with a message alone reports
    // seInternalError.
    explicit EWirrelCryptoError(std::string Message) : Exception(std::move(Message)) {}
    explicit EWirrelCryptoError(TWirrelCryptoErrorCode Code) : Exception(CryptoErrorText(Code)), FCode(Code) {}
    EWirrelCryptoError(std::string Message, TWirrelCryptoErrorCode Code) : Exception(std::move(Message)), FCode(Code) {}

    // Returns the exception by value for the caller to throw. The result is the base error type
    // even when called through a derived class name, so a handler for the derived type will not
    // match it.
    static EWirrelCryptoError CreateFmt(const std::string& Format, std::initializer_list<std::string> Args)
    {
        return EWirrelCryptoError(CryptoFormat(Format, Args));
    }
    static EWirrelCryptoError CreateFmtCode(const std::string& Format, std::initializer_list<std::string> Args,
                                            TWirrelCryptoErrorCode Code)
    {
        return EWirrelCryptoError(CryptoFormat(Format, Args), Code);
    }

    TWirrelCryptoErrorCode Code() const noexcept { return FCode; }

private:
    TWirrelCryptoErrorCode FCode = seInternalError;
};

// Adds no state; the separate type lets a handler single out failed authentication. Its catch
// clause must stand before the one for EWirrelCryptoError, which would otherwise take it.
class EWirrelCryptoAuthenticationError : public EWirrelCryptoError {
public:
    using EWirrelCryptoError::EWirrelCryptoError;
};

// A list that owns its items: deleting, clearing or destroying frees them; Extract hands one back.
template <class T> class TWirrelCryptoObjectList {
public:
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    int32_t Add(std::unique_ptr<T> Item)
    {
        FItems.push_back(std::move(Item));
        return Count() - 1;
    }
    // Index may equal Count, which appends; later items move up by one.
    void Insert(int32_t Index, std::unique_ptr<T> Item)
    {
        FItems.insert(FItems.begin() + CheckIndex(Index, true), std::move(Item));
    }
    // The pointer is borrowed: the list still owns the item, and it dangles once that item is
    // deleted.
    T* operator[](int32_t Index) const { return FItems[CheckIndex(Index, false)].get(); }
    // Compares addresses, not contents, in a linear scan; -1 means not found.
    int32_t IndexOf(const T* Item) const
    {
        for (size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i].get() == Item) return static_cast<int32_t>(i);
        return -1;
    }
    void Delete(int32_t Index) { FItems.erase(FItems.begin() + CheckIndex(Index, false)); }
    void Clear() { FItems.clear(); }
    std::unique_ptr<T> Extract(T* Item)
    {
        const int32_t Index = IndexOf(Item);
        if (Index < 0) return nullptr;
        // Move the pointer out before erasing; erasing first would destroy the item that is to be
        // returned.
        std::unique_ptr<T> Result = std::move(FItems[Index]);
        FItems.erase(FItems.begin() + Index);
        return Result;
    }

private:
    // With three items, 0 to 2 are valid for access and 3 just for insertion. Negative values are
    // rejected before the cast, which would turn them into huge offsets.
    size_t CheckIndex(int32_t Index, bool AllowEnd) const
    {
        if (Index < 0 || Index > Count() || (!AllowEnd && Index == Count()))
            throw platform::EArgumentOutOfRange("List index out of bounds (" + std::to_string(Index) + ")");
        return static_cast<size_t>(Index);
    }
    std::vector<std::unique_ptr<T>> FItems;
};

} // namespace wirrel

/*
 * Stores an error text in one base class, from which the other kinds derive through a macro or,
 * for system errors, by hand. A handler for a base also catches its descendants, so EStreamError
 * covers read, write, open and create failures.
 */
#pragma once
// Root of every exception family of the program, with the run-time library's common kinds.

#include <cstdint>
#include <exception>
#include <string>

namespace platform {

class Exception : public std::exception {
public:
    explicit Exception(std::string Message) : FMessage(std::move(Message)) {}
    const std::string& Message() const noexcept { return FMessage; }
    // The pointer stays valid only while the object lives and SetMessage is not called.
    const char* what() const noexcept override { return FMessage.c_str(); }

protected:
    // Lets a derived class replace the text after construction.
    void SetMessage(std::string Message) { FMessage = std::move(Message); }

private:
    std::string FMessage;
};

// Inherits the base's constructors, so each declared kind is built from a message just as
// Exception is.
#define PLATFORM_DECLARE_EXCEPTION(Name, Base)                                                                         \
    class Name : public Base {                                                                                         \
    public:                                                                                                            \
        using Base::Base;                                                                                              \
    };

// Order matters: a base must be declared before the kinds that name it.
PLATFORM_DECLARE_EXCEPTION(EConvertError, Exception)
PLATFORM_DECLARE_EXCEPTION(EArgumentException, Exception)
PLATFORM_DECLARE_EXCEPTION(EArgumentOutOfRange, EArgumentException)
PLATFORM_DECLARE_EXCEPTION(EInvalidOperation, Exception)
PLATFORM_DECLARE_EXCEPTION(EAbort, Exception)
PLATFORM_DECLARE_EXCEPTION(EStreamError, Exception)
PLATFORM_DECLARE_EXCEPTION(EReadError, EStreamError)
PLATFORM_DECLARE_EXCEPTION(EWriteError, EStreamError)
PLATFORM_DECLARE_EXCEPTION(EFOpenError, EStreamError)
PLATFORM_DECLARE_EXCEPTION(EFCreateError, EStreamError)

// A failed operating-system call: carries the system error code (Win32 or errno mapped to Win32).
class EOSError : public Exception {
public:
    // The code is only stored; the caller must put any system text into Message itself.
    EOSError(std::string Message, uint32_t ErrorCode) : Exception(std::move(Message)), FErrorCode(ErrorCode) {}
    uint32_t ErrorCode() const noexcept { return FErrorCode; }

private:
    uint32_t FErrorCode;
};

} // namespace platform

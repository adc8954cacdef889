#pragma once
// Owners for Win32 resources and the one check of a Win32 call's result (Windows only; include
// only from *.Windows.cpp).

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <string>
#include <utility>

#include "Os.Error.h"
#include "Rtl.Exception.h"

namespace platform {

// Throws EOSError "<Api>: <system text>" carrying Code.
[[noreturn]] inline void RaiseWin32Error(const char* Api, DWORD Code)
{
    throw EOSError(std::string(Api) + ": " + SystemErrorMessage(static_cast<int32_t>(Code)), Code);
}

// Throws as RaiseWin32Error with GetLastError when Ok is false.
inline void Win32Check(bool Ok, const char* Api)
{
    if (!Ok) RaiseWin32Error(Api, GetLastError());
}

// Owns one resource; Traits gives its type, the value that means "none", which values are real
// and how one is released. A failed release is ignored: there is nothing left to do about it at
// that point, and the value is gone either way.
template <class Traits> class TUniqueResource {
public:
    using TValue = typename Traits::TValue;

    TUniqueResource() noexcept = default;
    explicit TUniqueResource(TValue Value) noexcept : FValue(Value) {}
    ~TUniqueResource() { Reset(); }
    TUniqueResource(TUniqueResource&& Other) noexcept : FValue(Other.Release()) {}
    TUniqueResource& operator=(TUniqueResource&& Other) noexcept
    {
        if (this != &Other) Reset(Other.Release());
        return *this;
    }
    TUniqueResource(const TUniqueResource&) = delete;
    TUniqueResource& operator=(const TUniqueResource&) = delete;

    void Reset(TValue Value = Traits::None()) noexcept
    {
        const TValue Old = std::exchange(FValue, Value);
        if (Traits::IsValid(Old)) Traits::Close(Old);
    }
    [[nodiscard]] TValue Release() noexcept { return std::exchange(FValue, Traits::None()); }
    TValue Get() const noexcept { return FValue; }
    // For a call that returns the resource through a pointer; what was held is released first.
    TValue* Put() noexcept
    {
        Reset();
        return &FValue;
    }
    bool Valid() const noexcept { return Traits::IsValid(FValue); }
    explicit operator bool() const noexcept { return Valid(); }

private:
    TValue FValue = Traits::None();
};

// Kernel objects whose creator returns NULL on failure (events, mutexes, processes, threads).
struct TKernelHandleTraits {
    using TValue = HANDLE;
    static TValue None() noexcept { return nullptr; }
    static bool IsValid(TValue Value) noexcept { return Value != nullptr && Value != INVALID_HANDLE_VALUE; }
    static void Close(TValue Value) noexcept { CloseHandle(Value); }
};

// Files and devices: CreateFileW returns INVALID_HANDLE_VALUE on failure.
struct TFileHandleTraits {
    using TValue = HANDLE;
    static TValue None() noexcept { return INVALID_HANDLE_VALUE; }
    static bool IsValid(TValue Value) noexcept { return Value != nullptr && Value != INVALID_HANDLE_VALUE; }
    static void Close(TValue Value) noexcept { CloseHandle(Value); }
};

// IcmpCreateFile and Icmp6CreateFile return INVALID_HANDLE_VALUE on failure.
struct TIcmpHandleTraits {
    using TValue = HANDLE;
    static TValue None() noexcept { return INVALID_HANDLE_VALUE; }
    static bool IsValid(TValue Value) noexcept { return Value != nullptr && Value != INVALID_HANDLE_VALUE; }
    static void Close(TValue Value) noexcept { IcmpCloseHandle(Value); }
};

template <class T, BOOL(WINAPI* Free)(T)> struct TNullableTraits {
    using TValue = T;
    static TValue None() noexcept { return nullptr; }
    static bool IsValid(TValue Value) noexcept { return Value != nullptr; }
    static void Close(TValue Value) noexcept { Free(Value); }
};

struct TRegKeyTraits {
    using TValue = HKEY;
    static TValue None() noexcept { return nullptr; }
    static bool IsValid(TValue Value) noexcept { return Value != nullptr; }
    static void Close(TValue Value) noexcept { RegCloseKey(Value); }
};

template <class T> struct TGdiObjectTraits {
    using TValue = T;
    static TValue None() noexcept { return nullptr; }
    static bool IsValid(TValue Value) noexcept { return Value != nullptr; }
    static void Close(TValue Value) noexcept { DeleteObject(Value); }
};

using TUniqueHandle = TUniqueResource<TKernelHandleTraits>;
using TUniqueFileHandle = TUniqueResource<TFileHandleTraits>;
using TUniqueIcmpHandle = TUniqueResource<TIcmpHandleTraits>;
using TUniqueHwnd = TUniqueResource<TNullableTraits<HWND, DestroyWindow>>;
using TUniqueMenu = TUniqueResource<TNullableTraits<HMENU, DestroyMenu>>;
using TUniqueIcon = TUniqueResource<TNullableTraits<HICON, DestroyIcon>>;
using TUniqueModule = TUniqueResource<TNullableTraits<HMODULE, FreeLibrary>>;
// A DC of CreateCompatibleDC or CreateDCW (a window's own DC goes back through ReleaseDC instead).
using TUniqueMemoryDC = TUniqueResource<TNullableTraits<HDC, DeleteDC>>;
using TUniqueRegKey = TUniqueResource<TRegKeyTraits>;
template <class T = HGDIOBJ> using TUniqueGdiObject = TUniqueResource<TGdiObjectTraits<T>>;

// A window's DC (GetDC), released to its window.
class TWindowDC {
public:
    explicit TWindowDC(HWND Window) noexcept : FWindow(Window), FDC(GetDC(Window)) {}
    ~TWindowDC()
    {
        if (FDC) ReleaseDC(FWindow, FDC);
    }
    TWindowDC(const TWindowDC&) = delete;
    TWindowDC& operator=(const TWindowDC&) = delete;
    HDC Get() const noexcept { return FDC; }
    explicit operator bool() const noexcept { return FDC != nullptr; }

private:
    HWND FWindow;
    HDC FDC;
};

// Puts an object into a DC and the previous one back when the scope ends.
class TSelectObject {
public:
    TSelectObject(HDC DC, HGDIOBJ Object) noexcept : FDC(DC), FOld(DC && Object ? SelectObject(DC, Object) : nullptr) {}
    ~TSelectObject()
    {
        if (FOld) SelectObject(FDC, FOld);
    }
    TSelectObject(const TSelectObject&) = delete;
    TSelectObject& operator=(const TSelectObject&) = delete;

private:
    HDC FDC;
    HGDIOBJ FOld;
};

} // namespace platform

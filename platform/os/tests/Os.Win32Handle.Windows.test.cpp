/*
 * Checks the owning handle types and Win32Check against real kernel events: ownership passes from
 * one owner to the next, the last one closes the handle, and a released handle stays open.
 */
#include "Os.Win32Handle.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// An event's handle stays usable exactly as long as an owner holds it.
bool IsOpen(HANDLE Handle)
{
    DWORD Flags = 0;
    // The call fails for a closed handle, which makes it a probe that changes nothing.
    return GetHandleInformation(Handle, &Flags) != FALSE;
}

TEST(Win32Handle, OwnershipMovesAndEndsOnce)
{
    HANDLE Raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(Raw, nullptr);
    {
        TUniqueHandle First(Raw);
        TUniqueHandle Second(std::move(First));
        EXPECT_FALSE(First);
        EXPECT_EQ(Second.Get(), Raw);
        TUniqueHandle Third;
        Third = std::move(Second);
        EXPECT_TRUE(IsOpen(Raw));
    }
    EXPECT_FALSE(IsOpen(Raw));

    HANDLE Kept = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        TUniqueHandle Owner(Kept);
        EXPECT_EQ(Owner.Release(), Kept);
    }
    EXPECT_TRUE(IsOpen(Kept));
    // The temporary takes over the released event, so Reset closes it and the test leaks nothing.
    TUniqueHandle(Kept).Reset();
    EXPECT_FALSE(IsOpen(Kept));
}

TEST(Win32Handle, NoneValueFollowsTheTraits)
{
    // CreateFileW fails with INVALID_HANDLE_VALUE, CreateEventW with NULL: neither is owned.
    TUniqueFileHandle File(
        CreateFileW(L"Z:\\no\\such\\folder\\file", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(File);
    EXPECT_EQ(TUniqueFileHandle().Get(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(TUniqueHandle().Get(), nullptr);
    // A null-based owner also treats INVALID_HANDLE_VALUE as nothing owned, although its own empty
    // value is null.
    EXPECT_FALSE(TUniqueHandle(INVALID_HANDLE_VALUE));
}

TEST(Win32Handle, CheckNamesTheCallAndCarriesTheCode)
{
    EXPECT_NO_THROW(Win32Check(true, "CreateMutexW"));
    // Win32Check takes its code from the thread's last error, so no other API call may come
    // between.
    SetLastError(ERROR_ACCESS_DENIED);
    try {
        Win32Check(false, "CreateMutexW");
        FAIL() << "no exception";
    } catch (const EOSError& E) {
        EXPECT_EQ(E.ErrorCode(), uint32_t(ERROR_ACCESS_DENIED));
        EXPECT_EQ(E.Message(), "CreateMutexW: " + SystemErrorMessage(ERROR_ACCESS_DENIED));
    }
}

} // namespace
} // namespace platform

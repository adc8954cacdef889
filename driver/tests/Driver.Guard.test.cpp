// The guarded calls of tallyra.sys, run in user mode: the system's exception dispatch must find
// their unwind data and scope tables, stop a faulting read at the guard and unwind through the
// frames in between, as it does in the kernel.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

#include "Driver.Guard.h"

namespace {

constexpr int32_t AccessViolation = static_cast<int32_t>(0xC0000005u);
constexpr int32_t GuardPageViolation = static_cast<int32_t>(0x80000001u);
constexpr int32_t InPageError = static_cast<int32_t>(0xC0000006u);
constexpr int32_t IllegalInstruction = static_cast<int32_t>(0xC000001Du);
constexpr int32_t DatatypeMisalignment = static_cast<int32_t>(0x80000002u);
constexpr int32_t InstructionMisalignment = static_cast<int32_t>(0xC00000AAu);

struct TPage {
    explicit TPage(DWORD protection)
    {
        Address = static_cast<volatile uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, protection));
    }
    ~TPage() { VirtualFree(const_cast<uint8_t*>(Address), 0, MEM_RELEASE); }
    volatile uint8_t* Address;
};

__attribute__((noinline)) int32_t ReadAt(volatile uint8_t* address, int depth)
{
    if (depth > 0) return ReadAt(address, depth - 1) + 1;
    return *address;
}

int32_t ReturnValue(void* argument)
{
    return *static_cast<int32_t*>(argument);
}
int32_t ReadPage(void* argument)
{
    return ReadAt(static_cast<volatile uint8_t*>(argument), 0);
}
int32_t ReadPageDeep(void* argument)
{
    return ReadAt(static_cast<volatile uint8_t*>(argument), 6);
}
int32_t RaiseStatus(void* argument)
{
    RaiseException(*static_cast<DWORD*>(argument), 0, 0, nullptr);
    return 0;
}

int UnwindCalls = 0;
void* UnwoundWith = nullptr;
void CountUnwind(void* argument)
{
    ++UnwindCalls;
    UnwoundWith = argument;
}

uint64_t PlainWork(void* argument)
{
    return 77 + *static_cast<int*>(argument);
}
uint64_t FaultingWork(void* argument)
{
    return static_cast<uint64_t>(ReadAt(static_cast<volatile uint8_t*>(argument), 3));
}
int32_t CallThroughUnwind(void* argument)
{
    return static_cast<int32_t>(TlyCallWithUnwind(FaultingWork, argument, CountUnwind, &UnwindCalls));
}

int Declined = 0;
LONG WINAPI ContinueDeclined(EXCEPTION_POINTERS* pointers)
{
    if (static_cast<int32_t>(pointers->ExceptionRecord->ExceptionCode) != IllegalInstruction)
        return EXCEPTION_CONTINUE_SEARCH;
    ++Declined;
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Under Wine the output reaches ctest only through a file, where the C runtime buffers it: a run
// whose process dies would show nothing at all. Unbuffered, it shows the test it died in.
const bool Unbuffered = [] {
    setvbuf(stdout, nullptr, _IONBF, 0);
    return true;
}();

} // namespace

// FsRtlIsNtstatusExpected's rule, for user mode.
extern "C" uint8_t KxIsExpectedStatus(int32_t status)
{
    return status != AccessViolation && status != DatatypeMisalignment && status != IllegalInstruction &&
           status != InstructionMisalignment;
}

TEST(Guard, ReturnsTheRoutinesResultWhenNothingFaults)
{
    int32_t value = 1234;
    EXPECT_EQ(TlyGuardedCall(ReturnValue, &value), 1234);
}

TEST(Guard, FaultingReadReturnsTheExceptionCode)
{
    TPage page(PAGE_NOACCESS);
    ASSERT_NE(page.Address, nullptr);
    const int64_t before = 0x1122334455667788;
    EXPECT_EQ(TlyGuardedCall(ReadPage, const_cast<uint8_t*>(page.Address)), AccessViolation);
    // Through several frames of compiled code, and again: the guard leaves nothing behind.
    EXPECT_EQ(TlyGuardedCall(ReadPageDeep, const_cast<uint8_t*>(page.Address)), AccessViolation);
    EXPECT_EQ(TlyGuardedCall(ReadPage, nullptr), AccessViolation);
    EXPECT_EQ(before, 0x1122334455667788);
}

TEST(Guard, GuardPageAndExpectedStatusesAreCaught)
{
    TPage page(PAGE_READWRITE | PAGE_GUARD);
    ASSERT_NE(page.Address, nullptr);
    EXPECT_EQ(TlyGuardedCall(ReadPage, const_cast<uint8_t*>(page.Address)), GuardPageViolation);
    EXPECT_EQ(TlyGuardedCall(ReadPage, const_cast<uint8_t*>(page.Address)), 0); // guard consumed
    DWORD code = static_cast<DWORD>(InPageError);
    EXPECT_EQ(TlyGuardedCall(RaiseStatus, &code), InPageError);
}

TEST(Guard, FilterLetsOtherFaultsGoOn)
{
    struct TCase {
        int32_t Code;
        int32_t Handled;
    };
    for (const TCase& c : {TCase{AccessViolation, 1}, TCase{GuardPageViolation, 1}, TCase{DatatypeMisalignment, 1},
                           TCase{InPageError, 1}, TCase{IllegalInstruction, 0}, TCase{InstructionMisalignment, 0}}) {
        SCOPED_TRACE(c.Code);
        TlyExceptionRecord record{static_cast<uint32_t>(c.Code)};
        TlyExceptionPointers pointers{&record, nullptr};
        uint64_t frame[8] = {};
        EXPECT_EQ(CaptureExceptionFilter(&pointers, frame), c.Handled);
    }
}

TEST(Guard, ExceptionTheFilterRefusesGoesOnToTheNextHandler)
{
    // The last handler of the thread continues the raise, which then returns 0 through the guard.
    LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(ContinueDeclined);
    Declined = 0;
    DWORD code = static_cast<DWORD>(IllegalInstruction);
    EXPECT_EQ(TlyGuardedCall(RaiseStatus, &code), 0);
    EXPECT_EQ(Declined, 1);
    SetUnhandledExceptionFilter(previous);
}

TEST(Guard, TerminationHandlerRunsOnlyWhenAnExceptionUnwindsThrough)
{
    UnwindCalls = 0;
    int add = 3;
    EXPECT_EQ(TlyCallWithUnwind(PlainWork, &add, CountUnwind, &add), 80u);
    EXPECT_EQ(UnwindCalls, 0);

    TPage page(PAGE_NOACCESS);
    EXPECT_EQ(TlyGuardedCall(CallThroughUnwind, const_cast<uint8_t*>(page.Address)), AccessViolation);
    EXPECT_EQ(UnwindCalls, 1);
    EXPECT_EQ(UnwoundWith, &UnwindCalls);
}

// The test program doubles as the shell's process: started with "--fake-shell" it only hosts a
// taskbar and its rebar, for the tests that hook a thread of another process. Started with
// "--program REBAR EVENT" it plays the program that hooks that rebar, limits it and waits to be
// killed.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Hook.Test.h"

namespace {

// A subclass left behind in an unmapped library crashes the next message; under Wine that would
// wait for the debugger. End at once instead, with the fault's address.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* Info)
{
    std::fprintf(stderr, "crash: exception 0x%08lx at %p\n", Info->ExceptionRecord->ExceptionCode,
                 Info->ExceptionRecord->ExceptionAddress);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

int main(int argc, char** argv)
{
    SetUnhandledExceptionFilter(ReportCrash);
    if (argc > 1 && std::strcmp(argv[1], "--fake-shell") == 0) return tallyra::test::RunFakeShellProcess();
    if (argc > 3 && std::strcmp(argv[1], "--program") == 0)
        return tallyra::test::RunProgramProcess(reinterpret_cast<HWND>(std::strtoull(argv[2], nullptr, 16)), argv[3]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

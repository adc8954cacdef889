// Delay-imported DLLs under the program's failure hook: a present DLL is bound on first call, a
// missing DLL or function fails as its function would, with the reason on the error stream.

#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include <cstdint>
#include <string>

// From delay-import libraries made by the test's build: tallyra-absent.dll exists nowhere; bcrypt.dll
// and windowscodecs.dll exist but have no such functions; tallyra-planted.dll is only beside the test.
extern "C" {
BOOL WINAPI TallyraAbsentFunction(int);
uintptr_t WINAPI TallyraAbsentOther(void*, void*);
LONG WINAPI TallyraAbsentStatusFunction(void*);
HRESULT WINAPI TallyraAbsentComFunction(void*);
int TallyraPlantedFunction();
}

namespace {

// Runs Call with the error stream sent to a pipe and returns what was written there.
template <typename F> std::string ErrorStreamOf(F Call)
{
    HANDLE Read = nullptr, Write = nullptr;
    EXPECT_TRUE(CreatePipe(&Read, &Write, nullptr, 1 << 16));
    const HANDLE Old = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, Write);
    Call();
    SetStdHandle(STD_ERROR_HANDLE, Old);
    CloseHandle(Write);
    std::string Text;
    char Buffer[512];
    DWORD Got = 0;
    while (ReadFile(Read, Buffer, sizeof(Buffer), &Got, nullptr) && Got > 0) Text.append(Buffer, Got);
    CloseHandle(Read);
    return Text;
}

TEST(DelayLoad, PresentDllIsBoundOnFirstCall)
{
    ASSERT_EQ(GetModuleHandleW(L"winmm.dll"), nullptr) << "something of the test loaded winmm.dll already";
    // A call with arguments: the binding on the way must leave them as they were.
    TIMECAPS Caps{};
    EXPECT_EQ(timeGetDevCaps(&Caps, sizeof(Caps)), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    EXPECT_GT(Caps.wPeriodMin, 0u);
    EXPECT_GE(Caps.wPeriodMax, Caps.wPeriodMin);
    EXPECT_NE(GetModuleHandleW(L"winmm.dll"), nullptr);
}

TEST(DelayLoad, MissingDllFailsEachFunctionAndIsToldOnce)
{
    BOOL First = TRUE;
    DWORD Error = 0;
    const std::string Told = ErrorStreamOf([&] {
        First = TallyraAbsentFunction(1);
        Error = GetLastError();
    });
    EXPECT_EQ(First, FALSE);
    EXPECT_EQ(Error, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_NE(Told.find("tallyra-absent.dll cannot be loaded (error 126)"), std::string::npos) << Told;

    // The second function of the same DLL, and the first one again: no new load, no new report.
    uintptr_t Other = 1;
    DWORD OtherError = 0;
    const std::string Again = ErrorStreamOf([&] {
        Other = TallyraAbsentOther(nullptr, nullptr);
        OtherError = GetLastError();
        First = TallyraAbsentFunction(2);
        Error = GetLastError();
    });
    EXPECT_EQ(Other, 0u);
    EXPECT_EQ(OtherError, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(First, FALSE);
    EXPECT_EQ(Error, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(Again, "");
}

TEST(DelayLoad, MissingFunctionFailsByTheDllsOwnConvention)
{
    LONG Status = 0;
    HRESULT Com = S_OK;
    const std::string Told = ErrorStreamOf([&] {
        Status = TallyraAbsentStatusFunction(nullptr);
        Com = TallyraAbsentComFunction(nullptr);
    });
    EXPECT_EQ(static_cast<uint32_t>(Status), 0xC0000139u); // STATUS_ENTRYPOINT_NOT_FOUND
    EXPECT_EQ(Com, HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
    EXPECT_NE(Told.find("bcrypt.dll has no function TallyraAbsentStatusFunction"), std::string::npos) << Told;
    EXPECT_NE(Told.find("WindowsCodecs.dll has no function TallyraAbsentComFunction"), std::string::npos) << Told;
}

TEST(DelayLoad, DllBesideTheProgramIsNotBound)
{
    int Result = 1;
    DWORD Error = 0;
    const std::string Told = ErrorStreamOf([&] {
        Result = TallyraPlantedFunction();
        Error = GetLastError();
    });
    EXPECT_EQ(Result, 0);
    EXPECT_EQ(Error, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(GetModuleHandleW(L"tallyra-planted.dll"), nullptr);
    EXPECT_NE(Told.find("tallyra-planted.dll cannot be loaded"), std::string::npos) << Told;
}

} // namespace

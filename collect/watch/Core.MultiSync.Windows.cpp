#include "Core.MultiSync.h"

#include "Rtl.Exception.h"
#include "Os.Error.h"

#include <windows.h>

namespace tallyra {

namespace {

[[noreturn]] void RaiseLastOSError(const char* Api)
{
    const DWORD Code = GetLastError();
    throw platform::EOSError(std::string(Api) + ": " + platform::SystemErrorMessage(static_cast<int32_t>(Code)), Code);
}

constexpr DWORD MutexRights = SYNCHRONIZE | MUTEX_MODIFY_STATE;

} // namespace

struct TMultiSync::TNative {
    HANDLE StopEvent = nullptr;
    HANDLE Mutex = nullptr;

    ~TNative()
    {
        if (Mutex)
            CloseHandle(Mutex); // nothing to do about a failed close at exit
        if (StopEvent)
            CloseHandle(StopEvent);
    }
};

TMultiSync::TMultiSync(const std::string& MutexName)
    : TThread(true, ThreadStackSize), FNative(std::make_unique<TNative>())
{
    FNative->StopEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!FNative->StopEvent)
        RaiseLastOSError("CreateEventA");

    // Every authenticated user's instance may wait on and release the mutex, and do nothing else
    // with it, so that the copies of all logged-on users compete for one mutex.
    SID_IDENTIFIER_AUTHORITY NtAuthority = SECURITY_NT_AUTHORITY;
    PSID Authenticated = nullptr;
    if (!AllocateAndInitializeSid(&NtAuthority, 1, SECURITY_AUTHENTICATED_USER_RID, 0, 0, 0, 0, 0, 0, 0,
                                  &Authenticated))
        RaiseLastOSError("AllocateAndInitializeSid");
    struct TSidFree {
        PSID Sid;
        ~TSidFree() { FreeSid(Sid); }
    } SidFree{Authenticated};

    alignas(DWORD) BYTE AclBuffer[256];
    PACL Acl = reinterpret_cast<PACL>(AclBuffer);
    if (!InitializeAcl(Acl, sizeof(AclBuffer), ACL_REVISION))
        RaiseLastOSError("InitializeAcl");
    if (!AddAccessAllowedAce(Acl, ACL_REVISION, MutexRights, Authenticated))
        RaiseLastOSError("AddAccessAllowedAce");
    SECURITY_DESCRIPTOR Descriptor;
    if (!InitializeSecurityDescriptor(&Descriptor, SECURITY_DESCRIPTOR_REVISION))
        RaiseLastOSError("InitializeSecurityDescriptor");
    if (!SetSecurityDescriptorDacl(&Descriptor, TRUE, Acl, FALSE))
        RaiseLastOSError("SetSecurityDescriptorDacl");
    SECURITY_ATTRIBUTES Attributes{sizeof(Attributes), &Descriptor, FALSE};

    FNative->Mutex = CreateMutexExA(&Attributes, MutexName.c_str(), 0, MutexRights);
    if (!FNative->Mutex)
        RaiseLastOSError("CreateMutexExA");
    Start();
}

TMultiSync::~TMultiSync()
{
    try {
        TerminateAndWait();
    } catch (...) {
        // A destructor must not throw; the thread has ended.
    }
}

void TMultiSync::TerminatedSet()
{
    SetEvent(FNative->StopEvent); // a failure leaves the thread waiting; nothing better to do
}

void TMultiSync::Execute()
{
    HANDLE Handles[2] = {FNative->StopEvent, FNative->Mutex};
    const DWORD Result = WaitForMultipleObjects(2, Handles, FALSE, INFINITE);
    // An instance that died holding the mutex leaves it abandoned; the waiter owns it all the same.
    if (Result != WAIT_OBJECT_0 + 1 && Result != WAIT_ABANDONED_0 + 1)
        return;
    FIsCollector = true;
    if (WaitForSingleObject(FNative->StopEvent, INFINITE) == WAIT_FAILED)
        RaiseLastOSError("WaitForSingleObject");
    if (!ReleaseMutex(FNative->Mutex))
        RaiseLastOSError("ReleaseMutex");
}

} // namespace tallyra

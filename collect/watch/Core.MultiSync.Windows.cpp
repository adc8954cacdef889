#include "Core.MultiSync.h"

#include "Os.Win32Handle.h"

namespace tallyra {

using platform::Win32Check;

namespace {

constexpr DWORD MutexRights = SYNCHRONIZE | MUTEX_MODIFY_STATE;

} // namespace

struct TMultiSync::TNative {
    platform::TUniqueHandle StopEvent;
    platform::TUniqueHandle Mutex;
};

TMultiSync::TMultiSync(const std::string& MutexName)
    : TThread(true, ThreadStackSize), FNative(std::make_unique<TNative>())
{
    FNative->StopEvent.Reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    Win32Check(bool(FNative->StopEvent), "CreateEventA");

    // Every authenticated user's instance may wait on and release the mutex, and do nothing else
    // with it, so that the copies of all logged-on users compete for one mutex.
    SID_IDENTIFIER_AUTHORITY NtAuthority = SECURITY_NT_AUTHORITY;
    PSID Authenticated = nullptr;
    Win32Check(
        AllocateAndInitializeSid(&NtAuthority, 1, SECURITY_AUTHENTICATED_USER_RID, 0, 0, 0, 0, 0, 0, 0, &Authenticated),
        "AllocateAndInitializeSid");
    struct TSidFree {
        PSID Sid;
        ~TSidFree() { FreeSid(Sid); }
    } SidFree{Authenticated};

    alignas(DWORD) BYTE AclBuffer[256];
    PACL Acl = reinterpret_cast<PACL>(AclBuffer);
    Win32Check(InitializeAcl(Acl, sizeof(AclBuffer), ACL_REVISION), "InitializeAcl");
    Win32Check(AddAccessAllowedAce(Acl, ACL_REVISION, MutexRights, Authenticated), "AddAccessAllowedAce");
    SECURITY_DESCRIPTOR Descriptor;
    Win32Check(InitializeSecurityDescriptor(&Descriptor, SECURITY_DESCRIPTOR_REVISION), "InitializeSecurityDescriptor");
    Win32Check(SetSecurityDescriptorDacl(&Descriptor, TRUE, Acl, FALSE), "SetSecurityDescriptorDacl");
    SECURITY_ATTRIBUTES Attributes{sizeof(Attributes), &Descriptor, FALSE};

    FNative->Mutex.Reset(CreateMutexExA(&Attributes, MutexName.c_str(), 0, MutexRights));
    Win32Check(bool(FNative->Mutex), "CreateMutexExA");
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
    SetEvent(FNative->StopEvent.Get()); // a failure leaves the thread waiting; nothing better to do
}

void TMultiSync::Execute()
{
    HANDLE Handles[2] = {FNative->StopEvent.Get(), FNative->Mutex.Get()};
    const DWORD Result = WaitForMultipleObjects(2, Handles, FALSE, INFINITE);
    // An instance that died holding the mutex leaves it abandoned; the waiter owns it all the same.
    if (Result != WAIT_OBJECT_0 + 1 && Result != WAIT_ABANDONED_0 + 1) return;
    FIsCollector = true;
    Win32Check(WaitForSingleObject(FNative->StopEvent.Get(), INFINITE) != WAIT_FAILED, "WaitForSingleObject");
    Win32Check(ReleaseMutex(FNative->Mutex.Get()), "ReleaseMutex");
}

} // namespace tallyra

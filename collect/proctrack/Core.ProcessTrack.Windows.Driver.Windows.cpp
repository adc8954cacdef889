// The control device over CreateFileW and DeviceIoControl.

#include "Core.ProcessTrack.Windows.Driver.h"

#include "Os.Win32Handle.h"

namespace tallyra {

namespace {

// Holds the one handle to the control device and the error code of its latest failed call. A
// successful Control leaves FErrorCode as it was, so the code is meaningful only right after a
// call that returned false.
class TWin32TlyChannel final : public ITlyChannel {
public:
    bool Open() override
    {
        if (FHandle) return true;
        // Opened without FILE_FLAG_OVERLAPPED, which is what lets Control pass a null OVERLAPPED
        // and block until the request completes.
        FHandle.Reset(CreateFileW(L"\\\\.\\Tallyra", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
        if (!FHandle) {
            FErrorCode = GetLastError();
            return false;
        }
        FErrorCode = 0;
        return true;
    }

    void Close() override { FHandle.Reset(); }

    bool IsOpen() const override { return bool(FHandle); }

    bool Control(uint32_t Code, const void* Input, uint32_t InputSize, void* Output, uint32_t OutputSize,
                 uint32_t& BytesReturned) override
    {
        DWORD Returned = 0;
        BytesReturned = 0;
        // DeviceIoControl takes its input as a non-const pointer, hence the cast. BytesReturned
        // stays 0 unless the call succeeds.
        if (!DeviceIoControl(FHandle.Get(), Code, const_cast<void*>(Input), InputSize, Output, OutputSize, &Returned,
                             nullptr)) {
            FErrorCode = GetLastError();
            return false;
        }
        BytesReturned = Returned;
        return true;
    }

    uint32_t ErrorCode() const override { return FErrorCode; }

private:
    platform::TUniqueFileHandle FHandle;
    uint32_t FErrorCode = 0;
};

} // namespace

std::unique_ptr<ITlyChannel> CreateTallyraChannel()
{
    return std::make_unique<TWin32TlyChannel>();
}

} // namespace tallyra

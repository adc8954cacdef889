// The control device over CreateFileW and DeviceIoControl.

#include "Core.ProcessTrack.Windows.Driver.h"

#include <windows.h>

namespace tallyra {

namespace {

class TWin32TlyChannel final : public ITlyChannel {
public:
    ~TWin32TlyChannel() override { Close(); }

    bool Open() override
    {
        if (FHandle != INVALID_HANDLE_VALUE)
            return true;
        FHandle = CreateFileW(L"\\\\.\\Tallyra", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
        if (FHandle == INVALID_HANDLE_VALUE) {
            FErrorCode = GetLastError();
            return false;
        }
        FErrorCode = 0;
        return true;
    }

    void Close() override
    {
        if (FHandle != INVALID_HANDLE_VALUE) {
            CloseHandle(FHandle);  // nothing to do about a failed close of a device handle
            FHandle = INVALID_HANDLE_VALUE;
        }
    }

    bool IsOpen() const override { return FHandle != INVALID_HANDLE_VALUE; }

    bool Control(uint32_t Code, const void* Input, uint32_t InputSize, void* Output, uint32_t OutputSize,
                 uint32_t& BytesReturned) override
    {
        DWORD Returned = 0;
        BytesReturned = 0;
        if (!DeviceIoControl(FHandle, Code, const_cast<void*>(Input), InputSize, Output, OutputSize, &Returned,
                             nullptr)) {
            FErrorCode = GetLastError();
            return false;
        }
        BytesReturned = Returned;
        return true;
    }

    uint32_t ErrorCode() const override { return FErrorCode; }

private:
    HANDLE FHandle = INVALID_HANDLE_VALUE;
    uint32_t FErrorCode = 0;
};

} // namespace

std::unique_ptr<ITlyChannel> CreateTallyraChannel() { return std::make_unique<TWin32TlyChannel>(); }

} // namespace tallyra

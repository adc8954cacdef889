// The host has no WinHTTP: every session fails to open, so a meter there fails with
// "cannot connect" unless a test gives it a client of its own.

#include "Core.SpeedTest.Transport.h"

namespace tallyra {

namespace {

class TNoSpeedHttp final : public ISpeedHttp {
public:
    THandle Open() override { return nullptr; }
    bool SetTimeouts(THandle, uint32_t) override { return false; }
    THandle Connect(THandle, const std::string&, uint16_t) override { return nullptr; }
    THandle OpenRequest(THandle, const std::string&, const std::string&, bool) override { return nullptr; }
    bool DisableCookiesAndRedirects(THandle) override { return false; }
    bool AddHeader(THandle, const std::string&) override { return false; }
    bool SendRequest(THandle, uint32_t) override { return false; }
    bool WriteData(THandle, const uint8_t*, uint32_t, uint32_t&) override { return false; }
    bool ReceiveResponse(THandle) override { return false; }
    bool QueryStatusCode(THandle, uint32_t&) override { return false; }
    bool QueryContentLength(THandle, uint32_t&) override { return false; }
    bool ReadData(THandle, uint8_t*, uint32_t, uint32_t&) override { return false; }
    void CloseHandle(THandle) override {}
    std::string LastErrorText() override { return "no HTTP client on this system"; }
};

} // namespace

std::unique_ptr<ISpeedHttp> NewSpeedHttp()
{
    return std::make_unique<TNoSpeedHttp>();
}

} // namespace tallyra

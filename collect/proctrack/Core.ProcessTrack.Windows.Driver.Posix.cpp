// The accounting driver exists only on Windows: elsewhere the device never opens, so
// per-application monitoring reads as not available.

#include "Core.ProcessTrack.Windows.Driver.h"

namespace tallyra {

namespace {

constexpr uint32_t ErrorFileNotFound = 2; // what opening a missing device reports on Windows

class TAbsentTlyChannel final : public ITlyChannel {
public:
    bool Open() override { return false; }
    void Close() override {}
    bool IsOpen() const override { return false; }
    bool Control(uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t& BytesReturned) override
    {
        BytesReturned = 0;
        return false;
    }
    uint32_t ErrorCode() const override { return ErrorFileNotFound; }
};

} // namespace

std::unique_ptr<ITlyChannel> CreateTallyraChannel()
{
    return std::make_unique<TAbsentTlyChannel>();
}

} // namespace tallyra

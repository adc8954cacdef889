// Input: one selector byte, then reply bytes. The device client must refuse or accept them without
// reading past them; what it accepts goes through a collector tick (records, addresses, paths).

#include "Core.ProcessTrack.Windows.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace tallyra;

namespace {

// Answers every query of the selected kind with the fuzz bytes, the other kind with a bare header
// of the same driver instance.
class TFuzzChannel final : public ITlyChannel {
public:
    TFuzzChannel(const uint8_t* Data, size_t Size, bool Sockets) : FData(Data, Data + Size), FSockets(Sockets) {}
    bool Open() override { return FOpen = true; }
    void Close() override { FOpen = false; }
    bool IsOpen() const override { return FOpen; }
    uint32_t ErrorCode() const override { return 0; }
    bool Control(uint32_t Code, const void* Input, uint32_t, void* Output, uint32_t OutputSize,
                 uint32_t& BytesReturned) override
    {
        uint64_t Cursor;
        std::memcpy(&Cursor, static_cast<const uint8_t*>(Input) + 8, 8);
        if ((Code == IOCTL_TALLYRA_QUERY_SOCKETS) == FSockets) {
            // The reply claims its own size; the device must check it against what it offered.
            BytesReturned = uint32_t(FData.size());
            if (!FData.empty()) std::memcpy(Output, FData.data(), std::min<size_t>(FData.size(), OutputSize));
            return true;
        }
        uint64_t StartTime = 0;
        if (FData.size() >= 24) std::memcpy(&StartTime, FData.data() + 16, 8);
        const uint32_t Header = FSockets ? 48 : 80;
        std::memset(Output, 0, Header);
        const uint32_t Fields[2] = {1, FSockets ? 2088u : 120u};
        std::memcpy(Output, Fields, 8);
        std::memcpy(static_cast<uint8_t*>(Output) + 16, &StartTime, 8);
        std::memcpy(static_cast<uint8_t*>(Output) + 24, &Cursor, 8);
        BytesReturned = Header;
        return true;
    }

private:
    std::vector<uint8_t> FData;
    bool FSockets;
    bool FOpen = false;
};

class TQuietOS final : public TProcessCollectorOS {
public:
    uint64_t SystemTimeAsFileTime() override { return 0; }
    TOpenResult QueryProcessPath(uint32_t, uint64_t, std::string& Path) override
    {
        Path = "C:\\p.exe";
        return orFound;
    }
    bool QuerySystemImageName(uint32_t, uint64_t, std::string&) override { return false; }
    std::vector<std::pair<std::string, std::string>> QueryDosDevices() override
    {
        return {{"C:", "\\Device\\HarddiskVolume1"}};
    }
    bool GetFileDescription(const std::string&, std::string&) override { return false; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1 || Size > 70000) return 0;
    const bool Sockets = (Data[0] & 1) == 0;
    TTlyReplyHead Head;
    ValidateTlyReply(Data + 1, uint32_t(Size - 1), Sockets ? 80 : 48, Sockets ? 120 : 2088, Sockets ? 256 : 32,
                     Data[0] >> 1, Head);

    static TQuietOS OS;
    TProcessTrack Track;
    TPlatformProcessCollector Collector(
        std::make_unique<TTlyDevice>(std::make_unique<TFuzzChannel>(Data + 1, Size - 1, Sockets)), OS, Track);
    Collector.Tick();
    Collector.Tick();
    return 0;
}

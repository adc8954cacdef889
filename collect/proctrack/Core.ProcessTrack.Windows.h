#pragma once
// The process collector: once a second it reads the driver's new process records and changed
// socket records, turns each socket's cumulative totals into the bytes moved since it was last
// seen, and adds them to the application and connection they belong to in the process table.
// What it asks of the system (process paths, drive devices, version resources, the time) goes
// through TProcessCollectorOS, whose Windows half reads the real thing.

#include "Core.ProcessTrack.h"
#include "Core.ProcessTrack.Windows.Driver.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tallyra {

#pragma pack(push, 1)
// Compared byte by byte: a packed record without padding.
struct TProcessKey {
    uint32_t ProcessId = 0;
    uint64_t CreateTime = 0; // the process creation time as the driver reports it
};
#pragma pack(pop)
static_assert(sizeof(TProcessKey) == 12);

bool operator<(const TProcessKey& A, const TProcessKey& B);
bool operator==(const TProcessKey& A, const TProcessKey& B);

struct TProcessKeyHash {
    size_t operator()(const TProcessKey& Key) const noexcept;
};

struct TProcessInfo {
    std::string Path; // drive-letter or UNC form; empty when none could be found
    uint64_t Number = 0; // process number in the table, 0 until given
    size_t Slot = 0; // where Number was last found in the table
    bool Described = false; // the description of Path is in the cache
};

struct TSeenRecord {
    uint64_t BytesIn = 0;
    uint64_t BytesOut = 0;
    TProcessKey Key;
    // The entry of Key in the process infos once the socket was applied to it, else null. The
    // caches' pruning keeps the infos of every key seen, so it stays valid while this record does.
    TProcessInfo* Info = nullptr;
    // For a TCP socket whose traffic counted: the custom ranges' change count + 1 at that verdict,
    // and the two address fields it was made for; 0 when none holds.
    uint64_t CountedRanges = 0;
    uint8_t Addresses[2 * TALLYRA_SOCKET_ADDRESS_SIZE] = {};
};

// ASCII letters compared without case (device names).
struct TDeviceNameLess {
    bool operator()(const std::string& A, const std::string& B) const;
};

class TProcessCollectorOS {
public:
    enum TOpenResult : uint8_t { orFound, orNotFound, orAccessDenied };

    virtual ~TProcessCollectorOS() = default;
    // The system time as a file time (100 ns since 1601-01-01 UTC).
    virtual uint64_t SystemTimeAsFileTime() = 0;
    // Opens the process with limited query rights; when its creation time equals CreateTime,
    // Path receives its Win32 image path and the answer is orFound.
    virtual TOpenResult QueryProcessPath(uint32_t ProcessId, uint64_t CreateTime, std::string& Path) = 0;
    // The kernel's (NT) image name of the process from the system process list, when the listed
    // process has that creation time; false otherwise.
    virtual bool QuerySystemImageName(uint32_t ProcessId, uint64_t CreateTime, std::string& NtName) = 0;
    // (drive name "C:", device name) of every present drive letter.
    virtual std::vector<std::pair<std::string, std::string>> QueryDosDevices() = 0;
    // The version resource's FileDescription of the file; false when it has none.
    virtual bool GetFileDescription(const std::string& Path, std::string& Text) = 0;
};

// The system's services (Windows), or a system without processes to look up (elsewhere).
TProcessCollectorOS& DefaultProcessCollectorOS();

class TPlatformProcessCollector : public TProcessCollector {
public:
    static constexpr uint32_t MaxSocketReplies = 64; // per tick
    static constexpr uint32_t PruneTicks = 60;

    TPlatformProcessCollector();
    // For tests: another device, system and table.
    TPlatformProcessCollector(std::unique_ptr<TTlyDevice> ADevice, TProcessCollectorOS& AOS, TProcessTrack& ATrack);
    ~TPlatformProcessCollector() override;

    void Tick() override;
    static bool Available();

    // Read-only views for diagnostics and tests.
    const TTlyDevice& GetDevice() const { return *Device; }
    uint64_t GetDriverStartTime() const { return DriverStartTime; }
    uint64_t GetProcessCursor() const { return ProcessCursor; }
    uint64_t GetSocketCursor() const { return SocketCursor; }
    size_t SeenCount() const { return Seen.size(); }
    size_t ProcessInfoCount() const { return ProcessInfos.size(); }
    size_t DescriptionCount() const { return Descriptions.size(); }

    // An NT path in drive-letter or UNC form (exposed for tests).
    std::string DosPath(const std::string& NtPath);

private:
    struct TCompare {
        bool Changed;
        TSeenRecord New;
        TSeenRecord Old;
    };

    bool ReadProcesses();
    bool ReadSockets();
    bool TakeSocketReply();
    // Seen: the socket's record of the last tick, null for a socket not seen before.
    TCompare Compare(const TALLYRA_SOCKET_RECORD& Record, const TSeenRecord* Seen) const;
    void Describe(TProcessInfo& Info);
    // Last: the socket's entry in Seen, and Info its application, as the first pass over the
    // reply found them, or null.
    void Apply(const TALLYRA_SOCKET_RECORD& Record, TSeenRecord* Last, TProcessInfo* Info, TProcessDict& Processes,
               uint64_t Now);
    TProcessInfo& EnsureProcessInfo(const TProcessKey& Key);
    TProcessItem* EnsureProcessItem(const TProcessKey& Key, TProcessInfo& Info, TProcessDict& Processes);
    std::string ResolvePath(const TProcessKey& Key);
    void BuildDeviceMap();
    const std::string& EnsureDescription(const std::string& Path);
    bool PruneSeen();
    void PruneCaches();
    void ResetDriverState();

    std::unique_ptr<TTlyDevice> Device;
    TProcessCollectorOS& OS;
    TProcessTrack& Track;
    uint64_t DriverStartTime = 0;
    uint64_t StartTime = 0;
    uint64_t ProcessCursor = 0;
    uint64_t SocketCursor = 0;
    uint64_t LastRecycled = 0;
    uint64_t LastProcessNumber = 0;
    uint32_t TickCount = 0;
    bool DeviceMapRefreshed = false;
    // Hashed: each second looks up every changed socket and its application here.
    std::unordered_map<TProcessKey, TProcessInfo, TProcessKeyHash> ProcessInfos;
    std::unordered_map<uint64_t, TSeenRecord> Seen;
    std::map<std::string, std::string, TDeviceNameLess> DeviceMap;
    std::map<std::string, std::string> Descriptions;
    // Per record of the reply being taken.
    std::vector<TProcessInfo*> ReplyInfos;
    std::vector<TSeenRecord*> ReplySeen;
};

// The address and host-order port of a socket address field of a socket record.
void DecodeSocketAddress(const uint8_t (&Field)[TALLYRA_SOCKET_ADDRESS_SIZE], TIPAddr& Addr, uint16_t& Port);

} // namespace tallyra

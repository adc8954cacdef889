// The collection step of the process collector; the system services it uses are in
// Core.ProcessTrack.Windows.cpp (Windows) and Core.ProcessTrack.Windows.Posix.cpp (elsewhere).

#include "Core.ProcessTrack.Windows.h"

#include "Rtl.Clock.h"
#include "Rtl.Strings.h"
#include "Rtl.Unicode.h"

#include <cstring>
#include <string_view>
#include <unordered_set>

namespace tallyra {

// The fields are packed: read into values before they are compared.
bool operator<(const TProcessKey& A, const TProcessKey& B)
{
    const uint32_t IdA = A.ProcessId, IdB = B.ProcessId;
    if (IdA != IdB) return IdA < IdB;
    const uint64_t TimeA = A.CreateTime, TimeB = B.CreateTime;
    return TimeA < TimeB;
}
bool operator==(const TProcessKey& A, const TProcessKey& B)
{
    const uint64_t TimeA = A.CreateTime, TimeB = B.CreateTime;
    return A.ProcessId == B.ProcessId && TimeA == TimeB;
}

size_t TProcessKeyHash::operator()(const TProcessKey& Key) const noexcept
{
    const uint64_t Time = Key.CreateTime;
    return std::hash<uint64_t>()(Time * 0x9E3779B97F4A7C15ull ^ Key.ProcessId);
}

bool TDeviceNameLess::operator()(const std::string& A, const std::string& B) const
{
    return platform::CompareText(A, B) < 0;
}

namespace {

constexpr uint32_t ProtocolTcp = 6;
constexpr uint16_t FamilyIPv4 = 2;
constexpr uint16_t FamilyIPv6 = 23;

uint16_t LoadU16Le(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
uint16_t LoadU16Be(const uint8_t* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}
uint32_t LoadU32Le(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

TProcessKey KeyOf(uint32_t ProcessId, uint64_t CreateTime)
{
    TProcessKey Key;
    std::memset(static_cast<void*>(&Key), 0, sizeof(Key));
    Key.ProcessId = ProcessId;
    Key.CreateTime = CreateTime;
    return Key;
}

// The image path of a process record: up to its length, the kept units and the first zero.
std::string ImagePathOf(const TALLYRA_PROCESS_RECORD& Record)
{
    const uint32_t Limit = std::min(Record.NameLength, TALLYRA_IMAGE_PATH_KEPT);
    std::u16string Units;
    Units.reserve(Limit);
    for (uint32_t i = 0; i < Limit && Record.ImagePath[i] != 0; ++i) Units.push_back(char16_t(Record.ImagePath[i]));
    return platform::Utf16ToUtf8Lossy(Units);
}

std::string FileNamePart(const std::string& Path)
{
    const size_t Pos = Path.find_last_of("\\/");
    return Pos == std::string::npos ? Path : Path.substr(Pos + 1);
}

// A total that went down (a driver must never report one) moves nothing, rather than wrapping
// around to an absurd count.
uint64_t Delta(uint64_t New, uint64_t Old)
{
    return New >= Old ? New - Old : 0;
}

} // namespace

void DecodeSocketAddress(const uint8_t (&Field)[TALLYRA_SOCKET_ADDRESS_SIZE], TIPAddr& Addr, uint16_t& Port)
{
    Addr.Clear();
    Port = 0;
    const uint16_t Family = LoadU16Le(Field);
    // Filled in place: a whole address copied from a temporary just written stalls the load.
    if (Family == FamilyIPv4) {
        Addr.AddrType = atIPv4;
        std::memcpy(&Addr.IPv4, Field + 4, 4); // stays in network byte order
        Port = LoadU16Be(Field + 2);
    } else if (Family == FamilyIPv6) {
        Addr.AddrType = atIPv6;
        std::memcpy(Addr.IPv6.Bytes, Field + 8, 16);
        Addr.ScopeId = LoadU32Le(Field + 24);
        Port = LoadU16Be(Field + 2);
    }
}

// ---------------------------------------------------------------------------------------------
// Life cycle

TPlatformProcessCollector::TPlatformProcessCollector()
    : TPlatformProcessCollector(std::make_unique<TTlyDevice>(), DefaultProcessCollectorOS(), ProcessTrack())
{}

TPlatformProcessCollector::TPlatformProcessCollector(std::unique_ptr<TTlyDevice> ADevice, TProcessCollectorOS& AOS,
                                                     TProcessTrack& ATrack)
    : Device(std::move(ADevice)), OS(AOS), Track(ATrack)
{
    StartTime = OS.SystemTimeAsFileTime();
    BuildDeviceMap();
}

TPlatformProcessCollector::~TPlatformProcessCollector()
{
    Device->Close();
}

bool TPlatformProcessCollector::Available()
{
    TTlyDevice Probe;
    return ProbeTlyDevice(Probe);
}

// ---------------------------------------------------------------------------------------------
// The step

void TPlatformProcessCollector::Tick()
{
    if (!Device->Open()) return;
    DeviceMapRefreshed = false;
    if (!ReadProcesses() || !ReadSockets()) {
        Device->Close();
        return;
    }
    ++TickCount;
    if (TickCount % PruneTicks == 0) {
        const uint64_t Recycled = Device->SocketReply().SocketsRecycled;
        if (Recycled != LastRecycled && PruneSeen()) LastRecycled = Recycled;
        PruneCaches();
    }
}

void TPlatformProcessCollector::ResetDriverState()
{
    ProcessCursor = 0;
    SocketCursor = 0;
    LastRecycled = 0;
    Seen.clear();
    ProcessInfos.clear();
}

bool TPlatformProcessCollector::ReadProcesses()
{
    bool Restarted = false;
    for (;;) {
        if (!Device->QueryProcesses(ProcessCursor)) return false;
        const TALLYRA_PROCESS_HEADER& Reply = Device->ProcessReply();
        if (Reply.DriverStartTime != DriverStartTime) {
            // A driver whose start time keeps changing within one read is not to be followed.
            if (Restarted) return false;
            Restarted = true;
            DriverStartTime = Reply.DriverStartTime;
            ResetDriverState();
            continue;
        }
        for (uint32_t i = 0; i < Reply.RecordCount; ++i) {
            const TALLYRA_PROCESS_RECORD& Record = Device->ProcessRecord(i);
            if (Record.NameState != PROCESS_NAME_FULL) continue;
            TProcessInfo& Info = ProcessInfos[KeyOf(Record.ProcessId, Record.CreateTime)];
            Info.Path = DosPath(ImagePathOf(Record));
            Info.Described = false;
        }
        ProcessCursor = Reply.LastSequence;
        if (Reply.MoreRecords == 0) return true;
    }
}

bool TPlatformProcessCollector::ReadSockets()
{
    for (uint32_t Replies = 1;; ++Replies) {
        if (!Device->QuerySockets(SocketCursor) || Device->SocketReply().DriverStartTime != DriverStartTime)
            return false;
        if (!TakeSocketReply()) return false;
        if (Device->SocketReply().MoreRecords == 0 || Replies >= MaxSocketReplies) return true;
    }
}

// Applies the records of the last socket reply that lie after the socket cursor, then moves the
// cursor past them. A reply from an older cursor (the pruning read) brings the same records, in
// the same order, as a reply from the cursor itself would.
bool TPlatformProcessCollector::TakeSocketReply()
{
    const TALLYRA_SOCKET_HEADER& Reply = Device->SocketReply();
    const auto IsNew = [&](const TALLYRA_SOCKET_RECORD& Record) { return Record.ChangeSequence > SocketCursor; };

    // The sockets' entries and applications found here are kept for Apply: the maps' entries stay
    // where they are, and none is dropped before Apply has run. A socket seen before leads to its
    // application without a second lookup.
    bool ProcessesRead = false;
    ReplyInfos.assign(Reply.RecordCount, nullptr);
    ReplySeen.assign(Reply.RecordCount, nullptr);
    for (uint32_t i = 0; i < Reply.RecordCount; ++i) {
        const TALLYRA_SOCKET_RECORD& Record = Device->SocketRecord(i);
        if (!IsNew(Record)) continue;
        const TProcessKey Key = KeyOf(Record.ProcessId, Record.ProcessCreateTime);
        const auto Last = Seen.find(Record.SocketId);
        TSeenRecord* const LastSeen = Last != Seen.end() ? &Last->second : nullptr;
        ReplySeen[i] = LastSeen;
        TProcessInfo* Known = LastSeen && LastSeen->Info && LastSeen->Key == Key ? LastSeen->Info : nullptr;
        if (!Known) {
            const auto Found = ProcessInfos.find(Key);
            if (Found != ProcessInfos.end()) Known = &Found->second;
        }
        if (Known) {
            Describe(*Known);
            ReplyInfos[i] = Known;
            continue;
        }
        if (!Compare(Record, LastSeen).Changed) continue;
        if (!ProcessesRead) {
            ProcessesRead = true;
            if (!ReadProcesses() || Reply.DriverStartTime != DriverStartTime) return false;
        }
        TProcessInfo& Info = EnsureProcessInfo(Key);
        Describe(Info);
        ReplyInfos[i] = &Info;
    }

    {
        const uint64_t Now = platform::GetTickCount64Ms();
        TProcessTableLock Lock(Track);
        for (uint32_t i = 0; i < Reply.RecordCount; ++i)
            if (IsNew(Device->SocketRecord(i)))
                Apply(Device->SocketRecord(i), ReplySeen[i], ReplyInfos[i], Lock.Processes(), Now);
    }
    if (Reply.LastSequence > SocketCursor) SocketCursor = Reply.LastSequence;
    return true;
}

TPlatformProcessCollector::TCompare TPlatformProcessCollector::Compare(const TALLYRA_SOCKET_RECORD& Record,
                                                                       const TSeenRecord* Last) const
{
    TCompare Result;
    Result.New.BytesIn = Record.BytesReceived;
    Result.New.BytesOut = Record.BytesSent;
    Result.New.Key = KeyOf(Record.ProcessId, Record.ProcessCreateTime);
    if (Last) {
        Result.Old = *Last;
    } else {
        // A socket opened after the collector started counts all its bytes; an older one only
        // what it moves from now on.
        Result.Old = Result.New;
        if (Record.CreatedTime >= StartTime) Result.Old.BytesIn = Result.Old.BytesOut = 0;
    }
    Result.Changed = Result.New.BytesIn != Result.Old.BytesIn || Result.New.BytesOut != Result.Old.BytesOut;
    return Result;
}

void TPlatformProcessCollector::Apply(const TALLYRA_SOCKET_RECORD& Record, TSeenRecord* Last, TProcessInfo* Info,
                                      TProcessDict& Processes, uint64_t Now)
{
    TSeenRecord* Entry = Last;
    bool Added = false;
    if (!Entry) {
        const auto Emplaced = Seen.try_emplace(Record.SocketId);
        Entry = &Emplaced.first->second;
        Added = Emplaced.second;
    }
    const TCompare c = Compare(Record, Added ? nullptr : Entry);
    // The verdict on whether a TCP socket's traffic counts depends only on its two addresses and
    // the custom ranges: a socket that counted last time, with the same addresses and ranges, is
    // not decoded and judged again.
    const uint64_t Ranges = LanRanges().Changes() + 1;
    const bool SameAddresses = !Added &&
                               std::memcmp(Entry->Addresses, Record.LocalAddress, TALLYRA_SOCKET_ADDRESS_SIZE) == 0 &&
                               std::memcmp(Entry->Addresses + TALLYRA_SOCKET_ADDRESS_SIZE, Record.RemoteAddress,
                                           TALLYRA_SOCKET_ADDRESS_SIZE) == 0;
    const bool Counted = SameAddresses && Entry->CountedRanges == Ranges;
    *Entry = c.New;
    Entry->Info = Info;
    std::memcpy(Entry->Addresses, Record.LocalAddress, TALLYRA_SOCKET_ADDRESS_SIZE);
    std::memcpy(Entry->Addresses + TALLYRA_SOCKET_ADDRESS_SIZE, Record.RemoteAddress, TALLYRA_SOCKET_ADDRESS_SIZE);
    Entry->CountedRanges = Counted ? Ranges : 0;
    if (!c.Changed) return;

    TConnectionEndpoint Endpoint;
    bool Decoded = false;
    const auto Decode = [&] {
        if (Decoded) return;
        DecodeSocketAddress(Record.LocalAddress, Endpoint.LocalAddress, Endpoint.LocalPort);
        DecodeSocketAddress(Record.RemoteAddress, Endpoint.RemoteAddress, Endpoint.RemotePort);
        Endpoint.Protocol = uint8_t(Record.Protocol);
        Decoded = true;
    };
    if (Record.Protocol == ProtocolTcp && !Counted) {
        Decode();
        if (!IsCountedTraffic(Endpoint.LocalAddress, Endpoint.RemoteAddress)) return;
        Entry->CountedRanges = Ranges;
    }

    TProcessInfo& Owner = Info ? *Info : EnsureProcessInfo(c.New.Key);
    Entry->Info = &Owner;
    TProcessItem* Process = EnsureProcessItem(c.New.Key, Owner, Processes);
    if (!Process) return;
    // The start time keeps the keys of a reloaded driver apart from the old instance's.
    const uint64_t ConnectionKey = DriverStartTime ^ Record.SocketId;
    auto Found = Process->Connections.find(ConnectionKey);
    if (Found == Process->Connections.end()) {
        Decode();
        Found = Process->Connections.try_emplace(ConnectionKey, "", Endpoint).first;
    }
    TConnectionItem& Connection = Found->second;
    Connection.AddTraffic(Delta(c.New.BytesIn, c.Old.BytesIn), Delta(c.New.BytesOut, c.Old.BytesOut), Now);
}

// ---------------------------------------------------------------------------------------------
// Applications, paths and descriptions

TProcessInfo& TPlatformProcessCollector::EnsureProcessInfo(const TProcessKey& Key)
{
    const auto Found = ProcessInfos.find(Key);
    if (Found != ProcessInfos.end()) return Found->second;
    TProcessInfo Info;
    Info.Path = ResolvePath(Key);
    return ProcessInfos.emplace(Key, std::move(Info)).first->second;
}

TProcessItem* TPlatformProcessCollector::EnsureProcessItem(const TProcessKey& Key, TProcessInfo& Info,
                                                           TProcessDict& Processes)
{
    if (Info.Path.empty()) return nullptr;
    if (Info.Number == 0) Info.Number = ++LastProcessNumber;
    const size_t Count = Processes.size();
    TProcessItem& Item = Processes.Ensure(Info.Number, Info.Slot);
    if (Processes.size() != Count) {
        Item.ProcessId = Key.ProcessId;
        Item.FileName = Info.Path;
        Item.Description = EnsureDescription(Info.Path);
    }
    return &Item;
}

std::string TPlatformProcessCollector::ResolvePath(const TProcessKey& Key)
{
    std::string Path;
    switch (OS.QueryProcessPath(Key.ProcessId, Key.CreateTime, Path)) {
    case TProcessCollectorOS::orFound:
        return Path;
    case TProcessCollectorOS::orAccessDenied: {
        std::string NtName;
        if (OS.QuerySystemImageName(Key.ProcessId, Key.CreateTime, NtName) && !NtName.empty()) return DosPath(NtName);
        return "";
    }
    case TProcessCollectorOS::orNotFound:
        break;
    }
    return "";
}

std::string TPlatformProcessCollector::DosPath(const std::string& NtPath)
{
    static constexpr std::string_view Mup = "\\DEVICE\\MUP\\";
    if (NtPath.size() >= Mup.size() && platform::SameText(std::string_view(NtPath).substr(0, Mup.size()), Mup))
        return "\\\\" + NtPath.substr(Mup.size());

    // The device part ends at the backslash after the device's own name (the path's third).
    size_t Pos = std::string::npos;
    for (int Slashes = 0, i = 0; i < int(NtPath.size()); ++i)
        if (NtPath[i] == '\\' && ++Slashes == 3) {
            Pos = size_t(i);
            break;
        }
    if (Pos == std::string::npos) return NtPath;
    const std::string DevicePart = NtPath.substr(0, Pos);
    auto Found = DeviceMap.find(DevicePart);
    if (Found == DeviceMap.end() && !DeviceMapRefreshed) {
        // A drive mapped since the map was built is found on the first miss of a tick.
        DeviceMapRefreshed = true;
        BuildDeviceMap();
        Found = DeviceMap.find(DevicePart);
    }
    if (Found == DeviceMap.end()) return NtPath;
    return Found->second + NtPath.substr(Pos);
}

void TPlatformProcessCollector::BuildDeviceMap()
{
    DeviceMap.clear();
    for (const auto& [Drive, DeviceName] : OS.QueryDosDevices())
        if (!DeviceName.empty()) DeviceMap[DeviceName] = Drive;
}

// The description is looked up outside the table's lock, before Apply may need it.
void TPlatformProcessCollector::Describe(TProcessInfo& Info)
{
    if (Info.Described || Info.Path.empty()) return;
    EnsureDescription(Info.Path);
    Info.Described = true;
}

const std::string& TPlatformProcessCollector::EnsureDescription(const std::string& Path)
{
    const auto Found = Descriptions.find(Path);
    if (Found != Descriptions.end()) return Found->second;
    std::string Text;
    if (!OS.GetFileDescription(Path, Text) || Text.empty()) Text = FileNamePart(Path);
    return Descriptions.emplace(Path, std::move(Text)).first->second;
}

// ---------------------------------------------------------------------------------------------
// Pruning

// The driver's whole list, read from cursor 0, tells which sockets it still has. The read also
// hands the driver the records changed since the last reply, and the driver may recycle a closed
// one of those before the next tick: so they are counted here, as the next tick would have.
bool TPlatformProcessCollector::PruneSeen()
{
    std::unordered_map<uint64_t, TSeenRecord> Kept;
    Kept.reserve(Seen.size());
    uint64_t Cursor = 0;
    for (uint32_t Replies = 0; Replies < MaxSocketReplies; ++Replies) {
        if (!Device->QuerySockets(Cursor) || Device->SocketReply().DriverStartTime != DriverStartTime) return false;
        if (!TakeSocketReply()) return false;
        const TALLYRA_SOCKET_HEADER& Reply = Device->SocketReply();
        for (uint32_t i = 0; i < Reply.RecordCount; ++i) {
            const uint64_t Id = Device->SocketRecord(i).SocketId;
            const auto Found = Seen.find(Id);
            if (Found != Seen.end()) Kept.emplace(Id, Found->second);
        }
        Cursor = Reply.LastSequence;
        if (Reply.MoreRecords == 0) {
            Seen = std::move(Kept);
            return true;
        }
    }
    return false;
}

void TPlatformProcessCollector::PruneCaches()
{
    std::unordered_set<TProcessKey, TProcessKeyHash> Live;
    Live.reserve(ProcessInfos.size());
    for (const auto& [Id, Record] : Seen) Live.insert(Record.Key);
    std::erase_if(ProcessInfos, [&](const auto& Entry) { return !Live.contains(Entry.first); });
    std::unordered_set<std::string_view> Paths;
    Paths.reserve(ProcessInfos.size());
    for (const auto& [Key, Info] : ProcessInfos) Paths.insert(Info.Path);
    std::erase_if(Descriptions, [&](const auto& Entry) { return !Paths.contains(Entry.first); });
}

} // namespace tallyra

#pragma once
// A scripted accounting driver behind the device client's channel, and a scripted system for the
// process collector: processes, sockets and their totals are set by the test, the queries are
// answered by the driver's cursor rules, and crafted replies can take the place of real ones.

#include "Core.ProcessTrack.Windows.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tallyra::test {

using TBytes = std::vector<uint8_t>;

inline void PutIPv4(uint8_t (&Field)[TALLYRA_SOCKET_ADDRESS_SIZE], const uint8_t (&Ip)[4], uint16_t Port)
{
    std::memset(Field, 0, sizeof(Field));
    Field[0] = 2;
    Field[2] = uint8_t(Port >> 8);
    Field[3] = uint8_t(Port);
    std::memcpy(Field + 4, Ip, 4);
}

inline void PutIPv6(uint8_t (&Field)[TALLYRA_SOCKET_ADDRESS_SIZE], const uint8_t (&Ip)[16], uint16_t Port,
                    uint32_t ScopeId = 0)
{
    std::memset(Field, 0, sizeof(Field));
    Field[0] = 23;
    Field[2] = uint8_t(Port >> 8);
    Field[3] = uint8_t(Port);
    std::memcpy(Field + 8, Ip, 16);
    for (int i = 0; i < 4; ++i) Field[24 + i] = uint8_t(ScopeId >> (8 * i));
}

// The channel's state lives here so a test keeps a handle on it after the device took the channel.
struct TFakeDriver {
    bool Present = true;
    uint32_t OpenError = 2; // ERROR_FILE_NOT_FOUND
    uint64_t StartTime = 0x01DB000000000000ull;
    uint64_t SocketsRecycled = 0;
    uint64_t NextSocketId = 0;
    uint64_t ChangeCounter = 0;
    uint64_t ProcessCounter = 0;
    // Indexed by socket id - 1 (a recycled one's id is 0), and the (change sequence, id) of every
    // change in order, some outdated by a later one: a reply walks only what changed after its
    // cursor, as the driver's change list does, so that a benchmark's second is not the fake's.
    std::deque<TALLYRA_SOCKET_RECORD> Sockets; // a record stays where it is as others are added
    std::vector<std::pair<uint64_t, uint64_t>> Changes;
    std::vector<TALLYRA_PROCESS_RECORD> Processes; // in sequence order
    // Raw replies handed out, in order, before any computed one; a failed call when Fail is set.
    struct TCrafted {
        TBytes Bytes;
        bool Fail = false;
        uint32_t Error = 0;
        uint32_t Claimed = UINT32_MAX; // bytes reported, when not the size of Bytes
        uint32_t Code = 0; // answers only this control code; 0 any
    };
    std::deque<TCrafted> Crafted;
    int Opens = 0;
    int Closes = 0;
    std::vector<std::pair<uint32_t, uint64_t>> Queries; // (code, cursor)
    std::vector<uint32_t> Offered; // output bytes of each query

    void AddProcess(uint32_t Pid, uint64_t CreateTime, const std::u16string& Path,
                    uint32_t NameState = PROCESS_NAME_FULL)
    {
        TALLYRA_PROCESS_RECORD r{};
        r.Sequence = ++ProcessCounter;
        r.CreateTime = CreateTime;
        r.ProcessId = Pid;
        r.NameState = NameState;
        r.NameLength = uint32_t(Path.size());
        for (size_t i = 0; i < Path.size() && i < TALLYRA_IMAGE_PATH_KEPT; ++i) r.ImagePath[i] = Path[i];
        Processes.push_back(r);
    }

    // A new socket record; returns its id.
    uint64_t OpenSocket(uint32_t Pid, uint64_t ProcessCreateTime, uint32_t Protocol, uint64_t CreatedTime)
    {
        TALLYRA_SOCKET_RECORD r{};
        r.SocketId = ++NextSocketId;
        r.ProcessId = Pid;
        r.ProcessCreateTime = ProcessCreateTime;
        r.Protocol = Protocol;
        r.State = SOCKET_STATE_CREATED;
        r.CreatedTime = CreatedTime;
        Sockets.push_back(r);
        Touch(Sockets.back());
        return r.SocketId;
    }

    // The record itself; its change sequence is the fake's to keep (Touch).
    TALLYRA_SOCKET_RECORD& Socket(uint64_t Id)
    {
        if (Id == 0 || Id > Sockets.size() || Sockets[Id - 1].SocketId == 0) throw std::out_of_range("no such socket");
        return Sockets[Id - 1];
    }
    void Touch(uint64_t Id) { Touch(Socket(Id)); }
    void Move(uint64_t Id, uint64_t Received, uint64_t Sent)
    {
        TALLYRA_SOCKET_RECORD& r = Socket(Id);
        r.BytesReceived += Received;
        r.BytesSent += Sent;
        Touch(r);
    }
    void Recycle(uint64_t Id)
    {
        if (Id != 0 && Id <= Sockets.size()) Sockets[Id - 1].SocketId = 0;
        ++SocketsRecycled;
    }
    // A new driver instance: numbering starts over.
    void Reload(uint64_t NewStartTime)
    {
        StartTime = NewStartTime;
        Sockets.clear();
        Changes.clear();
        Processes.clear();
        NextSocketId = ChangeCounter = ProcessCounter = 0;
    }
    void Touch(TALLYRA_SOCKET_RECORD& r)
    {
        r.ChangeSequence = ++ChangeCounter;
        Changes.emplace_back(r.ChangeSequence, r.SocketId);
        if (Changes.size() > 2 * Sockets.size() + 64)
            std::erase_if(Changes, [this](const auto& Change) { return !Current(Change); });
    }
    // Whether the change is the socket's last, and the socket is still there.
    bool Current(const std::pair<uint64_t, uint64_t>& Change) const
    {
        const TALLYRA_SOCKET_RECORD& r = Sockets[Change.second - 1];
        return r.SocketId != 0 && r.ChangeSequence == Change.first;
    }

    uint32_t AnswerSockets(uint64_t Cursor, uint8_t* Out, uint32_t OutSize)
    {
        const uint32_t Capacity = std::min<uint32_t>(TALLYRA_MAX_SOCKET_RECORDS, (OutSize - 80) / 120);
        TALLYRA_SOCKET_HEADER h{};
        h.AbiVersion = 1;
        h.RecordSize = 120;
        h.DriverStartTime = StartTime;
        h.LastSequence = Cursor;
        h.SocketsRecycled = SocketsRecycled;
        auto At = std::upper_bound(Changes.begin(), Changes.end(), Cursor,
                                   [](uint64_t c, const auto& Change) { return c < Change.first; });
        for (; At != Changes.end(); ++At) {
            if (!Current(*At)) continue;
            if (h.RecordCount == Capacity) {
                h.MoreRecords = 1;
                break;
            }
            std::memcpy(Out + 80 + 120 * h.RecordCount++, &Sockets[At->second - 1], 120);
            h.LastSequence = At->first;
        }
        std::memcpy(Out, &h, 80);
        return 80 + 120 * h.RecordCount;
    }

    uint32_t AnswerProcesses(uint64_t Cursor, uint8_t* Out, uint32_t OutSize)
    {
        const uint32_t Capacity = std::min<uint32_t>(TALLYRA_MAX_PROCESS_RECORDS, (OutSize - 48) / 2088);
        TALLYRA_PROCESS_HEADER h{};
        h.AbiVersion = 1;
        h.RecordSize = 2088;
        h.DriverStartTime = StartTime;
        h.LastSequence = Cursor;
        for (const TALLYRA_PROCESS_RECORD& r : Processes) {
            if (r.Sequence <= Cursor) continue;
            if (h.RecordCount == Capacity) {
                h.MoreRecords = 1;
                break;
            }
            std::memcpy(Out + 48 + 2088 * h.RecordCount++, &r, 2088);
            h.LastSequence = r.Sequence;
        }
        std::memcpy(Out, &h, 48);
        return 48 + 2088 * h.RecordCount;
    }
};

class TFakeChannel final : public ITlyChannel {
public:
    explicit TFakeChannel(TFakeDriver& Driver) : FDriver(Driver) {}

    bool Open() override
    {
        if (!FDriver.Present) {
            FError = FDriver.OpenError;
            return false;
        }
        ++FDriver.Opens;
        FOpen = true;
        return true;
    }
    void Close() override
    {
        if (FOpen) ++FDriver.Closes;
        FOpen = false;
    }
    bool IsOpen() const override { return FOpen; }
    uint32_t ErrorCode() const override { return FError; }

    bool Control(uint32_t Code, const void* Input, uint32_t InputSize, void* Output, uint32_t OutputSize,
                 uint32_t& BytesReturned) override
    {
        BytesReturned = 0;
        TALLYRA_QUERY_INPUT Request{};
        if (InputSize != sizeof(Request)) return Failed(122); // ERROR_INSUFFICIENT_BUFFER
        std::memcpy(&Request, Input, sizeof(Request));
        FDriver.Queries.emplace_back(Code, Request.Cursor);
        FDriver.Offered.push_back(OutputSize);
        if (!FDriver.Crafted.empty() && (FDriver.Crafted.front().Code == 0 || FDriver.Crafted.front().Code == Code)) {
            const TFakeDriver::TCrafted c = FDriver.Crafted.front();
            FDriver.Crafted.pop_front();
            if (c.Fail) return Failed(c.Error);
            std::memcpy(Output, c.Bytes.data(), std::min<size_t>(c.Bytes.size(), OutputSize));
            BytesReturned = c.Claimed != UINT32_MAX ? c.Claimed : uint32_t(c.Bytes.size());
            return true;
        }
        if (Request.AbiVersion != 1 || Request.Reserved != 0) return Failed(1306); // ERROR_REVISION_MISMATCH
        auto* Out = static_cast<uint8_t*>(Output);
        if (Code == IOCTL_TALLYRA_QUERY_SOCKETS && OutputSize >= TALLYRA_MIN_SOCKET_OUTPUT)
            BytesReturned = FDriver.AnswerSockets(Request.Cursor, Out, OutputSize);
        else if (Code == IOCTL_TALLYRA_QUERY_PROCESSES && OutputSize >= TALLYRA_MIN_PROCESS_OUTPUT)
            BytesReturned = FDriver.AnswerProcesses(Request.Cursor, Out, OutputSize);
        else
            return Failed(1); // ERROR_INVALID_FUNCTION
        return true;
    }

private:
    bool Failed(uint32_t Error)
    {
        FError = Error;
        return false;
    }

    TFakeDriver& FDriver;
    bool FOpen = false;
    uint32_t FError = 0;
};

struct TFakeProcess {
    std::string Path; // what opening the process gives
    bool AccessDenied = false; // opening fails with ERROR_ACCESS_DENIED
    std::string NtName; // the system process list's image name (when access is denied)
};

class TFakeCollectorOS final : public TProcessCollectorOS {
public:
    uint64_t Now = 0x01DB000000001000ull;
    std::map<std::pair<uint32_t, uint64_t>, TFakeProcess> Processes;
    std::vector<std::pair<std::string, std::string>> Drives{{"C:", "\\Device\\HarddiskVolume3"}};
    std::map<std::string, std::string> FileDescriptions;
    int PathLookups = 0, ListLookups = 0, DriveReads = 0, DescriptionReads = 0;

    uint64_t SystemTimeAsFileTime() override { return Now; }
    TOpenResult QueryProcessPath(uint32_t Pid, uint64_t CreateTime, std::string& Path) override
    {
        ++PathLookups;
        Path.clear();
        const auto Found = Processes.find({Pid, CreateTime});
        if (Found == Processes.end()) return orNotFound;
        if (Found->second.AccessDenied) return orAccessDenied;
        Path = Found->second.Path;
        return orFound;
    }
    bool QuerySystemImageName(uint32_t Pid, uint64_t CreateTime, std::string& NtName) override
    {
        ++ListLookups;
        const auto Found = Processes.find({Pid, CreateTime});
        NtName = Found == Processes.end() ? "" : Found->second.NtName;
        return Found != Processes.end();
    }
    std::vector<std::pair<std::string, std::string>> QueryDosDevices() override
    {
        ++DriveReads;
        return Drives;
    }
    bool GetFileDescription(const std::string& Path, std::string& Text) override
    {
        ++DescriptionReads;
        const auto Found = FileDescriptions.find(Path);
        Text = Found == FileDescriptions.end() ? "" : Found->second;
        return Found != FileDescriptions.end();
    }
};

// What the process table holds for one executable: pending bytes and connections.
struct TPending {
    uint64_t In = 0, Out = 0;
    size_t Connections = 0;
    bool operator==(const TPending&) const = default;
};

inline std::ostream& operator<<(std::ostream& s, const TPending& p)
{
    return s << "{" << p.In << ", " << p.Out << ", " << p.Connections << "}";
}

// The table's pending bytes and connection counts per executable path.
inline std::map<std::string, TPending> PendingByPath(TProcessTrack& Track)
{
    std::map<std::string, TPending> Result;
    TProcessTableLock Lock(Track);
    for (const auto& [Number, Process] : Lock.Processes()) {
        TPending& p = Result[Process.FileName];
        uint64_t In = 0, Out = 0;
        Process.GetPending(In, Out);
        p.In += In;
        p.Out += Out;
        p.Connections += Process.Connections.size();
    }
    return Result;
}

} // namespace tallyra::test

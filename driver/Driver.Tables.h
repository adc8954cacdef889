// The driver's bookkeeping: socket and process records, their lists and hash tables, the limits,
// recycling and eviction, and the statistics counters. Every list, table and record field is
// guarded by the one spin lock in TDriverState; the counters change atomically.
#ifndef TALLYRA_DRIVER_TABLES_H
#define TALLYRA_DRIVER_TABLES_H

#include "Driver.Abi.h"
#include "Kernel.h"

namespace tallyra {

constexpr uint32_t MaxSocketRecords = 8192;
constexpr uint32_t MaxProcessRecords = 1024;
constexpr int32_t MaxRequestsInFlight = 8192;
constexpr uint32_t BucketCount = 256;
constexpr uint32_t PendingConnectionSlots = 256;
constexpr uint32_t PoolTag = 0x50796C54; // "TlyP" in memory order

// A doubly linked list link; a list head is a link whose neighbours are itself when empty.
struct TListLink {
    TListLink* Next;
    TListLink* Prev;
};

void InitializeList(TListLink* head);
bool IsListEmpty(const TListLink* head);
// Both validate the neighbouring links and stop the system when one is corrupt.
void InsertTail(TListLink* head, TListLink* entry);
void RemoveEntry(TListLink* entry);

#define TALLYRA_CONTAINER(pointer, type, field)                                                                        \
    reinterpret_cast<type*>(reinterpret_cast<char*>(pointer) - offsetof(type, field))

struct TSocketEntry {
    TListLink ChangeLink;
    TListLink LookupLink;
    const void* Key; // the file object; null once the record has left the lookup table
    int32_t References;
    uint8_t InTable;
    TALLYRA_SOCKET_RECORD Public;
};

struct TProcessEntry {
    TListLink SequenceLink;
    TListLink LookupLink;
    TListLink RecentLink;
    uint64_t Sequence;
    uint64_t CreateTime;
    uint64_t FirstSeenTime;
    uint32_t ProcessId;
    uint32_t NameLength; // the full length in UTF-16 units; at most 1023 of them are kept
    uint16_t Name[1];
};

struct TPendingConnection {
    uint64_t ListenSocketId;
    uint32_t Sequence;
    uint8_t RemoteAddress[TALLYRA_SOCKET_ADDRESS_SIZE];
    uint8_t InUse;
};

struct TStatistics {
    volatile uint64_t TrackFailures;
    volatile uint64_t SocketsRecycled;
    volatile uint64_t IrpTransfers;
    volatile uint64_t FastIoTransfers;
    volatile uint64_t TransmitFlagFailures;
    volatile uint64_t CaptureFailures;
    volatile uint64_t ProcessFailures;
    volatile uint64_t ProcessesEvicted;
};

struct TDriverState {
    KxLock Lock;

    TListLink ChangeList;
    uint32_t SocketCount;
    // Open handles of the control device (changed atomically): while one is open, a reader may
    // still be waiting for the final totals of a closed socket.
    volatile int32_t Readers;
    TListLink SocketBuckets[BucketCount];
    TSocketEntry* LastCopied;
    uint64_t DeliveredMark;

    TListLink ContextBuckets[BucketCount];
    volatile int32_t InFlight;

    TPendingConnection Pending[PendingConnectionSlots];

    TListLink ProcessSequence;
    TListLink ProcessRecent;
    TListLink ProcessBuckets[BucketCount];
    uint32_t ProcessCount;

    uint64_t NextSocketId;
    uint64_t NextChangeSequence;
    uint64_t NextProcessSequence;

    uint64_t DriverStartTime;
    TStatistics Stats;
};

extern TDriverState Driver;

// Empties every table and reads the start time; the driver calls it once at load.
void InitializeTables();
// Frees every record. The driver never unloads; the host tests start each case afresh with it.
void ReleaseTables();

inline uint32_t SocketBucket(const void* fileObject)
{
    return (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(fileObject)) >> 5) & 0xFF;
}
inline uint32_t ProcessBucket(uint32_t processId)
{
    return (processId >> 2) & 0xFF;
}

TSocketEntry* ReferenceSocketRecord(const void* fileObject, KxProcess* process, uint32_t protocol);
TSocketEntry* FindSocketRecord(const void* fileObject); // lock held
TSocketEntry* LookupSocketRecord(const void* fileObject);
TSocketEntry* ReferenceSocketByHandle(uint64_t handle, uint8_t mode);
void ReleaseSocketRecord(TSocketEntry* record);
void CloseSocketRecord(TSocketEntry* record);
void SetSocketFlags(TSocketEntry* record, uint32_t bits);
void SetSocketState(TSocketEntry* record, uint32_t state, uint32_t bits);
void SetSocketAddress(TSocketEntry* record, const uint8_t* address, bool remote);
void RenewReusedSocket(TSocketEntry* record);
TSocketEntry* RecycleClosedSocket(); // lock held
void MarkSocketChanged(TSocketEntry* record); // lock held
void AppendChangeList(TSocketEntry* record); // lock held
void FreePendingSlotsOf(uint64_t listenSocketId); // lock held
void EnsureProcessRecord(KxProcess* process);

// Lock-held variants used inside larger critical sections.
void SetSocketFlagsLocked(TSocketEntry* record, uint32_t bits);
void SetSocketStateLocked(TSocketEntry* record, uint32_t state, uint32_t bits);
void SetSocketAddressLocked(TSocketEntry* record, const uint8_t* address, bool remote);

inline void CountFailure(volatile uint64_t& counter)
{
    KxIncrement64(&counter);
}

inline void ZeroBytes(void* destination, size_t length)
{
    __builtin_memset(destination, 0, length);
}
inline void CopyBytes(void* destination, const void* source, size_t length)
{
    __builtin_memcpy(destination, source, length);
}
inline bool SameBytes(const void* a, const void* b, size_t length)
{
    return __builtin_memcmp(a, b, length) == 0;
}

inline uint16_t ReadU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t ReadU64(const uint8_t* p)
{
    return static_cast<uint64_t>(ReadU32(p)) | (static_cast<uint64_t>(ReadU32(p + 4)) << 32);
}

// A socket address field is known once its family is set.
inline bool AddressKnown(const uint8_t* address)
{
    return ReadU16(address) != 0;
}

class TLockGuard {
public:
    TLockGuard() : OldIrql(KxAcquireLock(&Driver.Lock)) {}
    ~TLockGuard() { KxReleaseLock(&Driver.Lock, OldIrql); }
    TLockGuard(const TLockGuard&) = delete;
    TLockGuard& operator=(const TLockGuard&) = delete;

private:
    KxIrql OldIrql;
};

} // namespace tallyra

#endif

/*
 * Keeps the socket and process records in linked lists and hash buckets, under one spin lock. A
 * socket record starts with one reference for the table and, when made for a caller, one for that
 * caller; callers look it up, change it and release it again. A change moves a record that was
 * already handed out to the tail of ChangeList, so that list stays in change order. Closing takes
 * the record out of its bucket, the last outside release marks it closed, and only then can its
 * place be recycled. Record memory is allocated and freed outside the lock. InitializeTables has
 * to run before the other functions.
 */
#include "Driver.Tables.h"
#include "Driver.Sections.h"

namespace tallyra {

// Static storage starts out zeroed, so ChangeList.Next is null until InitializeTables runs;
// ReleaseTables tests exactly that.
TDriverState Driver;

void InitializeList(TListLink* head)
{
    head->Next = head;
    head->Prev = head;
}

bool IsListEmpty(const TListLink* head)
{
    return head->Next == head;
}

// Links the entry in front of the head, so a walk from head->Next meets the oldest entry first.
// The entry must not be on a list through the same link, because its old neighbours are not
// updated.
void InsertTail(TListLink* head, TListLink* entry)
{
    TListLink* last = head->Prev;
    // Checked before the first write, so a damaged tail is not linked any further.
    if (last->Next != head) KxFailFast();
    entry->Next = head;
    entry->Prev = last;
    last->Next = entry;
    head->Prev = entry;
}

void RemoveEntry(TListLink* entry)
{
    TListLink* next = entry->Next;
    TListLink* prev = entry->Prev;
    if (next->Prev != entry || prev->Next != entry) KxFailFast();
    prev->Next = next;
    next->Prev = prev;
    // An entry that points to itself passes the check above again, so removing it twice changes
    // nothing.
    entry->Next = entry;
    entry->Prev = entry;
}

TALLYRA_INIT_CODE void InitializeTables()
{
    // Must come first: zeroing after the lock and the list heads are set up would wipe them.
    ZeroBytes(&Driver, sizeof(Driver));
    KxInitializeLock(&Driver.Lock);
    InitializeList(&Driver.ChangeList);
    for (uint32_t i = 0; i < BucketCount; ++i) {
        InitializeList(&Driver.SocketBuckets[i]);
        InitializeList(&Driver.ContextBuckets[i]);
        InitializeList(&Driver.ProcessBuckets[i]);
    }
    InitializeList(&Driver.ProcessSequence);
    InitializeList(&Driver.ProcessRecent);
    Driver.DriverStartTime = KxSystemTime();
}

// Takes no lock, so nothing else may use the tables meanwhile. ChangeList holds the socket records
// of every state and ProcessSequence the process records, so these two walks reach each record
// once. The bucket links are not undone one by one, since their heads are wiped at the end.
void ReleaseTables()
{
    if (!Driver.ChangeList.Next) return; // never initialised
    while (!IsListEmpty(&Driver.ChangeList)) {
        TListLink* link = Driver.ChangeList.Next;
        RemoveEntry(link);
        KxFree(TALLYRA_CONTAINER(link, TSocketEntry, ChangeLink));
    }
    while (!IsListEmpty(&Driver.ProcessSequence)) {
        TListLink* link = Driver.ProcessSequence.Next;
        RemoveEntry(link);
        KxFree(TALLYRA_CONTAINER(link, TProcessEntry, SequenceLink));
    }
    // Also sets ChangeList.Next back to null, so a second call returns at once.
    ZeroBytes(&Driver, sizeof(Driver));
}

// Number and tail position are given in one step under the lock, which keeps the list sorted by
// ChangeSequence. The record must be off the list when this is called.
void AppendChangeList(TSocketEntry* record)
{
    record->Public.ChangeSequence = ++Driver.NextChangeSequence;
    InsertTail(&Driver.ChangeList, &record->ChangeLink);
}

// With DeliveredMark at 40, a record numbered 35 goes to the tail under a new number, while one
// numbered 45 keeps its place.
void MarkSocketChanged(TSocketEntry* record)
{
    // A record not handed out yet stays in place: the next reply carries its new values anyway.
    if (record->Public.ChangeSequence > Driver.DeliveredMark) return;
    RemoveEntry(&record->ChangeLink);
    AppendChangeList(record);
}

TSocketEntry* FindSocketRecord(const void* fileObject)
{
    TListLink* head = &Driver.SocketBuckets[SocketBucket(fileObject)];
    for (TListLink* link = head->Next; link != head; link = link->Next) {
        TSocketEntry* record = TALLYRA_CONTAINER(link, TSocketEntry, LookupLink);
        // Different file objects can share a bucket (0x1240 and 0x3240 both give 0x92), so the
        // full pointer decides.
        if (record->Key == fileObject) return record;
    }
    return nullptr;
}

// Finds and references the record under one lock, so it cannot be recycled in between. The caller
// gives the reference back with ReleaseSocketRecord.
TSocketEntry* LookupSocketRecord(const void* fileObject)
{
    TLockGuard lock;
    TSocketEntry* record = FindSocketRecord(fileObject);
    if (record) ++record->References;
    return record;
}

// Returns null at dispatch level, for a handle that gives no file and for a file without a record.
// A record that is returned carries a reference for the caller.
TSocketEntry* ReferenceSocketByHandle(uint64_t handle, uint8_t mode)
{
    if (KxCurrentIrql() >= KX_DISPATCH_LEVEL) return nullptr;
    KxFile* file = KxReferenceFileByHandle(handle, mode);
    if (!file) return nullptr;
    // The file stays referenced during the lookup, so its address cannot pass to another file
    // object meanwhile. Afterwards the record's own reference is enough.
    TSocketEntry* record = LookupSocketRecord(file);
    KxDereferenceFile(file);
    return record;
}

// A closed record makes room only once its final totals were handed out while a reader holds the
// control device open: the reader saw its earlier values and relies on getting the last ones, or
// the bytes moved since are lost. With no reader there is nobody to lose them, and the oldest
// closed record goes.
TSocketEntry* RecycleClosedSocket()
{
    const bool reader = Driver.Readers > 0;
    for (TListLink* link = Driver.ChangeList.Next; link != &Driver.ChangeList; link = link->Next) {
        TSocketEntry* record = TALLYRA_CONTAINER(link, TSocketEntry, ChangeLink);
        // The list is in change order: nothing after an undelivered record was delivered either.
        if (reader && record->Public.ChangeSequence > Driver.DeliveredMark) break;
        // One reference is the table's own, so nobody else uses the record. InTable being 0 means
        // that its bucket link is already undone, which leaves only ChangeLink to remove.
        if (record->References != 1 || record->InTable || record->Public.State != SOCKET_STATE_CLOSED) continue;
        RemoveEntry(&record->ChangeLink);
        // The caller frees the record, so the shared pointer must let go of it first.
        if (Driver.LastCopied == record) Driver.LastCopied = nullptr;
        --Driver.SocketCount;
        KxIncrement64(&Driver.Stats.SocketsRecycled);
        return record;
    }
    return nullptr;
}

// Returns the file object's record with a reference for the caller, making one if there is none.
// Null means that memory or room ran out, which counts as a track failure. The new record is
// prepared before the lock is taken and thrown away if it turns out not to be needed.
TSocketEntry* ReferenceSocketRecord(const void* fileObject, KxProcess* process, uint32_t protocol)
{
    auto* fresh = static_cast<TSocketEntry*>(KxAllocate(sizeof(TSocketEntry)));
    if (!fresh) {
        CountFailure(Driver.Stats.TrackFailures);
        return nullptr;
    }
    fresh->Key = fileObject;
    // One reference for the table and one for the caller.
    fresh->References = 2;
    fresh->InTable = 1;
    fresh->Public.ProcessId = KxProcessId(process);
    fresh->Public.ProcessCreateTime = KxProcessCreateTime(process);
    fresh->Public.Protocol = protocol;
    fresh->Public.State = SOCKET_STATE_CREATED;
    fresh->Public.Flags = SOCKET_FLAG_INCOMPLETE;
    fresh->Public.CreatedTime = KxSystemTime();

    TSocketEntry* result = fresh;
    TSocketEntry* discard = nullptr;
    TSocketEntry* recycled = nullptr;
    {
        TLockGuard lock;
        // Another thread may have added the record already; it then keeps its own process and
        // protocol, and the fresh one is dropped.
        if (TSocketEntry* existing = FindSocketRecord(fileObject)) {
            ++existing->References;
            discard = fresh;
            result = existing;
        } else {
            if (Driver.SocketCount >= MaxSocketRecords) recycled = RecycleClosedSocket();
            // Tested again because recycling lowers the count: from 8192 to 8191 there is room,
            // but if nothing could be recycled the request fails.
            if (Driver.SocketCount >= MaxSocketRecords) {
                discard = fresh;
                result = nullptr;
            } else {
                // Taken only once the record is sure to be inserted, so a dropped one uses up no
                // id.
                fresh->Public.SocketId = ++Driver.NextSocketId;
                AppendChangeList(fresh);
                InsertTail(&Driver.SocketBuckets[SocketBucket(fileObject)], &fresh->LookupLink);
                ++Driver.SocketCount;
            }
        }
    }
    if (!result) CountFailure(Driver.Stats.TrackFailures);
    if (discard) KxFree(discard);
    if (recycled) KxFree(recycled);
    return result;
}

// Gives back one caller reference. The record is not freed here; that is left to recycling.
void ReleaseSocketRecord(TSocketEntry* record)
{
    if (!record) return;
    TLockGuard lock;
    // The table keeps its own reference until the record is recycled.
    if (record->References <= 1) return;
    // Two references are the table's and the one being returned, so no request can add bytes after
    // this. That makes the totals final and the record closed.
    if (record->References == 2 && record->Public.State == SOCKET_STATE_CLOSING) {
        MarkSocketChanged(record);
        record->Public.State = SOCKET_STATE_CLOSED;
    }
    --record->References;
}

// Wiping a slot also clears InUse, which makes it free for another connection.
void FreePendingSlotsOf(uint64_t listenSocketId)
{
    for (TPendingConnection& slot : Driver.Pending) {
        if (slot.InUse && slot.ListenSocketId == listenSocketId) ZeroBytes(&slot, sizeof(slot));
    }
}

// Ends the tracking of a file object while requests may still hold the record. The caller should
// hold a reference too: it is the later release that turns CLOSING into CLOSED.
void CloseSocketRecord(TSocketEntry* record)
{
    if (!record) return;
    TLockGuard lock;
    if (record->InTable) {
        // The address may be given to a new file object later, which must not find this record.
        RemoveEntry(&record->LookupLink);
        record->InTable = 0;
        record->Key = nullptr;
    }
    // A second close finds the state already at CLOSING or beyond and reports no further change.
    if (record->Public.State < SOCKET_STATE_CLOSING) {
        record->Public.State = SOCKET_STATE_CLOSING;
        MarkSocketChanged(record);
    }
    FreePendingSlotsOf(record->Public.SocketId);
}

void SetSocketFlagsLocked(TSocketEntry* record, uint32_t bits)
{
    const uint32_t old = record->Public.Flags;
    record->Public.Flags |= bits;
    if (record->Public.Flags != old) MarkSocketChanged(record);
}

void SetSocketFlags(TSocketEntry* record, uint32_t bits)
{
    if (!record) return;
    TLockGuard lock;
    SetSocketFlagsLocked(record, bits);
}

// Sets the state and adds flag bits, and marks the record as changed only if one of the two
// differs afterwards.
void SetSocketStateLocked(TSocketEntry* record, uint32_t state, uint32_t bits)
{
    TALLYRA_SOCKET_RECORD& r = record->Public;
    const uint32_t oldState = r.State;
    const uint32_t oldFlags = r.Flags;
    // A state up to LISTENING may also go back, as from CONNECTED to BOUND after a disconnect. A
    // closing or closed record keeps its state but still takes the flags.
    if (r.State <= SOCKET_STATE_LISTENING) r.State = state;
    r.Flags |= bits;
    // A listening socket has no remote end, so its local address alone completes it.
    if (AddressKnown(r.LocalAddress) && (state == SOCKET_STATE_LISTENING || AddressKnown(r.RemoteAddress)))
        r.Flags &= ~SOCKET_FLAG_INCOMPLETE;
    if (r.State != oldState || r.Flags != oldFlags) MarkSocketChanged(record);
}

void SetSocketState(TSocketEntry* record, uint32_t state, uint32_t bits)
{
    if (!record) return;
    TLockGuard lock;
    SetSocketStateLocked(record, state, bits);
}

static bool IpPartIsZero(const uint8_t* address)
{
    const uint16_t family = ReadU16(address);
    // The IP bytes follow family and port in an IPv4 address (offset 4, 4 bytes), and also the
    // flow information in an IPv6 one (offset 8, 16 bytes).
    const uint8_t* ip = family == 2 ? address + 4 : address + 8;
    const uint32_t length = family == 2 ? 4 : 16;
    for (uint32_t i = 0; i < length; ++i)
        if (ip[i] != 0) return false;
    return true;
}

void SetSocketAddressLocked(TSocketEntry* record, const uint8_t* address, bool remote)
{
    // An address without a family is ignored, so it cannot erase one that is already known.
    if (!AddressKnown(address)) return;
    TALLYRA_SOCKET_RECORD& r = record->Public;
    uint8_t* field = remote ? r.RemoteAddress : r.LocalAddress;
    const bool bytesChanged = !SameBytes(field, address, TALLYRA_SOCKET_ADDRESS_SIZE);
    const uint32_t oldFlags = r.Flags;
    CopyBytes(field, address, TALLYRA_SOCKET_ADDRESS_SIZE);
    if (!remote) {
        // Cleared before the test, so a socket that first reported a wildcard address loses the
        // flag when a specific one arrives.
        r.Flags &= ~SOCKET_FLAG_WILDCARD;
        if (IpPartIsZero(address)) r.Flags |= SOCKET_FLAG_WILDCARD;
    }
    // Protocol 17 is UDP, which can work without a fixed peer, so its local address is enough.
    if (AddressKnown(r.LocalAddress) && (r.Protocol == 17 || AddressKnown(r.RemoteAddress)))
        r.Flags &= ~SOCKET_FLAG_INCOMPLETE;
    if (bytesChanged || r.Flags != oldFlags) MarkSocketChanged(record);
}

void SetSocketAddress(TSocketEntry* record, const uint8_t* address, bool remote)
{
    if (!record) return;
    TLockGuard lock;
    SetSocketAddressLocked(record, address, remote);
}

// Splits a reused socket in two: the old record keeps its totals and starts closing, and a fresh
// one takes over the file object with the same owner and local address. If there is no memory or
// no room, the old record stays in the table and is flagged instead.
void RenewReusedSocket(TSocketEntry* old)
{
    if (!old) return;
    constexpr uint32_t lost = SOCKET_FLAG_REUSE_LOST | SOCKET_FLAG_UNTRACKED;
    auto* fresh = static_cast<TSocketEntry*>(KxAllocate(sizeof(TSocketEntry)));
    if (!fresh) {
        CountFailure(Driver.Stats.TrackFailures);
        SetSocketFlags(old, lost);
        return;
    }
    const uint64_t now = KxSystemTime();
    TSocketEntry* recycled = nullptr;
    bool full = false;
    {
        TLockGuard lock;
        // The socket may have been closed, or renewed by another request, before the lock was
        // taken; then nothing changes and the fresh record is freed.
        if (old->InTable && old->Public.State <= SOCKET_STATE_LISTENING) {
            if (Driver.SocketCount >= MaxSocketRecords) recycled = RecycleClosedSocket();
            if (Driver.SocketCount >= MaxSocketRecords) {
                SetSocketFlagsLocked(old, lost);
                full = true;
            } else {
                TALLYRA_SOCKET_RECORD& n = fresh->Public;
                const TALLYRA_SOCKET_RECORD& o = old->Public;
                fresh->Key = old->Key;
                // Only the table's reference, unlike the 2 in ReferenceSocketRecord, because no
                // caller receives this record.
                fresh->References = 1;
                fresh->InTable = 1;
                n.SocketId = ++Driver.NextSocketId;
                n.ProcessId = o.ProcessId;
                n.ProcessCreateTime = o.ProcessCreateTime;
                n.Protocol = o.Protocol;
                n.CreatedTime = now;
                n.State = SOCKET_STATE_BOUND;
                n.Flags = (o.Flags & SOCKET_FLAG_WILDCARD) | SOCKET_FLAG_INCOMPLETE;
                CopyBytes(n.LocalAddress, o.LocalAddress, TALLYRA_SOCKET_ADDRESS_SIZE);

                // Worked out before the key is cleared below; the fresh record goes into the same
                // bucket.
                const uint32_t bucket = SocketBucket(old->Key);
                RemoveEntry(&old->LookupLink);
                old->InTable = 0;
                old->Key = nullptr;
                old->Public.State = SOCKET_STATE_CLOSING;
                MarkSocketChanged(old);

                AppendChangeList(fresh);
                InsertTail(&Driver.SocketBuckets[bucket], &fresh->LookupLink);
                ++Driver.SocketCount;
                // The table owns the record now, so the free after the lock must not touch it.
                fresh = nullptr;
            }
        }
    }
    if (full) CountFailure(Driver.Stats.TrackFailures);
    if (fresh) KxFree(fresh);
    if (recycled) KxFree(recycled);
}

// Process ids are reused, so the creation time must match as well. The lock must be held.
static TProcessEntry* FindProcessRecord(uint32_t processId, uint64_t createTime)
{
    TListLink* head = &Driver.ProcessBuckets[ProcessBucket(processId)];
    for (TListLink* link = head->Next; link != head; link = link->Next) {
        TProcessEntry* record = TALLYRA_CONTAINER(link, TProcessEntry, LookupLink);
        if (record->ProcessId == processId && record->CreateTime == createTime) return record;
    }
    return nullptr;
}

TALLYRA_PAGED_CODE static TProcessEntry* MakeProcessRecord(KxProcess* process, uint32_t processId, uint64_t createTime)
{
    const uint16_t* chars = nullptr;
    uint32_t length = 0;
    void* release = nullptr;
    // Without a name the record is still made, with length 0.
    if (!KxProcessImageName(process, &chars, &length, &release) || !chars) length = 0;
    const uint32_t kept = length < TALLYRA_IMAGE_PATH_KEPT ? length : TALLYRA_IMAGE_PATH_KEPT;
    size_t size = offsetof(TProcessEntry, Name) + kept * sizeof(uint16_t);
    // A short name would end inside the structure's tail padding. With 64-bit pointers Name starts
    // at offset 80 and the structure takes 88 bytes: 3 characters need 86 and get 88, 10
    // characters get 100.
    if (size < sizeof(TProcessEntry)) size = sizeof(TProcessEntry);
    auto* record = static_cast<TProcessEntry*>(KxAllocate(size));
    if (record) {
        record->ProcessId = processId;
        record->CreateTime = createTime;
        record->FirstSeenTime = KxSystemTime();
        // The full length is stored even when the copy is cut, so a reader can tell that
        // characters are missing.
        record->NameLength = length;
        if (kept) CopyBytes(record->Name, chars, kept * sizeof(uint16_t));
    }
    if (release) KxReleaseImageName(release);
    return record;
}

// Makes sure the process has a record, or moves a known one to the recent end. The lock is dropped
// while the name is read, so the lookup is done twice.
void EnsureProcessRecord(KxProcess* process)
{
    const uint32_t processId = KxProcessId(process);
    const uint64_t createTime = KxProcessCreateTime(process);
    {
        TLockGuard lock;
        if (TProcessEntry* known = FindProcessRecord(processId, createTime)) {
            // Keeps ProcessRecent in order of use, with the longest unused record at its head.
            RemoveEntry(&known->RecentLink);
            InsertTail(&Driver.ProcessRecent, &known->RecentLink);
            return;
        }
    }
    // The image name needs passive level.
    if (KxCurrentIrql() > KX_PASSIVE_LEVEL) {
        CountFailure(Driver.Stats.ProcessFailures);
        return;
    }
    TProcessEntry* fresh = MakeProcessRecord(process, processId, createTime);
    if (!fresh) {
        CountFailure(Driver.Stats.ProcessFailures);
        return;
    }
    TProcessEntry* evicted = nullptr;
    bool raced = false;
    {
        TLockGuard lock;
        // Another thread may have added the same process while the name was being read.
        if (FindProcessRecord(processId, createTime)) {
            raced = true;
        } else {
            if (Driver.ProcessCount >= MaxProcessRecords) {
                // The head is the longest unused record. It leaves all three lists before the lock
                // is dropped, so it can be freed afterwards.
                evicted = TALLYRA_CONTAINER(Driver.ProcessRecent.Next, TProcessEntry, RecentLink);
                RemoveEntry(&evicted->RecentLink);
                RemoveEntry(&evicted->SequenceLink);
                RemoveEntry(&evicted->LookupLink);
                --Driver.ProcessCount;
            }
            fresh->Sequence = ++Driver.NextProcessSequence;
            InsertTail(&Driver.ProcessSequence, &fresh->SequenceLink);
            InsertTail(&Driver.ProcessBuckets[ProcessBucket(processId)], &fresh->LookupLink);
            InsertTail(&Driver.ProcessRecent, &fresh->RecentLink);
            ++Driver.ProcessCount;
        }
    }
    if (raced) KxFree(fresh);
    if (evicted) {
        CountFailure(Driver.Stats.ProcessesEvicted);
        KxFree(evicted);
    }
}

} // namespace tallyra

/*
 * Answers a reader's queries by copying the records newer than its cursor into the request's own
 * buffer. DispatchControlIrp takes the request apart, AnswerControlRequest validates it, and one
 * of two builders writes a header followed by as many records as fit. LastSequence in the header
 * is the cursor to go on from, and MoreRecords says that the reply was full. The builders take the
 * driver's lock themselves and rely on the length tests made before them.
 */
#include "Driver.Control.h"
#include "Driver.Sections.h"

namespace tallyra {

namespace {

// CountTransfer raises its counters outside the driver's lock, and they are read outside it too,
// so the values in a header need not belong to one moment.
uint64_t ReadCounter(volatile uint64_t& counter)
{
    return KxRead64(&counter);
}

// The first record after the cursor: the remembered position when the reader goes on from where
// the last reply ended, else a walk back from the tail.
TListLink* FindSocketStart(uint64_t cursor)
{
    // Needs the lock held and the list in rising ChangeSequence order. Getting the head back means
    // that nothing is newer. With 5, 8 and 9 in the list, cursor 8 gives 9, cursor 9 gives the
    // head and cursor 4 gives 5.
    TListLink* head = &Driver.ChangeList;
    if (Driver.LastCopied && Driver.LastCopied->Public.ChangeSequence == cursor)
        return Driver.LastCopied->ChangeLink.Next;
    if (IsListEmpty(head)) return head;
    // A reader behind the oldest record gets it at once, without a walk over the whole list.
    if (cursor < TALLYRA_CONTAINER(head->Next, TSocketEntry, ChangeLink)->Public.ChangeSequence) return head->Next;
    TListLink* link = head->Prev;
    while (link != head && TALLYRA_CONTAINER(link, TSocketEntry, ChangeLink)->Public.ChangeSequence > cursor)
        link = link->Prev;
    return link->Next;
}

} // namespace

uint32_t CopyChangedSockets(uint64_t cursor, uint8_t* output, uint32_t outputLength)
{
    auto* header = reinterpret_cast<TALLYRA_SOCKET_HEADER*>(output);
    ZeroBytes(header, sizeof(*header));
    header->AbiVersion = TALLYRA_ABI_VERSION;
    header->RecordSize = sizeof(TALLYRA_SOCKET_RECORD);
    header->DriverStartTime = Driver.DriverStartTime;
    // An empty reply hands the cursor back, so the reader keeps its place.
    header->LastSequence = cursor;
    header->TrackFailures = ReadCounter(Driver.Stats.TrackFailures);
    header->SocketsRecycled = ReadCounter(Driver.Stats.SocketsRecycled);
    header->IrpTransfers = ReadCounter(Driver.Stats.IrpTransfers);
    header->FastIoTransfers = ReadCounter(Driver.Stats.FastIoTransfers);
    header->TransmitFlagFailures = ReadCounter(Driver.Stats.TransmitFlagFailures);
    header->CaptureFailures = ReadCounter(Driver.Stats.CaptureFailures);

    // With less room than a header this subtraction would wrap; AnswerControlRequest turns such
    // requests away.
    uint32_t capacity = (outputLength - sizeof(TALLYRA_SOCKET_HEADER)) / sizeof(TALLYRA_SOCKET_RECORD);
    if (capacity > TALLYRA_MAX_SOCKET_RECORDS) capacity = TALLYRA_MAX_SOCKET_RECORDS;
    uint8_t* out = output + sizeof(TALLYRA_SOCKET_HEADER);

    TLockGuard lock;
    TListLink* head = &Driver.ChangeList;
    for (TListLink* link = FindSocketStart(cursor); link != head; link = link->Next) {
        // Tested before copying, so MoreRecords is set only when a further record exists; an exact
        // fit leaves it 0.
        if (header->RecordCount == capacity) {
            header->MoreRecords = 1;
            break;
        }
        TSocketEntry* record = TALLYRA_CONTAINER(link, TSocketEntry, ChangeLink);
        CopyBytes(out, &record->Public, sizeof(TALLYRA_SOCKET_RECORD));
        out += sizeof(TALLYRA_SOCKET_RECORD);
        // FindSocketStart follows this pointer on the next query, so it must be cleared or moved
        // before the record's memory is freed.
        Driver.LastCopied = record;
        ++header->RecordCount;
        header->LastSequence = record->Public.ChangeSequence;
    }
    // The mark never goes down, so a reader on an old cursor re-reads without disturbing it.
    if (header->RecordCount > 0 && header->LastSequence > Driver.DeliveredMark)
        Driver.DeliveredMark = header->LastSequence;
    return sizeof(TALLYRA_SOCKET_HEADER) + header->RecordCount * sizeof(TALLYRA_SOCKET_RECORD);
}

uint32_t CopyNewProcesses(uint64_t cursor, uint8_t* output, uint32_t outputLength)
{
    auto* header = reinterpret_cast<TALLYRA_PROCESS_HEADER*>(output);
    ZeroBytes(header, sizeof(*header));
    header->AbiVersion = TALLYRA_ABI_VERSION;
    header->RecordSize = sizeof(TALLYRA_PROCESS_RECORD);
    header->DriverStartTime = Driver.DriverStartTime;
    header->LastSequence = cursor;
    header->ProcessFailures = ReadCounter(Driver.Stats.ProcessFailures);
    header->ProcessesEvicted = ReadCounter(Driver.Stats.ProcessesEvicted);

    uint32_t capacity = (outputLength - sizeof(TALLYRA_PROCESS_HEADER)) / sizeof(TALLYRA_PROCESS_RECORD);
    if (capacity > TALLYRA_MAX_PROCESS_RECORDS) capacity = TALLYRA_MAX_PROCESS_RECORDS;
    auto* out = reinterpret_cast<TALLYRA_PROCESS_RECORD*>(output + sizeof(TALLYRA_PROCESS_HEADER));

    TLockGuard lock;
    TListLink* head = &Driver.ProcessSequence;
    // No position is remembered here: the walk goes back from the newest entry to the first one
    // not newer than the cursor, then forward from there.
    TListLink* link = head->Prev;
    while (link != head && TALLYRA_CONTAINER(link, TProcessEntry, SequenceLink)->Sequence > cursor) link = link->Prev;
    for (link = link->Next; link != head; link = link->Next) {
        if (header->RecordCount == capacity) {
            header->MoreRecords = 1;
            break;
        }
        const TProcessEntry* record = TALLYRA_CONTAINER(link, TProcessEntry, SequenceLink);
        // Lengths count 16-bit units. A path over the limit is copied up to it and marked as cut,
        // while NameLength still reports the record's full figure.
        const uint32_t kept =
            record->NameLength < TALLYRA_IMAGE_PATH_KEPT ? record->NameLength : TALLYRA_IMAGE_PATH_KEPT;
        out->Sequence = record->Sequence;
        out->CreateTime = record->CreateTime;
        out->FirstSeenTime = record->FirstSeenTime;
        out->ProcessId = record->ProcessId;
        out->NameState = record->NameLength == 0                        ? PROCESS_NAME_NONE
                         : record->NameLength > TALLYRA_IMAGE_PATH_KEPT ? PROCESS_NAME_CUT
                                                                        : PROCESS_NAME_FULL;
        out->NameLength = record->NameLength;
        out->Reserved = 0;
        CopyBytes(out->ImagePath, record->Name, kept * sizeof(uint16_t));
        // The reply is built in the request's buffer, so the unused tail is cleared to keep
        // earlier contents out of it. TALLYRA_IMAGE_PATH_KEPT must not exceed
        // TALLYRA_IMAGE_PATH_UNITS, or the count would wrap.
        ZeroBytes(out->ImagePath + kept, (TALLYRA_IMAGE_PATH_UNITS - kept) * sizeof(uint16_t));
        ++out;
        ++header->RecordCount;
        header->LastSequence = record->Sequence;
    }
    return sizeof(TALLYRA_PROCESS_HEADER) + header->RecordCount * sizeof(TALLYRA_PROCESS_RECORD);
}

TALLYRA_PAGED_CODE KxStatus AnswerControlRequest(uint8_t major, uint32_t code, void* systemBuffer, uint32_t inputLength,
                                                 uint32_t outputLength, uintptr_t* information)
{
    *information = 0;
    if (major == KX_IRP_MJ_CREATE || major == KX_IRP_MJ_CLOSE || major == KX_IRP_MJ_CLEANUP) return STATUS_SUCCESS;
    if (major != KX_IRP_MJ_DEVICE_CONTROL ||
        (code != IOCTL_TALLYRA_QUERY_SOCKETS && code != IOCTL_TALLYRA_QUERY_PROCESSES))
        return STATUS_INVALID_DEVICE_REQUEST;
    // The size must match exactly; a longer input gets the same status as a shorter one.
    if (inputLength != sizeof(TALLYRA_QUERY_INPUT)) return STATUS_BUFFER_TOO_SMALL;
    const bool sockets = code == IOCTL_TALLYRA_QUERY_SOCKETS;
    if (outputLength < (sockets ? TALLYRA_MIN_SOCKET_OUTPUT : TALLYRA_MIN_PROCESS_OUTPUT))
        return STATUS_BUFFER_TOO_SMALL;
    if (!systemBuffer) return STATUS_INVALID_DEVICE_REQUEST;

    // Input and output share the system buffer: the request is taken out before a reply byte lands.
    TALLYRA_QUERY_INPUT input;
    CopyBytes(&input, systemBuffer, sizeof(input));
    if (input.AbiVersion != TALLYRA_ABI_VERSION || input.Reserved != 0) return STATUS_REVISION_MISMATCH;

    auto* output = static_cast<uint8_t*>(systemBuffer);
    *information = sockets ? CopyChangedSockets(input.Cursor, output, outputLength)
                           : CopyNewProcesses(input.Cursor, output, outputLength);
    return STATUS_SUCCESS;
}

TALLYRA_PAGED_CODE KxStatus DispatchControlIrp(KxIrp* irp)
{
    const uint8_t major = KxIrpMajor(irp);
    // Every open of the device is answered with success, so each is followed by one close.
    if (major == KX_IRP_MJ_CREATE) KxIncrement32(&Driver.Readers);
    if (major == KX_IRP_MJ_CLOSE) KxDecrement32(&Driver.Readers);
    const bool control = major == KX_IRP_MJ_DEVICE_CONTROL;
    uintptr_t information = 0;
    // The code and length fields have a meaning only for a device-control request, so other
    // requests pass 0.
    const KxStatus status =
        AnswerControlRequest(major, control ? KxIrpIoctlCode(irp) : 0, KxIrpSystemBuffer(irp),
                             control ? KxIrpInputLength(irp) : 0, control ? KxIrpOutputLength(irp) : 0, &information);
    // The request must not be touched once it is completed, so the status returned comes from the
    // local variable.
    KxCompleteIrp(irp, status, information);
    return status;
}

} // namespace tallyra

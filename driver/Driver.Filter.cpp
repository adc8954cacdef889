/*
 * Sits above the socket driver, follows requests on tracked sockets and hands their results to the
 * accounting. DispatchFilterIrp builds a context on the stack, copies it to allocated memory if a
 * socket is involved, links it into Driver.ContextBuckets and passes the request down;
 * FilterCompletion applies the result and frees the copy. The fast-I/O entry points do the same
 * within one call and need no list. DriverEntry sets up the control device and the filter device,
 * which share one dispatch routine. When resources run short, a request still goes down, only
 * without being followed.
 */
#include "Driver.Filter.h"

#include "Driver.Control.h"
#include "Driver.Security.h"
#include "Driver.Sections.h"

namespace tallyra {

namespace {

// The sizes the lower driver's fast-I/O table must reach before its read, write or device-control
// entry is fetched.
constexpr uint32_t FastIoReadMinimum = 24;
constexpr uint32_t FastIoWriteMinimum = 32;
constexpr uint32_t FastIoDeviceControlMinimum = 88;

// The open packet sits in the value of the first extended attribute.
constexpr char OpenPacketName[] = "AfdOpenPacketXX";
constexpr uint32_t OpenPacketNameLength = 15;
constexpr uint32_t AttributeNameOffset = 8;
constexpr uint32_t OpenPacketMinimum = 20;

TDeviceExtension* ExtensionOf(KxDevice* device)
{
    return static_cast<TDeviceExtension*>(KxDeviceExtension(device));
}

// Contexts without a direction are passed over, since they add nothing to the transfer totals.
// FilterCompletion unlinks before it does anything else, so a finished request whose address is
// used again is not taken for a tracked one.
bool HasContext(KxIrp* irp)
{
    TLockGuard lock;
    TListLink* head = &Driver.ContextBuckets[ContextBucket(irp)];
    for (TListLink* link = head->Next; link != head; link = link->Next) {
        const auto* context = TALLYRA_CONTAINER(link, TALLYRA_IRP_CONTEXT, Link);
        if (context->Irp == irp && context->Direction != DirectionNone) return true;
    }
    return false;
}

// Returns null when the open does not describe a supported socket, and the request then goes down
// unfollowed. The record is made before the socket driver has answered; ApplyAfdResult closes it
// again if the open fails.
TSocketEntry* TrackCreate(KxIrp* irp, KxFile* file)
{
    uint32_t protocol = 0;
    if (!ParseOpenPacket(static_cast<const uint8_t*>(KxIrpSystemBuffer(irp)), KxIrpEaLength(irp), &protocol))
        return nullptr;
    KxProcess* process = KxRequestorProcess(irp);
    EnsureProcessRecord(process);
    return ReferenceSocketRecord(file, process, protocol);
}

// Finding the record and adding the reference happen under one lock, so the record cannot go away
// in between. The state only moves forward: a record already closing or beyond is neither set back
// nor marked as changed.
TSocketEntry* TrackCleanup(KxFile* file)
{
    TLockGuard lock;
    TSocketEntry* record = FindSocketRecord(file);
    if (!record) return nullptr;
    ++record->References;
    if (record->Public.State < SOCKET_STATE_CLOSING) {
        record->Public.State = SOCKET_STATE_CLOSING;
        MarkSocketChanged(record);
    }
    return record;
}

// Every shortage lets the request through untracked; the record shows that it missed one.
KxStatus PassUntracked(KxDevice* lower, KxIrp* irp, TALLYRA_IRP_CONTEXT& context)
{
    // No completion routine will run for this request, so the closing it would have done for a
    // create or a cleanup is done now. The release comes last because the steps before it still
    // use the record.
    SetSocketFlags(context.Socket, SOCKET_FLAG_UNTRACKED | SOCKET_FLAG_INCOMPLETE);
    if (context.CreatedHere || context.Cleanup) CloseSocketRecord(context.Socket);
    ReleaseSocketRecord(context.Socket);
    return KxSkipAndCall(lower, irp);
}

// Given to the fast-I/O calls along with the record, for the case that they are left by an
// exception; after a normal return the entry points release the reference themselves.
void ReleaseOnUnwind(void* record)
{
    ReleaseSocketRecord(static_cast<TSocketEntry*>(record));
}

// Null means that the call cannot be forwarded. The entry points then answer 0, at which the I/O
// manager sends an ordinary request instead. The table size is tested before the entry is read,
// because a shorter table does not hold it.
KxDevice* FastIoLower(KxDevice* device, int which, uint32_t minimum, void** routine)
{
    TDeviceExtension* extension = ExtensionOf(device);
    if (extension->ControlDevice || !extension->Lower) return nullptr;
    if (KxLowerFastIoSize(extension->Lower) < minimum) return nullptr;
    *routine = KxLowerFastIoRoutine(extension->Lower, which);
    return *routine ? extension->Lower : nullptr;
}

// The context can live on the stack because the result is known when the call returns. If the
// lower driver declines, nothing is counted: the I/O manager sends the same transfer as a request,
// and DispatchFilterIrp follows that one.
uint8_t FastIoReadWrite(int which, uint32_t minimum, uint8_t direction, KxFile* file, void* fileOffset, uint32_t length,
                        uint8_t wait, uint32_t lockKey, void* buffer, void* ioStatus, KxDevice* device)
{
    void* routine = nullptr;
    KxDevice* lower = FastIoLower(device, which, minimum, &routine);
    if (!lower) return 0;
    TALLYRA_IRP_CONTEXT context;
    ZeroBytes(&context, sizeof(context));
    context.Operation = OperationNone;
    context.Direction = direction;
    context.Socket = LookupSocketRecord(file);
    const uint8_t handled =
        KxCallFastIoReadWrite(reinterpret_cast<KxFastIoReadWrite>(routine), file, fileOffset, length, wait, lockKey,
                              buffer, ioStatus, lower, ReleaseOnUnwind, context.Socket);
    if (handled && context.Socket)
        ApplyAfdResult(&context, KxIoStatusStatus(ioStatus), KxIoStatusInformation(ioStatus), true);
    ReleaseSocketRecord(context.Socket);
    return handled;
}

} // namespace

// Recognizes two kinds of socket over address family 2 or 23: type 1 with a first byte of 0,
// reported as TCP (6), and type 2 with 0x11, reported as UDP (17). The protocol is written only
// when the result is true.
bool ParseOpenPacket(const uint8_t* attributes, uint32_t length, uint32_t* protocol)
{
    if (!attributes || length < 8) return false;
    const uint32_t nameLength = attributes[5];
    const uint32_t valueLength = ReadU16(attributes + 6);
    // One byte sits between the name and the value, so with a 15-byte name the value starts at 24
    // and the attributes must hold at least 24 + 20 = 44 bytes. The offset is tested before the
    // name comparison and the later subtraction, which keeps both in range.
    const uint32_t valueOffset = nameLength + 9;
    if (nameLength != OpenPacketNameLength || valueOffset > length) return false;
    if (!SameBytes(attributes + AttributeNameOffset, OpenPacketName, OpenPacketNameLength)) return false;
    // The stated value length and the bytes really present must both reach the minimum; the fields
    // read below end at 16.
    if (valueLength < OpenPacketMinimum || length - valueOffset < OpenPacketMinimum) return false;
    const uint8_t* value = attributes + valueOffset;
    const uint32_t family = ReadU32(value + 8);
    if (family != 2 && family != 23) return false;
    const uint32_t type = ReadU32(value + 12);
    if (value[0] == 0 && type == 1) {
        *protocol = 6;
        return true;
    }
    if (value[0] == 0x11 && type == 2) {
        *protocol = 17;
        return true;
    }
    return false;
}

} // namespace tallyra

using namespace tallyra;

extern "C" KxStatus DispatchFilterIrp(KxDevice* device, KxIrp* irp)
{
    TDeviceExtension* extension = ExtensionOf(device);
    // The control device has no device below it, so its requests are answered here.
    if (extension->ControlDevice) return DispatchControlIrp(irp);
    KxDevice* lower = extension->Lower;
    // A request that comes through again while tracked is already being counted.
    if (HasContext(irp)) return KxSkipAndCall(lower, irp);

    TALLYRA_IRP_CONTEXT context;
    ZeroBytes(&context, sizeof(context));
    context.Operation = OperationNone;
    KxFile* file = KxIrpFile(irp);
    const uint8_t major = KxIrpMajor(irp);
    switch (major) {
    case KX_IRP_MJ_CREATE:
        context.Socket = TrackCreate(irp, file);
        // Remembered so that an open that fails, or cannot be followed, closes the record it made.
        context.CreatedHere = context.Socket != nullptr;
        break;
    case KX_IRP_MJ_READ:
        context.Socket = LookupSocketRecord(file);
        context.Direction = DirectionReceived;
        break;
    case KX_IRP_MJ_WRITE:
        context.Socket = LookupSocketRecord(file);
        context.Direction = DirectionSent;
        break;
    case KX_IRP_MJ_DEVICE_CONTROL: {
        const uint32_t code = KxIrpIoctlCode(irp);
        const bool buffered = IsBufferedCode(code);
        ParseAfdIoctl(&context, file, code, buffered ? KxIrpSystemBuffer(irp) : KxIrpType3Input(irp),
                      KxIrpInputLength(irp), KxIrpRequestorMode(irp), KxIrpFrom32BitProcess(irp) != 0, buffered);
        break;
    }
    case KX_IRP_MJ_CLEANUP:
        context.Socket = TrackCleanup(file);
        context.Cleanup = context.Socket != nullptr;
        break;
    default:
        break;
    }
    // Requests without a tracked socket leave here, before the in-flight count is raised or memory
    // is allocated.
    if (!context.Socket) return KxSkipAndCall(lower, irp);

    // Raising the count first and testing the result keeps two processors from both taking the
    // last place; a request over the limit takes its own count back.
    if (KxIncrement32(&Driver.InFlight) > MaxRequestsInFlight) {
        KxDecrement32(&Driver.InFlight);
        CountFailure(Driver.Stats.TrackFailures);
        return PassUntracked(lower, irp, context);
    }
    auto* tracked = static_cast<TALLYRA_IRP_CONTEXT*>(KxAllocate(sizeof(TALLYRA_IRP_CONTEXT)));
    if (!tracked) {
        KxDecrement32(&Driver.InFlight);
        CountFailure(Driver.Stats.TrackFailures);
        return PassUntracked(lower, irp, context);
    }
    // From here the allocated copy carries the socket reference to FilterCompletion. The stack
    // context must not release it as well, except when setting the completion routine fails.
    CopyBytes(tracked, &context, sizeof(context));
    tracked->Irp = irp;
    if (major == KX_IRP_MJ_DEVICE_CONTROL) PrepareOutputCapture(tracked, irp);

    // On failure the copy and its capture are freed, but the reference is still held through the
    // stack context, and PassUntracked releases it.
    if (KxSetCompletion(device, irp, FilterCompletion, tracked) != STATUS_SUCCESS) {
        CountFailure(Driver.Stats.TrackFailures);
        FreeOutputCapture(tracked);
        KxFree(tracked);
        KxDecrement32(&Driver.InFlight);
        return PassUntracked(lower, irp, context);
    }
    {
        TLockGuard lock;
        // Linked before the call because completion may run before KxCallDriver returns, and it
        // unlinks the entry. After the call neither the request nor the tracked context may be
        // touched.
        InsertTail(&Driver.ContextBuckets[ContextBucket(irp)], &tracked->Link);
    }
    return KxCallDriver(lower, irp);
}

// Unlinks first, so HasContext cannot come upon a context that is about to be freed. The result is
// applied before the reference and the capture are given up, since it uses both.
extern "C" KxStatus FilterCompletion(KxDevice* device, KxIrp* irp, void* contextPointer)
{
    auto* context = static_cast<TALLYRA_IRP_CONTEXT*>(contextPointer);
    {
        TLockGuard lock;
        RemoveEntry(&context->Link);
    }
    ApplyAfdResult(context, KxIrpStatus(irp), KxIrpInformation(irp), false);
    ReleaseSocketRecord(context->Socket);
    FreeOutputCapture(context);
    KxFree(context);
    KxDecrement32(&Driver.InFlight);
    // A completion routine that lets completion go on has to carry the pending mark up to its own
    // stack location, or the drivers above would not learn that the request was pending.
    if (KxIrpPendingReturned(irp)) KxMarkIrpPending(irp);
    return STATUS_CONTINUE_COMPLETION;
}

extern "C" uint8_t FastIoReadFilter(KxFile* file, void* fileOffset, uint32_t length, uint8_t wait, uint32_t lockKey,
                                    void* buffer, void* ioStatus, KxDevice* device)
{
    return FastIoReadWrite(KX_FAST_IO_READ, FastIoReadMinimum, DirectionReceived, file, fileOffset, length, wait,
                           lockKey, buffer, ioStatus, device);
}

extern "C" uint8_t FastIoWriteFilter(KxFile* file, void* fileOffset, uint32_t length, uint8_t wait, uint32_t lockKey,
                                     void* buffer, void* ioStatus, KxDevice* device)
{
    return FastIoReadWrite(KX_FAST_IO_WRITE, FastIoWriteMinimum, DirectionSent, file, fileOffset, length, wait, lockKey,
                           buffer, ioStatus, device);
}

extern "C" uint8_t FastIoDeviceControlFilter(KxFile* file, uint8_t wait, void* inputBuffer, uint32_t inputLength,
                                             void* outputBuffer, uint32_t outputLength, uint32_t code, void* ioStatus,
                                             KxDevice* device)
{
    void* routine = nullptr;
    KxDevice* lower = FastIoLower(device, KX_FAST_IO_DEVICE_CONTROL, FastIoDeviceControlMinimum, &routine);
    if (!lower) return 0;
    const uint8_t mode = KxPreviousMode();
    TALLYRA_IRP_CONTEXT context;
    // Buffered is false whatever method the code has, because fast I/O hands over the caller's own
    // pointers, which are probed with the previous mode. The call also clears the context.
    ParseAfdIoctl(&context, file, code, inputBuffer, inputLength, mode, KxIs32BitProcess(KxCurrentProcess()) != 0,
                  false);
    const uint8_t handled = KxCallFastIoDeviceControl(reinterpret_cast<KxFastIoDeviceControl>(routine), file, wait,
                                                      inputBuffer, inputLength, outputBuffer, outputLength, code,
                                                      ioStatus, lower, ReleaseOnUnwind, context.Socket);
    if (handled && context.Socket) {
        // Must live until ApplyAfdResult returns, as the context points into it. After a failed
        // call there is no reply to read.
        uint8_t reply[MaxReplyCapture];
        const KxStatus status = KxIoStatusStatus(ioStatus);
        if (status >= 0)
            CaptureFastIoReply(&context, outputBuffer, outputLength, KxIoStatusInformation(ioStatus), mode, reply);
        ApplyAfdResult(&context, status, KxIoStatusInformation(ioStatus), true);
    }
    ReleaseSocketRecord(context.Socket);
    return handled;
}

extern "C" TALLYRA_INIT_CODE KxStatus DriverEntry(KxDriver* driverObject, void* registryPath)
{
    // The tables come first because the routines registered next work on them.
    InitializeTables();
    KxSetupDriver(driverObject, DispatchFilterIrp, FastIoReadFilter, FastIoWriteFilter, FastIoDeviceControlFilter);

    KxDevice* control = nullptr;
    KxStatus status = KxCreateControlDevice(driverObject, sizeof(TDeviceExtension), ControlDeviceSecurity, &control);
    // Nothing else has been created yet, so there is nothing to undo.
    if (status != STATUS_SUCCESS) return status;
    // This mark is how the shared dispatch and fast-I/O routines tell the two devices apart.
    ExtensionOf(control)->ControlDevice = 1;

    bool linked = false;
    KxFile* afdFile = nullptr;
    KxDevice* afdDevice = nullptr;
    KxDevice* filter = nullptr;
    status = KxCreateControlLink();
    if (status == STATUS_SUCCESS) {
        linked = true;
#if defined(TALLYRA_CONTROL_ONLY)
        // The test image for kernels without a socket driver: the control device alone answers.
        KxFinishInitializing(control);
        return STATUS_SUCCESS;
#endif
        status = KxOpenSocketDriver(&afdFile, &afdDevice);
    }
    // Each step runs only if the ones before it succeeded, so status keeps the first failure.
    if (status == STATUS_SUCCESS)
        status = KxCreateFilterDevice(driverObject, sizeof(TDeviceExtension), afdDevice, &filter);
    if (status == STATUS_SUCCESS) status = KxAttachFilter(filter, afdDevice, &ExtensionOf(filter)->Lower);

    if (status == STATUS_SUCCESS) {
        KxFinishInitializing(control);
        KxFinishInitializing(filter);
        // The file served to reach the socket driver's device; once the filter is attached, the
        // reference is no longer needed.
        KxDereferenceFile(afdFile);
        KxLog("[Tallyra] accounting ready; abi=%u; lower=%p; record=%u; limit=%u; processes=%u\n", TALLYRA_ABI_VERSION,
              static_cast<void*>(ExtensionOf(filter)->Lower), static_cast<uint32_t>(sizeof(TALLYRA_SOCKET_RECORD)),
              MaxSocketRecords, MaxProcessRecords);
        return STATUS_SUCCESS;
    }

    KxLog("[Tallyra] load failed: %08lx\n", static_cast<unsigned long>(static_cast<uint32_t>(status)));
    // The pointers and the linked flag show how far the load got. Attaching is the last step that
    // can fail, so no filter has been attached successfully when this point is reached.
    if (afdFile) KxDereferenceFile(afdFile);
    if (filter) KxDeleteDevice(filter);
    if (linked) {
        // A failure to remove the link is only logged; the caller still gets the status that
        // stopped the load.
        const KxStatus unlinked = KxDeleteControlLink();
        if (unlinked != STATUS_SUCCESS)
            KxLog("[Tallyra] link cleanup failed: %08lx\n",
                  static_cast<unsigned long>(static_cast<uint32_t>(unlinked)));
    }
    KxDeleteDevice(control);
    return status;
}

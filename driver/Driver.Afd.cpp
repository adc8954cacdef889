/*
 * Turns socket-driver requests and their replies into changes on socket records. ParseAfdIoctl
 * runs before a request goes down and fills a context with the operation, a socket reference and
 * the fields needed later. PrepareOutputCapture or, for fast I/O, CaptureFastIoReply makes the
 * reply readable, and ApplyAfdResult then counts bytes, stores addresses and moves the socket's
 * state. Connections reported by a wait-for-listen stay in Driver.Pending until an accept on the
 * same listening socket with the same sequence takes them. The caller gives back the context's
 * socket reference and its capture.
 */
#include "Driver.Afd.h"

namespace tallyra {

namespace {

// Offsets into a request, for a 64-bit caller and for a 32-bit one.
struct TOffsets {
    uint32_t Wide;
    uint32_t Narrow;
    uint32_t Pick(bool is32) const { return is32 ? Narrow : Wide; }
};

// A connect minimum is the address offset plus 16, the size of the shortest address accepted: 24 +
// 16 = 40 for a 64-bit caller and 12 + 16 = 28 for a 32-bit one.
constexpr TOffsets ConnectMinimum{40, 28}, ConnectAddress{24, 12}, ConnectHandle{16, 8};
// Both layouts keep the sequence at 4 and the handle at 8, so the minimum differs only by the
// handle's width.
constexpr TOffsets AcceptMinimum{16, 12};
constexpr TOffsets ReceiveFlags{16, 12};
constexpr TOffsets TransmitFileFlags{60, 40};
constexpr TOffsets TransmitPacketsFlags{16, 12};
constexpr TOffsets AcceptExHandle{8, 4}, AcceptExMinimum{16, 8}, AcceptExLengths{16, 8};
constexpr uint32_t BindMinimum = 20, BindAddress = 4;
constexpr uint32_t ConnectExMinimum = 26, ConnectExAddress = 10;

// The operation numbers have gaps, such as 9 and 10, so they are listed one by one. An operation
// missing here is passed on without being decoded.
bool IsKnownOperation(uint32_t operation)
{
    switch (operation) {
    case AfdBind:
    case AfdConnect:
    case AfdListen:
    case AfdWaitForListen:
    case AfdAccept:
    case AfdReceive:
    case AfdReceiveDatagram:
    case AfdSend:
    case AfdSendDatagram:
    case AfdGetLocalAddress:
    case AfdGetRemoteAddress:
    case AfdTransmitFile:
    case AfdAcceptEx:
    case AfdTransmitPackets:
    case AfdConnectEx:
    case AfdDisconnectEx:
    case AfdReceiveMessage:
    case AfdSendMessage:
        return true;
    default:
        return false;
    }
}

bool IsReceive(uint32_t op)
{
    return op == AfdReceive || op == AfdReceiveDatagram || op == AfdReceiveMessage;
}

// The bytes the request must hold for operations that are read exactly; 0 for the others.
uint32_t ExactRequestLength(uint32_t op, bool is32)
{
    // The flags are the last field needed, so the length is their offset plus 4: a receive takes
    // 20 bytes from a 64-bit caller and 16 from a 32-bit one. ParseAfdIoctl does not clamp these
    // values, so each must stay within MaxRequestCopy; the largest now is 64.
    if (IsReceive(op)) return ReceiveFlags.Pick(is32) + 4;
    if (op == AfdTransmitFile) return TransmitFileFlags.Pick(is32) + 4;
    if (op == AfdTransmitPackets) return TransmitPacketsFlags.Pick(is32) + 4;
    if (op == AfdDisconnectEx) return 4;
    return 0;
}

uint64_t ReadHandle(const uint8_t* at, bool is32)
{
    return is32 ? ReadU32(at) : ReadU64(at);
}

void ReadAddress(TALLYRA_IRP_CONTEXT* context, const uint8_t* buffer, uint32_t length, uint32_t minimum,
                 uint32_t offset)
{
    // The minimum is tested first because it exceeds the offset, which keeps length - offset from
    // wrapping. It covers only a 16-byte address; a 28-byte one in a 64-bit connect needs 24 + 28
    // = 52 bytes, which ParseSocketAddress enforces. A request that could not be copied arrives
    // with length 0 and fails here too.
    if (length < minimum || !ParseSocketAddress(buffer + offset, length - offset, context->RequestAddress))
        context->CaptureFailed = 1;
}

// The direction is set before the flags are looked at, so the bytes of a transmit count even when
// its flags are unreadable. It is then unknown whether the socket gets disconnected or reused, and
// the record is marked untracked.
void ReadTransmitFlags(TALLYRA_IRP_CONTEXT* context, const uint8_t* buffer, bool readable, uint32_t offset)
{
    context->Direction = DirectionSent;
    if (!readable) {
        SetSocketFlags(context->Socket, SOCKET_FLAG_TRANSMIT | SOCKET_FLAG_UNTRACKED);
        CountFailure(Driver.Stats.TransmitFlagFailures);
        return;
    }
    const uint32_t flags = ReadU32(buffer + offset);
    context->Disconnect = (flags & AfdTransmitDisconnect) != 0;
    context->Reuse = (flags & AfdTransmitReuse) != 0;
    SetSocketFlags(context->Socket, SOCKET_FLAG_TRANSMIT);
}

// Accept and accept-ex name the accepted socket by handle on the listening socket's file object;
// the context goes on with the accepted socket.
void SwitchToAcceptedSocket(TALLYRA_IRP_CONTEXT* context, uint64_t handle, uint8_t mode, bool lookUpPending)
{
    // The context's reference to the listening socket is given up here and replaced by the one to
    // the accepted socket, which may be null. When either record is missing, the listening fields
    // stay zero.
    TSocketEntry* listening = context->Socket;
    TSocketEntry* accepted = ReferenceSocketByHandle(handle, mode);
    if (listening && accepted) {
        TLockGuard lock;
        CopyBytes(context->ListenLocalAddress, listening->Public.LocalAddress, TALLYRA_SOCKET_ADDRESS_SIZE);
        context->ListenSocketId = listening->Public.SocketId;
        if (lookUpPending) {
            for (const TPendingConnection& slot : Driver.Pending) {
                if (slot.InUse && slot.ListenSocketId == context->ListenSocketId &&
                    slot.Sequence == context->AcceptSequence) {
                    // The slot stays in use for now; ApplyAfdResult frees it once the accept has
                    // succeeded.
                    CopyBytes(context->RequestAddress, slot.RemoteAddress, TALLYRA_SOCKET_ADDRESS_SIZE);
                    break;
                }
            }
        }
    }
    ReleaseSocketRecord(listening);
    context->Socket = accepted;
}

// Clears every match instead of stopping at the first: StorePendingConnection does not look for an
// existing entry, so the same pair can fill two slots. Zeroing also resets InUse, which frees the
// slot.
void FreeMatchingPendingSlots(uint64_t listenSocketId, uint32_t sequence)
{
    TLockGuard lock;
    for (TPendingConnection& slot : Driver.Pending) {
        if (slot.InUse && slot.ListenSocketId == listenSocketId && slot.Sequence == sequence)
            ZeroBytes(&slot, sizeof(slot));
    }
}

// Takes the first free slot. When none is left, the new connection overwrites one picked by the
// low eight bits of its sequence, and the loss of the old entry is counted as a capture failure.
void StorePendingConnection(uint64_t listenSocketId, uint32_t sequence, const uint8_t* address)
{
    bool full = false;
    {
        TLockGuard lock;
        TPendingConnection* target = nullptr;
        for (TPendingConnection& slot : Driver.Pending) {
            if (!slot.InUse) {
                target = &slot;
                break;
            }
        }
        if (!target) {
            full = true;
            // Sequence 0x1234 lands in slot 0x34, or 52. The mask gives 0 to 255, so
            // Driver.Pending must have at least 256 slots.
            target = &Driver.Pending[sequence & 0xFF];
        }
        target->ListenSocketId = listenSocketId;
        target->Sequence = sequence;
        CopyBytes(target->RemoteAddress, address, TALLYRA_SOCKET_ADDRESS_SIZE);
        target->InUse = 1;
    }
    if (full) CountFailure(Driver.Stats.CaptureFailures);
}

// Tells only that reply bytes are at hand; an address in them may still fail to parse, which
// CaptureFailed records.
bool CaptureSucceeded(TALLYRA_IRP_CONTEXT* context)
{
    return context->CaptureLength != 0;
}

} // namespace

// Splits the code into a fixed upper part, ten operation bits and two method bits, and accepts it
// only if rebuilding it gives the same value. Bind is 0x12003, receive 0x12017, and accept, which
// uses method 0, is 0x12010. The operation is written even when the result is false.
bool IsAfdCode(uint32_t code, uint32_t* operation)
{
    const uint32_t op = (code >> 2) & 0x3FF;
    *operation = op;
    if ((code >> 12) != 0x12) return false;
    const uint32_t method = (op == AfdWaitForListen || op == AfdAccept) ? 0 : 3;
    return code == 0x12000 + op * 4 + method && IsKnownOperation(op);
}

bool IsBufferedCode(uint32_t code)
{
    return (code & 3) == 0;
}

// Accepts family 2 with 16 bytes or family 23 with 28 (IPv4 and IPv6 on Windows), bare or wrapped
// in a one-entry list. The address is written only on success, so after a failure the caller still
// has what it held before.
bool ParseSocketAddress(const uint8_t* buffer, uint32_t length, uint8_t address[TALLYRA_SOCKET_ADDRESS_SIZE])
{
    if (!buffer || length <= 1) return false;
    // A transport-address list of one entry: skip the count and the entry length.
    if (length >= 8 && buffer[0] == 1 && buffer[1] == 0 && buffer[2] == 0 && buffer[3] == 0) {
        // A wrapped 16-byte address thus takes 22 bytes. A bare address cannot be mistaken for a
        // list, because its family would read as 1, which is refused below.
        buffer += 6;
        length -= 6;
    }
    const uint16_t family = ReadU16(buffer);
    const uint32_t size = family == 2 ? 16 : family == 23 ? 28 : 0;
    if (size == 0 || length < size) return false;
    ZeroBytes(address, TALLYRA_SOCKET_ADDRESS_SIZE);
    CopyBytes(address, buffer, size);
    return true;
}

// After a false result the destination may be partly written and must not be used. A zero length
// succeeds without touching either pointer.
bool CopyFromCaller(void* destination, const void* source, uint32_t length, uint8_t probeMode)
{
    // The source may be paged out, and a page fault cannot be served at DISPATCH_LEVEL or above.
    if (KxCurrentIrql() >= KX_DISPATCH_LEVEL) return false;
    if (length == 0) return true;
    size_t copied = 0;
    const KxStatus status = KxProbeAndCopy(destination, source, length, probeMode, &copied);
    if (status != STATUS_SUCCESS || copied != length) {
        CountFailure(Driver.Stats.CaptureFailures);
        return false;
    }
    return true;
}

// Leaves Socket null when there is nothing to track; a socket set here is a reference that the
// caller must release. Some cases change the record's flags and the failure counters at once,
// without waiting for the result.
void ParseAfdIoctl(TALLYRA_IRP_CONTEXT* context, const void* fileObject, uint32_t code, const void* request,
                   uint32_t requestLength, uint8_t requestorMode, bool is32BitCaller, bool buffered)
{
    // The fast-I/O caller passes an uninitialized context, so this has to come before the early
    // returns.
    ZeroBytes(context, sizeof(*context));
    uint32_t op = 0;
    const bool known = IsAfdCode(code, &op);
    context->Operation = op;
    if (!known) return;

    context->Socket = LookupSocketRecord(fileObject);
    // These three can name a socket by handle in the request, so they go on even if the file
    // object has no record.
    const bool byHandle = op == AfdConnect || op == AfdAccept || op == AfdAcceptEx;
    if (!context->Socket && !byHandle) return;

    // Copy the request out of caller memory once; everything below reads the copy.
    uint8_t copy[MaxRequestCopy];
    uint32_t length = 0;
    // A buffered request already lies in kernel memory; otherwise the caller's own mode decides
    // how the pointer is probed.
    const uint8_t probe = buffered ? static_cast<uint8_t>(KX_KERNEL_MODE) : requestorMode;
    const uint32_t exact = ExactRequestLength(op, is32BitCaller);
    // Exact operations copy only up to the end of their flags, and a shorter request is not copied
    // at all. The others take what is there up to the limit: 200 bytes give 96, 30 give 30. If
    // nothing is copied, length stays 0 and the tests below keep the unset copy from being read.
    const uint32_t wanted = exact ? exact : (requestLength < MaxRequestCopy ? requestLength : MaxRequestCopy);
    if (request && requestLength >= wanted && wanted > 0 && CopyFromCaller(copy, request, wanted, probe))
        length = wanted;
    const bool readable = exact ? length == exact : true;

    switch (op) {
    case AfdBind:
        ReadAddress(context, copy, length, BindMinimum, BindAddress);
        break;
    case AfdConnect:
        ReadAddress(context, copy, length, ConnectMinimum.Pick(is32BitCaller), ConnectAddress.Pick(is32BitCaller));
        if (!context->Socket && length >= ConnectMinimum.Pick(is32BitCaller))
            context->Socket = ReferenceSocketByHandle(
                ReadHandle(copy + ConnectHandle.Pick(is32BitCaller), is32BitCaller), requestorMode);
        break;
    case AfdAccept: {
        uint64_t handle = 0;
        if (length >= AcceptMinimum.Pick(is32BitCaller)) {
            context->AcceptSequence = ReadU32(copy + 4);
            handle = ReadHandle(copy + 8, is32BitCaller);
        }
        SwitchToAcceptedSocket(context, handle, requestorMode, true);
        break;
    }
    case AfdAcceptEx: {
        context->Direction = DirectionReceived;
        uint64_t handle = 0;
        if (length >= AcceptExMinimum.Pick(is32BitCaller)) {
            context->AddressAlignment = copy[1];
            handle = ReadHandle(copy + AcceptExHandle.Pick(is32BitCaller), is32BitCaller);
        }
        const uint32_t lengths = AcceptExLengths.Pick(is32BitCaller);
        // The lengths are tested apart from the handle: a 64-bit request needs 16 + 12 = 28 bytes
        // for them but only 16 for the handle. Left at zero, they give PrepareOutputCapture
        // nothing to capture, and it reports a failure.
        if (length >= lengths + 12) {
            context->AcceptReceiveLength = ReadU32(copy + lengths);
            context->AcceptLocalLength = ReadU32(copy + lengths + 4);
            context->AcceptRemoteLength = ReadU32(copy + lengths + 8);
        }
        SwitchToAcceptedSocket(context, handle, requestorMode, false);
        break;
    }
    case AfdReceive:
    case AfdReceiveDatagram:
    case AfdReceiveMessage:
        // Without the flags a peek cannot be told from a real receive, so Direction stays none, no
        // bytes are counted and the record is marked instead.
        if (!readable) {
            SetSocketFlags(context->Socket, SOCKET_FLAG_UNTRACKED);
            CountFailure(Driver.Stats.TrackFailures);
            break;
        }
        context->Direction = DirectionReceived;
        context->Peek = (ReadU32(copy + ReceiveFlags.Pick(is32BitCaller)) & AfdReceivePeek) != 0;
        break;
    case AfdSend:
    case AfdSendDatagram:
    case AfdSendMessage:
        context->Direction = DirectionSent;
        break;
    case AfdTransmitFile:
        ReadTransmitFlags(context, copy, readable, TransmitFileFlags.Pick(is32BitCaller));
        break;
    case AfdTransmitPackets:
        ReadTransmitFlags(context, copy, readable, TransmitPacketsFlags.Pick(is32BitCaller));
        break;
    case AfdConnectEx:
        context->Direction = DirectionSent;
        ReadAddress(context, copy, length, ConnectExMinimum, ConnectExAddress);
        break;
    case AfdDisconnectEx:
        if (!readable) {
            SetSocketFlags(context->Socket, SOCKET_FLAG_UNTRACKED);
            CountFailure(Driver.Stats.TrackFailures);
            break;
        }
        context->Disconnect = 1;
        context->Reuse = (ReadU32(copy) & AfdTransmitReuse) != 0;
        break;
    default: // listen, wait for listen and the address queries read nothing from the request
        break;
    }
}

// Makes the reply readable at completion, which may run at DISPATCH_LEVEL and in another process,
// where a user address is of no use. A buffered reply is borrowed from the system buffer; other
// replies are locked and mapped, which FreeOutputCapture must undo.
void PrepareOutputCapture(TALLYRA_IRP_CONTEXT* context, KxIrp* irp)
{
    const uint32_t op = context->Operation;
    if (op != AfdBind && op != AfdWaitForListen && op != AfdGetLocalAddress && op != AfdGetRemoteAddress &&
        op != AfdAcceptEx)
        return;
    const uint64_t replyLength = KxIrpOutputLength(irp);
    uint64_t offset = 0;
    uint64_t length = 0;
    if (op == AfdAcceptEx) {
        // Widened to 64 bits so that the sum of three 32-bit lengths cannot wrap. With 1000 data
        // bytes, two address areas of 32 and a reply of 1064 bytes, the capture starts at 1000 and
        // is 64 long.
        const uint64_t receive = context->AcceptReceiveLength;
        const uint64_t local = context->AcceptLocalLength;
        const uint64_t remote = context->AcceptRemoteLength;
        if (replyLength >= receive && local <= MaxAcceptAddressLength && remote <= MaxAcceptAddressLength &&
            replyLength >= receive + local + remote) {
            offset = receive;
            length = local + remote;
        }
    } else {
        length = replyLength < MaxReplyCapture ? replyLength : MaxReplyCapture;
    }

    if (length != 0) {
        if (IsBufferedCode(KxIrpIoctlCode(irp))) {
            if (auto* system = static_cast<const uint8_t*>(KxIrpSystemBuffer(irp))) {
                context->Capture = system + offset;
                context->CaptureLength = static_cast<uint32_t>(length);
            }
        } else if (KxCurrentIrql() < KX_DISPATCH_LEVEL) {
            const uintptr_t user = reinterpret_cast<uintptr_t>(KxIrpUserBuffer(irp));
            const uintptr_t start = user + offset;
            // Neither addition may wrap past the end of the address space, or the locked range
            // would not be the reply.
            if (user != 0 && start >= user && start + length > start) {
                const uint8_t* mapping = nullptr;
                context->CaptureMdl = KxLockAndMap(reinterpret_cast<void*>(start), static_cast<uint32_t>(length),
                                                   KxIrpRequestorMode(irp), &mapping);
                if (context->CaptureMdl && mapping) {
                    context->Capture = mapping;
                    context->CaptureLength = static_cast<uint32_t>(length);
                }
            }
        }
    }
    // Also reached for an empty reply buffer. An MDL that was locked but not mapped is given back
    // here.
    if (!context->Capture) {
        FreeOutputCapture(context);
        context->CaptureFailed = 1;
        CountFailure(Driver.Stats.CaptureFailures);
    }
}

void FreeOutputCapture(TALLYRA_IRP_CONTEXT* context)
{
    if (context->CaptureMdl) KxUnlockAndFree(context->CaptureMdl);
    context->CaptureMdl = nullptr;
    context->Capture = nullptr;
    context->CaptureLength = 0;
}

void CaptureFastIoReply(TALLYRA_IRP_CONTEXT* context, const void* reply, uint32_t replyLength, uintptr_t information,
                        uint8_t mode, uint8_t* buffer)
{
    const uint32_t op = context->Operation;
    // Accept-ex is left out, so on this path only the listening socket's local address is recorded
    // for it.
    if (op != AfdBind && op != AfdWaitForListen && op != AfdGetLocalAddress && op != AfdGetRemoteAddress) return;
    // The smallest of buffer size, reported byte count and limit wins: 100, 22 and 64 give 22.
    uint64_t length = replyLength;
    if (information < length) length = information;
    if (length > MaxReplyCapture) length = MaxReplyCapture;
    if (length == 0 || !reply || !CopyFromCaller(buffer, reply, static_cast<uint32_t>(length), mode)) {
        context->CaptureFailed = 1;
        return;
    }
    // The context now points into the caller's buffer, which must outlive ApplyAfdResult.
    context->Capture = buffer;
    context->CaptureLength = static_cast<uint32_t>(length);
}

// Needs a socket in the context, which ApplyAfdResult makes sure of. A peek leaves its data
// queued, so counting it would count the same bytes again at the real receive. STATUS_PENDING has
// its own test because it is not negative.
void CountTransfer(TALLYRA_IRP_CONTEXT* context, KxStatus status, uintptr_t information, bool fastIo)
{
    if (context->Direction == DirectionNone || context->Peek || status == STATUS_PENDING) return;
    // A datagram cut to the buffer still arrived; any other failed receive moved nothing. A failed
    // send may have put bytes on the wire, and reports how many.
    if (context->Direction == DirectionReceived && status < 0 && status != STATUS_BUFFER_OVERFLOW) return;
    if (information != 0) {
        TLockGuard lock;
        TALLYRA_SOCKET_RECORD& r = context->Socket->Public;
        if (context->Direction == DirectionReceived)
            r.BytesReceived += information;
        else
            r.BytesSent += information;
        MarkSocketChanged(context->Socket);
    }
    KxIncrement64(fastIo ? &Driver.Stats.FastIoTransfers : &Driver.Stats.IrpTransfers);
}

void ParseCapturedOutput(TALLYRA_IRP_CONTEXT* context, uintptr_t information)
{
    if (!CaptureSucceeded(context)) return;
    const uint8_t* capture = context->Capture;
    uint8_t address[TALLYRA_SOCKET_ADDRESS_SIZE];
    const uint32_t op = context->Operation;

    if (op == AfdAcceptEx) {
        // The reported byte count is not used here: PrepareOutputCapture already moved the start
        // past the received data, so the local area begins at 0 and the remote one right after it.
        const uint32_t local = context->AcceptLocalLength;
        const uint32_t remote = context->AcceptRemoteLength;
        const uint32_t skip = context->AddressAlignment ? 0 : 4;
        // With 32 bytes and 4 skipped, 28 are left, just enough for the longer address.
        if (local >= 32 && ParseSocketAddress(capture + skip, local - skip, address))
            SetSocketAddress(context->Socket, address, false);
        else
            context->CaptureFailed = 1;
        if (remote >= 32 && ParseSocketAddress(capture + local, remote, address))
            SetSocketAddress(context->Socket, address, true);
        else
            context->CaptureFailed = 1;
        return;
    }

    // The buffer may be larger than what was written to it, so only the reported bytes are read.
    const uint32_t n =
        information < context->CaptureLength ? static_cast<uint32_t>(information) : context->CaptureLength;
    if (op == AfdWaitForListen) {
        if (n >= 20 && ParseSocketAddress(capture + 4, n - 4, address))
            StorePendingConnection(context->Socket->Public.SocketId, ReadU32(capture), address);
        else
            context->CaptureFailed = 1;
        return;
    }
    if (ParseSocketAddress(capture, n, address))
        SetSocketAddress(context->Socket, address, op == AfdGetRemoteAddress);
    else
        context->CaptureFailed = 1;
}

// Bytes are counted before the failure test because a failed send may still report some; addresses
// and the connection state follow only on success.
void ApplyAfdResult(TALLYRA_IRP_CONTEXT* context, KxStatus status, uintptr_t information, bool fastIo)
{
    TSocketEntry* record = context->Socket;
    if (!record) return;
    CountTransfer(context, status, information, fastIo);

    const bool failed = status == STATUS_PENDING || status < 0;
    if (!failed) {
        // The listening socket's address goes in first as a fallback; one parsed from the reply
        // then replaces it.
        if (context->Operation == AfdAcceptEx) SetSocketAddress(record, context->ListenLocalAddress, false);
        ParseCapturedOutput(context, information);
    }
    // A cleanup closes the record whatever its status, a create only when it did not succeed.
    if ((failed && context->CreatedHere) || context->Cleanup) CloseSocketRecord(record);
    if (failed) return;

    switch (context->Operation) {
    case AfdBind:
        // Without a captured reply the requested address has to do, though it may carry port 0
        // where the system chose the real one.
        if (!CaptureSucceeded(context)) SetSocketAddress(record, context->RequestAddress, false);
        SetSocketState(record, SOCKET_STATE_BOUND, 0);
        break;
    case AfdConnect:
    case AfdConnectEx:
        SetSocketAddress(record, context->RequestAddress, true);
        SetSocketState(record, SOCKET_STATE_CONNECTED, 0);
        break;
    case AfdListen:
        SetSocketState(record, SOCKET_STATE_LISTENING, 0);
        break;
    case AfdAccept:
        SetSocketAddress(record, context->ListenLocalAddress, false);
        SetSocketAddress(record, context->RequestAddress, true);
        // The remote address came from a pending slot: that connection is taken now.
        if (AddressKnown(context->RequestAddress))
            FreeMatchingPendingSlots(context->ListenSocketId, context->AcceptSequence);
        SetSocketState(record, SOCKET_STATE_CONNECTED, SOCKET_FLAG_INBOUND);
        break;
    case AfdAcceptEx:
        SetSocketState(record, SOCKET_STATE_CONNECTED, SOCKET_FLAG_INBOUND);
        break;
    case AfdTransmitFile:
    case AfdTransmitPackets:
    case AfdDisconnectEx:
        // Reuse outranks disconnect. The operation test covers a disconnect-ex whose flags were
        // unreadable, which leaves Disconnect at 0.
        if (context->Reuse)
            RenewReusedSocket(record);
        else if (context->Disconnect || context->Operation == AfdDisconnectEx)
            SetSocketState(record, SOCKET_STATE_BOUND, 0);
        break;
    default:
        break;
    }
    if (context->CaptureFailed) {
        SetSocketFlags(record, SOCKET_FLAG_INCOMPLETE);
        CountFailure(Driver.Stats.CaptureFailures);
    }
}

} // namespace tallyra

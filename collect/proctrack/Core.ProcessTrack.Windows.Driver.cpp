/*
 * Sends a cursor-based query to the accounting driver through a channel and lets callers read the
 * reply in place only once it has passed validation. Open must succeed before a query. Both public
 * queries go through Query, which fills the buffer of that kind, has ValidateTlyReply check it,
 * and records the outcome in the status fields. The record accessors trust the RecordCount in the
 * buffer's header, so a refused reply has its header zeroed and then offers no records.
 */
#include "Core.ProcessTrack.Windows.Driver.h"

#include "Rtl.ByteReader.h"
#include "Rtl.Exception.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace tallyra {

namespace {

// Both headers begin with the same six fields at the same offsets.
static_assert(offsetof(TALLYRA_SOCKET_HEADER, LastSequence) == offsetof(TALLYRA_PROCESS_HEADER, LastSequence));
// ValidateTlyReply depends on this shared prefix: it reads four 32-bit and two 64-bit
// little-endian fields, 32 bytes in all, whichever kind of reply it is given.
static_assert(offsetof(TALLYRA_SOCKET_HEADER, DriverStartTime) == offsetof(TALLYRA_PROCESS_HEADER, DriverStartTime));

} // namespace

TTlyReplyError ValidateTlyReply(const uint8_t* Reply, uint32_t BytesReturned, uint32_t HeaderSize, uint32_t RecordSize,
                                uint32_t MaxCount, uint64_t Cursor, TTlyReplyHead& Head)
{
    Head = {};
    // Guarantees that the 32 bytes read below exist and that HeaderSize - 32 cannot wrap around.
    // Head stays all zero in this case.
    if (BytesReturned < HeaderSize || HeaderSize < 32) return TTlyReplyError::reTruncated;
    platform::TByteReader In(Reply, BytesReturned);
    Head.AbiVersion = In.ReadU32Le();
    Head.RecordSize = In.ReadU32Le();
    Head.RecordCount = In.ReadU32Le();
    Head.MoreRecords = In.ReadU32Le();
    Head.DriverStartTime = In.ReadU64Le();
    Head.LastSequence = In.ReadU64Le();
    In.Skip(HeaderSize - 32);
    if (Head.AbiVersion != TALLYRA_ABI_VERSION) return TTlyReplyError::reAbiVersion;
    if (Head.RecordSize != RecordSize) return TTlyReplyError::reRecordSize;
    if (Head.RecordCount > MaxCount) return TTlyReplyError::reRecordCount;
    // The match must be exact, so trailing bytes are refused as well as missing ones: with
    // 100-byte records and a count of 3, exactly 300 bytes must follow the header. The product is
    // taken in 64 bits so that it cannot overflow.
    if (uint64_t(In.Remaining()) != uint64_t(RecordSize) * Head.RecordCount) return TTlyReplyError::reByteCount;
    // A caller that continues from LastSequence would repeat the same query forever. With cursor
    // 50 and more records promised, a LastSequence of 50 is refused and 51 passes. A final reply
    // is not held to this, so an empty one may carry any LastSequence.
    if (Head.MoreRecords != 0 && Cursor >= Head.LastSequence) return TTlyReplyError::reCursorStuck;
    return TTlyReplyError::reNone;
}

std::string TlyReplyErrorText(TTlyReplyError Error, const TTlyReplyHead& Head, uint32_t BytesReturned)
{
    const auto n = [](uint64_t v) { return std::to_string(v); };
    switch (Error) {
    case TTlyReplyError::reNone:
        return "";
    case TTlyReplyError::reTruncated:
        return "driver reply of " + n(BytesReturned) + " bytes is shorter than its header";
    case TTlyReplyError::reAbiVersion:
        return "driver reply has interface version " + n(Head.AbiVersion) + ", expected 1";
    case TTlyReplyError::reRecordSize:
        return "driver reply has record size " + n(Head.RecordSize);
    case TTlyReplyError::reRecordCount:
        return "driver reply claims " + n(Head.RecordCount) + " records";
    case TTlyReplyError::reByteCount:
        return "driver reply of " + n(BytesReturned) + " bytes does not match a record count of " + n(Head.RecordCount);
    case TTlyReplyError::reCursorStuck:
        return "driver reply asks for more without passing the cursor";
    }
    return "driver reply refused";
}

// ---------------------------------------------------------------------------------------------
// TTlyDevice

TTlyDevice::TTlyDevice() : TTlyDevice(CreateTallyraChannel()) {}

// The trailing parentheses zero both buffers, so before the first query each header shows a
// RecordCount of 0 and the record accessors throw instead of reading garbage.
TTlyDevice::TTlyDevice(std::unique_ptr<ITlyChannel> Channel)
    : FChannel(std::move(Channel)), FSocketBuffer(new uint64_t[SocketBufferSize / 8]()),
      FProcessBuffer(new uint64_t[ProcessBufferSize / 8]())
{
    // Without this the divisions by 8 would round down and the buffers would be smaller than the
    // size Query offers to the channel.
    static_assert(SocketBufferSize % 8 == 0 && ProcessBufferSize % 8 == 0);
}

TTlyDevice::~TTlyDevice()
{
    Close();
}

bool TTlyDevice::Open()
{
    // An open device is left as it is, including the status and error of an earlier failed query.
    if (FChannel->IsOpen()) return true;
    FReplyError = TTlyReplyError::reNone;
    FReplyErrorText.clear();
    if (!FChannel->Open()) {
        FStatus = TTlyDeviceStatus::dsNotAvailable;
        FErrorCode = FChannel->ErrorCode();
        return false;
    }
    FStatus = TTlyDeviceStatus::dsOpen;
    FErrorCode = 0;
    return true;
}

void TTlyDevice::Close()
{
    if (FChannel->IsOpen()) FChannel->Close();
    // Only an open status turns into closed; a failure status survives, so StatusText can still
    // explain the failure after the device is closed.
    if (FStatus == TTlyDeviceStatus::dsOpen) FStatus = TTlyDeviceStatus::dsClosed;
}

bool TTlyDevice::IsOpen() const
{
    return FChannel->IsOpen();
}

bool TTlyDevice::QuerySockets(uint64_t Cursor)
{
    return Query(IOCTL_TALLYRA_QUERY_SOCKETS, Cursor, reinterpret_cast<uint8_t*>(FSocketBuffer.get()),
                 sizeof(TALLYRA_SOCKET_HEADER), sizeof(TALLYRA_SOCKET_RECORD), TALLYRA_MAX_SOCKET_RECORDS);
}

bool TTlyDevice::QueryProcesses(uint64_t Cursor)
{
    return Query(IOCTL_TALLYRA_QUERY_PROCESSES, Cursor, reinterpret_cast<uint8_t*>(FProcessBuffer.get()),
                 sizeof(TALLYRA_PROCESS_HEADER), sizeof(TALLYRA_PROCESS_RECORD), TALLYRA_MAX_PROCESS_RECORDS);
}

// The caller must pass a buffer of at least HeaderSize + RecordSize * MaxCount bytes, since that
// whole size is offered to the channel. The two public queries pass the same sizes their buffers
// were allocated from.
bool TTlyDevice::Query(uint32_t Code, uint64_t Cursor, uint8_t* Buffer, uint32_t HeaderSize, uint32_t RecordSize,
                       uint32_t MaxCount)
{
    if (!FChannel->IsOpen()) {
        FStatus = TTlyDeviceStatus::dsClosed;
        return false;
    }
    TALLYRA_QUERY_INPUT Request{};
    Request.AbiVersion = TALLYRA_ABI_VERSION;
    Request.Reserved = 0;
    Request.Cursor = Cursor;
    const uint32_t Offered = HeaderSize + RecordSize * MaxCount;
    uint32_t Returned = 0;
    if (!FChannel->Control(Code, &Request, sizeof(Request), Buffer, Offered, Returned)) {
        FStatus = TTlyDeviceStatus::dsRequestFailed;
        FErrorCode = FChannel->ErrorCode();
        return false;
    }
    TTlyReplyHead Head;
    // The clamp keeps the parser inside the buffer even if the channel reports more bytes than it
    // was offered.
    TTlyReplyError Error =
        ValidateTlyReply(Buffer, std::min(Returned, Offered), HeaderSize, RecordSize, MaxCount, Cursor, Head);
    // A channel that claims more than it was offered is refused like any other inconsistency.
    if (Returned > Offered) Error = TTlyReplyError::reByteCount;
    FReplyError = Error;
    if (Error != TTlyReplyError::reNone) {
        FStatus = TTlyDeviceStatus::dsBadReply;
        FReplyErrorText = TlyReplyErrorText(Error, Head, Returned);
        // Nobody may read a refused reply: its header reads as an empty one.
        std::memset(Buffer, 0, HeaderSize);
        return false;
    }
    // A valid reply also clears the traces of an earlier failed query, so a device recovers
    // without being reopened.
    FStatus = TTlyDeviceStatus::dsOpen;
    FErrorCode = 0;
    FReplyErrorText.clear();
    return true;
}

const TALLYRA_SOCKET_HEADER& TTlyDevice::SocketReply() const
{
    return *reinterpret_cast<const TALLYRA_SOCKET_HEADER*>(FSocketBuffer.get());
}

const TALLYRA_SOCKET_RECORD& TTlyDevice::SocketRecord(uint32_t Index) const
{
    // Query accepted this count only after checking it against the maximum and the bytes received,
    // so an index below it stays inside the buffer. After a refused reply the count is 0 and any
    // index throws.
    if (Index >= SocketReply().RecordCount)
        throw platform::EArgumentOutOfRange("Socket record index out of range: " + std::to_string(Index));
    const uint8_t* Base = reinterpret_cast<const uint8_t*>(FSocketBuffer.get()) + sizeof(TALLYRA_SOCKET_HEADER);
    return reinterpret_cast<const TALLYRA_SOCKET_RECORD*>(Base)[Index];
}

const TALLYRA_PROCESS_HEADER& TTlyDevice::ProcessReply() const
{
    return *reinterpret_cast<const TALLYRA_PROCESS_HEADER*>(FProcessBuffer.get());
}

const TALLYRA_PROCESS_RECORD& TTlyDevice::ProcessRecord(uint32_t Index) const
{
    // Same bound as for sockets, taken from the process buffer; the two kinds of reply do not
    // disturb each other.
    if (Index >= ProcessReply().RecordCount)
        throw platform::EArgumentOutOfRange("Process record index out of range: " + std::to_string(Index));
    const uint8_t* Base = reinterpret_cast<const uint8_t*>(FProcessBuffer.get()) + sizeof(TALLYRA_PROCESS_HEADER);
    return reinterpret_cast<const TALLYRA_PROCESS_RECORD*>(Base)[Index];
}

std::string TTlyDevice::StatusText() const
{
    switch (FStatus) {
    case TTlyDeviceStatus::dsClosed:
        return "closed";
    case TTlyDeviceStatus::dsOpen:
        return "open";
    case TTlyDeviceStatus::dsNotAvailable:
        return "per-application monitoring not available";
    case TTlyDeviceStatus::dsRequestFailed:
        return "driver request failed with error " + std::to_string(FErrorCode);
    case TTlyDeviceStatus::dsBadReply:
        // The text was composed when the reply was refused, because the header values it quotes
        // are wiped from the buffer afterwards.
        return FReplyErrorText;
    }
    return "";
}

bool ProbeTlyDevice(TTlyDevice& Device)
{
    // The device stays open after a successful probe. No LastSequence can exceed this cursor, so a
    // reply that sets MoreRecords is refused as stuck. On failure, Status tells a missing device
    // from a failed request or a bad reply.
    return Device.Open() && Device.QueryProcesses(UINT64_MAX);
}

} // namespace tallyra

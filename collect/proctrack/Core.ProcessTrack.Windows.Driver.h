#pragma once
// The program's reader of the accounting driver's control device: the two queries into reply
// buffers of its own, every reply checked before anyone reads it. The device itself is reached
// through a channel (CreateFileW and DeviceIoControl on Windows), so the checks are the same
// whatever answers.

#include "Driver.Abi.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tallyra {

// An open-able handle to the control device and its device-control call.
class ITlyChannel {
public:
    virtual ~ITlyChannel() = default;
    // False when the device cannot be opened (no driver, no access, any other error).
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // A synchronous device-control call; false when the call failed (ErrorCode then says why).
    virtual bool Control(uint32_t Code, const void* Input, uint32_t InputSize, void* Output, uint32_t OutputSize,
                         uint32_t& BytesReturned) = 0;
    // The system error of the last failed Open or Control (0 when none is known).
    virtual uint32_t ErrorCode() const = 0;
};

// The platform's channel to \\.\Tallyra (never opens where there is no such device).
std::unique_ptr<ITlyChannel> CreateTallyraChannel();

// Why the last operation of a device failed.
enum class TTlyDeviceStatus : uint8_t {
    dsClosed, // not opened yet, or closed
    dsOpen, // open; the last query (if any) was valid
    dsNotAvailable, // the control device could not be opened
    dsRequestFailed, // the device-control call failed (see ErrorCode)
    dsBadReply, // the call succeeded but the reply broke the format (see LastError)
};

// The checks of one reply, in the order they are made.
enum class TTlyReplyError : uint8_t {
    reNone,
    reTruncated, // fewer bytes than a header
    reAbiVersion, // AbiVersion is not 1
    reRecordSize, // RecordSize is not the expected one
    reRecordCount, // more records than the reply may carry
    reByteCount, // bytes returned differ from header + RecordCount records
    reCursorStuck, // MoreRecords set without moving past the cursor
};

// The fields both reply headers start with.
struct TTlyReplyHead {
    uint32_t AbiVersion = 0;
    uint32_t RecordSize = 0;
    uint32_t RecordCount = 0;
    uint32_t MoreRecords = 0;
    uint64_t DriverStartTime = 0;
    uint64_t LastSequence = 0;
};

// Checks a reply of BytesReturned bytes to a query from Cursor. Head receives what could be read.
TTlyReplyError ValidateTlyReply(const uint8_t* Reply, uint32_t BytesReturned, uint32_t HeaderSize, uint32_t RecordSize,
                                uint32_t MaxCount, uint64_t Cursor, TTlyReplyHead& Head);
std::string TlyReplyErrorText(TTlyReplyError Error, const TTlyReplyHead& Head, uint32_t BytesReturned);

class TTlyDevice {
public:
    static constexpr uint32_t SocketBufferSize =
        sizeof(TALLYRA_SOCKET_HEADER) + sizeof(TALLYRA_SOCKET_RECORD) * TALLYRA_MAX_SOCKET_RECORDS;
    static constexpr uint32_t ProcessBufferSize =
        sizeof(TALLYRA_PROCESS_HEADER) + sizeof(TALLYRA_PROCESS_RECORD) * TALLYRA_MAX_PROCESS_RECORDS;
    static_assert(SocketBufferSize == 30800 && ProcessBufferSize == 66864);

    TTlyDevice(); // over the platform's channel
    explicit TTlyDevice(std::unique_ptr<ITlyChannel> Channel);
    ~TTlyDevice();
    TTlyDevice(const TTlyDevice&) = delete;
    TTlyDevice& operator=(const TTlyDevice&) = delete;

    bool Open();
    void Close();
    bool IsOpen() const;
    bool QuerySockets(uint64_t Cursor);
    bool QueryProcesses(uint64_t Cursor);

    // The last valid reply of each kind, read in place until the next query of that kind.
    const TALLYRA_SOCKET_HEADER& SocketReply() const;
    const TALLYRA_SOCKET_RECORD& SocketRecord(uint32_t Index) const;
    const TALLYRA_PROCESS_HEADER& ProcessReply() const;
    const TALLYRA_PROCESS_RECORD& ProcessRecord(uint32_t Index) const;

    TTlyDeviceStatus Status() const { return FStatus; }
    TTlyReplyError ReplyError() const { return FReplyError; }
    uint32_t ErrorCode() const { return FErrorCode; }
    // A sentence for diagnostics: "per-application monitoring not available" for a missing driver.
    std::string StatusText() const;

private:
    bool Query(uint32_t Code, uint64_t Cursor, uint8_t* Buffer, uint32_t HeaderSize, uint32_t RecordSize,
               uint32_t MaxCount);

    std::unique_ptr<ITlyChannel> FChannel;
    // 8-byte aligned so the records can be read in place.
    std::unique_ptr<uint64_t[]> FSocketBuffer;
    std::unique_ptr<uint64_t[]> FProcessBuffer;
    TTlyDeviceStatus FStatus = TTlyDeviceStatus::dsClosed;
    TTlyReplyError FReplyError = TTlyReplyError::reNone;
    uint32_t FErrorCode = 0;
    std::string FReplyErrorText;
};

// The availability probe: opens the device and asks for the processes after the largest cursor,
// which any driver of this interface answers with a bare header.
bool ProbeTlyDevice(TTlyDevice& Device);

} // namespace tallyra

// The record formats of the driver's control device: the contract between tallyra.sys and the
// program's reader. Little-endian, packed by natural alignment; every size and offset is pinned.
// Freestanding: this header is compiled into the kernel driver as well as into user mode.
#ifndef TALLYRA_DRIVER_ABI_H
#define TALLYRA_DRIVER_ABI_H

#include <stddef.h>
#include <stdint.h>

namespace tallyra {

// Device type 0x22, METHOD_BUFFERED, FILE_READ_ACCESS, functions 0x801 and 0x802.
constexpr uint32_t IOCTL_TALLYRA_QUERY_SOCKETS = 0x226004;
// The code is built as device type << 16, access << 14, function << 2, method. Here 0x220000 +
// 0x4000 + (0x802 << 2 = 0x2008) gives 0x226008; function 0x801 gives the 4 less of the code
// above.
constexpr uint32_t IOCTL_TALLYRA_QUERY_PROCESSES = 0x226008;

constexpr uint32_t TALLYRA_ABI_VERSION = 1;
constexpr uint32_t TALLYRA_SOCKET_ADDRESS_SIZE = 28;
// A full reply takes 80 + 256 * 120 = 30800 bytes.
constexpr uint32_t TALLYRA_MAX_SOCKET_RECORDS = 256; // per reply
// Process records are far larger, so the cap is lower: 48 + 32 * 2088 = 66864 bytes.
constexpr uint32_t TALLYRA_MAX_PROCESS_RECORDS = 32; // per reply
constexpr uint32_t TALLYRA_IMAGE_PATH_UNITS = 1024; // with the terminating zero
// Must stay one below TALLYRA_IMAGE_PATH_UNITS, so the longest kept path still leaves a unit for
// the zero.
constexpr uint32_t TALLYRA_IMAGE_PATH_KEPT = 1023;

// The fixed underlying type matches the 32-bit State field. Values start at 1, so a zeroed record
// does not look like a valid state.
enum : uint32_t {
    SOCKET_STATE_CREATED = 1,
    SOCKET_STATE_BOUND = 2,
    SOCKET_STATE_CONNECTED = 3,
    SOCKET_STATE_LISTENING = 4,
    SOCKET_STATE_CLOSING = 5,
    SOCKET_STATE_CLOSED = 6,
};

// Each value is its own bit, so flags combine: an inbound wildcard socket has 0x01 | 0x10 = 0x11.
// A new flag needs the next free bit, 0x40.
enum : uint32_t {
    SOCKET_FLAG_INBOUND = 0x01,
    SOCKET_FLAG_INCOMPLETE = 0x02,
    SOCKET_FLAG_TRANSMIT = 0x04,
    SOCKET_FLAG_REUSE_LOST = 0x08,
    SOCKET_FLAG_WILDCARD = 0x10,
    SOCKET_FLAG_UNTRACKED = 0x20,
};

// Unlike the socket states these start at 0, so a zeroed NameState reads as a full name.
enum : uint32_t {
    PROCESS_NAME_FULL = 0,
    PROCESS_NAME_CUT = 1,
    PROCESS_NAME_NONE = 2,
};

struct TALLYRA_QUERY_INPUT {
    uint32_t AbiVersion;
    // Names the four bytes that alignment would put before the 64-bit Cursor anyway, so they are a
    // field that can be set rather than hidden padding.
    uint32_t Reserved;
    uint64_t Cursor;
};

// Four 32-bit fields fill 16 bytes, so the eight 64-bit counters start aligned and the total is 16
// + 64 = 80. As a multiple of 8, that keeps a record placed straight after it aligned too.
struct TALLYRA_SOCKET_HEADER {
    uint32_t AbiVersion;
    uint32_t RecordSize;
    uint32_t RecordCount;
    uint32_t MoreRecords;
    uint64_t DriverStartTime;
    uint64_t LastSequence;
    uint64_t TrackFailures;
    uint64_t SocketsRecycled;
    uint64_t IrpTransfers;
    uint64_t FastIoTransfers;
    uint64_t TransmitFlagFailures;
    uint64_t CaptureFailures;
};

// Widest fields come first, which leaves no gaps: 6 * 8 + 4 * 4 + 2 * 28 = 120. The size is a
// multiple of 8, so records in an array stay aligned.
struct TALLYRA_SOCKET_RECORD {
    uint64_t SocketId;
    uint64_t ProcessCreateTime;
    uint64_t BytesReceived;
    uint64_t BytesSent;
    uint64_t CreatedTime;
    uint64_t ChangeSequence;
    uint32_t ProcessId;
    uint32_t Protocol;
    uint32_t State;
    uint32_t Flags;
    // Raw bytes rather than a socket address type, so the header needs no networking headers in
    // kernel or user mode.
    uint8_t LocalAddress[TALLYRA_SOCKET_ADDRESS_SIZE];
    uint8_t RemoteAddress[TALLYRA_SOCKET_ADDRESS_SIZE];
};

struct TALLYRA_PROCESS_HEADER {
    uint32_t AbiVersion;
    uint32_t RecordSize;
    uint32_t RecordCount;
    uint32_t MoreRecords;
    uint64_t DriverStartTime;
    uint64_t LastSequence;
    uint64_t ProcessFailures;
    uint64_t ProcessesEvicted;
};

// 3 * 8 + 4 * 4 + 1024 * 2 = 2088 bytes. The path array has a fixed size, so a short name takes as
// much room as a long one.
struct TALLYRA_PROCESS_RECORD {
    uint64_t Sequence;
    uint64_t CreateTime;
    uint64_t FirstSeenTime;
    uint32_t ProcessId;
    uint32_t NameState;
    uint32_t NameLength;
    // Keeps ImagePath at offset 40. Without it the path would slide to 36 while tail padding kept
    // the size at 2088, so only the offset check would notice.
    uint32_t Reserved;
    // 16-bit units rather than wchar_t, whose width differs between compilers.
    uint16_t ImagePath[TALLYRA_IMAGE_PATH_UNITS];
};

// The checks run in each build that includes the header, so the driver and the program cannot
// silently disagree. Offsets are pinned besides sizes because swapping two fields of equal width
// leaves the size unchanged.
static_assert(sizeof(TALLYRA_QUERY_INPUT) == 16);
static_assert(offsetof(TALLYRA_QUERY_INPUT, AbiVersion) == 0);
static_assert(offsetof(TALLYRA_QUERY_INPUT, Reserved) == 4);
static_assert(offsetof(TALLYRA_QUERY_INPUT, Cursor) == 8);

static_assert(sizeof(TALLYRA_SOCKET_HEADER) == 80);
static_assert(offsetof(TALLYRA_SOCKET_HEADER, AbiVersion) == 0);
static_assert(offsetof(TALLYRA_SOCKET_HEADER, RecordSize) == 4);
static_assert(offsetof(TALLYRA_SOCKET_HEADER, RecordCount) == 8);
static_assert(offsetof(TALLYRA_SOCKET_HEADER, MoreRecords) == 12);
static_assert(offsetof(TALLYRA_SOCKET_HEADER, DriverStartTime) == 16);
static_assert(offsetof(TALLYRA_SOCKET_HEADER, LastSequence) == 24);
static_assert(offsetof(TALLYRA_SOCKET_HEADER, TrackFailures) == 32);
static_assert(offsetof(TALLYRA_SOCKET_HEADER, SocketsRecycled) == 40);
static_assert(offsetof(TALLYRA_SOCKET_HEADER, IrpTransfers) == 48);
static_assert(offsetof(TALLYRA_SOCKET_HEADER, FastIoTransfers) == 56);
static_assert(offsetof(TALLYRA_SOCKET_HEADER, TransmitFlagFailures) == 64);
static_assert(offsetof(TALLYRA_SOCKET_HEADER, CaptureFailures) == 72);

static_assert(sizeof(TALLYRA_SOCKET_RECORD) == 120);
static_assert(offsetof(TALLYRA_SOCKET_RECORD, SocketId) == 0);
static_assert(offsetof(TALLYRA_SOCKET_RECORD, ProcessCreateTime) == 8);
static_assert(offsetof(TALLYRA_SOCKET_RECORD, BytesReceived) == 16);
static_assert(offsetof(TALLYRA_SOCKET_RECORD, BytesSent) == 24);
static_assert(offsetof(TALLYRA_SOCKET_RECORD, CreatedTime) == 32);
static_assert(offsetof(TALLYRA_SOCKET_RECORD, ChangeSequence) == 40);
static_assert(offsetof(TALLYRA_SOCKET_RECORD, ProcessId) == 48);
static_assert(offsetof(TALLYRA_SOCKET_RECORD, Protocol) == 52);
static_assert(offsetof(TALLYRA_SOCKET_RECORD, State) == 56);
static_assert(offsetof(TALLYRA_SOCKET_RECORD, Flags) == 60);
static_assert(offsetof(TALLYRA_SOCKET_RECORD, LocalAddress) == 64);
// 64 + 28 = 92, and another 28 bytes end the record exactly at 120.
static_assert(offsetof(TALLYRA_SOCKET_RECORD, RemoteAddress) == 92);

static_assert(sizeof(TALLYRA_PROCESS_HEADER) == 48);
static_assert(offsetof(TALLYRA_PROCESS_HEADER, AbiVersion) == 0);
static_assert(offsetof(TALLYRA_PROCESS_HEADER, RecordSize) == 4);
static_assert(offsetof(TALLYRA_PROCESS_HEADER, RecordCount) == 8);
static_assert(offsetof(TALLYRA_PROCESS_HEADER, MoreRecords) == 12);
static_assert(offsetof(TALLYRA_PROCESS_HEADER, DriverStartTime) == 16);
static_assert(offsetof(TALLYRA_PROCESS_HEADER, LastSequence) == 24);
static_assert(offsetof(TALLYRA_PROCESS_HEADER, ProcessFailures) == 32);
static_assert(offsetof(TALLYRA_PROCESS_HEADER, ProcessesEvicted) == 40);

static_assert(sizeof(TALLYRA_PROCESS_RECORD) == 2088);
static_assert(offsetof(TALLYRA_PROCESS_RECORD, Sequence) == 0);
static_assert(offsetof(TALLYRA_PROCESS_RECORD, CreateTime) == 8);
static_assert(offsetof(TALLYRA_PROCESS_RECORD, FirstSeenTime) == 16);
static_assert(offsetof(TALLYRA_PROCESS_RECORD, ProcessId) == 24);
static_assert(offsetof(TALLYRA_PROCESS_RECORD, NameState) == 28);
static_assert(offsetof(TALLYRA_PROCESS_RECORD, NameLength) == 32);
static_assert(offsetof(TALLYRA_PROCESS_RECORD, Reserved) == 36);
static_assert(offsetof(TALLYRA_PROCESS_RECORD, ImagePath) == 40);

// The smallest output a query accepts: one header and one record.
constexpr uint32_t TALLYRA_MIN_SOCKET_OUTPUT = sizeof(TALLYRA_SOCKET_HEADER) + sizeof(TALLYRA_SOCKET_RECORD);
// Follows the structures by itself, while the literals below stop a layout change from moving the
// limits unnoticed: 80 + 120 = 200 and 48 + 2088 = 2136.
constexpr uint32_t TALLYRA_MIN_PROCESS_OUTPUT = sizeof(TALLYRA_PROCESS_HEADER) + sizeof(TALLYRA_PROCESS_RECORD);
static_assert(TALLYRA_MIN_SOCKET_OUTPUT == 200);
static_assert(TALLYRA_MIN_PROCESS_OUTPUT == 2136);

} // namespace tallyra

#endif

// Decoding of the socket driver's requests and the accounting of their results: what the filter
// reads from each request before passing it on, what it reads from the reply, and how a finished
// request changes its socket's record. The request path and the fast-I/O path share it.
#ifndef TALLYRA_DRIVER_AFD_H
#define TALLYRA_DRIVER_AFD_H

#include "Driver.Tables.h"

namespace tallyra {

constexpr uint32_t OperationNone = 0xFFFFFFFFu; // create, read, write and cleanup requests
constexpr uint32_t MaxRequestCopy = 96;
constexpr uint32_t MaxReplyCapture = 64;
constexpr uint32_t MaxAcceptAddressLength = 128;

enum : uint8_t {
    DirectionNone = 0,
    DirectionReceived = 1,
    DirectionSent = 2,
};

// Socket-driver operations the filter understands.
enum : uint32_t {
    AfdBind = 0,
    AfdConnect = 1,
    AfdListen = 2,
    AfdWaitForListen = 3,
    AfdAccept = 4,
    AfdReceive = 5,
    AfdReceiveDatagram = 6,
    AfdSend = 7,
    AfdSendDatagram = 8,
    AfdGetLocalAddress = 11,
    AfdGetRemoteAddress = 15,
    AfdTransmitFile = 31,
    AfdAcceptEx = 32,
    AfdTransmitPackets = 48,
    AfdConnectEx = 49,
    AfdDisconnectEx = 50,
    AfdReceiveMessage = 51,
    AfdSendMessage = 52,
};

constexpr uint32_t AfdTransmitDisconnect = 0x1;
constexpr uint32_t AfdTransmitReuse = 0x2;
constexpr uint32_t AfdReceivePeek = 0x80;

struct TALLYRA_IRP_CONTEXT {
    TListLink Link;
    KxIrp* Irp;
    TSocketEntry* Socket;
    uint32_t Operation;
    uint8_t Direction;
    uint8_t Peek;
    uint8_t CreatedHere;
    uint8_t Cleanup;
    uint8_t Reuse;
    uint8_t Disconnect;
    uint8_t CaptureFailed;
    uint8_t AddressAlignment;
    KxMdl* CaptureMdl;
    const uint8_t* Capture;
    uint32_t CaptureLength;
    uint32_t AcceptReceiveLength;
    uint32_t AcceptLocalLength;
    uint32_t AcceptRemoteLength;
    uint64_t ListenSocketId;
    uint32_t AcceptSequence;
    uint8_t ListenLocalAddress[TALLYRA_SOCKET_ADDRESS_SIZE];
    uint8_t RequestAddress[TALLYRA_SOCKET_ADDRESS_SIZE];
};

// Whether a control code is one of the socket driver's that the filter decodes.
bool IsAfdCode(uint32_t code, uint32_t* operation);
bool IsBufferedCode(uint32_t code);

void ParseAfdIoctl(TALLYRA_IRP_CONTEXT* context, const void* fileObject, uint32_t code, const void* request,
                   uint32_t requestLength, uint8_t requestorMode, bool is32BitCaller, bool buffered);
void PrepareOutputCapture(TALLYRA_IRP_CONTEXT* context, KxIrp* irp);
void FreeOutputCapture(TALLYRA_IRP_CONTEXT* context);
// The fast path's capture: a copy of the reply's first bytes into buffer (MaxReplyCapture bytes).
void CaptureFastIoReply(TALLYRA_IRP_CONTEXT* context, const void* reply, uint32_t replyLength, uintptr_t information,
                        uint8_t mode, uint8_t* buffer);
void ApplyAfdResult(TALLYRA_IRP_CONTEXT* context, KxStatus status, uintptr_t information, bool fastIo);
void CountTransfer(TALLYRA_IRP_CONTEXT* context, KxStatus status, uintptr_t information, bool fastIo);
void ParseCapturedOutput(TALLYRA_IRP_CONTEXT* context, uintptr_t information);
bool ParseSocketAddress(const uint8_t* buffer, uint32_t length, uint8_t address[TALLYRA_SOCKET_ADDRESS_SIZE]);
bool CopyFromCaller(void* destination, const void* source, uint32_t length, uint8_t probeMode);

} // namespace tallyra

#endif

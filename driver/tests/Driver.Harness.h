// A stand-in I/O manager and socket driver around the accounting driver's core: loads the driver
// over a fake \Device\Afd, opens sockets, sends requests with scripted replies and reads the
// control device's answers.
#ifndef TALLYRA_DRIVER_TESTS_HARNESS_H
#define TALLYRA_DRIVER_TESTS_HARNESS_H

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "Driver.Filter.h"
#include "Kernel.Host.h"

namespace tallyra::test {

using TBytes = std::vector<uint8_t>;

TBytes Ipv4Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port);
TBytes Ipv6Address(const uint8_t (&ip)[16], uint16_t port);
TBytes Padded(const TBytes& address); // to the 28 bytes of a record field
void PutU32(TBytes& buffer, size_t offset, uint32_t value);
void PutU64(TBytes& buffer, size_t offset, uint64_t value);
void PutBytes(TBytes& buffer, size_t offset, const TBytes& bytes);
TBytes OpenPacket(uint32_t firstByte, uint32_t family, uint32_t type);
uint32_t AfdCode(uint32_t operation);

// What the fake socket driver does with the next request that reaches it.
struct TReply {
    KxStatus Status = 0;
    uintptr_t Information = 0;
    TBytes Output = {}; // written to the request's output buffer before completion
    bool Pend = false;
};

struct TRequest {
    KxIrp Irp;
    TBytes System;
    TBytes Input;
    TBytes Output;
};

// A request to the control device and what came back in its buffer.
struct TControlReply {
    KxStatus Status = 0;
    uintptr_t Information = 0;
    TBytes Buffer;
};

struct TSocketReply {
    KxStatus Status = 0;
    uintptr_t Information = 0;
    TALLYRA_SOCKET_HEADER Header{};
    std::vector<TALLYRA_SOCKET_RECORD> Records;
};

struct TProcessReply {
    KxStatus Status = 0;
    uintptr_t Information = 0;
    TALLYRA_PROCESS_HEADER Header{};
    std::vector<TALLYRA_PROCESS_RECORD> Records;
};

class TDriverHarness {
public:
    TDriverHarness();
    ~TDriverHarness();

    KxProcess* NewProcess(uint32_t id, uint64_t createTime, const std::u16string& path = u"");
    KxFile* NewFile();
    uint64_t HandleOf(KxFile* file);

    // A create request for an endpoint; returns the file object.
    KxFile* OpenSocket(uint32_t protocol = 6, uint32_t family = 2, KxProcess* process = nullptr);
    KxStatus SendCreate(KxFile* file, const TBytes& attributes, KxProcess* process);
    // A socket-driver control request; input is the request buffer, output the reply buffer size.
    KxStatus Ioctl(KxFile* file, uint32_t operation, const TBytes& input, TReply reply, uint32_t outputLength = 0,
                   KxProcess* process = nullptr);
    KxStatus Read(KxFile* file, TReply reply);
    KxStatus Write(KxFile* file, TReply reply);
    KxStatus Cleanup(KxFile* file, TReply reply = {});
    // Completes the oldest request the fake socket driver left pending.
    void CompletePending(KxStatus status, uintptr_t information, const TBytes& output = {});
    TRequest& LastRequest() { return *Requests.back(); }

    // A program opening and closing the control device (the queries need no open handle here).
    KxStatus OpenReader();
    KxStatus CloseReader();
    // A device-control request of the control device: input in the shared system buffer, which
    // holds max(input, outputLength) bytes.
    TControlReply ControlRequest(uint32_t code, const TBytes& input, uint32_t outputLength);
    TSocketReply QuerySockets(uint64_t cursor, uint32_t outputLength = 80 + 120 * 256);
    TProcessReply QueryProcesses(uint64_t cursor, uint32_t outputLength = 48 + 2088 * 32);
    // The newest record of a socket from a full read at cursor 0.
    TALLYRA_SOCKET_RECORD Record(KxFile* file);
    TSocketEntry* Entry(KxFile* file);

    KxDriver AfdDriver;
    KxDevice* Afd = nullptr;
    KxDriver OurDriver;
    KxDevice* Filter = nullptr;
    KxDevice* Control = nullptr;
    KxProcess* DefaultProcess = nullptr;
    KxStatus LoadStatus = 0;

    std::deque<TReply> Replies;
    std::deque<KxIrp*> PendingIrps;
    std::vector<std::unique_ptr<TRequest>> Requests;
    int RequestsSeenByAfd = 0;
    // Runs on every request just before it is sent (to point faults at its buffers).
    std::function<void(TRequest&)> BeforeSend;

private:
    TRequest& NewRequest(uint8_t major, KxFile* file, KxProcess* process);
    KxStatus Send(TRequest& request);

    std::vector<std::unique_ptr<KxProcess>> Processes;
    std::vector<std::unique_ptr<KxFile>> Files;
};

// The fake socket driver's dispatch routine and its fast-I/O behaviour.
KxStatus AfdDispatch(KxDevice* device, KxIrp* irp);

} // namespace tallyra::test

#endif

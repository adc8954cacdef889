/*
 * Runs the accounting driver's core in user mode between a scripted socket driver below and test
 * calls above. The constructor builds the fake Afd device and then loads the driver over it. Each
 * socket call queues a TReply and sends a request to the top of the device stack; whatever reaches
 * AfdDispatch takes the oldest reply and is completed or left pending with it. Control requests go
 * straight to the control device, and the query methods decode the bytes that come back. Dispatch
 * finds the harness through one global pointer, so only one harness may be alive at a time.
 */
#include "Driver.Harness.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tallyra::test {

namespace {

// AfdDispatch is a plain function in a dispatch table and gets no harness argument, so it reaches
// the replies and counters through this pointer. It is set before DriverEntry runs and cleared
// last in the destructor.
TDriverHarness* Active = nullptr;

void WriteOutput(KxIrp* irp, const TBytes& output)
{
    if (output.empty()) return;
    // Control codes that are not buffered answer into the caller's own buffer; buffered codes and
    // every other major function use the system buffer. The choice and the size both come from the
    // current stack location, so this runs before the request is completed.
    const bool buffered = IsBufferedCode(platform::CurrentLocation(irp).IoctlCode) ||
                          platform::CurrentLocation(irp).Major != KX_IRP_MJ_DEVICE_CONTROL;
    auto* target = static_cast<uint8_t*>(buffered ? irp->SystemBuffer : irp->UserBuffer);
    const size_t room = platform::CurrentLocation(irp).OutputLength;
    // A reply longer than the room is cut: 16 bytes into a 10-byte buffer copies 10. Information
    // is not adjusted to match, so a test can report a different count from what was written.
    if (target) std::memcpy(target, output.data(), output.size() < room ? output.size() : room);
}

} // namespace

TBytes Ipv4Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port)
{
    TBytes address(16, 0);
    address[0] = 2;
    // The port is stored high byte first, as socket addresses require: 443 (0x01BB) becomes 01 BB.
    // Bytes 8 to 15 stay zero.
    address[2] = static_cast<uint8_t>(port >> 8);
    address[3] = static_cast<uint8_t>(port);
    address[4] = a;
    address[5] = b;
    address[6] = c;
    address[7] = d;
    return address;
}

TBytes Ipv6Address(const uint8_t (&ip)[16], uint16_t port)
{
    TBytes address(28, 0);
    address[0] = 23;
    address[2] = static_cast<uint8_t>(port >> 8);
    address[3] = static_cast<uint8_t>(port);
    // The address starts at byte 8, after four bytes of flow information; the scope id in the last
    // four bytes also stays zero.
    std::memcpy(address.data() + 8, ip, 16);
    return address;
}

TBytes Padded(const TBytes& address)
{
    TBytes padded(address);
    // An IPv4 address of 16 bytes gains 12 zero bytes, so it can be compared with a whole record
    // field.
    padded.resize(TALLYRA_SOCKET_ADDRESS_SIZE, 0);
    return padded;
}

void PutU32(TBytes& buffer, size_t offset, uint32_t value)
{
    // The buffer grows when the field does not fit and never shrinks, so fields can be put in any
    // order; a gap reads as zero. Values are stored low byte first: 0x12017 becomes 17 20 01 00.
    if (buffer.size() < offset + 4) buffer.resize(offset + 4, 0);
    for (int i = 0; i < 4; ++i) buffer[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutU64(TBytes& buffer, size_t offset, uint64_t value)
{
    PutU32(buffer, offset, static_cast<uint32_t>(value));
    PutU32(buffer, offset + 4, static_cast<uint32_t>(value >> 32));
}

void PutBytes(TBytes& buffer, size_t offset, const TBytes& bytes)
{
    if (buffer.size() < offset + bytes.size()) buffer.resize(offset + bytes.size(), 0);
    std::memcpy(buffer.data() + offset, bytes.data(), bytes.size());
}

TBytes OpenPacket(uint32_t firstByte, uint32_t family, uint32_t type)
{
    // One extended attribute: next offset, flags, name length, value length, name and its zero,
    // then the open packet (endpoint flags, group, family, type, protocol, ...).
    constexpr size_t valueOffset = 8 + 16;
    constexpr size_t valueLength = 32;
    TBytes attribute(valueOffset + valueLength, 0);
    // The name length leaves out the terminating zero, although the value offset counts it: 8 + 15
    // + 1 = 24. With the 32-byte value the attribute takes 56 bytes, and a next offset of zero
    // marks it as the only one.
    attribute[5] = 15;
    attribute[6] = static_cast<uint8_t>(valueLength);
    std::memcpy(attribute.data() + 8, "AfdOpenPacketXX", 15);
    attribute[valueOffset] = static_cast<uint8_t>(firstByte);
    PutU32(attribute, valueOffset + 8, family);
    PutU32(attribute, valueOffset + 12, type);
    return attribute;
}

uint32_t AfdCode(uint32_t operation)
{
    // The low two bits of a control code are its transfer method: 0 is buffered, 3 passes the
    // caller's pointers through. With method 3, operation 5 gives 0x12000 + 20 + 3 = 0x12017.
    // Ioctl lays out its buffers by this method.
    const uint32_t method = (operation == AfdWaitForListen || operation == AfdAccept) ? 0 : 3;
    return 0x12000 + operation * 4 + method;
}

KxStatus AfdDispatch(KxDevice* device, KxIrp* irp)
{
    TDriverHarness& harness = *Active;
    ++harness.RequestsSeenByAfd;
    TReply reply;
    // With nothing queued the default reply applies: success, no bytes, no output. A reply is used
    // up only by a request that arrives here, so if the driver above answers one itself, its reply
    // stays queued for the next.
    if (!harness.Replies.empty()) {
        reply = harness.Replies.front();
        harness.Replies.pop_front();
    }
    // Only Pend counts here; the reply's status, information and output are ignored, and
    // CompletePending supplies them later.
    if (reply.Pend) {
        platform::MarkPending(irp);
        harness.PendingIrps.push_back(irp);
        return STATUS_PENDING;
    }
    WriteOutput(irp, reply.Output);
    KxCompleteIrp(irp, reply.Status, reply.Information);
    // The status comes from the local reply, since the request must not be touched once it has
    // been completed.
    return reply.Status;
}

TDriverHarness::TDriverHarness()
{
    platform::ResetKernelHost();
    Active = this;
    for (auto& entry : AfdDriver.Dispatch) entry = AfdDispatch;
    auto& host = platform::KernelHost();
    host.Devices.push_back(std::make_unique<KxDevice>());
    Afd = host.Devices.back().get();
    Afd->Driver = &AfdDriver;
    Afd->Name = "\\Device\\Afd";
    Afd->DeviceType = 0x12;
    Afd->Flags = 0x2014 | 0x80;
    host.SocketDevice = Afd;
    DefaultProcess = NewProcess(100, 5000, u"\\Device\\HarddiskVolume3\\Apps\\browser.exe");
    host.CurrentProcess = DefaultProcess;
    // The socket device, its dispatch table and the current process must be in place before this
    // call. Control and Filter exist only as a result of the load, so they are looked up after it.
    LoadStatus = DriverEntry(&OurDriver, nullptr);
    Control = platform::FindDevice("\\Device\\Tallyra");
    Filter = Afd->AttachedAbove;
}

TDriverHarness::~TDriverHarness()
{
    // A destructor's body runs before the members are destroyed, so the driver's tables are
    // released while the files and processes still exist.
    ReleaseTables();
    Active = nullptr;
}

KxProcess* TDriverHarness::NewProcess(uint32_t id, uint64_t createTime, const std::u16string& path)
{
    auto process = std::make_unique<KxProcess>();
    process->Id = id;
    process->CreateTime = createTime;
    process->ImagePath = path;
    process->HasImage = !path.empty();
    // The harness owns the process on the heap, so the pointer handed out stays valid when the
    // vector grows. Files and requests are kept the same way.
    Processes.push_back(std::move(process));
    return Processes.back().get();
}

KxFile* TDriverHarness::NewFile()
{
    Files.push_back(std::make_unique<KxFile>());
    KxFile* file = Files.back().get();
    file->Device = Afd;
    // HandleOf searches Files, so the file has to be in the vector before this line.
    platform::KernelHost().Handles[HandleOf(file)] = file;
    return file;
}

uint64_t TDriverHarness::HandleOf(KxFile* file)
{
    // The handle follows from the file's position: the first is 0x100, the third 0x108. Files are
    // not removed before the harness ends, so a handle does not change.
    for (size_t i = 0; i < Files.size(); ++i)
        if (Files[i].get() == file) return 0x100 + 4 * i;
    throw std::logic_error("unknown file");
}

TRequest& TDriverHarness::NewRequest(uint8_t major, KxFile* file, KxProcess* process)
{
    Requests.push_back(std::make_unique<TRequest>());
    TRequest& request = *Requests.back();
    request.Irp.Requestor = process;
    // Stack locations are used from the highest index downwards, so the last one belongs to the
    // device that receives the request first.
    KxStackLocation& top = request.Irp.Stack[KxStackDepth - 1];
    top.Major = major;
    top.File = file;
    return request;
}

KxStatus TDriverHarness::Send(TRequest& request)
{
    if (BeforeSend) BeforeSend(request);
    // Starts at the highest attached device, so that the filter sees the request before the socket
    // driver does.
    KxDevice* top = Afd;
    while (top->AttachedAbove) top = top->AttachedAbove;
    return platform::SendIrp(top, &request.Irp);
}

KxFile* TDriverHarness::OpenSocket(uint32_t protocol, uint32_t family, KxProcess* process)
{
    KxFile* file = NewFile();
    // Protocol 17 (UDP) opens a datagram endpoint, type 2; any other value opens a stream
    // endpoint, type 1. The protocol number itself is not written to the packet.
    const TBytes packet = protocol == 17 ? OpenPacket(0x11, family, 2) : OpenPacket(0, family, 1);
    SendCreate(file, packet, process);
    return file;
}

KxStatus TDriverHarness::SendCreate(KxFile* file, const TBytes& attributes, KxProcess* process)
{
    TRequest& request = NewRequest(KX_IRP_MJ_CREATE, file, process);
    request.System = attributes;
    request.Irp.SystemBuffer = request.System.empty() ? nullptr : request.System.data();
    request.Irp.Stack[KxStackDepth - 1].EaLength = static_cast<uint32_t>(attributes.size());
    Replies.push_back({});
    return Send(request);
}

KxStatus TDriverHarness::Ioctl(KxFile* file, uint32_t operation, const TBytes& input, TReply reply,
                               uint32_t outputLength, KxProcess* process)
{
    TRequest& request = NewRequest(KX_IRP_MJ_DEVICE_CONTROL, file, process);
    KxStackLocation& top = request.Irp.Stack[KxStackDepth - 1];
    top.IoctlCode = AfdCode(operation);
    top.InputLength = static_cast<uint32_t>(input.size());
    top.OutputLength = outputLength;
    if (IsBufferedCode(top.IoctlCode)) {
        request.System = input;
        // A buffered request has one buffer for both directions, sized for the larger: 24 bytes in
        // and 100 out give 100 bytes, the last 76 zero.
        if (request.System.size() < outputLength) request.System.resize(outputLength, 0);
        request.Irp.SystemBuffer = request.System.empty() ? nullptr : request.System.data();
    } else {
        // The request keeps its own copies, because a pended request outlives this call and its
        // arguments.
        request.Input = input;
        request.Output.assign(outputLength, 0);
        top.Type3Input = request.Input.empty() ? nullptr : request.Input.data();
        request.Irp.UserBuffer = request.Output.empty() ? nullptr : request.Output.data();
    }
    // Queued before sending, since AfdDispatch takes the reply while SendIrp is still running.
    Replies.push_back(std::move(reply));
    return Send(request);
}

KxStatus TDriverHarness::Read(KxFile* file, TReply reply)
{
    // No buffer or length is set up, so the size of the transfer is told by the reply's
    // Information alone. Write does the same.
    TRequest& request = NewRequest(KX_IRP_MJ_READ, file, nullptr);
    Replies.push_back(std::move(reply));
    return Send(request);
}

KxStatus TDriverHarness::Write(KxFile* file, TReply reply)
{
    TRequest& request = NewRequest(KX_IRP_MJ_WRITE, file, nullptr);
    Replies.push_back(std::move(reply));
    return Send(request);
}

KxStatus TDriverHarness::Cleanup(KxFile* file, TReply reply)
{
    TRequest& request = NewRequest(KX_IRP_MJ_CLEANUP, file, nullptr);
    Replies.push_back(std::move(reply));
    return Send(request);
}

void TDriverHarness::CompletePending(KxStatus status, uintptr_t information, const TBytes& output)
{
    if (PendingIrps.empty()) throw std::logic_error("no pending request");
    KxIrp* irp = PendingIrps.front();
    PendingIrps.pop_front();
    // The output goes in before completion, so that completion routines already find the data in
    // the buffer.
    WriteOutput(irp, output);
    KxCompleteIrp(irp, status, information);
}

KxStatus TDriverHarness::OpenReader()
{
    TRequest& request = NewRequest(KX_IRP_MJ_CREATE, nullptr, nullptr);
    return platform::SendIrp(Control, &request.Irp);
}

KxStatus TDriverHarness::CloseReader()
{
    // Cleanup comes before close, the order in which Windows sends them; only the close status is
    // returned.
    TRequest& cleanup = NewRequest(KX_IRP_MJ_CLEANUP, nullptr, nullptr);
    platform::SendIrp(Control, &cleanup.Irp);
    TRequest& close = NewRequest(KX_IRP_MJ_CLOSE, nullptr, nullptr);
    return platform::SendIrp(Control, &close.Irp);
}

TControlReply TDriverHarness::ControlRequest(uint32_t code, const TBytes& input, uint32_t outputLength)
{
    TRequest& request = NewRequest(KX_IRP_MJ_DEVICE_CONTROL, nullptr, nullptr);
    KxStackLocation& top = request.Irp.Stack[KxStackDepth - 1];
    top.IoctlCode = code;
    top.InputLength = static_cast<uint32_t>(input.size());
    top.OutputLength = outputLength;
    // At least one byte, so the system buffer is not null even when both lengths are zero. The
    // 0xCC filling makes bytes the driver left unwritten stand out from real zeros.
    request.System.assign(std::max<size_t>({outputLength, input.size(), 1}), 0xCC);
    std::copy(input.begin(), input.end(), request.System.begin());
    request.Irp.SystemBuffer = request.System.data();

    TControlReply reply;
    reply.Status = platform::SendIrp(Control, &request.Irp);
    reply.Information = request.Irp.Information;
    // Bounds the copy by the buffer, while reply.Information keeps the count exactly as the driver
    // gave it.
    const size_t returned = std::min<size_t>(reply.Information, request.System.size());
    reply.Buffer.assign(request.System.begin(), request.System.begin() + returned);
    return reply;
}

namespace {

TBytes QueryInput(uint64_t cursor)
{
    TBytes input;
    PutU32(input, 0, TALLYRA_ABI_VERSION);
    PutU32(input, 4, 0);
    PutU64(input, 8, cursor);
    return input;
}

} // namespace

TSocketReply TDriverHarness::QuerySockets(uint64_t cursor, uint32_t outputLength)
{
    const TControlReply raw = ControlRequest(IOCTL_TALLYRA_QUERY_SOCKETS, QueryInput(cursor), outputLength);
    TSocketReply reply;
    reply.Status = raw.Status;
    reply.Information = raw.Information;
    // After a failure the header stays zeroed and the record list empty, so tests should look at
    // Status first.
    if (reply.Status != 0) return reply;
    std::memcpy(&reply.Header, raw.Buffer.data(), sizeof(reply.Header));
    for (uint32_t i = 0; i < reply.Header.RecordCount; ++i) {
        TALLYRA_SOCKET_RECORD record;
        // Records of 120 bytes follow an 80-byte header, so record 2 starts at 80 + 240 = 320.
        // Copying avoids reading a structure from a byte buffer that may not be aligned for it.
        std::memcpy(&record, raw.Buffer.data() + 80 + 120 * i, sizeof(record));
        reply.Records.push_back(record);
    }
    return reply;
}

TProcessReply TDriverHarness::QueryProcesses(uint64_t cursor, uint32_t outputLength)
{
    const TControlReply raw = ControlRequest(IOCTL_TALLYRA_QUERY_PROCESSES, QueryInput(cursor), outputLength);
    TProcessReply reply;
    reply.Status = raw.Status;
    reply.Information = raw.Information;
    if (reply.Status != 0) return reply;
    std::memcpy(&reply.Header, raw.Buffer.data(), sizeof(reply.Header));
    for (uint32_t i = 0; i < reply.Header.RecordCount; ++i) {
        auto record = std::make_unique<TALLYRA_PROCESS_RECORD>();
        // Here the header takes 48 bytes and a record 2088, so record 1 starts at 2136.
        std::memcpy(record.get(), raw.Buffer.data() + 48 + 2088 * i, sizeof(*record));
        reply.Records.push_back(*record);
    }
    return reply;
}

TSocketEntry* TDriverHarness::Entry(KxFile* file)
{
    // The lock covers the lookup only. The entry is used after its release, so do not keep the
    // pointer across requests that may change the table.
    TLockGuard lock;
    return FindSocketRecord(file);
}

TALLYRA_SOCKET_RECORD TDriverHarness::Record(KxFile* file)
{
    // Reads the driver's table directly, without a query or cursor, and returns a copy of the
    // public part.
    TSocketEntry* entry = Entry(file);
    if (!entry) throw std::logic_error("socket has no record");
    return entry->Public;
}

} // namespace tallyra::test

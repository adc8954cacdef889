// One socket-driver control request and its reply through the driver's decoding and accounting:
//   [operation] [mode bits: 1 32-bit caller, 2 fast path] [request length u8] [request]
//   [reply length u8] [reply] [status u32] [information u32]
// then the changed records are copied out as the control device would.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Driver.Control.h"
#include "Driver.Filter.h"
#include "FuzzReader.h"
#include "Kernel.Host.h"

using namespace tallyra;

namespace {

const uint32_t Operations[] = {AfdBind,           AfdConnect,         AfdListen,           AfdWaitForListen,
                               AfdAccept,         AfdReceive,         AfdReceiveDatagram,  AfdSend,
                               AfdSendDatagram,   AfdGetLocalAddress, AfdGetRemoteAddress, AfdTransmitFile,
                               AfdAcceptEx,       AfdTransmitPackets, AfdConnectEx,        AfdDisconnectEx,
                               AfdReceiveMessage, AfdSendMessage};

uint32_t CodeOf(uint32_t op)
{
    const uint32_t method = (op == AfdWaitForListen || op == AfdAccept) ? 0 : 3;
    return 0x12000 + op * 4 + method;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    platform::ResetKernelHost();
    InitializeTables();
    KxProcess process;
    process.Id = 4;
    process.ImagePath = u"\\Device\\HarddiskVolume1\\fuzz.exe";
    process.Is32Bit = false;
    KxFile listening, accepted;
    auto& host = platform::KernelHost();
    host.CurrentProcess = &process;
    host.Handles[8] = &accepted;
    host.Handles[0x800000008ull] = &accepted;
    ReleaseSocketRecord(ReferenceSocketRecord(&listening, &process, 6));
    ReleaseSocketRecord(ReferenceSocketRecord(&accepted, &process, 17));

    TFuzzReader in{data, size};
    const uint32_t op = Operations[in.Byte() % (sizeof(Operations) / sizeof(Operations[0]))];
    const uint8_t mode = in.Byte();
    std::vector<uint8_t> request = in.Bytes(in.Byte());
    std::vector<uint8_t> reply = in.Bytes(in.Byte());
    const KxStatus status = static_cast<KxStatus>(in.U32());
    const uint32_t information = in.U32();
    process.Is32Bit = (mode & 1) != 0;
    const bool fast = (mode & 2) != 0;
    const uint32_t code = CodeOf(op);

    // Exact-size copies, so that a read past the caller's bytes shows up under the sanitizers.
    std::vector<uint8_t> requestCopy(request);
    std::vector<uint8_t> replyCopy(reply);
    TALLYRA_IRP_CONTEXT context;
    ParseAfdIoctl(&context, &listening, code, requestCopy.empty() ? nullptr : requestCopy.data(),
                  static_cast<uint32_t>(requestCopy.size()), KX_USER_MODE, process.Is32Bit, IsBufferedCode(code));
    uint8_t buffer[MaxReplyCapture];
    if (fast) {
        if (status >= 0)
            CaptureFastIoReply(&context, replyCopy.empty() ? nullptr : replyCopy.data(),
                               static_cast<uint32_t>(replyCopy.size()), information, KX_USER_MODE, buffer);
    } else {
        KxIrp irp;
        KxStackLocation& location = platform::CurrentLocation(&irp);
        location.Major = KX_IRP_MJ_DEVICE_CONTROL;
        location.IoctlCode = code;
        location.OutputLength = static_cast<uint32_t>(replyCopy.size());
        if (IsBufferedCode(code))
            irp.SystemBuffer = replyCopy.empty() ? nullptr : replyCopy.data();
        else
            irp.UserBuffer = replyCopy.empty() ? nullptr : replyCopy.data();
        PrepareOutputCapture(&context, &irp);
    }
    // The socket driver reports at most the bytes of the reply buffer it filled.
    const uintptr_t reported = op == AfdAcceptEx || op == AfdSend || op == AfdReceive
                                   ? information
                                   : (information < replyCopy.size() ? information : replyCopy.size());
    ApplyAfdResult(&context, status, reported, fast);
    ReleaseSocketRecord(context.Socket);
    FreeOutputCapture(&context);

    std::vector<uint8_t> out(80 + 120 * 8);
    CopyChangedSockets(0, out.data(), static_cast<uint32_t>(out.size()));
    ReleaseTables();
    return 0;
}

// One request of the control device, as any program that opens it may send:
//   [major] [code: 0 sockets, 1 processes, else the next u32] [input length u16] [output length u16]
//   [image path length u16 of each of two processes] [the request's bytes, zero-padded]
// The system buffer is exactly as large as the larger of the two lengths, as the I/O manager
// gives it, so a reply written past the caller's output shows up under the sanitizers. A reply
// is one header and whole records, never more than the caller's output length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Driver.Abi.h"
#include "Driver.Control.h"
#include "FuzzReader.h"
#include "Kernel.Host.h"

using namespace tallyra;

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzReader in{data, size};
    const uint8_t major = in.Byte();
    const uint8_t selector = in.Byte();
    const uint32_t code = selector == 0   ? IOCTL_TALLYRA_QUERY_SOCKETS
                          : selector == 1 ? IOCTL_TALLYRA_QUERY_PROCESSES
                                          : in.U32();
    const uint32_t inputLength = in.U16();
    const uint32_t outputLength = in.U16();

    platform::ResetKernelHost();
    InitializeTables();
    KxProcess processes[2];
    KxFile files[3];
    for (int i = 0; i < 2; ++i) {
        processes[i].Id = 4 + 4 * static_cast<uint32_t>(i);
        processes[i].CreateTime = 1000 + static_cast<uint64_t>(i);
        processes[i].ImagePath.assign(in.U16() % 4096, u'a');
        EnsureProcessRecord(&processes[i]);
    }
    for (int i = 0; i < 3; ++i) ReleaseSocketRecord(ReferenceSocketRecord(&files[i], &processes[i % 2], i ? 17 : 6));

    std::vector<uint8_t> buffer(inputLength > outputLength ? inputLength : outputLength);
    if (!buffer.empty()) std::memcpy(buffer.data(), in.Data, in.Size < buffer.size() ? in.Size : buffer.size());
    uintptr_t information = 12345;
    const KxStatus status = AnswerControlRequest(major, code, buffer.empty() ? nullptr : buffer.data(), inputLength,
                                                 outputLength, &information);
    Check(information <= outputLength);
    if (status == STATUS_SUCCESS && major == KX_IRP_MJ_DEVICE_CONTROL) {
        const bool sockets = code == IOCTL_TALLYRA_QUERY_SOCKETS;
        const uint32_t headerSize = sockets ? sizeof(TALLYRA_SOCKET_HEADER) : sizeof(TALLYRA_PROCESS_HEADER);
        const uint32_t recordSize = sockets ? sizeof(TALLYRA_SOCKET_RECORD) : sizeof(TALLYRA_PROCESS_RECORD);
        uint32_t header[3];
        std::memcpy(header, buffer.data(), sizeof(header));
        Check(header[0] == TALLYRA_ABI_VERSION && header[1] == recordSize);
        Check(information == headerSize + static_cast<uintptr_t>(header[2]) * recordSize);
    } else if (major == KX_IRP_MJ_DEVICE_CONTROL) {
        Check(information == 0);
    }
    ReleaseTables();
    return 0;
}

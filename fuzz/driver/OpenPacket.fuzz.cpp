// The extended attributes of a socket open, as any program may pass them to the socket driver's
// device: read from an exact-size copy, so that a read past the caller's bytes shows up under the
// sanitizers. An accepted open is a stream or datagram socket named TCP or UDP.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Driver.Filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFF) return 0;
    const std::vector<uint8_t> attributes(data, data + size);
    uint32_t protocol = 0;
    if (tallyra::ParseOpenPacket(attributes.empty() ? nullptr : attributes.data(), static_cast<uint32_t>(size),
                                 &protocol) &&
        protocol != 6 && protocol != 17)
        std::abort();
    return 0;
}

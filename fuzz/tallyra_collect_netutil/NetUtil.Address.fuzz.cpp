// Address and MAC text parsing: never crashes, a failure leaves the record cleared, and every
// accepted address prints to a text that parses back to the identical record.

#include "NetUtil.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace tallyra;

namespace {

void Check(bool Condition)
{
    if (!Condition) std::abort();
}

bool Identical(const TIPAddr& A, const TIPAddr& B)
{
    return std::memcmp(&A, &B, sizeof(TIPAddr)) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string Text(reinterpret_cast<const char*>(Data), Size);

    TIPAddr Addr;
    std::memset(static_cast<void*>(&Addr), 0x5A, sizeof(Addr));
    if (TryStrToIPAddr(Text, Addr)) {
        const std::string Printed = IPAddrToStr(Addr);
        TIPAddr Again;
        Check(TryStrToIPAddr(Printed, Again));
        Check(Identical(Addr, Again));
        Check(IPAddrToStr(Again) == Printed);
        Check(TIPAddr::Compare(Addr, Again) == 0 && TIPAddr::Equal(Addr, Again));
    } else {
        Check(Identical(Addr, TIPAddr()));
    }

    TIn6_addr V6;
    if (TryStrToIPv6(Text, V6)) {
        TIn6_addr Back;
        Check(TryStrToIPv6(IPv6ToStr(V6), Back) && std::memcmp(V6.Bytes, Back.Bytes, 16) == 0);
    }

    const THWAddr Mac = StrToHWAddr(Text);
    Check(HWAddrToStr(Mac, 0).size() == 12);
    Check(THWAddr::Equal(StrToHWAddr(HWAddrToStr(Mac, '-')), Mac));
    return 0;
}

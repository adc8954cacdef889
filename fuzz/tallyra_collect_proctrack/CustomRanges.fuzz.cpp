// The custom address ranges of the settings (a text the user types, or a stored one): a text is
// refused with "Erroneus string: <item>" or taken whole, checking it agrees with taking it, and
// every range taken holds both its ends (unless they are of two families).

#include "Core.ProcessTrack.h"
#include "Rtl.Exception.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tallyra;

namespace {

void Check(bool Condition)
{
    if (!Condition) std::abort();
}

// Whether Parse refused the text, with its one message form.
bool Refused(TCustomRanges& Ranges, const std::string& Text, bool ValidateOnly)
{
    try {
        Ranges.Parse(Text, ValidateOnly);
        return false;
    } catch (const platform::EConvertError& E) {
        Check(std::string(E.what()).rfind("Erroneus string: ", 0) == 0);
        return true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string Text(reinterpret_cast<const char*>(Data), Size);
    TCustomRanges Ranges;
    Ranges.Parse("10.0.0.0/8", false);
    const bool Invalid = Refused(Ranges, Text, true);
    Check(Ranges.Ranges().size() == 1); // checking changes nothing
    Check(Refused(Ranges, Text, false) == Invalid);
    if (Invalid) {
        Check(Ranges.Ranges().size() == 1); // a refused text leaves the ranges as they were
        return 0;
    }
    const TIPAddrPairList Taken = Ranges.Ranges();
    Check(Ranges.HasRanges() == !Taken.empty());
    // A range from an IPv4 to an IPv6 address is taken but holds nothing.
    for (const TIPAddrPair& Range : Taken)
        Check(Range.IsValid() && (Range.Low.AddrType != Range.High.AddrType ||
                                  (Ranges.Contains(Range.Low) && Ranges.Contains(Range.High))));
    return 0;
}

/*
 * Text that does not parse fails before its value meets the bounds.
 */
#include "GUI.SchedSpeedTest.h"

#include "Rtl.Format.h"

namespace tallyra {

bool IntervalTextValid(const std::string& Text, int Min, int Max)
{
    int32_t Value = 0;
    return platform::TryStrToInt(Text, Value) && Value >= Min && Value <= Max;
}

} // namespace tallyra

#include "GUI.SegmentedSwitch.h"

#include "GUI.SharedStyle.h"

namespace tallyra {

lantra::TSegmentColors TLantraSegmentedSwitch::GetColors()
{
    // Read at every paint: the system's appearance and accent change while the program runs.
    return ProgramSegmentColors(IsBtnFaceDark(), ColorToRgb(SystemColorBase | 8));
}

} // namespace tallyra

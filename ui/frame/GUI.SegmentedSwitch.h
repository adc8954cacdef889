#pragma once
// The program's segmented switch: the library's control with its colours from the program's shared
// palette, so that it matches the pages around it in light and dark.

#include "General.Colors.h"
#include "Lantra.SegmentedSwitch.h"

namespace tallyra {

// The switch's colours on a light or dark button face, with the window text colour (resolved).
lantra::TSegmentColors ProgramSegmentColors(bool Dark, TColor WindowText);

// Windows half: same name as the library's, so that code naming it gets the program's colours.
class TLantraSegmentedSwitch : public lantra::TLantraSegmentedSwitch {
public:
    using lantra::TLantraSegmentedSwitch::TLantraSegmentedSwitch;

protected:
    lantra::TSegmentColors GetColors() override;
};

} // namespace tallyra

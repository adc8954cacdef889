/*
 * Maps the shared palette and the window text colour to the switch's colours for a light or dark
 * face.
 */
#include "GUI.SegmentedSwitch.h"

#include "GUI.SharedStyle.h"
#include "Lantra.ControlBase.h"

namespace tallyra {

using namespace lantra;

namespace {

constexpr int PaletteTrack = 3;
constexpr int PalettePill = 4;

} // namespace

TSegmentColors ProgramSegmentColors(bool Dark, TColor WindowText)
{
    TSegmentColors Colors;
    Colors.Track = lantra::ColorToWebColor(SharedColor(PaletteTrack, Dark));
    Colors.Thumb = lantra::ColorToWebColor(SharedColor(PalettePill, Dark));
    Colors.NormalText = lantra::ColorToWebColor(WindowText);
    // In light mode selected and normal text are equal; the thumb and its shadow mark the
    // selection.
    Colors.SelectedText = Dark ? WebColorWhite() : Colors.NormalText;
    Colors.Shadow = Dark ? WebColorTransparent() : MakeWebColor(0, 0, 0, 36);
    Colors.Focus = lantra::ColorToWebColor(SharedColor(PaletteSystemAccent, Dark));
    return Colors;
}

} // namespace tallyra

#include "GUI.SegmentedSwitch.h"

#include "GUI.SharedStyle.h"

namespace tallyra {

using namespace lantra;

namespace {

constexpr int PaletteTrack = 3;
constexpr int PalettePill = 4;

TLantraWebColor WebColorOf(TColor Color)
{
    const TRgb C = SplitRgb(Color);
    return MakeWebColor(C.R, C.G, C.B);
}

} // namespace

TSegmentColors ProgramSegmentColors(bool Dark, TColor WindowText)
{
    TSegmentColors Colors;
    Colors.Track = WebColorOf(SharedColor(PaletteTrack, Dark));
    Colors.Thumb = WebColorOf(SharedColor(PalettePill, Dark));
    Colors.NormalText = WebColorOf(WindowText);
    Colors.SelectedText = Dark ? WebColorWhite() : Colors.NormalText;
    Colors.Shadow = Dark ? WebColorTransparent() : MakeWebColor(0, 0, 0, 36);
    Colors.Focus = WebColorOf(SharedColor(PaletteSystemAccent, Dark));
    return Colors;
}

} // namespace tallyra

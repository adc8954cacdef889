/*
 * Shows a week as seven rows of 24 hour cells, each peak, off-peak or unmetered, and lets the
 * mouse or the keyboard change them. Paint works out the layout from the control's size and keeps
 * it in FLayout, which CellRect, HitTest and CellCentre read, so a hit test needs a paint first. A
 * click or Space goes through ToggleCell; dragging on copies the pressed cell's value to the cells
 * the mouse reaches. Cells holds placeholders until LoadFromDatabase, and SaveToDatabase writes
 * only after a change.
 */
#include "GUI.HourDisplay.h"

#include "Core.DB.h"
#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "GUI.SharedStyle.h"
#include "Rtl.DateTime.h"
#include "Rtl.Format.h"

#include <windows.h>
#undef TextOut // the canvas's method, not the system's macro

#include <algorithm>
#include <cmath>

namespace tallyra {

using namespace platform;

namespace {

// The canvas has no alpha: a colour at Alpha over the background, mixed here.
TColor Blend(TColor Color, TColor Back, int Alpha)
{
    auto Mix = [&](int Shift) {
        const int A = (Color >> Shift) & 0xFF, B = (Back >> Shift) & 0xFF;
        // Alpha runs from 0 (background) to 255 (colour): 200 over 0 at 179 gives 35800 / 255 =
        // 140.
        return ((A * Alpha + B * (255 - Alpha)) / 255) << Shift;
    };
    return static_cast<TColor>(Mix(0) | Mix(8) | Mix(16));
}

} // namespace

THourDisplay::THourDisplay(TComponent* AOwner) : TCustomControl(AOwner), Cells(PlaceholderHourCells())
{
    // The index is the cell's value, so the names must keep the order of the hour kinds.
    FNames[0] = Translate("Peak");
    FNames[1] = Translate("Off-peak");
    FNames[2] = Translate("Unmetered");
    TabStop = true;
}

void THourDisplay::LoadFromDatabase()
{
    LoadHourCells(GetDatabase(), Cells);
    Invalidate();
}

void THourDisplay::SaveToDatabase()
{
    if (FModified) SaveHourCells(GetDatabase(), Cells);
}

TRect THourDisplay::CellRect(int Row, int Hour) const
{
    const TLayout& L = FLayout;
    // Both edges are computed from the grid's origin and then truncated, so fractions do not add
    // up along the row. With Left 46, width 20.67 and gap 2, hour 0 spans 46 to 66 and hour 1
    // spans 68 to 89.
    const int X = static_cast<int>(L.Left + Hour * (L.CellWidth + L.Gap));
    const int Right = static_cast<int>(L.Left + (Hour + 1) * (L.CellWidth + L.Gap) - L.Gap);
    const int Y = static_cast<int>(L.Top + Row * (L.CellHeight + L.Gap));
    const int Bottom = static_cast<int>(L.Top + (Row + 1) * (L.CellHeight + L.Gap) - L.Gap);
    return {X, Y, Right, Bottom};
}

bool THourDisplay::HitTest(int X, int Y, int& Row, int& Hour) const
{
    if (!FLayout.Valid) return false;
    const double PX = X - FLayout.Left, PY = Y - FLayout.Top;
    // Tested before the division, since truncation towards zero would turn a point just left of
    // the grid into hour 0.
    if (PX < 0 || PY < 0) return false;
    // A gap counts to the cell before it: 21 pixels in, at a pitch of 22.67, is still hour 0.
    Hour = static_cast<int>(PX / (FLayout.CellWidth + FLayout.Gap));
    Row = static_cast<int>(PY / (FLayout.CellHeight + FLayout.Gap));
    return Row < 7 && Hour < 24;
}

TPoint THourDisplay::CellCentre(int Row, int Hour) const
{
    const TRect R = CellRect(Row, Hour);
    return {(R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2};
}

void THourDisplay::Paint()
{
    TCanvas& C = Canvas();
    const bool Dark = IsBtnFaceDark();
    const double S = CurrentPPI() / 96.0;
    const int W = ClientWidth(), H = ClientHeight();
    const TColor Back = SharedColor(14, Dark), Base = SharedColor(13, Dark);
    const TColor LabelColor = Blend(Base, Back, 179);
    C.Brush.Style = bsSolid;
    C.Brush.Color = Back;
    C.Pen.Color = SharedColor(15, Dark);
    const int Line = std::max(1, static_cast<int>(S));
    C.Pen.Width = Line;
    C.Rectangle({0, 0, W, H});
    C.Font.Assign(Font());
    C.Font.SetColor(LabelColor);
    const int T = C.TextHeight("0");

    TLayout L;
    L.Gap = std::max(1, static_cast<int>(2 * S));
    int DayWidth = 0;
    for (int Day = 0; Day < 7; ++Day) DayWidth = std::max(DayWidth, C.TextWidth(GetFormatter().ShortDayName(Day)));
    L.Left = std::trunc(12 * S + DayWidth + 10 * S);
    L.Top = std::trunc(12 * S + T + 4 * S);
    // What is left after the margins and 23 gaps is shared by 24 columns: at 96 PPI, 600 pixels
    // with Left 46 and gap 2 give (600 - 12 - 46 - 46) / 24 = 20.67.
    L.CellWidth = (W - 12 * S - L.Left - 23 * L.Gap) / 24;
    // Never taller than wide; the height also leaves room for the legend line and a margin above
    // and below it.
    L.CellHeight = std::min(L.CellWidth, (H - 12 * S - L.Top - T - 12 * S - 6 * L.Gap) / 7);
    L.Valid = L.CellWidth >= 2 && L.CellHeight >= 2;
    // Stored even when invalid, so that HitTest refuses a control too small to draw.
    FLayout = L;
    if (!L.Valid) return;
    const int Radius = static_cast<int>(std::min(L.CellWidth / 4, 3 * S));
    C.Brush.Style = bsClear;

    // Hour captions: every k-th hour where "00" fits.
    int Step = 6;
    // With text and margin of 24 pixels and a pitch of 22.67, 1 fails and 2 fits, so hours 0, 2, 4
    // and so on are named. 6 remains when none fits.
    for (int K : {1, 2, 3, 4, 6})
        if (C.TextWidth("00") + 6 * S <= K * (L.CellWidth + L.Gap)) {
            Step = K;
            break;
        }
    for (int Hour = 0; Hour < 24; Hour += Step) {
        const std::string Text = std::to_string(Hour);
        const TRect R = CellRect(0, Hour);
        C.TextOut((R.Left + R.Right - C.TextWidth(Text)) / 2, static_cast<int>(12 * S), Text);
    }
    auto DrawCell = [&](const TRect& R, uint8_t Value) {
        if (Value == hcUnmetered) {
            C.Brush.Style = bsClear;
            C.Pen.Color = Blend(Base, Back, 140);
            C.Pen.Width = Line;
        } else {
            C.Brush.Style = bsSolid;
            C.Brush.Color = SharedColor(Value == hcPeak ? 5 : 0, Dark);
            C.Pen.Color = SharedColor(Value == hcPeak ? 5 : 0, Dark);
            C.Pen.Width = 1;
        }
        C.RoundRect(R, 2 * Radius, 2 * Radius);
    };
    for (int Row = 0; Row < 7; ++Row) {
        const TRect First = CellRect(Row, 0);
        const std::string Day = GetFormatter().ShortDayName(Row);
        // DrawCell may leave a solid brush, which would fill the box behind the text.
        C.Brush.Style = bsClear;
        C.TextOut(static_cast<int>(L.Left - 10 * S) - C.TextWidth(Day), (First.Top + First.Bottom - T) / 2, Day);
        for (int Hour = 0; Hour < 24; ++Hour)
            DrawCell(CellRect(Row, Hour), Cells[static_cast<size_t>(Row)][static_cast<size_t>(Hour)]);
    }
    if (FHoverRow >= 0) {
        C.Brush.Style = bsClear;
        C.Pen.Color = Base;
        C.Pen.Width = 2 * Line;
        TRect R = CellRect(FHoverRow, FHoverHour);
        // Drawn inwards by the line width, so the doubled pen stays inside the cell.
        R = {R.Left + Line, R.Top + Line, R.Right - Line + 1, R.Bottom - Line + 1};
        C.RoundRect(R, 2 * std::max(0, Radius - Line), 2 * std::max(0, Radius - Line));
    }
    // The focus cell's ring lies outside the cell, in the gap, so it reads apart from the hover mark.
    if (FFocusVisible && Focused()) {
        C.Brush.Style = bsClear;
        C.Pen.Color = SharedColor(PaletteSystemAccent, Dark);
        C.Pen.Width = 2 * Line;
        TRect R = CellRect(FFocusRow, FFocusHour);
        R = {R.Left - Line, R.Top - Line, R.Right + Line + 1, R.Bottom + Line + 1};
        C.RoundRect(R, 2 * (Radius + Line), 2 * (Radius + Line));
    }
    // Now: a dot in the cell of this hour.
    int Y, M, D, Hh, Mm, Ss, Ms;
    const TDateTime Moment = Now();
    DecodeDateTime(Moment, Y, M, D, Hh, Mm, Ss, Ms);
    // DayOfTheWeek counts from 1, the rows from 0.
    const int Today = DayOfTheWeek(Moment) - 1;
    {
        const TPoint P = CellCentre(Today, Hh);
        const int R = std::max(1, static_cast<int>(2.5 * S));
        C.Brush.Style = bsSolid;
        C.Brush.Color = Base;
        C.Pen.Color = Base;
        C.Pen.Width = 1;
        C.Ellipse({P.X - R, P.Y - R, P.X + R, P.Y + R});
    }
    // Legend, then the hovered cell's hour.
    const int LegendY = static_cast<int>(L.Top + 7 * (L.CellHeight + L.Gap) - L.Gap + 12 * S);
    const int Swatch = static_cast<int>(12 * S);
    int X = static_cast<int>(L.Left);
    C.Font.SetColor(Base);
    for (uint8_t Value = 0; Value < 3; ++Value) {
        DrawCell({X, LegendY + (T - Swatch) / 2, X + Swatch, LegendY + (T - Swatch) / 2 + Swatch}, Value);
        X += Swatch + static_cast<int>(6 * S);
        C.Brush.Style = bsClear;
        C.TextOut(X, LegendY, FNames[Value]);
        X += C.TextWidth(FNames[Value]) + static_cast<int>(20 * S);
    }
    int NamedRow = 0, NamedHour = 0;
    if (NamedCell(NamedRow, NamedHour)) {
        const std::string Text =
            Format("%s %d:00\u2013%d:59  %s", GetFormatter().ShortDayName(NamedRow), NamedHour, NamedHour,
                   FNames[Cells[static_cast<size_t>(NamedRow)][static_cast<size_t>(NamedHour)]]);
        C.Font.SetColor(LabelColor);
        // Right-aligned, but when space is short it starts after the legend instead of covering
        // it.
        C.TextOut(std::max(X, static_cast<int>(W - 12 * S) - C.TextWidth(Text)), LegendY, Text);
    }
}

void THourDisplay::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomControl::MouseDown(Button, Shift, X, Y);
    int Row = 0, Hour = 0;
    if (Button != mbLeft || !HitTest(X, Y, Row, Hour)) return;
    // The press has taken the focus already (the frame gives it to a tab stop); a click shows no mark.
    FFocusVisible = false;
    FFocusRow = Row;
    FFocusHour = Hour;
    ToggleCell(Row, Hour);
    // Read after the toggle, so a drag spreads the new value.
    FPaintValue = Cells[static_cast<size_t>(Row)][static_cast<size_t>(Hour)];
    FDragging = true;
}

void THourDisplay::ToggleCell(int Row, int Hour)
{
    uint8_t& Cell = Cells[static_cast<size_t>(Row)][static_cast<size_t>(Hour)];
    Cell = NextHourCell(Cell);
    // SaveToDatabase looks at this flag. A drag needs no further mark, because it starts with a
    // press that comes through here.
    FModified = true;
    if (OnChange) OnChange(this);
    Invalidate();
}

// Picks the cell named in the text beside the legend: the one under the mouse wins over the focus
// cell.
bool THourDisplay::NamedCell(int& Row, int& Hour) const
{
    if (FHoverRow >= 0) {
        Row = FHoverRow;
        Hour = FHoverHour;
        return true;
    }
    if (!FFocusVisible) return false;
    Row = FFocusRow;
    Hour = FFocusHour;
    return true;
}

// Claims the keys that move the focus cell, which KeyDown then handles.
bool THourDisplay::WantsKey(uint16_t Key) const
{
    return Key == VK_HOME || Key == VK_END || Key == VK_LEFT || Key == VK_RIGHT || Key == VK_UP || Key == VK_DOWN;
}

void THourDisplay::KeyDown(uint16_t& Key, TShiftState Shift)
{
    TCustomControl::KeyDown(Key, Shift);
    // A zero key was already used up by the inherited handler; with Alt or Ctrl held the key is
    // left to others.
    if (Key == 0 || (Shift & (ssAlt | ssCtrl)) != 0) return;
    int Row = FFocusRow, Hour = FFocusHour;
    switch (Key) {
    case VK_LEFT:
        // Movement stops at the edges and does not wrap: Left at hour 0 stays there.
        Hour = std::max(0, Hour - 1);
        break;
    case VK_RIGHT:
        Hour = std::min(23, Hour + 1);
        break;
    case VK_UP:
        Row = std::max(0, Row - 1);
        break;
    case VK_DOWN:
        Row = std::min(6, Row + 1);
        break;
    case VK_HOME:
        Hour = 0;
        break;
    case VK_END:
        Hour = 23;
        break;
    case VK_SPACE:
        Key = 0;
        FFocusVisible = true;
        ToggleCell(Row, Hour);
        return;
    default:
        return;
    }
    // Zero marks the key as used; the default branch returns earlier and leaves other keys
    // untouched.
    Key = 0;
    FFocusRow = Row;
    FFocusHour = Hour;
    FFocusVisible = true;
    Invalidate();
}

void THourDisplay::MouseMove(TShiftState Shift, int X, int Y)
{
    TCustomControl::MouseMove(Shift, X, Y);
    int Row = 0, Hour = 0;
    if (!HitTest(X, Y, Row, Hour)) {
        // Repaints only when a hover mark was showing.
        if (FHoverRow >= 0) {
            FHoverRow = FHoverHour = -1;
            Invalidate();
        }
        return;
    }
    // A move within one cell changes nothing, and returning here saves a repaint per mouse
    // message.
    if (Row == FHoverRow && Hour == FHoverHour) return;
    if (FDragging) Cells[static_cast<size_t>(Row)][static_cast<size_t>(Hour)] = FPaintValue;
    FHoverRow = Row;
    FHoverHour = Hour;
    Invalidate();
}

void THourDisplay::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomControl::MouseUp(Button, Shift, X, Y);
    FDragging = false;
    Invalidate();
}

void THourDisplay::MouseLeave()
{
    TCustomControl::MouseLeave();
    FHoverRow = FHoverHour = -1;
    Invalidate();
}

void THourDisplay::DoEnter()
{
    TCustomControl::DoEnter();
    FFocusVisible = true;
    Invalidate();
}

void THourDisplay::DoExit()
{
    FFocusVisible = false;
    // A drag ends with the focus, or later moves could go on painting without a button held.
    FDragging = false;
    Invalidate();
    TCustomControl::DoExit();
}

} // namespace tallyra

#pragma once
// The weekly grid of peak, off-peak and unmetered hours: seven rows from Monday by 24 hours,
// edited by clicking and dragging or from the keyboard (arrows move the focus cell, Space toggles
// it), read from and written to table HOUR. Windows only.

#include "GUI.Settings.Values.h"

#include "Forms.Controls.h"

#include <string>

namespace tallyra {

class THourDisplay : public platform::TCustomControl {
public:
    explicit THourDisplay(platform::TComponent* AOwner);

    THourCells Cells;
    bool Modified() const { return FModified; }
    platform::TNotifyEvent OnChange;

    void LoadFromDatabase();
    // Only when edited; the modified flag stays, so each later save writes again.
    void SaveToDatabase();
    // The cell under a client point from the last paint's layout; false when none.
    bool HitTest(int X, int Y, int& Row, int& Hour) const;
    // The client point at the centre of a cell (tests click there).
    platform::TPoint CellCentre(int Row, int Hour) const;
    // The cell the keyboard acts on, and whether its mark is shown (after a key, or focus by Tab).
    int FocusRow() const { return FFocusRow; }
    int FocusHour() const { return FFocusHour; }
    bool FocusVisible() const { return FFocusVisible; }
    bool WantsKey(uint16_t Key) const override;
    void KeyDown(uint16_t& Key, platform::TShiftState Shift) override;

protected:
    void Paint() override;
    void MouseDown(platform::TMouseButton Button, platform::TShiftState Shift, int X, int Y) override;
    void MouseMove(platform::TShiftState Shift, int X, int Y) override;
    void MouseUp(platform::TMouseButton Button, platform::TShiftState Shift, int X, int Y) override;
    void MouseLeave() override;
    void DoEnter() override;
    void DoExit() override;

private:
    struct TLayout {
        bool Valid = false;
        double Left = 0, Top = 0, CellWidth = 0, CellHeight = 0, Gap = 0;
    };
    platform::TRect CellRect(int Row, int Hour) const;
    // The one edit of a cell, by a click or by Space: the next value, marked modified and told.
    void ToggleCell(int Row, int Hour);
    // The cell whose hour the legend line names: the hovered one, else the shown focus cell.
    bool NamedCell(int& Row, int& Hour) const;
    TLayout FLayout;
    int FHoverRow = -1, FHoverHour = -1;
    int FFocusRow = 0, FFocusHour = 0;
    bool FFocusVisible = false;
    bool FDragging = false;
    uint8_t FPaintValue = 0;
    bool FModified = false;
    std::string FNames[3];
};

} // namespace tallyra

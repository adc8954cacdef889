#pragma once
// The weekly grid of peak, off-peak and unmetered hours: seven rows from Monday by 24 hours,
// edited by clicking and dragging, read from and written to table HOUR. Windows only.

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

protected:
    void Paint() override;
    void MouseDown(platform::TMouseButton Button, platform::TShiftState Shift, int X, int Y) override;
    void MouseMove(platform::TShiftState Shift, int X, int Y) override;
    void MouseUp(platform::TMouseButton Button, platform::TShiftState Shift, int X, int Y) override;
    void MouseLeave() override;

private:
    struct TLayout {
        bool Valid = false;
        double Left = 0, Top = 0, CellWidth = 0, CellHeight = 0, Gap = 0;
    };
    platform::TRect CellRect(int Row, int Hour) const;
    TLayout FLayout;
    int FHoverRow = -1, FHoverHour = -1;
    bool FDragging = false;
    uint8_t FPaintValue = 0;
    bool FModified = false;
    std::string FNames[3];
};

} // namespace tallyra

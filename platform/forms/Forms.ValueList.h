#pragma once
// A two-column grid of keys and their values: a title row, then one row per key. The value of
// the current row is edited in place, in an edit or, for a row with a pick list, in a drop-down
// box; the columns are resized by dragging the line between the titles.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Forms.Controls.h"

namespace platform {

class TCustomEdit;
class TComboBox;

enum TEditStyle : uint8_t { esSimple, esPickList };

struct TItemProp {
    TEditStyle EditStyle = esSimple;
    // The choices of a pick-list row (OnGetPickList may change them each time the row is edited).
    std::vector<std::string> PickList;
    bool ReadOnly = false;
};

class TValueListEditor : public TCustomControl {
public:
    explicit TValueListEditor(TComponent* AOwner);
    ~TValueListEditor() override;

    std::string TitleCaptions[2] = {"Key", "Value"};
    // A key given twice is refused (EArgumentException).
    bool KeyUnique = false;

    // Rows with the title row: data rows are 1 .. RowCount() - 1.
    int RowCount() const { return static_cast<int>(FRows.size()) + 1; }
    // Adds a row at the end (Append) or before the current row; returns its row.
    int InsertRow(const std::string& Key, const std::string& Value, bool Append);
    void DeleteRow(int ARow);
    const std::string& Keys(int ARow) const;
    // The row of Key, -1 when there is none.
    int FindRow(const std::string& Key) const;
    // The value of Key; empty when there is no such key.
    std::string Values(const std::string& Key) const;
    // Sets the value of Key, adding a row for a new key.
    void SetValues(const std::string& Key, const std::string& Value);
    // Column 0 the key, column 1 the value; row 0 the titles.
    std::string Cells(int ACol, int ARow) const;
    void SetCells(int ACol, int ARow, const std::string& Value);
    // Changes take effect when the row is next edited (or the window is created).
    TItemProp& ItemProps(int ARow);
    TItemProp& ItemProps(const std::string& Key);

    // The current data row (0 when there are none); its value is in the editor.
    int Row() const { return FRow; }
    void SetRow(int Value);
    int TopRow() const { return FTopRow; }
    void SetTopRow(int Value);
    // The value column fills what the key column leaves, at least its own width.
    int ColWidths(int ACol) const;
    void SetColWidths(int ACol, int Value);
    // Column ACol as wide as its widest text (title included).
    void AutoSizeColumn(int ACol);
    int DefaultRowHeight() const;
    // The rectangle of a cell in client coordinates.
    TRect CellRect(int ACol, int ARow) const;
    // The editor of the current row's value (nullptr while there are no rows).
    TWinControl* Editor() const;
    // Stores what the editor holds, through OnValidateEntry; false when the entry was refused.
    bool CommitEditor();

    std::function<void(TObject* Sender, const std::string& KeyName, std::vector<std::string>& Values)> OnGetPickList;
    // Before a cell is drawn: the handler may change Canvas()'s font and brush.
    std::function<void(TObject* Sender, int ACol, int ARow)> OnPrepareCanvas;
    // A changed value is about to be stored; the handler may alter NewValue or refuse it by
    // raising, which reaches the application's exception handler and restores the old value.
    std::function<void(TObject* Sender, int ACol, int ARow, const std::string& OldValue, std::string& NewValue)>
        OnValidateEntry;
    TNotifyEvent OnSelection;

    void KeyDown(uint16_t& Key, TShiftState Shift) override;
    bool WantsKey(uint16_t Key) const override;
    void AutoAdjustLayout(int FromPPI, int ToPPI) override;
    // Inside the edge and the scroll bar.
    TRect ClientRect() const override;

protected:
    void CreateParams(TCreateParams& Params) override;
    void InitializeWnd() override;
    void Paint() override;
    void WndProc(TMessage& Message) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) override;
    void Resize() override;
    void DoEnter() override;
    TColor DefaultColor() const override { return clWindow; }

private:
    struct TRow {
        std::string Key;
        std::string Value;
        TItemProp Props;
    };
    TRow& RowAt(int ARow);
    const TRow& RowAt(int ARow) const;
    int VisibleRows() const;
    void PlaceEditor();
    void LoadEditor();
    void EditorKeyDown(uint16_t& Key, TShiftState Shift);
    void UpdateScrollBar();
    bool OnColumnLine(int X) const;
    void DrawCell(TCanvas& C, int ACol, int ARow, const std::string& Text);

    std::vector<TRow> FRows;
    int FRow = 0;
    int FTopRow = 1;
    int FColWidths[2] = {120, 64};
    int FRowHeight = 0;
    bool FSizing = false;
    bool FLoading = false;
    TCustomEdit* FEdit = nullptr;
    TComboBox* FPick = nullptr;
};

} // namespace platform

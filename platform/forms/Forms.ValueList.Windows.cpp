/*
 * Edits a list of key and value pairs in a two-column grid, painting the cells itself and laying a
 * real edit or combo box over the current row's value. Rows count from 1, row 0 is the title row,
 * and RowCount includes it; FRow below 1 means no current row. LoadEditor copies a row's value
 * into the editor and CommitEditor takes it back on Return, on a pick, when the focus leaves and
 * before the row changes. FLoading keeps the first from setting off the second. Whatever moves the
 * value cell, such as scrolling or sizing, must be followed by PlaceEditor.
 */
#include "Forms.ValueList.h"

#include <algorithm>

#include "Forms.Forms.h"
#include "Forms.StdCtrls.h"
#include "Forms.Win32.h"

namespace platform {

using namespace win32;

TValueListEditor::TValueListEditor(TComponent* AOwner) : TCustomControl(AOwner)
{
    TabStop = true;
    FWidth = 300;
    FHeight = 150;
    FBaseBounds = Bounds(0, 0, 300, 150);
}

TValueListEditor::~TValueListEditor()
{
    // Begins the teardown while this class is still whole; LoadEditor checks Destroying() so that
    // it neither creates nor fills controls by then.
    BeginDestroy();
}

void TValueListEditor::CreateParams(TCreateParams& P)
{
    TCustomControl::CreateParams(P);
    P.Style |= WS_VSCROLL;
    P.ExStyle |= WS_EX_CLIENTEDGE;
}

void TValueListEditor::InitializeWnd()
{
    TCustomControl::InitializeWnd();
    // UpdateScrollBar does nothing without a window, so rows added earlier reach the scroll bar
    // only here.
    UpdateScrollBar();
    // Item properties may have changed since the rows were added.
    if (FRow >= 1) LoadEditor();
}

void TValueListEditor::AutoAdjustLayout(int FromPPI, int ToPPI)
{
    FColWidths[0] = MulDiv(FColWidths[0], ToPPI, FromPPI);
    FColWidths[1] = MulDiv(FColWidths[1], ToPPI, FromPPI);
    TCustomControl::AutoAdjustLayout(FromPPI, ToPPI);
    // The editor was scaled about its own origin; it belongs on its cell.
    PlaceEditor();
}

TRect TValueListEditor::ClientRect() const
{
    // Once there is a window, Windows gives the area left beside the scroll bar and inside the
    // sunken edge.
    if (!FHandle) return TCustomControl::ClientRect();
    RECT R;
    GetClientRect(FHandle, &R);
    return {0, 0, R.right, R.bottom};
}

// ---- rows

TValueListEditor::TRow& TValueListEditor::RowAt(int ARow)
{
    // The title row is refused here, so callers that allow row 0 must handle it first. With three
    // pairs RowCount is 4, rows 1 to 3 are valid and row 3 is FRows[2].
    if (ARow < 1 || ARow >= RowCount())
        throw EArgumentOutOfRange("Row index (" + std::to_string(ARow) + ") out of bounds");
    return FRows[static_cast<size_t>(ARow - 1)];
}

const TValueListEditor::TRow& TValueListEditor::RowAt(int ARow) const
{
    // Casting const away is only a way to share the lookup; the other overload changes nothing.
    return const_cast<TValueListEditor*>(this)->RowAt(ARow);
}

int TValueListEditor::InsertRow(const std::string& Key, const std::string& Value, bool Append)
{
    if (KeyUnique && FindRow(Key) >= 0) throw EArgumentException("Duplicate key: " + Key);
    // Without Append the new row goes in front of the current one. With three pairs and FRow 2,
    // appending gives row 4, while inserting gives row 2 and moves FRow to 3, so the same pair
    // stays current.
    const int At = Append || FRow < 1 ? RowCount() : FRow;
    FRows.insert(FRows.begin() + (At - 1), TRow{Key, Value, {}});
    if (FRow < 1)
        FRow = 1;
    else if (At <= FRow && !Append)
        ++FRow;
    UpdateScrollBar();
    LoadEditor();
    Invalidate();
    return At;
}

void TValueListEditor::DeleteRow(int ARow)
{
    // Called for its range check alone, before anything is erased.
    RowAt(ARow);
    FRows.erase(FRows.begin() + (ARow - 1));
    // Deleting the last row moves the selection up; with no rows left FRow becomes 0 and Editor()
    // returns null.
    if (FRow >= RowCount()) FRow = RowCount() - 1;
    // Clamps the top row again for the shorter list. It returns early when nothing changes, hence
    // the separate scroll bar update.
    SetTopRow(FTopRow);
    UpdateScrollBar();
    LoadEditor();
    Invalidate();
}

const std::string& TValueListEditor::Keys(int ARow) const
{
    return RowAt(ARow).Key;
}

int TValueListEditor::FindRow(const std::string& Key) const
{
    // Finds the first match. With KeyUnique off, later rows with the same key can't be reached by
    // key.
    for (size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].Key == Key) return static_cast<int>(i) + 1;
    return -1;
}

std::string TValueListEditor::Values(const std::string& Key) const
{
    const int R = FindRow(Key);
    // A missing key and a key with an empty value both give an empty string; FindRow tells them
    // apart.
    return R < 0 ? std::string() : FRows[static_cast<size_t>(R - 1)].Value;
}

void TValueListEditor::SetValues(const std::string& Key, const std::string& Value)
{
    const int R = FindRow(Key);
    if (R < 0)
        InsertRow(Key, Value, true);
    else
        SetCells(1, R, Value);
}

std::string TValueListEditor::Cells(int ACol, int ARow) const
{
    if (ACol < 0 || ACol > 1) throw EArgumentOutOfRange("Column index (" + std::to_string(ACol) + ") out of bounds");
    // Must come before RowAt, which throws for row 0.
    if (ARow == 0) return TitleCaptions[ACol];
    const TRow& R = RowAt(ARow);
    return ACol == 0 ? R.Key : R.Value;
}

void TValueListEditor::SetCells(int ACol, int ARow, const std::string& Value)
{
    if (ACol < 0 || ACol > 1) throw EArgumentOutOfRange("Column index (" + std::to_string(ACol) + ") out of bounds");
    if (ARow == 0)
        TitleCaptions[ACol] = Value;
    else
        (ACol == 0 ? RowAt(ARow).Key : RowAt(ARow).Value) = Value;
    // The editor covers this cell. Left alone it would go on showing the old text, and the next
    // commit would write that back.
    if (ARow == FRow && ACol == 1) LoadEditor();
    Invalidate();
}

TItemProp& TValueListEditor::ItemProps(int ARow)
{
    // Changes made through the reference run no code, so the editor follows only at the next
    // LoadEditor. Adding or deleting rows can leave the reference dangling.
    return RowAt(ARow).Props;
}

TItemProp& TValueListEditor::ItemProps(const std::string& Key)
{
    const int R = FindRow(Key);
    if (R < 0) throw EArgumentException("Unknown key: " + Key);
    return RowAt(R).Props;
}

// ---- geometry

int TValueListEditor::DefaultRowHeight() const
{
    // As high as an edit or drop-down box, which sit in the rows.
    return MeasureText("").cy + Scale96ToForm(8);
}

// The value column's stored width is only a minimum. With stored widths of 100 and 50, a client
// width of 300 gives it 200, and one of 120 gives it 50.
int TValueListEditor::ColWidths(int ACol) const
{
    if (ACol == 0) return FColWidths[0];
    // The value column takes what the key column leaves.
    return std::max(FColWidths[1], ClientWidth() - FColWidths[0]);
}

void TValueListEditor::SetColWidths(int ACol, int Value)
{
    if (ACol < 0 || ACol > 1) throw EArgumentOutOfRange("Column index (" + std::to_string(ACol) + ") out of bounds");
    // The lower limit keeps a column from vanishing.
    FColWidths[ACol] = std::max(Scale96ToForm(8), Value);
    PlaceEditor();
    Invalidate();
}

void TValueListEditor::AutoSizeColumn(int ACol)
{
    int W = MeasureText(Cells(ACol, 0)).cx;
    for (int R = 1; R < RowCount(); ++R) W = std::max(W, MeasureText(Cells(ACol, R)).cx);
    // The extra 8 matches the padding of 4 that DrawCell leaves on each side of the text.
    SetColWidths(ACol, W + Scale96ToForm(8));
}

int TValueListEditor::VisibleRows() const
{
    const int H = DefaultRowHeight();
    // Counts whole rows below the title and gives at least 1, which paging relies on. With rows 20
    // high and a client height of 110 that is (110 - 20) / 20 = 4.
    return std::max(1, (ClientHeight() - H) / H);
}

TRect TValueListEditor::CellRect(int ACol, int ARow) const
{
    const int H = DefaultRowHeight();
    // The top row lies right under the title. With FTopRow 3 and a height of 20, row 5 starts at
    // (5 - 3 + 1) * 20 = 60. A row scrolled off above gets 0 or less, so callers check that it is
    // in view.
    const int Y = ARow == 0 ? 0 : (ARow - FTopRow + 1) * H;
    const int X = ACol == 0 ? 0 : FColWidths[0];
    return Bounds(X, Y, ColWidths(ACol), H);
}

void TValueListEditor::SetTopRow(int Value)
{
    // The last top row that still fills the view: ten pairs make RowCount 11, and with 4 visible
    // rows the limit is 7, showing rows 7 to 10.
    const int Last = std::max(1, RowCount() - VisibleRows());
    Value = std::clamp(Value, 1, Last);
    if (Value == FTopRow) return;
    FTopRow = Value;
    UpdateScrollBar();
    PlaceEditor();
    Invalidate();
}

void TValueListEditor::UpdateScrollBar()
{
    if (!FHandle) return;
    // SIF_DISABLENOSCROLL grays the bar instead of hiding it when all rows fit, so the client
    // width does not jump.
    SCROLLINFO SI{sizeof(SI), SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL, 0, 0, 0, 0, 0};
    SI.nMin = 1;
    SI.nMax = std::max(1, RowCount() - 1);
    // Windows limits the position to nMax - nPage + 1, which agrees with SetTopRow: 10 - 4 + 1 = 7
    // for ten pairs and 4 visible rows.
    SI.nPage = static_cast<UINT>(VisibleRows());
    SI.nPos = FTopRow;
    SetScrollInfo(FHandle, SB_VERT, &SI, TRUE);
}

void TValueListEditor::Resize()
{
    TCustomControl::Resize();
    // Returns early if the top row may stay, so the two calls below are still needed for the new
    // page size and column width.
    SetTopRow(FTopRow);
    UpdateScrollBar();
    PlaceEditor();
}

// ---- the editor

TWinControl* TValueListEditor::Editor() const
{
    // The result is also null before the first LoadEditor, which creates both controls.
    if (FRow < 1) return nullptr;
    if (RowAt(FRow).Props.EditStyle == esPickList) return FPick;
    return FEdit;
}

void TValueListEditor::SetRow(int Value)
{
    if (FRows.empty()) return;
    Value = std::clamp(Value, 1, RowCount() - 1);
    if (Value == FRow) return;
    // Must run before FRow changes, as it writes to the row FRow names. Its result is not used:
    // after a refused entry the old value stands and the move goes on.
    CommitEditor();
    FRow = Value;
    // Scrolls just far enough. With 4 visible rows from row 1, going to row 6 makes row 3 the top
    // one.
    if (FRow < FTopRow)
        SetTopRow(FRow);
    else if (FRow >= FTopRow + VisibleRows())
        SetTopRow(FRow - VisibleRows() + 1);
    LoadEditor();
    Invalidate();
    if (OnSelection) OnSelection(this);
}

// Replaces whatever the editor holds with the stored value, so typed text that should be kept has
// to be committed first.
void TValueListEditor::LoadEditor()
{
    if (Destroying()) return;
    if (!FEdit) {
        FEdit = new TEdit(this);
        FEdit->OnKeyDown = [this](TObject*, uint16_t& Key, TShiftState Shift) { EditorKeyDown(Key, Shift); };
        FEdit->OnExit = [this](TObject*) { CommitEditor(); };
        FEdit->SetParent(this);
        FPick = new TComboBox(this);
        FPick->OnKeyDown = FEdit->OnKeyDown;
        FPick->OnExit = FEdit->OnExit;
        FPick->OnSelect = [this](TObject*) { CommitEditor(); };
        FPick->SetParent(this);
    }
    // While this is set CommitEditor returns at once, so an event raised by filling the controls
    // can't store half-loaded text.
    FLoading = true;
    TWinControl* Shown = Editor();
    if (FRow >= 1) {
        const TRow& R = RowAt(FRow);
        if (Shown == FPick) {
            // A copy, so that OnGetPickList can change the choices for this display without
            // touching the row's own list.
            std::vector<std::string> Choices = R.Props.PickList;
            if (OnGetPickList) OnGetPickList(this, R.Key, Choices);
            FPick->Items.Assign(std::move(Choices));
        }
        Shown->SetText(R.Value);
        FEdit->SetReadOnly(R.Props.ReadOnly);
        // A combo box has no read-only mode and is disabled instead; the edit stays enabled, so
        // its text can still be selected and copied.
        Shown->SetEnabled(!R.Props.ReadOnly || Shown == FEdit);
    }
    FLoading = false;
    FEdit->SetVisible(Shown == FEdit);
    FPick->SetVisible(Shown == FPick);
    PlaceEditor();
}

void TValueListEditor::PlaceEditor()
{
    TWinControl* E = Editor();
    if (!E) return;
    const TRect R = CellRect(1, FRow);
    // A row out of view has no cell to sit on: its rectangle would fall on the title or below the
    // last full row.
    const bool InView = FRow >= FTopRow && FRow < FTopRow + VisibleRows();
    E->SetVisible(InView);
    if (!InView) return;
    E->SetBounds(R.Left, R.Top, std::max(1, R.Width()), R.Height());
}

bool TValueListEditor::CommitEditor()
{
    TWinControl* E = Editor();
    if (!E || FLoading) return true;
    // Refers into FRows, so the validation handler must not add or delete rows while it runs.
    TRow& R = RowAt(FRow);
    std::string NewValue = E->Text();
    if (NewValue == R.Value) return true;
    const int CommitRow = FRow;
    try {
        // Runs only for changed text and may refuse it by throwing.
        if (OnValidateEntry) OnValidateEntry(this, 1, CommitRow, R.Value, NewValue);
    } catch (...) {
        // Puts the stored value back and reports the error here, so that the exception does not
        // escape into the key, focus or selection code that asked for the commit.
        FLoading = true;
        E->SetText(R.Value);
        FLoading = false;
        Application().HandleException(this);
        return false;
    }
    R.Value = NewValue;
    // Differs when the validation handler has altered the value; the editor then shows what was
    // stored.
    if (E->Text() != NewValue) {
        FLoading = true;
        E->SetText(NewValue);
        FLoading = false;
    }
    Invalidate();
    return true;
}

void TValueListEditor::EditorKeyDown(uint16_t& Key, TShiftState Shift)
{
    if (Shift & (ssAlt | ssCtrl)) return;
    if (Key == VK_RETURN) {
        CommitEditor();
        // A key set to 0 counts as handled, which KeyDown checks as well.
        Key = 0;
        return;
    }
    // The pick list's own arrows step its choices.
    if (Editor() == FPick && !(Shift & ssShift) && FPick->DroppedDown()) return;
    if (Key == VK_UP || Key == VK_DOWN || Key == VK_PRIOR || Key == VK_NEXT) {
        const int Step = Key == VK_UP ? -1 : Key == VK_DOWN ? 1 : Key == VK_PRIOR ? -VisibleRows() : VisibleRows();
        // SetRow clamps, so a page step past either end stops at the first or last row.
        SetRow(FRow + Step);
        // The new row may use the other kind of editor, so the focus has to follow.
        if (TWinControl* E = Editor(); E && E->CanFocus()) E->SetFocus();
        Key = 0;
    }
}

bool TValueListEditor::WantsKey(uint16_t Key) const
{
    return Key == VK_RETURN;
}

void TValueListEditor::KeyDown(uint16_t& Key, TShiftState Shift)
{
    TCustomControl::KeyDown(Key, Shift);
    if (Key) EditorKeyDown(Key, Shift);
}

void TValueListEditor::DoEnter()
{
    TCustomControl::DoEnter();
    // The grid passes its focus on to the editor: the editor is always shown.
    if (TWinControl* E = Editor(); E && E->CanFocus()) E->SetFocus();
}

// ---- mouse and scrolling

bool TValueListEditor::OnColumnLine(int X) const
{
    return std::abs(X - FColWidths[0]) <= Scale96ToForm(3);
}

void TValueListEditor::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft) return;
    // Tested before the title row is ruled out, so the column line can be dragged at any height.
    if (OnColumnLine(X)) {
        FSizing = true;
        return;
    }
    const int H = DefaultRowHeight();
    if (Y < H) return;
    // Reverses CellRect: with FTopRow 3 and rows 20 high, a click at 65 gives 3 + 3 - 1 = 5, the
    // row drawn from 60 to 80.
    const int R = FTopRow + Y / H - 1;
    if (R >= 1 && R < RowCount()) SetRow(R);
    if (TWinControl* E = Editor(); E && E->CanFocus()) E->SetFocus();
}

void TValueListEditor::MouseMove(TShiftState Shift, int X, int Y)
{
    TCustomControl::MouseMove(Shift, X, Y);
    // Keeps the column line short of the right edge, where it can still be grabbed.
    if (FSizing) SetColWidths(0, std::min(X, ClientWidth() - Scale96ToForm(8)));
    ::SetCursor(LoadCursorW(nullptr, FSizing || OnColumnLine(X) ? IDC_SIZEWE : IDC_ARROW));
}

void TValueListEditor::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomControl::MouseUp(Button, Shift, X, Y);
    FSizing = false;
}

bool TValueListEditor::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos)
{
    if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
    // A wheel notch is 120, so it scrolls three rows; turning away from the user gives a positive
    // delta and moves towards the first row.
    SetTopRow(FTopRow - WheelDelta / 40);
    return true;
}

void TValueListEditor::WndProc(TMessage& M)
{
    // LParam is zero for the window's own scroll bar; a scroll bar control would pass its handle.
    if (M.Msg == WM_VSCROLL && M.LParam == 0) {
        SCROLLINFO SI{sizeof(SI), SIF_ALL, 0, 0, 0, 0, 0};
        GetScrollInfo(FHandle, SB_VERT, &SI);
        int Top = FTopRow;
        switch (LOWORD(M.WParam)) {
        case SB_LINEUP:
            --Top;
            break;
        case SB_LINEDOWN:
            ++Top;
            break;
        case SB_PAGEUP:
            Top -= VisibleRows();
            break;
        case SB_PAGEDOWN:
            Top += VisibleRows();
            break;
        // The rows follow the thumb while it is dragged.
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            // Read from GetScrollInfo because the message itself carries only 16 bits of the
            // position.
            Top = SI.nTrackPos;
            break;
        case SB_TOP:
            Top = 1;
            break;
        case SB_BOTTOM:
            // Deliberately past the limit; SetTopRow clamps it to the last full view.
            Top = RowCount();
            break;
        default:
            break;
        }
        SetTopRow(Top);
        M.Result = 0;
        return;
    }
    TCustomControl::WndProc(M);
}

// ---- painting

void TValueListEditor::DrawCell(TCanvas& C, int ACol, int ARow, const std::string& Text)
{
    const TRect R = CellRect(ACol, ARow);
    const bool Title = ARow == 0;
    const bool Current = ARow == FRow;
    C.Font.Assign(Font());
    C.Brush.Style = bsSolid;
    // Only the key cell is highlighted, since the editor covers the value cell of the current row.
    C.Brush.Color = Title ? clBtnFace : Current && ACol == 0 ? clHighlight : clWindow;
    C.Font.SetColor(Title ? clBtnText : Current && ACol == 0 ? clHighlightText : clWindowText);
    if (!IsEnabled()) C.Font.SetColor(clGrayText);
    // Called after the default colours are set and before the fill, so a handler can override
    // them; title cells are left out.
    if (!Title && OnPrepareCanvas) OnPrepareCanvas(this, ACol, ARow);
    C.FillRect(R);
    C.Brush.Style = bsClear;
    TTextStyle S;
    S.Layout = tlCenter;
    S.EndEllipsis = true;
    const int Pad = Scale96ToForm(4);
    C.TextRect(Bounds(R.Left + Pad, R.Top, std::max(0, R.Width() - 2 * Pad), R.Height()), R.Left + Pad, R.Top, Text, S);
    C.Pen.Color = clBtnShadow;
    // Each cell draws only its bottom and right lines, so neighbours do not double them.
    C.MoveTo(R.Left, R.Bottom - 1);
    C.LineTo(R.Right, R.Bottom - 1);
    C.MoveTo(R.Right - 1, R.Top);
    C.LineTo(R.Right - 1, R.Bottom);
}

void TValueListEditor::Paint()
{
    TCanvas& C = Canvas();
    for (int Col = 0; Col < 2; ++Col) DrawCell(C, Col, 0, TitleCaptions[Col]);
    // Goes one row beyond the full ones to paint a row cut off at the bottom. With 4 visible rows
    // from row 1, row 5 is drawn too.
    const int Last = std::min(RowCount() - 1, FTopRow + VisibleRows());
    for (int R = FTopRow; R <= Last; ++R)
        for (int Col = 0; Col < 2; ++Col) DrawCell(C, Col, R, Cells(Col, R));
}

} // namespace platform

/*
 * Sizes forms to their content and work area, and lays a dialog out on its first show. The
 * operations on any form copy its state into a TFormFit, let an overload work on that copy, and
 * write the result back through Apply. In an auto-sizing dialog the order matters: columns are
 * aligned before pages are measured, and the dialog takes its own size only after both. A dialog
 * of fixed size just has its width checked against its button row and its auto-sized top and
 * bottom children.
 */
#include "GUI.DialogBase.h"

#include <algorithm>

#include "Forms.ComCtrls.h"
#include "Forms.ExtCtrls.h"
#include "Forms.ToolBar.h"
#include "Forms.Win32.h"

namespace platform {

namespace {

// Built on first use, so it can be set even while other units' statics are being initialised.
// Until SetButtonRowTest stores a test it is empty, and no child counts as a button row.
TDialogBase::TButtonRowTest& ButtonRowTest()
{
    static TDialogBase::TButtonRowTest Test;
    return Test;
}

// The frame around the client area; 0 while the window cannot be read.
TSize FormFrame(TCustomForm& Form)
{
    if (!Form.HandleAllocated()) return {};
    RECT W, C;
    // A client rectangle starts at 0,0, so its right and bottom are its size: a window from 100 to
    // 516 with a client width of 400 has a frame width of 16.
    if (!GetWindowRect(Form.Handle(), &W) || !GetClientRect(Form.Handle(), &C)) return {};
    // The window's own two rectangles: the form's size may not have reached the window yet.
    return {std::max(0, static_cast<int>((W.right - W.left) - C.right)),
            std::max(0, static_cast<int>((W.bottom - W.top) - C.bottom))};
}

TFormFit FitOf(TCustomForm& Form)
{
    TFormFit F;
    F.WorkArea = FormWorkArea(Form);
    F.Frame = FormFrame(Form);
    F.AutoSize = Form.AutoSize();
    F.Left = Form.Left();
    F.Top = Form.Top();
    F.Width = Form.Width();
    F.Height = Form.Height();
    F.Constraints = Form.Constraints;
    return F;
}

void Apply(TCustomForm& Form, const TFormFit& F)
{
    // The constraints go in before the bounds, so that the new size is not held to the old limits.
    Form.Constraints = F.Constraints;
    Form.SetBounds(F.Left, F.Top, F.Width, F.Height);
    if (Form.AutoSize()) Form.AdjustSize();
}

int PreferredWidth(TControl& C)
{
    int W = 0, H = 0;
    C.GetPreferredSize(W, H);
    return W;
}

bool IsTwoColumnPanel(const TControl& C)
{
    const auto* P = dynamic_cast<const TCustomPanel*>(&C);
    return P && P->ChildSizing.Layout == cclLeftToRightThenTopToBottom && P->ChildSizing.ControlsPerLine == 2;
}

void CollectColumnPanels(TWinControl& Parent, std::vector<TWinControl*>& Panels)
{
    for (int i = 0; i < Parent.ControlCount(); ++i) {
        auto* W = dynamic_cast<TWinControl*>(Parent.Controls(i));
        if (!W) continue;
        // A two-column panel is not searched further: panels nested in it count as contents of its
        // cells and take no part in the shared columns.
        if (IsTwoColumnPanel(*W))
            Panels.push_back(W);
        else
            CollectColumnPanels(*W, Panels);
    }
}

int NeededWidth(TControl& C)
{
    if (auto* W = dynamic_cast<TWinControl*>(&C)) W->HandleNeeded(); // the preferred size of a window is its own
    return ColumnNeededWidth(C.AutoSize(), PreferredWidth(C), C.Width(), C.Constraints.MinWidth);
}

} // namespace

// ---- sizing operations on any form

TRect FormWorkArea(TCustomForm& Form)
{
    if (Form.HandleAllocated()) return Screen().MonitorFromWindow(Form.Handle()).WorkareaRect;
    return Screen().WorkAreaRect();
}

TSize MaxFormSize(TCustomForm& Form)
{
    return MaxFormSize(FormWorkArea(Form), FormFrame(Form));
}

void FitFormToWorkArea(TCustomForm& Form)
{
    TFormFit F = FitOf(Form);
    FitFormToWorkArea(F);
    Apply(Form, F);
}

void EnsureFormWidth(TCustomForm& Form, int Width)
{
    TFormFit F = FitOf(Form);
    EnsureFormWidth(F, Width);
    Apply(Form, F);
}

void FitFormToToolBar(TCustomForm& Form, TToolBar& ToolBar)
{
    if (ToolBar.ButtonCount() == 0) return;
    // The huge width keeps the buttons from wrapping, so the result is the length of one single
    // row. The left edge of the first button is added below because the row starts there.
    const int Row = ToolBar.WrapButtonsSize(32767).cx;
    EnsureFormWidth(Form, ToolBar.Buttons(0)->Left() + FullWidthNeed(Row, ToolBar.BorderSpacing, Form.BorderWidth()));
}

// ---- TDialogBase

TDialogBase::TButtonRowTest TDialogBase::SetButtonRowTest(TButtonRowTest Test)
{
    TButtonRowTest Old = std::move(ButtonRowTest());
    // The move above leaves the stored function in an unspecified state, so it must be assigned
    // before anyone calls it.
    ButtonRowTest() = std::move(Test);
    return Old;
}

TDialogBase::TDialogBase(TComponent* AOwner) : TForm(AOwner)
{
    // Designed at 96 DPI: loading scales it with the form.
    SetBorderWidth(DialogBorderWidth(96));
}

void TDialogBase::DoShow()
{
    TForm::DoShow();
    if (FLaidOut) return;
    // Set before the layout runs, so a show triggered from within it cannot start it again. If the
    // layout throws, it is not repeated on a later show either.
    FLaidOut = true;
    FirstShowLayout();
}

void TDialogBase::FirstShowLayout()
{
    if (!AutoSize()) {
        FitFullWidthControls();
        return;
    }
    FitColumns();
    FitPageControls(this);
    // Overrides see fitted columns and pages, and can still change the content because the dialog
    // is sized afterwards.
    PrepareLayout();
    AdjustSize();
    ApplyPosition();
    // Comes last, since both the new size and the new position can put an edge outside the work
    // area.
    FitFormToWorkArea(*this);
}

void TDialogBase::FitFullWidthControls()
{
    const TButtonRowTest& IsRow = ButtonRowTest();
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* C = Controls(i);
        if (!C->Visible()) continue;
        // Calling an empty std::function throws, so the test is checked for presence first.
        const bool Row = IsRow && IsRow(*C);
        if (!Row && !(C->AutoSize() && (C->Align() == alTop || C->Align() == alBottom))) continue;
        // Each call starts from the width the previous one left, so the children's needs are met
        // one after another without collecting a maximum.
        EnsureFormWidth(*this, FullWidthNeed(PreferredWidth(*C), C->BorderSpacing, BorderWidth()));
    }
}

void TDialogBase::FitColumns()
{
    std::vector<TWinControl*> Panels;
    CollectColumnPanels(*this, Panels);
    // A single panel has no other to line up with, so its minimum widths stay untouched.
    if (Panels.size() < 2) return;
    std::vector<std::vector<TColumnCell>> Cells;
    for (TWinControl* P : Panels) {
        std::vector<TColumnCell>& Row = Cells.emplace_back();
        int Number = 0;
        for (int i = 0; i < P->ControlCount(); ++i) {
            TControl* C = P->Controls(i);
            TColumnCell Cell;
            Cell.Visible = C->Visible();
            Cell.Fill = C->BorderSpacing.CellAlignHorizontal == ccaFill;
            // The number advances for visible children only, because the right side is skipped for
            // hidden ones. With a label, a hidden edit and a visible edit, the last gets number 1
            // and so belongs to the second column.
            if (Cell.Visible && TakesColumnPart(Number++, Cell.Fill)) Cell.Needed = NeededWidth(*C);
            Row.push_back(Cell);
        }
    }
    int Widths[2] = {0, 0};
    SharedColumnWidths(Cells, Widths);
    for (TWinControl* P : Panels) {
        int Number = 0;
        for (int i = 0; i < P->ControlCount(); ++i) {
            TControl* C = P->Controls(i);
            if (!C->Visible()) continue;
            // The numbering must match the first pass, or a width would go to the wrong column. It
            // is read before the increment below: the fourth visible child has number 3 and takes
            // Widths[1].
            const int Column = Number % 2;
            if (TakesColumnPart(Number++, C->BorderSpacing.CellAlignHorizontal == ccaFill))
                C->Constraints.MinWidth = Widths[Column];
        }
        P->ReAlign();
    }
}

void TDialogBase::FitPageControls(TWinControl* Control)
{
    // Children go first, so that an inner page control has already grown when the page around it
    // is measured.
    for (int i = 0; i < Control->ControlCount(); ++i)
        if (auto* W = dynamic_cast<TWinControl*>(Control->Controls(i))) FitPageControls(W);
    if (dynamic_cast<TNotebook*>(Control) || dynamic_cast<TPageControl*>(Control)) FitPageControl(Control);
}

void TDialogBase::FitPageControl(TWinControl* Control)
{
    auto* Book = dynamic_cast<TNotebook*>(Control);
    auto* Pages = dynamic_cast<TPageControl*>(Control);
    if (!Book && !Pages) return;
    const int Active = Book ? Book->PageIndex() : Pages->TabIndex();
    const int Count = Book ? Book->PageCount() : Pages->PageCount();
    if (Active < 0) return;
    auto Page = [&](int i) -> TWinControl* {
        if (Book) return Book->Page(i);
        return Pages->Pages(i);
    };
    auto Select = [&](int i) {
        if (Book)
            Book->SetPageIndex(i);
        else
            Pages->SetActivePageIndex(i);
    };
    TNotifyEvent SavedChange;
    std::function<void(TObject*, bool&)> SavedChanging;
    if (Pages) {
        SavedChange = std::move(Pages->OnChange);
        SavedChanging = std::move(Pages->OnChanging);
        // A moved-from function object need not be empty, so both handlers are cleared explicitly;
        // otherwise they could run for the page switches below.
        Pages->OnChange = nullptr;
        Pages->OnChanging = nullptr;
    }
    // Moves the saved handlers back, so it may run only once: either in the catch block or after
    // it, never both.
    auto Restore = [&] {
        if (!Pages) return;
        Pages->OnChange = std::move(SavedChange);
        Pages->OnChanging = std::move(SavedChanging);
    };
    try {
        TSize Largest;
        for (int i = 0; i < Count; ++i) {
            Select(i);
            int W = 0, H = 0;
            Page(i)->GetPreferredSize(W, H);
            // Width and height are maximised separately: pages of 300 by 200 and 250 by 260 give
            // 300 by 260.
            Largest = {std::max(Largest.cx, W), std::max(Largest.cy, H)};
        }
        // The original page returns before the sizes are read, because its client size is passed
        // along with the control's outer size.
        Select(Active);
        const int Tabs = Pages ? Pages->TabRowWidth() : 0;
        const TWinControl* Shown = Page(Active);
        const TSize Size =
            GrowToLargestPage({Control->Width(), Control->Height()}, {Shown->ClientWidth(), Shown->ClientHeight()},
                              Largest, Tabs, Control->Constraints);
        Control->SetBounds(Control->Left(), Control->Top(), Size.cx, Size.cy);
    } catch (...) {
        Restore();
        throw;
    }
    Restore();
}

} // namespace platform

/*
 * Widens the spacing of a settings page at run time and finds the page a control sits on.
 * LoosenPageLayout runs three passes over the page's controls, for indentation, stacking and side
 * margins, each using the gap from LayoutGap. The passes add to the values they find, so a second
 * call on the same page would add the gaps again.
 */
#include "GUI.PageNav.h"

#include "Forms.ExtCtrls.h"
#include "Forms.Forms.h"

#include <vector>

namespace tallyra {

using namespace platform;

int LayoutGap(const TControl* Control)
{
    const TCustomForm* Form = Control ? GetParentForm(Control) : nullptr;
    const int PixelsPerInch = Form ? Form->PixelsPerInch() : Screen().PixelsPerInch();
    // Five pixels at 96 per inch, rounded to the nearest whole by the added 48: 144 per inch gives
    // (720 + 48) / 96 = 8.
    return (5 * PixelsPerInch + 48) / 96;
}

TPage* FindParentPage(TControl* Control)
{
    if (!Control || !Control->Visible()) return nullptr;
    for (TControl* Parent = Control->Parent(); Parent; Parent = Parent->Parent()) {
        // The page is tested before its visibility, so a control on a hidden page still finds it,
        // while a hidden parent in between gives null.
        if (auto* Page = dynamic_cast<TPage*>(Parent)) return Page;
        if (!Parent->Visible()) return nullptr;
    }
    return nullptr;
}

bool IsGridPanel(const TControl* Control)
{
    const auto* Panel = dynamic_cast<const TCustomPanel*>(Control);
    return Panel && Panel->ChildSizing.Layout != cclNone;
}

namespace {

bool IsPanelWithChildren(const TControl* Control)
{
    const auto* Panel = dynamic_cast<const TCustomPanel*>(Control);
    return Panel && Panel->ControlCount() > 0;
}

// The parent's layout waits for the pass to end, then runs once.
class TAlignPause {
public:
    explicit TAlignPause(TWinControl* Control) : FControl(Control) { FControl->DisableAlign(); }
    ~TAlignPause() { FControl->EnableAlign(); }

private:
    TWinControl* FControl;
};

void IndentChildren(TWinControl* Parent, int Gap)
{
    TAlignPause Pause(Parent);
    for (int I = 0; I < Parent->ControlCount(); ++I) {
        TControl* C = Parent->Controls(I);
        // An auto-sized grid places its own children, so the gap goes into its spacing and the
        // children are left alone.
        if (IsGridPanel(C) && C->AutoSize()) {
            auto* Grid = static_cast<TWinControl*>(C);
            Grid->ChildSizing.HorizontalSpacing += Gap;
            Grid->ChildSizing.VerticalSpacing += Gap;
        } else if (IsPanelWithChildren(C)) {
            IndentChildren(static_cast<TWinControl*>(C), Gap);
            // The children have just moved right, so a panel with a free right edge grows by the
            // same gap to keep room for them.
            if (C->Align() == alNone && !(C->Anchors() & akRight)) C->SetWidth(C->Width() + Gap);
        } else if (C->Align() != alNone) {
            C->BorderSpacing.Left += Gap;
        } else if (C->Anchors() & akLeft) {
            // A control anchored to the parent's side moves through its border spacing, and one
            // without a side control through Left. One anchored to a sibling is skipped, as it
            // follows that sibling.
            const TControl* Side = C->AnchorSideLeft().Control;
            if (Side == Parent)
                C->BorderSpacing.Left += Gap;
            else if (!Side)
                C->SetLeft(C->Left() + Gap);
        }
    }
}

void AddSideMargins(TWinControl* Parent, int Gap)
{
    TAlignPause Pause(Parent);
    for (int I = 0; I < Parent->ControlCount(); ++I) {
        TControl* C = Parent->Controls(I);
        // Nested panels get margins inside as well as their own, so the gaps add up with depth; a
        // grid's children are not visited.
        if (IsPanelWithChildren(C) && !IsGridPanel(C)) AddSideMargins(static_cast<TWinControl*>(C), Gap);
        const TAlign A = C->Align();
        const bool Left =
            A == alTop || A == alBottom || A == alClient || A == alLeft || (A == alNone && (C->Anchors() & akLeft));
        const bool Right =
            A == alTop || A == alBottom || A == alClient || A == alRight || (A == alNone && (C->Anchors() & akRight));
        if (A == alNone && C->Anchors() == DefaultAnchors) continue; // placed, not fixed to a side
        if (Left) C->BorderSpacing.Left += Gap;
        if (Right) C->BorderSpacing.Right += Gap;
    }
}

} // namespace

void LoosenIndentation(TWinControl* Page)
{
    IndentChildren(Page, LayoutGap(Page));
}

void LoosenStacking(TWinControl* Page)
{
    const int Gap = LayoutGap(Page);
    // The panels are gathered first and grown afterwards, so that the search for neighbours
    // measures positions no earlier growth has shifted.
    std::vector<TControl*> Grow;
    for (int I = 0; I < Page->ControlCount(); ++I) {
        TControl* C = Page->Controls(I);
        if (C->Align() != alTop || C->AutoSize() || !dynamic_cast<TCustomPanel*>(C)) continue;
        // The nearest top- or client-aligned sibling below it.
        TControl* Below = nullptr;
        for (int J = 0; J < Page->ControlCount(); ++J) {
            TControl* S = Page->Controls(J);
            if (S == C || (S->Align() != alTop && S->Align() != alClient) || S->Top() < C->Top() + C->Height())
                continue;
            if (!Below || S->Top() < Below->Top()) Below = S;
        }
        // Only a panel whose lower neighbour already keeps at least one gap above it grows;
        // tightly stacked panels stay together.
        if (Below && Below->BorderSpacing.SpaceTop() >= Gap) Grow.push_back(C);
    }
    TAlignPause Pause(Page);
    for (TControl* C : Grow) C->SetHeight(C->Height() + Gap);
}

void LoosenSideMargins(TWinControl* Page)
{
    AddSideMargins(Page, LayoutGap(Page));
}

void LoosenPageLayout(TWinControl* Page)
{
    LoosenIndentation(Page);
    LoosenStacking(Page);
    LoosenSideMargins(Page);
}

} // namespace tallyra

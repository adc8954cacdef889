/*
 * Loosens the spacing of settings pages, fills their HTML side bar and header, and draws frames
 * around controls found by a search. The Loosen functions walk a page's children and add a gap
 * scaled to the form's pixels per inch. HTML for the side bar and header goes through
 * ShowAccentHtml into one shared holder, which remembers each view's content and loads it again
 * when the accent colour has changed on activation. A TSearchMark follows its target's bounds and
 * lets go of it when the target is freed.
 */
#include "GUI.PageNav.h"

#include "Forms.ExtCtrls.h"
#include "Forms.Forms.h"
#include "GUI.FormHtmlView.h"
#include "GUI.LantraDraw.h"
#include "GUI.SharedStyle.h"
#include "Lantra.PaintBox.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace tallyra {

using namespace platform;

// Five pixels at 96 dpi, with 48 added to round to the nearest pixel: at 120 dpi 648 / 96 gives 6,
// at 144 dpi 768 / 96 gives 8. Without a control or a parent form the screen's density counts.
int LayoutGap(const TControl* Control)
{
    const TCustomForm* Form = Control ? GetParentForm(Control) : nullptr;
    const int PixelsPerInch = Form ? Form->PixelsPerInch() : Screen().PixelsPerInch();
    return (5 * PixelsPerInch + 48) / 96;
}

// Answers null when the control or a container between it and the page is hidden. The page is
// tested before its own visibility, so a control on a page that is not showing still finds it.
TPage* FindParentPage(TControl* Control)
{
    if (!Control || !Control->Visible()) return nullptr;
    for (TControl* Parent = Control->Parent(); Parent; Parent = Parent->Parent()) {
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

// Shifts the content of one container to the right, in the way its placement allows: a property
// that the layout would overwrite must not be used. The order of the cases matters, as an
// auto-sized grid is also a panel with children and has to be caught first.
void IndentChildren(TWinControl* Parent, int Gap)
{
    TAlignPause Pause(Parent);
    for (int I = 0; I < Parent->ControlCount(); ++I) {
        TControl* C = Parent->Controls(I);
        if (IsGridPanel(C) && C->AutoSize()) {
            auto* Grid = static_cast<TWinControl*>(C);
            Grid->ChildSizing.HorizontalSpacing += Gap;
            Grid->ChildSizing.VerticalSpacing += Gap;
        } else if (IsPanelWithChildren(C)) {
            IndentChildren(static_cast<TWinControl*>(C), Gap);
            // The children inside have moved right by Gap, so a panel of fixed width grows by as
            // much to keep room for them.
            if (C->Align() == alNone && !(C->Anchors() & akRight)) C->SetWidth(C->Width() + Gap);
        } else if (C->Align() != alNone) {
            C->BorderSpacing.Left += Gap;
        } else if (C->Anchors() & akLeft) {
            // A control anchored to a sibling gets nothing here, since it follows that sibling and
            // would otherwise be shifted twice.
            const TControl* Side = C->AnchorSideLeft().Control;
            if (Side == Parent)
                C->BorderSpacing.Left += Gap;
            else if (!Side)
                C->SetLeft(C->Left() + Gap);
        }
    }
}

// Adds Gap on each side that a control is fixed to, at every level of nested panels. Children of a
// grid panel are left out, because the grid places them; the grid itself still gets its margins.
void AddSideMargins(TWinControl* Parent, int Gap)
{
    TAlignPause Pause(Parent);
    for (int I = 0; I < Parent->ControlCount(); ++I) {
        TControl* C = Parent->Controls(I);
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

// Grows top-aligned panels of fixed height whose next sibling below already keeps at least Gap
// above it. The panels are collected before the first one changes, so that every comparison of Top
// and Height sees the same layout.
void LoosenStacking(TWinControl* Page)
{
    const int Gap = LayoutGap(Page);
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
        if (Below && Below->BorderSpacing.SpaceTop() >= Gap) Grow.push_back(C);
    }
    TAlignPause Pause(Page);
    for (TControl* C : Grow) C->SetHeight(C->Height() + Gap);
}

void LoosenSideMargins(TWinControl* Page)
{
    AddSideMargins(Page, LayoutGap(Page));
}

// Each step adds to the spacing already there, so a second call on the same page widens it again.
// A plain top-aligned label at 96 dpi ends with 5 + 5 = 10 more on the left, from indentation and
// margin, and 5 on the right.
void LoosenPageLayout(TWinControl* Page)
{
    LoosenIndentation(Page);
    LoosenStacking(Page);
    LoosenSideMargins(Page);
}

// ---- The program-wide accent watch

namespace {

constexpr int PaletteRule = 15;
constexpr int PaletteSearchMark = 5;

// The watch as a component, so that the views it loads tell it when they are freed.
class TAccentWatchHolder : public TComponent {
public:
    TAccentWatchHolder()
        : TComponent(nullptr),
          Watch([](void* View, const std::string& Html,
                   const std::string& Css) { static_cast<TFormHtmlView*>(View)->SetContent(Html, Css); },
                [] { return RefreshAccentColor(); })
    {
        // First in the list: the pages are in the new colour before other handlers look at them.
        Application().AddHandlerActivate(
            this, [this] { Watch.Activated(); }, true);
    }
    // Both registrations hold a pointer to this object, so they have to be withdrawn before it
    // goes.
    ~TAccentWatchHolder() override
    {
        Application().RemoveHandlerActivate(this);
        for (void* View : Views) static_cast<TComponent*>(View)->RemoveFreeNotification(this);
    }
    void Register(TFormHtmlView* View, const std::string& Html, const std::string& Css)
    {
        // A view shown again only replaces its content in the watch; it is listed, and asks for
        // the free notice, once.
        if (std::find(Views.begin(), Views.end(), View) == Views.end()) {
            Views.push_back(View);
            View->FreeNotification(this);
        }
        Watch.Register(View, Html, Css);
    }
    TAccentWatch Watch;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override
    {
        TComponent::Notification(AComponent, Operation);
        if (Operation != opRemove) return;
        // Only the address is compared, as the component is already being destroyed. It must equal
        // the address stored by Register as void*, so the TComponent base of a view has to sit at
        // its start.
        std::erase(Views, static_cast<void*>(AComponent));
        Watch.ViewFreed(AComponent);
    }

private:
    std::vector<void*> Views;
};

// Empty until the first ShowAccentHtml creates the holder, which then lives until the program's
// statics are destroyed.
std::unique_ptr<TAccentWatchHolder>& AccentWatch()
{
    static std::unique_ptr<TAccentWatchHolder> Holder;
    return Holder;
}

std::string PageHeaderStyle()
{
    return SharedBaseCss() + PageHeaderCss;
}

} // namespace

void ShowAccentHtml(TFormHtmlView* View, const std::string& Html, const std::string& Css)
{
    if (!View) return;
    auto& Holder = AccentWatch();
    if (!Holder) Holder = std::make_unique<TAccentWatchHolder>();
    Holder->Register(View, Html, Css);
}

void ShowNavHtml(TFormHtmlView* View, const std::string& Links)
{
    ShowAccentHtml(View, NavBodyHtml(Links), SideBarCss);
}

void ShowPageHeader(TFormHtmlView* View, const std::string& Icon, const std::string& Title,
                    const std::string& Description)
{
    ShowAccentHtml(View, PageHeaderHtml(Icon, Title, Description), PageHeaderStyle());
}

// A Selected outside the table, such as -1, marks no link and leaves the header's content as it
// is.
void UpdatePageNav(TFormHtmlView* SideBar, TFormHtmlView* Header, const std::vector<TSettingsPage>& Pages, int Selected)
{
    ShowNavHtml(SideBar, PageLinksHtml(Pages, Selected));
    if (Selected >= 0 && Selected < static_cast<int>(Pages.size()))
        ShowPageHeader(Header, Pages[static_cast<size_t>(Selected)].Icon, Pages[static_cast<size_t>(Selected)].Title,
                       Pages[static_cast<size_t>(Selected)].Description);
}

// Sizes side bar and header for the largest content of any page, so that neither changes size when
// the user switches pages. It loads trial content into both views and ends with UpdatePageNav,
// which puts the real content back. Width and minimum height only grow.
void FitPageNav(TFormHtmlView* SideBar, TFormHtmlView* Header, const std::vector<TSettingsPage>& Pages, int Selected)
{
    if (SideBar) {
        // Every link in its selected form: bold is the widest a link gets.
        ShowNavHtml(SideBar, PageLinksHtml(Pages, Selected, true));
        SideBar->SetWidth(std::max(SideBar->PreferredContentWidth(), SideBar->Width()));
    }
    int Tallest = 0;
    if (Header) {
        TWinControl* Parent = Header->Parent();
        // The header shows each page in turn for measuring; without the pause the parent could lay
        // itself out for every one.
        if (Parent) Parent->DisableAlign();
        for (const TSettingsPage& Page : Pages) {
            ShowPageHeader(Header, Page.Icon, Page.Title, Page.Description);
            Tallest = std::max(Tallest, Header->MeasureHeight());
        }
        if (Parent) Parent->EnableAlign();
    }
    UpdatePageNav(SideBar, Header, Pages, Selected);
    if (Header && Tallest > Header->Constraints.MinHeight) Header->Constraints.MinHeight = Tallest;
}

// Reaches the shapes the form owns, at whatever depth they are parented. The colour is picked for
// the dark or light state at the time of the call, so a switch needs another call.
void ApplyRuleColour(TCustomForm* Form)
{
    if (!Form) return;
    const TColor Rule = SharedColor(PaletteRule, IsBtnFaceDark());
    for (int I = 0; I < Form->ComponentCount(); ++I)
        if (auto* Shape = dynamic_cast<TShape*>(Form->Components(I))) Shape->SetLineColor(Rule);
}

// ---- Search marks

TSearchMark::TSearchMark(TComponent* AOwner, TControl* Target)
    : TGraphicControl(AOwner), FTarget(Target), FColor(SharedColor(PaletteSearchMark, IsBtnFaceDark()))
{
    SetEnabled(false); // the mouse reaches the control under it
    if (!FTarget) return;
    FTarget->FreeNotification(this);
    FTarget->AddHandlerBoundsChanged(this, [this] { UpdateBounds(); });
    SetParent(FTarget->Parent());
    // In a grid the target's place depends on the panel, and the mark is clipped to the panel's
    // client area, so its bounds are watched too.
    if (IsGridPanel(FTarget->Parent())) {
        FWatchedParent = FTarget->Parent();
        FWatchedParent->FreeNotification(this);
        FWatchedParent->AddHandlerBoundsChanged(this, [this] { UpdateBounds(); });
    }
    UpdateBounds();
}

TSearchMark::~TSearchMark()
{
    Detach();
}

// May run more than once: each pointer is cleared after its handlers are withdrawn, so the
// destructor finds nothing left to do after an earlier call.
void TSearchMark::Detach()
{
    if (FTarget) {
        FTarget->RemoveHandlerBoundsChanged(this);
        FTarget->RemoveFreeNotification(this);
        FTarget = nullptr;
    }
    if (FWatchedParent) {
        FWatchedParent->RemoveHandlerBoundsChanged(this);
        FWatchedParent->RemoveFreeNotification(this);
        FWatchedParent = nullptr;
    }
}

// The target's box widened by 3 scaled pixels and cut to the parent's client area: with Left = 2
// at 96 dpi, the mark starts at max(2 - 3, 0) = 0.
TRect TSearchMark::MarkBounds() const
{
    if (!FTarget || !FTarget->Parent()) return {};
    const int Pad = FTarget->Scale96ToForm(3);
    TRect R = FTarget->BoundsRect();
    R = {R.Left - Pad, R.Top - Pad, R.Right + Pad, R.Bottom + Pad};
    const TRect Client = FTarget->Parent()->ClientRect();
    return {std::max(R.Left, Client.Left), std::max(R.Top, Client.Top), std::min(R.Right, Client.Right),
            std::min(R.Bottom, Client.Bottom)};
}

void TSearchMark::UpdateBounds()
{
    if (!FTarget) return;
    const TRect R = MarkBounds();
    // A target wholly outside the client area gives a negative extent after the cut, which becomes
    // 0 here.
    SetBounds(R.Left, R.Top, std::max(0, R.Width()), std::max(0, R.Height()));
}

void TSearchMark::Paint()
{
    const int W = Width(), H = Height();
    // The frame runs from 1 to W - 1, so with a width or height of 2 or less nothing would be left
    // of it.
    if (W <= 2 || H <= 2) return;
    lantra::TLantraDrawingCanvas* D =
        FBitmap.BeginDrawScaled(Canvas().Handle(), W, H, lantra::ColorToWebColor(FColor, 0), 1.0f);
    if (!D) return;
    lantra::StrokeRoundRect(*D, TRect{1, 1, W - 1, H - 1}, lantra::ColorToWebColor(FColor, 255), 2.0f, 4.0f);
    FBitmap.EndDrawAndBlit(Canvas().Handle(), 0, 0, W, H, false);
}

void TSearchMark::Notification(TComponent* AComponent, TOperation Operation)
{
    TGraphicControl::Notification(AComponent, Operation);
    if (Operation != opRemove) return;
    if (AComponent == FTarget) {
        // Cleared before Detach, so that Detach skips the dying target and only releases the
        // watched parent. The mark is hidden but stays owned by its owner.
        FTarget = nullptr;
        Detach();
        SetVisible(false);
    } else if (AComponent == FWatchedParent) {
        FWatchedParent->RemoveHandlerBoundsChanged(this);
        FWatchedParent = nullptr;
    }
}

void ClearSearchMarks(TComponent* Form)
{
    if (!Form) return;
    // Freeing a mark takes it out of the form's component list and would shift the indices of a
    // running loop, so the marks are collected first.
    std::vector<TSearchMark*> Marks;
    for (int I = 0; I < Form->ComponentCount(); ++I)
        if (auto* Mark = dynamic_cast<TSearchMark*>(Form->Components(I))) Marks.push_back(Mark);
    for (TSearchMark* Mark : Marks) Mark->Free();
}

} // namespace tallyra

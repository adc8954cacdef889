/*
 * Containers that arrange or switch their children, a timer, and controls that paint themselves.
 * Radio and check groups keep one child button per item and rebuild them when Items reports a
 * change, with FUpdating holding back events caused by code. A page and its notebook point at each
 * other, and SetNotebook joins and parts both sides. Timers share the application's window, use
 * their own address as timer id, and are listed in a set against which such an address can be
 * checked. The splitter turns mouse moves into a new size for a neighbouring control.
 */
#include "Forms.ExtCtrls.h"

#include <algorithm>
#include <set>

#include "Forms.Forms.h"
#include "Forms.Win32.h"

namespace platform {

using namespace win32;

// ---- TCustomPanel

TCustomPanel::TCustomPanel(TComponent* AOwner) : TCustomControl(AOwner)
{
    FWidth = 170;
    FHeight = 50;
    FBaseBounds = Bounds(0, 0, 170, 50);
}

void TCustomPanel::SetBevelOuter(TPanelBevel Value)
{
    FBevelOuter = Value;
    // Bevels take space from the client area, so the children must be laid out again as well as
    // the panel repainted.
    ReAlign();
    Invalidate();
}

void TCustomPanel::SetBevelInner(TPanelBevel Value)
{
    FBevelInner = Value;
    ReAlign();
    Invalidate();
}

int TCustomPanel::BevelSize() const
{
    // bvSpace counts like a drawn bevel: with BevelWidth 2, a raised outer and a bvSpace inner
    // bevel give 4.
    return (FBevelOuter != bvNone ? BevelWidth : 0) + (FBevelInner != bvNone ? BevelWidth : 0);
}

TRect TCustomPanel::AdjustedClientRect() const
{
    TRect R = TCustomControl::AdjustedClientRect();
    const int B = BevelSize();
    // Keeps the rectangle from turning inside out when the bevels are wider than the panel: 0..3
    // with B = 2 gives 2..2, not 2..1.
    return {R.Left + B, R.Top + B, std::max(R.Left + B, R.Right - B), std::max(R.Top + B, R.Bottom - B)};
}

void TCustomPanel::CalculatePreferredSize(int& W, int& H)
{
    TCustomControl::CalculatePreferredSize(W, H);
    // The caption sets the size only when there are no child controls; otherwise the inherited
    // result stands.
    if (ControlCount() == 0 && ShowCaption && !Caption().empty()) {
        const TSize T = MeasureText(Caption());
        // A caption 50 wide with one bevel of 1 and no border, at 96 DPI: 50 + 2 * (1 + 0 + 4) =
        // 60.
        W = T.cx + 2 * (BevelSize() + BorderWidth() + Scale96ToForm(4));
        H = T.cy + 2 * (BevelSize() + BorderWidth() + Scale96ToForm(2));
    }
}

void TCustomPanel::Paint()
{
    TCanvas& C = Canvas();
    RECT R{0, 0, FWidth, FHeight};
    // Shrinks R as it goes, so the inner bevel starts where the outer one ended and the caption
    // gets what is left.
    auto Bevel = [&](TPanelBevel B) {
        if (B == bvNone) return;
        if (B != bvSpace) {
            for (int i = 0; i < BevelWidth; ++i) {
                // One ring per pass, lit from the top left: raised has its light edges there,
                // lowered has them at the bottom right.
                const COLORREF TL = GetSysColor(B == bvRaised ? COLOR_BTNHIGHLIGHT : COLOR_BTNSHADOW);
                const COLORREF BR = GetSysColor(B == bvRaised ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT);
                C.Pen.Color = static_cast<TColor>(TL);
                C.MoveTo(R.left, R.bottom - 1);
                C.LineTo(R.left, R.top);
                C.LineTo(R.right - 1, R.top);
                C.Pen.Color = static_cast<TColor>(BR);
                C.LineTo(R.right - 1, R.bottom - 1);
                // A GDI line leaves out its end point, so it runs to left - 1 to cover the corner
                // pixel.
                C.LineTo(R.left - 1, R.bottom - 1);
                InflateRect(&R, -1, -1);
            }
        } else {
            // Takes up the width but draws nothing.
            InflateRect(&R, -BevelWidth, -BevelWidth);
        }
    };
    Bevel(FBevelOuter);
    Bevel(FBevelInner);
    if (ShowCaption && !Caption().empty()) {
        TTextStyle S;
        S.Alignment = Alignment;
        S.Layout = tlCenter;
        C.Font.Assign(Font());
        // Greys the canvas's font only; the control's own font keeps its colour.
        if (!IsEnabled()) C.Font.SetColor(clGrayText);
        C.Brush.Style = bsClear;
        C.TextRect({R.left, R.top, R.right, R.bottom}, R.left, R.top, Caption(), S);
        C.Brush.Style = bsSolid;
    }
    // Runs last, so a handler draws on top of the bevels and the caption.
    if (OnPaint) OnPaint(this);
}

// ---- TPage, TNotebook

TPage::TPage(TComponent* AOwner) : TCustomControl(AOwner)
{
    SetParentColor(true);
    // Pages start hidden; the notebook's ShowActive makes the active one visible.
    FVisible = false;
}

TPage::~TPage()
{
    BeginDestroy();
    // Takes the page out of the notebook's list, which would otherwise keep a pointer to a
    // destroyed page.
    SetNotebook(nullptr);
}

void TPage::SetNotebook(TNotebook* Value)
{
    if (Value == FNotebook) return;
    // Must come before FNotebook changes: RemovePage asks the page for its index, which is looked
    // up through FNotebook.
    if (FNotebook) FNotebook->RemovePage(this);
    FNotebook = Value;
    SetParent(Value);
    // Comes after SetParent because inserting lays the pages out and may show this one.
    if (Value) Value->InsertPage(this);
}

int TPage::PageIndex() const
{
    if (!FNotebook) return -1;
    const auto& P = FNotebook->FPages;
    // A page not yet in the list gives the page count, since find then returns the end.
    return static_cast<int>(std::find(P.begin(), P.end(), this) - P.begin());
}

TNotebook::TNotebook(TComponent* AOwner) : TCustomControl(AOwner)
{
    FWidth = 150;
    FHeight = 150;
    FBaseBounds = Bounds(0, 0, 150, 150);
    SetParentColor(true);
}

TNotebook::~TNotebook()
{
    BeginDestroy();
    // Pages belong to the notebook's owner and may outlive it; with the back pointer cleared,
    // their destructors do not call into a destroyed notebook.
    for (TPage* P : FPages) P->FNotebook = nullptr;
    FPages.clear();
}

TPage* TNotebook::AddPage(const std::string& Caption)
{
    auto* P = new TPage(Owner());
    P->SetCaption(Caption);
    P->SetNotebook(this);
    return P;
}

void TNotebook::InsertPage(TPage* Page)
{
    FPages.push_back(Page);
    // With no active page, inserting one activates page 0 and so fires OnPageChanged; otherwise
    // the active page stays.
    if (FPageIndex < 0)
        SetPageIndex(0);
    else
        AlignControls();
}

void TNotebook::RemovePage(TPage* Page)
{
    // Read before the erase, after which the page could no longer be found.
    const int Index = Page->PageIndex();
    FPages.erase(std::remove(FPages.begin(), FPages.end(), Page), FPages.end());
    if (Destroying()) return;
    // The index is set directly, so removing a page does not fire OnPageChanged.
    FPageIndex = ActivePageAfterRemoval(FPageIndex, Index, PageCount());
    ShowActive();
}

void TNotebook::SetPageIndex(int Value)
{
    // With three pages, -1 to 2 are accepted.
    if (Value < -1 || Value >= PageCount()) throw EArgumentOutOfRange("Page index out of range");
    if (Value == FPageIndex) return;
    FPageIndex = Value;
    ShowActive();
    if (OnPageChanged) OnPageChanged(this);
}

void TNotebook::ShowActive()
{
    // An index of -1 matches no page and so hides them all.
    for (size_t i = 0; i < FPages.size(); ++i) FPages[i]->SetVisible(static_cast<int>(i) == FPageIndex);
    AlignControls();
}

void TNotebook::AlignControls()
{
    const TRect R = AdjustedClientRect();
    // Hidden pages are sized too, so a page already fits when it is switched to.
    for (TPage* P : FPages) SetLayoutBoundsOf(P, R);
}

void TNotebook::CalculatePreferredSize(int& W, int& H)
{
    W = H = 0;
    for (TPage* P : FPages) {
        int PW = 0, PH = 0;
        P->GetPreferredSize(PW, PH);
        W = std::max(W, PW);
        H = std::max(H, PH);
    }
    const TRect R = AdjustedClientRect();
    // Adds what the notebook itself takes up around the pages: 150 wide with a client width of 146
    // adds 4.
    W += FWidth - R.Width();
    H += FHeight - R.Height();
}

// ---- TTimer

namespace {

std::set<const TTimer*>& LiveTimers()
{
    // Built on first use, so a timer created during static initialization finds it ready.
    static std::set<const TTimer*> Set;
    return Set;
}

} // namespace

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner)
{
    LiveTimers().insert(this);
    // FEnabled starts true with an interval of 1000, so a new timer runs at once.
    UpdateTimer();
}

TTimer::~TTimer()
{
    // Makes UpdateTimer stop the system timer without starting it again.
    FEnabled = false;
    UpdateTimer();
    LiveTimers().erase(this);
}

bool TTimer::IsLive(const TTimer* Timer)
{
    // Compares addresses without reading through the pointer, so a stale one may be passed. This
    // matters because KillTimer does not remove WM_TIMER messages already posted, and one of them
    // can name a timer that is gone.
    return LiveTimers().count(Timer) != 0;
}

void TTimer::SetEnabled(bool Value)
{
    if (Value == FEnabled) return;
    FEnabled = Value;
    UpdateTimer();
}

void TTimer::SetInterval(unsigned Value)
{
    if (Value == FInterval) return;
    FInterval = Value;
    UpdateTimer();
}

void TTimer::Loaded()
{
    TComponent::Loaded();
    UpdateTimer();
}

void TTimer::UpdateTimer()
{
    Application().Initialize();
    HWND Util = Application().Handle();
    const UINT_PTR Id = reinterpret_cast<UINT_PTR>(this);
    // An interval of 0 means stopped, even while Enabled is true.
    const bool Run = FEnabled && FInterval > 0 && !Destroying();
    // A running timer is stopped even if only its interval changes, so that change fires
    // OnStopTimer and then OnStartTimer.
    if (FRunning) {
        KillTimer(Util, Id);
        FRunning = false;
        if (OnStopTimer && !Destroying()) OnStopTimer(this);
    }
    if (Run) {
        // SetTimer on the same window and id restarts the period.
        Win32Check(SetTimer(Util, Id, FInterval, nullptr) != 0, "SetTimer");
        FRunning = true;
        if (OnStartTimer) OnStartTimer(this);
    }
}

void TTimer::DoTimer()
{
    // A tick that arrives after the timer was disabled is dropped.
    if (FEnabled && OnTimer) OnTimer(this);
}

// ---- TRadioGroup

namespace {

// The items of a radio or check group: in columns as wide as the group allows.
void ItemColumns(TChildSizingValues& S)
{
    S.Layout = cclLeftToRightThenTopToBottom;
    S.ControlsPerLine = 1;
    S.EnlargeHorizontal = crsHomogenousChildResize;
    S.LeftRightSpacing = 6;
    S.TopBottomSpacing = 2;
}

} // namespace

TRadioGroup::TRadioGroup(TComponent* AOwner) : TGroupBox(AOwner)
{
    ItemColumns(ChildSizing);
    TabStop = true;
    Items.OnChange = [this] { RebuildButtons(); };
}

void TRadioGroup::RebuildButtons()
{
    // Setting captions and checks below may raise the buttons' clicks; the handler ignores them
    // while this is set.
    FUpdating = true;
    DisableAlign();
    // Only the end of the list shrinks or grows: going from 3 items to 5 keeps buttons 0 to 2 and
    // creates 3 and 4.
    while (FButtons.size() > static_cast<size_t>(Items.Count())) {
        delete FButtons.back();
        FButtons.pop_back();
    }
    while (FButtons.size() < static_cast<size_t>(Items.Count())) {
        auto* B = new TRadioButton(this);
        const size_t Index = FButtons.size();
        // Index is fixed at creation. It stays right because buttons are added and removed only at
        // the end.
        B->OnClick = [this, Index](TObject*) {
            if (FUpdating) return;
            // Returns early when the button is already the chosen one; Click still runs.
            SetItemIndex(static_cast<int>(Index));
            Click();
        };
        B->SetParent(this);
        FButtons.push_back(B);
    }
    for (int i = 0; i < Items.Count(); ++i) {
        FButtons[static_cast<size_t>(i)]->SetCaption(Items[i]);
        FButtons[static_cast<size_t>(i)]->SetChecked(i == FItemIndex);
    }
    // A selection past the end is lost without OnSelectionChanged: index 4 with 3 items left
    // becomes -1, and the loop above has already unchecked every button.
    if (FItemIndex >= Items.Count()) FItemIndex = -1;
    FUpdating = false;
    EnableAlign();
    ReAlign();
}

void TRadioGroup::SetItemIndex(int Value)
{
    if (Value < -1 || Value >= Items.Count())
        throw EArgumentOutOfRange("List index (" + std::to_string(Value) + ") out of bounds");
    if (Value == FItemIndex) return;
    FItemIndex = Value;
    // Keeps the click handler from calling back in here while the checks are moved.
    FUpdating = true;
    for (size_t i = 0; i < FButtons.size(); ++i) FButtons[i]->SetChecked(static_cast<int>(i) == Value);
    FUpdating = false;
    if (OnSelectionChanged) OnSelectionChanged(this);
}

void TRadioGroup::SetColumns(int Value)
{
    // Zero and negative values become one column.
    FColumns = std::max(1, Value);
    ChildSizing.ControlsPerLine = FColumns;
    ReAlign();
}

void TRadioGroup::TranslateProperties()
{
    TGroupBox::TranslateProperties();
    std::vector<std::string> L = Items.Lines();
    TranslateLines("Items", L);
    Items.Assign(std::move(L));
}

// ---- TCheckGroup

TCheckGroup::TCheckGroup(TComponent* AOwner) : TGroupBox(AOwner)
{
    ItemColumns(ChildSizing);
    Items.OnChange = [this] { RebuildBoxes(); };
}

void TCheckGroup::RebuildBoxes()
{
    // Boxes that stay keep their check, so a check belongs to a position and not to the item's
    // text.
    DisableAlign();
    while (FBoxes.size() > static_cast<size_t>(Items.Count())) {
        delete FBoxes.back();
        FBoxes.pop_back();
    }
    while (FBoxes.size() < static_cast<size_t>(Items.Count())) {
        auto* B = new TCheckBox(this);
        const int Index = static_cast<int>(FBoxes.size());
        // FUpdating is set by SetChecked, so a change made through it does not count as the
        // user's.
        B->OnChange = [this, Index](TObject*) {
            if (FUpdating) return;
            if (OnItemClick) OnItemClick(this, Index);
        };
        B->SetParent(this);
        FBoxes.push_back(B);
    }
    for (int i = 0; i < Items.Count(); ++i) FBoxes[static_cast<size_t>(i)]->SetCaption(Items[i]);
    EnableAlign();
    ReAlign();
}

bool TCheckGroup::Checked(int Index) const
{
    // The vector access below does no range check of its own, so the index goes through Items
    // first.
    Items.Strings(Index);
    return FBoxes[static_cast<size_t>(Index)]->Checked();
}

void TCheckGroup::SetChecked(int Index, bool Value)
{
    Items.Strings(Index);
    FUpdating = true;
    FBoxes[static_cast<size_t>(Index)]->SetChecked(Value);
    FUpdating = false;
}

void TCheckGroup::SetColumns(int Value)
{
    ChildSizing.ControlsPerLine = std::max(1, Value);
    ReAlign();
}

void TCheckGroup::TranslateProperties()
{
    TGroupBox::TranslateProperties();
    std::vector<std::string> L = Items.Lines();
    TranslateLines("Items", L);
    std::vector<bool> Was;
    // Checks are saved by index and put back after the items are replaced, through SetChecked so
    // that OnItemClick stays silent.
    for (TCheckBox* B : FBoxes) Was.push_back(B->Checked());
    Items.Assign(std::move(L));
    for (size_t i = 0; i < Was.size() && i < FBoxes.size(); ++i) SetChecked(static_cast<int>(i), Was[i]);
}

// ---- TImage

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner)
{
    FWidth = 90;
    FHeight = 90;
    FBaseBounds = Bounds(0, 0, 90, 90);
    // Any change of the picture resizes the control first if it is auto-sized, then repaints it.
    Picture.OnChange = [this](TObject*) {
        if (AutoSize()) AdjustSize();
        Invalidate();
    };
}

TRect TImage::DestRect() const
{
    int W = Picture.Width(), H = Picture.Height();
    // Also keeps the divisions below from meeting a zero width or height.
    if (W <= 0 || H <= 0) return {};
    // Proportional without Stretch only shrinks: a picture that already fits keeps its own size.
    if (Stretch || (Proportional && (W > FWidth || H > FHeight))) {
        if (Proportional) {
            // The larger of the two ratios decides, so the whole picture fits.
            if (static_cast<int64_t>(W) * FHeight > static_cast<int64_t>(H) * FWidth) {
                // A 200x100 picture in a 90x90 control: 200 * 90 > 100 * 90, so the width decides
                // and the result is 90 x 45.
                H = MulDiv(H, FWidth, W);
                W = FWidth;
            } else {
                W = MulDiv(W, FHeight, H);
                H = FHeight;
            }
        } else {
            W = FWidth;
            H = FHeight;
        }
    }
    // A picture larger than the control gets a negative offset and is cut evenly on both sides:
    // width 100 in 90 starts at -5.
    const int L = Center ? (FWidth - W) / 2 : 0, T = Center ? (FHeight - H) / 2 : 0;
    return Bounds(L, T, W, H);
}

void TImage::Paint()
{
    if (TGraphic* G = Picture.Graphic(); G && !G->Empty()) Canvas().StretchDraw(DestRect(), *G);
    TGraphicControl::Paint();
}

void TImage::CalculatePreferredSize(int& W, int& H)
{
    W = Picture.Width();
    H = Picture.Height();
}

// ---- TPaintBox

TPaintBox::TPaintBox(TComponent* AOwner) : TGraphicControl(AOwner)
{
    FWidth = 105;
    FHeight = 105;
    FBaseBounds = Bounds(0, 0, 105, 105);
}

// ---- TShape

TShape::TShape(TComponent* AOwner) : TGraphicControl(AOwner)
{
    FWidth = 65;
    FHeight = 65;
    FBaseBounds = Bounds(0, 0, 65, 65);
    Brush.Color = clWhite;
    Pen.Color = clBlack;
}

void TShape::SetLineColor(TColor Value)
{
    Pen.Color = Value;
    Brush.Color = Value;
    Invalidate();
}

void TShape::Paint()
{
    Canvas().Pen.Assign(Pen);
    Canvas().Brush.Assign(Brush);
    Canvas().Rectangle(ClientRect());
    TGraphicControl::Paint();
}

// ---- TSplitter

TSplitter::TSplitter(TComponent* AOwner) : TGraphicControl(AOwner)
{
    FWidth = 5;
    FHeight = 100;
    FBaseBounds = Bounds(0, 0, 5, 100);
    SetAlign(alLeft);
    SetCursor(crSizeWE);
}

TControl* TSplitter::ResizeControl() const
{
    if (!Parent()) return nullptr;
    TControl* Best = nullptr;
    for (int i = 0; i < Parent()->ControlCount(); ++i) {
        TControl* C = Parent()->Controls(i);
        if (C == this || !C->Visible() || C->Align() != Align()) continue;
        // A left-aligned splitter resizes what lies to its left, a right-aligned one what lies to
        // its right, and so on; the last case serves alBottom.
        const bool Before = Align() == alLeft    ? C->Left() < Left()
                            : Align() == alRight ? C->Left() > Left()
                            : Align() == alTop   ? C->Top() < Top()
                                                 : C->Top() > Top();
        if (!Before) continue;
        auto Dist = [&](TControl* X) {
            return std::abs(Align() == alLeft || Align() == alRight ? X->Left() - Left() : X->Top() - Top());
        };
        // For a left splitter at 200 with siblings at 0 and 120, the distances are 200 and 80, so
        // the one at 120 wins. On a tie the first found stays.
        if (!Best || Dist(C) < Dist(Best)) Best = C;
    }
    return Best;
}

void TSplitter::Paint()
{
    Canvas().Brush.Color = EffectiveColor();
    Canvas().FillRect(ClientRect());
}

void TSplitter::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseDown(Button, Shift, X, Y);
    TControl* C = ResizeControl();
    if (Button != mbLeft || !C) return;
    FDragging = true;
    // Kept in the parent's coordinates, because the splitter moves with the control it resizes and
    // its own coordinates would shift under the mouse.
    FDownAt = ClientToParent({X, Y});
    FStartSize = Align() == alLeft || Align() == alRight ? C->Width() : C->Height();
}

void TSplitter::MouseMove(TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseMove(Shift, X, Y);
    // Looked up again on each move, so no pointer to a control is held between mouse messages.
    TControl* C = ResizeControl();
    if (!FDragging || !C) return;
    const TPoint P = ClientToParent({X, Y});
    // Worked out from the size at mouse down, not from the last move, so nothing lost to the
    // minimum adds up. From 100 with MinSize 30, moving 90 back gives 30, and returning to 50 back
    // gives 50.
    int Size = FStartSize;
    switch (Align()) {
    case alLeft:
        Size += P.X - FDownAt.X;
        break;
    case alRight:
        // Right and bottom neighbours grow as the mouse moves left or up, hence the minus.
        Size -= P.X - FDownAt.X;
        break;
    case alTop:
        Size += P.Y - FDownAt.Y;
        break;
    default:
        Size -= P.Y - FDownAt.Y;
        break;
    }
    Size = std::max(Size, MinSize);
    if (Align() == alLeft || Align() == alRight)
        C->SetWidth(Size);
    else
        C->SetHeight(Size);
}

void TSplitter::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseUp(Button, Shift, X, Y);
    if (FDragging && Button == mbLeft) {
        // Cleared before OnMoved, so the handler runs with the drag over. It fires once per drag,
        // even if the mouse never moved.
        FDragging = false;
        if (OnMoved) OnMoved(this);
    }
}

} // namespace platform

#include "Lantra.RenderBlockContext.h"

#include <algorithm>

#include "Lantra.CssProperties.h"
#include "Lantra.FormattingContext.h"

namespace lantra {

namespace {

constexpr uint8_t AlignMiddle = 5, AlignBottom = 6;   // of "baseline;sub;super;top;text-top;middle;bottom;..."

bool IsInFlowChild(const TLantraRenderItem& C) { return C.Display() != dispNone && !C.IsAbsOrFixed(); }

// Replaced boxes, boxes with a formatting context of their own and tables keep clear of floats.
bool AvoidsFloats(const TLantraRenderItem& C)
{
    const TLantraElement* E = C.Element();
    return E && (E->IsReplaced() || E->EstablishesBlockContext() || E->Css().Display == dispTable);
}

} // namespace

TLantraRenderItemPtr TLantraRenderBlockContext::PrepareTree()
{
    PrepareChildren();
    return nullptr;
}

TLantraRenderItemPtr TLantraRenderBlockContext::Clone() const
{
    return std::make_unique<TLantraRenderBlockContext>(Element());
}

void TLantraRenderBlockContext::AlignContentVertically()
{
    if (Children().empty()) return;
    const uint8_t A = Css().VerticalAlign;
    if (A != AlignMiddle && A != AlignBottom) return;
    float Bottom = 0;
    for (const TLantraRenderItemPtr& C : Children()) Bottom = std::max(Bottom, C->MarginBox().Bottom());
    if (Pos.Height <= Bottom) return;
    const float D = A == AlignMiddle ? (Pos.Height - Bottom) * 0.5f : Pos.Height - Bottom;
    for (const TLantraRenderItemPtr& C : Children()) C->MoveY(D);
}

float TLantraRenderBlockContext::FirstBaseline()
{
    for (const TLantraRenderItemPtr& C : Children())
        if (IsInFlowChild(*C)) return TopEdges() + C->MarginBox().Y + C->FirstBaseline();
    return TLantraRenderItem::FirstBaseline();
}

float TLantraRenderBlockContext::LastBaseline()
{
    for (auto It = Children().rbegin(); It != Children().rend(); ++It)
        if (IsInFlowChild(**It)) return TopEdges() + (*It)->MarginBox().Y + (*It)->LastBaseline();
    return TLantraRenderItem::LastBaseline();
}

float TLantraRenderBlockContext::LayoutChildren(bool SecondPass, const TLantraContainingBlock& Cb,
                                                TLantraFormattingContext* Fc, float X, float Y)
{
    TLantraFormattingContext Local;
    if (!Fc) Fc = &Local;
    float Widest = 0, CurY = 0, Pending = 0;
    TLantraRenderItem* LastSized = nullptr;
    bool AtTop = true;
    const bool Collapses = TopMarginMayCollapse();
    for (const TLantraRenderItemPtr& Ptr : Children()) {
        TLantraRenderItem& C = *Ptr;
        if (SecondPass && C.IsAbsOrFixed()) continue;
        if (C.IsFloating() && !C.IsAbsOrFixed()) {
            Widest = std::max(Widest, PlaceFloat(&C, Cb, Fc, CurY));
            continue;
        }
        if (C.Display() == dispNone) continue;
        const TLantraCssProperties& CCss = C.Css();
        if (C.IsAbsOrFixed()) {
            // The static position; the positioned pass moves it. It takes no room.
            const float W = C.Layout(Cb.NewWidth(0, Cb.RenderWidth), Fc, false, 0, CurY);
            if (W < C.OuterWidth() && CCss.Width.IsPredefined()) C.Layout(Cb.NewWidth(0, W), Fc, false, 0, CurY);
            continue;
        }
        CurY = Fc->ApplyClear(static_cast<TLantraElementClear>(CCss.Clear), efNone, CurY);
        float Left = 0, Available = Cb.RenderWidth, RightBound = Cb.RenderWidth;
        float SavedTop = Margins.Top;
        C.ResolveEdges(Cb.Width);
        const bool Avoids = AvoidsFloats(C);
        if (Avoids) {
            float L, R;
            Fc->LineBounds(L, R, CurY, Cb.RenderWidth);
            if (L != 0) Left = L - C.Margins.Left;
            RightBound = R != Cb.RenderWidth ? R + C.Margins.Right : R;
            if (CCss.Width.IsPredefined()) Available = RightBound - Left;
        }
        const float StartY = CurY;
        const float Mt = C.Margins.Top;
        const bool TopCollapse = AtTop && Collapses;
        if (TopCollapse) {
            if (Mt > 0) {
                CurY -= Mt;
                if (Mt > Margins.Top) SavedTop = Mt;
            }
        } else if (Mt > 0) {
            CurY -= std::min(Pending, Mt);
        }
        float W = C.Layout(Cb.NewWidth(0, Available), Fc, false, Left, CurY);
        // Not a table that min-width or max-width bounds: in its own width as the room, a
        // percentage would resolve against it, and content cut by max-width would measure narrower.
        if (CCss.Display == dispTable && W < Available && CCss.Width.IsPredefined() && CCss.MinWidth.IsPredefined() &&
            CCss.MaxWidth.IsPredefined())
            W = C.Layout(Cb.NewWidth(0, W), Fc, false, Left, CurY);
        const float Mt2 = C.Margins.Top, Mb2 = C.Margins.Bottom;
        if (Mt2 > Mt) {
            // The child's first child collapsed into it: its grown margin merges with ours or
            // with the margin pending above it.
            float Up = 0;
            if (TopCollapse) {
                Up = Mt2 - Mt;
                SavedTop = std::max(SavedTop, Mt2);
            } else {
                const float Old = Mt > 0 ? std::min(Mt, Pending) : 0;
                Up = std::max(std::min(Pending, Mt2) - Old, 0.0f);
            }
            if (Up > 0) {
                C.MoveY(-Up);
                CurY -= Up;
            }
        }
        if (Avoids && C.MarginBox().Right() > RightBound) {
            const float Outer = C.OuterWidth();
            const float Y1 = Fc->FindSpace(CurY, Outer, Outer);
            if (Y1 != CurY) {
                const TLantraPosition M = C.MarginBox();
                C.Pos.X += Fc->LeftOffset(Y1) - M.X;
                C.MoveY(Y1 - M.Y);
                if (TopCollapse) SavedTop = Margins.Top;
                CurY = Y1 - C.Margins.Top;
            }
        }
        // Auto margins, or a -webkit- alignment that may replace a set margin: the box moves by the change.
        const float OldLeft = C.Margins.Left;
        if (C.ApplyAutoMargins(Available) != 0) C.Pos.X += C.Margins.Left - OldLeft;
        Widest = std::max(Widest, W);
        Margins.Top = SavedTop;
        // A table, even an empty one, keeps its margins: none collapse through it.
        if (C.Pos.Height != 0 || C.Paddings.Height() != 0 || C.Borders.Height() != 0 || CCss.Display == dispTable) {
            CurY += C.OuterHeight();
            Pending = Mb2;
            LastSized = &C;
            AtTop = false;
        } else if (TopCollapse) {
            // An empty box at the top: its margins collapse through it into ours.
            CurY = StartY;
            Margins.Top = SavedTop = std::max({SavedTop, Mt2, Mb2});
        } else {
            // An empty box: its margins join the pending one, which the running y already holds.
            const float Joined = std::max({Pending, Mt2, Mb2});
            CurY = StartY + (Joined - Pending);
            Pending = Joined;
        }
        C.ApplyRelativeOffset(Cb);
    }
    if (Cb.HeightKind == KindAuto || Cb.Height <= 0 || Css().Display == dispTableCell) {
        Pos.Height = CurY;
        if (BottomMarginMayCollapse()) {
            Pos.Height -= Pending;
            Margins.Bottom = std::max(Margins.Bottom, Pending);
            if (LastSized) LastSized->Margins.Bottom = 0;
        }
    } else {
        Pos.Height = Cb.Height;
    }
    return Widest;
}

} // namespace lantra

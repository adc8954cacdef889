#include "Lantra.RenderBlockContext.h"

#include <algorithm>

#include "Lantra.CssProperties.h"
#include "Lantra.FormattingContext.h"

namespace lantra {

namespace {

bool IsInFlowChild(const TLantraRenderItem& C)
{
    return C.Display() != dispNone && !C.IsAbsOrFixed();
}

// Replaced boxes, boxes with a formatting context of their own and tables keep clear of floats.
bool AvoidsFloats(const TLantraRenderItem& C)
{
    const TLantraElement* E = C.Element();
    return E && (E->IsReplaced() || E->EstablishesBlockContext() || E->Css().Display == dispTable);
}

// A box that avoids floats but does not fit beside them goes down to where it fits; true when it moved.
bool MoveBelowFloats(TLantraRenderItem& C, TLantraFormattingContext& Fc)
{
    const float Outer = C.OuterWidth();
    const TLantraPosition M = C.MarginBox();
    const float Y1 = Fc.FindSpace(M.Y, Outer, Outer);
    if (Y1 == M.Y) return false;
    C.Pos.X += Fc.LeftOffset(Y1) - M.X;
    C.MoveY(Y1 - M.Y);
    return true;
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

float TLantraRenderBlockContext::ContentBottom() const
{
    if (Children().empty()) return TLantraRenderBlock::ContentBottom();
    float Bottom = 0;
    for (const TLantraRenderItemPtr& C : Children()) Bottom = std::max(Bottom, C->MarginBox().Bottom());
    return Bottom;
}

bool TLantraRenderBlockContext::AlignContent()
{
    if (Children().empty()) return false;
    const TLantraVerticalAlign A = Css().VerticalAlign;
    if (A != TLantraVerticalAlign::Middle && A != TLantraVerticalAlign::Bottom) return false;
    const float Bottom = ContentBottom();
    if (Pos.Height <= Bottom) return false;
    const float D = A == TLantraVerticalAlign::Middle ? (Pos.Height - Bottom) * 0.5f : Pos.Height - Bottom;
    for (const TLantraRenderItemPtr& C : Children()) C->MoveY(D);
    return true;
}

float TLantraRenderBlockContext::ContentFirstBaseline()
{
    for (const TLantraRenderItemPtr& C : Children())
        if (IsInFlowChild(*C)) return TopEdges() + C->MarginBox().Y + C->FirstBaseline();
    return TLantraRenderItem::ContentFirstBaseline();
}

float TLantraRenderBlockContext::ContentLastBaseline()
{
    for (auto It = Children().rbegin(); It != Children().rend(); ++It)
        if (IsInFlowChild(**It)) return TopEdges() + (*It)->MarginBox().Y + (*It)->LastBaseline();
    return TLantraRenderItem::ContentLastBaseline();
}

// Clearance: true when it moves BorderTop down to the floats' bottom (MarginTop: the child's top
// margin; TopCollapse: that margin would join ours).
bool TLantraRenderBlockContext::ApplyClearance(TLantraElementClear Clear, float MarginTop, bool TopCollapse,
                                               bool FloatsAtTop, TLantraFormattingContext& Fc, float& BorderTop) const
{
    if (TopCollapse) {
        // Joining ours, the margin would move the content top (and floats of this box) down.
        TLantraMarginStrut T = TopStrut;
        T.Add(MarginTop);
        const float Shift = static_cast<float>(double(T.Sum()) - TopStrut.Sum());
        const float Edge = Fc.ApplyClear(Clear, efNone, 0);
        if (!(Edge > 0 && (FloatsAtTop || Edge > Shift))) return false;
        BorderTop = Edge;
        return true;
    }
    const float Edge = Fc.ApplyClear(Clear, efNone, BorderTop);
    if (!(Edge > BorderTop)) return false;
    BorderTop = Edge;
    return true;
}

float TLantraRenderBlockContext::LayoutChildren(bool SecondPass, const TLantraContainingBlock& Cb,
                                                TLantraFormattingContext* Fc, float X, float Y)
{
    TLantraFormattingContext Local;
    if (!Fc) Fc = &Local;
    // Base: the border-box bottom of the last box that took room (the content top at first);
    // Pending: the margins below it that are not placed yet, as one collapsed strut.
    float Widest = 0, Base = 0;
    TLantraMarginStrut Pending;
    TLantraRenderItem* LastSized = nullptr;
    bool AtTop = true, FloatsAtTop = false;
    const bool Collapses = TopMarginMayCollapse();
    const auto Running = [&] { return AtTop ? Base : static_cast<float>(double(Base) + Pending.Sum()); };
    for (const TLantraRenderItemPtr& Ptr : Children()) {
        TLantraRenderItem& C = *Ptr;
        if (SecondPass && C.IsAbsOrFixed()) continue;
        if (C.IsFloating() && !C.IsAbsOrFixed()) {
            Widest = std::max(Widest, PlaceFloat(&C, Cb, Fc, Running()));
            if (AtTop) FloatsAtTop = true;
            continue;
        }
        if (C.Display() == dispNone) continue;
        const TLantraCssProperties& CCss = C.Css();
        if (C.IsAbsOrFixed()) {
            LayoutOutOfFlow(C, Cb, Fc, 0, Running());
            continue;
        }
        C.ResolveEdges(Cb.Width);
        const float Mt = C.Margins.Top;
        const bool TopCollapse = AtTop && Collapses;
        const TLantraMarginStrut SavedTop = TopStrut;
        // Where the border box starts without clearance: at the content top when its margin joins
        // ours, else below the pending margins collapsed with its own.
        TLantraMarginStrut Joined = TopCollapse ? TLantraMarginStrut() : Pending;
        Joined.Add(Mt);
        float BorderTop = TopCollapse ? 0 : static_cast<float>(double(Base) + Joined.Sum());
        // Clearance puts the border box at the floats' bottom when it would stand higher; the
        // margins above it then collapse no further. At the top, floats of this box move with a
        // margin that joins ours, so they always need it.
        bool Cleared = CCss.Clear != ecNone && ApplyClearance(CCss.Clear, Mt, TopCollapse, FloatsAtTop, *Fc, BorderTop);
        float Left = 0, Available = Cb.RenderWidth, RightBound = Cb.RenderWidth;
        const bool Avoids = AvoidsFloats(C);
        if (Avoids) {
            float L, R;
            Fc->LineBounds(L, R, BorderTop - Mt, Cb.RenderWidth);
            // The border box keeps clear of the floats; its margins may reach under them, but no
            // further than they would without the floats.
            if (L != 0) {
                NoteWidthRead();
                Left = std::max(L - C.Margins.Left, 0.0f);
            }
            RightBound = R != Cb.RenderWidth ? std::min(R + C.Margins.Right, Cb.RenderWidth) : R;
            if (CCss.Width.IsPredefined()) Available = RightBound - Left;
        }
        float W = C.Layout(Cb.NewWidth(0, Available), Fc, false, Left, BorderTop - Mt);
        // Not a table that min-width or max-width bounds: in its own width as the room, a
        // percentage would resolve against it, and content cut by max-width would measure narrower.
        if (CCss.Display == dispTable && W < Available && CCss.Width.IsPredefined() && CCss.MinWidth.IsPredefined() &&
            CCss.MaxWidth.IsPredefined())
            W = C.Layout(Cb.NewWidth(0, W), Fc, false, Left, BorderTop - Mt);
        // The child's first child may have collapsed its margin into the child's: the border box
        // goes where the grown margin puts it.
        const TLantraMarginStrut ChildTop = C.TopStrut;
        if (!Cleared) {
            if (TopCollapse) {
                TopStrut.Add(ChildTop);
            } else {
                TLantraMarginStrut J = Pending;
                J.Add(ChildTop);
                BorderTop = static_cast<float>(double(Base) + J.Sum());
            }
        }
        const float Now = C.BorderBox().Y;
        if (Now != BorderTop) C.MoveY(BorderTop - Now);
        if (Avoids) NoteWidthFit(RightBound, C.MarginBox().Right());
        if (Avoids && C.MarginBox().Right() > RightBound && MoveBelowFloats(C, *Fc)) {
            TopStrut = SavedTop;
            Cleared = true;
        }
        // Auto margins, or a -webkit- alignment that may replace a set margin: the box moves by the change.
        const float OldLeft = C.Margins.Left;
        if (C.ApplyAutoMargins(Available) != 0) C.Pos.X += C.Margins.Left - OldLeft;
        Widest = std::max(Widest, W);
        // A table, even an empty one, keeps its margins: none collapse through it.
        if (Cleared || C.Pos.Height != 0 || C.Paddings.Height() != 0 || C.Borders.Height() != 0 ||
            CCss.Display == dispTable) {
            const TLantraPosition B = C.BorderBox();
            Base = B.Y + B.Height;
            Pending = C.BottomStrut;
            LastSized = &C;
            AtTop = false;
        } else if (TopCollapse) {
            // An empty box at the top: its margins collapse through it into ours.
            TopStrut.Add(C.BottomStrut);
        } else {
            // An empty box: its margins join the pending ones.
            Pending.Add(ChildTop);
            Pending.Add(C.BottomStrut);
        }
        if (Collapses) Margins.Top = TopStrut.Sum();
        C.ApplyRelativeOffset(Cb);
    }
    if (Cb.HeightKind == KindAuto || Cb.Height <= 0 || Css().Display == dispTableCell) {
        if (BottomMarginMayCollapse()) {
            Pos.Height = Base;
            BottomStrut.Add(Pending);
            Margins.Bottom = BottomStrut.Sum();
            if (LastSized) LastSized->Margins.Bottom = 0;
        } else {
            Pos.Height = std::max(static_cast<float>(double(Base) + Pending.Sum()), 0.0f);
        }
    } else {
        Pos.Height = Cb.Height;
    }
    return Widest;
}

} // namespace lantra

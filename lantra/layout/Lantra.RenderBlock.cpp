/*
 * Turns a block's element tree into formatting boxes and sizes them. PrepareTree runs once on a
 * plain block and hands back a block or inline context that has taken over its children.
 * LayoutContent then lays out the children through the virtual LayoutChildren, settles width
 * before height, and answers the outer width the content wants, which may be less than the width
 * taken. ShrinkToFit and SizeFloat compare these two widths to decide on a second, narrower
 * layout. PlaceFloat registers the sized float in the formatting context, which the blocks laid
 * out with it share.
 */
#include "Lantra.RenderBlock.h"

#include <algorithm>
#include <string>

#include "Lantra.Container.h"
#include "Lantra.CssProperties.h"
#include "Lantra.Document.h"
#include "Lantra.FormattingContext.h"

namespace lantra {

// Factories that MakeOf calls; while one is null, a plain TLantraRenderBlock is made instead. What
// the block and inline factories return must derive from TLantraRenderBlock, because PrepareTree
// casts the result to it.
TLantraRenderItemClass BlockContextClass = nullptr;
TLantraRenderItemClass InlineContextClass = nullptr;
TLantraRenderItemClass GridClass = nullptr;

namespace {

constexpr int32_t WidthFitContent = 1; // of "auto;fit-content;min-content;max-content"

// The "start" attribute: a whole number, 1 for anything else.
int32_t ListStart(const std::string& Text)
{
    size_t I = (!Text.empty() && (Text[0] == '-' || Text[0] == '+')) ? 1 : 0;
    // A lone sign has no digits and gives 1. More than nine digits also give 1, so std::stoi below
    // cannot overflow: "+12" gives 12, "1234567890" gives 1.
    if (I == Text.size() || Text.size() - I > 9) return 1;
    for (size_t J = I; J < Text.size(); ++J)
        if (Text[J] < '0' || Text[J] > '9') return 1;
    return std::stoi(Text);
}

TLantraRenderItemPtr MakeOf(TLantraRenderItemClass Class, TLantraElement* E)
{
    return Class ? Class(E) : std::make_unique<TLantraRenderBlock>(E);
}

float PaddingBorderWidth(const TLantraRenderItem& I)
{
    return static_cast<float>(double(I.Paddings.Width()) + double(I.Borders.Width()));
}

float PaddingBorderHeight(const TLantraRenderItem& I)
{
    return static_cast<float>(double(I.Paddings.Height()) + double(I.Borders.Height()));
}

} // namespace

void LayoutOutOfFlow(TLantraRenderItem& Child, const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, float X,
                     float Y)
{
    // Its containing block may lie outside the box being laid out.
    NoteWidthRead();
    ShrinkToFit(Child, Cb.NewWidth(0, Cb.RenderWidth), Fc, X, Y);
}

// Lays the child out in the full room first, then again in the width its content asked for if that
// is less than it took and its width is a keyword such as auto. A non-negative kept width from
// earlier replaces the first pass, so only one layout runs. The answer is the outer width from the
// last layout.
float ShrinkToFit(TLantraRenderItem& Child, const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, float X,
                  float Y)
{
    float W = Child.KeptContentWidth(Cb);
    const bool Kept = W >= 0;
    if (!Kept) W = Child.Layout(Cb, Fc, false, X, Y);
    if (Kept || (W < Child.OuterWidth() && Child.Css().Width.IsPredefined())) {
        // Its width follows from Cb's only through the first layout's reads.
        const TLantraOwnWidth Own;
        W = Child.Layout(Cb.NewWidth(0, W), Fc, false, X, Y);
    }
    return W;
}

TLantraRenderItemPtr TLantraRenderBlock::Clone() const
{
    return std::make_unique<TLantraRenderBlock>(Element());
}

float TLantraRenderBlock::LayoutChildren(bool, const TLantraContainingBlock&, TLantraFormattingContext*, float, float)
{
    return 0;
}

// Numbers all list items of the parent in one go. Every list item calls this, but only the first
// among its siblings gets past the check below, so the work is done once per list.
void TLantraRenderBlock::NumberListItems()
{
    TLantraElement* E = Element();
    if (!E || E->Css().Display != dispListItem || !E->Parent()) return;
    const auto& Siblings = E->Parent()->Children();
    auto First = std::find_if(Siblings.begin(), Siblings.end(),
                              [](const TLantraElement* S) { return S->Css().Display == dispListItem; });
    if (First == Siblings.end() || *First != E) return;
    int32_t N = ListStart(E->Parent()->GetAttr("start", "1"));
    for (auto It = First; It != Siblings.end(); ++It) {
        TLantraElement* S = *It;
        if (S->Css().Display != dispListItem) continue;
        // Styles up to Square get no index, yet still use up a number: with start 3, a disc
        // followed by a decimal item gives the decimal one 4.
        if (S->Css().ListStyleType > TLantraListStyleType::Square) S->SetAttr("list_index", std::to_string(N));
        ++N;
    }
}

// Lifts blocks nested in inline children up to this level, replacing each such inline box by the
// part before, the block and the part after.
void TLantraRenderBlock::SplitInlineChildren()
{
    TLantraRenderItems& Kids = ChildList();
    for (size_t I = 0; I < Kids.size();) {
        TLantraRenderItem& C = *Kids[I];
        if (C.Display() != dispInline || C.Children().empty()) {
            ++I;
            continue;
        }
        TLantraBlockSplit S = C.SplitAroundBlock();
        if (!S) {
            ++I;
            continue;
        }
        S.Before->SetParent(this);
        S.Block->SetParent(this);
        S.After->SetParent(this);
        Kids[I] = std::move(S.Before);
        Kids.insert(Kids.begin() + static_cast<std::ptrdiff_t>(I) + 1, std::move(S.Block));
        Kids.insert(Kids.begin() + static_cast<std::ptrdiff_t>(I) + 2, std::move(S.After));
    }
}

// The split has to come before the search for block children, since a lifted block can be what
// makes this a block context. Floats do not count in that search. This item ends up without
// children, so the caller must use the returned one in its place.
TLantraRenderItemPtr TLantraRenderBlock::PrepareTree()
{
    NumberListItems();
    SplitInlineChildren();
    TLantraRenderItems& Kids = ChildList();
    const bool AnyBlock = std::any_of(Kids.begin(), Kids.end(), [](const TLantraRenderItemPtr& C) {
        const TLantraElement* E = C->Element();
        return E && !E->IsFloated() && E->IsBlockLevel();
    });
    TLantraRenderItemPtr New = MakeOf(AnyBlock ? BlockContextClass : InlineContextClass, Element());
    New->SetParent(Parent());
    if (AnyBlock) {
        TLantraRenderItems Run;
        bool RunHasContent = false;
        // Wraps the collected inline run in an anonymous block, so that a block context holds no
        // bare inline-level children. A run of nothing but white space is dropped. The wrapper has
        // a null element when there is no factory or no element to derive it from.
        const auto EndRun = [&] {
            if (RunHasContent) {
                TLantraElement* Anon = AnonymousElementFactory && Element()
                                           ? AnonymousElementFactory(Element(), "display: block")
                                           : nullptr;
                auto Box = std::make_unique<TLantraRenderBlock>(Anon);
                for (TLantraRenderItemPtr& R : Run) Box->AddChild(std::move(R));
                New->AddChild(std::move(Box));
            }
            Run.clear();
            RunHasContent = false;
        };
        for (TLantraRenderItemPtr& C : Kids) {
            const TLantraElement* E = C->Element();
            if (E && E->IsInlineLevel()) {
                if (!E->IsWhiteSpace()) RunHasContent = true;
                Run.push_back(std::move(C));
                continue;
            }
            EndRun();
            New->AddChild(std::move(C));
        }
        EndRun();
    } else {
        for (TLantraRenderItemPtr& C : Kids) New->AddChild(std::move(C));
    }
    Kids.clear();
    // The new item registers itself with the element and prepares its children.
    static_cast<TLantraRenderBlock*>(New.get())->PrepareChildren();
    return New;
}

// W follows the width the content wants and Width the one the box takes; only W, plus the
// horizontal edges, is returned. X and Y are the outer top left corner, while Pos describes the
// content box.
float TLantraRenderBlock::LayoutContent(const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, bool SecondPass,
                                        float X, float Y)
{
    const TLantraCssProperties& Css = this->Css();
    const bool Measuring = Cb.SizeMode & SizeMeasuring;
    const bool BorderBox = Css.BoxSizing == TLantraBoxSizing::BorderBox;
    const TLantraContainingBlock C = ChildConstraints(Cb);
    float W = LayoutChildren(SecondPass, C, Fc, X, Y);
    // A list item without content still takes one line, which leaves room for its marker.
    if (Css.Display == dispListItem && Pos.Height == 0) Pos.Height = Css.UsedLineHeight();

    // Width. A measuring pass takes the content's width unless the width is fixed.
    float Width;
    if (Measuring)
        Width = C.WidthKind != KindFixed ? W : (W = C.RenderWidth);
    else
        Width = C.WidthKind != KindFixed ? C.RenderWidth : (W = C.RenderWidth);
    bool Changed = false;
    if (!Measuring && Css.Width.IsPredefined() && Css.Width.GetKeyword() == WidthFitContent && W < Width) {
        Width = W;
        Changed = true;
    }
    if (C.MaxWidthKind != KindNone) {
        if (Width > C.MaxWidth) {
            Width = C.MaxWidth;
            Changed = true;
        }
        // A percentage limit does not shape the wanted width W, only the width taken; the same
        // holds for the minimum below. The minimum is applied second, so it wins over a smaller
        // maximum.
        if (Css.MaxWidth.GetUnits() != cssUnitsPercentage) W = std::min(W, C.MaxWidth);
    }
    if (C.MinWidthKind != KindNone) {
        if (Width < C.MinWidth) {
            Width = C.MinWidth;
            Changed = true;
        }
        if (Css.MinWidth.GetUnits() != cssUnitsPercentage) W = std::max(W, C.MinWidth);
    } else if (Width < 0) {
        Width = 0;
    }
    Pos.Width = Width;
    // The children were laid out for another width and must be laid out again. Floats from the
    // first pass go first, or they would be registered twice. W keeps the first pass's value.
    if (Changed && !SecondPass && Parent()) {
        if (Fc) {
            if (Element() && Element()->EstablishesBlockContext())
                Fc->RemoveFloatsFrom(-1);
            else
                Fc->RemoveFloatsOf(this);
        }
        // Keeps the gap between Width and RenderWidth: with 320 and 300, a box limited to 200
        // passes on 220.
        LayoutChildren(true, C.NewWidth(0, Width + (C.Width - C.RenderWidth)), Fc, X, Y);
        Pos.Width = Width;
    }

    // Height.
    float H = Pos.Height;
    if (C.HeightKind == KindAuto || Measuring) {
        if (Measuring && C.HeightKind == KindFixed)
            H = C.Height;
        else if (Fc && Element() && Element()->EstablishesBlockContext())
            H = std::max(H, Fc->ClearEdge(0));
    } else if (Css.Display == dispTableCell) {
        // For a table cell the given height is a minimum, so taller content still grows it.
        H = std::max(H, C.Height - (BorderBox ? PaddingBorderHeight(*this) : 0));
    } else if (!(C.HeightKind == KindPercent && C.Height <= 0)) {
        // A percentage height that resolved to nothing leaves the content's height in place.
        H = C.Height - (BorderBox ? PaddingBorderHeight(*this) : 0);
    }
    if (H < 0) H = 0;
    // A ratio of 1.5 and a width of 300 give a height of 200. The height limits come after and
    // override it.
    if (Css.AspectRatio > 0 && Css.Height.IsPredefined() && Width > 0) H = ClampLength(Width / Css.AspectRatio);
    if (C.MaxHeightKind != KindNone && H > C.MaxHeight) H = C.MaxHeight;
    if (C.MinHeightKind != KindNone && H < C.MinHeight) H = C.MinHeight;
    if (Css.Display == dispListItem && !Css.ListStyleImage.empty() && Element() && Element()->Document() &&
        Element()->Document()->Container()) {
        TLantraSizeF Img;
        Element()->Document()->Container()->GetImageSize(Css.ListStyleImage, Css.ListStyleImageBaseUrl, Img);
        // Applied after the limits, so a tall marker image can exceed the maximum height.
        H = std::max(H, Img.Height);
    }
    Pos.Height = H;
    // The margins may have grown by collapsing with the first child: the position takes them.
    Pos.X = X + LeftEdges();
    Pos.Y = Y + TopEdges();
    return static_cast<float>(double(W) + double(HorizontalEdges()));
}

// Lays out a float in the room left at its starting height and reports that height and the line
// bounds there. The answer is the outer width the content wants, and no float is registered yet.
float TLantraRenderBlock::SizeFloat(TLantraRenderItem* Child, const TLantraContainingBlock& Cb,
                                    TLantraFormattingContext* Fc, float Y, float& Y0, float& Left, float& Right)
{
    const TLantraCssProperties& Css = Child->Css();
    const auto Side = Css.Float;
    const float Available = Cb.RenderWidth;
    // A float starts no higher than the floats before it (CSS 2.1 9.5.1).
    Y0 = Fc->ApplyClear(Css.Clear, Side, std::max(Y, Fc->FloatsTop()));
    Left = 0;
    Right = Available;
    Fc->LineBounds(Left, Right, Y0, Available);
    float W = Child->KeptContentWidth(Cb.NewWidth(0, Right));
    const bool Kept = W >= 0;
    if (!Kept) W = Child->Layout(Cb.NewWidth(0, Right), Fc, false, Left, Y0);
    if (Kept || (W < Child->OuterWidth() && Css.Width.IsPredefined())) {
        // Its width follows from ours only through the first layout's reads.
        const TLantraOwnWidth Own;
        const bool BorderBox = Css.BoxSizing == TLantraBoxSizing::BorderBox;
        const float Pb = PaddingBorderWidth(*Child);
        // From outer to content width: 120 with 40 of edges gives 80. If 20 of those edges are
        // padding and border, a border-box child is then given 100 as its fixed width, a
        // content-box child 80.
        float A = static_cast<float>(double(W) - double(Child->HorizontalEdges()));
        if (!Css.MaxWidth.IsPredefined()) A = std::min(A, Css.MaxWidth.CalcValue(Available) - (BorderBox ? Pb : 0));
        if (!Css.MinWidth.IsPredefined()) A = std::max(A, Css.MinWidth.CalcValue(Available) - (BorderBox ? Pb : 0));
        A = std::max(A, 0.0f);
        Child->Layout(Cb.NewWidth(SizeWidthFixed, A + (BorderBox ? Pb : 0)), Fc, false, Left, Y0);
    }
    return W;
}

// Sizes the float, moves it down if the room at its height is too narrow, registers it and lets
// the content around it reflow. The answer is the width the floats on its side need, for the
// caller's content width.
float TLantraRenderBlock::PlaceFloat(TLantraRenderItem* Child, const TLantraContainingBlock& Cb,
                                     TLantraFormattingContext* Fc, float Y)
{
    const TLantraCssProperties& Css = Child->Css();
    const auto Side = Css.Float;
    const float Available = Cb.RenderWidth;
    float Y0, Left, Right;
    const float W = SizeFloat(Child, Cb, Fc, Y, Y0, Left, Right);
    TLantraFloatedBox F;
    F.Box = Child->MarginBox();
    F.Float = Side;
    F.Clear = Css.Clear;
    F.Item = Child;
    F.Depth = Cb.Depth;
    F.Width = W;
    const float Outer = F.Box.Width;
    const auto MoveTo = [&](float MX, float MY) {
        Child->Pos.X = MX + Child->LeftEdges();
        Child->Pos.Y = MY + Child->TopEdges();
        F.Box = Child->MarginBox();
    };
    float Result = 0;
    // A float that goes below others for want of room makes its content as wide as the room.
    bool Wrapped = false;
    if (Side == efLeft) {
        NoteWidthFit(Right, F.Box.Right());
        if (F.Box.Right() > Right) {
            const float Y1 = Fc->FindSpace(F.Box.Y, Outer, Available);
            Wrapped = Y1 > F.Box.Y;
            MoveTo(Fc->LeftOffset(Y1), Y1);
        }
        Fc->AddFloat(F);
        ReflowAroundFloats(1, Cb, Fc);
        Result = Fc->LeftFloatsWidth(Cb.Depth, Y0);
    } else if (Side == efRight) {
        NoteWidthRead();
        // The float was laid out at the left bound, so even when it fits it has to move: with
        // Right at 300 and an outer width of 80, its margin edge goes to 220.
        if (Left + Outer > Right) {
            const float Y1 = Fc->FindSpace(F.Box.Y, Outer, Available);
            Wrapped = Y1 > F.Box.Y;
            MoveTo(Fc->RightOffset(Y1, Available) - Outer, Y1);
        } else {
            MoveTo(Right - Outer, F.Box.Y);
        }
        Fc->AddFloat(F);
        ReflowAroundFloats(2, Cb, Fc);
        Result = Available - Fc->RightFloatsWidth(Cb.Depth, Y0, Available);
    }
    if (Wrapped) Result = std::max(Result, Available);
    // Comes last, so the box registered for the float does not include the relative offset.
    Child->ApplyRelativeOffset(Cb);
    return Result;
}

} // namespace lantra

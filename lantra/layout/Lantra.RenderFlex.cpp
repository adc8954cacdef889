/*
 * Prepares a flex container's children and lays them out as flex items. Preparation rebuilds the
 * child list, putting text runs and inline-level children into anonymous blocks. Layout then
 * gathers the children into lines, lets each line size its items, spreads the lines over the cross
 * axis and places the items, in that order, because each step reads totals or positions the one
 * before it left. The finished lines stay in the container, where the baseline queries read them,
 * so those queries depend on a layout having run.
 */
#include "Lantra.RenderFlex.h"

#include <algorithm>

#include "Lantra.CssProperties.h"
#include "Lantra.GridItem.h"

namespace lantra {

namespace {

// PrepareTree answers null when the item stays in place; otherwise its replacement takes over the
// parent here, before the old item is destroyed on return.
TLantraRenderItemPtr Prepared(TLantraRenderItemPtr Item)
{
    if (TLantraRenderItemPtr R = Item->PrepareTree()) {
        R->SetParent(Item->Parent());
        return R;
    }
    return Item;
}

// A br child ends a line; inline children arrive wrapped in their own anonymous block.
bool IsBreakItem(const TLantraRenderItem& Item)
{
    const TLantraElement* E = Item.Element();
    if (E && E->IsBreak()) return true;
    // With more than one child the anonymous block also holds real content, so it counts as an
    // ordinary item.
    if (!E || !E->IsAnonymous || Item.Children().size() != 1) return false;
    const TLantraElement* Only = Item.Children().front()->Element();
    return Only && Only->IsBreak();
}

} // namespace

// Consecutive text children gather in Run; any other child flushes the run first, which keeps the
// source order. Text, text, inline box, block becomes three items: one wrapper for both texts, one
// for the inline box, and the block itself.
TLantraRenderItems WrapContainerChildren(TLantraRenderItem& Container, TLantraRenderItems Children)
{
    TLantraRenderItems Out, Run;
    // The wrapper is prepared as a whole, which prepares what it holds; the held items are not
    // prepared before, so that none registers with its element twice.
    auto Wrap = [&](TLantraElement* Under, TLantraRenderItems Held) {
        TLantraElement* Anonymous =
            AnonymousElementFactory ? AnonymousElementFactory(Under, "display: block") : nullptr;
        // Without an anonymous element there is no wrapper, so the held items become direct
        // children of the container, each prepared alone.
        if (!Anonymous) {
            for (auto& H : Held) {
                H->SetParent(&Container);
                Out.push_back(Prepared(std::move(H)));
            }
            return;
        }
        auto Block = std::make_unique<TLantraRenderBlock>(Anonymous);
        for (auto& H : Held) Block->AddChild(std::move(H));
        Block->SetParent(&Container);
        Out.push_back(Prepared(std::move(Block)));
    };
    // Trailing spaces are dropped before wrapping, so a run of nothing but spaces makes no item.
    // Clearing after the move puts Run back into a known empty state for the next run.
    auto Flush = [&] {
        while (!Run.empty() && Run.back()->Element() && Run.back()->Element()->IsSpace()) Run.pop_back();
        if (Run.empty()) return;
        Wrap(Container.Element(), std::move(Run));
        Run.clear();
    };
    for (auto& Child : Children) {
        TLantraElement* E = Child->Element();
        if (Child->Display() == dispInlineText) {
            // White space never starts a run, but is kept once text stands before it.
            if (!(Run.empty() && E && E->IsWhiteSpace())) Run.push_back(std::move(Child));
            continue;
        }
        Flush();
        if (E && E->IsBlockLevel()) {
            Child->SetParent(&Container);
            Out.push_back(Prepared(std::move(Child)));
        } else {
            TLantraRenderItems One;
            One.push_back(std::move(Child));
            Wrap(E, std::move(One));
        }
    }
    Flush();
    return Out;
}

TLantraRenderItemPtr TLantraRenderFlex::PrepareTree()
{
    // The list is moved out and replaced by the result, since preparing a child may put another
    // object in its place.
    ChildList() = WrapContainerChildren(*this, std::move(ChildList()));
    if (Element()) Element()->AddRender(this);
    return nullptr;
}

TLantraRenderItemPtr TLantraRenderFlex::Clone() const
{
    // The copy shares the element only; children and lines are not carried over.
    return std::make_unique<TLantraRenderFlex>(Element());
}

TLantraFlexLines TLantraRenderFlex::BuildLines(const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, bool Row,
                                               bool SingleLine, float MainSize)
{
    const TLantraCssProperties& C = Css();
    const bool Reverse =
        C.FlexDirection == TLantraFlexDirection::RowReverse || C.FlexDirection == TLantraFlexDirection::ColumnReverse;
    const bool WrapReverse = C.FlexWrap == TLantraFlexWrap::WrapReverse;
    const float MainGap = NonNegativeLength(Row ? C.ColumnGap : C.RowGap);

    std::vector<std::unique_ptr<TLantraFlexItem>> Items;
    bool SameOrder = true;
    for (const auto& Child : Children()) {
        // These take no part in the lines; LayoutChildren handles the absolutely positioned ones
        // at its end.
        if (Child->IsAbsOrFixed() || Child->Display() == dispNone) continue;
        std::unique_ptr<TLantraFlexItem> It;
        if (Row)
            It = std::make_unique<TLantraFlexItemRow>(Child.get());
        else
            It = std::make_unique<TLantraFlexItemColumn>(Child.get());
        It->Init(Cb, Fc, C.AlignItems);
        It->Index = static_cast<int32_t>(Items.size());
        // Comparing with the first item is enough: if none differs from it, all orders are equal
        // and the sort can be skipped.
        if (!Items.empty() && It->Order != Items.front()->Order) SameOrder = false;
        Items.push_back(std::move(It));
    }
    if (!SameOrder) std::stable_sort(Items.begin(), Items.end(), CompareFlexItems);

    TLantraFlexLines Lines;
    auto Line = std::make_unique<TLantraFlexLine>(Reverse, WrapReverse);
    auto Close = [&] {
        Lines.push_back(std::move(Line));
        Line = std::make_unique<TLantraFlexLine>(Reverse, WrapReverse);
        Line->Gap = MainGap;
    };
    Line->Gap = MainGap;
    for (auto& It : Items) {
        // A break closes the line even in a single-line container and is itself dropped. Several
        // breaks in a row leave no empty line, as only a line with items is closed.
        if (IsBreakItem(*It->Item)) {
            if (!Line->Items.empty()) Close();
            continue;
        }
        // The small tolerance keeps rounding from wrapping an item that just fits. With a main
        // size of 300, a gap of 10 and 190 used, an item of 100 stays and one of 101 wraps. An
        // item too large for any line still goes on an empty one.
        const bool Full = Line->MainTotal + MainGap + It->TargetSize > MainSize + 0.01f;
        if (!SingleLine && !Line->Items.empty() && Full) Close();
        if (!Line->Items.empty()) {
            Line->BaseTotal += MainGap;
            Line->MainTotal += MainGap;
        }
        Line->BaseTotal += It->BaseSize;
        Line->MainTotal += It->TargetSize;
        if (!It->MainStartMargin.IsDefault()) ++Line->MainStartAutoCount;
        if (!It->MainEndMargin.IsDefault()) ++Line->MainEndAutoCount;
        Line->Items.push_back(std::move(It));
    }
    if (!Line->Items.empty()) Lines.push_back(std::move(Line));
    return Lines;
}

// align-content: the lines' cross positions, with V the room left across them (negative when they
// overflow) and G the gap between two lines.
void TLantraRenderFlex::AlignLines(float V, float G, bool WrapReverse)
{
    const TLantraCssProperties& C = Css();
    const size_t N = Lines.size();
    TLantraAlignContent A = C.AlignContent;
    // A lone line that cannot wrap takes all the cross room, whatever align-content says.
    if (C.FlexWrap == TLantraFlexWrap::Nowrap && N == 1) A = TLantraAlignContent::Stretch;
    // With one line or negative room there is nothing to share out: space-between packs at the
    // start, the other two center, which lets overflow stick out equally on both sides.
    if (A == TLantraAlignContent::SpaceBetween && (N == 1 || V < 0)) A = TLantraAlignContent::FlexStart;
    if ((A == TLantraAlignContent::SpaceAround || A == TLantraAlignContent::SpaceEvenly) && (N == 1 || V < 0))
        A = TLantraAlignContent::Center;
    // The room goes into the lines in equal parts (60 over three lines adds 20 each), so none is
    // left to shift them by, in wrap-reverse either.
    if (A == TLantraAlignContent::Stretch && V > 0) {
        for (auto& Line : Lines) Line->CrossSize += V / static_cast<float>(N);
        V = 0;
    }
    // Positions below are handed out from zero upwards, so reversing puts the line built last
    // nearest the start; the start and end shifts are swapped to match.
    if (WrapReverse) std::reverse(Lines.begin(), Lines.end());

    const float Nf = static_cast<float>(N);
    float S = 0, Before = 0, After = 0;
    switch (A) {
    case TLantraAlignContent::FlexEnd:
        S = WrapReverse ? 0 : V;
        break;
    case TLantraAlignContent::End:
        S = V;
        break;
    case TLantraAlignContent::Center:
        S = V / 2;
        break;
    // V already excludes the gaps, which the loop adds back. For V = 60 and three lines,
    // space-between puts 30 after each line, space-around 10 on both sides of each, and
    // space-evenly 15 before each, leaving 15 at the end.
    case TLantraAlignContent::SpaceBetween:
        After = V / (Nf - 1);
        break;
    case TLantraAlignContent::SpaceAround:
        Before = After = V / (2 * Nf);
        break;
    case TLantraAlignContent::SpaceEvenly:
        Before = V / (Nf + 1);
        break;
    default:
        S = WrapReverse ? V : 0;
        break;
    }
    float P = S;
    for (size_t i = 0; i < N; ++i) {
        P += Before;
        if (i > 0 && G > 0) P += G;
        Lines[i]->CrossPosition = P;
        P += Lines[i]->CrossSize + After;
    }
}

// A row whose items keep their sizes, start at the start and fit reads its width nowhere else.
void TLantraRenderFlex::NoteMainSizeReads(bool Row, bool Reverse, float M) const
{
    const TLantraJustifyContent J = Css().JustifyContent;
    // Reads the Lines member, so it must run after BuildLines. Wrapping, reversing or another
    // justification makes positions depend on the width at once.
    if (!Row || Reverse || Lines.size() > 1 ||
        !(J == TLantraJustifyContent::FlexStart || J == TLantraJustifyContent::Start ||
          J == TLantraJustifyContent::Normal || J == TLantraJustifyContent::Left)) {
        NoteWidthRead();
        return;
    }
    for (const auto& Line : Lines) {
        if (Line->MainStartAutoCount > 0 || Line->MainEndAutoCount > 0) NoteWidthRead();
        for (const auto& It : Line->Items)
            if (It->Grow > 0) NoteWidthRead();
        // Items that neither grow nor have auto margins still depend on whether their total fits,
        // so both numbers are passed on.
        NoteWidthFit(M, Line->MainTotal);
    }
}

float TLantraRenderFlex::LayoutChildren(bool, const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, float X,
                                        float Y)
{
    const TLantraCssProperties& C = Css();
    const bool Row = IsRowDirection(C.FlexDirection);
    const bool Reverse =
        C.FlexDirection == TLantraFlexDirection::RowReverse || C.FlexDirection == TLantraFlexDirection::ColumnReverse;
    const bool WrapReverse = C.FlexWrap == TLantraFlexWrap::WrapReverse;
    bool SingleLine = C.FlexWrap == TLantraFlexWrap::Nowrap;
    const float VerticalInside =
        C.BoxSizing == TLantraBoxSizing::BorderBox ? Paddings.Height() + Borders.Height() : 0.0f;
    // The minimum is applied last and wins over a smaller maximum: limits of 150 and 100 give 150.
    auto ClampToHeightLimits = [&](float V) {
        if (Cb.MaxHeightKind != KindNone) V = std::min(V, Cb.MaxHeight);
        if (Cb.MinHeightKind != KindNone) V = std::max(V, Cb.MinHeight);
        return V;
    };

    // The main size; a column without a definite height takes the size of its content.
    float M = 0;
    bool AutoMain = false;
    if (Row) {
        M = Cb.RenderWidth;
    } else if (Cb.HeightKind == KindAuto) {
        AutoMain = true;
        // Without a maximum height there is nothing to wrap against, so the column becomes one
        // line and M stays 0, which BuildLines then ignores.
        if (SingleLine || Cb.MaxHeightKind == KindNone)
            SingleLine = true;
        else
            M = ClampToHeightLimits(Cb.MaxHeight);
    } else {
        M = ClampToHeightLimits(Cb.Height - VerticalInside);
    }
    Lines = BuildLines(Cb, Fc, Row, SingleLine, M);
    NoteMainSizeReads(Row, Reverse, M);
    // The longest line sets the size: a maximum of 200 with lines of 180 and 120 gives 180.
    if (AutoMain) {
        float L = 0;
        for (const auto& Line : Lines) L = std::max(L, Line->MainTotal);
        M = ClampToHeightLimits(L);
    }

    FlexWidth = 0;
    float Content = 0, Largest = 0, CrossTotal = 0;
    for (auto& Line : Lines) {
        if (Row) {
            double Sum = 0;
            float Max = 0;
            for (const auto& It : Line->Items) {
                Sum += It->MinContribution;
                Max = std::max(Max, It->MinContribution);
            }
            // On one line the minimums add up, while wrapping needs room only for the largest
            // item: 40 and 60 with a gap of 10 give 110 or 60. A column leaves this at 0.
            FlexWidth = std::max(FlexWidth, SingleLine ? static_cast<float>(Sum + Line->GapsTotal()) : Max);
            Content += Line->BaseTotal;
        }
        // The sizes the items take follow from the container's width only through what
        // NoteMainSizeReads noted.
        const TLantraOwnWidth Own;
        // The exact comparison works because M was copied from the longest line's total; a limit
        // that changed M makes it false for that line.
        Line->LayoutItems(AutoMain && Line->MainTotal == M, Row, Cb, Fc, M);
        if (Reverse) std::reverse(Line->Items.begin(), Line->Items.end());
        // Read after LayoutItems, since BuildLines sets no cross size.
        Largest = std::max(Largest, Line->MainTotal);
        CrossTotal += Line->CrossSize;
    }

    const size_t N = Lines.size();
    const float G = NonNegativeLength(Row ? C.RowGap : C.ColumnGap);
    if (N > 1) CrossTotal += G * static_cast<float>(N - 1);
    if (!Row) Content = CrossTotal;

    // An auto-height row has spare cross room only below its minimum height: lines of 70 under a
    // minimum of 100 leave 30, lines of 120 leave none. In the other cases V may be negative.
    float V;
    if (!Row)
        V = Cb.RenderWidth - CrossTotal;
    else if (Cb.HeightKind != KindAuto)
        V = ClampToHeightLimits(Cb.Height - VerticalInside) - CrossTotal;
    else if (Cb.MinHeightKind == KindNone)
        V = 0;
    else
        V = std::max(Cb.MinHeight - CrossTotal, 0.0f);

    AlignLines(V, G, WrapReverse);

    TLantraJustifyContent J = C.JustifyContent;
    // Left and right mean nothing along a vertical main axis.
    if (!Row && (J == TLantraJustifyContent::Left || J == TLantraJustifyContent::Right))
        J = TLantraJustifyContent::Start;
    // A second pass starts from an empty box again, so that a wider layout can be shorter.
    Pos.Height = 0;
    for (auto& Line : Lines) {
        const TLantraOwnWidth Own;
        // Needs the cross positions and stretched sizes from AlignLines. A main size of zero gives
        // way to the longest line's total.
        Pos.Height = std::max(Pos.Height, Line->PlaceItems(J, Row, Cb, Fc, M != 0 ? M : Largest));
    }

    for (const auto& Child : Children())
        if (Child->IsAbsOrFixed()) LayoutOutOfFlow(*Child, Cb, Fc, 0, 0);
    Pos.X = X + LeftEdges();
    Pos.Y = Y + TopEdges();
    return Content;
}

// Prefers the wanted baseline of the front line, then that line's other one, then its front item's
// own; a column goes straight to the item. Front means first as placed, since layout may have
// reversed lines and items. With no lines, the box's bottom edge serves.
float TLantraRenderFlex::Baseline(bool First)
{
    if (Lines.empty() || Lines.front()->Items.empty()) return Pos.Height + VerticalEdges();
    const TLantraFlexLine& L = *Lines.front();
    if (IsRowDirection(Css().FlexDirection)) {
        const TLantraBaseline& Preferred = First ? L.FirstBaseline : L.LastBaseline;
        const TLantraBaseline& Other = First ? L.LastBaseline : L.FirstBaseline;
        if (Preferred.Kind != 0) return TopEdges() + L.CrossPosition + Preferred.OffsetFromTop(L.CrossSize);
        if (Other.Kind != 0) return TopEdges() + L.CrossPosition + Other.OffsetFromTop(L.CrossSize);
    }
    TLantraRenderItem* Item = L.Items.front()->Item;
    return TopEdges() + (First ? Item->FirstBaseline() : Item->LastBaseline());
}

float TLantraRenderFlex::ContentFirstBaseline()
{
    return Baseline(true);
}
float TLantraRenderFlex::ContentLastBaseline()
{
    return Baseline(false);
}

} // namespace lantra

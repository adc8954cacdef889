/*
 * Breaks an inline subtree into lines in a single recursive walk. LayoutChildren clears the state
 * of the last pass, then WalkInlineItems hands the children to VisitItem, which wraps them as line
 * items for PlaceItem. PlaceItem either adds an item to the open last line or has NewLine close
 * that line and open the next. FCb, FFc and FBand are set on the way and read by the helpers, so
 * these work only within or after a LayoutChildren call. ReflowAroundFloats takes items off the
 * last line and sends them through PlaceItem again.
 */
#include "Lantra.RenderInlineContext.h"

#include <algorithm>

#include "Lantra.CssProperties.h"
#include "Lantra.Document.h"
#include "Lantra.FormattingContext.h"
#include "Lantra.RenderInline.h"

namespace lantra {

namespace {

bool IsInlineLeaf(uint8_t D)
{
    return D == dispInlineBlock || D == dispInlineTable || D == dispInlineText || D == dispInlineFlex ||
           D == dispInlineGrid;
}

} // namespace

// The lines and the bare run pointers go first, while the children they refer to still exist; the
// base class releases those afterwards. The runs are not merged back here, only forgotten.
TLantraRenderInlineContext::~TLantraRenderInlineContext()
{
    FContinuations.clear();
    FLines.clear();
}

// The copy shares the element only: lines, continuations and float lists start empty and are
// filled by its own layout.
TLantraRenderItemPtr TLantraRenderInlineContext::Clone() const
{
    return NewRenderItem<TLantraRenderInlineContext>(Element());
}

bool TLantraRenderInlineContext::Measuring() const
{
    return (FCb.SizeMode & SizeMeasuring) != 0;
}

void TLantraRenderInlineContext::MergeBackRuns()
{
    // A run cut twice into A, B and C leaves B and C in the list: C goes back into B first, then B
    // into A. MergeBack frees the run, so the pointers are stale until the list is cleared.
    for (size_t K = FContinuations.size(); K-- > 0;) FContinuations[K]->MergeBack();
    FContinuations.clear();
}

// Starts from nothing on every call and ignores the second-pass flag and X and Y. Returns the
// content width; Pos.Height is set only if a line was made.
float TLantraRenderInlineContext::LayoutChildren(bool, const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc,
                                                 float, float)
{
    // The lines point into the runs, so they go before the continuations merge back.
    FLines.clear();
    MergeBackRuns();
    FContentWidth = 0;
    const TLantraCssProperties& C = Css();
    const TLantraElement* E = Element();
    // The block counts as in a cell when it is the cell itself or when its element's parent is
    // one.
    const bool Cell = C.Display == dispTableCell || (E && E->Parent() && E->Parent()->Css().Display == dispTableCell);
    FQuirksCell = Cell && E && E->Document() && E->Document()->Mode() != 0;
    FCollapseWhiteSpace = C.WhiteSpace == TLantraWhiteSpace::Normal || C.WhiteSpace == TLantraWhiteSpace::Nowrap ||
                          C.WhiteSpace == TLantraWhiteSpace::PreLine;
    // Starting as true drops white space at the head of the block: of " a b", the first space is
    // skipped, "a" resets the flag, and the second space is kept.
    FSkipWhiteSpace = FCollapseWhiteSpace;
    FCb = Cb;
    FFc = Fc;
    FBand = TPlacement();
    FLastLineOpen = false;
    FWrapped = false;
    FDeferredFloats.clear();
    FOutOfFlow.clear();

    WalkInlineItems(this);
    FinishLastLine(true);
    // No further NewLine will come to place floats deferred beside the last line, so they go below
    // it here.
    PlaceDeferredFloats(FLines.empty() ? 0 : FLines.back()->Bottom());
    // Whether a real item follows the box on its line is known only now, as words can still change
    // lines during the walk. With 50 of content ending in a 4 wide space, the box was put at 46; a
    // word after it moves it to 50, while box edges alone leave it.
    for (const TOutOfFlowAt& O : FOutOfFlow) {
        // The line may be gone: FinishLastLine removes a last line that came out empty.
        if (O.Line >= FLines.size()) continue;
        const auto& Items = FLines[O.Line]->Items();
        for (size_t K = O.Items; K < Items.size(); ++K) {
            ++LineItemVisits;
            if (!Items[K]->IsEdge()) {
                O.Item->Pos.X += O.Space;
                break;
            }
        }
    }
    // Content that wrapped wants more than the width it had: shrink-to-fit takes all of it.
    if (FWrapped) {
        NoteWidthRead();
        FContentWidth = std::max(FContentWidth, FCb.RenderWidth);
    }
    if (FLines.empty()) return FContentWidth;
    Pos.Height = FLines.back()->Bottom();
    return FContentWidth;
}

void TLantraRenderInlineContext::WalkInlineItems(TLantraRenderItem* Parent)
{
    // Continuations that splitting appends to a parent are not visited: the count is taken first.
    const size_t Count = Parent->Children().size();
    for (size_t K = 0; K < Count; ++K) {
        // Fetched by index each time, since a split during the visit may append to this list and
        // an iterator would not survive that.
        TLantraRenderItem* C = Parent->Children()[K].get();
        const TLantraDisplay D = C->Display();
        const bool Floats = C->IsFloating();
        // Tested before the display, so an absolute inline box is laid out as one box and not
        // walked into. A floating inline box is likewise taken whole, as a leaf. Children matching
        // none of the branches get no line item.
        if (C->IsAbsOrFixed()) {
            if (D != dispNone) VisitItem(C, visitOutOfFlow);
        } else if (D == dispInline && !Floats) {
            VisitItem(C, visitStart);
            WalkInlineItems(C);
            VisitItem(C, visitEnd);
        } else if (IsInlineLeaf(D) || Floats) {
            VisitItem(C, visitItem);
        }
    }
}

void TLantraRenderInlineContext::VisitItem(TLantraRenderItem* Item, TVisit Kind)
{
    switch (Kind) {
    case visitItem: {
        if (FCollapseWhiteSpace && Item->Element()) {
            if (Item->Element()->IsWhiteSpace()) {
                if (FSkipWhiteSpace) {
                    Item->Skip = true;
                    return;
                }
                FSkipWhiteSpace = true;
            } else {
                // A break sets the flag, so white space right after it, at the head of the next
                // line, is dropped too.
                FSkipWhiteSpace = Item->Element()->IsBreak();
            }
        }
        PlaceItem(std::make_unique<TLantraLineBoxItem>(Item), false);
        break;
    }
    case visitStart:
        // Fragments are only ever appended, so those of the last layout would otherwise stay among
        // the new ones.
        Item->ClearFragmentRects();
        // An inline box has no place of its own: its box holds only its relative offset, which
        // its runs follow, set afresh on every layout.
        Item->Pos.X = Item->Pos.Y = 0;
        Item->RelativeApplied = false;
        PlaceItem(std::make_unique<TLantraLbiStart>(Item), false);
        break;
    case visitEnd:
        PlaceItem(std::make_unique<TLantraLbiEnd>(Item), false);
        break;
    case visitOutOfFlow:
        PlaceOutOfFlow(Item);
        break;
    }
}

// The edges start as the full width, which stands when there is no formatting context; otherwise
// LineBounds narrows them for the floats at Y. BoundsY records the height the edges hold for.
void TLantraRenderInlineContext::TakeBounds(float Y)
{
    FBand.Y = Y;
    FBand.BoundsY = Y;
    FBand.Left = 0;
    FBand.Right = FCb.RenderWidth;
    if (FFc) FFc->LineBounds(FBand.Left, FBand.Right, Y, FCb.RenderWidth);
}

// Floats are dealt with first and return early. Other items are sized, then tested against the
// open line, and at last added to it or to a new one. ForceNewLine skips the test, for the first
// item of a word being moved down.
void TLantraRenderInlineContext::PlaceItem(std::unique_ptr<TLantraLineBoxItem> Item, bool ForceNewLine)
{
    ++LineItemVisits;
    TLantraRenderItem* R = Item->RenderItem();
    TLantraElement* E = R->Element();
    if (R->Display() == dispNone) return;
    TLantraLineBox* L = FLastLineOpen ? FLines.back().get() : nullptr;

    // A float never becomes a line item: it goes beside the current line, or below it after a
    // break or when what the line holds leaves it no room (then with the floats after it).
    if (R->IsFloating()) {
        if (!FFc) return;
        if (L && !L->EndsWithPlainBreak() && L->LastRealItem()) {
            bool Defer = !FDeferredFloats.empty();
            if (!Defer) {
                float Y0, Left, Right;
                // Called for the size it gives the float; Y0, Left and Right are not used.
                SizeFloat(R, FCb, FFc, L->Top(), Y0, Left, Right);
                // The space at the line's end gives way to the float: beside content 80 wide with
                // 5 of trailing space, a float of 24 needs only 19 more.
                const float Need = R->MarginBox().Width - L->TrailingSpaceWidth();
                Defer = !L->Fits(Need);
                NoteWidthFit(L->Right() - L->Left(), L->Width() + Need);
            }
            if (Defer) {
                FDeferredFloats.push_back(R);
                return;
            }
        }
        const float Y = !L ? 0 : L->EndsWithPlainBreak() ? L->Bottom() : L->Top();
        FContentWidth = std::max(FContentWidth, PlaceFloat(R, FCb, FFc, Y));
        return;
    }

    TakeBounds(L ? L->Top() : 0);

    if (!Item->IsEdge()) {
        if (E && E->IsAtomicInline()) {
            Item->SetStoredWidth(ShrinkToFit(*R, FCb.NewWidth(0, FBand.Right), FFc, FBand.Left, FBand.Y));
        } else if (R->Display() == dispInlineText) {
            auto* Run = dynamic_cast<TLantraRenderText*>(R);
            // A run that has been cut, or continues another, keeps the size its split gave it;
            // measuring the element would give the width of the whole text.
            if ((!Run || Run->IsWhole()) && E) {
                if (!Run) NoteWidthRead();
                TLantraSizeF Size;
                E->GetContentSize(Size, FBand.Right);
                R->Pos.Width = Size.Width;
                R->Pos.Height = Size.Height;
            }
            R->RelativeApplied = false;
            Item->SetStoredWidth(R->Pos.Width);
        }
    }

    // Stays true when no line is open or a new one is forced.
    bool NewLineNeeded = true;
    if (!ForceNewLine && L) {
        TLantraLineItems Moved;
        const TLantraElement* IE = Item->Element();
        // A break, not a want of room, ends the line.
        const bool BreakEnds = Item->IsEdge() || !IE || !IE->IsInlineLevel() ||
                               (IE->IsBreak() && IE->Css().Clear != ecNone) || L->EndsWithPlainBreak();
        if (L->CanAppend(*Item, Css().WhiteSpace)) {
            NewLineNeeded = false;
            // The first real item of a line that holds only box edges: the line goes down to
            // where the item fits beside the floats.
            if (!Item->IsEdge() && !L->LastRealItem() && !L->Fits(Item->OuterWidth()))
                MoveLineForWidth(*L, L->Width() + Item->OuterWidth());
        } else if (!BreakEnds && L->TakeTrailingWord(*Item, Moved)) {
            // If "foo" and "bar" are separate runs of one word and "bar" does not fit, "foo" comes
            // back in Moved and is placed again ahead of "bar". Only the first item is forced onto
            // a new line; the others take the normal test. On the next try the word is all the
            // line holds, Moved stays empty and the recursion ends.
            if (!Moved.empty()) {
                // The word moves to a line of its own, its first item starting it.
                FWrapped = true;
                auto It = Moved.begin();
                PlaceItem(std::move(*It++), true);
                for (; It != Moved.end(); ++It) PlaceItem(std::move(*It), false);
                PlaceItem(std::move(Item), false);
                return;
            }
            // The word is all the line holds: move the line down to where the word fits beside
            // the floats, or (measuring an unbreakable word) let it overflow.
            const float W = L->Width() + Item->OuterWidth();
            if (!Measuring() || CanBreakWord(*Item)) {
                // A word wider than the whole block gains nothing from moving down, so it takes a
                // new line, where it may be cut.
                if (W <= FCb.RenderWidth && FFc) {
                    const float Top = L->Top();
                    MoveLineForWidth(*L, W);
                    // The item joins the line only if the line really moved; otherwise there was
                    // no better place and a new line is started.
                    if (L->Top() > Top) NewLineNeeded = false;
                }
            } else {
                NewLineNeeded = false;
            }
        }
        // A box with its own block context may not overflow the line it would join: one 120 wide
        // in a line of 100 gets a new line, where NewLine can look further down for room.
        if (!NewLineNeeded && E && E->EstablishesBlockContext() && L->Right() - L->Left() < Item->StoredWidth())
            NewLineNeeded = true;
        if (NewLineNeeded && !BreakEnds) FWrapped = true;
    }

    if (NewLineNeeded)
        NewLine(*Item);
    else
        FBand.Y = L->Top();
    if (FBand.Y != FBand.BoundsY) TakeBounds(FBand.Y);

    // Each turn adds the piece that fits and opens a line for the rest. A word of 25 letters, each
    // 10 wide, in lines of 100 becomes pieces of 100, 100 and 50. The split must come before
    // AddItem, as it changes the item's width and is refused once the line holds a real item.
    for (;;) {
        TLantraLineBox& Last = *FLines.back();
        std::unique_ptr<TLantraLineBoxItem> Next = SplitOverflow(*Item, Last);
        Last.AddItem(std::move(Item));
        if (!Next) break;
        NewLine(*Next);
        Item = std::move(Next);
    }
}

// FBand must still describe the line's present top, as its left edge is used to keep the indent: a
// line at 46 in a band starting at 30 lands at 16 when the new band starts at 0.
void TLantraRenderInlineContext::MoveLineForWidth(TLantraLineBox& L, float Need)
{
    if (!FFc || Need > FCb.RenderWidth) return;
    const float Y1 = FFc->FindSpace(L.Top(), Need, FCb.RenderWidth);
    if (Y1 <= L.Top()) return;
    NoteWidthRead();
    const float OldBandLeft = FBand.Left;
    TakeBounds(Y1);
    L.Reposition(Y1, FBand.Left + (L.Left() - OldBandLeft), FBand.Right);
}

void TLantraRenderInlineContext::PlaceOutOfFlow(TLantraRenderItem* Item)
{
    ++LineItemVisits;
    float X, Y;
    if (FLastLineOpen) {
        // After the line's items; a space at its end would not stay there.
        const TLantraLineBox& L = *FLines.back();
        const float Space = L.TrailingSpaceWidth();
        X = L.Left() + L.Width() - Space;
        Y = L.Top();
        // A line rebuilt around a float places the box again.
        FOutOfFlow.erase(std::remove_if(FOutOfFlow.begin(), FOutOfFlow.end(),
                                        [Item](const TOutOfFlowAt& O) { return O.Item == Item; }),
                         FOutOfFlow.end());
        // Items().size() is the index the next item will get, so the check after the walk looks
        // only at what came later.
        if (Space > 0) FOutOfFlow.push_back({Item, FLines.size() - 1, L.Items().size(), Space});
    } else {
        TakeBounds(FLines.empty() ? 0 : FLines.back()->Bottom());
        X = FBand.Left;
        Y = FBand.Y;
    }
    LayoutOutOfFlow(*Item, FCb, FFc, X, Y);
}

void TLantraRenderInlineContext::PlaceDeferredFloats(float Y)
{
    if (FDeferredFloats.empty() || !FFc) return;
    NoteWidthRead();
    // Below the line that had no room for them; the line is finished and is not rebuilt.
    FPlacingDeferred = true;
    // No new line is open yet, so a reflow set off by these floats would find the finished line as
    // the last one and take it apart; the flag prevents that.
    for (TLantraRenderItem* F : FDeferredFloats) FContentWidth = std::max(FContentWidth, PlaceFloat(F, FCb, FFc, Y));
    FPlacingDeferred = false;
    FDeferredFloats.clear();
}

// An inside list marker takes one font size, and text-indent is added to it: 16 and 24 give 40. A
// calculated indent is resolved even if its plain value reads zero.
float TLantraRenderInlineContext::FirstLineIndent() const
{
    const TLantraCssProperties& C = Css();
    float Indent = 0;
    if (C.ListStyleType != TLantraListStyleType::None && C.ListStylePosition == TLantraListStylePosition::Inside)
        Indent += C.FontSizePx();
    if (C.TextIndent.GetValue() != 0 || C.TextIndent.IsCalcSum() || C.TextIndent.IsMath())
        Indent += C.TextIndent.CalcValue(FCb.Width);
    return Indent;
}

// The order matters: the old line is finished, its deferred floats are placed below it, and only
// then is the band taken, so that it allows for those floats. Item itself is not added; the caller
// does that, after the items carried over from the old line.
void TLantraRenderInlineContext::NewLine(TLantraLineBoxItem& Item)
{
    TLantraRenderItem* R = Item.RenderItem();
    const TLantraElement* E = R->Element();
    const TLantraCssProperties& Ic = R->Css();
    // Must be told to the line before it is finished.
    if (!FLines.empty() && E && E->IsBreak() && Ic.Clear != ecNone) FLines.back()->SetBreakCleared();
    TLantraLineItems Continued = FinishLastLine(false);

    const float Below = FLines.empty() ? 0 : FLines.back()->Bottom();
    PlaceDeferredFloats(Below);
    TakeBounds(FFc ? FFc->ApplyClear(TLantraElementClear(Ic.Clear), TLantraElementFloat(Ic.Float), Below) : Below);

    if (E && (E->IsInlineLevel() || E->EstablishesBlockContext())) {
        // A word that may be cut needs room for its first grapheme only. With 10 wide letters, a
        // 250 wide word stays in a band of 100 and is cut there, but a band of 8 sends it further
        // down.
        float Need = std::max(Item.StoredWidth(), R->OuterWidth());
        if (Need > FBand.Width() && CanBreakWord(Item))
            if (const auto* Run = dynamic_cast<const TLantraRenderText*>(R))
                Need = std::min(Need, Run->FirstGraphemeWidth());
        NoteWidthFit(FBand.Width(), Need);
        if (Need > FBand.Width() && FFc) TakeBounds(FFc->FindSpace(FBand.Y, Need, FCb.RenderWidth));
        if (E->EstablishesBlockContext()) {
            // Laid out again for the new band; an auto width shrinks to the content again, or a box
            // starting a line would fill it.
            float W = ShrinkToFit(*R, FCb.NewWidth(0, FBand.Width()), FFc, FBand.Left, FBand.Y);
            Item.SetStoredWidth(W);
        }
    }

    // Also holds when ReflowAroundFloats has taken away the first line and it is being built
    // again.
    const float Indent = FLines.empty() ? FirstLineIndent() : 0;
    const TLantraCssProperties& C = Css();
    FLines.push_back(std::make_unique<TLantraLineBox>(FBand.Y, FBand.Left + Indent, FBand.Right, C.LineHeight,
                                                      C.LineHeightPx, C.FontMetrics, C.TextAlign, FQuirksCell));
    FLastLineOpen = true;
    for (auto& I : Continued) FLines.back()->AddItem(std::move(I));
}

// Finishes a line once: with no open line it returns nothing. The result holds the items the next
// line must start with.
TLantraLineItems TLantraRenderInlineContext::FinishLastLine(bool IsLast)
{
    if (FLines.empty() || !FLastLineOpen) return {};
    FLastLineOpen = false;
    TLantraLineBox& L = *FLines.back();
    NoteWidthFit(FCb.RenderWidth, L.Left() + L.Width());
    TLantraLineItems Continued = L.Finish(IsLast, FCb);
    // An empty last line leaves no height behind, unless breaks are what it holds.
    if (L.IsEmpty() && IsLast && !L.OnlyBreaks()) {
        FLines.pop_back();
    } else {
        FContentWidth = std::max(FContentWidth, L.Left() + L.SumStoredWidths());
        NoteWidthFit(FCb.RenderWidth, FContentWidth);
    }
    return Continued;
}

// Decided by the style of the item's own element, not the block's. Box edges, spaces and anything
// but text are refused.
bool TLantraRenderInlineContext::CanBreakWord(const TLantraLineBoxItem& Item) const
{
    const TLantraRenderItem* R = Item.RenderItem();
    const TLantraElement* E = R->Element();
    if (Item.IsEdge() || !E) return false;
    const TLantraCssProperties& C = E->Css();
    if (C.OverflowWrap != TLantraOverflowWrap::BreakWord && C.OverflowWrap != TLantraOverflowWrap::Anywhere)
        return false;
    if (C.Display != dispInlineText || E->IsSpace()) return false;
    if (C.WhiteSpace == TLantraWhiteSpace::Nowrap || C.WhiteSpace == TLantraWhiteSpace::Pre) return false;
    // break-word leaves the min-content width as it is; anywhere lowers it.
    return C.OverflowWrap == TLantraOverflowWrap::Anywhere || !Measuring();
}

// Null means the item goes onto the line as it is. Otherwise Item is shortened to fit and the rest
// comes back as a new item, which the walk would not have visited.
std::unique_ptr<TLantraLineBoxItem> TLantraRenderInlineContext::SplitOverflow(TLantraLineBoxItem& Item,
                                                                              TLantraLineBox& Line)
{
    auto* Run = dynamic_cast<TLantraRenderText*>(Item.RenderItem());
    if (!Run || !CanBreakWord(Item)) return nullptr;
    if (Run->IsWhole() && Line.Fits(Item.OuterWidth())) return nullptr;
    // A word is cut only at the start of a line; after other content it stays in one piece.
    if (Line.LastRealItem()) return nullptr;
    TLantraRenderText* C = Run->SplitAt(Line.Available());
    Item.SetStoredWidth(Run->OuterWidth());
    if (!C) return nullptr;
    FWrapped = true;
    // Kept in the order of making, which MergeBackRuns relies on.
    FContinuations.push_back(C);
    auto Next = std::make_unique<TLantraLineBoxItem>(C);
    Next->SetStoredWidth(C->OuterWidth());
    return Next;
}

void TLantraRenderInlineContext::ReflowAroundFloats(int32_t Side, const TLantraContainingBlock&,
                                                    TLantraFormattingContext*)
{
    if (FLines.empty() || !FFc || FPlacingDeferred) return;
    TLantraLineBox* L = FLines.back().get();
    float Left = 0, Right = FCb.RenderWidth;
    FFc->LineBounds(Left, Right, L->Top(), FCb.RenderWidth);
    // The first line's left edge includes the indent, which is no float's doing. It is taken off
    // before comparing: with an indent of 16, a line at 16 in a band from 0 has not been narrowed.
    const float Indent = FLines.size() == 1 ? FirstLineIndent() : 0;
    if (!(L->Left() - Indent < Left || Right < L->Right())) return;
    if (Left <= L->Left() && L->Left() + L->SumLayoutWidths() <= Right) return;

    const TLantraRenderItem* F = L->FirstRealItem();
    const TLantraElementClear Clear = F ? F->Css().Clear : ecNone;
    TLantraLineItems Again;
    // Side 1 goes with a left clear and 2 with a right one. Such a line is changed in place,
    // because NewLine would apply the clear again and push it below the float just placed.
    if (Clear == ecBoth || (Clear == ecLeft && Side == 1) || (Clear == ecRight && Side == 2)) {
        TakeBounds(L->Top());
        Again = L->ChangeBounds(FBand.Left + Indent, FBand.Right);
    } else {
        // The items start again on a new line: the line before is finished and must not take them
        // or be finished twice.
        Again = L->TakeItems();
        FLines.pop_back();
        FLastLineOpen = false;
    }
    for (auto& I : Again) PlaceItem(std::move(I), false);
}

float TLantraRenderInlineContext::ContentBottom() const
{
    return FLines.empty() ? TLantraRenderBlock::ContentBottom() : FLines.back()->Bottom();
}

// Answers whether anything moved. For a height of 100 and content of 40, middle shifts by 30 and
// bottom by 60; content that fills the box stays where it is.
bool TLantraRenderInlineContext::AlignContent()
{
    if (FLines.empty()) return false;
    const float B = ContentBottom();
    if (Pos.Height <= B) return false;
    float Shift = 0;
    if (Css().VerticalAlign == TLantraVerticalAlign::Middle)
        Shift = (Pos.Height - B) * 0.5f;
    else if (Css().VerticalAlign == TLantraVerticalAlign::Bottom)
        Shift = Pos.Height - B;
    if (Shift == 0) return false;
    for (const auto& L : FLines) L->MoveY(Shift);
    MoveInlineDescendants(this, Shift);
    return true;
}

float TLantraRenderInlineContext::ContentFirstBaseline()
{
    if (FLines.empty()) return TLantraRenderBlock::ContentFirstBaseline();
    const TLantraLineBox& L = *FLines.front();
    // Baseline counts up from the line's bottom, and the result counts down from the top margin
    // edge: bottom 20, baseline 5 and 15 of margin, padding and border give 30.
    return L.Bottom() - L.Baseline() + Margins.Top + Paddings.Top + Borders.Top;
}

float TLantraRenderInlineContext::ContentLastBaseline()
{
    if (FLines.empty()) return TLantraRenderBlock::ContentLastBaseline();
    // Bottom already includes the lines above: with three lines of 20 the same figures give 60 - 5
    // + 15 = 70.
    const TLantraLineBox& L = *FLines.back();
    return L.Bottom() - L.Baseline() + Margins.Top + Paddings.Top + Borders.Top;
}

// Only boxes of display inline are moved and entered; text runs, inline-blocks and whatever lies
// inside those are not touched here.
void MoveInlineDescendants(TLantraRenderItem* Box, float Dy)
{
    for (const auto& C : Box->Children())
        if (C->Display() == dispInline) {
            C->MoveY(Dy);
            MoveInlineDescendants(C.get(), Dy);
        }
}

} // namespace lantra

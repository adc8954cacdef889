/*
 * Implements inline boxes, which live as a list of fragment rectangles, and text runs, which show
 * a byte range of their element's text. When a line is too narrow, SplitAt uses FitText to cut a
 * run and links the rest behind it as a new sibling; MergeBack undoes that cut. TextHitAt goes the
 * other way, from a point to a run, to the fragment of its chain nearest in height, and to a
 * character offset in the element's text.
 */
#include "Lantra.RenderInline.h"

#include <algorithm>
#include <cmath>

#include "Lantra.Container.h"
#include "Lantra.CssProperties.h"
#include "Lantra.Document.h"
#include "Lantra.RenderTable.h"
#include "Lantra.ScrollView.h"
#include "Lantra.TextSegmentation.h"

namespace lantra {

// BaseLine() is counted from the bottom, the result from the top: a height of 20 with BaseLine() 5
// gives 15.
float TLantraRenderInline::ContentFirstBaseline()
{
    const TLantraFontMetrics& M = Css().FontMetrics;
    return M.Height - M.BaseLine();
}

float TLantraRenderInline::ContentLastBaseline()
{
    return ContentFirstBaseline();
}

TLantraRenderItemPtr TLantraRenderInline::Clone() const
{
    return NewRenderItem<TLantraRenderInline>(Element());
}

// Appends, keeping what the caller has already gathered.
void TLantraRenderInline::GetFragmentRects(std::vector<TLantraPosition>& Rects) const
{
    Rects.insert(Rects.end(), FFragments.begin(), FFragments.end());
}

// A text run is placed by Pos, so that moves too; for other inline boxes only the fragments shift.
void TLantraRenderInline::MoveY(float Dy)
{
    if (Display() == dispInlineText) TLantraRenderItem::MoveY(Dy);
    for (TLantraPosition& R : FFragments) R.Y += Dy;
}

TLantraRenderItemPtr TLantraRenderText::Clone() const
{
    return NewRenderItem<TLantraRenderText>(Element());
}

void TLantraRenderText::GetText(std::string& Text) const
{
    Text = Element() ? Element()->GetOwnText() : std::string();
    if (IsWhole()) return;
    // The start is clamped because substr throws when it lies past the end of the text; a count
    // that is too long is simply cut.
    const size_t Start = std::min<size_t>(FStart, Text.size());
    const size_t Count = FEnd == ToTheEnd ? std::string::npos : size_t(FEnd - FStart);
    Text = Text.substr(Start, Count);
}

// From and To are byte offsets. An empty range, or an element with no container to measure with,
// gives 0.
float TLantraRenderText::MeasureText(std::string_view Text, size_t From, size_t To) const
{
    TLantraElement* E = Element();
    TLantraContainer* Host = E && E->Document() ? E->Document()->Container() : nullptr;
    if (!Host || From >= To || From >= Text.size()) return 0;
    return Host->TextWidth(std::string(Text.substr(From, To - From)), E->Css().Font);
}

float TLantraRenderText::FirstGraphemeWidth() const
{
    if (!Element()) return 0;
    const std::string T = Element()->GetOwnText();
    return MeasureText(T, size_t(FStart), NextGraphemeEnd(T, size_t(FStart)));
}

// Returns the end offset of the longest piece from From that fits MaxWidth, with its width in
// Width. Cuts fall on grapheme boundaries or at To. A non-empty range yields at least one grapheme
// even if it is too wide, so a caller that splits repeatedly always advances.
size_t TLantraRenderText::FitText(std::string_view Text, size_t From, size_t To, float& Width, float MaxWidth) const
{
    Width = 0;
    To = std::min(To, Text.size());
    if (From >= To) return From;
    auto NextBoundary = [&](size_t P) { return std::min(NextGraphemeEnd(Text, P), To); };

    // The first probe comes from the element's average byte width; later ones double the accepted
    // length, and a bisection over the boundaries of the last interval finds the end.
    float Avg = 0;
    if (TLantraElement* E = Element()) {
        TLantraSizeF Size;
        E->GetContentSize(Size, 0);
        const size_t Bytes = E->GetOwnText().size();
        if (Bytes > 0) Avg = Size.Width / float(Bytes);
    }
    size_t Step;
    if (Avg * float(To - From) <= MaxWidth)
        Step = To - From;
    else if (MaxWidth > 0 && Avg > 0)
        Step = std::max<size_t>(1, size_t(MaxWidth / Avg));
    else
        Step = 1;

    size_t Result = From, TooWide = To;
    while (Result < To) {
        size_t P = Result;
        // Goes at least one grapheme on, then up to the first boundary at or past the wanted
        // length.
        do P = NextBoundary(P);
        while (P < Result + Step && P != To);
        const float W = MeasureText(Text, From, P);
        if (W > MaxWidth) {
            TooWide = P;
            break;
        }
        Result = P;
        Width = W;
        // With 12 bytes accepted, the next probe reaches 24 further, to about 36, unless To comes
        // first.
        Step = 2 * (Result - From);
    }
    if (Result < To) {
        // Holds the boundaries strictly between the accepted end and the one found too wide. It
        // may be empty, which is why Hi is signed and starts at -1 then. The bisection relies on
        // longer pieces not being narrower.
        std::vector<size_t> Bounds;
        for (size_t B = NextBoundary(Result); B < TooWide; B = NextBoundary(B)) Bounds.push_back(B);
        ptrdiff_t Lo = 0, Hi = ptrdiff_t(Bounds.size()) - 1;
        while (Lo <= Hi) {
            const ptrdiff_t Mid = (Lo + Hi) / 2;
            const float W = MeasureText(Text, From, Bounds[size_t(Mid)]);
            if (W <= MaxWidth) {
                Result = Bounds[size_t(Mid)];
                Width = W;
                Lo = Mid + 1;
            } else {
                Hi = Mid - 1;
            }
        }
    }
    if (Result == From) {
        Result = NextBoundary(From);
        Width = MeasureText(Text, From, Result);
    }
    return Result;
}

// Keeps in this run what fits and returns a new run with the rest, or null when nothing is left
// over. Pos.Width is measured anew in both cases.
TLantraRenderText* TLantraRenderText::SplitAt(float MaxWidth)
{
    if (!Element() || !Parent()) return nullptr;
    const std::string T = Element()->GetOwnText();
    const size_t E = std::min<size_t>(size_t(FEnd), T.size());
    if (size_t(FStart) >= E) return nullptr;
    const float W0 = Pos.Width;
    const size_t N = FitText(T, size_t(FStart), E, Pos.Width, MaxWidth);
    if (N >= E) return nullptr;
    auto Owned = std::make_unique<TLantraRenderText>(Element());
    TLantraRenderText* C = Owned.get();
    C->FStart = int32_t(N);
    // The new run takes over FEnd and FNext before this run's own are overwritten below.
    C->FEnd = FEnd;
    // The rest's width is the difference, not a measurement: 100 cut at 60 leaves 40. Rounding or
    // kerning could make it negative, hence the floor.
    C->Pos.Width = std::max(0.0f, W0 - Pos.Width);
    C->Pos.Height = Pos.Height;
    C->RelativeApplied = RelativeApplied;
    C->FPrevious = this;
    C->FNext = FNext;
    if (FNext) FNext->FPrevious = C;
    FNext = C;
    FEnd = int32_t(N);
    // The parent owns the new run from here on; the returned pointer is borrowed.
    Parent()->AddChild(std::move(Owned));
    return C;
}

// Gives this run's range back to the previous one and unlinks it. It then destroys itself, so the
// caller must not use the pointer afterwards. A run with no predecessor is left alone.
void TLantraRenderText::MergeBack()
{
    TLantraRenderText* P = FPrevious;
    if (!P || !Parent()) return;
    P->FEnd = FEnd;
    P->FNext = FNext;
    if (FNext) FNext->FPrevious = P;
    // Continuations sit at the end of the parent's children, the latest last.
    TLantraRenderItems& Siblings = Parent()->ChildList();
    for (size_t I = Siblings.size(); I-- > 0;)
        if (Siblings[I].get() == this) {
            Siblings.erase(Siblings.begin() + ptrdiff_t(I)); // frees this run
            return;
        }
}

// Compares the vertical middles of this run and those after it, so it has to start at the first
// run to see the whole chain. On a tie the earlier one stays.
TLantraRenderText* TLantraRenderText::NearestFragment(float Y)
{
    TLantraRenderText* Best = this;
    float BestDistance = std::fabs(Pos.Y + Pos.Height * 0.5f - Y);
    for (TLantraRenderText* R = FNext; R; R = R->FNext) {
        const float D = std::fabs(R->Pos.Y + R->Pos.Height * 0.5f - Y);
        if (D < BestDistance) {
            Best = R;
            BestDistance = D;
        }
    }
    return Best;
}

// Sums the ancestors' positions less their scroll offsets: a parent at Y 50 scrolled by 20 in a
// root at 10 gives 40. Ancestors placed by their table add no position, but their scrolling still
// counts.
TLantraPointF ParentContentOrigin(const TLantraRenderItem& Item)
{
    double X = 0, Y = 0;
    for (const TLantraRenderItem* P = Item.Parent(); P; P = P->Parent()) {
        if (P->ScrollView) {
            X -= P->ScrollView->ScrollX();
            Y -= P->ScrollView->ScrollY();
        }
        if (IsPlacedByItsTable(P)) continue;
        X += P->Pos.X;
        Y += P->Pos.Y;
    }
    return PointF(float(X), float(Y));
}

namespace {

// The first render item of a text element that is a text run, with its element's parent set.
TLantraRenderText* FirstRun(TLantraElement* E)
{
    if (!E || !E->Parent()) return nullptr;
    for (TLantraRenderItem* R : E->Renders())
        if (auto* Run = dynamic_cast<TLantraRenderText*>(R)) return Run;
    return nullptr;
}

} // namespace

TLantraHit TextHitAt(TLantraRenderItem& Root, float X, float Y)
{
    TLantraHit Hit;
    Hit.Element = Root.HitTest(X, Y);
    // Away from any text the nearest run answers instead, so a click beside a line still finds a
    // place in it.
    if (!Hit.Element || !Hit.Element->IsText()) Hit.Element = Root.HitTestText(X, Y);
    TLantraRenderText* Run = FirstRun(Hit.Element);
    TLantraContainer* Host = Hit.Element && Hit.Element->Document() ? Hit.Element->Document()->Container() : nullptr;
    // The element found is still returned, only without a computed offset.
    if (!Run || !Host) return Hit;
    const TLantraPointF O = ParentContentOrigin(*Run);
    TLantraRenderText* Fragment = Run->NearestFragment(Y - O.Y);
    std::string Text;
    Fragment->GetText(Text);
    // The index counts within the fragment's own text, so its start is added: index 3 in a
    // fragment starting at 12 is offset 15.
    Hit.Offset = Fragment->TextStart() +
                 Host->NearestCharIndex(Text, Hit.Element->Parent()->Css().Font, X - O.X - Fragment->Pos.X);
    return Hit;
}

} // namespace lantra

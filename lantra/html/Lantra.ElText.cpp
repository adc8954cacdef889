/*
 * Measures and paints runs of text, one element for a word or a space. Style computation copies a
 * few values from the parent, derives the text to show and measures it with the parent's font, so
 * the parent must be computed first. Drawing goes back to the parent for colour and decoration,
 * which the run's own record does not take. Style records are shared between runs wherever their
 * values agree. The space class changes the outcome through IsWhiteSpace and IsBreak, which depend
 * on the white-space value just taken over.
 */
#include "Lantra.ElText.h"

#include <algorithm>

#include "Lantra.Container.h"
#include "Lantra.CssProperties.h"
#include "Lantra.HtmlTag.h"
#include "Lantra.RenderInline.h"
#include "Lantra.TextSegmentation.h"

namespace lantra {

namespace {

// Keeps a dump on one line by spelling out line breaks and tabs.
std::string Escaped(const std::string& Text)
{
    std::string R;
    for (const char C : Text) {
        if (C == '\n')
            R += "\\n";
        else if (C == '\r')
            R += "\\r";
        else if (C == '\t')
            R += "\\t";
        else
            R += C;
    }
    return R;
}

// Returns whether anything was removed, so the caller switches to the display text only on a real
// change.
bool RemoveAll(std::string& S, char C)
{
    const size_t N = S.size();
    std::erase(S, C);
    return S.size() != N;
}

// What a text run takes from its parent's record.
void TakeFromParent(TLantraCssProperties& C, const TLantraCssProperties& Pc)
{
    C.Display = dispInlineText;
    C.LineHeight = Pc.LineHeight;
    C.LineHeightPx = Pc.LineHeightPx;
    C.Font = Pc.Font;
    C.FontMetrics = Pc.FontMetrics;
    C.WhiteSpace = Pc.WhiteSpace;
    C.OverflowWrap = Pc.OverflowWrap;
    C.TextTransform = Pc.TextTransform;
    C.SetFontSizePx(Pc.FontSizePx());
    C.UserSelect = Pc.UserSelect;
    // A text run moves with a relative parent (its run takes no offset of its own).
    if (Pc.Position == posRelative) {
        C.Position = posRelative;
        C.Left = Pc.Left;
        C.Top = Pc.Top;
        C.Right = Pc.Right;
        C.Bottom = Pc.Bottom;
    } else {
        C.Position = posStatic;
    }
}

// The record of a text run is its parent's few values over the initial ones; equal records are
// one record, shared by the runs of a parent (a paragraph is a run a word).
bool TakesTheSame(const TLantraCssProperties& C, const TLantraCssProperties& Pc)
{
    // Has to test each field that TakeFromParent writes: one added there but not here would let a
    // run keep an outdated record. Offsets count only under a relative parent, as they are not
    // copied otherwise.
    const bool Relative = Pc.Position == posRelative;
    return C.Display == dispInlineText && C.LineHeight == Pc.LineHeight && C.LineHeightPx == Pc.LineHeightPx &&
           C.Font == Pc.Font && C.FontMetrics == Pc.FontMetrics && C.WhiteSpace == Pc.WhiteSpace &&
           C.OverflowWrap == Pc.OverflowWrap && C.TextTransform == Pc.TextTransform &&
           C.FontSize == TLantraCssLength::FromValue(cssUnitsNone, Pc.FontSizePx()) && C.UserSelect == Pc.UserSelect &&
           C.Position == (Relative ? posRelative : posStatic) &&
           (!Relative || (C.Left == Pc.Left && C.Top == Pc.Top && C.Right == Pc.Right && C.Bottom == Pc.Bottom));
}

// The record of the run computed last on this thread: the next run of the same parent takes it.
thread_local std::weak_ptr<TLantraCssProperties> LastTextRecord;

const std::shared_ptr<TLantraCssProperties>& InitialTextCss()
{
    // Built once on first use; new runs start on this record and need none of their own until
    // styles are computed.
    static const std::shared_ptr<TLantraCssProperties> Css = [] {
        auto C = std::make_shared<TLantraCssProperties>();
        C->Display = dispInlineText;
        return C;
    }();
    return Css;
}

} // namespace

TLantraElText::TLantraElText(const std::string& Text, TLantraDocument* Document) : TLantraElement(Document), FText(Text)
{
    ShareCss(InitialTextCss());
    // The classes of the first and last characters are worked out once here, for ContinuesWord to
    // compare neighbouring runs.
    size_t Pos = 0;
    const uint32_t First = DecodeUtf8At(FText, Pos);
    FFirstClass = IdeographicClass(First);
    FFirstNoBreakBefore = IsNoBreakBefore(First);
    Pos = FText.size();
    // Moves from the end back to the start of the last character, which may be several bytes long.
    StepBackUtf8(FText, Pos);
    const uint32_t Last = DecodeUtf8At(FText, Pos);
    FLastClass = IdeographicClass(Last);
    FLastOpening = IsOpeningPunctuation(Last);
}

void TLantraElText::ComputeStyles(bool)
{
    TLantraElement* P = Parent();
    if (!P) return;
    const TLantraCssProperties& Pc = P->Css();
    // A closed details element may have hidden the run; it shows again once its parent is computed.
    const std::shared_ptr<TLantraCssProperties> Last = LastTextRecord.lock();
    // Tries the cheapest way first: share the previous run's record, else keep the current one if
    // it still fits, else write the parent's values and look for an equal record in the document.
    // In a paragraph of 100 words the first run usually does the work and the others share it.
    if (!(Last && TakesTheSame(*Last, Pc) && ShareCss(Last))) {
        if (!TakesTheSame(Css(), Pc)) {
            TakeFromParent(CssWritable(), Pc);
            // Runs of differently styled parents alternate, so the last record alone missed most.
            if (Document()) Document()->ShareEqualCss(*this);
        }
        // Held weakly, so this does not keep a record alive after its runs are gone.
        LastTextRecord = CssRecord();
    }
    const TLantraCssProperties& C = Css();
    auto* Tag = dynamic_cast<TLantraHtmlTag*>(P);
    TLantraContainer* Container = Tag ? Tag->GetContainer() : nullptr;

    // The transform comes first because the white-space steps below work on its result;
    // FUseDisplayText records that the shown text is not simply FText.
    if (C.TextTransform != TLantraTextTransform::None) {
        FDisplayText = FText;
        if (Container) Container->TransformText(FDisplayText, C.TextTransform);
        FUseDisplayText = true;
    } else {
        FUseDisplayText = false;
    }
    // Collapsible white space becomes one space, whatever characters it was made of.
    if (IsWhiteSpace()) {
        FDisplayText = " ";
        FUseDisplayText = true;
    } else {
        if (!FUseDisplayText) FDisplayText = FText;
        // A tab turns into four spaces, so "a\tb" is shown as six characters.
        if (FDisplayText.find('\t') != std::string::npos) {
            std::string R;
            for (const char Ch : FDisplayText) R += Ch == '\t' ? std::string("    ") : std::string(1, Ch);
            FDisplayText = R;
            FUseDisplayText = true;
        }
        // Only normal white space drops line breaks inside a run; other modes keep them.
        if (C.WhiteSpace == TLantraWhiteSpace::Normal) {
            if (RemoveAll(FDisplayText, '\n')) FUseDisplayText = true;
            if (RemoveAll(FDisplayText, '\r')) FUseDisplayText = true;
        }
    }
    // Measured last, on the final text. A line break and a run without a font stay 0 by 0; without
    // a container only the width stays 0.
    FWidth = FHeight = 0;
    if (!IsBreak() && C.Font) {
        FHeight = C.FontMetrics.Height;
        const std::string Shown = GetOwnText();
        if (!Shown.empty() && Container) FWidth = Container->TextWidth(Shown, C.Font);
    }
    FDrawSpaces = C.FontMetrics.Valid;
}

bool TLantraElText::ContinuesWord(const TLantraElement* Previous) const
{
    const auto* P = dynamic_cast<const TLantraElText*>(Previous);
    // A space on either side, or a neighbour that is not text, ends the word.
    if (!P || P->IsSpace() || IsSpace()) return false;
    // The runs stay together if this one starts with a character that may not begin a line, if the
    // previous one ends in opening punctuation, or if neither touching character is of class 1.
    return FFirstNoBreakBefore || P->FLastOpening || (FFirstClass != 1 && P->FLastClass != 1);
}

void TLantraElText::Draw(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item, float X, float Y)
{
    auto* Run = dynamic_cast<TLantraRenderText*>(Item);
    if (!Run || (IsWhiteSpace() && !FDrawSpaces)) return;
    TLantraPosition Box = Run->Pos;
    Box.X += X;
    Box.Y += Y;
    Box.Round();
    // An empty clip means that no clip was given, not that nothing is visible.
    const bool ClipGiven = Clip.Width > 0 || Clip.Height > 0;
    if (ClipGiven && !Box.Intersects(Clip)) return;
    TLantraElement* P = Parent();
    if (!P || !P->Css().Font) return;
    auto* Tag = dynamic_cast<TLantraHtmlTag*>(P);
    TLantraContainer* Host = Tag ? Tag->GetContainer() : nullptr;
    if (!Host) return;
    const TLantraCssProperties& Pc = P->Css();
    std::string Text;
    Run->GetText(Text);
    // A run may show only part of the element's text; this is where that part begins.
    const int32_t Start = Run->TextStart();

    int32_t S0 = 0, S1 = 0;
    if (!IsSpace() && Document() && Document()->GetSelectionRange(this, S0, S1)) {
        // Moves the selection into the run's own offsets. For selection 3 to 8 and a run of 4
        // characters starting at 5, A is 0 and B is 3, so the first three are highlighted.
        const int32_t A = std::max(S0 - Start, 0);
        const int32_t B = std::min(S1 - Start, int32_t(Text.size()));
        if (A < B) {
            const TLantraWebColor Highlight = MakeWebColor(51, 153, 255, 102);
            // A fully selected run fills its box without measuring.
            if (A == 0 && B == int32_t(Text.size())) {
                Host->FillRect(Canvas, Highlight, Box);
            } else {
                // Both edges are prefix widths measured from the start of the run, and the
                // highlight is painted before the text so that the letters stay on top.
                const float X0 = A == 0 ? 0 : Host->TextWidth(Text.substr(0, size_t(A)), Pc.Font);
                const float X1 = Host->TextWidth(Text.substr(0, size_t(B)), Pc.Font);
                Host->FillRect(Canvas, Highlight, Position(Box.X + X0, Box.Y, X1 - X0, Box.Height));
            }
        }
    }
    Host->DrawText(Canvas, Text, Pc.Font, Pc.Color, Box);

    // Inline parents draw the decorations of all their runs themselves.
    if (Pc.Display == dispInline || Pc.TextDecorationLine == 0) return;
    const TLantraWebColor Color = Pc.TextDecorationColor.IsCurrentColor ? Pc.Color : Pc.TextDecorationColor;
    const TLantraFontMetrics& M = Pc.FontMetrics;
    // Indexed by the bit of the decoration: below the baseline, at the top, and through the
    // middle. With top 100, ascent 12 and x-height 6 the lines lie at 114, 100 and 109.
    const float Lines[3] = {Box.Y + M.Ascent + 2, Box.Y, Box.Y + M.Ascent - M.XHeight * 0.5f};
    for (int K = 0; K < 3; ++K)
        if (Pc.TextDecorationLine & (1 << K))
            Host->DrawLine(Canvas, Color, Pc.TextDecorationStyle, Box.X, Lines[K], Box.Right(), Lines[K], 1);
}

std::string TLantraElText::DumpName() const
{
    return "text: \"" + Escaped(FText) + "\"";
}

bool TLantraElSpace::IsWhiteSpace() const
{
    // These modes collapse spaces; in the others the characters are kept and measured as they are.
    const TLantraWhiteSpace W = Css().WhiteSpace;
    return W == TLantraWhiteSpace::Normal || W == TLantraWhiteSpace::Nowrap || W == TLantraWhiteSpace::PreLine;
}

bool TLantraElSpace::IsBreak() const
{
    // Only a run that is exactly one line feed breaks the line, and only where the mode preserves
    // line feeds. Under pre-line it is both a break and white space.
    const TLantraWhiteSpace W = Css().WhiteSpace;
    return (W == TLantraWhiteSpace::Pre || W == TLantraWhiteSpace::PreLine || W == TLantraWhiteSpace::PreWrap) &&
           FText == "\n";
}

std::string TLantraElSpace::DumpName() const
{
    return "space: \"" + Escaped(FText) + "\"";
}

} // namespace lantra

// The string tree's texts: asking, measuring, shortening, drawing and filtering.

#include "Ramulo.StringTree.h"

#include "General.UnicodeText.h"
#include "GUI.TreeFit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ramulo {

namespace {
// Byte length of the UTF-8 sequence starting with B (1 for stray bytes, so the walk always moves).
size_t SequenceLength(unsigned char B)
{
    // Bytes 0x80 to 0xBF, the continuation bytes, fall through to 1, and so do 0xF8 and above
    // through the second test. A lead byte of 0xE2 gives 3.
    if (B >= 0xF0 && B < 0xF8) return 4;
    if (B >= 0xE0) return B < 0xF0 ? 3 : 1;
    if (B >= 0xC0) return 2;
    return 1;
}
int32_t Ceil(float V)
{
    return static_cast<int32_t>(std::ceil(V));
}
const std::string Ellipsis = "\xE2\x80\xA6";
} // namespace

// --- measuring canvas -------------------------------------------------------------------------

TSizeF TEstimatingCanvas::MeasureTextLayout(const std::string& Text, const TTextOptions&, float, float)
{
    // The options and the box size are ignored here: no wrapping takes place. The width is that of
    // the widest line and the height follows from the number of lines.
    const TFitFont f{Font.Family, Font.Size};
    const bool bold = (Font.Style & fsBoldBit) != 0;
    TSizeF size;
    size_t start = 0;
    int lines = 0;
    // Lines break only at the text's own CR, LF or CR LF.
    while (start <= Text.size()) {
        // The loop condition lets start equal the size, so an empty text still counts as one line
        // and "a\n" counts as two, the second one empty.
        size_t end = Text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = Text.size();
        size.Width =
            std::max(size.Width, static_cast<float>(MeasureSampleText(f, Text.substr(start, end - start), bold)));
        ++lines;
        if (end >= Text.size()) break;
        // A CR LF pair is skipped as one break. Stepping by 1 here would count an extra empty line
        // between the two characters.
        start = end + ((Text[end] == '\r' && end + 1 < Text.size() && Text[end + 1] == '\n') ? 2 : 1);
    }
    // The line height is rounded up before it is multiplied, so lines have whole pixel heights:
    // size 11 gives 13.2, then 14, and three lines give 42.
    size.Height = static_cast<float>(lines) * std::ceil(Font.Size * 1.2f);
    return size;
}

// Text that fits comes back unchanged. Otherwise the result ends with the ellipsis, and when no
// prefix fits it is the ellipsis alone, even if that is wider than Width.
std::string TEstimatingCanvas::FitText(const std::string& Text, float Width)
{
    const TTextOptions o;
    if (MeasureTextLayout(Text, o, 0, 0).Width <= Width) return Text;
    // Binary search over code point boundaries for the longest prefix that fits with the ellipsis.
    std::vector<size_t> cuts{0};
    // The cuts are the byte offsets where a code point ends, after the initial 0. A one-byte
    // character followed by a two-byte one gives 0, 1, 3. The clamp keeps a sequence cut off at
    // the end of the text from running past it.
    for (size_t i = 0; i < Text.size();) {
        i = std::min(Text.size(), i + SequenceLength(static_cast<unsigned char>(Text[i])));
        cuts.push_back(i);
    }
    size_t lo = 0, hi = cuts.size() - 1;
    while (lo < hi) {
        // The middle is rounded up because lo = mid must make progress: with lo 3 and hi 4,
        // rounding down would give 3 again and the loop would not end.
        const size_t mid = (lo + hi + 1) / 2;
        if (MeasureTextLayout(Text.substr(0, cuts[mid]) + Ellipsis, o, 0, 0).Width <= Width)
            lo = mid;
        else
            hi = mid - 1;
    }
    // Blanks before the cut are dropped so that the ellipsis follows the last word directly. This
    // comes after the search and can only make the prefix shorter.
    std::string prefix = Text.substr(0, cuts[lo]);
    while (!prefix.empty() && (prefix.back() == ' ' || prefix.back() == '\t')) prefix.pop_back();
    return prefix + Ellipsis;
}

// --- options ----------------------------------------------------------------------------------

TCustomStringTreeOptions::TCustomStringTreeOptions(TRamuloCustomStringTree* Owner)
    : TRamuloCustomTreeOptions(Owner), FStringOwner(Owner)
{}

void TCustomStringTreeOptions::SetStringOptions(TRamuloStringOptions Value)
{
    if (Value == FStringOptions) return;
    // Compared before the new value is stored, since afterwards the old setting is gone. A change
    // of the other string options does not cause a repaint from here.
    const bool staticChanged = Value.Has(toShowStaticText) != FStringOptions.Has(toShowStaticText);
    FStringOptions = Value;
    if (staticChanged && FStringOwner && !FStringOwner->Loading && FStringOwner->HandleAllocated())
        FStringOwner->Window()->Invalidate();
}

void TCustomStringTreeOptions::AssignTo(TRamuloCustomTreeOptions& Dest) const
{
    // The destination may be plain tree options without string options. In that case the cast
    // gives null and just the base part is copied.
    if (auto* d = dynamic_cast<TCustomStringTreeOptions*>(&Dest)) d->SetStringOptions(FStringOptions);
    TRamuloCustomTreeOptions::AssignTo(Dest);
}

// --- the tree ---------------------------------------------------------------------------------

TRamuloCustomStringTree::TRamuloCustomStringTree(bool Owned)
{
    // Swaps in the options class that carries the string options. It receives this tree so that a
    // changed option can repaint the window.
    ReplaceOptions(std::make_unique<TCustomStringTreeOptions>(this));
    if (Owned) FDefaultText = "Node";
    // Reserves room for one 32-bit width in each node's block. The offset returned is counted from
    // the start of the node and is used by CachedTextWidth and SetCachedTextWidth.
    FTextWidthOffset = ReserveInternalData(sizeof(uint32_t));
}

TRamuloCustomStringTree::~TRamuloCustomStringTree() = default;

void TRamuloCustomStringTree::SetDefaultText(const std::string& Value)
{
    if (Value == FDefaultText) return;
    FDefaultText = Value;
    if (!Loading && HandleAllocated()) Window()->Invalidate();
}

void TRamuloCustomStringTree::SetMeasureCanvas(TTreeDrawingCanvas* Canvas)
{
    // The pointer is kept, so the canvas must live as long as the tree may measure with it. Widths
    // taken with the previous canvas no longer hold, and FontChanged discards them.
    FMeasureCanvas = Canvas;
    FontChanged();
}

void TRamuloCustomStringTree::FontChanged()
{
    // The measuring canvas gets the new font before the cached widths are cleared, so a width
    // measured from here on uses the new font.
    MeasureCanvas().Font = Font;
    ResetTextWidths();
    if (HandleAllocated()) Window()->Invalidate();
}

// A result of 0 means "not measured yet", which is also the answer for null and for the root,
// neither of which has a cached width.
uint32_t TRamuloCustomStringTree::CachedTextWidth(PRamuloNode Node) const
{
    if (!Node || Node == RootNode()) return 0;
    uint32_t w;
    // The slot is raw memory inside the node's block. Copying the bytes avoids any demand on its
    // alignment or on the type stored there.
    std::memcpy(&w, reinterpret_cast<const std::byte*>(Node) + FTextWidthOffset, sizeof w);
    return w;
}

void TRamuloCustomStringTree::SetCachedTextWidth(PRamuloNode Node, uint32_t Width)
{
    if (!Node || Node == RootNode()) return;
    std::memcpy(reinterpret_cast<std::byte*>(Node) + FTextWidthOffset, &Width, sizeof Width);
}

void TRamuloCustomStringTree::ResetTextWidths()
{
    // Walks without initialising, so clearing the cache does not make the tree ask the application
    // about nodes it has not needed so far.
    for (PRamuloNode n = GetFirstNoInit(); n; n = GetNextNoInit(n)) SetCachedTextWidth(n, 0);
}

// The node is initialised before its text is asked for. The default text is put in first, so a
// handler that leaves the string alone, or no handler at all, yields the default.
std::string TRamuloCustomStringTree::Text(PRamuloNode Node, TColumnIndex Column)
{
    std::string s;
    if (!Node || Node == RootNode()) return s;
    if (!Node->States.Has(vsInitialized)) InitNode(Node);
    s = FDefaultText;
    DoGetText(Node, Column, ttNormal, s);
    return s;
}

// Unlike Text, this starts from an empty string: static text has no default, and a handler that
// ignores the type ttStatic is what decides whether some appears.
std::string TRamuloCustomStringTree::StaticText(PRamuloNode Node, TColumnIndex Column)
{
    std::string s;
    if (!Node || Node == RootNode()) return s;
    if (!Node->States.Has(vsInitialized)) InitNode(Node);
    DoGetText(Node, Column, ttStatic, s);
    return s;
}

void TRamuloCustomStringTree::DoGetText(PRamuloNode Node, TColumnIndex Column, TRamuloStringTextType TextType,
                                        std::string& Text)
{
    if (OnGetText) OnGetText(*this, Node, Column, TextType, Text);
}

void TRamuloCustomStringTree::DoNewText(PRamuloNode Node, TColumnIndex Column, std::string Text)
{
    // The tree keeps no text of its own here; storing the new text is left to the handler. The
    // scroll bar follows afterwards because the width may have changed, but not while an update is
    // open.
    if (OnNewText) OnNewText(*this, Node, Column, Text);
    if (UpdateCount() == 0) UpdateHorizontalScrollBar(true);
}

void TRamuloCustomStringTree::DoPaintText(PRamuloNode Node, TTreeDrawingCanvas& Canvas, TColumnIndex Column,
                                          TRamuloStringTextType TextType)
{
    if (OnPaintText) OnPaintText(*this, Canvas, Node, Column, TextType);
}

TSizeF TRamuloCustomStringTree::DoMeasureText(TTreeDrawingCanvas& Canvas, PRamuloNode Node, TColumnIndex Column,
                                              const std::string& Text)
{
    const TTextOptions o = TextOptionsFor(Alignment, BiDiMode, Node && Node->States.Has(vsMultiline));
    const TSizeF s = Canvas.MeasureTextLayout(Text, o, 0, 0);
    // The handlers receive whole pixels, already rounded up, and may replace width and height
    // independently of each other. Both are called after the canvas has measured, so they can
    // adjust its figures.
    int32_t cx = Ceil(s.Width), cy = Ceil(s.Height);
    if (OnMeasureTextWidth) OnMeasureTextWidth(*this, Canvas, Node, Column, Text, cx);
    if (OnMeasureTextHeight) OnMeasureTextHeight(*this, Canvas, Node, Column, Text, cy);
    return {static_cast<float>(cx), static_cast<float>(cy)};
}

std::string TRamuloCustomStringTree::DoShortenString(TTreeDrawingCanvas& Canvas, PRamuloNode Node, TColumnIndex Column,
                                                     const std::string& S, int32_t Width)
{
    std::string result;
    bool done = false;
    // What the handler writes to result counts only if it also sets done. Otherwise the canvas
    // shortens the text and the handler's string is overwritten.
    if (OnShortenString) OnShortenString(*this, Canvas, Node, Column, S, Width, result, done);
    if (!done) result = Canvas.FitText(S, static_cast<float>(Width));
    return result;
}

void TRamuloCustomStringTree::DoDrawText(TNodePaintInfo& PaintInfo, const std::string& Text, const TRect& CellRect,
                                         const TTextOptions& Options)
{
    // The handler may clear this flag when it has drawn the text itself. It is called even for an
    // empty cell rectangle, where the default drawing is skipped.
    bool defaultDraw = true;
    TTreeDrawingCanvas& c = *PaintInfo.Canvas;
    if (OnDrawText)
        OnDrawText(*this, c, static_cast<PRamuloNode>(PaintInfo.Node), PaintInfo.Column, Text, CellRect, defaultDraw);
    if (defaultDraw && !CellRect.IsEmpty())
        c.DrawTextLayout(Text, Options, static_cast<float>(CellRect.Left), static_cast<float>(CellRect.Top),
                         static_cast<float>(CellRect.Width()), static_cast<float>(CellRect.Height()));
}

// Width of a cell's text with a margin on both sides. With a TextMargin of 4 and a text 41.2 wide
// the result is 8 + 42 = 50; an empty text gives just the 8.
int32_t TRamuloCustomStringTree::CellTextWidth(TTreeDrawingCanvas& Canvas, PRamuloNode Node, TColumnIndex Column,
                                               const std::string& Text)
{
    const int32_t margins = 2 * static_cast<int32_t>(TextMargin);
    if (Text.empty()) return margins;
    // The font is reset before the paint handler runs, since an earlier call may have left changes
    // on the canvas. The handler is asked first so that the width matches the font used for
    // painting.
    Canvas.Font = Font;
    DoPaintText(Node, Canvas, Column, ttNormal);
    return margins + Ceil(DoMeasureText(Canvas, Node, Column, Text).Width);
}

int32_t TRamuloCustomStringTree::StaticTextWidth(TTreeDrawingCanvas& Canvas, PRamuloNode Node, TColumnIndex Column,
                                                 const std::string& Text)
{
    // These are the conditions under which DoPaintNode draws no static text. They must stay in
    // step, or node widths would include text that does not appear.
    if (Text.empty() || Alignment == taCenter || (Node && Node->States.Has(vsMultiline)) ||
        !StringOptions().Has(toShowStaticText))
        return 0;
    Canvas.Font = Font;
    DoPaintText(Node, Canvas, Column, ttStatic);
    // One margin is added, not two: the static text follows the normal text, whose own width
    // already contains the margins on both sides.
    return Ceil(DoMeasureText(Canvas, Node, Column, Text).Width) + static_cast<int32_t>(TextMargin);
}

int32_t TRamuloCustomStringTree::DoGetNodeWidth(PRamuloNode Node, TColumnIndex Column)
{
    // A multiline text wraps inside its column, so the column's width is the node's width and
    // nothing is measured.
    if (Column >= 0 && Node && Node->States.Has(vsMultiline) && Header().Columns().IsValidColumn(Column))
        return Header().Columns()[Column].Width();
    TTreeDrawingCanvas& canvas = MeasureCanvas();
    // A node has room for one cached width, and it belongs to the main column. Other columns are
    // measured anew at every call.
    if (Column == Header().MainColumn()) {
        if (!Node || Node == RootNode()) return 0;
        if (const uint32_t cached = CachedTextWidth(Node)) return static_cast<int32_t>(cached);
        const int32_t w = CellTextWidth(canvas, Node, Column, Text(Node, Column));
        // The slot is unsigned, and a measuring handler may return a negative width, so the stored
        // value is held at 0 or above. A stored 0 simply leads to a new measurement next time.
        SetCachedTextWidth(Node, static_cast<uint32_t>(std::max(0, w)));
        return w;
    }
    return CellTextWidth(canvas, Node, Column, Text(Node, Column));
}

int32_t TRamuloCustomStringTree::DoGetNodeExtraWidth(PRamuloNode Node, TColumnIndex Column)
{
    return StaticTextWidth(MeasureCanvas(), Node, Column, StaticText(Node, Column));
}

bool TRamuloCustomStringTree::ColumnIsEmpty(PRamuloNode Node, TColumnIndex Column)
{
    // A column with text is not empty, whatever the base class thinks. AdjustCellRect relies on
    // this answer when it lets a cell run over its neighbours.
    if (!Text(Node, Column).empty()) return false;
    return TRamuloBaseTree::ColumnIsEmpty(Node, Column);
}

void TRamuloCustomStringTree::InvalidateNode(PRamuloNode Node)
{
    TRamuloBaseTree::InvalidateNode(Node);
    if (Node && Node != RootNode()) {
        // The text may have changed, so both the cached width and the mark of a measured height
        // are dropped. MeasureNode returns at once while that mark is set.
        SetCachedTextWidth(Node, 0);
        Node->States.Exclude(vsHeightMeasured);
    }
}

void TRamuloCustomStringTree::ReinitNode(PRamuloNode Node, bool Recursive)
{
    TRamuloBaseTree::ReinitNode(Node, Recursive);
    SetCachedTextWidth(Node, 0);
}

void TRamuloCustomStringTree::MainColumnChanged()
{
    // The cached widths were taken from the former main column and would be wrong for the new one.
    ResetTextWidths();
}

int32_t TRamuloCustomStringTree::DoIncrementalSearch(PRamuloNode Node, const std::string& SearchText)
{
    if (OnIncrementalSearch) return TRamuloBaseTree::DoIncrementalSearch(Node, SearchText);
    // A result of 0 means a match. The focused column's text must start with the search text, with
    // upper and lower case kept apart: "No" finds "Node", "no" does not. An empty search text
    // matches any node.
    return Text(Node, FocusedColumn()).compare(0, SearchText.size(), SearchText) == 0 ? 0 : 1;
}

// AFont goes in as the starting font and comes out as the paint handler left it. R comes out as
// the text's rectangle, reduced to one line's height and centred in the row.
void TRamuloCustomStringTree::GetTextInfo(PRamuloNode Node, TColumnIndex Column, TCanvasFont& AFont, TRect& R,
                                          std::string& Text)
{
    TTreeDrawingCanvas& c = MeasureCanvas();
    c.Font = AFont;
    DoPaintText(Node, c, Column, ttNormal);
    AFont = c.Font;
    // A capital and a letter with a descender stand in for a full line, so the height does not
    // depend on the node's own text.
    const int32_t h = Ceil(c.MeasureTextLayout("Hg", TTextOptions{}, 0, 0).Height);
    Text = this->Text(Node, Column);
    R = GetDisplayRect(Node, Column, true, !(Node && Node->States.Has(vsMultiline)));
    if (TreeOptions().PaintOptions().Has(toShowHorzGridLines)) R.Bottom -= 1;
    // Half the spare height goes above and half below: a rectangle 20 high with a line of 14 gives
    // 3. For a line taller than the rectangle the value is negative and R grows.
    const int32_t inset = (R.Bottom - R.Top - h) / 2;
    R.Top += inset;
    R.Bottom -= inset;
}

// --- painting the texts -----------------------------------------------------------------------

void TRamuloCustomStringTree::ApplyTextFont(TNodePaintInfo& PaintInfo)
{
    TTreeDrawingCanvas& c = *PaintInfo.Canvas;
    const PRamuloNode node = static_cast<PRamuloNode>(PaintInfo.Node);
    // Starts from the tree's font so that nothing set for the previous cell remains. The colour is
    // then decided in steps, where the hot colour replaces the normal one and the selection colour
    // replaces both.
    c.Font = Font;
    TColor colour = Enabled ? FontColor : Colors.DisabledColor;
    const TRamuloPaintOptions paint = TreeOptions().PaintOptions();
    if (paint.Has(toHotTrack) && node == HotNode) {
        c.Font.Style |= fsUnderlineBit;
        colour = Colors.HotColor;
    }
    if (PaintInfo.PaintOptions.Has(pfSelection) &&
        (PaintInfo.Column == FocusedColumn() || TreeOptions().SelectionOptions().Has(toFullRowSelect))) {
        // Selected text takes the selection colour only while the window has the focus or popup
        // mode is on; otherwise the colour chosen so far stays.
        const bool focused = Window() && Window()->Focused();
        if (node->States.Has(vsSelected) && (focused || paint.Has(toPopupMode))) colour = Colors.SelectionTextColor;
    }
    TLantraWebColor w = ColorToWebColor(colour, 255);
    // Opaque black, which clDefault also turns into, is drawn in the theme's text colour.
    if (w.Red == 0 && w.Green == 0 && w.Blue == 0) w = ColorToWebColor(clWindowText, 255);
    c.Font.Color = w;
}

void TRamuloCustomStringTree::DrawCellText(TNodePaintInfo& PaintInfo, std::string Text)
{
    TTreeDrawingCanvas& c = *PaintInfo.Canvas;
    const PRamuloNode node = static_cast<PRamuloNode>(PaintInfo.Node);
    ApplyTextFont(PaintInfo);
    DoPaintText(node, c, PaintInfo.Column, ttNormal);
    // This comes after the paint handler on purpose: a disabled node or tree is drawn in the
    // disabled colour even if the handler picked another one.
    if (node->States.Has(vsDisabled) || !Enabled) c.Font.Color = ColorToWebColor(Colors.DisabledColor, 255);
    const int32_t margin = static_cast<int32_t>(TextMargin);
    // NodeWidth is more than a local result: DrawStaticText uses it to place its text, so this
    // method has to run first for the same cell.
    PaintInfo.NodeWidth = Ceil(DoMeasureText(c, node, PaintInfo.Column, Text).Width) + 2 * margin;
    TRect r = PaintInfo.ContentRect;
    r.Left += margin;
    r.Right -= margin;
    const bool multiline = node->States.Has(vsMultiline);
    TTextOptions o = TextOptionsFor(PaintInfo.Alignment, PaintInfo.BidiMode, multiline);
    // The margins are taken off again to compare text with text. A text 100 wide with margins of 4
    // makes NodeWidth 108; a content rectangle 90 wide leaves 82, less than 100, so it is
    // shortened to 82.
    if (!multiline && PaintInfo.Column >= 0 && r.Width() < PaintInfo.NodeWidth - 2 * margin) {
        Text = DoShortenString(c, node, PaintInfo.Column, Text, r.Width());
        // The text has just been shortened, so the canvas must not do it a second time.
        o.Ellipsis = false;
        if (PaintInfo.Alignment != taRightJustify) o.HorizontalAlign = 0;
    }
    DoDrawText(PaintInfo, Text, r, o);
}

void TRamuloCustomStringTree::DrawStaticText(TNodePaintInfo& PaintInfo, const std::string& Text)
{
    TTreeDrawingCanvas& c = *PaintInfo.Canvas;
    const PRamuloNode node = static_cast<PRamuloNode>(PaintInfo.Node);
    c.Font = Font;
    TColor colour = FontColor;
    const bool focused = Window() && Window()->Focused();
    if (PaintInfo.PaintOptions.Has(pfSelection) && node->States.Has(vsSelected) &&
        TreeOptions().SelectionOptions().Has(toFullRowSelect) &&
        (focused || TreeOptions().PaintOptions().Has(toPopupMode)))
        colour = Colors.SelectionTextColor;
    c.Font.Color = ColorToWebColor(colour, 255);
    DoPaintText(node, c, PaintInfo.Column, ttStatic);
    // As in DrawCellText, the disabled colour is set after the handler and overrides its choice.
    if (node->States.Has(vsDisabled) || !Enabled) c.Font.Color = ColorToWebColor(Colors.DisabledColor, 255);
    TRect r = PaintInfo.ContentRect;
    const int32_t margin = static_cast<int32_t>(TextMargin);
    // The static text begins where the cell text ends. Right-justified cell text sits at the right
    // edge, so there the room is taken from the right side instead.
    if (PaintInfo.Alignment == taRightJustify)
        r.Right -= margin + PaintInfo.NodeWidth;
    else
        r.Left += margin + PaintInfo.NodeWidth;
    c.DrawTextLayout(Text, TextOptionsFor(PaintInfo.Alignment, PaintInfo.BidiMode, false), static_cast<float>(r.Left),
                     static_cast<float>(r.Top), static_cast<float>(r.Width()), static_cast<float>(r.Height()));
}

void TRamuloCustomStringTree::DoPaintNode(TNodePaintInfo& PaintInfo)
{
    const PRamuloNode node = static_cast<PRamuloNode>(PaintInfo.Node);
    // Text initialises the node if needed, which is why the static text below can be asked for
    // directly through DoGetText.
    const std::string s = Text(node, PaintInfo.Column);
    if (!s.empty()) DrawCellText(PaintInfo, s);
    if (Alignment != taCenter && !node->States.Has(vsMultiline) && StringOptions().Has(toShowStaticText)) {
        std::string t;
        DoGetText(node, PaintInfo.Column, ttStatic, t);
        if (!t.empty()) DrawStaticText(PaintInfo, t);
    }
}

// Widens the cell over following columns that are empty and returns the first visible column not
// taken in. If the next two columns are empty and 50 and 60 wide, Right grows by 110 and the
// column after them is returned.
TColumnIndex TRamuloCustomStringTree::AdjustCellRect(TNodePaintInfo& PaintInfo)
{
    TRamuloColumns& cols = Header().Columns();
    TColumnIndex next = PaintInfo.Column >= 0 ? cols.NextVisibleColumn(PaintInfo.Column) : InvalidColumn;
    if (TreeOptions().AutoOptions().Has(toAutoSpanColumns) && Header().UseColumns() &&
        PaintInfo.BidiMode == bdLeftToRight) {
        const PRamuloNode node = static_cast<PRamuloNode>(PaintInfo.Node);
        while (next >= 0) {
            // The first column with content, or one that does not read left to right, ends the
            // span, even if more empty columns follow.
            if (!ColumnIsEmpty(node, next) || cols[next].BiDiMode != bdLeftToRight) break;
            PaintInfo.CellRect.Right += cols[next].Width();
            next = cols.NextVisibleColumn(next);
        }
    }
    return next;
}

// Computes the height the text needs when wrapped to the cell's width. An empty S means that the
// node's own text is used, and a null Canvas means the measuring canvas.
int32_t TRamuloCustomStringTree::MultilineHeight(TTreeDrawingCanvas* Canvas, PRamuloNode Node, TColumnIndex Column,
                                                 std::string S)
{
    if (S.empty()) S = Text(Node, Column);
    TTreeDrawingCanvas& c = Canvas ? *Canvas : MeasureCanvas();
    c.Font = Font;
    DoPaintText(Node, c, Column, ttNormal);
    TRamuloColumns& cols = Header().Columns();
    const bool hasColumn = Column >= 0 && cols.IsValidColumn(Column);
    TAlignment align = hasColumn ? cols[Column].Alignment : Alignment;
    const TBiDiMode bidi = hasColumn ? cols[Column].BiDiMode : BiDiMode;
    // In a right-to-left cell left and right change places, while centred text stays centred.
    if (bidi != bdLeftToRight && align != taCenter) align = align == taLeftJustify ? taRightJustify : taLeftJustify;
    int32_t left = 0, right = ClientWidthOf();
    if (hasColumn) {
        left = static_cast<int32_t>(TextMargin + Margin);
        right = cols[Column].Width() - static_cast<int32_t>(TextMargin);
        if (Column == Header().MainColumn()) {
            // A node at level 0 is indented once, so a node at level 2 with an Indent of 18 loses
            // 54 pixels. With fixed indentation every level loses one indent.
            const uint32_t levels = TreeOptions().PaintOptions().Has(toFixedIndent) ? 1 : GetNodeLevel(Node) + 1;
            left += static_cast<int32_t>(Indent * levels);
        }
        // A temporary paint record lets AdjustCellRect widen the right edge over empty neighbours,
        // so the wrapping width takes in the columns the cell may span.
        TNodePaintInfo pi;
        pi.Node = Node;
        pi.Column = Column;
        pi.CellRect = {left, 0, right, 0};
        AdjustCellRect(pi);
        right = pi.CellRect.Right;
    }
    TTextOptions o = TextOptionsFor(align, bidi, true);
    o.Ellipsis = false;
    // A column narrower than its margins and indent would give a width of 0 or less. At least 1 is
    // passed, because 0 is what the other measuring calls use when they give no box.
    int32_t h = Ceil(c.MeasureTextLayout(S, o, static_cast<float>(std::max(right - left, 1)), 0).Height);
    // The horizontal grid line takes one pixel of the row; GetTextInfo takes the same pixel off
    // again.
    if (TreeOptions().PaintOptions().Has(toShowHorzGridLines)) ++h;
    return h;
}

void TRamuloStringTree::DoNodeDblClick(const THitInfo& HitInfo)
{
    // Double clicks beside the item or on its check box are dropped here and do not reach the
    // inherited handling.
    if (HitInfo.HitNode && HitInfo.HitPositions.Has(hiOnItem) && !HitInfo.HitPositions.Has(hiOnItemCheckbox))
        TRamuloCustomStringTree::DoNodeDblClick(HitInfo);
}

// --- filtering --------------------------------------------------------------------------------

void TRamuloStringTree::ApplyTextFilter(const std::string& FilterText)
{
    // Nodes are filtered inside one update, so the many SetFiltered calls do not each repaint. An
    // empty filter text clears the filter from all nodes.
    BeginUpdate();
    try {
        if (FilterText.empty()) {
            for (PRamuloNode n = GetFirst(); n; n = GetNext(n))
                if (n->States.Has(vsFiltered)) SetFiltered(n, false);
        } else {
            // Both sides are converted to upper case, so the search ignores case. The filter text
            // is converted once, outside the loop.
            const std::string needle = tallyra::UnicodeUpperCase(FilterText);
            // A tree without columns still gets one pass, for column 0.
            const TColumnIndex last = std::max(Header().Columns().Count() - 1, 0);
            for (PRamuloNode n = GetFirst(); n; n = GetNext(n)) {
                bool match = false;
                for (TColumnIndex c = 0; c <= last && !match; ++c) {
                    std::string s;
                    // The handler is asked directly, without the default text, so a node that
                    // shows nothing but the default is not matched by it.
                    DoGetText(n, c, ttNormal, s);
                    match = tallyra::UnicodeUpperCase(s).find(needle) != std::string::npos;
                }
                if (match) {
                    // Ancestors come before their children in the walk and may have been filtered
                    // already. If "Fruit" was filtered and its child "Apple" matches "app", the
                    // filter is taken off both, so the match has its parents in view.
                    for (PRamuloNode a = n; a && a != RootNode(); a = a->Parent)
                        if (a->States.Has(vsFiltered)) SetFiltered(a, false);
                } else if (!n->States.Has(vsFiltered)) {
                    SetFiltered(n, true);
                }
            }
        }
    } catch (...) {
        // The update must be closed on this path too, or the tree would stay in its update state
        // after a handler throws.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// --- hints ------------------------------------------------------------------------------------

std::string TRamuloCustomStringTree::DoGetNodeHint(PRamuloNode Node, TColumnIndex Column,
                                                   TRamuloTooltipLineBreakStyle& LineBreakStyle)
{
    std::string text = TRamuloBaseTree::DoGetNodeHint(Node, Column, LineBreakStyle);
    // The base class's hint is handed to the handler as a starting value, which it may keep,
    // change or clear.
    if (OnGetHint) OnGetHint(*this, Node, Column, LineBreakStyle, text);
    return text;
}

std::string TRamuloCustomStringTree::DoGetNodeTooltip(PRamuloNode Node, TColumnIndex Column,
                                                      TRamuloTooltipLineBreakStyle& LineBreakStyle)
{
    std::string text = TRamuloBaseTree::DoGetNodeTooltip(Node, Column, LineBreakStyle);
    // A handler decides over the tooltip, starting from the base text. Without one, the cell's own
    // text is shown instead of the base text.
    if (OnGetHint)
        OnGetHint(*this, Node, Column, LineBreakStyle, text);
    else
        text = Text(Node, Column);
    return text;
}

bool TRamuloCustomStringTree::HintFont(const TRamuloHintData& Data, TCanvasFont& AFont, TColor& Color)
{
    if (!TRamuloBaseTree::HintFont(Data, AFont, Color)) return false;
    // The font the window sets for painting the cell; a colour it leaves stays the hint colour.
    TTreeDrawingCanvas& c = MeasureCanvas();
    c.Font = AFont;
    DoPaintText(Data.Node, c, Data.Column, ttNormal);
    const TLantraWebColor before = AFont.Color;
    AFont = c.Font;
    const TLantraWebColor after = c.Font.Color;
    // The colour is compared before and after the handler. When packed, red takes the lowest byte:
    // red 255, green 128 and blue 0 give 0x0080FF.
    if (after.Red != before.Red || after.Green != before.Green || after.Blue != before.Blue)
        Color = static_cast<TColor>(after.Red) | (static_cast<TColor>(after.Green) << 8) |
                (static_cast<TColor>(after.Blue) << 16);
    return true;
}

// --- selection by text ------------------------------------------------------------------------

std::string TRamuloCustomStringTree::SelectionText(PRamuloNode Node)
{
    std::string s;
    // The handler is called without a check, so callers must make sure that OnGetText is set. The
    // key is column 0 in upper case; nodes with equal texts share one key.
    OnGetText(*this, Node, 0, ttNormal, s);
    return tallyra::UnicodeUpperCase(s);
}

void TRamuloCustomStringTree::AddToSelection(PRamuloNode Node)
{
    TRamuloBaseTree::AddToSelection(Node);
    if (!Node) return;
    if (TreeOptions().SelectionOptions().Has(toRestoreSelection) && OnGetText && Node->States.Has(vsSelected) &&
        !HasState(tsPreviouslySelectedLocked)) {
        if (!FSelectedTexts) FSelectedTexts = std::make_unique<std::set<std::string>>();
        // A count of 1 means this node is the whole selection, so texts kept from an earlier
        // selection no longer apply.
        if (SelectionCount() == 1) FSelectedTexts->clear();
        FSelectedTexts->insert(SelectionText(Node));
    }
    UpdateNextNodeToSelect(Node);
}

void TRamuloCustomStringTree::RemoveFromSelection(PRamuloNode Node)
{
    TRamuloBaseTree::RemoveFromSelection(Node);
    // If the node is still selected after the base call, nothing was removed and its text has to
    // stay.
    if (!Node || !TreeOptions().SelectionOptions().Has(toRestoreSelection) || !FSelectedTexts || !OnGetText ||
        Node->States.Has(vsSelected))
        return;
    if (SelectionCount() != 0)
        FSelectedTexts->erase(SelectionText(Node));
    else
        FSelectedTexts->clear();
}

PRamuloNode TRamuloCustomStringTree::AddChild(PRamuloNode Parent, uint64_t UserData)
{
    PRamuloNode node = TRamuloBaseTree::AddChild(Parent, UserData);
    if (!node || !TreeOptions().SelectionOptions().Has(toRestoreSelection) || !FSelectedTexts || !OnGetText)
        return node;
    // A new node whose text was selected before is selected again. This is how a selection
    // survives when the nodes are deleted and added anew.
    if (FSelectedTexts->count(SelectionText(node))) {
        // Set directly: the re-selection must not rewrite the kept texts.
        struct TLock {
            TRamuloCustomStringTree& T;
            explicit TLock(TRamuloCustomStringTree& Tree) : T(Tree)
            {
                T.SetStateDirect(tsPreviouslySelectedLocked, true);
            }
            // Released in the destructor, so the lock does not stay set if selecting the node
            // throws.
            ~TLock() { T.SetStateDirect(tsPreviouslySelectedLocked, false); }
        } lock(*this);
        SetSelected(node, true);
    }
    // Runs after each added node while the kept texts exist and something is selected, not just
    // when this node was re-selected.
    if (PRamuloNode first = GetFirstSelected()) ScrollIntoView(first, true, false);
    return node;
}

} // namespace ramulo

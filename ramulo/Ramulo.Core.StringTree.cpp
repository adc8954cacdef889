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
    const TFitFont f{Font.Family, Font.Size};
    const bool Bold = (Font.Style & fsBoldBit) != 0;
    TSizeF Size;
    size_t Start = 0;
    int Lines = 0;
    // Lines break only at the text's own CR, LF or CR LF.
    while (Start <= Text.size()) {
        size_t End = Text.find_first_of("\r\n", Start);
        if (End == std::string::npos) End = Text.size();
        Size.Width =
            std::max(Size.Width, static_cast<float>(MeasureSampleText(f, Text.substr(Start, End - Start), Bold)));
        ++Lines;
        if (End >= Text.size()) break;
        Start = End + ((Text[End] == '\r' && End + 1 < Text.size() && Text[End + 1] == '\n') ? 2 : 1);
    }
    Size.Height = static_cast<float>(Lines) * std::ceil(Font.Size * 1.2f);
    return Size;
}

std::string TEstimatingCanvas::FitText(const std::string& Text, float Width)
{
    const TTextOptions o;
    if (MeasureTextLayout(Text, o, 0, 0).Width <= Width) return Text;
    // Binary search over code point boundaries for the longest prefix that fits with the ellipsis.
    std::vector<size_t> Cuts{0};
    for (size_t i = 0; i < Text.size();) {
        i = std::min(Text.size(), i + SequenceLength(static_cast<unsigned char>(Text[i])));
        Cuts.push_back(i);
    }
    size_t Lo = 0, Hi = Cuts.size() - 1;
    while (Lo < Hi) {
        const size_t Mid = (Lo + Hi + 1) / 2;
        if (MeasureTextLayout(Text.substr(0, Cuts[Mid]) + Ellipsis, o, 0, 0).Width <= Width)
            Lo = Mid;
        else
            Hi = Mid - 1;
    }
    std::string Prefix = Text.substr(0, Cuts[Lo]);
    while (!Prefix.empty() && (Prefix.back() == ' ' || Prefix.back() == '\t')) Prefix.pop_back();
    return Prefix + Ellipsis;
}

// --- options ----------------------------------------------------------------------------------

TCustomStringTreeOptions::TCustomStringTreeOptions(TRamuloCustomStringTree* Owner)
    : TRamuloCustomTreeOptions(Owner), FStringOwner(Owner)
{}

void TCustomStringTreeOptions::SetStringOptions(TRamuloStringOptions Value)
{
    if (Value == FStringOptions) return;
    const bool StaticChanged = Value.Has(toShowStaticText) != FStringOptions.Has(toShowStaticText);
    FStringOptions = Value;
    if (StaticChanged && FStringOwner && !FStringOwner->Loading && FStringOwner->HandleAllocated())
        FStringOwner->Window()->Invalidate();
}

void TCustomStringTreeOptions::AssignTo(TRamuloCustomTreeOptions& Dest) const
{
    if (auto* d = dynamic_cast<TCustomStringTreeOptions*>(&Dest)) d->SetStringOptions(FStringOptions);
    TRamuloCustomTreeOptions::AssignTo(Dest);
}

// --- the tree ---------------------------------------------------------------------------------

TRamuloCustomStringTree::TRamuloCustomStringTree(bool Owned)
{
    ReplaceOptions(std::make_unique<TCustomStringTreeOptions>(this));
    if (Owned) FDefaultText = "Node";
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
    FMeasureCanvas = Canvas;
    FontChanged();
}

void TRamuloCustomStringTree::FontChanged()
{
    MeasureCanvas().Font = Font;
    ResetTextWidths();
    if (HandleAllocated()) Window()->Invalidate();
}

uint32_t TRamuloCustomStringTree::CachedTextWidth(PRamuloNode Node) const
{
    if (!Node || Node == RootNode()) return 0;
    uint32_t w;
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
    for (PRamuloNode n = GetFirstNoInit(); n; n = GetNextNoInit(n)) SetCachedTextWidth(n, 0);
}

std::string TRamuloCustomStringTree::Text(PRamuloNode Node, TColumnIndex Column)
{
    std::string s;
    if (!Node || Node == RootNode()) return s;
    if (!Node->States.Has(vsInitialized)) InitNode(Node);
    s = FDefaultText;
    DoGetText(Node, Column, ttNormal, s);
    return s;
}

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
    int32_t Cx = Ceil(s.Width), Cy = Ceil(s.Height);
    if (OnMeasureTextWidth) OnMeasureTextWidth(*this, Canvas, Node, Column, Text, Cx);
    if (OnMeasureTextHeight) OnMeasureTextHeight(*this, Canvas, Node, Column, Text, Cy);
    return {static_cast<float>(Cx), static_cast<float>(Cy)};
}

std::string TRamuloCustomStringTree::DoShortenString(TTreeDrawingCanvas& Canvas, PRamuloNode Node, TColumnIndex Column,
                                                     const std::string& S, int32_t Width)
{
    std::string Result;
    bool Done = false;
    if (OnShortenString) OnShortenString(*this, Canvas, Node, Column, S, Width, Result, Done);
    if (!Done) Result = Canvas.FitText(S, static_cast<float>(Width));
    return Result;
}

void TRamuloCustomStringTree::DoDrawText(TNodePaintInfo& PaintInfo, const std::string& Text, const TRect& CellRect,
                                         const TTextOptions& Options)
{
    bool DefaultDraw = true;
    TTreeDrawingCanvas& c = *PaintInfo.Canvas;
    if (OnDrawText)
        OnDrawText(*this, c, static_cast<PRamuloNode>(PaintInfo.Node), PaintInfo.Column, Text, CellRect, DefaultDraw);
    if (DefaultDraw && !CellRect.IsEmpty())
        c.DrawTextLayout(Text, Options, static_cast<float>(CellRect.Left), static_cast<float>(CellRect.Top),
                         static_cast<float>(CellRect.Width()), static_cast<float>(CellRect.Height()));
}

int32_t TRamuloCustomStringTree::CellTextWidth(TTreeDrawingCanvas& Canvas, PRamuloNode Node, TColumnIndex Column,
                                               const std::string& Text)
{
    const int32_t Margins = 2 * static_cast<int32_t>(TextMargin);
    if (Text.empty()) return Margins;
    Canvas.Font = Font;
    DoPaintText(Node, Canvas, Column, ttNormal);
    return Margins + Ceil(DoMeasureText(Canvas, Node, Column, Text).Width);
}

int32_t TRamuloCustomStringTree::StaticTextWidth(TTreeDrawingCanvas& Canvas, PRamuloNode Node, TColumnIndex Column,
                                                 const std::string& Text)
{
    if (Text.empty() || Alignment == taCenter || (Node && Node->States.Has(vsMultiline)) ||
        !StringOptions().Has(toShowStaticText))
        return 0;
    Canvas.Font = Font;
    DoPaintText(Node, Canvas, Column, ttStatic);
    return Ceil(DoMeasureText(Canvas, Node, Column, Text).Width) + static_cast<int32_t>(TextMargin);
}

int32_t TRamuloCustomStringTree::DoGetNodeWidth(PRamuloNode Node, TColumnIndex Column)
{
    if (Column >= 0 && Node && Node->States.Has(vsMultiline) && Header().Columns().IsValidColumn(Column))
        return Header().Columns()[Column].Width();
    TTreeDrawingCanvas& Canvas = MeasureCanvas();
    if (Column == Header().MainColumn()) {
        if (!Node || Node == RootNode()) return 0;
        if (const uint32_t Cached = CachedTextWidth(Node)) return static_cast<int32_t>(Cached);
        const int32_t w = CellTextWidth(Canvas, Node, Column, Text(Node, Column));
        SetCachedTextWidth(Node, static_cast<uint32_t>(std::max(0, w)));
        return w;
    }
    return CellTextWidth(Canvas, Node, Column, Text(Node, Column));
}

int32_t TRamuloCustomStringTree::DoGetNodeExtraWidth(PRamuloNode Node, TColumnIndex Column)
{
    return StaticTextWidth(MeasureCanvas(), Node, Column, StaticText(Node, Column));
}

bool TRamuloCustomStringTree::ColumnIsEmpty(PRamuloNode Node, TColumnIndex Column)
{
    if (!Text(Node, Column).empty()) return false;
    return TRamuloBaseTree::ColumnIsEmpty(Node, Column);
}

void TRamuloCustomStringTree::InvalidateNode(PRamuloNode Node)
{
    TRamuloBaseTree::InvalidateNode(Node);
    if (Node && Node != RootNode()) {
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
    ResetTextWidths();
}

int32_t TRamuloCustomStringTree::DoIncrementalSearch(PRamuloNode Node, const std::string& SearchText)
{
    if (OnIncrementalSearch) return TRamuloBaseTree::DoIncrementalSearch(Node, SearchText);
    return Text(Node, FocusedColumn()).compare(0, SearchText.size(), SearchText) == 0 ? 0 : 1;
}

void TRamuloCustomStringTree::GetTextInfo(PRamuloNode Node, TColumnIndex Column, TCanvasFont& AFont, TRect& R,
                                          std::string& Text)
{
    TTreeDrawingCanvas& c = MeasureCanvas();
    c.Font = AFont;
    DoPaintText(Node, c, Column, ttNormal);
    AFont = c.Font;
    const int32_t h = Ceil(c.MeasureTextLayout("Hg", TTextOptions{}, 0, 0).Height);
    Text = this->Text(Node, Column);
    R = GetDisplayRect(Node, Column, true, !(Node && Node->States.Has(vsMultiline)));
    if (TreeOptions().PaintOptions().Has(toShowHorzGridLines)) R.Bottom -= 1;
    const int32_t Inset = (R.Bottom - R.Top - h) / 2;
    R.Top += Inset;
    R.Bottom -= Inset;
}

// --- painting the texts -----------------------------------------------------------------------

void TRamuloCustomStringTree::ApplyTextFont(TNodePaintInfo& PaintInfo)
{
    TTreeDrawingCanvas& c = *PaintInfo.Canvas;
    const PRamuloNode Node = static_cast<PRamuloNode>(PaintInfo.Node);
    c.Font = Font;
    TColor Colour = Enabled ? FontColor : Colors.DisabledColor;
    const TRamuloPaintOptions Paint = TreeOptions().PaintOptions();
    if (Paint.Has(toHotTrack) && Node == HotNode) {
        c.Font.Style |= fsUnderlineBit;
        Colour = Colors.HotColor;
    }
    if (PaintInfo.PaintOptions.Has(pfSelection) &&
        (PaintInfo.Column == FocusedColumn() || TreeOptions().SelectionOptions().Has(toFullRowSelect))) {
        const bool Focused = Window() && Window()->Focused();
        if (Node->States.Has(vsSelected) && (Focused || Paint.Has(toPopupMode))) Colour = Colors.SelectionTextColor;
    }
    TLantraWebColor w = ColorToWebColor(Colour, 255);
    // Opaque black, which clDefault also turns into, is drawn in the theme's text colour.
    if (w.Red == 0 && w.Green == 0 && w.Blue == 0) w = ColorToWebColor(clWindowText, 255);
    c.Font.Color = w;
}

void TRamuloCustomStringTree::DrawCellText(TNodePaintInfo& PaintInfo, std::string Text)
{
    TTreeDrawingCanvas& c = *PaintInfo.Canvas;
    const PRamuloNode Node = static_cast<PRamuloNode>(PaintInfo.Node);
    ApplyTextFont(PaintInfo);
    DoPaintText(Node, c, PaintInfo.Column, ttNormal);
    if (Node->States.Has(vsDisabled) || !Enabled) c.Font.Color = ColorToWebColor(Colors.DisabledColor, 255);
    const int32_t CellMargin = static_cast<int32_t>(TextMargin);
    PaintInfo.NodeWidth = Ceil(DoMeasureText(c, Node, PaintInfo.Column, Text).Width) + 2 * CellMargin;
    TRect r = PaintInfo.ContentRect;
    r.Left += CellMargin;
    r.Right -= CellMargin;
    const bool Multiline = Node->States.Has(vsMultiline);
    TTextOptions o = TextOptionsFor(PaintInfo.Alignment, PaintInfo.BidiMode, Multiline);
    if (!Multiline && PaintInfo.Column >= 0 && r.Width() < PaintInfo.NodeWidth - 2 * CellMargin) {
        Text = DoShortenString(c, Node, PaintInfo.Column, Text, r.Width());
        o.Ellipsis = false;
        if (PaintInfo.Alignment != taRightJustify) o.HorizontalAlign = 0;
    }
    DoDrawText(PaintInfo, Text, r, o);
}

void TRamuloCustomStringTree::DrawStaticText(TNodePaintInfo& PaintInfo, const std::string& Text)
{
    TTreeDrawingCanvas& c = *PaintInfo.Canvas;
    const PRamuloNode Node = static_cast<PRamuloNode>(PaintInfo.Node);
    c.Font = Font;
    TColor Colour = FontColor;
    const bool Focused = Window() && Window()->Focused();
    if (PaintInfo.PaintOptions.Has(pfSelection) && Node->States.Has(vsSelected) &&
        TreeOptions().SelectionOptions().Has(toFullRowSelect) &&
        (Focused || TreeOptions().PaintOptions().Has(toPopupMode)))
        Colour = Colors.SelectionTextColor;
    c.Font.Color = ColorToWebColor(Colour, 255);
    DoPaintText(Node, c, PaintInfo.Column, ttStatic);
    if (Node->States.Has(vsDisabled) || !Enabled) c.Font.Color = ColorToWebColor(Colors.DisabledColor, 255);
    TRect r = PaintInfo.ContentRect;
    const int32_t CellMargin = static_cast<int32_t>(TextMargin);
    if (PaintInfo.Alignment == taRightJustify)
        r.Right -= CellMargin + PaintInfo.NodeWidth;
    else
        r.Left += CellMargin + PaintInfo.NodeWidth;
    c.DrawTextLayout(Text, TextOptionsFor(PaintInfo.Alignment, PaintInfo.BidiMode, false), static_cast<float>(r.Left),
                     static_cast<float>(r.Top), static_cast<float>(r.Width()), static_cast<float>(r.Height()));
}

void TRamuloCustomStringTree::DoPaintNode(TNodePaintInfo& PaintInfo)
{
    const PRamuloNode Node = static_cast<PRamuloNode>(PaintInfo.Node);
    const std::string s = Text(Node, PaintInfo.Column);
    if (!s.empty()) DrawCellText(PaintInfo, s);
    if (Alignment != taCenter && !Node->States.Has(vsMultiline) && StringOptions().Has(toShowStaticText)) {
        std::string t;
        DoGetText(Node, PaintInfo.Column, ttStatic, t);
        if (!t.empty()) DrawStaticText(PaintInfo, t);
    }
}

TColumnIndex TRamuloCustomStringTree::AdjustCellRect(TNodePaintInfo& PaintInfo)
{
    TRamuloColumns& Cols = Header().Columns();
    TColumnIndex Next = PaintInfo.Column >= 0 ? Cols.NextVisibleColumn(PaintInfo.Column) : InvalidColumn;
    if (TreeOptions().AutoOptions().Has(toAutoSpanColumns) && Header().UseColumns() &&
        PaintInfo.BidiMode == bdLeftToRight) {
        const PRamuloNode Node = static_cast<PRamuloNode>(PaintInfo.Node);
        while (Next >= 0) {
            if (!ColumnIsEmpty(Node, Next) || Cols[Next].BiDiMode != bdLeftToRight) break;
            PaintInfo.CellRect.Right += Cols[Next].Width();
            Next = Cols.NextVisibleColumn(Next);
        }
    }
    return Next;
}

int32_t TRamuloCustomStringTree::MultilineHeight(TTreeDrawingCanvas* Canvas, PRamuloNode Node, TColumnIndex Column,
                                                 std::string S)
{
    if (S.empty()) S = Text(Node, Column);
    TTreeDrawingCanvas& c = Canvas ? *Canvas : MeasureCanvas();
    c.Font = Font;
    DoPaintText(Node, c, Column, ttNormal);
    TRamuloColumns& Cols = Header().Columns();
    const bool HasColumn = Column >= 0 && Cols.IsValidColumn(Column);
    TAlignment Align = HasColumn ? Cols[Column].Alignment : Alignment;
    const TBiDiMode Bidi = HasColumn ? Cols[Column].BiDiMode : BiDiMode;
    if (Bidi != bdLeftToRight && Align != taCenter) Align = Align == taLeftJustify ? taRightJustify : taLeftJustify;
    int32_t Left = 0, Right = ClientWidthOf();
    if (HasColumn) {
        Left = static_cast<int32_t>(TextMargin + Margin);
        Right = Cols[Column].Width() - static_cast<int32_t>(TextMargin);
        if (Column == Header().MainColumn()) {
            const uint32_t Levels = TreeOptions().PaintOptions().Has(toFixedIndent) ? 1 : GetNodeLevel(Node) + 1;
            Left += static_cast<int32_t>(Indent * Levels);
        }
        TNodePaintInfo Pi;
        Pi.Node = Node;
        Pi.Column = Column;
        Pi.CellRect = {Left, 0, Right, 0};
        AdjustCellRect(Pi);
        Right = Pi.CellRect.Right;
    }
    TTextOptions o = TextOptionsFor(Align, Bidi, true);
    o.Ellipsis = false;
    int32_t h = Ceil(c.MeasureTextLayout(S, o, static_cast<float>(std::max(Right - Left, 1)), 0).Height);
    if (TreeOptions().PaintOptions().Has(toShowHorzGridLines)) ++h;
    return h;
}

void TRamuloStringTree::DoNodeDblClick(const THitInfo& HitInfo)
{
    if (HitInfo.HitNode && HitInfo.HitPositions.Has(hiOnItem) && !HitInfo.HitPositions.Has(hiOnItemCheckbox))
        TRamuloCustomStringTree::DoNodeDblClick(HitInfo);
}

// --- filtering --------------------------------------------------------------------------------

void TRamuloStringTree::ApplyTextFilter(const std::string& FilterText)
{
    BeginUpdate();
    try {
        if (FilterText.empty()) {
            for (PRamuloNode n = GetFirst(); n; n = GetNext(n))
                if (n->States.Has(vsFiltered)) SetFiltered(n, false);
        } else {
            const std::string Needle = tallyra::UnicodeUpperCase(FilterText);
            const TColumnIndex Last = std::max(Header().Columns().Count() - 1, 0);
            for (PRamuloNode n = GetFirst(); n; n = GetNext(n)) {
                bool Match = false;
                for (TColumnIndex c = 0; c <= Last && !Match; ++c) {
                    std::string s;
                    DoGetText(n, c, ttNormal, s);
                    Match = tallyra::UnicodeUpperCase(s).find(Needle) != std::string::npos;
                }
                if (Match) {
                    for (PRamuloNode a = n; a && a != RootNode(); a = a->Parent)
                        if (a->States.Has(vsFiltered)) SetFiltered(a, false);
                } else if (!n->States.Has(vsFiltered)) {
                    SetFiltered(n, true);
                }
            }
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// --- hints ------------------------------------------------------------------------------------

std::string TRamuloCustomStringTree::DoGetNodeHint(PRamuloNode Node, TColumnIndex Column,
                                                   TRamuloTooltipLineBreakStyle& LineBreakStyle)
{
    std::string Text = TRamuloBaseTree::DoGetNodeHint(Node, Column, LineBreakStyle);
    if (OnGetHint) OnGetHint(*this, Node, Column, LineBreakStyle, Text);
    return Text;
}

std::string TRamuloCustomStringTree::DoGetNodeTooltip(PRamuloNode Node, TColumnIndex Column,
                                                      TRamuloTooltipLineBreakStyle& LineBreakStyle)
{
    std::string CellText = TRamuloBaseTree::DoGetNodeTooltip(Node, Column, LineBreakStyle);
    if (OnGetHint)
        OnGetHint(*this, Node, Column, LineBreakStyle, CellText);
    else
        CellText = Text(Node, Column);
    return CellText;
}

bool TRamuloCustomStringTree::HintFont(const TRamuloHintData& Data, TCanvasFont& AFont, TColor& Color)
{
    if (!TRamuloBaseTree::HintFont(Data, AFont, Color)) return false;
    // The font the window sets for painting the cell; a colour it leaves stays the hint colour.
    TTreeDrawingCanvas& c = MeasureCanvas();
    c.Font = AFont;
    DoPaintText(Data.Node, c, Data.Column, ttNormal);
    const TLantraWebColor Before = AFont.Color;
    AFont = c.Font;
    const TLantraWebColor After = c.Font.Color;
    if (After.Red != Before.Red || After.Green != Before.Green || After.Blue != Before.Blue)
        Color = static_cast<TColor>(After.Red) | (static_cast<TColor>(After.Green) << 8) |
                (static_cast<TColor>(After.Blue) << 16);
    return true;
}

// --- selection by text ------------------------------------------------------------------------

std::string TRamuloCustomStringTree::SelectionText(PRamuloNode Node)
{
    std::string s;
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
        if (SelectionCount() == 1) FSelectedTexts->clear();
        FSelectedTexts->insert(SelectionText(Node));
    }
    UpdateNextNodeToSelect(Node);
}

void TRamuloCustomStringTree::RemoveFromSelection(PRamuloNode Node)
{
    TRamuloBaseTree::RemoveFromSelection(Node);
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
    PRamuloNode Node = TRamuloBaseTree::AddChild(Parent, UserData);
    if (!Node || !TreeOptions().SelectionOptions().Has(toRestoreSelection) || !FSelectedTexts || !OnGetText)
        return Node;
    if (FSelectedTexts->count(SelectionText(Node))) {
        // Set directly: the re-selection must not rewrite the kept texts.
        struct TLock {
            TRamuloCustomStringTree& T;
            explicit TLock(TRamuloCustomStringTree& Tree) : T(Tree)
            {
                T.SetStateDirect(tsPreviouslySelectedLocked, true);
            }
            ~TLock() { T.SetStateDirect(tsPreviouslySelectedLocked, false); }
        } Lock(*this);
        SetSelected(Node, true);
    }
    if (PRamuloNode First = GetFirstSelected()) ScrollIntoView(First, true, false);
    return Node;
}

} // namespace ramulo

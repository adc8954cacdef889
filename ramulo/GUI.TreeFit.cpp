// Fitting columns to sample texts.

#include "GUI.TreeFit.h"

#include "Lantra.DrawingCanvas.h"

#include <memory>

#include <algorithm>
#include <cmath>

namespace ramulo {

namespace {

// Widens a tree's columns until their sample texts, captions and group captions fit, and works out
// how far a form may grow for them. SetColumnSamples stores the texts, and FitColumns then takes
// the larger of SampleWidth and CaptionFitWidth for each visible column before it makes room for
// group captions. Text is measured by one measurer shared by all trees, or by an estimate while
// none is installed. Changes to the columns come back through OnItemsChanged and refit only when
// ColumnSignature differs from the last fit.
TSampleTextMeasurer& Measurer()
{
    static TSampleTextMeasurer m;
    return m;
}

// Without a canvas: code points times an average advance of a sans-serif face.
int32_t EstimateText(const TFitFont& Font, const std::string& Text, bool Bold)
{
    // UTF-8 continuation bytes (10xxxxxx) are not counted, so a five-letter word with two umlauts
    // is 7 bytes but 5 points. At 12 px that gives 5 * 6.72 = 33.6, rounded up to 34.
    size_t Points = 0;
    for (unsigned char c : Text)
        if ((c & 0xC0) != 0x80) ++Points;
    const float Advance = Font.SizePx * (Bold ? 0.62f : 0.56f);
    return static_cast<int32_t>(std::ceil(static_cast<float>(Points) * Advance));
}

} // namespace

TSampleTextMeasurer SetSampleTextMeasurer(TSampleTextMeasurer M)
{
    TSampleTextMeasurer Old = std::move(Measurer());
    Measurer() = std::move(M);
    return Old;
}

int32_t MeasureSampleText(const TFitFont& Font, const std::string& Text, bool Bold)
{
    return Measurer() ? Measurer()(Font, Text, Bold) : EstimateText(Font, Text, Bold);
}

// The drawing canvas is held by a shared pointer because a std::function must be copyable; copies
// of the measurer share it. Each call sets family, size and style anew, so nothing carries over
// from the call before.
TSampleTextMeasurer CanvasTextMeasurer(lantra::TLantraCanvas* Canvas)
{
    auto Drawing = std::make_shared<lantra::TLantraDrawingCanvas>();
    Drawing->Attach(Canvas);
    return [Drawing](const TFitFont& Font, const std::string& Text, bool Bold) {
        Drawing->Font.Family = Font.Family.empty() ? "sans-serif" : Font.Family;
        Drawing->Font.Size = Font.SizePx;
        Drawing->Font.Style = Bold ? fsBoldBit : 0;
        return static_cast<int32_t>(std::ceil(Drawing->TextWidth(Text)));
    };
}

TTreeFitStringTree::TTreeFitStringTree()
{
    Header().Columns().OnItemsChanged = [this] { RefitIfChanged(); };
}

TTreeFitStringTree::~TTreeFitStringTree()
{
    // The hook holds a bare this, so it must be gone before the members it uses are.
    Header().Columns().OnItemsChanged = nullptr;
}

// Covers only caption and visibility: a visible "Name" and a hidden "Size" give Name, byte 1,
// Size, byte 0. A change of width or group text alone therefore causes no refit.
std::string TTreeFitStringTree::ColumnSignature() const
{
    std::string s;
    const TRamuloColumns& Cols = Header().Columns();
    for (TColumnIndex i = 0; i < Cols.Count(); ++i) {
        s += Cols[i].Text();
        s += static_cast<char>(Cols[i].Visible() ? 1 : 0);
    }
    return s;
}

TColumnIndex TTreeFitStringTree::AutoIdx() const
{
    return Header().Options().Has(hoAutoResize) ? Header().Columns().AutoSizeColumn() : NoColumn;
}

void TTreeFitStringTree::SetColumnSamples(TColumnIndex Index, const std::vector<std::string>& Texts, bool ShowsImage)
{
    if (!Header().Columns().IsValidColumn(Index))
        throw ERamuloTreeError("Invalid column index " + std::to_string(Index));
    // Only ever grows, so samples stored earlier keep their index.
    if (FSamples.size() < static_cast<size_t>(Header().Columns().Count()))
        FSamples.resize(static_cast<size_t>(Header().Columns().Count()));
    FSamples[static_cast<size_t>(Index)] = {Texts, ShowsImage};
    if (!FitDeferred) FitColumns();
}

// Returns 0 for a column without samples or with only empty ones, which FitColumns reads as "no
// samples". A text of 40 with both margins at 4 needs 40 + 8 + 8 + 2 = 58, and 76 with an image 16
// wide.
int32_t TTreeFitStringTree::SampleWidth(TColumnIndex I) const
{
    if (static_cast<size_t>(I) >= FSamples.size()) return 0;
    const TColumnSamples& s = FSamples[static_cast<size_t>(I)];
    const TRamuloColumn& c = Header().Columns()[I];
    int32_t w = 0;
    for (const std::string& t : s.Texts)
        if (!t.empty())
            w = std::max(w, MeasureSampleText(TFitFont{Font.Family, Font.Size}, t, false) +
                                2 * static_cast<int32_t>(TextMargin) + 2 * c.Margin() + 2);
    if (w > 0 && s.ShowsImage) w += ImagesWidth + 2;
    return w;
}

int32_t TTreeFitStringTree::CaptionFitWidth(const TRamuloColumn& C, bool WithSortGlyph)
{
    // Measured in the header's font on the tree's measuring canvas, as the header paints it.
    Header().Font.Family = HeaderFont.Family;
    Header().Font.Size = HeaderFont.SizePx;
    TTreeDrawingCanvas& c = MeasureCanvas();
    const TCanvasFont Saved = c.Font;
    const int32_t w = C.CaptionFitWidth(c, WithSortGlyph);
    c.Font = Saved;
    return w;
}

void TTreeFitStringTree::ScaleToPPI(int32_t FromPPI, int32_t ToPPI)
{
    if (FromPPI <= 0 || ToPPI <= 0 || FromPPI == ToPPI) return;
    TRamuloStringTree::ScaleToPPI(FromPPI, ToPPI);
    // From 96 to 144 PPI a 12 px font becomes 18 px.
    HeaderFont.SizePx *= static_cast<float>(ToPPI) / static_cast<float>(FromPPI);
}

void TTreeFitStringTree::FitColumns()
{
    // Recorded first, so later change events with the same captions and visibility do not fit
    // again.
    FLastSignature = ColumnSignature();
    TRamuloHeader& h = Header();
    TRamuloColumns& Cols = h.Columns();
    const TColumnIndex a = AutoIdx();
    const TRamuloHeaderOptions Saved = h.Options();
    // Refits from the column changes below would only repeat this one.
    auto Hook = std::move(Cols.OnItemsChanged);
    // AutoIdx had to be asked before this, as it gives NoColumn once the option is off.
    if (a != NoColumn) h.SetOptions(Saved - TRamuloHeaderOptions{hoAutoResize});
    for (TColumnIndex i = 0; i < Cols.Count(); ++i) {
        TRamuloColumn& c = Cols[i];
        if (!c.Visible()) continue;
        const int32_t Sw = SampleWidth(i);
        int32_t w = Sw;
        if (!c.Text().empty())
            w = std::max(w, CaptionFitWidth(c, Saved.Has(hoHeaderClickAutoSort) || i == h.SortColumn()));
        // The auto-size column gets only a minimum, since the header sets its width. A column with
        // a caption but no samples keeps its old minimum.
        if (i == a || Sw > 0) c.SetMinWidth(std::max(w, c.MinWidth()));
        if (i != a) c.SetWidth(std::max(w, c.Width()));
    }
    // Group captions over runs of adjacent visible columns with equal group text.
    bool Groups = false;
    for (TColumnIndex i = 0; i < Cols.Count(); ++i)
        if (Cols[i].Visible() && !Cols[i].GroupText().empty()) Groups = true;
    if (Groups) {
        const auto& Order = Cols.PositionOrder();
        for (size_t p = 0; p < Order.size();) {
            TRamuloColumn& First = Cols[Order[p]];
            if (!First.Visible()) {
                ++p;
                continue;
            }
            int32_t Sum = 0;
            TColumnIndex Last = Order[p];
            size_t q = p;
            // Hidden columns neither end a run nor add to it. The first column matches itself, so
            // q always moves past p and the outer loop ends.
            for (; q < Order.size(); ++q) {
                TRamuloColumn& c = Cols[Order[q]];
                if (!c.Visible()) continue;
                if (c.GroupText() != First.GroupText()) break;
                Sum += c.Width();
                Last = Order[q];
            }
            if (!First.GroupText().empty()) {
                // A caption of 90 over columns of 30 and 40 needs 90 + 10 - 70 = 30 more, which
                // the last column of the run takes.
                const int32_t Need = MeasureSampleText(HeaderFont, First.GroupText(), true) + 10 - Sum;
                TRamuloColumn& l = Cols[Last];
                if (Last == a)
                    l.SetMinWidth(std::max(l.Width() + Need, l.MinWidth()));
                else if (Need > 0)
                    l.SetWidth(l.Width() + Need);
            }
            p = q;
        }
    }
    // Options return while the hook is still detached, so width changes they cause do not start
    // another fit.
    if (a != NoColumn) h.SetOptions(Saved);
    Cols.OnItemsChanged = std::move(Hook);
}

int32_t TTreeFitStringTree::TotalColumnsWidth() const
{
    const TRamuloColumns& Cols = Header().Columns();
    // The auto-size column counts with its minimum, because its present width depends on the space
    // it was given.
    const TColumnIndex a = AutoIdx();
    int32_t w = 0;
    for (TColumnIndex i = 0; i < Cols.Count(); ++i)
        if (Cols[i].Visible()) w += i == a ? Cols[i].MinWidth() : Cols[i].Width();
    // Room for a vertical bar is kept while none is shown.
    if (RangeY() <= ClientHeightOf()) w += Window() ? Window()->VerticalScrollBarWidth() : 17;
    return w;
}

int32_t FormGrowth(int32_t TotalColumns, int32_t ClientWidth, int32_t FormLeft, int32_t FormWidth, int32_t WorkLeft,
                   int32_t WorkRight, int32_t& Left)
{
    // With columns of 700 in a client of 600, and a form 620 wide at 100 in a work area from 0 to
    // 1000, Need is min(100, 380) = 100 and Left becomes 50. At 380 the form would move to 280, so
    // that its right edge stays at 1000. Left is untouched when 0 is returned.
    const int32_t Need = std::min(TotalColumns - ClientWidth, WorkRight - WorkLeft - FormWidth);
    if (Need < 1) return 0;
    // Half the growth to each side, but inside the work area.
    Left = std::min(WorkRight - FormWidth - Need, std::max(WorkLeft, FormLeft - Need / 2));
    return Need;
}

void TTreeFitStringTree::FormAboutToShow()
{
    FitDeferred = false;
    FitColumns();
}

void TTreeFitStringTree::RefitIfChanged()
{
    if (FitDeferred || Loading || IsDestroying()) return;
    if (ColumnSignature() != FLastSignature) FitColumns();
}

} // namespace ramulo

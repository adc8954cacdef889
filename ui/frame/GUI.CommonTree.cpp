// The program's list: option word, node values, copy, export, natural sorting and the cell
// drawings. The menu, the clipboard and the save dialog are the platform halves'.

#include "GUI.CommonTree.h"

#include "Forms.Classes.h"
#include "General.NaturalSort.h"
#include "Reporting.CSV.h"
#include "Reporting.HTML.h"
#include "Reporting.JSON.h"
#include "Reporting.TXT.h"
#include "Reporting.XML.h"
#include "Rtl.Strings.h"

#include <cmath>
#include <cstring>

namespace tallyra {

using namespace ramulo;

TRamuloStringTree::TRamuloStringTree() : TTreeFitStringTree() {}

TRamuloStringTree::~TRamuloStringTree() = default;

// Apart from the tree look, which is set either way, the bits only switch options on. A later call
// with fewer bits therefore leaves check boxes, header and multiple selection as they were.
void TRamuloStringTree::SetOptionFlags(uint8_t Flags)
{
    FOptionFlags = Flags;
    TRamuloCustomTreeOptions& o = TreeOptions();
    if (Flags & ofCheckBoxes) o.SetMiscOptions(o.MiscOptions() + TRamuloMiscOptions{toCheckSupport});
    if (Flags & ofTreeLook)
        o.SetPaintOptions(o.PaintOptions() + TRamuloPaintOptions{toShowRoot} - TRamuloPaintOptions{toShowTreeLines});
    else
        o.SetPaintOptions(o.PaintOptions() - TRamuloPaintOptions{toShowRoot} + TRamuloPaintOptions{toShowTreeLines});
    TRamuloHeader& h = Header();
    if (Flags & ofSortingHeader) h.SetOptions(h.Options() + TRamuloHeaderOptions{hoVisible, hoHeaderClickAutoSort});
    if (Flags & ofVisibleHeader) h.SetOptions(h.Options() + TRamuloHeaderOptions{hoVisible});
    if (Flags & ofMultiSelect)
        o.SetSelectionOptions(o.SelectionOptions() + TRamuloSelectionOptions{toMultiSelect} -
                              TRamuloSelectionOptions{toRightClickSelect});
    // Extends a menu that is already assigned to the window. FOptionFlags must be stored by now,
    // as AddPopupItems reads it to decide which items to add.
    if (Window() && Window()->PopupMenu()) AddPopupItems(Window()->PopupMenu());
    h.SetOptions(h.Options() + TRamuloHeaderOptions{hoAutoResize, hoDblClickResize});
    // Eight bytes hold the one uint64_t that GetNodeValue and SetNodeValue copy; the sizes must
    // stay equal.
    SetNodeDataSize(8);
}

uint64_t TRamuloStringTree::GetNodeValue(PRamuloNode Node)
{
    uint64_t v = 0;
    // A node without data reads as 0. The copy through memcpy makes no demand on the alignment of
    // the data.
    if (void* d = GetNodeData(Node)) std::memcpy(&v, d, sizeof v);
    return v;
}

void TRamuloStringTree::SetNodeValue(PRamuloNode Node, uint64_t Value)
{
    // A node without data ignores the value.
    if (void* d = GetNodeData(Node)) std::memcpy(d, &Value, sizeof Value);
}

int32_t TRamuloStringTree::DoCompare(PRamuloNode Node1, PRamuloNode Node2, TColumnIndex Column)
{
    // A window's own comparison handler takes precedence. Otherwise the displayed texts are
    // compared in natural order, which puts "item 2" before "item 10".
    if (OnCompareNodes) return TRamuloBaseTree::DoCompare(Node1, Node2, Column);
    std::string a, b;
    DoGetText(Node1, Column, ttNormal, a);
    DoGetText(Node2, Column, ttNormal, b);
    return NaturalCompare(a, b);
}

namespace {
// Removes spaces, tabs and other control characters from the end. The cast matters: where char is
// signed, the bytes of UTF-8 letters are negative and would be cut off as well.
void TrimControlsRight(std::string& S)
{
    while (!S.empty() && static_cast<unsigned char>(S.back()) < 33) S.pop_back();
}
bool IsWholeUInt64(const std::string& S, uint64_t& Value)
{
    // UINT64_MAX has 20 digits, so a longer text is refused outright.
    if (S.empty() || S.size() > 20) return false;
    uint64_t v = 0;
    for (char c : S) {
        if (c < '0' || c > '9') return false;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        // Tests for overflow before multiplying. UINT64_MAX ends in 5: with v at
        // 1844674407370955161 the digit 5 still passes, while 6 lowers the limit to
        // 1844674407370955160 and is refused.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    Value = v;
    return true;
}
} // namespace

void TRamuloStringTree::CopyRowsToList(bool SelectedOnly, std::vector<std::string>& List)
{
    // At least column 0 is read, so a list without header columns still copies its text. Unlike
    // ExportRows, this goes by column index and includes hidden columns.
    const TColumnIndex last = std::max(Header().Columns().Count() - 1, 0);
    auto row = [&](PRamuloNode n) {
        // One leading space per level keeps the tree's shape in the copied text.
        std::string line(GetNodeLevel(n), ' ');
        for (TColumnIndex c = 0; c <= last; ++c) {
            std::string s;
            DoGetText(n, c, ttExportText, s);
            line += s;
            line += '\t';
        }
        // Drops the tab after the last cell and those of empty cells at the end. Only the right
        // side is trimmed, as the left carries the indentation.
        TrimControlsRight(line);
        List.push_back(std::move(line));
    };
    if (SelectedOnly)
        for (PRamuloNode n : EnumerateSelected(false)) row(n);
    else
        for (PRamuloNode n : EnumerateVisible(nullptr, true, false)) row(n);
}

std::string TRamuloStringTree::CopyText(bool SelectedOnly)
{
    std::vector<std::string> lines;
    CopyRowsToList(SelectedOnly, lines);
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    // Takes off the line break after the last row, so a single copied row pastes without one.
    return platform::Trim(text);
}

// Drives the writer in a fixed order: table, header, then each row's values between BeginRow and
// EndRow, and the end of the table. The columns are chosen once at the start, so the header and
// all rows agree in number and order.
void TRamuloStringTree::ExportRows(TReportWriter& Writer, const std::string& Caption)
{
    Writer.BeginTable("export", Caption);
    std::vector<TColumnIndex> columns;
    std::vector<std::string> names;
    const TRamuloColumns& cols = Header().Columns();
    // Follows the order in which the columns stand on screen and leaves out hidden ones.
    for (TColumnIndex i : cols.PositionOrder())
        if (cols[i].Visible()) {
            columns.push_back(i);
            std::string name = OnGetExportCaption ? OnGetExportCaption(i, Writer.IsHumanReadable()) : std::string();
            names.push_back(name.empty() ? cols[i].Text() : name);
        }
    Writer.WriteHeader(names);
    for (PRamuloNode n : EnumerateVisible(nullptr, true, false)) {
        Writer.BeginRow();
        for (TColumnIndex c : columns) {
            std::string s;
            // Formats meant for people get the formatted export text; the others ask the tree for
            // the plain data of the cell.
            DoGetText(n, c, Writer.IsHumanReadable() ? ttExportText : ttExportData, s);
            uint64_t v;
            // The cell's text alone decides its type, whatever the column: "1500" is written as a
            // number, while "1.5", "-3" and an empty cell go out as text.
            if (IsWholeUInt64(s, v))
                Writer.WriteUInt64(v);
            else
                Writer.WriteValue(s);
        }
        Writer.EndRow();
    }
    Writer.EndTable();
}

void TRamuloStringTree::SaveToFile(const std::string& FileName, const std::string& Caption)
{
    // Built in memory and written whole: an export that fails half-way leaves the old file as it was.
    platform::TMemoryStream stream;
    std::unique_ptr<TReportWriter> writer = CreateReportWriter(FileName, stream);
    ExportRows(*writer, Caption);
    // Finish completes the document in memory, and the writer is gone before the stream it refers
    // to is saved.
    writer->Finish();
    writer.reset();
    stream.SaveToFile(FileName);
}

std::unique_ptr<TReportWriter> CreateReportWriter(const std::string& FileName, platform::TStream& Stream)
{
    // Lower case makes the match ignore case, so "Report.CSV" is written as CSV. An unknown or
    // absent extension gives plain text.
    const std::string name = platform::LowerCase(FileName);
    auto ends = [&](const char* Ext) {
        const size_t n = std::strlen(Ext);
        // The length is checked first, because name.size() - n would wrap around for a name
        // shorter than the extension.
        return name.size() >= n && name.compare(name.size() - n, n, Ext) == 0;
    };
    if (ends(".htm") || ends(".html")) return std::make_unique<THTMLReportWriter>(Stream);
    if (ends(".csv")) return std::make_unique<TCSVReportWriter>(Stream);
    if (ends(".xml")) return std::make_unique<TXMLReportWriter>(Stream);
    if (ends(".json")) return std::make_unique<TJSONReportWriter>(Stream);
    return std::make_unique<TTextReportWriter>(Stream);
}

std::string RatingStarsText(int32_t Count)
{
    // The three bytes are U+2605, the black star. A count of zero or less gives an empty text.
    std::string Text;
    for (int32_t I = 0; I < Count; ++I) Text += "\xE2\x98\x85";
    return Text;
}

void DrawCellBar(TTreeDrawingCanvas& Canvas, int32_t PPI, const TRect& CellRect, uint64_t Value, uint64_t Maximum,
                 TColor Colour)
{
    // Margins are given for 96 pixels per inch: 2 and 4 there, 3 and 6 at 144.
    const int32_t h = MulDivRound(2, PPI, 96), v = MulDivRound(4, PPI, 96);
    TRect r{CellRect.Left + h, CellRect.Top + v, CellRect.Right - h, CellRect.Bottom - v};
    if (Value == 0 || Maximum == 0 || r.Height() <= 0) return;
    // A value above the maximum fills the cell and no more. With 100 pixels available, 1 of 4
    // gives a bar of 25.
    const double ratio = static_cast<double>(std::min(Value, Maximum)) / static_cast<double>(Maximum);
    const int32_t w = static_cast<int32_t>(std::nearbyint(r.Width() * ratio));
    // A share that rounds to less than one pixel draws nothing.
    if (w <= 0) return;
    r.Right = r.Left + w;
    const float x = static_cast<float>(r.Left), y = static_cast<float>(r.Top), fh = static_cast<float>(r.Height());
    // From three pixels on there is room for a one-pixel outline and a fill inside it. The
    // half-pixel offsets centre the stroke on whole pixels, so the outline covers exactly w by fh.
    // Narrower bars are filled solid.
    if (w > 2) {
        Canvas.FillRect(ColorToWebColor(Colour, 50), x + 1, y + 1, static_cast<float>(w - 2), fh - 2);
        Canvas.SetStroke(ColorToWebColor(Colour, 200), psSolid, 1.0f);
        Canvas.Rectangle(x + 0.5f, y + 0.5f, static_cast<float>(w - 1), fh - 1);
    } else {
        Canvas.FillRect(ColorToWebColor(Colour, 200), x, y, static_cast<float>(w), fh);
    }
}

namespace {
// The star's outline in a 24 x 22.97 box.
constexpr TPathSegment StarOutline[] = {
    {TPathSegment::pkMoveTo, {{23.57f, 10.13f}}},
    {TPathSegment::pkLineTo, {{18.82f, 14.76f}}},
    {TPathSegment::pkLineTo, {{19.94f, 21.30f}}},
    {TPathSegment::pkCurveTo, {{20.14f, 22.46f}, {18.92f, 23.35f}, {17.88f, 22.80f}}},
    {TPathSegment::pkLineTo, {{12.00f, 19.71f}}},
    {TPathSegment::pkLineTo, {{6.13f, 22.80f}}},
    {TPathSegment::pkCurveTo, {{5.09f, 23.35f}, {3.87f, 22.46f}, {4.07f, 21.30f}}},
    {TPathSegment::pkLineTo, {{5.19f, 14.76f}}},
    {TPathSegment::pkLineTo, {{0.44f, 10.13f}}},
    {TPathSegment::pkCurveTo, {{-0.41f, 9.30f}, {0.05f, 7.87f}, {1.22f, 7.70f}}},
    {TPathSegment::pkLineTo, {{7.79f, 6.75f}}},
    {TPathSegment::pkLineTo, {{10.73f, 0.80f}}},
    {TPathSegment::pkCurveTo, {{11.25f, -0.26f}, {12.76f, -0.26f}, {13.28f, 0.80f}}},
    {TPathSegment::pkLineTo, {{16.22f, 6.75f}}},
    {TPathSegment::pkLineTo, {{22.79f, 7.70f}}},
    {TPathSegment::pkCurveTo, {{23.95f, 7.87f}, {24.41f, 9.30f}, {23.57f, 10.13f}}},
    {TPathSegment::pkClose, {}},
};
constexpr float StarWidth = 24.0f, StarHeight = 22.97f;
} // namespace

// Fits the star outline to the cell, then draws it once per star, shifted by one step each time
// and centred within its step.
void DrawRatingStars(TTreeDrawingCanvas& Canvas, int32_t PPI, const TRect& CellRect, int32_t Count)
{
    const int32_t g = MulDivRound(3, PPI, 96);
    const TRect r{CellRect.Left + g, CellRect.Top + g, CellRect.Right - g, CellRect.Bottom - g};
    if (r.Width() <= 0 || r.Height() <= 0) return;
    // The step is at most a fifth of the width, so five stars always fit. For a cell of 106 x 22
    // at 96 pixels per inch, r is 100 x 16 and the step is min(19, 20) = 19.
    const float step = std::min(static_cast<float>(r.Height() + g), static_cast<float>(r.Width()) / 5.0f);
    // A star takes at most 85 percent of its step, which leaves a gap, and never exceeds the
    // height. In the same example the scale is min(0.673, 0.697), a star about 16.2 wide and 15.5
    // high.
    const float scale = std::min(step * 0.85f / StarWidth, static_cast<float>(r.Height()) / StarHeight);
    const float y0 = static_cast<float>(r.Top) + (static_cast<float>(r.Height()) - StarHeight * scale) / 2.0f;
    const TLantraWebColor gold{237, 180, 33, 255};
    constexpr size_t n = sizeof(StarOutline) / sizeof(StarOutline[0]);
    // Counts above five draw five stars, and zero or a negative count draws none.
    for (int32_t i = 0; i < std::min(Count, 5); ++i) {
        const float x0 = static_cast<float>(r.Left) + static_cast<float>(i) * step + (step - StarWidth * scale) / 2.0f;
        TPathSegment star[n];
        for (size_t k = 0; k < n; ++k) {
            // Works on a copy, since the outline is constant and each star needs its own position.
            star[k] = StarOutline[k];
            for (TPointF& p : star[k].P) p = {x0 + p.X * scale, y0 + p.Y * scale};
        }
        Canvas.FillPath(star, n, gold);
    }
}

} // namespace tallyra

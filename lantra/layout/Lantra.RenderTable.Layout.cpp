// The table's layout pass: cells measured, column widths from the grid, cells laid out at their
// widths, row heights (spanning rows included) fitted into the table's height, cells placed and
// aligned, captions above and below, and the boxes of rows, row groups and columns.

#include <algorithm>
#include <vector>

#include "Lantra.CssProperties.h"
#include "Lantra.Document.h"
#include "Lantra.FlexItem.h" // HorizontalSizingEdges
#include "Lantra.RenderTable.h"

namespace lantra {

namespace {

bool IsAutoOrPercent(const TLantraCssLength& L)
{
    return L.IsPredefined() || L.GetUnits() == cssUnitsPercentage;
}

bool IsPercent(const TLantraCssLength& L)
{
    return !L.IsPredefined() && L.GetUnits() == cssUnitsPercentage;
}

float Sum3(float A, float B, float C)
{
    return static_cast<float>(double(A) + double(B) + double(C));
}

bool InQuirksMode(const TLantraRenderItem* Item)
{
    const TLantraElement* E = Item->Element();
    return E && E->Document() && E->Document()->Mode() == 1;
}

// Collapsed borders along one axis: the outer columns (rows) share the table's borders, and
// neighbours share their facing ones, by the thinner of the two.
template <class TEdges, class TRecord>
float CollapsedOverlap(const TEdges& Edges, float TRecord::*Lead, float TRecord::*Trail, float TableLead,
                       float TableTrail)
{
    if (Edges.empty()) return 0;
    double Overlap = std::min(Edges.front().*Lead, TableLead) + std::min(Edges.back().*Trail, TableTrail);
    for (size_t I = 1; I < Edges.size(); ++I) Overlap += std::min(Edges[I - 1].*Trail, Edges[I].*Lead);
    return static_cast<float>(Overlap);
}

} // namespace

float TLantraRenderTable::HorizontalSpacing() const
{
    const TLantraTableGrid& G = *Grid;
    // Spacing lies between cells and around them: a table without columns has none.
    if (Css().BorderCollapse == TLantraBorderCollapse::Separate)
        return G.ColCount == 0 ? 0 : SpacingX * (G.ColCount + 1);
    return -CollapsedOverlap(G.Columns, &TLantraTableColumn::LeftBorder, &TLantraTableColumn::RightBorder, Borders.Left,
                             Borders.Right);
}

float TLantraRenderTable::VerticalSpacing() const
{
    const TLantraTableGrid& G = *Grid;
    if (Css().BorderCollapse == TLantraBorderCollapse::Separate)
        return G.RowCount == 0 ? 0 : SpacingY * (G.RowCount + 1);
    return -CollapsedOverlap(G.Rows, &TLantraTableRow::TopBorder, &TLantraTableRow::BottomBorder, Borders.Top,
                             Borders.Bottom);
}

void TLantraRenderTable::MeasureCells(const TLantraContainingBlock& Cb, float Available, float Room)
{
    TLantraTableGrid& G = *Grid;
    // One column in a table of a definite width: every cell takes the full width.
    if (G.ColCount == 1 && Cb.WidthKind != KindAuto) {
        for (TLantraTableCellList& Row : G.Cells) {
            TLantraTableCell& Cell = Row.front();
            if (!Cell.Item) continue;
            const float W = Cell.Item->Layout(Cb.NewWidth(0, Available), nullptr, false, 0, 0);
            Cell.MinWidth = Cell.MaxWidth = W;
            Cell.Item->Pos.Width = W - Cell.Item->HorizontalEdges();
        }
        return;
    }
    for (int32_t C = 0; C < G.ColCount; ++C) {
        const TLantraCssLength& ColWidth = G.Columns[C].CssWidth;
        for (int32_t R = 0; R < G.RowCount; ++R) {
            TLantraTableCell& Cell = G.Cells[R][C];
            TLantraRenderItem* Item = Cell.Item;
            if (!Item) continue;
            // A spanning cell measures its own content: its first column's width is not its width.
            if (IsAutoOrPercent(ColWidth) || Cell.ColSpan > 1) {
                Cell.MinWidth = Item->Layout(Cb.NewWidth(SizeMeasuring, Item->HorizontalEdges()), nullptr, false, 0, 0);
                // A spanning cell has the spacing between its columns as room too.
                const float Inside = float(std::min(Cell.ColSpan, G.ColCount - C) - 1) * SpacingX;
                Cell.MaxWidth = Item->Layout(Cb.NewWidth(SizeMeasuring, Room + Inside), nullptr, false, 0, 0);
                // A cell that gives no column its width (it spans several) still keeps its own.
                if (!IsAutoOrPercent(Cell.CssWidth)) {
                    const float Own = Cell.CssWidth.CalcValue(Cb.Width) + HorizontalSizingEdges(*Item);
                    Cell.MinWidth = std::max(Cell.MinWidth, Own);
                    Cell.MaxWidth = std::max(Cell.MaxWidth, Own);
                }
            } else {
                const float F = ColWidth.CalcValue(Cb.Width) + G.Columns[C].CssEdges;
                const float V = Item->Layout(Cb.NewWidth(0, F), nullptr, false, 0, 0);
                Cell.MinWidth = Cell.MaxWidth = std::max(V, F);
                Item->Pos.Width = Cell.MaxWidth - Item->HorizontalEdges();
            }
        }
    }
}

// A cell's width is its content box, as any box's, unless it sizes its border box: the cell that
// gave a column its width adds its paddings and borders. Column elements have none.
void TLantraRenderTable::ColumnWidthEdges(const TLantraContainingBlock& Cb)
{
    TLantraTableGrid& G = *Grid;
    for (int32_t C = 0; C < G.ColCount; ++C) {
        TLantraTableColumn& Col = G.Columns[C];
        Col.CssEdges = 0;
        if (Col.CssWidth.IsPredefined()) continue;
        // The grid's rule for which cell gives the width: the first single-column one in row order.
        for (int32_t R = 0; R < G.RowCount; ++R) {
            const TLantraTableCell& Cell = G.Cells[R][C];
            if (!Cell.Item || Cell.ColSpan > 1 || Cell.CssWidth.IsPredefined()) continue;
            Cell.Item->ResolveEdges(Cb.Width);
            Col.CssEdges = HorizontalSizingEdges(*Cell.Item);
            break;
        }
    }
}

void TLantraRenderTable::ColumnWidthsFromCells()
{
    TLantraTableGrid& G = *Grid;
    for (int32_t C = 0; C < G.ColCount; ++C) {
        TLantraTableColumn& Col = G.Columns[C];
        Col.MinWidth = Col.MaxWidth = 0;
        for (int32_t R = 0; R < G.RowCount; ++R) {
            const TLantraTableCell& Cell = G.Cells[R][C];
            if (!Cell.Item || Cell.ColSpan > 1) continue;
            Col.MinWidth = std::max(Col.MinWidth, Cell.MinWidth);
            Col.MaxWidth = std::max(Col.MaxWidth, Cell.MaxWidth);
        }
    }
    // Spanning cells widen their columns by what the columns lack; the spacing between the columns
    // lies inside the cell, so the columns need that much less.
    for (int32_t C = 0; C < G.ColCount; ++C)
        for (int32_t R = 0; R < G.RowCount; ++R) {
            const TLantraTableCell& Cell = G.Cells[R][C];
            if (!Cell.Item || Cell.ColSpan <= 1) continue;
            const int32_t Last = C + Cell.ColSpan - 1;
            double Min = 0, Max = 0;
            for (int32_t I = C; I <= Last && I < G.ColCount; ++I) {
                Min += G.Columns[I].MinWidth;
                Max += G.Columns[I].MaxWidth;
            }
            const double Inside = double(std::min(Last, G.ColCount - 1) - C) * SpacingX;
            const double NeedMin = Cell.MinWidth - Inside, NeedMax = Cell.MaxWidth - Inside;
            if (Min < NeedMin) G.DistributeSpanMin(C, Last, static_cast<float>(NeedMin - Min));
            if (Max < NeedMax) G.DistributeSpanMax(C, Last, static_cast<float>(NeedMax - Max));
        }
}

// Answers whether a cell spans rows.
bool TLantraRenderTable::RowHeightsFromCells(const TLantraContainingBlock& Cb)
{
    TLantraTableGrid& G = *Grid;
    const bool Quirks = InQuirksMode(this);
    bool Spanning = false;
    for (int32_t R = 0; R < G.RowCount; ++R) {
        TLantraTableRow& Row = G.Rows[R];
        Row.Height = 0;
        for (int32_t C = 0; C < G.ColCount; ++C) {
            const TLantraTableCell& Cell = G.Cells[R][C];
            TLantraRenderItem* Item = Cell.Item;
            if (!Item) continue;
            const int32_t Last = std::min(C + Cell.ColSpan - 1, G.ColCount - 1);
            const float Span = G.Columns[Last].Right - G.Columns[C].Left;
            double Sum = double(Last - C) * SpacingX;
            for (int32_t I = C; I <= Last; ++I) Sum += G.Columns[I].Width;
            // The exact sum only while it lies within a pixel above the rounded span.
            float W = static_cast<float>(Sum);
            if (W < Span || W - Span >= 1) W = Span;
            Item->Layout(Cb.NewWidth(0, W), nullptr, true, G.Columns[C].Left, 0);
            Item->Pos.Width = Span - Item->HorizontalEdges();
            float S = 0;
            if (!IsAutoOrPercent(Cell.CssHeight)) {
                S = Cell.CssHeight.GetValue();
                if (!Quirks && Item->Css().BoxSizing != TLantraBoxSizing::BorderBox) S += Item->VerticalEdges();
            }
            if (Cell.RowSpan > 1)
                Spanning = true;
            else
                Row.Height = std::max({Row.Height, Item->OuterHeight(), S});
        }
    }
    return Spanning;
}

// A cell taller than the rows it spans and the spacing between them grows those rows by shares of
// their heights (equal shares while they have none). Rows whose height is free take it first:
// those holding content before empty ones, and rows whose height is set (by the row or one of its
// cells) only when no other is spanned.
void TLantraRenderTable::SpanningRowHeights()
{
    TLantraTableGrid& G = *Grid;
    std::vector<uint8_t> HeightSet(static_cast<size_t>(G.RowCount), 0);
    for (int32_t R = 0; R < G.RowCount; ++R) {
        HeightSet[R] = !G.Rows[R].CssHeight.IsPredefined();
        for (int32_t C = 0; C < G.ColCount && !HeightSet[R]; ++C) {
            const TLantraTableCell& Cell = G.Cells[R][C];
            HeightSet[R] = Cell.Item && Cell.RowSpan == 1 && !IsAutoOrPercent(Cell.CssHeight);
        }
    }
    // The rows of the span that take the extra height: the first kind the span holds.
    auto Takes = [&](int32_t Kind, int32_t I) {
        return Kind == 0 ? !HeightSet[I] && G.Rows[I].Height > 0 : Kind == 1 ? !HeightSet[I] : true;
    };
    for (int32_t C = 0; C < G.ColCount; ++C)
        for (int32_t R = 0; R < G.RowCount; ++R) {
            const TLantraTableCell& Cell = G.Cells[R][C];
            if (!Cell.Item) continue;
            const int32_t Last = std::min(R + Cell.RowSpan - 1, G.RowCount - 1);
            if (Last == R) continue;
            double Sum = 0;
            for (int32_t I = R; I <= Last; ++I) Sum += G.Rows[I].Height;
            const double Need = double(Cell.Item->OuterHeight()) - double(Last - R) * SpacingY;
            if (Sum >= Need) continue;
            int32_t Kind = 0, Count = 0;
            double Base = 0;
            for (;; ++Kind) {
                Count = 0;
                Base = 0;
                for (int32_t I = R; I <= Last; ++I)
                    if (Takes(Kind, I)) ++Count, Base += G.Rows[I].Height;
                if (Count > 0) break;
            }
            const double Extra = Need - Sum;
            for (int32_t I = R; I <= Last; ++I) {
                if (!Takes(Kind, I)) continue;
                const double Share = Base > 0 ? Extra * G.Rows[I].Height / Base : Extra / Count;
                G.Rows[I].Height = static_cast<float>(G.Rows[I].Height + Share);
            }
        }
}

// A spanning cell's percentage goes to the auto columns it spans, less what percentage columns
// among them hold already, by their max widths (equal shares while they have none). The shares
// follow this layout's max widths: the answer is every column's own width, for the caller to put
// back after the columns are sized, or nothing when no cell spread a percentage.
std::vector<TLantraCssLength> TLantraRenderTable::SpreadSpanPercentages()
{
    TLantraTableGrid& G = *Grid;
    std::vector<TLantraCssLength> Specified;
    for (int32_t C = 0; C < G.ColCount; ++C)
        for (int32_t R = 0; R < G.RowCount; ++R) {
            const TLantraTableCell& Cell = G.Cells[R][C];
            if (!Cell.Item || Cell.ColSpan <= 1 || !IsPercent(Cell.CssWidth)) continue;
            const int32_t Last = std::min(C + Cell.ColSpan - 1, G.ColCount - 1);
            double Rest = Cell.CssWidth.GetValue(), MaxSum = 0;
            int32_t Autos = 0;
            for (int32_t I = C; I <= Last; ++I) {
                const TLantraTableColumn& Col = G.Columns[I];
                if (IsPercent(Col.CssWidth))
                    Rest -= Col.CssWidth.GetValue();
                else if (Col.CssWidth.IsPredefined())
                    ++Autos, MaxSum += Col.MaxWidth;
            }
            if (Rest <= 0 || Autos == 0) continue;
            if (Specified.empty())
                for (const TLantraTableColumn& Col : G.Columns) Specified.push_back(Col.CssWidth);
            for (int32_t I = C; I <= Last; ++I) {
                TLantraTableColumn& Col = G.Columns[I];
                if (!Col.CssWidth.IsPredefined()) continue;
                const double Share = MaxSum > 0 ? Rest * Col.MaxWidth / MaxSum : Rest / Autos;
                Col.CssWidth = TLantraCssLength::FromValue(cssUnitsPercentage, static_cast<float>(Share));
            }
        }
    return Specified;
}

// The narrowest margin box any caption can take: the table is at least as wide.
float TLantraRenderTable::CaptionMinWidth(const TLantraContainingBlock& Cb)
{
    float Min = 0;
    for (TLantraRenderItem* Caption : Grid->Captions)
        Min = std::max(Min,
                       Caption->Layout(Cb.NewWidth(SizeMeasuring, Caption->HorizontalEdges()), nullptr, false, 0, 0));
    return Min;
}

// Answers the bottom of the lowest row that holds a cell.
float TLantraRenderTable::PlaceCellsVertically()
{
    TLantraTableGrid& G = *Grid;
    float Bottom = 0;
    for (int32_t C = 0; C < G.ColCount; ++C)
        for (int32_t R = 0; R < G.RowCount; ++R) {
            TLantraRenderItem* Item = G.Cells[R][C].Item;
            if (!Item) continue;
            const int32_t Last = std::min(R + G.Cells[R][C].RowSpan - 1, G.RowCount - 1);
            const float Top = Item->Paddings.Top + Item->Borders.Top + Item->Margins.Top;
            const float Below = Item->Paddings.Bottom + Item->Borders.Bottom + Item->Margins.Bottom;
            Item->Pos.Y = G.Rows[R].Top + Top;
            Item->Pos.Height = G.Rows[Last].Bottom - G.Rows[R].Top - Top - Below;
            Bottom = std::max(Bottom, G.Rows[Last].Bottom);
            Item->AlignContentVertically();
        }
    return Bottom;
}

// Captions lie outside the table's borders, as wide as the columns and both side borders.
void TLantraRenderTable::LayoutCaptions(const TLantraContainingBlock& Cb, float Width, float Bottom)
{
    TLantraTableGrid& G = *Grid;
    const TLantraContainingBlock Cc = Cb.NewWidth(0, Width + Borders.Left + Borders.Right);
    double Y = -Borders.Top;
    for (TLantraRenderItem* Caption : G.Captions) {
        if (Caption->Css().CaptionSide != TLantraCaptionSide::Top) continue;
        Caption->Layout(Cc, nullptr, false, -Borders.Left, static_cast<float>(Y));
        Y += Caption->OuterHeight();
    }
    G.TopCaptionsHeight = static_cast<float>(Y + Borders.Top);
    if (G.TopCaptionsHeight != 0) {
        for (TLantraTableRow& Row : G.Rows)
            if (Row.Item) Row.Item->MoveY(G.TopCaptionsHeight);
        for (TLantraTableCellList& Row : G.Cells)
            for (TLantraTableCell& Cell : Row)
                if (Cell.Item) Cell.Item->MoveY(G.TopCaptionsHeight);
    }
    double B = 0;
    for (TLantraRenderItem* Caption : G.Captions) {
        if (Caption->Css().CaptionSide == TLantraCaptionSide::Top) continue;
        Caption->Layout(Cc, nullptr, false, -Borders.Left, static_cast<float>(Bottom + G.TopCaptionsHeight + B));
        B += Caption->OuterHeight();
    }
    G.BottomCaptionsHeight = static_cast<float>(B);
}

void TLantraRenderTable::PlaceRowBoxes()
{
    TLantraTableGrid& G = *Grid;
    if (G.RowCount > 0 && G.ColCount > 0) {
        const float Left = G.Columns.front().Left, Right = G.Columns.back().Right;
        for (const TLantraTableRow& Row : G.Rows)
            if (Row.Item) Row.Item->Pos = {Left, G.TopCaptionsHeight + Row.Top, Right - Left, Row.Bottom - Row.Top};
    }
    for (const TLantraRenderItemPtr& Group : Children()) {
        const TLantraDisplay D = Group->Display();
        if (D != dispTableRowGroup && D != dispTableHeaderGroup && D != dispTableFooterGroup) continue;
        const TLantraRenderItem *First = nullptr, *Last = nullptr;
        for (const TLantraRenderItemPtr& Row : Group->Children())
            if (Row->Display() == dispTableRow) {
                if (!First) First = Row.get();
                Last = Row.get();
            }
        if (!First) continue;
        Group->Pos = {First->Pos.X, First->Pos.Y, First->Pos.Width, Last->Pos.Bottom() - First->Pos.Y};
    }
}

// An inline table sits on the baseline of its first row: the lowest baseline of the cells that
// begin there. Without rows it is the base's, the bottom of the border box.
float TLantraRenderTable::ContentFirstBaseline()
{
    float Row = -1;
    if (Grid && Grid->RowCount > 0)
        for (const TLantraTableCell& Cell : Grid->Cells.front())
            if (Cell.Item) Row = std::max(Row, Cell.Item->Pos.Y - Cell.Item->TopEdges() + Cell.Item->FirstBaseline());
    return Row < 0 ? TLantraRenderItem::ContentFirstBaseline() : Sum3(TopEdges(), Row, 0);
}

// A block-level table last in an inline block lends it no row baseline, only its border box bottom.
float TLantraRenderTable::ContentLastBaseline()
{
    return Display() == dispInlineTable ? ContentFirstBaseline() : TLantraRenderItem::ContentFirstBaseline();
}

float TLantraRenderTable::LayoutContent(const TLantraContainingBlock& Given, TLantraFormattingContext*, bool, float X,
                                        float Y)
{
    if (!Grid) return 0;
    TLantraTableGrid& G = *Grid;
    const TLantraContainingBlock Cb = ChildConstraints(Given);
    const TLantraCssProperties& Css = this->Css();
    const bool Separate = Css.BorderCollapse == TLantraBorderCollapse::Separate;

    const float H = HorizontalSpacing();
    // min-width and max-width bound the border box, as the width does (min-width wins); an auto
    // width is the room the table has, within them.
    const float Pb = Css.BoxSizing == TLantraBoxSizing::BorderBox ? 0 : Sum3(Paddings.Width(), Borders.Width(), 0);
    const float MinWidth = Cb.MinWidthKind != KindNone ? Cb.MinWidth - Pb : 0;
    float Width = Cb.RenderWidth;
    if (Cb.MaxWidthKind != KindNone) Width = std::min(Width, Cb.MaxWidth - Pb);
    Width = std::max(Width, MinWidth);
    const float Available = Width - H;
    // Fixed layout needs a width to share out; without one the table is laid out automatically.
    const bool Fixed = Css.TableLayout == TLantraTableLayout::Fixed && Cb.WidthKind != KindAuto;
    ColumnWidthEdges(Cb);
    // Cells measure their widest in all the room there is, whatever bounds the table. A table
    // measured narrower than its spacing has no room rather than less than none, so that nested
    // tables measure their cells with the same few widths at any depth.
    MeasureCells(Cb, Available, std::max(Cb.RenderWidth - H, 0.0f));
    ColumnWidthsFromCells();
    const std::vector<TLantraCssLength> Specified = SpreadSpanPercentages();
    float MinTotal = 0, MaxTotal = 0;
    float T = G.CalcColumnWidths(Cb.WidthKind == KindAuto, Fixed, MinTotal, MaxTotal, Available) + H;
    // Nor do captions wrap narrower than they can: a table narrower than its min-width or its
    // widest caption widens its columns as a table of that width would.
    const float Least = std::max(MinWidth, G.Captions.empty() ? 0 : CaptionMinWidth(Cb) - Borders.Left - Borders.Right);
    if (Least > T) {
        // Without columns there is nothing to widen: the table is that wide all the same.
        T = std::max(G.CalcColumnWidths(false, Fixed, MinTotal, MaxTotal, Least - H) + H, Least);
        MaxTotal = std::max(MaxTotal, T - H);
    }
    MaxTotal += H;
    G.PositionColumns(Borders, Separate, SpacingX);
    for (size_t C = 0; C < Specified.size(); ++C) G.Columns[C].CssWidth = Specified[C];

    if (RowHeightsFromCells(Cb)) SpanningRowHeights();
    const float V = VerticalSpacing();
    // The table's own constraints already hold its height less the edges: taking the paddings and
    // borders off once more would leave the border box short by them.
    const float Height = Cb.HeightKind != KindAuto && Cb.Height > 0 ? Cb.Height : 0;
    float MinHeight = 0;
    if (Css.MinHeight.GetUnits() == cssUnitsPercentage)
        MinHeight = Css.MinHeight.CalcValue(Given.Height);
    else
        MinHeight = Css.MinHeight.GetValue();
    G.DistributeRowHeights(std::max(Height, MinHeight) - V);
    G.PositionRows(Borders, Separate, SpacingY);

    float Bottom = PlaceCellsVertically();
    if (G.RowCount > 0)
        Bottom = Separate ? Bottom + SpacingY : Bottom - std::min(G.Rows.back().BottomBorder, Borders.Bottom);

    LayoutCaptions(Cb, T, Bottom);
    PlaceRowBoxes();
    WalkColumns(this, cwPlaceBoxes, nullptr, TLantraPosition(), G.TopCaptionsHeight, TLantraPointF());

    Pos.X = X + LeftEdges();
    Pos.Y = Y + TopEdges();
    Pos.Width = T;
    Pos.Height = Bottom + G.TopCaptionsHeight + G.BottomCaptionsHeight;
    // An auto-width table reports no more than its content wants.
    const float Reported = Cb.WidthKind == KindFixed || G.HasPercentColumns ? T : std::min(T, MaxTotal);
    return Reported + HorizontalEdges();
}

} // namespace lantra

/*
 * Turns the rows and cells of one table into a matrix and computes its column widths, row heights
 * and edge positions. While cells are added, only their placements, the row lengths and the reach
 * of row spans in each column are kept; Finish then builds the matrix and derives borders and set
 * column widths from it. Width calculation starts from the columns' min and max widths, which must
 * be set after Finish because it resets the columns. Positions are computed from the resulting
 * widths and heights, so they come last.
 */
#include "Lantra.Table.h"

#include <algorithm>
#include <cmath>

namespace lantra {

namespace {

bool IsAuto(const TLantraCssLength& L)
{
    // Any predefined keyword counts as auto here, not one in particular.
    return L.IsPredefined();
}
bool IsPercent(const TLantraCssLength& L)
{
    return !L.IsPredefined() && L.GetUnits() == cssUnitsPercentage;
}

// A zero border counts as not set: the next cell's value replaces it.
void CollapseBorder(float& Stored, float Value)
{
    Stored = Stored == 0 ? Value : std::min(Stored, Value);
}

} // namespace

TLantraCssLength LimitLength(const TLantraCssLength& Length)
{
    // The unit is kept, so a percentage is held to the same numeric bound as pixels.
    if (Length.IsPredefined() || Length.IsCalcSum() || Length.IsMath()) return Length;
    TLantraCssLength R = Length;
    R.Value = std::clamp(Length.Value, -LantraMaxPixels, LantraMaxPixels);
    return R;
}

float RoundPixel(float X)
{
    if (X >= LantraMaxPixels) return LantraMaxPixels;
    if (X < -LantraMaxPixels) return -LantraMaxPixels;
    return std::nearbyint(X);
}

// Building ----------------------------------------------------------------------------------------

void TLantraTableGrid::AddRow(TLantraRenderItem* Item, const TLantraCssLength& CssHeight)
{
    // AddCell works on the row added last, so a row must be added before its cells.
    FRowLength.push_back(0);
    TLantraTableRow R;
    R.Init(Item, 0, LimitLength(CssHeight));
    Rows.push_back(R);
}

// No row can keep a column at or beyond this: the row count only grows, and Finish cuts the
// matrix to 1,000,000 div rows columns. Positions past it are never recorded, so cells that span
// many rows and columns cost neither memory nor a walk over columns that Finish would cut.
int32_t TLantraTableGrid::ColumnBound() const
{
    // 2,000 rows give a bound of 500 columns; the lower limits of 1 prevent a division by zero and
    // keep one column however many rows there are.
    const int64_t N = std::max<int64_t>(1, static_cast<int64_t>(FRowLength.size()));
    return static_cast<int32_t>(std::max<int64_t>(1, TableMaxCells / N));
}

// Places the cell in the last row, at the first column from the row's current end that no row span
// from above covers. The row's length then moves past the cell's span, so the next cell continues
// there. Columns under the span get no record of their own; Finish leaves default cells in them.
void TLantraTableGrid::AddCell(TLantraRenderItem* Item, int32_t ColSpan, int32_t RowSpan, const TLantraMargins& Borders,
                               const TLantraCssLength& CssWidth, const TLantraCssLength& CssHeight)
{
    if (FRowLength.empty()) return;
    // ExtraColumns is a budget for the whole table: with 999,998 already used, a span of 5 is cut
    // to 2, and later cells get a span of 1.
    const int32_t Span = std::max(1, std::min(ColSpan, TableMaxCells - ExtraColumns));
    ExtraColumns += Span - 1;
    RowSpan = std::max(1, RowSpan);

    const int32_t R = static_cast<int32_t>(FRowLength.size()) - 1;
    const int32_t Bound = ColumnBound();
    const int32_t Covered = std::min(Bound, static_cast<int32_t>(RowSpanEnds.size()));
    // RowSpanEnds holds the first row in which each column is free again. A cell in row 0, column
    // 0 with a row span of 2 stores 2, so the first cell of row 1 skips to column 1, while row 2
    // may use column 0.
    int32_t C = FRowLength.back();
    while (C < Covered && R < RowSpanEnds[C]) ++C;
    // No column is left under the bound: the cell is dropped and the row marked full, so its later
    // cells are dropped too.
    if (C >= Bound) {
        FRowLength.back() = Bound;
        return;
    }
    TPlacedCell P{R, C, TLantraTableCell()};
    P.Cell.Item = Item;
    P.Cell.ColSpan = Span;
    P.Cell.RowSpan = RowSpan;
    P.Cell.Borders = Borders;
    P.Cell.CssWidth = LimitLength(CssWidth);
    P.Cell.CssHeight = LimitLength(CssHeight);
    FPlaced.push_back(P);
    const int32_t End = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(C) + Span, Bound));
    FRowLength.back() = End;
    if (RowSpan >= 2) {
        if (static_cast<int32_t>(RowSpanEnds.size()) < End) RowSpanEnds.resize(static_cast<size_t>(End), 0);
        // Added in 64 bits because a large RowSpan could overflow int32_t.
        const int32_t Until = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(R) + RowSpan, INT32_MAX));
        // Only the starting column was tested for being free, so a wide cell can overlap a longer
        // span from above; the later end wins.
        for (int32_t i = C; i < End; ++i) RowSpanEnds[i] = std::max(RowSpanEnds[i], Until);
    }
}

// Cuts open row spans at the group's last row, so the next group starts with its columns free.
// Call it after the group's last row and before the next group's first.
void TLantraTableGrid::EndRowGroup()
{
    const int32_t N = static_cast<int32_t>(FRowLength.size());
    for (int32_t& E : RowSpanEnds) E = std::min(E, N);
    // The cells of the group's rows are the ones added since the group started.
    for (size_t i = FGroupFirstCell; i < FPlaced.size(); ++i) {
        TPlacedCell& P = FPlaced[i];
        // With 3 rows in the grid, a cell in row 1 with a row span of 5 keeps a span of 2.
        if (P.Row >= GroupStart && P.Row + P.Cell.RowSpan > N) P.Cell.RowSpan = N - P.Row;
    }
    FGroupFirstCell = FPlaced.size();
    GroupStart = N;
}

void TLantraTableGrid::Finish()
{
    RowCount = static_cast<int32_t>(FRowLength.size());
    ColCount = 0;
    for (int32_t L : FRowLength) ColCount = std::max(ColCount, L);
    // The longest row sets the column count, cut so that the matrix stays within TableMaxCells but
    // keeps at least one column.
    if (RowCount > 0 && TableMaxCells / RowCount < ColCount) ColCount = std::max(1, TableMaxCells / RowCount);

    Cells.assign(static_cast<size_t>(RowCount), TLantraTableCellList(static_cast<size_t>(ColCount)));
    for (TPlacedCell& P : FPlaced) {
        // The cell may have been placed while fewer rows allowed a higher bound. Past the final
        // count it is dropped; a span crossing the edge is shortened.
        if (P.Col >= ColCount) continue;
        P.Cell.ColSpan = std::min(P.Cell.ColSpan, ColCount - P.Col);
        Cells[P.Row][P.Col] = P.Cell;
    }
    FPlaced = {};
    FRowLength = {};

    Columns.assign(static_cast<size_t>(ColCount), TLantraTableColumn());
    for (int32_t C = 0; C < ColCount; ++C) {
        TLantraTableColumn& Col = Columns[C];
        for (int32_t R = 0; R < RowCount; ++R) {
            const TLantraTableCell& Cell = Cells[R][C];
            if (!Cell.Item) continue;
            CollapseBorder(Col.LeftBorder, Cell.Borders.Left);
            CollapseBorder(Col.RightBorder, Cell.Borders.Right);
            CollapseBorder(Rows[R].TopBorder, Cell.Borders.Top);
            CollapseBorder(Rows[R].BottomBorder, Cell.Borders.Bottom);
            // The topmost cell with a set width decides for the column. A cell spanning several
            // columns is passed over, since its width belongs to no single one.
            if (Cell.ColSpan <= 1 && !Cell.CssWidth.IsPredefined() && IsAuto(Col.CssWidth))
                Col.CssWidth = Cell.CssWidth;
        }
    }
}

TLantraTableCell* TLantraTableGrid::GetCell(int32_t Col, int32_t Row)
{
    // Outside the matrix the answer is null; inside, a position without a cell of its own gives an
    // entry whose Item is null, so callers need both tests.
    if (Col < 0 || Col >= ColCount || Row < 0 || Row >= RowCount) return nullptr;
    return &Cells[Row][Col];
}

// Widths ------------------------------------------------------------------------------------------

bool TLantraTableGrid::ValidColumns(int32_t First, int32_t Last) const
{
    return First >= 0 && First < ColCount && Last >= 0 && Last < ColCount;
}

// A span's auto columns take what it needs before any column of a set width grows past it.
void TLantraTableGrid::DistributeSpan(bool Min, int32_t First, int32_t Last, float Amount)
{
    if (!ValidColumns(First, Last)) return;
    bool AnyAuto = false;
    for (int32_t C = First; C <= Last && !AnyAuto; ++C) AnyAuto = IsAuto(Columns[C].CssWidth);
    const auto Takes = [&](int32_t C) { return !AnyAuto || IsAuto(Columns[C].CssWidth); };
    double Total = 0;
    int32_t Count = 0, Front = -1;
    for (int32_t C = First; C <= Last; ++C)
        if (Takes(C)) {
            Total += Columns[C].MaxWidth;
            ++Count;
            if (Front < 0) Front = C;
        }
    double Given = 0;
    for (int32_t C = First; C <= Last; ++C) {
        if (!Takes(C)) continue;
        TLantraTableColumn& Col = Columns[C];
        // Shares follow MaxWidth even when the min widths grow: 30 over columns with max widths of
        // 100 and 50 gives 20 and 10. A total of 0 gives no proportion, so the parts are equal.
        const double Share = Total == 0 ? double(Amount) / Count : double(Amount) * Col.MaxWidth / Total;
        (Min ? Col.MinWidth : Col.MaxWidth) += static_cast<float>(Share);
        Given += Share;
    }
    // A shortfall from rounding goes to the first receiving column.
    if (Given < Amount) (Min ? Columns[Front].MinWidth : Columns[Front].MaxWidth) += static_cast<float>(Amount - Given);
}

void TLantraTableGrid::DistributeSpanMin(int32_t First, int32_t Last, float Amount)
{
    DistributeSpan(true, First, Last, Amount);
}
void TLantraTableGrid::DistributeSpanMax(int32_t First, int32_t Last, float Amount)
{
    DistributeSpan(false, First, Last, Amount);
}

// Three passes: the auto columns, then the percentage columns, then all; each pass shares what
// the one before could not place, in proportion to the columns' room above their min widths.
void TLantraTableGrid::DistributeWidth(int32_t First, int32_t Last, float Amount)
{
    if (!ValidColumns(First, Last)) return;
    std::vector<int32_t> List;
    for (int Pass = 0; Pass < 3; ++Pass) {
        List.clear();
        for (int32_t C = First; C <= Last; ++C) {
            const TLantraCssLength& W = Columns[C].CssWidth;
            if (Pass == 2 || (Pass == 0 && IsAuto(W)) || (Pass == 1 && IsPercent(W))) List.push_back(C);
        }
        if (List.empty()) continue;
        double Range = 0;
        for (int32_t C : List) Range += double(Columns[C].MaxWidth) - Columns[C].MinWidth;
        double Added = 0;
        // No room between min and max means no proportion to follow, so the last listed column
        // takes the whole amount.
        if (Range == 0) {
            Columns[List.back()].Width += Amount;
            Added = Amount;
        } else {
            for (int32_t C : List) {
                TLantraTableColumn& Col = Columns[C];
                // With 60 to place, a column of min 50 and max 150 has room 100, one of min 50 and
                // max 100 has room 50; they get 40 and 20.
                const double Share = double(Amount) * (double(Col.MaxWidth) - Col.MinWidth) / Range;
                if (Col.Width + Share >= Col.MinWidth) {
                    Col.Width = static_cast<float>(Col.Width + Share);
                    Added += Share;
                } else {
                    // The share would leave the column below its min width, so it is set to that
                    // width. Only the change made is counted, and the next pass works on what
                    // remains.
                    const double Change = std::fabs(double(Col.Width) - Col.MinWidth);
                    Col.Width = Col.MinWidth;
                    if (Share != 0) Added += Share < 0 ? -Change : Change;
                }
            }
            // After the first pass, a shortfall in growing goes to the first listed column. A
            // negative amount not fully taken fails this test and moves on to the next pass.
            if (Pass > 0 && Added < Amount) {
                Columns[List.front()].Width = static_cast<float>(Columns[List.front()].Width + (Amount - Added));
                Added = Amount;
            }
        }
        if (Added == Amount) return;
        Amount = static_cast<float>(Amount - Added);
    }
}

// Shares by max width, not by room above the min width as DistributeWidth does, so columns already
// at their max width keep growing in proportion. Without an auto column of positive max width,
// DistributeWidth does the work.
void TLantraTableGrid::DistributeAutoWidth(int32_t First, int32_t Last, float Amount)
{
    if (!ValidColumns(First, Last)) return;
    double Total = 0;
    int32_t LastAuto = -1;
    for (int32_t C = First; C <= Last; ++C)
        if (IsAuto(Columns[C].CssWidth)) {
            Total += Columns[C].MaxWidth;
            LastAuto = C;
        }
    if (LastAuto < 0 || Total <= 0) {
        DistributeWidth(First, Last, Amount);
        return;
    }
    double Given = 0;
    for (int32_t C = First; C <= Last; ++C) {
        TLantraTableColumn& Col = Columns[C];
        if (!IsAuto(Col.CssWidth)) continue;
        const double Share = double(Amount) * Col.MaxWidth / Total;
        Col.Width = static_cast<float>(Col.Width + Share);
        Given += Share;
    }
    if (Given < Amount) Columns[LastAuto].Width = static_cast<float>(Columns[LastAuto].Width + (Amount - Given));
}

float TLantraTableGrid::ColumnWidthSum() const
{
    double Sum = 0;
    for (const TLantraTableColumn& Col : Columns) Sum += Col.Width;
    return static_cast<float>(Sum);
}

float TLantraTableGrid::CalcColumnWidths(bool AutoWidth, bool FixedLayout, float& MinTotal, float& MaxTotal,
                                         float Available)
{
    MinTotal = MaxTotal = 0;
    HasPercentColumns = false;
    return FixedLayout ? FixedColumnWidths(MinTotal, MaxTotal, Available)
                       : AutoColumnWidths(AutoWidth, MinTotal, MaxTotal, Available);
}

// Fixed layout: the specified widths alone; the auto columns share what they leave.
float TLantraTableGrid::FixedColumnWidths(float& MinTotal, float& MaxTotal, float Available)
{
    double Sum = 0;
    int32_t AutoCount = 0;
    for (TLantraTableColumn& Col : Columns) {
        if (IsAuto(Col.CssWidth)) {
            Col.Width = 0;
            ++AutoCount;
            continue;
        }
        if (IsPercent(Col.CssWidth)) HasPercentColumns = true;
        // CssEdges must be set before this point, or the column gets the bare CSS width.
        Col.Width = Col.CssWidth.CalcValue(Available) + Col.CssEdges;
        Sum += Col.Width;
    }
    // With 300 available, one column set to 100 and two auto columns, each auto column gets 100.
    // If the set widths already fill the table, the auto columns stay at 0.
    if (AutoCount > 0 && Sum < Available) {
        const float Each = static_cast<float>((Available - Sum) / AutoCount);
        for (TLantraTableColumn& Col : Columns)
            if (IsAuto(Col.CssWidth)) Col.Width = Each;
    }
    // Min and max widths of the content play no part; the table reports Available whatever its
    // columns add up to.
    MinTotal = MaxTotal = Available;
    return Available;
}

// Starts the auto columns at their min width and the others at their set width, but not below
// their min, then compares the sum with Available. Spare room widens columns; when the sum is too
// large, only percentage columns are recalculated.
float TLantraTableGrid::AutoColumnWidths(bool AutoWidth, float& MinTotal, float& MaxTotal, float Available)
{
    double Min = 0, Max = 0, AutoMin = 0, AutoMax = 0, Sum = 0;
    for (TLantraTableColumn& Col : Columns) {
        Min += Col.MinWidth;
        Max += Col.MaxWidth;
        if (IsAuto(Col.CssWidth)) {
            Col.Width = Col.MinWidth;
            AutoMax += Col.MaxWidth;
            AutoMin += Col.MinWidth;
        } else {
            if (IsPercent(Col.CssWidth)) HasPercentColumns = true;
            Col.Width = std::max(Col.CssWidth.CalcValue(Available), Col.MinWidth);
        }
        Sum += Col.Width;
    }
    MinTotal = static_cast<float>(Min);
    MaxTotal = static_cast<float>(Max);
    const int32_t LastCol = ColCount - 1;
    if (Sum == Available) return static_cast<float>(Sum);
    if (Sum < Available) {
        // The right side is the sum with the auto columns at max width. Two auto columns with min
        // 50 and max 150 and 100 compare 160 available with 250; the missing 60 is split 40 and
        // 20, giving 90 and 70.
        if (Available < Sum - AutoMin + AutoMax) {
            DistributeWidth(0, LastCol, static_cast<float>(Available - Sum));
        } else {
            for (TLantraTableColumn& Col : Columns)
                if (IsAuto(Col.CssWidth)) Col.Width = Col.MaxWidth;
            const float NewSum = ColumnWidthSum();
            // An auto-width table without percentage columns keeps its natural width.
            if (NewSum == Available || (AutoWidth && !HasPercentColumns)) return NewSum;
            DistributeAutoWidth(0, LastCol, Available - NewSum);
        }
        return ColumnWidthSum();
    }
    // Too wide: the percentage columns share the room the others leave, widened until each
    // reaches its min width; the result may exceed the available width.
    double Total = 0, Percents = 0;
    for (const TLantraTableColumn& Col : Columns) {
        if (IsPercent(Col.CssWidth))
            Percents += Col.CssWidth.GetValue();
        else
            Total += Col.Width;
    }
    // Without percentage columns nothing gives way, and the sum above Available is returned as it
    // is.
    if (Percents <= 0) return static_cast<float>(Sum);
    // Scales the percentages to add up to 100: 10 and 30 become 25 and 75.
    const double Factor = 100 / Percents;
    double Room = Available - Total;
    for (const TLantraTableColumn& Col : Columns) {
        if (!IsPercent(Col.CssWidth)) continue;
        const double P = Col.CssWidth.GetValue() * Factor;
        // With 400 available, a column of 200 and two of 50%, Room starts at 200. If one
        // percentage column has a min width of 120, it needs 120 * 100 / 50 = 240, so both get 120
        // and the result is 440.
        if (P > 0 && Col.MinWidth * 100 / P > Room) Room = Col.MinWidth * 100 / P;
    }
    double Result = Total;
    for (TLantraTableColumn& Col : Columns) {
        if (!IsPercent(Col.CssWidth)) continue;
        Col.Width = static_cast<float>(Col.CssWidth.GetValue() * Factor / 100 * Room);
        Result += Col.Width;
    }
    return static_cast<float>(Result);
}

// Positions ---------------------------------------------------------------------------------------

void TLantraTableGrid::PositionColumns(const TLantraMargins& TableBorders, bool Separate, float Spacing)
{
    double X = Separate ? Spacing : 0;
    // The first column moves left by the thinner of the two borders: a cell border of 2 against a
    // table border of 3 starts it at -2.
    if (!Separate && ColCount > 0) X = -std::min(Columns[0].LeftBorder, TableBorders.Left);
    for (int32_t C = 0; C < ColCount; ++C) {
        TLantraTableColumn& Col = Columns[C];
        // Adjacent collapsed columns overlap by the thinner of their facing borders.
        if (!Separate && C > 0) X -= std::min(Col.LeftBorder, Columns[C - 1].RightBorder);
        // X itself stays unrounded, so errors don't add up: three collapsed columns of 33.3
        // without borders end at 33, 67 and 100.
        Col.Left = RoundPixel(static_cast<float>(X));
        X += Col.Width;
        Col.Right = RoundPixel(static_cast<float>(X));
        if (Separate) X += Spacing;
    }
}

void TLantraTableGrid::PositionRows(const TLantraMargins& TableBorders, bool Separate, float Spacing)
{
    double Y = Separate ? Spacing : 0;
    if (!Separate && RowCount > 0) Y = -std::min(Rows[0].TopBorder, TableBorders.Top);
    for (int32_t R = 0; R < RowCount; ++R) {
        TLantraTableRow& Row = Rows[R];
        if (!Separate && R > 0) Y -= std::min(Row.TopBorder, Rows[R - 1].BottomBorder);
        Row.Top = RoundPixel(static_cast<float>(Y));
        Row.Bottom = RoundPixel(static_cast<float>(Y + Row.Height));
        // Rows continue from the rounded edge, so rounding never accumulates down the table.
        Y = Separate ? double(Row.Bottom) + Spacing : double(Row.Bottom);
    }
}

void TLantraTableGrid::DistributeRowHeights(float Available)
{
    double Sum = 0;
    for (TLantraTableRow& Row : Rows) {
        // A set height can only raise the row. Percentage rows wait until it is known that there
        // is height to spare.
        if (!IsAuto(Row.CssHeight) && !IsPercent(Row.CssHeight))
            Row.Height = std::max(Row.Height, Row.CssHeight.CalcValue(Available));
        Row.MinHeight = Row.Height;
        Sum += Row.Height;
    }
    if (Rows.empty() || !(Available > Sum)) return;
    double Remaining = Available - Sum;
    int32_t AutoCount = 0;
    for (TLantraTableRow& Row : Rows) {
        if (IsAuto(Row.CssHeight)) {
            ++AutoCount;
        } else if (IsPercent(Row.CssHeight)) {
            Row.Height = std::max(Row.CssHeight.CalcValue(Available), Row.MinHeight);
            // Only the growth above MinHeight is spent, since MinHeight is already in Sum.
            Remaining -= double(Row.Height) - Row.MinHeight;
        }
        if (Remaining <= 0) break;
    }
    if (Remaining < 0) {
        // The percentage rows took too much, so the excess is taken back from the bottom up, never
        // below MinHeight. With 100 available and two rows of 20 set to 70% and 50%, they grow to
        // 70 and 50; the last gives back 20 and ends at 30.
        double Excess = -Remaining;
        for (auto It = Rows.rbegin(); It != Rows.rend() && Excess > 0; ++It) {
            const double Give = std::min(double(It->Height) - It->MinHeight, Excess);
            if (Give <= 0) continue;
            It->Height = static_cast<float>(It->Height - Give);
            Excess -= Give;
        }
        return;
    }
    // Past this line the loop above was not cut short, so AutoCount covers all rows.
    if (Remaining <= 0) return;
    // Without auto rows, every row gets an equal part, even those with a set height.
    if (AutoCount == 0) {
        const float Each = static_cast<float>(Remaining / Rows.size());
        for (TLantraTableRow& Row : Rows) Row.Height += Each;
    } else {
        const float Each = static_cast<float>(Remaining / AutoCount);
        for (TLantraTableRow& Row : Rows)
            if (IsAuto(Row.CssHeight)) Row.Height += Each;
    }
}

} // namespace lantra

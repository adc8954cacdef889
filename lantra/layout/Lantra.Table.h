#pragma once
// The cell matrix of one table box: rows and cells fed in document order, spans resolved into
// placeholders, and the column-width, row-height and edge-position computations of table layout.
// The grid refers to render items but owns none; it knows nothing of painting or elements.

#include <cstdint>
#include <vector>

#include "Lantra.CssLength.h"
#include "Lantra.Types.h"

namespace lantra {

class TLantraRenderItem;

// Hostile tables are cut, never refused: the matrix, and the columns that spans may add, stay
// within these.
inline constexpr int32_t TableMaxCells = 1000000;
inline constexpr int32_t TableMaxColSpan = 1000;
inline constexpr int32_t TableMaxRowSpan = 65534;

// The auto keyword, built inline: placeholders are made by the million.
inline TLantraCssLength TableAutoLength()
{
    TLantraCssLength L;
    L.Predefined = true;
    return L;
}

struct TLantraTableCell {
    TLantraRenderItem* Item = nullptr; // nil for a placeholder
    int32_t ColSpan = 1;
    int32_t RowSpan = 1;
    float MinWidth = 0;
    float MaxWidth = 0;
    TLantraMargins Borders;
    TLantraCssLength CssWidth = TableAutoLength();
    TLantraCssLength CssHeight = TableAutoLength();

    void Init() { *this = TLantraTableCell(); }
};

struct TLantraTableColumn {
    float MinWidth = 0;
    float MaxWidth = 0;
    float Width = 0;
    float LeftBorder = 0;
    float RightBorder = 0;
    float Left = 0;
    float Right = 0;
    TLantraCssLength CssWidth = TableAutoLength();
    // What the cell that gave CssWidth adds to it: its paddings and borders, unless it sizes its
    // border box; 0 for a width from a column element. Set by the table's layout.
    float CssEdges = 0;

    void Init(float Min, float Max)
    {
        *this = TLantraTableColumn();
        MinWidth = Min;
        MaxWidth = Max;
    }
};

struct TLantraTableRow {
    float Height = 0;
    float TopBorder = 0;
    float BottomBorder = 0;
    float Top = 0;
    float Bottom = 0;
    float MinHeight = 0;
    TLantraRenderItem* Item = nullptr;
    TLantraCssLength CssHeight = TableAutoLength();

    void Init(TLantraRenderItem* RowItem, float H, const TLantraCssLength& Css)
    {
        *this = TLantraTableRow();
        Height = H;
        Item = RowItem;
        CssHeight = Css;
    }
};

using TLantraTableCellList = std::vector<TLantraTableCell>;
using TLantraTableColumnList = std::vector<TLantraTableColumn>;
using TLantraTableRowList = std::vector<TLantraTableRow>;

class TLantraTableGrid {
public:
    int32_t RowCount = 0;
    int32_t ColCount = 0;
    std::vector<TLantraTableCellList> Cells;
    TLantraTableColumnList Columns;
    TLantraTableRowList Rows;
    std::vector<TLantraRenderItem*> Captions;
    float TopCaptionsHeight = 0;
    float BottomCaptionsHeight = 0;
    bool HasPercentColumns = false;
    std::vector<int32_t> RowSpanEnds;
    int32_t GroupStart = 0;
    int32_t ExtraColumns = 0;

    // Building, in this order: rows and cells (row groups closed around their rows), then Finish;
    // Cells is filled by Finish.
    void AddRow(TLantraRenderItem* Item, const TLantraCssLength& CssHeight);
    void AddCell(TLantraRenderItem* Item, int32_t ColSpan, int32_t RowSpan, const TLantraMargins& Borders,
                 const TLantraCssLength& CssWidth, const TLantraCssLength& CssHeight);
    void EndRowGroup();
    void Finish();

    TLantraTableCell* GetCell(int32_t Col, int32_t Row);
    TLantraTableColumn GetColumn(int32_t Index) const { return Columns[Index]; }
    void SetColumn(int32_t Index, const TLantraTableColumn& C) { Columns[Index] = C; }
    TLantraTableRow GetRow(int32_t Index) const { return Rows[Index]; }
    void SetRow(int32_t Index, const TLantraTableRow& R) { Rows[Index] = R; }

    void DistributeSpanMin(int32_t First, int32_t Last, float Amount);
    void DistributeSpanMax(int32_t First, int32_t Last, float Amount);
    float CalcColumnWidths(bool AutoWidth, bool FixedLayout, float& MinTotal, float& MaxTotal, float Available);
    void DistributeWidth(int32_t First, int32_t Last, float Amount);
    void DistributeAutoWidth(int32_t First, int32_t Last, float Amount);
    void PositionColumns(const TLantraMargins& TableBorders, bool Separate, float Spacing);
    void PositionRows(const TLantraMargins& TableBorders, bool Separate, float Spacing);
    void DistributeRowHeights(float Available);

private:
    // Until Finish the rows hold no placeholders: only the cells added, where they went, and
    // each row's length.
    struct TPlacedCell {
        int32_t Row, Col;
        TLantraTableCell Cell;
    };
    std::vector<TPlacedCell> FPlaced;
    std::vector<int32_t> FRowLength;
    size_t FGroupFirstCell = 0;

    bool ValidColumns(int32_t First, int32_t Last) const;
    void DistributeSpan(bool Min, int32_t First, int32_t Last, float Amount);
    int32_t ColumnBound() const;
    float FixedColumnWidths(float& MinTotal, float& MaxTotal, float Available);
    float AutoColumnWidths(bool AutoWidth, float& MinTotal, float& MaxTotal, float Available);
    float ColumnWidthSum() const;
};

// A length ready to be stored: keywords, px+% sums and min()/max()/clamp() unchanged, any other
// number clamped to the pixel bound.
TLantraCssLength LimitLength(const TLantraCssLength& Length);
// Whole pixels (halves to even) within the pixel bound.
float RoundPixel(float X);

} // namespace lantra

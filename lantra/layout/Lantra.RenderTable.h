#pragma once
// Tables in the render tree: the table box, which owns the grid of its rows and cells, lays them
// out and paints and hit-tests its captions and cells itself; row groups, columns and column
// groups; rows. Cells and captions are ordinary block-family items. Captions, rows, cells, groups
// and column boxes are placed in the coordinates of the table's content box.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Lantra.RenderItem.h"
#include "Lantra.Table.h"

namespace lantra {

class TLantraRenderTable : public TLantraRenderItem {
public:
    explicit TLantraRenderTable(TLantraElement* Element) : TLantraRenderItem(Element) {}
    ~TLantraRenderTable() override;

    // Made and filled by PrepareTree.
    std::unique_ptr<TLantraTableGrid> Grid;
    // Border spacing in pixels; 0 for collapsed borders.
    float SpacingX = 0;
    float SpacingY = 0;

    float LayoutContent(const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, bool SecondPass, float X,
                        float Y) override;
    void Paint(TLantraCanvas* Canvas, const TLantraPosition& Clip, int32_t Phase, int32_t ZIndex, float X,
               float Y) override;
    TLantraElement* HitTestLayer(int32_t Phase, int32_t ZIndex, TLantraHitFilter Filter, void* Datum, float X, float Y,
                                 float FX, float FY) override;
    TLantraElement* HitTest(float X, float Y) override;
    void FindNearestText(float X, float Y, const TLantraRenderItem*& Best, double& Distance) const override;
    TLantraRenderItemPtr PrepareTree() override;
    TLantraRenderItemPtr Clone() const override;
    float ContentFirstBaseline() override;
    float ContentLastBaseline() override;
    float TopCaptionHeight() const override;
    float BottomCaptionHeight() const override;

private:
    void AddRowGroup(TLantraRenderItem* Group);
    void AddRow(TLantraRenderItem* Row);
    // The point in the content coordinates of the table; false when the table's clip rules it out.
    bool LocalPoint(float& X, float& Y) const;
    // Layout steps.
    void ColumnWidthEdges(const TLantraContainingBlock& Cb);
    void MeasureCells(const TLantraContainingBlock& Cb, float Available, float Room);
    void ColumnWidthsFromCells();
    float HorizontalSpacing() const;
    float VerticalSpacing() const;
    bool RowHeightsFromCells(const TLantraContainingBlock& Cb);
    void SpanningRowHeights();
    float CaptionMinWidth(const TLantraContainingBlock& Cb);
    std::vector<TLantraCssLength> SpreadSpanPercentages();
    float PlaceCellsVertically();
    void LayoutCaptions(const TLantraContainingBlock& Cb, float Width, float Bottom);
    void PlaceRowBoxes();
};

class TLantraRenderTablePart : public TLantraRenderItem {
public:
    explicit TLantraRenderTablePart(TLantraElement* Element) : TLantraRenderItem(Element) {}
    TLantraRenderItemPtr Clone() const override;
};

class TLantraRenderTableRow : public TLantraRenderItem {
public:
    explicit TLantraRenderTableRow(TLantraElement* Element) : TLantraRenderItem(Element) {}
    TLantraRenderItemPtr Clone() const override;
    // The cells' border boxes grown by the row's own vertical paddings and borders, in the
    // table's content coordinates.
    void GetFragmentRects(std::vector<TLantraPosition>& Rects) const override;
};

// A row or row group: the table places what lies inside one in the table's own coordinates, so
// the offsets of these boxes are not part of their descendants' positions.
bool IsPlacedByItsTable(const TLantraRenderItem* Item);

// A span attribute as a whole number in 1 .. Max; anything that is not an integer counts as 1.
int32_t ReadSpanAttr(const TLantraElement* Element, const std::string& Name, int32_t Max);
// An anonymous box that holds only columns, column groups or such boxes.
bool IsColumnWrapper(const TLantraRenderItem* Item);

enum TLantraColumnWalk : int32_t {
    cwApplyWidths = 0,
    cwPlaceBoxes = 1,
    cwGroupBackgrounds = 2,
    cwColumnBackgrounds = 3
};
// Visits the table's columns and column groups in one of the four modes; TopOffset and Origin
// serve placing and painting.
void WalkColumns(TLantraRenderTable* Table, TLantraColumnWalk Mode, TLantraCanvas* Canvas, const TLantraPosition& Clip,
                 float TopOffset, TLantraPointF Origin);
// The background layers of the item's element in the item's box moved by Origin.
void PaintItemBackground(TLantraCanvas* Canvas, const TLantraPosition& Clip, const TLantraRenderItem* Item,
                         TLantraPointF Origin);

} // namespace lantra

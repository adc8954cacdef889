/*
 * Builds a table's grid from its render items, applies column elements to it, paints the table's
 * layers and finds what lies under a point. PrepareTree has to run first: it makes and fills Grid,
 * and painting and hit testing do nothing while Grid is null. Grid keeps plain pointers to
 * captions, rows and cells that the render tree owns. WalkColumns drives one walker in four modes,
 * so that widths and boxes count grid columns in the same way. Painting goes from back to front,
 * while hit testing searches captions and cells from last to first.
 */
#include "Lantra.RenderTable.h"

#include <algorithm>
#include <limits>

#include "Lantra.Background.h"
#include "Lantra.Container.h"
#include "Lantra.CssProperties.h"
#include "Lantra.Document.h"
#include "Lantra.ScrollView.h"

namespace lantra {

namespace {

bool IsRowGroup(uint8_t D)
{
    return D == dispTableRowGroup || D == dispTableHeaderGroup || D == dispTableFooterGroup;
}

// A clip with neither width nor height means no clip: PaintItemBackground then skips the overlap
// test and passes a null clip on.
bool HasClip(const TLantraPosition& Clip)
{
    return Clip.Width > 0 || Clip.Height > 0;
}

TLantraContainer* ContainerOf(const TLantraRenderItem* Item)
{
    const TLantraElement* E = Item->Element();
    return E && E->Document() ? E->Document()->Container() : nullptr;
}

// Rows, row groups and column boxes are not prepared, but their elements learn their boxes here,
// as every element with a box does.
void Register(TLantraRenderItem* Item)
{
    if (Item->Element()) Item->Element()->AddRender(Item);
}

// The point in the untransformed coordinates of a caption or cell.
void IntoItem(const TLantraRenderItem* Item, float& X, float& Y)
{
    if (Item->Element() && Item->Css().HasTransform()) Item->InverseTransformPoint(X, Y);
}

} // namespace

// Items ---------------------------------------------------------------------------------------------

TLantraRenderTable::~TLantraRenderTable() = default;

// The clone shares the element but starts without children, grid or spacing, so it needs its own
// PrepareTree before it can be painted or hit.
TLantraRenderItemPtr TLantraRenderTable::Clone() const
{
    return std::make_unique<TLantraRenderTable>(Element());
}
TLantraRenderItemPtr TLantraRenderTablePart::Clone() const
{
    return std::make_unique<TLantraRenderTablePart>(Element());
}
TLantraRenderItemPtr TLantraRenderTableRow::Clone() const
{
    return std::make_unique<TLantraRenderTableRow>(Element());
}

// Both caption heights are 0 until PrepareTree has made the grid.
float TLantraRenderTable::TopCaptionHeight() const
{
    return Grid ? Grid->TopCaptionsHeight : 0;
}
float TLantraRenderTable::BottomCaptionHeight() const
{
    return Grid ? Grid->BottomCaptionsHeight : 0;
}

// Rows yield one rectangle per cell instead of a single box. With a row padding of 4 above and 2
// below and no borders, a cell box at Y 20 with height 30 becomes Y 16 with height 36.
void TLantraRenderTableRow::GetFragmentRects(std::vector<TLantraPosition>& Rects) const
{
    for (const TLantraRenderItemPtr& Cell : Children()) {
        if (Cell->Display() != dispTableCell) continue;
        TLantraPosition R = Cell->BorderBox();
        R.Y -= Paddings.Top + Borders.Top;
        R.Height += Paddings.Height() + Borders.Height();
        Rects.push_back(R);
    }
}

// Attributes ----------------------------------------------------------------------------------------

bool IsPlacedByItsTable(const TLantraRenderItem* Item)
{
    // Tests the C++ class, not the display, so an item made as a plain block gives false even if
    // its display is a row.
    return dynamic_cast<const TLantraRenderTablePart*>(Item) || dynamic_cast<const TLantraRenderTableRow*>(Item);
}

// Reads strictly: one optional sign, then digits to the end. "+3" gives 3, while "3px", " 3", "0",
// "-4" and a lone "+" all give 1. A missing attribute or a null element gives 1 too, and a number
// above Max gives Max.
int32_t ReadSpanAttr(const TLantraElement* Element, const std::string& Name, int32_t Max)
{
    const std::string Text = Element ? Element->GetAttr(Name, "1") : std::string("1");
    size_t I = 0;
    bool Negative = false;
    if (I < Text.size() && (Text[I] == '+' || Text[I] == '-')) Negative = Text[I++] == '-';
    if (I == Text.size()) return 1;
    int64_t N = 0;
    for (; I < Text.size(); ++I) {
        if (Text[I] < '0' || Text[I] > '9') return 1;
        // A run of digits too long for any integer is still above the maximum.
        N = std::min<int64_t>(N * 10 + (Text[I] - '0'), std::numeric_limits<int32_t>::max());
    }
    if (Negative || N < 2) return 1;
    return static_cast<int32_t>(std::min<int64_t>(N, Max));
}

// The test for no children matters: without it the loop would run zero times and an empty
// anonymous box would pass as a column wrapper.
bool IsColumnWrapper(const TLantraRenderItem* Item)
{
    if (!Item->Element() || !Item->Element()->IsAnonymous || Item->Children().empty()) return false;
    for (const TLantraRenderItemPtr& C : Item->Children()) {
        const TLantraDisplay D = C->Display();
        if (D != dispTableColumn && D != dispTableColumnGroup && !IsColumnWrapper(C.get())) return false;
    }
    return true;
}

// Tree preparation ----------------------------------------------------------------------------------

void TLantraRenderTable::AddRowGroup(TLantraRenderItem* Group)
{
    Register(Group);
    // The group is closed at both ends, because rows that stand directly in the table may have
    // been added before it and others may follow.
    Grid->EndRowGroup();
    for (const TLantraRenderItemPtr& Row : Group->Children())
        if (Row->Display() == dispTableRow) AddRow(Row.get());
    Grid->EndRowGroup();
}

void TLantraRenderTable::AddRow(TLantraRenderItem* Row)
{
    // FixTables puts a column found inside a row group into an anonymous row, and then into an
    // anonymous cell in that row. Such a row must not become a grid row; the recursion in
    // IsColumnWrapper sees through both boxes.
    if (IsColumnWrapper(Row)) return;
    Register(Row);
    Grid->AddRow(Row, Row->Css().Height);
    for (TLantraRenderItemPtr& Cell : Row->ChildList()) {
        if (Cell->Display() != dispTableCell) continue;
        // PrepareTree returns a replacement or null to keep the item. The swap comes before
        // AddCell, since the grid stores the cell's pointer and would otherwise point to the item
        // just replaced.
        if (TLantraRenderItemPtr R = Cell->PrepareTree()) {
            R->SetParent(Row);
            Cell = std::move(R);
        }
        const TLantraCssProperties& C = Cell->Css();
        Grid->AddCell(Cell.get(), ReadSpanAttr(Cell->Element(), "colspan", TableMaxColSpan),
                      ReadSpanAttr(Cell->Element(), "rowspan", TableMaxRowSpan), Cell->Borders, C.Width, C.Height);
    }
}

// Starts from a fresh grid, so a second call does not add to the rows of the first. Children must
// not be replaced afterwards without preparing again, or the grid's pointers dangle.
TLantraRenderItemPtr TLantraRenderTable::PrepareTree()
{
    Grid = std::make_unique<TLantraTableGrid>();
    // Header groups first and footer groups last, wherever the source has them.
    for (const TLantraRenderItemPtr& C : Children())
        if (C->Display() == dispTableHeaderGroup) AddRowGroup(C.get());
    for (TLantraRenderItemPtr& C : ChildList()) {
        switch (C->Display()) {
        case dispTableRowGroup:
            AddRowGroup(C.get());
            break;
        case dispTableRow:
            // Rows are direct children when FixTables had no factory for anonymous elements and so
            // could not wrap them in a group.
            AddRow(C.get());
            break;
        case dispTableCaption:
            if (TLantraRenderItemPtr R = C->PrepareTree()) {
                R->SetParent(this);
                C = std::move(R);
            }
            Grid->Captions.push_back(C.get());
            break;
        default:
            break;
        }
    }
    for (const TLantraRenderItemPtr& C : Children())
        if (C->Display() == dispTableFooterGroup) AddRowGroup(C.get());
    // The column walk reads the column count and the widths that cells have set, so it has to come
    // after the last row and after Finish.
    Grid->Finish();
    WalkColumns(this, cwApplyWidths, nullptr, TLantraPosition(), 0, TLantraPointF());

    SpacingX = SpacingY = 0;
    const TLantraCssProperties& Css = this->Css();
    // Spacing exists only between separate borders. With collapsed borders, or for a table without
    // an element, both values stay at the 0 set above.
    if (Css.BorderCollapse == TLantraBorderCollapse::Separate && Element()) {
        const TLantraDocument* Doc = Element()->Document();
        auto Px = [&](const TLantraCssLength& L) {
            return Doc ? Doc->ToPixels(L, Css.FontMetrics, 0) : L.CalcValue(0);
        };
        SpacingX = Px(Css.BorderSpacingX);
        SpacingY = Px(Css.BorderSpacingY);
    }
    if (Element()) Element()->AddRender(this);
    // Null tells the caller to keep this item in its place.
    return nullptr;
}

// Columns -------------------------------------------------------------------------------------------

namespace {

// One pass over the column elements in tree order. The walker lives no longer than the call to
// WalkColumns, which is why it can hold the caller's clip by reference.
class TColumnWalk {
public:
    TColumnWalk(TLantraRenderTable* Table, TLantraColumnWalk Mode, TLantraCanvas* Canvas, const TLantraPosition& Clip,
                float TopOffset, TLantraPointF Origin)
        : FGrid(*Table->Grid), FMode(Mode), FCanvas(Canvas), FClip(Clip), FTopOffset(TopOffset), FOrigin(Origin)
    {}

    void Walk(const TLantraRenderItem* Parent)
    {
        for (const TLantraRenderItemPtr& C : Parent->Children()) {
            const TLantraDisplay D = C->Display();
            if (D == dispTableColumnGroup)
                Group(C.get());
            else if (D == dispTableColumn)
                Column(C.get(), false);
            else if (IsColumnWrapper(C.get()))
                Walk(C.get());
        }
    }

private:
    TLantraTableGrid& FGrid;
    TLantraColumnWalk FMode;
    TLantraCanvas* FCanvas;
    const TLantraPosition& FClip;
    float FTopOffset;
    TLantraPointF FOrigin;
    // First grid column of the next column element. It advances only in the width and placing
    // modes; 64 bits keep a long list of large spans from overflowing.
    int64_t FIndex = 0;

    // A group with columns covers what they cover, and its own span and width are ignored; a group
    // without columns acts as one column element. After a bare group with span 2, a group holding
    // columns of span 1 and 3 has Start 2 and a final FIndex of 6, so its box covers 4 columns, 2
    // to 5.
    void Group(TLantraRenderItem* G)
    {
        if (FMode == cwGroupBackgrounds) {
            PaintItemBackground(FCanvas, FClip, G, FOrigin);
            return;
        }
        // The walk that runs once per built tree registers the boxes with their elements.
        if (FMode == cwApplyWidths) Register(G);
        const int64_t Start = FIndex;
        bool HadColumns = false;
        for (const TLantraRenderItemPtr& C : G->Children())
            if (C->Display() == dispTableColumn) {
                Column(C.get(), false);
                HadColumns = true;
            }
        if (!HadColumns)
            Column(G, true);
        else if (FMode == cwPlaceBoxes)
            PlaceBox(G, Start, FIndex - Start);
    }

    void Column(TLantraRenderItem* Col, bool GroupSubstitute)
    {
        if (FMode == cwColumnBackgrounds) {
            // A group standing in for a column has had its background painted in the group pass;
            // painting it here would draw it twice.
            if (!GroupSubstitute) PaintItemBackground(FCanvas, FClip, Col, FOrigin);
            return;
        }
        // Columns directly in the table get here during the group pass, which has nothing to paint
        // for them.
        if (FMode == cwGroupBackgrounds) return;
        const int32_t Span = ReadSpanAttr(Col->Element(), "span", TableMaxColSpan);
        // A substituting group was registered in Group, so only real columns are registered here.
        if (FMode == cwApplyWidths && !GroupSubstitute) Register(Col);
        if (FMode == cwApplyWidths)
            ApplyWidth(Col, Span);
        else
            PlaceBox(Col, FIndex, Span);
        FIndex += Span;
    }

    void ApplyWidth(const TLantraRenderItem* Col, int32_t Span)
    {
        if (!Col->Element()) return;
        // A width in the column's own style wins over its attribute, as style does over any
        // presentational attribute.
        if (!Col->Css().Width.IsPredefined()) {
            SetAutoColumns(LimitLength(Col->Css().Width), Span);
            return;
        }
        // The attribute is trimmed, then a final percent sign selects the unit: " 25% " becomes 25
        // percent, and "120" becomes 120 pixels. Text without a readable number leaves the columns
        // as they are.
        std::string Text = TrimChars(Col->Element()->GetAttr("width", ""), " \n\r\t\f");
        TLantraCssUnits Units = cssUnitsPx;
        if (!Text.empty() && Text.back() == '%') {
            Units = cssUnitsPercentage;
            Text.pop_back();
        }
        float N;
        if (!ParseCssNumber(LeadingNumber(Text), N)) return;
        SetAutoColumns(TLantraCssLength::FromValue(Units, std::clamp(N, -LantraMaxPixels, LantraMaxPixels)), Span);
    }

    // Widths from cells come first: only the columns still auto take the column element's.
    void SetAutoColumns(const TLantraCssLength& W, int32_t Span)
    {
        // The full width goes to every auto column in the span, not a share of it: 100 pixels with
        // span 3 gives three columns of 100. Columns beyond the grid are skipped, so column
        // elements never add any.
        for (int64_t I = FIndex; I < FIndex + Span && I < FGrid.ColCount; ++I)
            if (FGrid.Columns[I].CssWidth.IsPredefined()) FGrid.Columns[I].CssWidth = W;
    }

    void PlaceBox(TLantraRenderItem* Box, int64_t First, int64_t N)
    {
        // Clearing first leaves an empty box for a column element outside the grid, and the
        // background painter skips empty boxes. The test for rows also guards the front and back
        // calls below. With 3 grid columns, First 1 and N 3, Last is min(4, 3) - 1 = 2.
        Box->Pos.Clear();
        if (First >= FGrid.ColCount || FGrid.RowCount == 0 || N < 1) return;
        const int64_t Last = std::min<int64_t>(First + N, FGrid.ColCount) - 1;
        Box->Pos.X = FGrid.Columns[First].Left;
        Box->Pos.Width = FGrid.Columns[Last].Right - Box->Pos.X;
        Box->Pos.Y = FTopOffset + FGrid.Rows.front().Top;
        Box->Pos.Height = FGrid.Rows.back().Bottom - FGrid.Rows.front().Top;
    }
};

} // namespace

void WalkColumns(TLantraRenderTable* Table, TLantraColumnWalk Mode, TLantraCanvas* Canvas, const TLantraPosition& Clip,
                 float TopOffset, TLantraPointF Origin)
{
    if (!Table->Grid) return;
    TColumnWalk(Table, Mode, Canvas, Clip, TopOffset, Origin).Walk(Table);
}

// Painting ------------------------------------------------------------------------------------------

void PaintItemBackground(TLantraCanvas* Canvas, const TLantraPosition& Clip, const TLantraRenderItem* Item,
                         TLantraPointF Origin)
{
    const TLantraElement* E = Item->Element();
    TLantraContainer* Host = ContainerOf(Item);
    if (!E || !Host) return;
    const TLantraBackground* Bg = E->GetBackground(false);
    const TLantraPosition R{Item->Pos.X + Origin.X, Item->Pos.Y + Origin.Y, Item->Pos.Width, Item->Pos.Height};
    // Written as negated comparisons so that a size that is not a number is turned away as well.
    if (!Bg || !(R.Width > 0) || !(R.Height > 0) || !Item->IsVisible()) return;
    if (HasClip(Clip) && !R.Intersects(Clip)) return;
    // The first layer in CSS is the topmost, so the layers are painted from last to first.
    for (int32_t L = Bg->LayerCount() - 1; L >= 0; --L) {
        TLantraLayerGeometry G;
        InitLayerGeometry(G);
        if (!Bg->GetLayerGeometry(L, *E, Item->Paddings, Item->Borders, G, HasClip(Clip) ? &Clip : nullptr, R, Host))
            continue;
        // Painting covers the item's whole box, rounded to whole coordinates, whatever border and
        // clip boxes the geometry call has set.
        G.BorderBox = R;
        G.ClipBox = R;
        G.BorderBox.Round();
        G.ClipBox.Round();
        G.Tile.Round();
        Bg->PaintLayer(Canvas, L, G, *Host, E->Css().Color);
    }
}

// O is the origin of the table's content box, to which the positions of captions, rows and cells
// are relative. Own boxes are drawn only in the block phase, but captions and cells get every
// phase passed on for their content.
void TLantraRenderTable::Paint(TLantraCanvas* Canvas, const TLantraPosition& Clip, int32_t Phase, int32_t ZIndex,
                               float X, float Y)
{
    if (!Grid) return;
    const TLantraPointF O{Pos.X + X, Pos.Y + Y};
    for (TLantraRenderItem* Caption : Grid->Captions) {
        if (Phase == ppBlocks && Caption->Element() && Caption->IsVisible())
            Caption->Element()->Draw(Canvas, Clip, Caption, O.X, O.Y);
        Caption->Paint(Canvas, Clip, Phase, ZIndex, O.X, O.Y);
    }
    if (Phase == ppBlocks) {
        // Back to front: column groups, columns, row groups, rows, and the cells last. An opaque
        // background in a later layer hides the earlier ones, so the order is visible.
        WalkColumns(this, cwGroupBackgrounds, Canvas, Clip, 0, O);
        WalkColumns(this, cwColumnBackgrounds, Canvas, Clip, 0, O);
        for (const TLantraRenderItemPtr& C : Children())
            if (IsRowGroup(C->Display())) PaintItemBackground(Canvas, Clip, C.get(), O);
        for (const TLantraTableRow& Row : Grid->Rows)
            if (Row.Item && Row.Item->Element() && Row.Item->IsVisible())
                Row.Item->Element()->DrawBackground(Canvas, Clip, Row.Item, O.X, O.Y);
    }
    for (TLantraTableCellList& Cells : Grid->Cells)
        for (TLantraTableCell& Cell : Cells) {
            TLantraRenderItem* Item = Cell.Item;
            if (!Item) continue;
            TLantraContainer* Host = ContainerOf(Item);
            // The layer encloses the cell's own box and its content, so that both fade as one.
            // Push and pop hang on the same flag and stay balanced.
            const bool Layer = Host && Item->Css().Opacity < 1;
            if (Layer) Host->PushLayer(Item->Css().Opacity);
            if (Phase == ppBlocks && Item->Element() && Item->IsVisible())
                Item->Element()->Draw(Canvas, Clip, Item, O.X, O.Y);
            Item->Paint(Canvas, Clip, Phase, ZIndex, O.X, O.Y);
            if (Layer) Host->PopLayer();
        }
}

// Hit testing ---------------------------------------------------------------------------------------

bool TLantraRenderTable::LocalPoint(float& X, float& Y) const
{
    // The clip test precedes the shift because Pos is in the parent's coordinates. With visible
    // overflow a point outside still counts, since content may stick out. For Pos.X 10 and a
    // scroll offset of 50, an X of 30 becomes 70.
    if (Css().Overflow != TLantraOverflow::Visible && !Pos.Contains(X, Y)) return false;
    X -= Pos.X;
    Y -= Pos.Y;
    if (ScrollView) {
        X += ScrollView->ScrollX();
        Y += ScrollView->ScrollY();
    }
    return true;
}

// LocalPoint rewrites X and Y, so everything below it works in the table's content coordinates.
// Each caption or cell gets its own copy, because IntoItem changes the point for that item's
// transform alone.
TLantraElement* TLantraRenderTable::HitTestLayer(int32_t, int32_t, TLantraHitFilter Filter, void* Datum, float X,
                                                 float Y, float FX, float FY)
{
    if (!Grid || !LocalPoint(X, Y)) return nullptr;
    for (auto It = Grid->Captions.rbegin(); It != Grid->Captions.rend(); ++It) {
        float QX = X, QY = Y;
        IntoItem(*It, QX, QY);
        if (TLantraElement* E = (*It)->HitTestStackingContext(Filter, Datum, QX, QY, FX, FY)) return E;
    }
    for (auto Row = Grid->Cells.rbegin(); Row != Grid->Cells.rend(); ++Row)
        for (auto Cell = Row->rbegin(); Cell != Row->rend(); ++Cell) {
            TLantraRenderItem* Item = Cell->Item;
            if (!Item) continue;
            float QX = X, QY = Y;
            IntoItem(Item, QX, QY);
            if (TLantraElement* E = Item->HitTestStackingContext(Filter, Datum, QX, QY, FX, FY)) return E;
            // A cell answers for its padding and borders where no content sits.
            if (Item->ContainsPoint(QX, QY) && (!Filter || Filter(Datum, Item))) return Item->Element();
        }
    // Between the cells: the row there, then its row group; both lie in the table's content box.
    auto Box = [&](const TLantraRenderItem* Item) {
        return Item && Item->Element() && Item->IsVisible() && Item->Pos.Contains(X, Y) &&
               (!Filter || Filter(Datum, Item));
    };
    for (auto Row = Grid->Rows.rbegin(); Row != Grid->Rows.rend(); ++Row)
        if (Box(Row->Item)) return Row->Item->Element();
    for (auto It = Children().rbegin(); It != Children().rend(); ++It)
        if (IsRowGroup((*It)->Display()) && Box(It->get())) return (*It)->Element();
    return nullptr;
}

// Unlike HitTestLayer, this leaves the answer to the captions and cells: a point that none of them
// claims gives null, even over a row.
TLantraElement* TLantraRenderTable::HitTest(float X, float Y)
{
    if (!Grid || Skip || Display() == dispNone || !LocalPoint(X, Y)) return nullptr;
    for (auto It = Grid->Captions.rbegin(); It != Grid->Captions.rend(); ++It) {
        float QX = X, QY = Y;
        IntoItem(*It, QX, QY);
        if (TLantraElement* E = (*It)->HitTest(QX, QY)) return E;
    }
    for (auto Row = Grid->Cells.rbegin(); Row != Grid->Cells.rend(); ++Row)
        for (auto Cell = Row->rbegin(); Cell != Row->rend(); ++Cell) {
            if (!Cell->Item) continue;
            float QX = X, QY = Y;
            IntoItem(Cell->Item, QX, QY);
            if (TLantraElement* E = Cell->Item->HitTest(QX, QY)) return E;
        }
    return nullptr;
}

// Captions in order, then the cells row by row, each in the table's content coordinates.
void TLantraRenderTable::FindNearestText(float X, float Y, const TLantraRenderItem*& Best, double& Distance) const
{
    if (!Grid || Skip || Display() == dispNone || !LocalPoint(X, Y)) return;
    auto Search = [&](const TLantraRenderItem* Item) {
        float QX = X, QY = Y;
        IntoItem(Item, QX, QY);
        Item->FindNearestText(QX, QY, Best, Distance);
    };
    // No early exit here: Best and Distance go by reference from item to item, so a later cell can
    // still replace an earlier find.
    for (const TLantraRenderItem* Caption : Grid->Captions) Search(Caption);
    for (const TLantraTableCellList& Cells : Grid->Cells)
        for (const TLantraTableCell& Cell : Cells)
            if (Cell.Item) Search(Cell.Item);
}

} // namespace lantra

/*
 * Checks table layout, the cell grid, painting and hit testing, mostly on a render tree built by
 * hand from styled elements, with cells and captions that take their content size from attributes.
 * A page is parsed for its styles, its elements are turned into items, the table is prepared and
 * laid out, and only then do the tests read positions, the grid or the draw log. Other tests
 * render a whole document and look up the items in its own tree. The host keeps fills, borders and
 * layers in one list, so their order can be compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Lantra.CssProperties.h"
#include "Testkit.LantraTag.h" // the HTML document load
#include "Lantra.RenderTable.h"
#include "Testkit.LantraContainer.h"
#include "Testkit.LantraLayout.h" // ItemBox

using namespace lantra;
using namespace lantra::test;

namespace {

// Records the opacity layers as well as the fills.
class TLayerContainer : public TTestContainer {
public:
    // Writes to the same list as the fills, which shows what was drawn inside a layer. The opacity
    // is cut to whole percent, so 0.5 reads "layer 50%".
    void PushLayer(float Opacity) override { Drawn.push_back("layer " + std::to_string(int(Opacity * 100)) + "%"); }
    void PopLayer() override { Drawn.push_back("pop"); }
};

// A cell or caption whose content is min px wide at the narrowest, max px at the widest and h px
// high (attributes of the element), so that table layout is tested apart from block and inline
// layout.
class TFakeBox : public TLantraRenderItem {
public:
    using TLantraRenderItem::TLantraRenderItem;
    // Does what a real cell's content layout would, from three numbers. The content takes the room
    // offered up to max but never less than min: with min 30 and max 400 it is 100 wide in a room
    // of 100, and still 30 in a room of 10. The height does not depend on the width.
    float LayoutContent(const TLantraContainingBlock& Cb, TLantraFormattingContext*, bool, float X, float Y) override
    {
        const TLantraContainingBlock C = ChildConstraints(Cb);
        // A missing attribute reads as 0; text that is no number would make std::stof throw.
        auto Attr = [&](const char* Name) { return std::stof(Element()->GetAttr(Name, "0")); };
        const float Content = std::max(Attr("min"), std::min(Attr("max"), C.RenderWidth));
        // While measuring, the box is as wide as its content, otherwise it fills the width it was
        // given.
        Pos.Width = (Cb.SizeMode & SizeMeasuring) ? Content : C.RenderWidth;
        Pos.Height = Attr("h");
        // Pos is the content box, so the left and top edges lie between it and the point passed
        // in.
        Pos.X = X + LeftEdges();
        Pos.Y = Y + TopEdges();
        // The needed width is reported in both modes, even where the box itself was made wider.
        return Content + HorizontalEdges();
    }
};

// The table of a page, its render tree built by hand from the styled elements and laid out in
// 1024 px of auto width.
struct TTablePage {
    // Members are destroyed in reverse order: the table goes before the document whose elements it
    // refers to, and the document before its host.
    TLayerContainer Host;
    std::unique_ptr<TLantraHtmlDocument> Doc;
    std::unique_ptr<TLantraRenderTable> Table;

    // Leaves Table null if no element has the id "t", which the tests check before they go on.
    // Quirks mode is chosen by leaving out the doctype.
    explicit TTablePage(const std::string& Html, bool Quirks = false)
    {
        Doc = TLantraHtmlDocument::LoadHtml((Quirks ? "" : "<!doctype html>") + Html, &Host);
        TLantraElement* E = Doc->GetElementById("t");
        if (!E) return;
        Table = std::make_unique<TLantraRenderTable>(E);
        for (TLantraElement* C : E->Children()) Build(C, Table.get());
        // Has to follow the last added child and come before Layout(): it prepares the grid from
        // the finished tree, and a table without a grid lays out to nothing.
        Table->PrepareTree();
        TLantraContainingBlock Cb;
        // Both widths are set to the same 1024, which is also the base for percentages.
        Cb.Width = Cb.RenderWidth = 1024;
        Table->Layout(Cb, nullptr, false, 0, 0);
    }
    // Adds the item for an element to Parent, then goes down into its children. The item class
    // follows from the computed display, not the tag name, so a styled div would do as well. An
    // element of another display is skipped with all that is in it.
    static void Build(TLantraElement* E, TLantraRenderItem* Parent)
    {
        TLantraRenderItemPtr Item;
        switch (E->Css().Display) {
        case dispTableRowGroup:
        case dispTableHeaderGroup:
        case dispTableFooterGroup:
        case dispTableColumn:
        case dispTableColumnGroup:
            Item = std::make_unique<TLantraRenderTablePart>(E);
            break;
        case dispTableRow:
            Item = std::make_unique<TLantraRenderTableRow>(E);
            break;
        case dispTableCell:
        case dispTableCaption:
            Item = std::make_unique<TFakeBox>(E);
            break;
        default:
            return;
        }
        // Kept because Item is empty once AddChild has taken ownership, while the children still
        // need their parent.
        TLantraRenderItem* Raw = Item.get();
        Parent->AddChild(std::move(Item));
        // Cells and captions end the descent. Their size comes from attributes, so block children
        // would add nothing; direct text children still become items, because the nearest-text
        // tests need runs to find.
        const bool Box = Raw->Display() == dispTableCell || Raw->Display() == dispTableCaption;
        for (TLantraElement* C : E->Children())
            if (!Box)
                Build(C, Raw);
            else if (C->Css().Display == dispInlineText)
                Raw->AddChild(std::make_unique<TLantraRenderItem>(C)); // a text run
    }
    // Searches below the table made here. The element's first render item would not do, as the
    // document has its own tree for the same elements.
    TLantraRenderItem* Item(const std::string& Id) const { return Find(Table.get(), Doc->GetElementById(Id)); }
    // Depth first, the parent before its children, so the outermost item of an element is
    // returned. Null for either argument gives null, which lets callers pass an id lookup straight
    // in.
    static TLantraRenderItem* Find(TLantraRenderItem* From, const TLantraElement* E)
    {
        if (!From || !E) return nullptr;
        if (From->Element() == E) return From;
        for (const TLantraRenderItemPtr& C : From->Children())
            if (TLantraRenderItem* R = Find(C.get(), E)) return R;
        return nullptr;
    }
    // The content box, x and y in the parent's content coordinates (the table's for cells).
    std::string Box(const std::string& Id) const
    {
        const TLantraRenderItem* I = Item(Id);
        return I ? TTestContainer::BoxText(I->Pos) : "no item";
    }
};

// "-" stands for no item or an item without an element, "?" for an element without an id.
std::string IdOf(const TLantraRenderItem* Item)
{
    return Item && Item->Element() ? Item->Element()->GetAttr("id", "?") : "-";
}

// Content of a cell or caption: fixed width and height.
std::string Size(int W, int H)
{
    // Starts with a blank so that it can follow a tag name or a closing quote directly. With min
    // equal to max the content width is the same in any room, and the numbers in a case stay easy
    // to add up.
    return " min=" + std::to_string(W) + " max=" + std::to_string(W) + " h=" + std::to_string(H);
}

} // namespace

// Cells carry the user agent's padding of 1 px and no borders unless a case says otherwise.
TEST(TableLayout, BoxesByHand)
{
    struct TCase {
        const char* Name;
        std::string Html;
        // Pairs of id and expected content box; a case lists just the boxes it is about.
        std::vector<std::pair<const char*, const char*>> Boxes;
    };
    // Fixed layout, for example: 300 less four gaps of 4 leaves 284, less the set 100 leaves 184,
    // so the two auto columns get 92 each and start at 108 and 204. In the definite width of 166,
    // columns of 50 and 30 with 6 of spacing leave 80 over; shared 50 to 30 they become 100 and
    // 60, or 98 and 58 without the paddings. For min-height, 200 - 6 - 100 = 94 is split evenly,
    // so rows of 40 and 60 grow to 87 and 107.
    const TCase Cases[] = {
        {"fixed layout: the specified width, auto columns share the rest, content plays no part",
         "<table id=t style='table-layout:fixed;width:300px;border-spacing:4px'><tr id=r>"
         "<td id=a style='width:100px;padding:0'" +
             Size(500, 10) +
             "><td id=b style='padding:0'><td id=c style='padding:0'>"
             "</table>",
         {{"t", "0,0,300,18"}, {"a", "4,4,100,10"}, {"b", "108,4,92,10"}, {"c", "204,4,92,10"}, {"r", "4,4,292,10"}}},
        {"auto layout: the natural width",
         "<table id=t style='border-spacing:2px'><tr><td id=a" + Size(48, 20) + "><td id=b" + Size(28, 40) +
             "></table>",
         {{"t", "0,0,86,46"}, {"a", "3,3,48,40"}, {"b", "55,3,28,40"}}},
        {"auto layout in a definite width: the rest shared by max widths",
         "<table id=t style='border-spacing:2px;width:166px'><tr><td id=a" + Size(48, 20) + "><td id=b" + Size(28, 40) +
             "></table>",
         {{"t", "0,0,166,46"}, {"a", "3,3,98,40"}, {"b", "105,3,58,40"}}},
        // 200 less the 2 px of spacing inside it: 118 more, by the max widths 60 and 20.
        {"a column span widens its columns by their max widths, less the spacing inside it",
         "<table id=t style='border-spacing:2px'><tr><td id=s colspan=2" + Size(198, 10) + "><tr><td id=a" +
             Size(58, 10) + "><td id=b" + Size(18, 10) + "></table>",
         {{"t", "0,0,204,30"}, {"s", "3,3,198,10"}, {"a", "3,17,146,10"}, {"b", "153,17,48,10"}}},
        {"a spanning cell keeps its own width",
         "<table id=t style='border-spacing:2px'><tr><td id=s colspan=2 style='width:100px;padding:0'" + Size(10, 10) +
             "><tr><td id=a style='padding:0'" + Size(20, 10) + "><td id=b style='padding:0'" + Size(20, 10) +
             "></table>",
         {{"t", "0,0,104,26"}, {"s", "2,2,100,10"}, {"a", "2,14,49,10"}, {"b", "53,14,49,10"}}},
        {"a row span grows its rows by their heights, less the spacing between them",
         "<table id=t style='border-spacing:2px'><tr><td id=a rowspan=2" + Size(10, 48) + "><td id=b" + Size(10, 18) +
             "><tr><td id=c" + Size(10, 18) + "></table>",
         {{"t", "0,0,30,54"}, {"a", "3,3,10,48"}, {"b", "17,3,10,22"}, {"c", "17,29,10,22"}}},
        {"a row span grows rows of free height first",
         "<table id=t style='border-spacing:0'><tr><td id=a rowspan=2 style='padding:0'" + Size(10, 50) +
             "><td id=b style='height:20px;padding:0'" + Size(10, 10) + "><tr><td id=c style='padding:0'" +
             Size(10, 10) + "></table>",
         {{"t", "0,0,20,50"}, {"a", "0,0,10,50"}, {"b", "10,0,10,20"}, {"c", "10,20,10,30"}}},
        // A cell's width is its content box, as any box's, unless it sizes its border box.
        {"cell widths and their paddings",
         "<table id=t style='border-spacing:0'><tr><td id=a style='width:100px;padding:5px'" + Size(10, 10) +
             "><td id=b style='width:100px;padding:5px;box-sizing:border-box'" + Size(10, 10) + "></table>",
         {{"t", "0,0,210,20"}, {"a", "5,5,100,10"}, {"b", "115,5,90,10"}}},
        {"cell widths and their paddings in fixed layout",
         "<table id=t style='table-layout:fixed;width:300px;border-spacing:0'><tr><td id=a "
         "style='width:100px;padding:5px'><td id=b style='width:100px;padding:5px;box-sizing:border-box'><td id=c "
         "style='padding:0'></table>",
         {{"a", "5,5,100,0"}, {"b", "115,5,90,0"}, {"c", "210,0,90,10"}}},
        // A column's style wins over its width attribute; the column box has no edges.
        {"column widths in fixed layout",
         "<table id=t style='table-layout:fixed;width:300px;border-spacing:0'><col style='width:50px' width=80>"
         "<col width=100><tr><td id=a style='padding:0'><td id=b style='padding:0'><td id=c style='padding:0'></table>",
         {{"a", "0,0,50,0"}, {"b", "50,0,100,0"}, {"c", "150,0,150,0"}}},
        {"a table at least as wide as its captions",
         "<table id=t style='border-spacing:0'><caption id=c style='padding:0' min=80 max=200 h=10></caption><tr><td "
         "id=a style='padding:0'" +
             Size(20, 10) + "><td id=b style='padding:0'" + Size(20, 10) + "></table>",
         {{"t", "0,0,80,20"}, {"c", "0,0,80,10"}, {"a", "0,10,40,10"}, {"b", "40,10,40,10"}}},
        {"captions above and below, outside the borders",
         "<table id=t style='border-spacing:0;border:3px solid'><caption id=c1" + Size(5, 20) +
             "></caption><caption id=c2" + Size(5, 30) + "></caption><caption id=c3 style='caption-side:bottom'" +
             Size(5, 10) + "></caption><tr id=r><td id=a style='padding:0'" + Size(40, 10) + "></table>",
         {{"t", "3,3,40,70"},
          {"c1", "-3,-3,46,20"},
          {"c2", "-3,17,46,30"},
          {"c3", "-3,60,46,10"},
          {"a", "0,50,40,10"},
          {"r", "0,50,40,10"}}},
        {"min-height shared by the auto rows",
         "<table id=t style='border-spacing:2px;min-height:200px'><tr><td id=a style='padding:0'" + Size(10, 40) +
             "><tr><td id=b style='padding:0'" + Size(10, 60) + "></table>",
         {{"t", "0,0,14,200"}, {"a", "2,2,10,87"}, {"b", "2,91,10,107"}}},
        {"a definite height counts the borders once",
         "<table id=t style='height:100px;border:2px solid;border-spacing:0'><tr><td id=a style='padding:0'" +
             Size(10, 10) + "></table>",
         {{"t", "2,2,10,96"}, {"a", "0,0,10,96"}}},
        {"margins lie outside the width, paddings and borders inside",
         "<table id=t style='width:300px;margin-left:20px;padding:5px;border:2px solid;border-spacing:0'><tr><td "
         "id=a style='padding:0'" +
             Size(10, 10) + "></table>",
         {{"t", "27,7,286,10"}, {"a", "0,0,286,10"}}},
        {"max-width bounds the table",
         "<table id=t style='max-width:100px;border-spacing:0'><tr><td id=a style='padding:0' min=30 max=400 "
         "h=10></table>",
         {{"t", "0,0,100,10"}, {"a", "0,0,100,10"}}},
        {"min-width wins over max-width and widens the columns",
         "<table id=t style='min-width:150px;max-width:100px;border-spacing:0'><tr><td id=a style='padding:0'" +
             Size(20, 10) + "><td id=b style='padding:0'" + Size(20, 10) + "></table>",
         {{"t", "0,0,150,10"}, {"a", "0,0,75,10"}, {"b", "75,0,75,10"}}},
        {"fixed layout without a width: the columns follow their content",
         "<table id=t style='table-layout:fixed;border-spacing:0'><tr><td id=a style='width:50px;padding:0'" +
             Size(10, 10) + "><td id=b style='padding:0'" + Size(120, 10) + "></table>",
         {{"t", "0,0,170,10"}, {"a", "0,0,50,10"}, {"b", "50,0,120,10"}}},
        {"no cells: no spacing", "<table id=t style='border-spacing:4px'></table>", {{"t", "0,0,0,0"}}},
        {"a caption alone gives the width",
         "<table id=t style='border-spacing:4px'><caption id=c style='padding:0' min=60 max=200 "
         "h=10></caption></table>",
         {{"t", "0,0,60,10"}, {"c", "0,0,60,10"}}},
        // The spanning cell starts in the 100 px column but is measured by its own content.
        {"a span over a column of a set width widens the auto column",
         "<table id=t style='border-spacing:0'><tr><td id=a style='width:100px;padding:0'" + Size(10, 10) +
             "><td id=b style='padding:0'" + Size(10, 10) +
             "><tr><td id=c colspan=2 style='padding:0' min=70 max=400 h=10></table>",
         {{"t", "0,0,400,20"}, {"a", "0,0,100,10"}, {"b", "100,0,300,10"}, {"c", "0,10,400,10"}}},
        // 50 % of 400 over two auto columns of max widths 10 and 30: 12.5 % and 37.5 %.
        {"a spanning percentage goes to its auto columns by their max widths",
         "<table id=t style='width:400px;border-spacing:0'><tr><td id=s colspan=2 style='width:50%;padding:0'" +
             Size(10, 10) + "><td style='padding:0'" + Size(10, 10) + "><tr><td id=a style='padding:0'" + Size(10, 10) +
             "><td id=b style='padding:0'" + Size(30, 10) + "><td id=c style='padding:0'" + Size(10, 10) + "></table>",
         {{"s", "0,0,200,10"}, {"a", "0,10,50,10"}, {"b", "50,10,150,10"}, {"c", "200,10,200,10"}}},
        {"collapsed borders overlap by the thinner one",
         "<table id=t style='border-collapse:collapse;border:4px solid'><tr><td id=a style='border:2px "
         "solid;padding:0'" +
             Size(20, 10) + "><td id=b style='border:6px solid;padding:0'" + Size(20, 10) + "></table>",
         {{"t", "4,4,48,18"}, {"a", "0,0,20,18"}, {"b", "26,4,20,10"}}},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        TTablePage P(c.Html);
        // Stops the test here if the page has no table, as the box lookups below start from it.
        ASSERT_TRUE(P.Table);
        for (const auto& [Id, Box] : c.Boxes) EXPECT_EQ(P.Box(Id), Box) << Id;
    }
}

// Whole pages: the element factory, the table fix-up and block layout around and inside the cells.
TEST(TableLayout, InPages)
{
    struct TCase {
        const char* Name;
        std::string Body;
        std::vector<std::pair<const char*, const char*>> Boxes;
    };
    // In the first case the row is as high as the 40px content of "b", so the 20px block in "a"
    // moves down by 10 while the cell itself fills the row. In the empty table's case the margins
    // add up: 10 + 8 puts the table at 18, and its own 8 puts the next block at 26. Were they to
    // collapse through it, that block would start at 18.
    const TCase Cases[] = {
        {"cells of blocks, their content centred by the row group's vertical-align",
         "<table id=t style='border-spacing:2px;margin-left:10px'><tr><td id=a><div id=x "
         "style='width:48px;height:20px'>"
         "</div><td id=b><div style='width:28px;height:40px'></div></table><div id=after style='height:5px'></div>",
         {{"t", "10,0,86,46"}, {"a", "3,3,48,40"}, {"b", "55,3,28,40"}, {"x", "0,10,48,20"}, {"after", "0,46,1024,5"}}},
        {"anonymous row and row group around cells",
         "<div id=t style='display:table;border-spacing:0'><div id=a style='display:table-cell'><div "
         "style='width:30px;height:10px'></div></div><div id=b style='display:table-cell'><div "
         "style='width:20px;height:15px'></div></div></div>",
         {{"t", "0,0,50,15"}, {"a", "0,0,30,15"}, {"b", "30,0,20,15"}}},
        {"an empty table keeps its margins: none collapse through it",
         "<div style='height:10px;margin-bottom:8px'></div><table id=t style='margin-bottom:8px'></table><div "
         "id=after style='height:5px'></div>",
         {{"t", "0,18,0,0"}, {"after", "0,26,1024,5"}}},
        // Laid out again in its own width, the percentage would resolve against that.
        {"a percentage min-width resolves against the block",
         "<table id=t style='min-width:50%;border-spacing:0'><tr><td id=a style='padding:0'><div "
         "style='width:10px;height:10px'></div></table>",
         {{"t", "0,0,512,10"}, {"a", "0,0,512,10"}}},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        TTestContainer Host;
        auto Doc = TLantraHtmlDocument::LoadHtml("<!doctype html><style>body{margin:0}</style>" + c.Body, &Host);
        // Goes through the document's own item classes and tree, so real blocks size the cells
        // here instead of the attributes.
        Doc->Render(1024);
        for (const auto& [Id, Box] : c.Boxes) {
            const TLantraRenderItem* I = TTablePage::Find(Doc->RootRender(), Doc->GetElementById(Id));
            // An id without a render item shows up as text in the failure message instead of
            // ending the test.
            EXPECT_EQ(I ? TTestContainer::BoxText(I->Pos) : "no item", Box) << Id;
        }
    }
}

// An inline table sits on its first row's lowest cell baseline; a block-level one keeps the base's
// last baseline, the bottom of its border box.
TEST(TableLayout, Baselines)
{
    // Begins in the middle of a style attribute, so each table can put its display in front. The
    // second cell's 5px of bottom padding makes the first row 15 high.
    const std::string Rows = " border-spacing:2px;border:3px solid'><tr><td style='padding:0'" + Size(10, 10) +
                             "><td style='padding:0 0 5px'" + Size(10, 10) + "><tr><td style='padding:0'" +
                             Size(10, 40) + "></table>";
    TTablePage Inline("<table id=t style='display:inline-table;" + Rows);
    // Border 3, spacing 2 and a first row of 15 put its lowest baseline at 20. The second row does
    // not count, and an inline table gives the same line as its last baseline.
    EXPECT_EQ(Inline.Table->FirstBaseline(), 20);
    EXPECT_EQ(Inline.Table->LastBaseline(), 20);
    TTablePage Block("<table id=t style='" + Rows);
    EXPECT_EQ(Block.Table->FirstBaseline(), 20);
    // 3 + 2 + 15 + 2 + 40 + 2 + 3: both rows with their spacing and borders, down to the bottom
    // border edge.
    EXPECT_EQ(Block.Table->LastBaseline(), 67);
    TTablePage Empty("<table id=t style='display:inline-table;border:3px solid'></table>");
    // Without a row the baseline is the bottom of the border box, here just the two borders of 3.
    EXPECT_EQ(Empty.Table->FirstBaseline(), 6);
}

// The content is 10 high, less than the specified height in all cases, so the result comes from
// the style alone.
TEST(TableLayout, SpecifiedCellHeights)
{
    struct TCase {
        const char* Name;
        const char* Style;
        bool Quirks;
        const char* Box;
    };
    // Height 40 and padding 5 count 50 towards the row, or 40 where the height holds the padding.
    const TCase Cases[] = {{"content-box", "", false, "5,5,10,40"},
                           {"border-box", "box-sizing:border-box", false, "5,5,10,30"},
                           {"quirks mode", "", true, "5,5,10,30"}};
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        TTablePage P(std::string("<table id=t style='border-spacing:0'><tr><td id=a style='height:40px;padding:5px;") +
                         c.Style + "'" + Size(10, 10) + "></table>",
                     c.Quirks);
        EXPECT_EQ(P.Box("a"), c.Box);
    }
}

// Each of the 2000 rows asks for a span of 1000 columns, which would make two million grid
// positions. The grid is expected to keep all rows and cut the columns to 500, so that rows times
// columns stay at one million. The contents are 0 to 6 wide and 1 high, hence the width of 6 and
// the height of 2000.
TEST(TableLayout, AMillionPositionsLayOut)
{
    std::string Html = "<table id=t style='border-spacing:0'>";
    for (int R = 0; R < 2000; ++R) Html += "<tr><td colspan=1000 style='padding:0'" + Size(R % 7, 1) + ">";
    TTablePage P(Html + "</table>");
    ASSERT_TRUE(P.Table);
    EXPECT_EQ(P.Table->Grid->RowCount, 2000);
    EXPECT_EQ(P.Table->Grid->ColCount, 500);
    EXPECT_EQ(P.Table->Pos.Height, 2000);
    EXPECT_EQ(P.Table->Pos.Width, 6);
}

TEST(TableLayout, CaptionHeightsAndReportedWidths)
{
    TTablePage P("<table id=t style='border-spacing:2px'><caption" + Size(5, 20) + "></caption><caption" + Size(5, 30) +
                 "></caption><tr><td" + Size(48, 20) + "></table>");
    // The two captions above the rows add up, 20 + 30; neither of them counts for the bottom.
    EXPECT_EQ(P.Table->TopCaptionHeight(), 50);
    EXPECT_EQ(P.Table->BottomCaptionHeight(), 0);
    // A percentage column makes an auto-width table report the whole width it filled.
    TTablePage Pct("<table id=t style='border-spacing:2px'><tr><td style='width:50%'" + Size(10, 10) + "></table>");
    EXPECT_TRUE(Pct.Table->Grid->HasPercentColumns);
    EXPECT_EQ(Pct.Table->Pos.Width, 1024);
    // The same table laid out a second time, in 500: the result follows the new room and keeps
    // nothing of the first 1024.
    EXPECT_EQ(Pct.Table->Layout(TLantraContainingBlock().NewWidth(0, 500), nullptr, false, 0, 0), 500);
    // Without a grid there is nothing to lay out.
    TLantraRenderTable Bare(nullptr);
    // Made without an element and never prepared. Layout, painting and hit testing must each
    // return before they reach for either.
    EXPECT_EQ(Bare.Layout(TLantraContainingBlock(), nullptr, false, 0, 0), 0);
    Bare.Paint(nullptr, TLantraPosition(), ppBlocks, 0, 0, 0);
    EXPECT_EQ(Bare.HitTest(0, 0), nullptr);
}

TEST(TableTree, GroupsColumnsAndSpans)
{
    // The groups are written in the order foot, body, head, and the spans are far larger than the
    // table, to show that neither source order nor raw attribute values reach the grid. The first
    // column element covers columns 0 and 1, the second covers column 2, and column 3 has none.
    // The blanks around 25% must not spoil the value.
    TTablePage P("<table id=t><colgroup><col id=c1 width=' 25% ' span=2><col id=c2 width=40></colgroup>"
                 "<tfoot><tr id=f><td></tfoot><tbody><tr id=b><td style='width:30px'><td><td><td></tbody>"
                 "<thead><tr id=h><td colspan=70000 rowspan=70000></thead></table>");
    const TLantraTableGrid& G = *P.Table->Grid;
    ASSERT_EQ(G.RowCount, 3);
    // Header rows come first and footer rows last, wherever their groups stand in the page.
    EXPECT_EQ(IdOf(G.Rows[0].Item) + IdOf(G.Rows[1].Item) + IdOf(G.Rows[2].Item), "hbf");
    // The span of 70000 is cut to 1000, and it is this cell that sets the column count, as the
    // body row has only four cells.
    EXPECT_EQ(G.ColCount, 1000);
    EXPECT_EQ(G.Cells[0][0].ColSpan, 1000);
    EXPECT_EQ(G.Cells[0][0].RowSpan, 1); // cut at the end of its group
    // A cell's width wins over the column element's; the others take the attribute.
    EXPECT_EQ(G.Columns[0].CssWidth.GetValue(), 30);
    EXPECT_EQ(G.Columns[1].CssWidth.GetUnits(), cssUnitsPercentage);
    EXPECT_EQ(G.Columns[1].CssWidth.GetValue(), 25);
    EXPECT_EQ(G.Columns[2].CssWidth.GetValue(), 40);
    // Neither a column element nor a cell gives this column a width, so it stays automatic.
    EXPECT_TRUE(G.Columns[3].CssWidth.IsPredefined());
    // The column boxes lie over their columns and all rows.
    const TLantraRenderItem* C1 = P.Item("c1");
    ASSERT_TRUE(C1);
    EXPECT_EQ(C1->Pos.X, G.Columns[0].Left);
    // The span of 2 carries the box to the right edge of the second column.
    EXPECT_EQ(C1->Pos.Right(), G.Columns[1].Right);
    EXPECT_EQ(C1->Pos.Y, G.Rows[0].Top);
    EXPECT_EQ(C1->Pos.Bottom(), G.Rows[2].Bottom);
}

// Rows, row groups and columns are not prepared like cells, yet their elements know their boxes,
// and a point between the cells hits the row there or its group.
TEST(TableTree, RowsGroupsAndColumnsHaveBoxes)
{
    // The second row has one cell, which leaves room beside it where a point can meet the row
    // itself.
    TTablePage P("<table id=t style='border-spacing:10px'><col id=k><tbody id=g><tr id=r><td id=a" + Size(10, 10) +
                 "><td id=b" + Size(10, 10) + "><tr id=r2><td id=c" + Size(10, 10) + "></tbody></table>");
    for (const char* Id : {"k", "g", "r", "r2"}) {
        SCOPED_TRACE(Id);
        ASSERT_TRUE(P.Item(Id));
        // The document's own render tree registered its items first.
        const auto& Renders = P.Doc->GetElementById(Id)->Renders();
        // Searched in the whole list, since the item built here need not be the first one
        // registered.
        EXPECT_NE(std::find(Renders.begin(), Renders.end(), P.Item(Id)), Renders.end());
    }
    // Cells of 12 px with 10 px between them: the rows span 10 .. 44 across, 10 .. 22 and 32 .. 44 down.
    EXPECT_EQ(P.Box("r"), "10,10,34,12");
    EXPECT_EQ(P.Box("g"), "10,10,34,34");
    EXPECT_EQ(P.Box("k"), "10,10,12,34");
    // A cell's document position is its place in the table: its row's offset is not added again.
    EXPECT_EQ(TTestContainer::BoxText(P.Item("c")->AbsoluteRect()), TTestContainer::BoxText(P.Item("c")->Pos));
    struct TCase {
        float X, Y;
        const char* Id;
    };
    // At 27,15 the point is between the two cells, so the row answers; at 40,40 it is in the
    // second row, right of its single cell. At 15,27 it falls between the rows and meets the
    // group. The points at 5 and at 50 lie outside 10 .. 44, where there is only the table's own
    // spacing and nothing is found in this phase.
    const TCase Cases[] = {{15, 15, "a"}, {27, 15, "r"}, {40, 40, "r2"}, {15, 27, "g"}, {5, 5, "-"}, {50, 15, "-"}};
    for (const TCase& c : Cases) {
        SCOPED_TRACE(std::to_string(c.X) + "," + std::to_string(c.Y));
        TLantraElement* E = P.Table->HitTestLayer(ppBlocks, 0, nullptr, nullptr, c.X, c.Y, c.X, c.Y);
        EXPECT_EQ(E ? E->GetAttr("id", "?") : std::string("-"), c.Id);
    }
}

TEST(TableTree, SpanAttributes)
{
    struct TCase {
        const char* Text;
        int32_t Span;
    };
    // Digits with an optional plus sign are read, and the whole text has to fit: a leading blank
    // or a trailing letter gives 1, as do zero and negative numbers. Larger values are cut to the
    // limit passed in, even when they do not fit 32 bits.
    const TCase Cases[] = {
        {"3", 3},  {"+5", 5}, {"1", 1}, {"0", 1},     {"-2", 1},      {"", 1},        {"abc", 1},
        {"3x", 1}, {" 3", 1}, {"-", 1}, {"999", 999}, {"1000", 1000}, {"1001", 1000}, {"99999999999999", 1000}};
    // A paragraph serves as well as a cell, since the function reads an attribute by name.
    TTestContainer Host;
    auto Doc = TLantraHtmlDocument::LoadHtml("<p id=p>", &Host);
    TLantraElement* E = Doc->GetElementById("p");
    ASSERT_TRUE(E);
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Text);
        E->SetAttr("colspan", c.Text);
        EXPECT_EQ(ReadSpanAttr(E, "colspan", 1000), c.Span);
    }
    // "rowspan" was never set on this element, so the fallback of 1 applies.
    EXPECT_EQ(ReadSpanAttr(E, "rowspan", 1000), 1); // missing
}

TEST(TablePaint, CellsAfterGroupBackgroundsInTheirOwnLayers)
{
    TTablePage P("<table id=t style='border-spacing:0'><tbody style='background:red'><tr><td id=a style='opacity:0.5;"
                 "background:blue;padding:0'" +
                 Size(10, 10) + "><td id=b style='background:green;padding:0'" + Size(20, 10) + "></tbody></table>");
    // Emptied so that the comparison sees the output of the next call alone.
    P.Host.Drawn.clear();
    P.Table->Paint(nullptr, TLantraPosition(), ppBlocks, 0, 100, 50);
    // The group's background comes first and spans both cells, 10 + 20 wide. The translucent cell
    // is drawn between its layer and the pop, and the second cell after it, so the opacity touches
    // neither the group nor its neighbour. Everything is moved by the origin 100,50.
    EXPECT_EQ(P.Host.Drawn, (std::vector<std::string>{"fill 100,50,30,10", "layer 50%", "fill 100,50,10,10", "pop",
                                                      "fill 110,50,20,10"}));
    // Only the first phase paints boxes; the layers open in every phase.
    P.Host.Drawn.clear();
    P.Table->Paint(nullptr, TLantraPosition(), ppInline, 0, 0, 0);
    // No fills here, yet the layer is opened and closed again, so the two calls stay balanced in a
    // phase that draws nothing.
    EXPECT_EQ(P.Host.Drawn, (std::vector<std::string>{"layer 50%", "pop"}));
}

TEST(TablePaint, TheTableBoxLeavesOutItsCaptions)
{
    TTablePage P("<table id=t style='border-spacing:0;background:red;border:2px solid'><caption" + Size(5, 20) +
                 "></caption><caption style='caption-side:bottom'" + Size(5, 10) +
                 "></caption><tr><td style='padding:0'" + Size(40, 10) + "></table>");
    P.Host.Drawn.clear();
    // Draws the table's own background and borders directly, without its rows and cells.
    P.Table->Element()->Draw(nullptr, TLantraPosition(), P.Table.get(), 0, 0);
    // The box starts below the top caption of 20 and is 10 + 2 + 2 = 14 high, 40 + 2 + 2 = 44
    // wide. The bottom caption's 10 would start at 34 and are left out.
    EXPECT_EQ(P.Host.Drawn, (std::vector<std::string>{"fill 0,20,44,14", "borders 0,20,44,14"}));
}

TEST(TableHitTest, NearestTextWeighsVerticalDistance)
{
    TTablePage P("<table id=t style='border-spacing:0'><tr><td id=a style='padding:0'" + Size(100, 100) +
                 ">one<td id=b"
                 " style='padding:0'" +
                 Size(100, 100) + ">two</table>");
    TLantraRenderItem* A = P.Item("a");
    TLantraRenderItem* B = P.Item("b");
    // Each cell must hold exactly one run, as the runs are moved by index below.
    ASSERT_TRUE(A && B && A->Children().size() == 1 && B->Children().size() == 1);
    // From (150, 12): "one" lies 1 px above and 50 px aside (10,050), "two" 2 px below, straight down (20,000).
    A->Children()[0]->Pos = {0, 0, 100, 11};
    // Relative to the second cell, which starts at x 100: the run covers 140 .. 160 across and 14
    // .. 24 down.
    B->Children()[0]->Pos = {40, 14, 20, 10};
    TLantraElement* E = P.Table->HitTestText(150, 12);
    ASSERT_TRUE(E);
    // The search returns the text element itself, so the cell is its parent.
    EXPECT_EQ(E->Parent()->GetAttr("id", "?"), "a");
    // Nearer to "two" on its own line.
    E = P.Table->HitTestText(150, 16);
    // This point is inside the run of "two", at distance 0, while "one" ends 5px above it.
    ASSERT_TRUE(E);
    EXPECT_EQ(E->Parent()->GetAttr("id", "?"), "b");
}

// The search of the block around a table goes through the table, which holds its cells in its own
// coordinates: rows 40 px in would otherwise move every cell by their offsets once more.
TEST(TableHitTest, NearestTextInANestedTable)
{
    TTestContainer Host;
    auto Doc = TLantraHtmlDocument::LoadHtml("<!doctype html><style>body{margin:0}td{padding:0}</style><div "
                                             "style='padding:30px'><table style='border-spacing:40px'><tr><td "
                                             "id=a>x<td id=b>y</table></div>",
                                             &Host);
    Doc->Render(1024);
    // Both cells are tried because an offset added twice could still leave one of them the
    // nearest.
    for (const char* Id : {"a", "b"}) {
        SCOPED_TRACE(Id);
        const TLantraRenderItem* Cell = TTablePage::Find(Doc->RootRender(), Doc->GetElementById(Id));
        ASSERT_TRUE(Cell && !Cell->Children().empty());
        // The run's box is taken from the layout rather than written down, so the test does not
        // depend on the font's metrics. Its centre is then a point that has to lead back to the
        // same cell.
        TLantraPosition Run;
        ASSERT_TRUE(ItemBox(*Cell->Children().front(), Run));
        const TLantraElement* E = Doc->RootRender()->HitTestText(Run.X + Run.Width / 2, Run.Y + Run.Height / 2);
        ASSERT_TRUE(E);
        EXPECT_EQ(E->Parent()->GetAttr("id", "?"), Id);
    }
}

TEST(TableHitTest, CellPaddingHitsTheCell)
{
    // 10 of content and 20 of padding on each side make 50, after 10 of spacing.
    TTablePage P("<table id=t style='border-spacing:10px'><tr><td id=a style='padding:20px'" + Size(10, 10) +
                 "></table>");
    // The cell's border box spans 10 .. 60 both ways in the table's content box.
    struct TCase {
        float X, Y;
        const char* Id;
    };
    // The first two points are in the padding at opposite corners. At x 60 the box has ended: its
    // right edge no longer belongs to it, and the row ends there too. The last point lies in the
    // table's spacing.
    const TCase Cases[] = {{12, 12, "a"}, {59, 59, "a"}, {60, 30, "-"}, {5, 5, "-"}};
    for (const TCase& c : Cases) {
        SCOPED_TRACE(std::to_string(c.X) + "," + std::to_string(c.Y));
        TLantraElement* E = P.Table->HitTestLayer(ppBlocks, 0, nullptr, nullptr, c.X, c.Y, c.X, c.Y);
        EXPECT_EQ(E ? E->GetAttr("id", "?") : std::string("-"), c.Id);
    }
    // A filter that refuses the cell finds nothing.
    auto Refuse = [](void*, const TLantraRenderItem*) { return false; };
    // The point is on the cell's content. The filter turns down every item, so the row behind the
    // cell is not returned in its place.
    EXPECT_EQ(P.Table->HitTestLayer(ppBlocks, 0, Refuse, nullptr, 30, 30, 30, 30), nullptr);
}

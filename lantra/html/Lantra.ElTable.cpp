/*
 * Maps the old table attributes to style declarations and passes table-wide settings down to the
 * cells. The table stores rules, cell padding and border as plain text, and each cell looks up its
 * nearest table while mapping its own attributes. The table therefore has to map before its cells
 * do, or they would read empty settings. Rows reach their cells by a second path: the cell reads
 * the align attribute of its parent.
 */
#include "Lantra.ElTable.h"

#include "Lantra.StringId.h"

namespace lantra {

bool TLantraElTable::AppendChild(TLantraElement* Child)
{
    if (!Child) return false;
    switch (Child->TagId()) {
    case lsid_caption:
    case lsid_colgroup:
    case lsid_tbody:
    case lsid_tfoot:
    case lsid_thead:
        return TLantraHtmlTag::AppendChild(Child);
    // A row or cell placed straight under the table is refused; rows need a row group around them.
    default:
        return false;
    }
}

void TLantraElTable::MapAttributes()
{
    MapNonZeroLengthAttribute(lsid_width, Attr("width"));
    MapLengthAttribute(lsid_height, Attr("height"));
    MapPixelAttribute(lsid_border_spacing, Attr("cellspacing"));
    if (!Attr("border").empty()) MapPixelAttributeOr(lsid_border_width, Attr("border"), 1);
    MapColorAttribute(lsid_background_color, Attr("bgcolor"));
    // Automatic side margins centre the table box itself and leave the text inside alone.
    if (SameTextAscii(Attr("align"), "center")) {
        MapProperty(lsid_margin_left, "auto");
        MapProperty(lsid_margin_right, "auto");
    }
    // Frame names the outer sides that stay, so the partial values switch off the others: "hsides"
    // drops left and right, and "above" leaves only the top.
    const std::string Frame = LowerCaseAscii(Attr("frame"));
    if (Frame == "void") {
        MapProperty(lsid_border_style, "none");
    } else if (Frame == "border" || Frame == "box") {
        MapProperty(lsid_border_style, "solid");
    } else if (Frame == "hsides") {
        MapProperty(lsid_border_left_style, "none");
        MapProperty(lsid_border_right_style, "none");
    } else if (Frame == "vsides") {
        MapProperty(lsid_border_top_style, "none");
        MapProperty(lsid_border_bottom_style, "none");
    } else if (Frame == "above") {
        MapProperty(lsid_border_right_style, "none");
        MapProperty(lsid_border_bottom_style, "none");
        MapProperty(lsid_border_left_style, "none");
    } else if (Frame == "below") {
        MapProperty(lsid_border_top_style, "none");
        MapProperty(lsid_border_right_style, "none");
        MapProperty(lsid_border_left_style, "none");
    }
    Rules = LowerCaseAscii(Attr("rules"));
    CellPadding = Attr("cellpadding");
    Border = Attr("border");
    // Collapsing lets the lines of neighbouring cells merge into one.
    if (Rules == "all" || Rules == "rows" || Rules == "cols" || Rules == "groups")
        MapProperty(lsid_border_collapse, "collapse");
}

void TLantraElTr::MapAttributes()
{
    MapLengthAttribute(lsid_height, Attr("height"));
    MapAlignAttribute(Attr("align"));
    MapProperty(lsid_vertical_align, Attr("valign"));
    MapColorAttribute(lsid_background_color, Attr("bgcolor"));
}

TLantraElTable* TLantraElTd::FindTable() const
{
    // The walk stops at the first table, so a cell in a nested table takes the inner table's
    // settings.
    for (TLantraElement* P = Parent(); P; P = P->Parent())
        if (auto* T = dynamic_cast<TLantraElTable*>(P)) return T;
    return nullptr;
}

void TLantraElTd::MapAttributes()
{
    MapNonZeroLengthAttribute(lsid_width, Attr("width"));
    MapNonZeroLengthAttribute(lsid_height, Attr("height"));
    if (!Attr("background").empty()) MapProperty(lsid_background_image, "url('" + Attr("background") + "')");
    MapColorAttribute(lsid_background_color, Attr("bgcolor"));
    const std::string RowAlign = Parent() ? Parent()->GetAttr("align", std::string()) : std::string();
    // The cell's own align wins, then the parent's, then centre for a header cell and left for
    // others. The "\x01" default tells a missing attribute from an empty one, so align="" on the
    // row still counts as given.
    if (HasAttr("align"))
        MapAlignAttribute(Attr("align"));
    else if (Parent() && Parent()->GetAttr("align", "\x01") != "\x01")
        MapAlignAttribute(RowAlign);
    else
        MapProperty(lsid_text_align, TagId() == lsid_th ? "center" : "left");
    MapProperty(lsid_vertical_align, Attr("valign"));
    if (const TLantraElTable* T = FindTable()) {
        if (!T->CellPadding.empty()) MapPixelAttribute(lsid_padding, T->CellPadding);
        // An empty border adds no style, "0" removes the lines, and other values give inset ones.
        if (T->Border == "0")
            MapProperty(lsid_border_style, "none");
        else if (!T->Border.empty())
            MapProperty(lsid_border_style, "inset");
        // Mapped after the border style so that the rules take over the sides they name: border 2
        // with rules "rows" means solid lines at top and bottom and inset ones left and right.
        if (T->Rules == "all") {
            MapProperty(lsid_border, "1px solid");
        } else if (T->Rules == "rows") {
            MapProperty(lsid_border_top, "1px solid");
            MapProperty(lsid_border_bottom, "1px solid");
        } else if (T->Rules == "cols") {
            MapProperty(lsid_border_left, "1px solid");
            MapProperty(lsid_border_right, "1px solid");
        }
    }
}

} // namespace lantra

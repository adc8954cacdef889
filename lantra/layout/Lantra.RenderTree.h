#pragma once
// The document's render tree: building it from the styled elements through their
// CreateRenderItem (the factory below picks the class by computed display), repairing table
// structure with anonymous boxes, and the entry points the document forwards: measure, render
// for a width and paint.

#include <vector>

#include "Lantra.Document.h"
#include "Lantra.RenderItem.h"

namespace lantra {

class TLantraDocument;

// Class references of the displays the element factory maps; the defining units fill them
// (Lantra.RenderClasses.cpp). A nil reference falls back to TLantraRenderBlock for boxes and
// to a plain TLantraRenderItem for table parts, rows and inline content.
extern TLantraRenderItemClass InlineClass; // inline
extern TLantraRenderItemClass TextClass; // inline-text
extern TLantraRenderItemClass TableClass; // table, inline-table
extern TLantraRenderItemClass TablePartClass; // row groups, columns, column groups
extern TLantraRenderItemClass TableRowClass; // table-row
extern TLantraRenderItemClass FlexClass; // flex, inline-flex

// Fills the class references once (Lantra.RenderClasses.cpp) and installs the element factory.
void InstallRenderItemFactory();

// The element factory: the item of the class that matches the element's computed display (none
// gives no item; replaced elements, the form controls, a TLantraRenderInput), table-family items registered with the document, the children's items made
// through their own CreateRenderItem, linked under ParentItem when there is one.
TLantraRenderItem* CreateRenderItemFor(TLantraElement* Element, TLantraRenderItem* ParentItem);
// Links an item an element override made (registered as CreateRenderItemFor would) and makes its
// children's items when WithChildren; answers the item (owned by ParentItem when there is one).
TLantraRenderItem* AdoptRenderItem(TLantraRenderItemPtr Item, TLantraRenderItem* ParentItem, bool WithChildren);

class TLantraRenderTree;
// Gives the document's pointer handling the element under a point of the tree (Lantra.RenderHitTest).
void InstallHitTestHook(TLantraRenderTree& Tree, TLantraDocument& Document);

class TLantraRenderTree {
public:
    explicit TLantraRenderTree(TLantraDocument* Document);
    ~TLantraRenderTree();
    TLantraRenderTree(const TLantraRenderTree&) = delete;
    TLantraRenderTree& operator=(const TLantraRenderTree&) = delete;

    TLantraRenderItem* Root() const { return FRoot.get(); }
    // Builds the tree from the document's root element, fixes tables, prepares it.
    void Build();
    // Frees and builds again (generated content, anonymous elements and fixed boxes dropped).
    void Rebuild();
    void Clear();
    float MeasureWidth(float MaxWidth);
    float Render(float Width);
    void Paint(TLantraCanvas* Canvas, const TLantraPosition& Clip, float X, float Y);

private:
    TLantraDocument* FDocument;
    TLantraRenderItemPtr FRoot;

    bool EnsureBuilt();
    void FixTables();
};

} // namespace lantra

#pragma once
// The least of the layout's render item that the element needs to build a render subtree; the
// formatting contexts derive from it. Items own their children.

#include <memory>
#include <vector>

#include "Lantra.Types.h"

namespace lantra {

class TLantraElement;

// Which layout class displays an element; chosen from the computed display.
enum TLantraRenderKind : uint8_t {
    rkBlock, rkInline, rkText, rkTable, rkTablePart, rkTableRow, rkFlex, rkGrid
};

class TLantraRenderItem {
public:
    TLantraRenderItem(TLantraElement* Element, TLantraRenderKind Kind) : FElement(Element), FKind(Kind) {}
    virtual ~TLantraRenderItem() = default;

    TLantraElement* Element() const { return FElement; }
    TLantraRenderKind Kind() const { return FKind; }
    TLantraRenderItem* Parent() const { return FParent; }
    void SetParent(TLantraRenderItem* P) { FParent = P; }
    const std::vector<std::unique_ptr<TLantraRenderItem>>& Children() const { return FChildren; }
    void AddChild(std::unique_ptr<TLantraRenderItem> Child)
    {
        Child->FParent = this;
        FChildren.push_back(std::move(Child));
    }

    TLantraPosition Pos;
    TLantraMargins Margins, Paddings, Borders;

private:
    TLantraElement* FElement;
    TLantraRenderKind FKind;
    TLantraRenderItem* FParent = nullptr;
    std::vector<std::unique_ptr<TLantraRenderItem>> FChildren;
};

// The layout installs its classes here; without one, plain items record their kind.
using TLantraRenderItemFactory = std::unique_ptr<TLantraRenderItem> (*)(TLantraElement* Element, TLantraRenderKind Kind);
extern TLantraRenderItemFactory RenderItemFactory;

} // namespace lantra

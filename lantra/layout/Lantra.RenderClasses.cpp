// Where every render-item class is made known to the element factory and to block preparation.
// Each area keeps its lines in its own block below, so that the areas' changes merge apart.

#include "Lantra.RenderBlock.h"
#include "Lantra.RenderBlockContext.h"
#include "Lantra.RenderFlex.h"
#include "Lantra.RenderGrid.h"
#include "Lantra.RenderInline.h"
#include "Lantra.RenderInlineContext.h"
#include "Lantra.RenderTable.h"
#include "Lantra.RenderTree.h"

namespace lantra {

void InitRenderClasses()
{
    // block layout
    BlockContextClass = NewRenderItem<TLantraRenderBlockContext>;

    // inline layout
    InlineClass = NewRenderItem<TLantraRenderInline>;
    TextClass = NewRenderItem<TLantraRenderText>;
    InlineContextClass = NewRenderItem<TLantraRenderInlineContext>;

    // flex and grid
    FlexClass = NewRenderItem<TLantraRenderFlex>;
    GridClass = NewRenderItem<TLantraRenderGrid>;

    // tables
    TableClass = NewRenderItem<TLantraRenderTable>;
    TablePartClass = NewRenderItem<TLantraRenderTablePart>;
    TableRowClass = NewRenderItem<TLantraRenderTableRow>;

    // positioned boxes, painting
}

} // namespace lantra

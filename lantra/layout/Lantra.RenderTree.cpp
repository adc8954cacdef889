/*
 * Turns a document's elements into a tree of render items, completes its tables with anonymous
 * boxes, and runs measuring, layout and painting from the root item. Build works in a fixed order:
 * create the items, run FixTables, then PrepareTree, since a table reads its rows and cells from
 * the completed structure. The document's list of table items is shared state: creation fills it,
 * FixTables walks and extends it, and Rebuild empties it. MeasureWidth and Render refresh a stale
 * tree first, while Paint takes the tree and its positions as they are.
 */
#include "Lantra.RenderTree.h"

#include <algorithm>
#include <string>

#include "Lantra.Container.h"
#include "Lantra.CssProperties.h"
#include "Lantra.Document.h"
#include "Lantra.RenderBlock.h"
#include "Lantra.RenderInput.h"

namespace lantra {

// While one of these is null, Make falls back on a plain block or a plain item.
TLantraRenderItemClass InlineClass = nullptr;
TLantraRenderItemClass TextClass = nullptr;
TLantraRenderItemClass TableClass = nullptr;
TLantraRenderItemClass TablePartClass = nullptr;
TLantraRenderItemClass TableRowClass = nullptr;
TLantraRenderItemClass FlexClass = nullptr;

void InitRenderClasses();

namespace {

// The range test relies on the display constants for tables being contiguous; a table display
// added outside the range would not be registered for FixTables.
bool IsTableFamily(uint8_t D)
{
    return D == dispInlineTable || (D >= dispTable && D <= dispTableRowGroup);
}

TLantraRenderItemPtr Make(TLantraRenderItemClass Class, TLantraElement* E, bool Box)
{
    if (Class) return Class(E);
    if (Box) return std::make_unique<TLantraRenderBlock>(E);
    return std::make_unique<TLantraRenderItem>(E);
}

} // namespace

// The render classes are set up once per process, on the first call; the factory pointer is set
// again on every call.
void InstallRenderItemFactory()
{
    static const bool Done = [] {
        InitRenderClasses();
        return true;
    }();
    (void)Done;
    RenderItemFactory = CreateRenderItemFor;
}

// Null means the element gets no item, and its children get none either, because they are created
// only in AdoptRenderItem.
TLantraRenderItem* CreateRenderItemFor(TLantraElement* E, TLantraRenderItem* ParentItem)
{
    const TLantraDisplay D = E->Css().Display;
    if (D == dispNone || D > dispFlowRoot) return nullptr;
    // Form controls: replaced boxes sized by the control; their content is theirs to draw. The
    // picture elements make their own image items.
    if (E->IsReplaced()) return AdoptRenderItem(std::make_unique<TLantraRenderInput>(E), ParentItem, false);
    TLantraRenderItemPtr Item;
    switch (D) {
    case dispInline:
        Item = Make(InlineClass, E, false);
        break;
    case dispInlineText:
        Item = Make(TextClass, E, false);
        break;
    case dispTable:
    case dispInlineTable:
        Item = Make(TableClass, E, true);
        break;
    case dispTableColumn:
    case dispTableColumnGroup:
    case dispTableHeaderGroup:
    case dispTableFooterGroup:
    case dispTableRowGroup:
        Item = Make(TablePartClass, E, true);
        break;
    case dispTableRow:
        Item = Make(TableRowClass, E, true);
        break;
    case dispFlex:
    case dispInlineFlex:
        Item = Make(FlexClass, E, true);
        break;
    case dispGrid:
    case dispInlineGrid:
        Item = Make(GridClass, E, true);
        break;
    default:
        Item = std::make_unique<TLantraRenderBlock>(E);
        break;
    }
    return AdoptRenderItem(std::move(Item), ParentItem, true);
}

// Ownership depends on the parent: with one, the parent owns the item and the result is only a
// reference to it; without one, the caller must take ownership, as Build does with the root. The
// parent link is set before the children are created, so they can already look upwards.
TLantraRenderItem* AdoptRenderItem(TLantraRenderItemPtr Item, TLantraRenderItem* ParentItem, bool WithChildren)
{
    TLantraElement* E = Item->Element();
    TLantraRenderItem* Raw = Item.get();
    if (E && E->Document() && IsTableFamily(E->Css().Display)) E->Document()->RegisterTableItem(Raw);
    Raw->SetParent(ParentItem);
    if (WithChildren && E)
        for (TLantraElement* Child : E->Children()) Child->CreateRenderItem(Raw);
    if (!ParentItem) return Item.release();
    ParentItem->AddChild(std::move(Item));
    return Raw;
}

TLantraRenderTree::TLantraRenderTree(TLantraDocument* Document) : FDocument(Document)
{
    InstallRenderItemFactory();
    InstallHitTestHook(*this, *Document);
}

// Takes the hooks off the document so that it cannot call into a destroyed tree. The document must
// therefore outlive the tree.
TLantraRenderTree::~TLantraRenderTree()
{
    FDocument->HitTestHook = nullptr;
    FDocument->TextHitTestHook = nullptr;
}

void TLantraRenderTree::Clear()
{
    FRoot.reset();
}

void TLantraRenderTree::Build()
{
    TLantraElement* RootElement = FDocument->Root();
    if (!RootElement) return;
    FRoot.reset(RootElement->CreateRenderItem(nullptr));
    FixTables();
    // A root that returns a replacement gives up its place to it; null keeps it.
    if (FRoot)
        if (TLantraRenderItemPtr R = FRoot->PrepareTree()) FRoot = std::move(R);
}

void TLantraRenderTree::Rebuild()
{
    FDocument->ClearStylesInvalid();
    if (!FDocument->Root()) return;
    // Elements hold links to their items, which are dropped before the items are freed.
    for (size_t I = 0; I < FDocument->ElementCount(); ++I) FDocument->ElementAt(I)->ClearRenders();
    FRoot.reset();
    FDocument->ClearFixedBoxes();
    // The list holds plain pointers into the old tree, and FixTables would follow them if they
    // stayed.
    FDocument->ClearTableItems();
    // Anonymous boxes of the previous tree; nothing refers to them once the items are gone.
    for (size_t I = FDocument->ElementCount(); I-- > 0;) {
        // Counting down keeps the indexes still to be visited valid when an element is removed.
        TLantraElement* E = FDocument->ElementAt(I);
        if (!E->IsAnonymous) continue;
        FDocument->ForgetElement(E);
        FDocument->RemoveElement(E);
    }
    Build();
}

namespace {

bool Insignificant(const TLantraRenderItem& I)
{
    return I.Element() && I.Element()->IsInsignificant();
}

bool IsRowGroupLike(uint8_t D)
{
    return D == dispTableRowGroup || D == dispTableHeaderGroup || D == dispTableFooterGroup;
}

// The display a wrapper of Required stands for: a row-group requirement is met by header and
// footer groups too.
bool Meets(uint8_t D, uint8_t Required)
{
    return D == Required || (Required == dispTableRowGroup && IsRowGroupLike(D));
}

// An anonymous box of the given display under Owner's element, registered as a table item.
TLantraRenderItemPtr AnonymousTableBox(TLantraDocument& Doc, TLantraRenderItem& Owner, const char* Name)
{
    TLantraElement* E = AnonymousElementFactory(Owner.Element(), std::string("display:") + Name);
    if (!E) return nullptr;
    TLantraRenderItemPtr Box;
    switch (E->Css().Display) {
    case dispTableCell:
        E->SetTagName("table_cell");
        Box = std::make_unique<TLantraRenderBlock>(E);
        break;
    case dispTable:
    case dispInlineTable:
        Box = Make(TableClass, E, true);
        break;
    case dispTableRow:
        Box = Make(TableRowClass, E, true);
        break;
    default:
        Box = Make(TablePartClass, E, true);
        break;
    }
    // Registration lets later steps of FixTables visit the new box, and its growth of the list is
    // what asks for another round.
    Doc.RegisterTableItem(Box.get());
    return Box;
}

// Moves the children at the given ascending indexes into Box, which takes the place of the first.
void WrapRun(TLantraRenderItem& Item, const std::vector<size_t>& Run, TLantraRenderItemPtr Box)
{
    TLantraRenderItems& Kids = Item.ChildList();
    for (size_t I : Run) Box->AddChild(std::move(Kids[I]));
    // One sweep over the emptied slots, so that wrapping stays linear in the children.
    Kids.erase(std::remove(Kids.begin(), Kids.end(), nullptr), Kids.end());
    Box->SetParent(&Item);
    // Only slots from Run.front() onwards were emptied, so that index still marks the place of the
    // first child moved.
    const size_t At = std::min(Run.front(), Kids.size());
    Kids.insert(Kids.begin() + static_cast<std::ptrdiff_t>(At), std::move(Box));
}

// Runs of children that lack the required display go into anonymous boxes.
void WrapChildren(TLantraDocument& Doc, TLantraRenderItem& Item, uint8_t Required, const char* Name)
{
    std::vector<size_t> Run;
    // After wrapping, the scan resumes just behind the new box. With a group, a cell, a space and
    // a group, the run is 1 and 2; the box lands at 1 and Next becomes 2, where the last group now
    // stands. If no box can be made, Next stays and the scan moves on.
    const auto Flush = [&](size_t& Next) {
        const size_t Start = Run.front();
        if (TLantraRenderItemPtr Box = AnonymousTableBox(Doc, Item, Name)) {
            WrapRun(Item, Run, std::move(Box));
            Next = Start + 1;
        }
        Run.clear();
    };
    size_t I = 0;
    while (I < Item.Children().size()) {
        const TLantraRenderItem& C = *Item.Children()[I];
        const TLantraDisplay D = C.Display();
        if (Meets(D, Required)) {
            ++I;
            if (!Run.empty()) Flush(I);
            continue;
        }
        // Captions and columns belong directly in a table, so they are left out of the run without
        // ending it; rows on either side of a caption share one box.
        const bool Aside = Required == dispTableRowGroup &&
                           (D == dispTableCaption || D == dispTableColumn || D == dispTableColumnGroup);
        // Insignificant content never starts a run, so white space alone gets no box, but inside a
        // run it moves along.
        if (!Aside && (!Insignificant(C) || !Run.empty())) Run.push_back(I);
        ++I;
    }
    if (!Run.empty()) Flush(I);
}

// Gives an item the parent it needs, around it and its like neighbours.
void WrapInParent(TLantraDocument& Doc, TLantraRenderItem& Item, uint8_t Required, const char* Name)
{
    TLantraRenderItem* P = Item.Parent();
    if (!P || Meets(P->Display(), Required)) return;
    const TLantraRenderItems& Kids = P->Children();
    size_t At = 0;
    while (At < Kids.size() && Kids[At].get() != &Item) ++At;
    if (At == Kids.size()) return;
    // In a plain block holding a cell, a space and a cell, the first cell takes all three into one
    // row. When the second cell is visited, its parent already fits and nothing happens.
    const auto Joins = [&](size_t K) { return Insignificant(*Kids[K]) || Kids[K]->Display() == Item.Display(); };
    size_t Lo = At, Hi = At;
    while (Lo > 0 && Joins(Lo - 1)) --Lo;
    while (Hi + 1 < Kids.size() && Joins(Hi + 1)) ++Hi;
    TLantraRenderItemPtr Box = AnonymousTableBox(Doc, *P, Name);
    if (!Box) return;
    std::vector<size_t> Run;
    for (size_t K = Lo; K <= Hi; ++K) Run.push_back(K);
    WrapRun(*P, Run, std::move(Box));
}

} // namespace

// Repeats its four steps until a round adds no box. A lone cell in a block gets a row in the first
// round, a row group in the second and a table in the third; the fourth adds nothing and ends the
// loop.
void TLantraRenderTree::FixTables()
{
    if (!AnonymousElementFactory) return;
    TLantraDocument& Doc = *FDocument;
    const auto Each = [&Doc](auto Step) {
        // Goes by index and reads the size anew each time, because a step may append to the list,
        // which would invalidate iterators.
        for (size_t I = 0; I < Doc.TableItems().size(); ++I) Step(*Doc.TableItems()[I]);
    };
    for (;;) {
        const size_t Before = Doc.TableItems().size();
        Each([&](TLantraRenderItem& T) {
            if (T.Display() == dispTable || T.Display() == dispInlineTable)
                WrapChildren(Doc, T, dispTableRowGroup, "table-row-group");
        });
        Each([&](TLantraRenderItem& T) {
            if (!IsRowGroupLike(T.Display())) return;
            // An inline table is a valid parent too, but Meets compares with the block table only,
            // so without this test its groups would be wrapped in a second table.
            if (T.Parent() && T.Parent()->Display() != dispInlineTable) WrapInParent(Doc, T, dispTable, "table");
            WrapChildren(Doc, T, dispTableRow, "table-row");
        });
        Each([&](TLantraRenderItem& T) {
            if (T.Display() != dispTableRow) return;
            WrapInParent(Doc, T, dispTableRowGroup, "table-row-group");
            WrapChildren(Doc, T, dispTableCell, "table-cell");
        });
        Each([&](TLantraRenderItem& T) {
            if (T.Display() == dispTableCell) WrapInParent(Doc, T, dispTableRow, "table-row");
        });
        if (Doc.TableItems().size() == Before) break;
    }
}

// False means there is nothing to lay out, and the callers then return 0.
bool TLantraRenderTree::EnsureBuilt()
{
    if (!FDocument->Root()) return false;
    if (FDocument->StylesInvalid()) FDocument->RebuildRenderTree();
    return FRoot != nullptr;
}

// A trial layout: it leaves out positioned boxes and does not touch the document's content size. A
// MaxWidth of 0 or less stands for the viewport's width.
float TLantraRenderTree::MeasureWidth(float MaxWidth)
{
    if (!EnsureBuilt()) return 0;
    TLantraPosition Viewport;
    if (FDocument->Container()) FDocument->Container()->GetViewport(Viewport);
    if (MaxWidth <= 0) MaxWidth = Viewport.Width;
    TLantraContainingBlock Cb;
    Cb.Width = MaxWidth;
    Cb.WidthKind = KindFixed;
    Cb.Height = Viewport.Height;
    Cb.HeightKind = KindFixed;
    Cb.SizeMode = SizeMeasuring;
    ++LayoutGeneration();
    const float W = FRoot->Layout(Cb, nullptr, false, 0, 0);
    FRoot->FinishLayoutPass(false);
    return W;
}

float TLantraRenderTree::Render(float Width)
{
    if (!EnsureBuilt()) return 0;
    TLantraPosition Viewport;
    if (FDocument->Container()) FDocument->Container()->GetViewport(Viewport);
    TLantraContainingBlock Cb;
    Cb.Width = Width;
    Cb.WidthKind = KindFixed;
    Cb.Height = Viewport.Height;
    Cb.HeightKind = KindFixed;
    // A new generation number separates this layout from earlier ones, including a measuring pass
    // just before it.
    ++LayoutGeneration();
    const float W = FRoot->Layout(Cb, nullptr, false, 0, 0);
    FRoot->FinishLayoutPass(true);
    if (FRoot->CollectPositioned()) {
        FDocument->ClearFixedBoxes();
        // Boxes around positioned ones are laid out afresh in this pass, so that laying stale
        // content out again at its end moves no box placed here.
        FRoot->MarkPositionedHolders();
        // Switches the reuse off on construction and restores the former setting when the block
        // ends, even if the layout throws.
        struct TStaleOff {
            bool Was = SetStaleLayoutReuse(false);
            ~TStaleOff() { SetStaleLayoutReuse(Was); }
        } StaleOff;
        FRoot->LayoutPositioned(0);
        FRoot->FinishLayoutPass(true);
    }
    TLantraSizeF Size;
    // Measured last, so that the extent is taken after positioned boxes have been laid out.
    FRoot->ContentExtent(Size, 0, 0);
    FDocument->ContentWidth = Size.Width;
    FDocument->ContentHeight = Size.Height;
    return W;
}

// Does no layout of its own, so Render must have run for the positions to be current. The root's
// own box is drawn first, beneath its content.
void TLantraRenderTree::Paint(TLantraCanvas* Canvas, const TLantraPosition& Clip, float X, float Y)
{
    if (!FRoot || !FDocument->Root()) return;
    FDocument->Root()->Draw(Canvas, Clip, FRoot.get(), X, Y);
    FRoot->PaintStackingContext(Canvas, Clip, true, X, Y);
}

} // namespace lantra

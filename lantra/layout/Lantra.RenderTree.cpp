#include "Lantra.RenderTree.h"

#include "Lantra.Container.h"
#include "Lantra.CssProperties.h"
#include "Lantra.Document.h"
#include "Lantra.RenderBlock.h"

namespace lantra {

TLantraRenderItemClass InlineClass = nullptr;
TLantraRenderItemClass TextClass = nullptr;
TLantraRenderItemClass TableClass = nullptr;
TLantraRenderItemClass TablePartClass = nullptr;
TLantraRenderItemClass TableRowClass = nullptr;
TLantraRenderItemClass FlexClass = nullptr;

void InitRenderClasses();

namespace {

bool IsTableFamily(uint8_t D) { return D == dispInlineTable || (D >= dispTable && D <= dispTableRowGroup); }

TLantraRenderItemPtr Make(TLantraRenderItemClass Class, TLantraElement* E, bool Box)
{
    if (Class) return Class(E);
    if (Box) return std::make_unique<TLantraRenderBlock>(E);
    return std::make_unique<TLantraRenderItem>(E);
}

} // namespace

void InstallRenderItemFactory()
{
    static const bool Done = [] {
        InitRenderClasses();
        return true;
    }();
    (void)Done;
    RenderItemFactory = CreateRenderItemFor;
}

TLantraRenderItem* CreateRenderItemFor(TLantraElement* E, TLantraRenderItem* ParentItem)
{
    const uint8_t D = E->Css().Display;
    if (D == dispNone || D > dispFlowRoot) return nullptr;
    TLantraRenderItemPtr Item;
    switch (D) {
    case dispInline: Item = Make(InlineClass, E, false); break;
    case dispInlineText: Item = Make(TextClass, E, false); break;
    case dispTable: case dispInlineTable: Item = Make(TableClass, E, true); break;
    case dispTableColumn: case dispTableColumnGroup: case dispTableHeaderGroup: case dispTableFooterGroup:
    case dispTableRowGroup: Item = Make(TablePartClass, E, true); break;
    case dispTableRow: Item = Make(TableRowClass, E, true); break;
    case dispFlex: case dispInlineFlex: Item = Make(FlexClass, E, true); break;
    case dispGrid: case dispInlineGrid: Item = Make(GridClass, E, true); break;
    default: Item = std::make_unique<TLantraRenderBlock>(E); break;
    }
    return AdoptRenderItem(std::move(Item), ParentItem, true);
}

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

TLantraRenderTree::TLantraRenderTree(TLantraDocument* Document) : FDocument(Document) { InstallRenderItemFactory(); }

TLantraRenderTree::~TLantraRenderTree() = default;

void TLantraRenderTree::Clear() { FRoot.reset(); }

void TLantraRenderTree::Build()
{
    TLantraElement* RootElement = FDocument->Root();
    if (!RootElement) return;
    FRoot.reset(RootElement->CreateRenderItem(nullptr));
    FixTables();
    if (FRoot)
        if (TLantraRenderItemPtr R = FRoot->PrepareTree()) FRoot = std::move(R);
}

void TLantraRenderTree::Rebuild()
{
    FDocument->ClearStylesInvalid();
    if (!FDocument->Root()) return;
    for (size_t I = 0; I < FDocument->ElementCount(); ++I) FDocument->ElementAt(I)->ClearRenders();
    FRoot.reset();
    FDocument->ClearFixedBoxes();
    FDocument->ClearTableItems();
    // Anonymous boxes of the previous tree; nothing refers to them once the items are gone.
    for (size_t I = FDocument->ElementCount(); I-- > 0;) {
        TLantraElement* E = FDocument->ElementAt(I);
        if (!E->IsAnonymous) continue;
        FDocument->ForgetElement(E);
        FDocument->RemoveElement(E);
    }
    Build();
}

void TLantraRenderTree::FixTables() {}

bool TLantraRenderTree::EnsureBuilt()
{
    if (!FDocument->Root()) return false;
    if (FDocument->StylesInvalid()) FDocument->RebuildRenderTree();
    return FRoot != nullptr;
}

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
    return FRoot->Layout(Cb, nullptr, false, 0, 0);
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
    const float W = FRoot->Layout(Cb, nullptr, false, 0, 0);
    if (FRoot->CollectPositioned()) {
        FDocument->ClearFixedBoxes();
        FRoot->LayoutPositioned(0);
    }
    TLantraSizeF Size;
    FRoot->ContentExtent(Size, 0, 0);
    FDocument->ContentWidth = Size.Width;
    FDocument->ContentHeight = Size.Height;
    return W;
}

void TLantraRenderTree::Paint(TLantraCanvas* Canvas, const TLantraPosition& Clip, float X, float Y)
{
    if (!FRoot || !FDocument->Root()) return;
    FDocument->Root()->Draw(Canvas, Clip, FRoot.get(), X, Y);
    FRoot->PaintStackingContext(Canvas, Clip, true, X, Y);
}

} // namespace lantra

// Node records, their counters, creation on demand and deletion.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"
#include "Ramulo.Rendering.h"
#include "Ramulo.Worker.h"

#include "Lantra.Bitmap.h"

#include <cstdlib>
#include <cstring>

namespace ramulo {

namespace {
// Height of a new node before the constructor passes it through Scale96ToFont; the scaled result
// becomes FDefaultNodeHeight.
constexpr uint32_t DefaultHeight96 = 25;
}

// The order matters: FDefaultNodeHeight must be set before CreateRootRecord copies it into the
// root, and the root must exist before UpdateVerticalRange reads its height.
TRamuloBaseTree::TRamuloBaseTree()
{
    FOptions = std::make_unique<TRamuloCustomTreeOptions>(this);
    FRenderer = std::make_unique<TTreeRenderer>();
    FDefaultNodeHeight = static_cast<uint32_t>(Scale96ToFont(DefaultHeight96));
    CreateRootRecord(0);
    FHeader = std::make_unique<TRamuloHeader>(*this);
    WorkerAddReference();
    UpdateVerticalRange();
}

// Validation is stopped before any node goes away. toReadOnly has to be off because both Clear and
// DeleteChildren return early on a read-only tree, and FDestroying is not set until Clear is done.
TRamuloBaseTree::~TRamuloBaseTree()
{
    StopValidation();
    // The destructor must free every node even in a read-only tree.
    auto Misc = FOptions->MiscOptions();
    Misc.Exclude(toReadOnly);
    FOptions->SetMiscOptions(Misc);
    WorkerReleaseReference();
    Clear();
    FDestroying = true;
    FHeader.reset();
    // The root comes from calloc or realloc, not from the node pool, so it is released with free.
    std::free(FRoot);
}

// --- records ----------------------------------------------------------------------------------

size_t TRamuloBaseTree::NodeRecordSize() const
{
    // A record is the node header, then the internal area from ReserveInternalData, then the user
    // data. A data size of -1 (not yet asked for) counts as 0 here, which is why CreateNodeRecord
    // settles it first.
    return sizeof(TRamuloNode) + FInternalDataSize + static_cast<size_t>(FNodeDataSize > 0 ? FNodeDataSize : 0);
}

namespace {
// Records per pool block. It also serves as the "last block is full" mark for UsedInLast.
constexpr size_t PoolBlockRecords = 4096;
}

// Hands out one zeroed record. Released records are reused first; otherwise the next slot of the
// last block is taken, and a new block is added when that one is full. All records of the pool
// share one size, so a different size is accepted only while no record is live.
void* TRamuloBaseTree::TNodePool::Allocate(size_t Size)
{
    if (Size != RecordSize) {
        // The size only changes while no record lives (the data size setter clears first).
        if (Live != 0) throw ERamuloTreeError("Node record size changed while nodes exist");
        Blocks.clear();
        FreeList = nullptr;
        RecordSize = Size;
        // Marking the last block as full makes the next allocation push a fresh block, since
        // Blocks is now empty.
        UsedInLast = PoolBlockRecords;
    }
    void* r;
    if (FreeList) {
        r = FreeList;
        // A free record holds the pointer to the next free one in its own first bytes, so the list
        // needs no memory of its own.
        std::memcpy(&FreeList, r, sizeof(void*));
    } else {
        if (UsedInLast == PoolBlockRecords) {
            Blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(RecordSize * PoolBlockRecords));
            UsedInLast = 0;
        }
        r = Blocks.back().get() + RecordSize * UsedInLast++;
    }
    // Needed for both sources: a new block is uninitialized, and a reused record still holds its
    // list link and old contents. Callers rely on null links, empty states and zero user data.
    std::memset(r, 0, RecordSize);
    ++Live;
    return r;
}

// Puts the record at the head of the free list, so it is the next one Allocate returns. Its first
// bytes are overwritten at once, and any pointer still held to it would soon refer to a different
// node. The memory stays in its block.
void TRamuloBaseTree::TNodePool::Release(void* Record)
{
    std::memcpy(Record, &FreeList, sizeof(void*));
    FreeList = Record;
    --Live;
}

// Builds an unlinked node that counts itself: TotalCount 1 and a total height equal to its own. It
// is visible but not initialized; InitNode does that later, when the node is first needed.
PRamuloNode TRamuloBaseTree::CreateNodeRecord()
{
    // -1 means the size is still unknown. The handler's answer is stored, so the record size stays
    // the same for the nodes that follow.
    if (FNodeDataSize == -1) FNodeDataSize = DoGetNodeDataSize();
    auto* n = static_cast<PRamuloNode>(FPool.Allocate(NodeRecordSize()));
    n->TotalCount = 1;
    n->NodeHeight = static_cast<uint16_t>(FDefaultNodeHeight);
    n->TotalHeight = FDefaultNodeHeight;
    n->States = {vsVisible};
    n->Align = 50;
    return n;
}

// Allocates the hidden root, or enlarges it after the internal area has grown. OldSize matters
// only in the second case, where the bytes beyond it are zeroed. The root carries no user data
// area.
void TRamuloBaseTree::CreateRootRecord(size_t OldSize)
{
    const size_t Size = sizeof(TRamuloNode) + FInternalDataSize;
    if (!FRoot) {
        FRoot = static_cast<PRamuloNode>(std::calloc(1, Size));
        if (!FRoot) throw std::bad_alloc();
    } else {
        auto* Grown = static_cast<PRamuloNode>(std::realloc(FRoot, Size));
        if (!Grown) throw std::bad_alloc();
        // FRoot is replaced only after the check, because a failed realloc leaves the old block
        // valid.
        FRoot = Grown;
        if (Size > OldSize) std::memset(reinterpret_cast<char*>(FRoot) + OldSize, 0, Size - OldSize);
        // realloc may move the block, so the top-level nodes must be pointed at the new address.
        for (PRamuloNode c = FRoot->FirstChild; c; c = c->NextSibling) c->Parent = FRoot;
    }
    FRoot->Parent = nullptr;
    // The root is its own sibling on both sides. A loop that runs along NextSibling until null
    // must therefore start at a child, not at the root.
    FRoot->PrevSibling = FRoot;
    FRoot->NextSibling = FRoot;
    FRoot->States = {vsInitialized, vsExpanded, vsHasChildren, vsVisible};
    FRoot->NodeHeight = static_cast<uint16_t>(FDefaultNodeHeight);
    FRoot->TotalHeight = FDefaultNodeHeight;
    FRoot->TotalCount = 1;
    FRoot->Align = 50;
}

void TRamuloBaseTree::ReplaceOptions(std::unique_ptr<TRamuloCustomTreeOptions> Options)
{
    // AssignTo has to run while the old options still exist; the move assignment below destroys
    // them.
    FOptions->AssignTo(*Options);
    FOptions = std::move(Options);
}

// Returns the byte offset, from the start of a node record, of the newly reserved area. Sizes are
// rounded up to a multiple of 8: asking for 5 reserves 8, and asking for 9 reserves 16. After a
// first call with 9, a second call gets an offset 16 higher.
uint32_t TRamuloBaseTree::ReserveInternalData(uint32_t Size)
{
    const uint32_t Offset = static_cast<uint32_t>(sizeof(TRamuloNode)) + FInternalDataSize;
    // Taken before FInternalDataSize grows, so CreateRootRecord knows where the new bytes begin.
    const size_t OldSize = sizeof(TRamuloNode) + FInternalDataSize;
    FInternalDataSize += (Size + 7) & ~7u;
    CreateRootRecord(OldSize);
    return Offset;
}

// The data size is part of the record size, so existing nodes cannot be kept. They are cleared and
// the same number of top-level nodes is created again; deeper levels and user data are not
// restored. While loading, the value is just stored.
void TRamuloBaseTree::SetNodeDataSize(int32_t Value)
{
    if (Value < -1) Value = -1;
    if (Value == FNodeDataSize) return;
    if (Loading) {
        FNodeDataSize = Value;
        return;
    }
    const uint32_t Count = FRoot->ChildCount;
    Clear();
    FNodeDataSize = Value;
    SetRootNodeCount(Count);
}

// Adds a difference to the node and to each ancestor up to the root, whose null Parent ends the
// loop. With Relative false, Value is the new total: setting a node from 4 to 1 gives a difference
// of -3 for the whole chain.
void TRamuloBaseTree::AdjustTotalCount(PRamuloNode Node, int64_t Value, bool Relative)
{
    const int64_t Diff = Relative ? Value : Value - Node->TotalCount;
    if (Diff == 0) return;
    for (PRamuloNode Run = Node; Run; Run = Run->Parent) {
        Run->TotalCount = static_cast<uint32_t>(Run->TotalCount + Diff);
        ++FWork.AncestorSteps;
    }
}

// Works like AdjustTotalCount, but stops climbing where the change can't be seen. The node itself
// is changed first; its parent follows only if the node is visible and the parent is expanded. If
// A is expanded inside a collapsed B, a new 20-high child of A adds 20 to A and nothing to B.
void TRamuloBaseTree::AdjustTotalHeight(PRamuloNode Node, int64_t Value, bool Relative)
{
    const int64_t Diff = Relative ? Value : Value - Node->TotalHeight;
    if (Diff != 0) {
        PRamuloNode Run = Node;
        for (;;) {
            Run->TotalHeight = static_cast<uint64_t>(static_cast<int64_t>(Run->TotalHeight) + Diff);
            ++FWork.AncestorSteps;
            if (!Run->States.Has(vsVisible) || Run == FRoot || !Run->Parent || !Run->Parent->States.Has(vsExpanded))
                break;
            Run = Run->Parent;
        }
    }
    UpdateVerticalRange();
}

// The root's total includes its own height, which is never shown, so it is taken off again. With a
// root of 25 and three nodes of 25, the total is 100 and the range is 75 plus the bottom space.
// The total is first raised to at least one default height.
void TRamuloBaseTree::UpdateVerticalRange()
{
    if (FRoot->TotalHeight < FDefaultNodeHeight) FRoot->TotalHeight = FDefaultNodeHeight;
    FRangeY = static_cast<int64_t>(FRoot->TotalHeight) + FBottomSpace - FRoot->NodeHeight;
}

void TRamuloBaseTree::SetBottomSpace(int32_t Value)
{
    if (Value == FBottomSpace) return;
    FBottomSpace = Value;
    UpdateVerticalRange();
    UpdateVerticalScrollBar(true);
}

// --- accessors --------------------------------------------------------------------------------

uint32_t TRamuloBaseTree::GetChildCount(PRamuloNode Node) const
{
    return RootOr(Node)->ChildCount;
}

// The root is internal, so a top-level node reports null as its parent, just as null and the root
// do.
PRamuloNode TRamuloBaseTree::GetNodeParent(PRamuloNode Node) const
{
    if (!Node || Node == FRoot || Node->Parent == FRoot) return nullptr;
    return Node->Parent;
}

bool TRamuloBaseTree::GetHasChildren(PRamuloNode Node) const
{
    return RootOr(Node)->States.Has(vsHasChildren);
}

bool TRamuloBaseTree::ReadOnly() const
{
    return FOptions->MiscOptions().Has(toReadOnly);
}

void TRamuloBaseTree::Repaint()
{
    if (FWindow && FUpdateCount == 0) FWindow->Invalidate();
}

// Nothing is invalidated during an update; the code that ends the update has to take care of
// painting.
void TRamuloBaseTree::InvalidateNode(PRamuloNode Node)
{
    if (!FWindow || FUpdateCount > 0 || !Node || Node == FRoot) return;
    const TRect r = GetDisplayRect(Node, NoColumn, false);
    if (!r.IsEmpty()) FWindow->InvalidateRect(r);
}

// Invalidates from the top of the node down to the bottom of the client area. For null, the root
// or a node that is not fully visible, Top stays 0 and the whole client area is taken.
void TRamuloBaseTree::InvalidateToBottom(PRamuloNode Node)
{
    if (!FWindow || FUpdateCount > 0) return;
    TRect r{0, 0, ClientWidthOf(), FWindow->ClientHeight()};
    if (Node && Node != FRoot && GetFullyVisible(Node))
        r.Top = static_cast<int32_t>(GetNodeTop(Node)) + FOffsetY + HeaderHeightShown();
    if (r.Top < r.Bottom) FWindow->InvalidateRect(r);
}

// Sorting without a column (NoColumn) makes sense only when a compare handler decides the order; a
// real column needs no such handler here.
bool TRamuloBaseTree::AutoSortWanted() const
{
    if (!FOptions->AutoOptions().Has(toAutoSort)) return false;
    const TColumnIndex c = FHeader->SortColumn();
    return c >= 0 || (c == NoColumn && OnCompareNodes);
}

// Does nothing inside an update, so callers that raise FUpdateCount can finish filling a node
// before it is sorted.
void TRamuloBaseTree::AutoSortChildren(PRamuloNode Node)
{
    if (FUpdateCount == 0 && AutoSortWanted()) Sort(Node, FHeader->SortColumn(), FHeader->SortDirection(), true);
}

// --- creation ---------------------------------------------------------------------------------

void TRamuloBaseTree::SetRootNodeCount(uint32_t Value)
{
    // While loading, ChildCount only stores the wanted number and no nodes exist for it.
    // tsNeedRootCountUpdate tells Loaded to create them.
    if (Loading) {
        FRoot->ChildCount = Value;
        DoStateChange({tsNeedRootCountUpdate});
        return;
    }
    if (Value == FRoot->ChildCount) return;
    BeginUpdate();
    try {
        StopValidation();
        SetChildCount(FRoot, Value);
    } catch (...) {
        // The handler keeps BeginUpdate and EndUpdate paired; otherwise the tree would stay locked
        // after an exception.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// Ends loading: creates the top-level nodes whose number SetRootNodeCount stored, then settles the
// main column and column positions. Mirroring comes last so that it works on the stored positions
// once they are applied.
void TRamuloBaseTree::Loaded()
{
    Loading = false;
    if (HasState(tsNeedRootCountUpdate) && FRoot->ChildCount != 0) {
        DoStateChange({}, {tsNeedRootCountUpdate});
        const uint32_t Count = FRoot->ChildCount;
        // ChildCount must go back to 0, because SetChildCount compares against it and would find
        // nothing to add.
        FRoot->ChildCount = 0;
        // SetChildCount refuses to work on a read-only tree, so the option is lifted for the
        // creation and then put back.
        auto Misc = FOptions->MiscOptions();
        const bool WasReadOnly = Misc.Has(toReadOnly);
        Misc.Exclude(toReadOnly);
        FOptions->SetMiscOptions(Misc);
        BeginUpdate();
        SetChildCount(FRoot, Count);
        EndUpdate();
        if (WasReadOnly) FOptions->SetMiscOptions(Misc + TRamuloMiscOptions{toReadOnly});
    } else {
        DoStateChange({}, {tsNeedRootCountUpdate});
    }
    FHeader->SetMainColumn(FHeader->MainColumn());
    FHeader->Columns().ApplyStoredPositions();
    if (MirrorsColumns()) FHeader->Columns().MirrorOrder(true);
}

bool TRamuloBaseTree::MirrorsColumns() const
{
    return FOptions->AutoOptions().Has(toAutoBidiColumnOrdering) && BiDiMode == bdRightToLeft;
}

void TRamuloBaseTree::SetBiDiMode(TBiDiMode Value)
{
    if (Value == BiDiMode) return;
    BiDiMode = Value;
    if (FOptions->AutoOptions().Has(toAutoBidiColumnOrdering)) FHeader->Columns().MirrorOrder(MirrorsColumns());
    FHeader->RepaintHeader();
}

// Brings a node to the given number of children; null means the root. 0 deletes them all, a larger
// number appends new nodes at the end, a smaller one deletes from the end, and an equal one
// returns without any notification. Going from 2 to 5 creates nodes with indexes 2, 3 and 4.
void TRamuloBaseTree::SetChildCount(PRamuloNode Node, uint32_t NewChildCount)
{
    Node = RootOr(Node);
    if (ReadOnly()) return;
    const uint32_t Old = Node->ChildCount;
    if (NewChildCount == 0) {
        DeleteChildren(Node, false);
    } else if (NewChildCount > Old) {
        StopValidation();
        uint32_t Index = Node->LastChild ? Node->LastChild->Index + 1 : 0;
        if (!Node->LastChild) Node->States.Include(vsHasChildren);
        Node->States.Exclude(vsAllChildrenHidden);
        // The child list changes, so an earlier height measurement of this node no longer counts.
        Node->States.Exclude(vsHeightMeasured);
        const bool Variable = FOptions->MiscOptions().Has(toVariableNodeHeight);
        uint64_t HeightSum = 0;
        const uint32_t Added = NewChildCount - Old;
        for (uint32_t i = 0; i < Added; ++i) {
            PRamuloNode Child = CreateNodeRecord();
            Child->Index = Index++;
            Child->PrevSibling = Node->LastChild;
            if (Node->LastChild) Node->LastChild->NextSibling = Child;
            Child->Parent = Node;
            Node->LastChild = Child;
            if (!Node->FirstChild) Node->FirstChild = Child;
            if (Variable) {
                // The handler gets the default height as its starting value and may change it;
                // without a handler it stays.
                int32_t h = Child->NodeHeight;
                DoMeasureItem(Child, h);
                Child->NodeHeight = static_cast<uint16_t>(h);
                Child->TotalHeight = Child->NodeHeight;
            }
            HeightSum += Child->NodeHeight;
        }
        // A collapsed node's total height leaves out its children, so heights and the visible
        // count change only when it is expanded. TotalCount changes in both cases.
        if (Node->States.Has(vsExpanded)) {
            AdjustTotalHeight(Node, static_cast<int64_t>(HeightSum), true);
            if (GetFullyVisible(Node)) FVisibleCount += Added;
        }
        AdjustTotalCount(Node, Added, true);
        Node->ChildCount = NewChildCount;
        AutoSortChildren(Node);
        InvalidateCache();
    } else if (NewChildCount < Old) {
        while (Node->ChildCount > NewChildCount) DeleteNode(Node->LastChild, true);
    } else {
        return;
    }
    // Inside an update this is skipped, and whoever ends the update does it once for all changes.
    if (FUpdateCount == 0) {
        ValidateCache();
        UpdateScrollBars(true);
        Repaint();
    }
    StructureChange(Node == FRoot ? nullptr : Node, crChildAdded);
}

// Asks the OnInitNode handler for the initial states and applies them. Flags are only added:
// leaving out ivsDisabled on a second run does not enable the node again.
void TRamuloBaseTree::InitNode(PRamuloNode Node)
{
    TRamuloNodeInitStates Initial;
    if (Node->States.Has(vsInitialized)) Initial.Include(ivsReInit);
    // Set before the handler runs, so that a handler calling AddChild on this very node does not
    // start InitNode again.
    Node->States.Include(vsInitialized);
    DoInitNode(Node->Parent == FRoot ? nullptr : Node->Parent, Node, Initial);
    if (Initial.Has(ivsDisabled)) Node->States.Include(vsDisabled);
    if (Initial.Has(ivsHasChildren)) Node->States.Include(vsHasChildren);
    if (Initial.Has(ivsSelected)) {
        PRamuloNode One = Node;
        InternalAddToSelection(&One, 1, false);
    }
    if (Initial.Has(ivsMultiline)) Node->States.Include(vsMultiline);
    // A newly filtered node loses only its own height: with 25 of its own and 75 in total, it
    // keeps 50 for its children. If filtered nodes are shown, heights stay as they are.
    if (Initial.Has(ivsFiltered) && !Node->States.Has(vsFiltered)) {
        Node->States.Include(vsFiltered);
        if (!FOptions->PaintOptions().Has(toShowFilteredNodes)) {
            AdjustTotalHeight(Node, -static_cast<int64_t>(Node->NodeHeight), true);
            if (GetFullyVisible(Node)) --FVisibleCount;
            UpdateScrollBars(true);
        }
    }
    // A collapsed node that should be expanded is toggled. One that is already expanded, but whose
    // handler left out ivsExpanded, is not collapsed here; its children are asked for again.
    if (Node->States.Has(vsExpanded) != Initial.Has(ivsExpanded)) {
        if (Initial.Has(ivsExpanded))
            ToggleNode(Node);
        else if (Node->States.Has(vsHasChildren))
            InitChildren(Node);
    }
}

// Asks the handler how many children the node should have and creates or removes nodes to match.
// The current count is passed in, so a handler that doesn't set it changes nothing. Without a
// handler, existing children stay.
void TRamuloBaseTree::InitChildren(PRamuloNode Node)
{
    if (!Node || Node == FRoot || !Node->States.Has(vsHasChildren) || !OnInitChildren) return;
    const uint32_t Count = DoInitChildren(Node, Node->ChildCount);
    SetChildCount(Node, Count);
    // Without this, ValidateNode would see "has children" with a count of 0 and ask again each
    // time.
    if (Count == 0) Node->States.Exclude(vsHasChildren);
}

// 0 stands for "no data", which the zeroed record already holds. Both callers create the node
// first, so a data size of -1 has been resolved by the time it is checked here.
void TRamuloBaseTree::StoreUserData(PRamuloNode Node, uint64_t UserData)
{
    if (UserData == 0) return;
    if (FNodeDataSize < 8)
        throw ERamuloTreeError("Cannot set initial user data because there is not enough user data space allocated.");
    std::memcpy(GetNodeData(Node), &UserData, 8);
}

// Appends one child and returns it, or null in a read-only tree. The parent is initialized first,
// since its handler may itself create children.
PRamuloNode TRamuloBaseTree::AddChild(PRamuloNode Parent, uint64_t UserData)
{
    if (ReadOnly()) return nullptr;
    Parent = RootOr(Parent);
    if (!Parent->States.Has(vsInitialized)) InitNode(Parent);
    // Raising the count keeps SetChildCount from sorting and painting yet. The user data is stored
    // afterwards, and a compare handler must not see the node without it.
    ++FUpdateCount;
    try {
        SetChildCount(Parent, Parent->ChildCount + 1);
    } catch (...) {
        --FUpdateCount;
        throw;
    }
    --FUpdateCount;
    Parent->States.Exclude(vsAllChildrenHidden);
    // Must be read before the sorting below, after which the new node may no longer be the last
    // child.
    PRamuloNode Result = Parent->LastChild;
    StoreUserData(Result, UserData);
    InvalidateCache();
    if (FUpdateCount == 0) {
        ValidateCache();
        if (HasState(tsStructureChangePending)) DeliverStructureChange();
        AutoSortChildren(Parent);
        InvalidateToBottom(Parent);
        UpdateVerticalScrollBar(true);
    }
    return Result;
}

PRamuloNode TRamuloBaseTree::InsertNode(PRamuloNode Node, TRamuloNodeAttachMode Mode, uint64_t UserData)
{
    if (Mode == amNoWhere) return nullptr;
    Node = RootOr(Node);
    PRamuloNode Result = CreateNodeRecord();
    // The root has no real siblings, so inserting before or after it becomes adding the first or
    // last top-level node.
    if (Node == FRoot) {
        if (Mode == amInsertBefore) Mode = amAddChildFirst;
        if (Mode == amInsertAfter) Mode = amAddChildLast;
    }
    if ((Mode == amAddChildFirst || Mode == amAddChildLast) && !Node->States.Has(vsInitialized)) InitNode(Node);
    StopValidation();
    ConnectNode(Result, Node, Mode);
    InvalidateCache();
    StoreUserData(Result, UserData);
    if (FUpdateCount == 0) {
        // The list that got the new node is sorted: the parent's for the two sibling modes,
        // otherwise that of Node itself.
        AutoSortChildren(Mode == amInsertBefore || Mode == amInsertAfter ? Node->Parent : Node);
        ValidateCache();
        UpdateScrollBars(true);
        InvalidateToBottom(Mode == amInsertBefore ? Result : Node);
    }
    StructureChange(Result, crNodeAdded);
    return Result;
}

// Links a node, possibly with a whole subtree, into the tree and updates counts, heights and the
// visible count of its new ancestors. amAddChildFirst does not write PrevSibling and
// amAddChildLast does not write NextSibling, so these must be null on entry, as they are in a
// fresh record.
void TRamuloBaseTree::ConnectNode(PRamuloNode Node, PRamuloNode Destination, TRamuloNodeAttachMode Mode)
{
    PRamuloNode Parent = nullptr;
    switch (Mode) {
    case amInsertBefore:
        Parent = Destination->Parent;
        Node->PrevSibling = Destination->PrevSibling;
        Node->NextSibling = Destination;
        Node->Parent = Parent;
        Node->Index = Destination->Index;
        if (Node->PrevSibling)
            Node->PrevSibling->NextSibling = Node;
        else
            Parent->FirstChild = Node;
        Destination->PrevSibling = Node;
        // The new node has taken Destination's index, so Destination and all after it move up by
        // one: inserting before index 1 of 0, 1, 2 gives the old nodes 0, 2, 3.
        for (PRamuloNode r = Destination; r; r = r->NextSibling) ++r->Index;
        break;
    case amInsertAfter:
        Parent = Destination->Parent;
        Node->PrevSibling = Destination;
        Node->NextSibling = Destination->NextSibling;
        Node->Parent = Parent;
        if (Node->NextSibling)
            Node->NextSibling->PrevSibling = Node;
        else
            Parent->LastChild = Node;
        Destination->NextSibling = Node;
        Node->Index = Destination->Index + 1;
        for (PRamuloNode r = Node->NextSibling; r; r = r->NextSibling) ++r->Index;
        break;
    case amAddChildFirst: {
        Parent = Destination;
        Node->Parent = Parent;
        Node->NextSibling = Parent->FirstChild;
        if (Parent->FirstChild)
            Parent->FirstChild->PrevSibling = Node;
        else
            Parent->LastChild = Node;
        Parent->FirstChild = Node;
        uint32_t i = 0;
        for (PRamuloNode r = Node; r; r = r->NextSibling) r->Index = i++;
        break;
    }
    case amAddChildLast:
        Parent = Destination;
        Node->Parent = Parent;
        Node->PrevSibling = Parent->LastChild;
        Node->Index = Parent->LastChild ? Parent->LastChild->Index + 1 : 0;
        if (Parent->LastChild)
            Parent->LastChild->NextSibling = Node;
        else
            Parent->FirstChild = Node;
        Parent->LastChild = Node;
        break;
    case amNoWhere:
        return;
    }
    ++Parent->ChildCount;
    Parent->States.Include(vsHasChildren);
    // The totals of the node are used, not 1 and its own height, because it may bring descendants
    // with it.
    AdjustTotalCount(Parent, Node->TotalCount, true);
    if (Parent->States.Has(vsExpanded) && Node->States.Has(vsVisible)) {
        AdjustTotalHeight(Parent, Node->TotalHeight, true);
        if (Parent == FRoot || GetFullyVisible(Parent))
            FVisibleCount += CountVisibleChildren(Node) + (IsEffectivelyVisible(Node) ? 1 : 0);
    }
    Node->States.Exclude(vsChecking);
    Node->States.Exclude(vsDeleting);
    Node->States.Exclude(vsClearing);
    // One visible child is enough to clear the flag. A hidden child sets it only when it is the
    // sole child; with others present, the flag already describes them and stays.
    if (Parent != FRoot) {
        if (IsEffectivelyVisible(Node))
            Parent->States.Exclude(vsAllChildrenHidden);
        else if (Parent->ChildCount == 1)
            Parent->States.Include(vsAllChildrenHidden);
    }
}

// Setting true only promises children; the nodes are created when InitChildren is called for the
// node. Setting false also deletes the existing ones.
void TRamuloBaseTree::SetHasChildren(PRamuloNode Node, bool Value)
{
    if (!Node || ReadOnly()) return;
    if (Value) {
        Node->States.Include(vsHasChildren);
    } else {
        Node->States.Exclude(vsHasChildren);
        DeleteChildren(Node, false);
    }
    InvalidateNode(Node);
}

// vsInitialized is left set, so InitNode tells the handler through ivsReInit that this is a
// repeat. Null or the root does something only when Recursive is set.
void TRamuloBaseTree::ReinitNode(PRamuloNode Node, bool Recursive)
{
    if (Node && Node != FRoot) {
        Node->States.Exclude(vsChecking);
        Node->States.Exclude(vsDeleting);
        Node->States.Exclude(vsHeightMeasured);
        InitNode(Node);
        if (Recursive) ReinitChildren(Node, true);
    } else if (Recursive) {
        ReinitChildren(nullptr, true);
    }
}

void TRamuloBaseTree::ReinitChildren(PRamuloNode Node, bool Recursive)
{
    Node = RootOr(Node);
    if (Node != FRoot) InitChildren(Node);
    for (PRamuloNode c = Node->FirstChild; c;) {
        // The next sibling is read before any handler runs for this child.
        PRamuloNode Next = c->NextSibling;
        ReinitNode(c, Recursive);
        c = Next;
    }
}

// Initializes the node if that hasn't happened yet. With Recursive it also creates promised
// children and goes through the whole subtree, so the entire tree is built when started at the
// root.
void TRamuloBaseTree::ValidateNode(PRamuloNode Node, bool Recursive)
{
    Node = RootOr(Node);
    if (Node != FRoot && !Node->States.Has(vsInitialized)) InitNode(Node);
    if (Recursive) {
        // vsHasChildren with a count of 0 means children were promised but not created.
        if (Node->States.Has(vsHasChildren) && Node->ChildCount == 0) InitChildren(Node);
        for (PRamuloNode c = Node->FirstChild; c; c = c->NextSibling) ValidateNode(c, true);
    }
}

// Unlike ValidateNode, it leaves Node itself uninitialized. The direct children are validated in
// either case; Recursive decides about the levels below.
void TRamuloBaseTree::ValidateChildren(PRamuloNode Node, bool Recursive)
{
    Node = RootOr(Node);
    if (Node->States.Has(vsHasChildren) && Node->ChildCount == 0) InitChildren(Node);
    for (PRamuloNode c = Node->FirstChild; c; c = c->NextSibling) ValidateNode(c, Recursive);
}

// Returns a node to its state before initialization, so its handler is asked again when it is next
// needed. Null or the root clears the whole tree.
void TRamuloBaseTree::ResetNode(PRamuloNode Node)
{
    if (!Node || Node == FRoot) {
        Clear();
        return;
    }
    // Called before the deletion, so the handler can still see the children.
    DoReset(Node);
    DeleteChildren(Node, false);
    Node->States -= {vsInitialized, vsChecking, vsDeleting, vsExpanded, vsHasChildren, vsHeightMeasured};
    InvalidateNode(Node);
}

// --- deletion ---------------------------------------------------------------------------------

void TRamuloBaseTree::DeleteNode(PRamuloNode Node, bool Reindex)
{
    if (!Node || Node == FRoot || ReadOnly()) return;
    PRamuloNode Parent = Node->Parent;
    // vsClearing on the parent means DeleteChildren is running there. It does the notification,
    // cache and scroll bar work once for all children, so that work is skipped here.
    const bool WasClearing = Parent->States.Has(vsClearing);
    if (!WasClearing) StructureChange(Parent == FRoot ? nullptr : Parent, crChildDeleted);
    // UpdateScrollBars may move the view; the saved offsets show whether a full repaint is needed
    // instead of the partial one.
    const int32_t OldX = FOffsetX, OldY = FOffsetY;
    if (Node->States.Has(vsSelected)) {
        if (FUpdateCount > 0) {
            InternalRemoveFromSelection(Node);
        } else {
            // Synchronous mode is on just for this removal, and an outer caller that had already
            // set it keeps it.
            const bool WasSynch = HasState(tsSynchMode);
            FStates.Include(tsSynchMode);
            RemoveFromSelection(Node);
            if (!WasSynch) FStates.Exclude(tsSynchMode);
            InvalidateToBottom(Parent);
        }
    } else {
        InvalidateToBottom(Parent);
    }
    if (HasState(tsHint)) {
        // The hint window keeps the node it shows and paints it again on demand.
        if (FWindow) FWindow->CancelHint();
        DoStateChange({}, {tsHint});
    }
    if (!WasClearing) StopValidation();
    // The order is fixed: descendants first, then unlinking, which still needs the node's counts
    // and links, and the record last.
    DeleteChildren(Node, false);
    DisconnectNode(Node, false, Reindex);
    FreeNodeRecord(Node);
    if (!WasClearing) {
        if (Parent != FRoot) UpdateHiddenChildrenFlag(Parent);
        InvalidateCache();
        if (FUpdateCount == 0) {
            ValidateCache();
            UpdateScrollBars(true);
            if (OldX != FOffsetX || OldY != FOffsetY) Repaint();
        }
    }
}

// Takes a node out of its parent's list and out of the totals of its ancestors, without freeing
// it. KeepFocus leaves the focus on the node even though it is unlinked. Without Reindex, the
// following siblings keep their old indexes and a later call must correct them.
void TRamuloBaseTree::DisconnectNode(PRamuloNode Node, bool KeepFocus, bool Reindex)
{
    PRamuloNode Parent = Node->Parent;
    if (Node == FFocusedNode && !KeepFocus) {
        DoFocusNode(nullptr, false);
        DoFocusChange(nullptr, FFocusedColumn);
    }
    if (Node == FRangeAnchor) ResetRangeAnchor();
    const bool Deleting = Node->States.Has(vsDeleting);
    if (Parent != FRoot && !Parent->States.Has(vsClearing)) {
        if (FUpdateCount > 0) FStates.Include(tsUpdateHiddenChildrenNeeded);
    }
    // The node's parent is being emptied by DeleteChildren, which resets links and totals in one
    // go, so doing it for each child would be wasted and would count twice.
    if (Deleting) return;
    Node->States.Exclude(vsChecking);
    // Expansion and visibility are read before anything changes. Removing the last child clears
    // vsExpanded on the parent, yet that child's height must still be subtracted.
    const bool WasExpanded = Parent->States.Has(vsExpanded);
    const bool FullyVisible = GetFullyVisible(Node);
    const uint32_t VisibleHere = FullyVisible ? CountVisibleChildren(Node) + (IsEffectivelyVisible(Node) ? 1 : 0) : 0;
    --Parent->ChildCount;
    if (Parent->ChildCount == 0) {
        Parent->States.Exclude(vsHasChildren);
        Parent->States.Exclude(vsAllChildrenHidden);
        if (Parent != FRoot && WasExpanded) Parent->States.Exclude(vsExpanded);
    }
    AdjustTotalCount(Parent, -static_cast<int64_t>(Node->TotalCount), true);
    if (WasExpanded && Node->States.Has(vsVisible))
        AdjustTotalHeight(Parent, -static_cast<int64_t>(Node->TotalHeight), true);
    FVisibleCount -= VisibleHere;
    if (Node->PrevSibling)
        Node->PrevSibling->NextSibling = Node->NextSibling;
    else
        Parent->FirstChild = Node->NextSibling;
    if (Node->NextSibling)
        Node->NextSibling->PrevSibling = Node->PrevSibling;
    else
        Parent->LastChild = Node->PrevSibling;
    // The following siblings are numbered on from the removed index: taking 1 out of 0, 1, 2, 3
    // turns 2 and 3 into 1 and 2.
    if (Reindex) {
        uint32_t i = Node->Index;
        for (PRamuloNode r = Node->NextSibling; r; r = r->NextSibling) r->Index = i++;
    }
    if (Parent != FRoot && !Parent->States.Has(vsClearing) && FUpdateCount == 0) UpdateHiddenChildrenFlag(Parent);
}

// Clears each tree field that still refers to the node, then gives the record back. The pool
// reuses the record for the next node, so a field missed here would silently point to a different
// one. Any new field that holds a node must be added to this list.
void TRamuloBaseTree::FreeNodeRecord(PRamuloNode Node)
{
    if (FFocusedNode == Node) FFocusedNode = nullptr;
    if (FRangeAnchor == Node) FRangeAnchor = nullptr;
    if (FLastChangedNode == Node) FLastChangedNode = nullptr;
    if (FLastStructureChangeNode == Node) FLastStructureChangeNode = nullptr;
    if (FNextNodeToSelect == Node) FNextNodeToSelect = nullptr;
    if (FLastSearchNode == Node) FLastSearchNode = nullptr;
    if (HotNode == Node) HotNode = nullptr;
    if (HotButtonNode == Node) HotButtonNode = nullptr;
    if (DropTargetNode == Node) DropTargetNode = nullptr;
    if (FCheckNode == Node) {
        FCheckNode = nullptr;
        DoStateChange({}, {tsKeyCheckPending});
    }
    const bool AlwaysSelect = FOptions->SelectionOptions().Has(toAlwaysSelectNode);
    if (AlwaysSelect && FUpdateCount == 0 && FSelectionCount > 0 && FSelection[0] == Node) {
        // The parent is proposed as the next selection, unless a candidate was already chosen. A
        // top-level node offers null.
        if (!FNextNodeToSelect) FNextNodeToSelect = Node->Parent == FRoot ? nullptr : Node->Parent;
    }
    // Nodes that were never initialized get no OnFreeNode call unless flagged for it. The handler
    // must run before Release, while the user data is still intact.
    if (Node->States.Has(vsInitialized) || Node->States.Has(vsOnFreeNodeCallRequired)) DoFreeNode(Node);
    FPool.Release(Node);
    // Done after the release, so the freed node can't be picked again.
    if (AlwaysSelect && FUpdateCount == 0) EnsureNodeSelected();
}

// Deletes all descendants from the last child to the first. Children carry vsDeleting and the
// parent vsClearing, so DeleteNode and DisconnectNode skip their per-node bookkeeping, and links
// and totals are reset here once at the end.
void TRamuloBaseTree::DeleteChildren(PRamuloNode Node, bool ResetHasChildren)
{
    if (!Node || Node->ChildCount == 0 || ReadOnly()) {
        if (Node && ResetHasChildren) Node->States.Exclude(vsHasChildren);
        return;
    }
    ++FUpdateCount;
    const bool WasRoot = Node == FRoot;
    try {
        StopValidation();
        const bool ParentVisible = WasRoot || (GetFullyVisible(Node) && Node->States.Has(vsExpanded));
        Node->States.Include(vsClearing);
        for (PRamuloNode Child = Node->LastChild; Child;) {
            PRamuloNode Prev = Child->PrevSibling;
            // DisconnectNode returns early for children marked vsDeleting, so the visible count
            // has to be lowered here.
            if (ParentVisible && IsEffectivelyVisible(Child)) --FVisibleCount;
            Child->States.Include(vsDeleting);
            if (Prev) Prev->NextSibling = nullptr;
            DeleteNode(Child, true);
            Child = Prev;
        }
    } catch (...) {
        Node->States.Exclude(vsClearing);
        --FUpdateCount;
        throw;
    }
    Node->States.Exclude(vsClearing);
    if (ResetHasChildren) Node->States.Exclude(vsHasChildren);
    if (!WasRoot) Node->States.Exclude(vsExpanded);
    Node->ChildCount = 0;
    Node->FirstChild = Node->LastChild = nullptr;
    if (WasRoot) {
        FRoot->TotalHeight = FDefaultNodeHeight;
        FRoot->TotalCount = 1;
        UpdateVerticalRange();
    } else if (!Node->States.Has(vsDeleting)) {
        AdjustTotalHeight(Node, IsEffectivelyFiltered(Node) ? 0 : Node->NodeHeight, false);
        // Only the node itself remains: a total of 6 becomes 1, and -5 is passed on to all
        // ancestors.
        AdjustTotalCount(Node, 1, false);
    }
    --FUpdateCount;
    InvalidateCache();
    if (FUpdateCount == 0) {
        CompactSelection();
        ValidateCache();
        UpdateScrollBars(true);
        Repaint();
    }
    StructureChange(WasRoot ? nullptr : Node, crChildDeleted);
}

// A read-only tree is left alone unless it is being destroyed. Focus and anchor are set to null
// before the deletion, so DisconnectNode raises no focus change for each node that goes.
void TRamuloBaseTree::Clear()
{
    if (ReadOnly() && !FDestroying) return;
    BeginUpdate();
    try {
        StopValidation();
        InternalClearSelection();
        FFocusedNode = FRangeAnchor = FLastChangedNode = FLastStructureChangeNode = FNextNodeToSelect = nullptr;
        DeleteChildren(FRoot, true);
        FOffsetX = FOffsetY = 0;
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TRamuloBaseTree::DeleteSelectedNodes()
{
    if (FSelectionCount == 0 || ReadOnly()) return;
    BeginUpdate();
    try {
        // A copy is needed, because each deletion changes the selection itself.
        std::vector<PRamuloNode> Nodes = GetSortedSelection(true);
        for (size_t i = Nodes.size(); i-- > 0;) {
            // Nodes are deleted from back to front, and renumbering waits for the last one of each
            // run with the same parent. With 1 and 3 selected among 0 to 4, deleting 3 leaves
            // index 4 alone; deleting 1 then renumbers 2 and 4 to 1 and 2.
            const bool Reindex = i == 0 || Nodes[i - 1]->Parent != Nodes[i]->Parent;
            DeleteNode(Nodes[i], Reindex);
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// --- dispatchers ------------------------------------------------------------------------------

int32_t TRamuloBaseTree::DoGetNodeDataSize()
{
    // Without a handler each node gets 8 bytes, exactly what StoreUserData needs.
    int32_t Size = 8;
    if (OnGetNodeDataSize) OnGetNodeDataSize(*this, Size);
    return Size;
}
void TRamuloBaseTree::DoInitNode(PRamuloNode Parent, PRamuloNode Node, TRamuloNodeInitStates& States)
{
    if (OnInitNode) OnInitNode(*this, Parent, Node, States);
}
uint32_t TRamuloBaseTree::DoInitChildren(PRamuloNode Node, uint32_t ChildCount)
{
    // The handler changes the count by reference; otherwise the value passed in is returned.
    if (OnInitChildren) OnInitChildren(*this, Node, ChildCount);
    return ChildCount;
}
void TRamuloBaseTree::DoFreeNode(PRamuloNode Node)
{
    if (OnFreeNode) OnFreeNode(*this, Node);
}
void TRamuloBaseTree::DoReset(PRamuloNode Node)
{
    if (OnResetNode) OnResetNode(*this, Node);
}
bool TRamuloBaseTree::DoExpanding(PRamuloNode Node)
{
    // Without a handler expanding is allowed; a handler can refuse it by setting Allowed to false.
    bool Allowed = true;
    if (OnExpanding) OnExpanding(*this, Node, Allowed);
    return Allowed;
}
bool TRamuloBaseTree::DoCollapsing(PRamuloNode Node)
{
    bool Allowed = true;
    if (OnCollapsing) OnCollapsing(*this, Node, Allowed);
    return Allowed;
}
void TRamuloBaseTree::DoExpanded(PRamuloNode Node)
{
    if (OnExpanded) OnExpanded(*this, Node);
}
void TRamuloBaseTree::DoCollapsed(PRamuloNode Node)
{
    if (OnCollapsed) OnCollapsed(*this, Node);
}
void TRamuloBaseTree::DoMeasureItem(PRamuloNode Node, int32_t& NodeHeight)
{
    if (OnMeasureItem) OnMeasureItem(*this, nullptr, Node, NodeHeight);
}
void TRamuloBaseTree::DoStructureChange(PRamuloNode Node, TChangeReason Reason)
{
    if (OnStructureChange) OnStructureChange(*this, Node, Reason);
}
void TRamuloBaseTree::DoAddToSelection(PRamuloNode Node)
{
    if (OnAddToSelection) OnAddToSelection(*this, Node);
}
void TRamuloBaseTree::DoRemoveFromSelection(PRamuloNode Node)
{
    if (OnRemoveFromSelection) OnRemoveFromSelection(*this, Node);
}
void TRamuloBaseTree::DoFocusChange(PRamuloNode Node, TColumnIndex Column)
{
    if (OnFocusChanged) OnFocusChanged(*this, Node, Column);
}
bool TRamuloBaseTree::DoChecking(PRamuloNode Node, TCheckState& NewState)
{
    // A read-only tree refuses the change without asking the handler.
    if (ReadOnly()) return false;
    bool Allowed = true;
    if (OnChecking) OnChecking(*this, Node, NewState, Allowed);
    return Allowed;
}
void TRamuloBaseTree::DoChecked(PRamuloNode Node)
{
    if (OnChecked) OnChecked(*this, Node);
}
void TRamuloBaseTree::DoScroll(int32_t DeltaX, int32_t DeltaY)
{
    if (OnScroll) OnScroll(*this, DeltaX, DeltaY);
}
void TRamuloBaseTree::DoShowScrollBar(TScrollBarKind Bar, bool Show)
{
    if (OnShowScrollBar) OnShowScrollBar(*this, Bar, Show);
}
void TRamuloBaseTree::DoUpdating(TRamuloUpdateState State)
{
    if (OnUpdating) OnUpdating(*this, State);
}
void TRamuloBaseTree::DoStartOperation(TRamuloOperationKind Kind)
{
    if (OnStartOperation) OnStartOperation(*this, Kind);
}
void TRamuloBaseTree::DoEndOperation(TRamuloOperationKind Kind)
{
    if (OnEndOperation) OnEndOperation(*this, Kind);
}

// --- states -----------------------------------------------------------------------------------

TRamuloTreeStates WorkerBitsToStates(uint32_t Bits)
{
    TRamuloTreeStates s;
    if (Bits & wsStopValidation) s.Include(tsStopValidation);
    if (Bits & wsUseCache) s.Include(tsUseCache);
    if (Bits & wsValidating) s.Include(tsValidating);
    if (Bits & wsValidationNeeded) s.Include(tsValidationNeeded);
    return s;
}

// Reverse of WorkerBitsToStates. Just these four states have a worker bit and all others are
// dropped, so a new shared state must be added to both functions.
uint32_t StatesToWorkerBits(TRamuloTreeStates States)
{
    uint32_t Bits = 0;
    if (States.Has(tsStopValidation)) Bits |= wsStopValidation;
    if (States.Has(tsUseCache)) Bits |= wsUseCache;
    if (States.Has(tsValidating)) Bits |= wsValidating;
    if (States.Has(tsValidationNeeded)) Bits |= wsValidationNeeded;
    return Bits;
}

TRamuloTreeStates TRamuloBaseTree::States() const
{
    platform::TCriticalSectionGuard g(FStatesLock);
    return FStates;
}

// Applies both sets under the lock; a state given in both ends up off. The handler is called only
// if something really changes, while the lock is held and before FStates is updated, so it still
// finds the old states there.
void TRamuloBaseTree::DoStateChange(TRamuloTreeStates Enter, TRamuloTreeStates Leave)
{
    platform::TCriticalSectionGuard g(FStatesLock);
    if (OnStateChange && (!(Enter - FStates).Empty() || Leave.Intersects(FStates))) OnStateChange(*this, Enter, Leave);
    FStates = FStates + Enter - Leave;
}

void TRamuloBaseTree::HandleWorkerState(uint32_t EnterBits, uint32_t LeaveBits)
{
    DoStateChange(WorkerBitsToStates(EnterBits), WorkerBitsToStates(LeaveBits));
}

// Attaches another window, or none for null. Validation and the old window's timers are stopped
// before the pointer changes, since afterwards the old window can't be reached from here.
void TRamuloBaseTree::SetWindow(TTreeWindow* Window)
{
    if (Window == FWindow) return;
    StopValidation();
    if (FWindow) {
        FWindow->StopTimer(5);
        FWindow->StopTimer(6);
    }
    FWindow = Window;
    if (FWindow) {
        if (FHeader->Options().Has(hoAutoResize)) FHeader->Columns().FitAutoSizeColumn(true);
        UpdateScrollBars(true);
    }
}

} // namespace ramulo

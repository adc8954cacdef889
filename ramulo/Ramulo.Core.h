#pragma once
// The tree and list control's model: node records and their counters, creation on demand,
// deletion, expansion and heights, navigation and the background position cache, options, states
// and events, scrolling and update locking, selection and focus, sorting and check states.
// Columns and the header are in Ramulo.Header.h. Nothing here paints; the window the tree lives
// in is reached through TTreeWindow, so the whole model runs in host tests.

#include "Ramulo.Painting.h"
#include "Ramulo.Types.h"
#include "Rtl.Exception.h"
#include "Rtl.Threads.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ramulo {

class TRamuloBaseTree;
class TRamuloHeader;
class TTreeRenderer;
} // namespace ramulo
namespace lantra {
class TLantraBitmap;
}
namespace platform {
class TObject;
class TPopupMenu;
} // namespace platform
namespace ramulo {

class ERamuloTreeError : public platform::Exception {
public:
    using platform::Exception::Exception;
};

// --- node record ------------------------------------------------------------------------------

enum TRamuloNodeState : uint8_t {
    vsInitialized,
    vsChecking,
    vsDisabled,
    vsDeleting,
    vsExpanded,
    vsHasChildren,
    vsVisible,
    vsSelected,
    vsOnFreeNodeCallRequired,
    vsAllChildrenHidden,
    vsClearing,
    vsMultiline,
    vsHeightMeasured,
    vsToggling,
    vsFiltered
};
using TRamuloNodeStates = TSet<TRamuloNodeState, uint16_t>;

enum TCheckState : uint8_t {
    csUncheckedNormal,
    csUncheckedPressed,
    csCheckedNormal,
    csCheckedPressed,
    csMixedNormal,
    csMixedPressed
};
enum TCheckType : uint8_t { ctNone, ctTriStateCheckBox, ctCheckBox, ctRadioButton };

inline bool IsChecked(TCheckState s)
{
    return s == csCheckedNormal || s == csCheckedPressed;
}
inline bool IsUnchecked(TCheckState s)
{
    return s == csUncheckedNormal || s == csUncheckedPressed;
}
inline bool IsMixed(TCheckState s)
{
    return s == csMixedNormal || s == csMixedPressed;
}

// The fixed part of every record; the internal and user data areas follow it in one allocation.
struct TRamuloNode {
    uint32_t Index;
    uint32_t ChildCount;
    uint16_t NodeHeight;
    TRamuloNodeStates States;
    uint8_t Align;
    TCheckState CheckState;
    TCheckType CheckType;
    uint8_t Reserved;
    uint32_t TotalCount;
    // 64-bit: millions of tall rows pass 2^32 pixels.
    uint64_t TotalHeight;
    TRamuloNode* Parent;
    TRamuloNode* PrevSibling;
    TRamuloNode* NextSibling;
    TRamuloNode* FirstChild;
    TRamuloNode* LastChild;
};
static_assert(sizeof(TRamuloNode) % 8 == 0, "data areas must stay 8-byte aligned");
using PRamuloNode = TRamuloNode*;

// --- options ----------------------------------------------------------------------------------

enum TRamuloPaintOption : uint8_t {
    toHideFocusRect,
    toHideSelection,
    toHotTrack,
    toPopupMode,
    toShowButtons,
    toShowDropmark,
    toShowHorzGridLines,
    toShowRoot,
    toShowRootTreeLines,
    toShowTreeLines,
    toShowVertGridLines,
    toThemeAware,
    toUseBlendedImages,
    toGhostedIfUnfocused,
    toFullVertGridLines,
    toAlwaysHideSelection,
    toUseBlendedSelection,
    toChildrenAbove,
    toFixedIndent,
    toShowFilteredNodes
};
using TRamuloPaintOptions = TSet<TRamuloPaintOption, uint32_t>;
enum TRamuloAnimationOption : uint8_t { toAnimatedToggle, toAdvancedAnimatedToggle };
using TRamuloAnimationOptions = TSet<TRamuloAnimationOption, uint8_t>;
enum TRamuloAutoOption : uint8_t {
    toAutoDropExpand,
    toAutoExpand,
    toAutoScroll,
    toAutoScrollOnExpand,
    toAutoSort,
    toAutoSpanColumns,
    toAutoTristateTracking,
    toAutoHideButtons,
    toAutoDeleteMovedNodes,
    toAutoChangeScale,
    toAutoFreeOnCollapse,
    toAutoBidiColumnOrdering
};
using TRamuloAutoOptions = TSet<TRamuloAutoOption, uint16_t>;
enum TRamuloSelectionOption : uint8_t {
    toDisableDrawSelection,
    toExtendedFocus,
    toFullRowSelect,
    toLevelSelectConstraint,
    toMiddleClickSelect,
    toMultiSelect,
    toRightClickSelect,
    toSiblingSelectConstraint,
    toCenterScrollIntoView,
    toSimpleDrawSelection,
    toAlwaysSelectNode,
    toRestoreSelection
};
using TRamuloSelectionOptions = TSet<TRamuloSelectionOption, uint16_t>;
enum TRamuloMiscOption : uint8_t {
    toCheckSupport,
    toFullRepaintOnResize,
    toGridExtensions,
    toToggleOnDblClick,
    toReadOnly,
    toVariableNodeHeight,
    toFullRowDrag,
    toNodeHeightResize,
    toNodeHeightDblClickResize,
    toReverseFullExpandHotKey
};
using TRamuloMiscOptions = TSet<TRamuloMiscOption, uint16_t>;

class TRamuloCustomTreeOptions {
public:
    explicit TRamuloCustomTreeOptions(TRamuloBaseTree* Owner) : FOwner(Owner) {}
    virtual ~TRamuloCustomTreeOptions() = default;

    static constexpr TRamuloPaintOptions DefaultPaintOptions = TRamuloPaintOptions::FromBits(6833);
    static constexpr TRamuloAutoOptions DefaultAutoOptions = TRamuloAutoOptions::FromBits(857);
    static constexpr TRamuloSelectionOptions DefaultSelectionOptions = TRamuloSelectionOptions::FromBits(580);
    static constexpr TRamuloMiscOptions DefaultMiscOptions = TRamuloMiscOptions::FromBits(10);

    TRamuloPaintOptions PaintOptions() const { return FPaintOptions; }
    TRamuloAnimationOptions AnimationOptions() const { return FAnimationOptions; }
    TRamuloAutoOptions AutoOptions() const { return FAutoOptions; }
    TRamuloSelectionOptions SelectionOptions() const { return FSelectionOptions; }
    TRamuloMiscOptions MiscOptions() const { return FMiscOptions; }
    void SetPaintOptions(TRamuloPaintOptions Value);
    void SetAnimationOptions(TRamuloAnimationOptions Value);
    void SetAutoOptions(TRamuloAutoOptions Value);
    void SetSelectionOptions(TRamuloSelectionOptions Value);
    void SetMiscOptions(TRamuloMiscOptions Value);
    // Copies the five sets onto Dest through its setters, so their effects happen on its tree.
    virtual void AssignTo(TRamuloCustomTreeOptions& Dest) const;

private:
    TRamuloBaseTree* FOwner;
    TRamuloPaintOptions FPaintOptions = DefaultPaintOptions;
    TRamuloAnimationOptions FAnimationOptions;
    TRamuloAutoOptions FAutoOptions = DefaultAutoOptions;
    TRamuloSelectionOptions FSelectionOptions = DefaultSelectionOptions;
    TRamuloMiscOptions FMiscOptions = DefaultMiscOptions;
};

// --- tree states ------------------------------------------------------------------------------

enum TRamuloTreeState : uint8_t {
    tsCancelHintAnimation,
    tsChangePending,
    tsCheckPropagation,
    tsCollapsing,
    tsToggleFocusedSelection,
    tsClearPending,
    tsDrawSelPending,
    tsDrawSelecting,
    tsExpanding,
    tsNodeHeightTracking,
    tsNodeHeightTrackPending,
    tsHint,
    tsInAnimation,
    tsIncrementalSearching,
    tsIncrementalSearchPending,
    tsIterating,
    tsKeyCheckPending,
    tsLeftButtonDown,
    tsMiddleButtonDown,
    tsRightButtonDown,
    tsLeftDblClick,
    tsMiddleDblClick,
    tsRightDblClick,
    tsMouseCheckPending,
    tsNeedRootCountUpdate,
    tsPainting,
    tsPopupMenuShown,
    tsScrolling,
    tsScrollPending,
    tsSizing,
    tsStopValidation,
    tsStructureChangePending,
    tsSynchMode,
    tsThumbTracking,
    tsWheelScrolling,
    tsToggling,
    tsUpdateHiddenChildrenNeeded,
    tsUpdating,
    tsUseCache,
    tsUserDragObject,
    tsUseThemes,
    tsValidating,
    tsPreviouslySelectedLocked,
    tsValidationNeeded,
    tsDragging,
    tsDragPending,
    tsDragFinished,
    tsWindowCreating,
    TreeStateCount
};
static_assert(TreeStateCount == 48);
using TRamuloTreeStates = TSet<TRamuloTreeState, uint64_t>;

// The worker's state message: WM_APP + 32, WParam the states to enter, LParam those to leave.
constexpr uint32_t WorkerStateMessage = 0x8020;
enum : uint32_t { wsStopValidation = 1, wsUseCache = 2, wsValidating = 4, wsValidationNeeded = 8 };
TRamuloTreeStates WorkerBitsToStates(uint32_t Bits);
uint32_t StatesToWorkerBits(TRamuloTreeStates States);

// --- enumerations of events -------------------------------------------------------------------

enum TRamuloNodeInitState : uint8_t {
    ivsDisabled,
    ivsExpanded,
    ivsHasChildren,
    ivsMultiline,
    ivsSelected,
    ivsFiltered,
    ivsReInit
};
using TRamuloNodeInitStates = TSet<TRamuloNodeInitState, uint8_t>;
enum TChangeReason : uint8_t {
    crIgnore,
    crAccumulated,
    crChildAdded,
    crChildDeleted,
    crNodeAdded,
    crNodeCopied,
    crNodeMoved
};
enum TRamuloNodeAttachMode : uint8_t { amNoWhere, amInsertBefore, amInsertAfter, amAddChildFirst, amAddChildLast };
enum TSortDirection : uint8_t { sdAscending, sdDescending, sdNone };
enum TRamuloUpdateState : uint8_t { usBegin, usBeginSynch, usSynch, usEndSynch, usEnd, usUpdate };
enum TRamuloOperationKind : uint8_t { okAutoFitColumns, okGetMaxColumnWidth, okSortNode, okSortTree };
enum TRamuloDensity : uint8_t { vdCompact, vdStandard, vdExpanded };
enum TScrollBarKind : uint8_t { sbHorizontal, sbVertical };
enum TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth, ssAutoHorizontal, ssAutoVertical, ssAutoBoth };
enum TRamuloScrollBarStyle : uint8_t { sbmRegular, sbm3D };

using TColumnIndex = int32_t;
using TColumnPosition = uint32_t;
constexpr TColumnIndex NoColumn = -1;
constexpr TColumnIndex InvalidColumn = -2;

// Scroll-bar codes of the window's scroll messages (SB_LINEUP ... SB_ENDSCROLL).
enum TScrollCode : uint8_t {
    scLineUp,
    scLineDown,
    scPageUp,
    scPageDown,
    scThumbPosition,
    scThumbTrack,
    scTop,
    scBottom,
    scEndScroll
};

// --- hit testing and keys ---------------------------------------------------------------------

enum THitPosition : uint8_t {
    hiAbove,
    hiBelow,
    hiNowhere,
    hiOnItem,
    hiOnItemButton,
    hiOnItemButtonExact,
    hiOnItemCheckbox,
    hiOnItemIndent,
    hiOnItemLabel,
    hiOnItemLeft,
    hiOnItemRight,
    hiOnNormalIcon,
    hiOnStateIcon,
    hiToLeft,
    hiToRight,
    hiUpperSplitter,
    hiLowerSplitter
};
using THitPositions = TSet<THitPosition, uint32_t>;
struct THitInfo {
    PRamuloNode HitNode = nullptr;
    THitPositions HitPositions;
    TColumnIndex HitColumn = NoColumn;
    TPoint HitPoint;
};
enum TRamuloImageKind : uint8_t { ikNormal, ikSelected, ikState, ikOverlay };

enum TShiftStateBit : uint8_t { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle };
using TShiftState = TSet<TShiftStateBit, uint8_t>;
// Virtual key codes of the window's key messages.
enum : uint16_t {
    vkBack = 8,
    vkTab = 9,
    vkEscape = 27,
    vkSpace = 32,
    vkPrior = 33,
    vkNext = 34,
    vkEnd = 35,
    vkHome = 36,
    vkLeft = 37,
    vkUp = 38,
    vkRight = 39,
    vkDown = 40,
    vkApps = 93,
    vkMultiply = 106,
    vkAdd = 107,
    vkSubtract = 109,
    vkDivide = 111,
    vkF1 = 112
};
enum TRamuloIncrementalSearch : uint8_t { isAll, isNone, isInitializedOnly, isVisibleOnly };
enum TRamuloSearchDirection : uint8_t { sdForward, sdBackward };
enum TRamuloSearchStart : uint8_t { ssAlwaysStartOver, ssLastHit, ssFocusedNode };

// --- the tree's window, as the model needs it -------------------------------------------------

struct TScrollBarInfo {
    bool Shown = false;
    bool Enabled = true;
    int32_t Min = 0, Max = 0, Page = 0, Pos = 0;
};

// What the tree asks of its window. The Windows control implements it over its HWND; tests use a
// fake. A tree without one behaves as a tree whose window was not made yet.
class TTreeWindow {
public:
    virtual ~TTreeWindow() = default;
    // Client size of the window, header included.
    virtual int32_t ClientWidth() const = 0;
    virtual int32_t ClientHeight() const = 0;
    virtual void Invalidate() = 0;
    virtual void InvalidateRect(const TRect& R) = 0;
    virtual void ScrollContent(int32_t DX, int32_t DY, const TRect& Clip) = 0;
    virtual void SetScrollBar(TScrollBarKind Bar, const TScrollBarInfo& Info, bool Repaint) = 0;
    virtual int32_t TrackPosition(TScrollBarKind Bar) = 0;
    virtual bool StartTimer(uint32_t Id, uint32_t Elapse) = 0;
    virtual bool StopTimer(uint32_t Id) = 0;
    // Called on the worker thread; returns once the main thread has handled the state change
    // (the tree's HandleWorkerState).
    virtual void SendWorkerState(uint32_t Enter, uint32_t Leave) = 0;
    // Called on the main thread while it waits for the worker: delivers pending state messages.
    virtual void ServiceWorkerMessages() = 0;
    virtual bool Focused() const { return false; }
    // System metrics the scrolling needs.
    virtual int32_t WheelScrollLines() const { return 3; }
    virtual int32_t HorizontalScrollBarHeight() const { return 17; }
    virtual int32_t VerticalScrollBarWidth() const { return 17; }
    // The mouse cursor in client coordinates.
    virtual TPoint CursorPos() const { return {}; }
    // The application's beep, for a search that found nothing.
    virtual void Beep() {}
    // The character the keyboard layout gives Key (0 when none): "*+-/" act as the keypad's.
    virtual char KeyCharacter(uint16_t) const { return 0; }
    virtual bool CanFocus() const { return false; }
    virtual void SetFocus() {}
    // Mouse capture: taken by the tree's window, or held by any window of the thread.
    virtual void SetCapture(bool) {}
    virtual bool MouseCaptured() const { return false; }
    // The component library's services of the control.
    virtual platform::TPopupMenu* PopupMenu() const { return nullptr; }
    // Shows Menu for the tree at P (client coordinates) and returns once it closed.
    virtual void PopupMenuAt(platform::TPopupMenu*, TPoint) {}
    virtual bool HintsEnabled() const { return false; }
    virtual std::string HintText() const { return {}; }
    virtual void CancelHint() {}
    // Focused, or on the active form of an active application.
    virtual bool IsActive() const { return Focused(); }
    virtual void SetTreeCursor(int16_t) {}
    virtual bool ScreenCursorIsDefault() const { return true; }
    virtual int32_t DragThreshold() const { return 4; }
    // Asks the library to begin a drag once the mouse moves beyond the threshold.
    virtual void BeginDrag() {}
    // The tree's own release message for Button at the cursor (after a drag ended).
    virtual void SendButtonUp(uint8_t) {}
    virtual void UpdateWindow() {}
    // The millisecond clock.
    virtual uint32_t TickMs() const { return 0; }
    // Returns once the clock has reached Tick (compared with wrap-around).
    virtual void WaitUntil(uint32_t) {}
    // The application is shutting down; a running animation stops.
    virtual bool Terminating() const { return false; }
    // The expand/collapse animation draws on the window itself: moves the pixels of Scroll by DY,
    // keeping every change inside Clip, and fills a rectangle with a colour.
    virtual void ScrollPixels(int32_t, const TRect&, const TRect&) {}
    virtual void FillPixels(const TRect&, TColor) {}
    // The window's outer size and frame, for the header band in window coordinates.
    struct TFrame {
        int32_t Width = 0, Height = 0;
        int32_t FrameThickness = 0; // one side of the window frame
        int32_t BorderWidth = 0;
    };
    virtual TFrame Frame() const { return {ClientWidth(), ClientHeight(), 0, 0}; }
};

// --- hints ------------------------------------------------------------------------------------

enum TRamuloHintMode : uint8_t { hmDefault, hmHint, hmHintAndDefault, hmTooltip };
enum TRamuloHintKind : uint8_t { vhkText, vhkOwnerDraw };
enum TRamuloTooltipLineBreakStyle : uint8_t { hlbDefault, hlbForceSingleLine, hlbForceMultiLine };

// The component library's hint information record, in the tree's client coordinates.
struct TTreeHintInfo {
    TPoint CursorPos;
    TRect CursorRect;
    TPoint HintPos;
    int32_t HintMaxWidth = 0;
    std::string HintStr;
    bool TreeHintWindow = false; // the window class is the tree's
};

// What the tree's hint window shows.
struct TRamuloHintData {
    TRamuloBaseTree* Tree = nullptr;
    PRamuloNode Node = nullptr;
    TColumnIndex Column = NoColumn;
    TRamuloHintKind HintKind = vhkText;
    TRect HintRect; // the owner-drawn hint's size
    std::string HintText;
    bool Tooltip = false;
    TRamuloTooltipLineBreakStyle LineBreakStyle = hlbDefault;
    TTreeHintInfo* HintInfo = nullptr;
};

// Cursors by the component library's numbers.
constexpr int16_t crTreeDefault = 0, crTreeVSplit = -15;

// --- the tree ---------------------------------------------------------------------------------

class TRamuloBaseTree;

// The position cache: one entry per 2000 visible rows.
struct TCacheEntry {
    PRamuloNode Node;
    uint32_t AbsoluteTop;
};

// A for-in range over nodes.
class TNodeRange {
public:
    using TFirst = std::function<PRamuloNode()>;
    using TNext = std::function<PRamuloNode(PRamuloNode)>;
    TNodeRange(TFirst First, TNext Next) : FFirst(std::move(First)), FNext(std::move(Next)) {}
    class iterator {
    public:
        iterator(const TNodeRange* R, PRamuloNode N) : FRange(R), FNode(N) {}
        PRamuloNode operator*() const { return FNode; }
        iterator& operator++()
        {
            FNode = FRange->FNext(FNode);
            return *this;
        }
        bool operator!=(const iterator& o) const { return FNode != o.FNode; }

    private:
        const TNodeRange* FRange;
        PRamuloNode FNode;
    };
    iterator begin() const { return iterator(this, FFirst()); }
    iterator end() const { return iterator(this, nullptr); }

private:
    TFirst FFirst;
    TNext FNext;
};

class TRamuloBaseTree {
public:
    TRamuloBaseTree();
    virtual ~TRamuloBaseTree();
    TRamuloBaseTree(const TRamuloBaseTree&) = delete;
    TRamuloBaseTree& operator=(const TRamuloBaseTree&) = delete;

    // --- events (nil means unassigned) ---
    std::function<void(TRamuloBaseTree&, int32_t&)> OnGetNodeDataSize;
    std::function<void(TRamuloBaseTree&, PRamuloNode Parent, PRamuloNode, TRamuloNodeInitStates&)> OnInitNode;
    std::function<void(TRamuloBaseTree&, PRamuloNode, uint32_t&)> OnInitChildren;
    std::function<void(TRamuloBaseTree&, PRamuloNode)> OnFreeNode;
    std::function<void(TRamuloBaseTree&, PRamuloNode)> OnResetNode;
    std::function<void(TRamuloBaseTree&, PRamuloNode, bool&)> OnExpanding;
    std::function<void(TRamuloBaseTree&, PRamuloNode, bool&)> OnCollapsing;
    std::function<void(TRamuloBaseTree&, PRamuloNode)> OnExpanded;
    std::function<void(TRamuloBaseTree&, PRamuloNode)> OnCollapsed;
    std::function<void(TRamuloBaseTree&, void* Canvas, PRamuloNode, int32_t&)> OnMeasureItem;
    std::function<void(TRamuloBaseTree&, TRamuloTreeStates Enter, TRamuloTreeStates Leave)> OnStateChange;
    std::function<void(TRamuloBaseTree&, PRamuloNode, TChangeReason)> OnStructureChange;
    std::function<void(TRamuloBaseTree&, PRamuloNode)> OnChange;
    std::function<void(TRamuloBaseTree&, PRamuloNode)> OnAddToSelection;
    std::function<void(TRamuloBaseTree&, PRamuloNode)> OnRemoveFromSelection;
    std::function<void(TRamuloBaseTree&, PRamuloNode Old, PRamuloNode New, TColumnIndex OldColumn,
                       TColumnIndex NewColumn, bool&)>
        OnFocusChanging;
    std::function<void(TRamuloBaseTree&, PRamuloNode, TColumnIndex)> OnFocusChanged;
    std::function<void(TRamuloBaseTree&, PRamuloNode, PRamuloNode, TColumnIndex, int32_t&)> OnCompareNodes;
    std::function<void(TRamuloBaseTree&, PRamuloNode, TCheckState&, bool&)> OnChecking;
    std::function<void(TRamuloBaseTree&, PRamuloNode)> OnChecked;
    std::function<void(TRamuloBaseTree&, int32_t DeltaX, int32_t DeltaY)> OnScroll;
    std::function<void(TRamuloBaseTree&, TScrollBarKind, bool Show)> OnShowScrollBar;
    std::function<void(TRamuloBaseTree&, TRamuloUpdateState)> OnUpdating;
    std::function<void(TRamuloBaseTree&, TRamuloOperationKind)> OnStartOperation;
    std::function<void(TRamuloBaseTree&, TRamuloOperationKind)> OnEndOperation;
    std::function<void(TRamuloBaseTree&, TColumnIndex)> OnColumnResize;

    // --- window ---
    // The tree does not own the window; nullptr detaches it (the validation is stopped first).
    void SetWindow(TTreeWindow* Window);
    TTreeWindow* Window() const { return FWindow; }
    bool HandleAllocated() const { return FWindow != nullptr; }
    // The control's size while it has no window.
    int32_t Width = 200;
    int32_t Height = 100;
    // Font pixels per inch that sizes scale to (96: unscaled).
    int32_t FontPPI() const { return FFontPPI; }
    void SetFontPPI(int32_t PPI) { FFontPPI = PPI; }
    int32_t Scale96ToFont(int32_t V) const { return MulDivRound(V, FFontPPI, 96); }
    bool Loading = false; // reading the form resource
    void Loaded();
    TBiDiMode BiDiMode = bdLeftToRight;
    // Sets BiDiMode and follows it: with toAutoBidiColumnOrdering the columns read the other way.
    void SetBiDiMode(TBiDiMode Value);
    TAlignment Alignment = taLeftJustify;
    bool UseRightToLeftAlignment() const { return BiDiMode == bdRightToLeft; }

    // --- storage (node record and counters) ---
    int32_t NodeDataSize() const { return FNodeDataSize; }
    void SetNodeDataSize(int32_t Value);
    uint32_t InternalDataSize() const { return FInternalDataSize; }
    void* GetNodeData(PRamuloNode Node)
    {
        if (!Node || Node == FRoot || FNodeDataSize <= 0) return nullptr;
        // Stored once: a sort reads the data of every node many times and must not dirty them.
        if (!Node->States.Has(vsOnFreeNodeCallRequired)) Node->States.Include(vsOnFreeNodeCallRequired);
        return reinterpret_cast<char*>(Node) + sizeof(TRamuloNode) + FInternalDataSize;
    }
    template <class T> T* GetNodeDataAs(PRamuloNode Node) { return static_cast<T*>(GetNodeData(Node)); }
    PRamuloNode RootNode() const { return FRoot; }
    uint32_t RootNodeCount() const { return FRoot->ChildCount; }
    void SetRootNodeCount(uint32_t Value);
    uint32_t DefaultNodeHeight() const { return FDefaultNodeHeight; }
    void SetDefaultNodeHeight(uint32_t Value);
    uint32_t VisibleCount() const { return FVisibleCount; }
    uint32_t TotalCount() const { return FRoot->TotalCount - 1; }
    int64_t RangeY() const { return FRangeY; }
    int32_t RangeX() const { return FRangeX; }
    int32_t BottomSpace() const { return FBottomSpace; }
    void SetBottomSpace(int32_t Value);
    size_t NodeRecordSize() const;

    uint32_t GetChildCount(PRamuloNode Node) const;
    PRamuloNode GetNodeParent(PRamuloNode Node) const;
    bool GetExpanded(PRamuloNode Node) const { return Node && Node->States.Has(vsExpanded); }
    bool GetSelected(PRamuloNode Node) const { return Node && Node->States.Has(vsSelected); }
    bool GetHasChildren(PRamuloNode Node) const;
    // Inline, as GetNodeData: every step through the rows and every comparison of a sort asks.
    bool GetFullyVisible(PRamuloNode Node) const
    {
        if (!Node || !Node->States.Has(vsVisible)) return false;
        for (PRamuloNode p = Node->Parent; p && p != FRoot; p = p->Parent)
            if (!p->States.Has(vsExpanded) || !p->States.Has(vsVisible)) return false;
        return true;
    }
    bool IsEffectivelyFiltered(PRamuloNode Node) const
    {
        return Node && Node->States.Has(vsFiltered) && !FOptions->PaintOptions().Has(toShowFilteredNodes);
    }
    bool IsEffectivelyVisible(PRamuloNode Node) const
    {
        return Node && Node->States.Has(vsVisible) && !IsEffectivelyFiltered(Node);
    }
    TCheckState GetCheckState(PRamuloNode Node) const { return Node ? Node->CheckState : csUncheckedNormal; }
    TCheckType GetCheckType(PRamuloNode Node) const { return Node ? Node->CheckType : ctNone; }

    // --- creation ---
    void SetChildCount(PRamuloNode Node, uint32_t NewChildCount);
    void InitNode(PRamuloNode Node);
    void InitChildren(PRamuloNode Node);
    virtual PRamuloNode AddChild(PRamuloNode Parent, uint64_t UserData = 0);
    PRamuloNode InsertNode(PRamuloNode Node, TRamuloNodeAttachMode Mode, uint64_t UserData = 0);
    void SetHasChildren(PRamuloNode Node, bool Value);
    virtual void ReinitNode(PRamuloNode Node, bool Recursive);
    void ReinitChildren(PRamuloNode Node, bool Recursive);
    void ValidateNode(PRamuloNode Node, bool Recursive);
    void ValidateChildren(PRamuloNode Node, bool Recursive);
    void ResetNode(PRamuloNode Node);

    // --- deletion ---
    void DeleteNode(PRamuloNode Node, bool Reindex = true);
    void DeleteChildren(PRamuloNode Node, bool ResetHasChildren = false);
    void DeleteSelectedNodes();
    void Clear();

    // --- expansion, heights, visibility ---
    void ToggleNode(PRamuloNode Node);
    void SetExpanded(PRamuloNode Node, bool Value);
    void FullExpand(PRamuloNode Node = nullptr);
    void FullCollapse(PRamuloNode Node = nullptr);
    uint32_t GetNodeHeight(PRamuloNode Node);
    void MeasureNode(PRamuloNode Node);
    void SetNodeHeight(PRamuloNode Node, uint32_t Value);
    void SetFiltered(PRamuloNode Node, bool Value);
    void UpdateHiddenChildrenFlag(PRamuloNode Node);
    void UpdateHiddenChildrenFlags();
    uint32_t CountVisibleChildren(PRamuloNode Node) const;
    TRamuloDensity Density() const { return FDensity; }
    void SetDensity(TRamuloDensity Value);
    uint32_t AnimationDuration() const { return FAnimationDuration; }
    void SetAnimationDuration(uint32_t Value);
    // Calls Callback(Step, StepSize, Data) spread over Duration milliseconds of the window's
    // clock, then Callback(0, 0, Data) once more; a step answering false ends the steps. Nothing
    // while another animation runs or for a Duration of 0.
    using TAnimationCallback = std::function<bool(uint32_t Step, uint32_t StepSize, void* Data)>;
    void Animate(uint32_t Steps, uint32_t Duration, const TAnimationCallback& Callback, void* Data);
    void ChangeScale(int32_t M, int32_t D);
    // Rescales what was laid out for FromPPI to ToPPI (the form holding the tree grew with the
    // resolution): the fonts, the row and header heights, the column widths and FontPPI.
    virtual void ScaleToPPI(int32_t FromPPI, int32_t ToPPI);

    // --- navigation ---
    PRamuloNode GetFirst(bool ConsiderChildrenAbove = false);
    PRamuloNode GetFirstNoInit(bool ConsiderChildrenAbove = false) const;
    PRamuloNode GetNext(PRamuloNode Node, bool ConsiderChildrenAbove = false);
    PRamuloNode GetNextNoInit(PRamuloNode Node, bool ConsiderChildrenAbove = false) const;
    PRamuloNode GetPrevious(PRamuloNode Node, bool ConsiderChildrenAbove = false);
    PRamuloNode GetPreviousNoInit(PRamuloNode Node, bool ConsiderChildrenAbove = false) const;
    PRamuloNode GetLast(PRamuloNode Node = nullptr, bool ConsiderChildrenAbove = false);
    PRamuloNode GetLastNoInit(PRamuloNode Node = nullptr, bool ConsiderChildrenAbove = false) const;
    PRamuloNode GetFirstChild(PRamuloNode Node);
    PRamuloNode GetLastChild(PRamuloNode Node);
    PRamuloNode GetNextSibling(PRamuloNode Node);
    PRamuloNode GetPreviousSibling(PRamuloNode Node);
    PRamuloNode GetFirstVisible(PRamuloNode Node = nullptr, bool ConsiderChildrenAbove = true,
                                bool IncludeFiltered = false);
    PRamuloNode GetFirstVisibleNoInit(PRamuloNode Node = nullptr, bool ConsiderChildrenAbove = true,
                                      bool IncludeFiltered = false) const;
    // The common step inline (a shown row with no children to open, to its shown next sibling,
    // already initialised): walks over many rows cost little more than the links themselves.
    PRamuloNode GetNextVisible(PRamuloNode Node, bool ConsiderChildrenAbove = true)
    {
        if (Node && !(Node->States.Has(vsExpanded) && (Node->FirstChild || Node->States.Has(vsHasChildren))) &&
            !(ConsiderChildrenAbove && FOptions->PaintOptions().Has(toChildrenAbove)))
            if (PRamuloNode Next = Node->NextSibling)
                if (Next->States.Has(vsInitialized) && Next->States.Has(vsVisible) && !IsEffectivelyFiltered(Next) &&
                    GetFullyVisible(Node))
                    return Next;
        return NextVisible(Node, ConsiderChildrenAbove, true);
    }
    PRamuloNode GetNextVisibleNoInit(PRamuloNode Node, bool ConsiderChildrenAbove = true) const;
    PRamuloNode GetPreviousVisible(PRamuloNode Node, bool ConsiderChildrenAbove = true);
    PRamuloNode GetPreviousVisibleNoInit(PRamuloNode Node, bool ConsiderChildrenAbove = true) const;
    PRamuloNode GetLastVisible(PRamuloNode Node = nullptr, bool ConsiderChildrenAbove = true,
                               bool IncludeFiltered = false);
    PRamuloNode GetLastVisibleNoInit(PRamuloNode Node = nullptr, bool ConsiderChildrenAbove = true,
                                     bool IncludeFiltered = false) const;
    PRamuloNode GetFirstVisibleChild(PRamuloNode Node, bool IncludeFiltered = false);
    PRamuloNode GetFirstVisibleChildNoInit(PRamuloNode Node, bool IncludeFiltered = false) const;
    PRamuloNode GetNextVisibleSibling(PRamuloNode Node, bool IncludeFiltered = false);
    PRamuloNode GetNextVisibleSiblingNoInit(PRamuloNode Node, bool IncludeFiltered = false) const;
    PRamuloNode GetPreviousVisibleSibling(PRamuloNode Node, bool IncludeFiltered = false);
    PRamuloNode GetPreviousVisibleSiblingNoInit(PRamuloNode Node, bool IncludeFiltered = false) const;
    PRamuloNode GetVisibleParent(PRamuloNode Node, bool IncludeFiltered = false) const;
    PRamuloNode GetFirstSelected(bool ConsiderChildrenAbove = false);
    PRamuloNode GetNextSelected(PRamuloNode Node, bool ConsiderChildrenAbove = false);
    PRamuloNode GetFirstChecked(TCheckState State = csCheckedNormal, bool ConsiderChildrenAbove = false);
    PRamuloNode GetNextChecked(PRamuloNode Node, TCheckState State = csCheckedNormal,
                               bool ConsiderChildrenAbove = false);
    PRamuloNode GetFirstInitialized() const;
    PRamuloNode GetNextInitialized(PRamuloNode Node) const;
    PRamuloNode GetFirstLeaf();
    PRamuloNode GetNextLeaf(PRamuloNode Node);
    PRamuloNode GetFirstLevel(uint32_t Level);
    PRamuloNode GetNextLevel(PRamuloNode Node, uint32_t Level);
    uint32_t GetNodeLevel(PRamuloNode Node) const;
    bool HasAsParent(PRamuloNode Node, PRamuloNode PotentialParent) const;
    int32_t CountLevelDifference(PRamuloNode Node1, PRamuloNode Node2) const;
    int32_t CompareNodePositions(PRamuloNode Node1, PRamuloNode Node2, bool ConsiderChildrenAbove = false) const;
    std::vector<PRamuloNode> GetSortedSelection(bool TopOnly) const;

    TNodeRange EnumerateNodes(bool ConsiderChildrenAbove = false);
    TNodeRange EnumerateChildren(PRamuloNode Node);
    TNodeRange EnumerateSelected(bool ConsiderChildrenAbove = false);
    TNodeRange EnumerateVisible(PRamuloNode Node = nullptr, bool ConsiderChildrenAbove = true,
                                bool IncludeFiltered = false);

    // --- positions and the position cache ---
    PRamuloNode GetNodeAt(int32_t X, int32_t Y, bool Relative, int32_t& NodeTop);
    PRamuloNode GetNodeAt(int32_t X, int32_t Y);
    // Top of the node's row in content coordinates (not scrolled).
    uint32_t GetNodeTop(PRamuloNode Node);
    PRamuloNode GetTopNode();
    PRamuloNode GetBottomNode();
    void SetTopNode(PRamuloNode Node);
    void SetBottomNode(PRamuloNode Node);
    void InvalidateCache();
    void ValidateCache();
    void StopValidation();
    const std::vector<TCacheEntry>& PositionCache() const { return FPositionCache; }
    // The cache is rebuilt by the worker thread; tests and the worker call this.
    bool RebuildPositionCache();

    // --- states ---
    TRamuloTreeStates States() const;
    bool HasState(TRamuloTreeState S) const { return States().Has(S); }
    void DoStateChange(TRamuloTreeStates Enter, TRamuloTreeStates Leave = {});
    // The window's handler of the worker state message.
    void HandleWorkerState(uint32_t EnterBits, uint32_t LeaveBits);

    // --- options ---
    TRamuloCustomTreeOptions& TreeOptions() { return *FOptions; }
    void SetTreeOptions(const TRamuloCustomTreeOptions& Value) { Value.AssignTo(*FOptions); }
    TRamuloHeader& Header() { return *FHeader; }
    const TRamuloHeader& Header() const { return *FHeader; }

    // --- scrolling and update locking ---
    int32_t OffsetX() const { return FOffsetX; }
    int32_t OffsetY() const { return FOffsetY; }
    void SetOffsetX(int32_t Value);
    void SetOffsetY(int32_t Value);
    enum TScrollUpdateOption : uint8_t { suoRepaintHeader, suoRepaintScrollBars, suoScrollClientArea, suoUpdateNCArea };
    using TScrollUpdateOptions = TSet<TScrollUpdateOption, uint8_t>;
    static constexpr TScrollUpdateOptions DefaultScrollUpdateFlags = TScrollUpdateOptions::FromBits(15);
    bool SetOffsets(TPoint Value, TScrollUpdateOptions Options = DefaultScrollUpdateFlags,
                    const TRect* ClipRect = nullptr);
    int32_t EffectiveOffsetX() const;
    bool ScrollIntoView(PRamuloNode Node, bool Center, bool Horizontally = false);
    bool ScrollIntoView(TColumnIndex Column, bool Center);
    void UpdateScrollBars(bool DoRepaint);
    void UpdateVerticalScrollBar(bool DoRepaint);
    void UpdateHorizontalScrollBar(bool DoRepaint);
    void UpdateVerticalRange();
    void UpdateHorizontalRange();
    void HandleScroll(TScrollBarKind Bar, TScrollCode Code);
    // Automatic scrolling near the edges while a rubber band or a drag is over the tree.
    enum TScrollDirection : uint8_t { sdLeft, sdUp, sdRight, sdDown };
    using TScrollDirections = TSet<TScrollDirection, uint8_t>;
    TScrollDirections GetAutoScrollDirections(int32_t X, int32_t Y) const;
    void UpdateAutoScroll(int32_t X, int32_t Y);
    void AutoScrollStep();
    TScrollDirections ScrollDirections() const { return FScrollDirections; }
    // Returns the message result (1 when the wheel was handled here).
    int32_t HandleMouseWheel(int32_t WheelDelta, bool Shift, bool Ctrl);
    void HandleResize();
    void HandleTimer(uint32_t Id);
    void BeginUpdate();
    void EndUpdate();
    uint32_t UpdateCount() const { return FUpdateCount; }
    uint32_t ChangeDelay = 0;
    uint32_t AutoScrollDelay = 1000;
    uint32_t AutoScrollInterval = 1;
    uint32_t AutoExpandDelay = 1000;
    uint32_t IncrementalSearchTimeout = 1000;
    int32_t ClientWidthOf() const;
    // Client height below the header.
    int32_t ClientHeightOf() const;
    int32_t HeaderHeightShown() const;
    // Scroll-bar options.
    TScrollStyle ScrollBars = ssBoth;
    bool AlwaysVisible = false;
    uint16_t HorizontalIncrement = 20;
    uint16_t VerticalIncrement = 20;
    TRamuloScrollBarStyle ScrollBarStyle = sbmRegular;
    const TScrollBarInfo& ScrollBarShown(TScrollBarKind Bar) const { return FBars[Bar]; }

    // --- selection and focus ---
    uint32_t SelectionCount() const { return FSelectionCount; }
    bool SelectionLocked = false;
    void SetSelected(PRamuloNode Node, bool Value);
    virtual void AddToSelection(PRamuloNode Node);
    void AddToSelection(PRamuloNode* Nodes, uint32_t Count, bool ForceInsert);
    virtual void RemoveFromSelection(PRamuloNode Node);
    void ClearSelection();
    void SelectAll(bool VisibleOnly);
    void SelectNodes(PRamuloNode StartNode, PRamuloNode EndNode, bool AddOnly);
    void ToggleSelection(PRamuloNode StartNode, PRamuloNode EndNode);
    void UnselectNodes(PRamuloNode StartNode, PRamuloNode EndNode);
    PRamuloNode FocusedNode() const { return FFocusedNode; }
    void SetFocusedNode(PRamuloNode Value);
    TColumnIndex FocusedColumn() const { return FFocusedColumn; }
    void SetFocusedColumn(TColumnIndex Value);
    void SetFocusedNodeAndColumn(PRamuloNode Node, TColumnIndex Column);
    void EnsureNodeFocused();
    void EnsureNodeSelected();
    void ResetRangeAnchor();
    PRamuloNode RangeAnchor() const { return FRangeAnchor; }
    void Change(PRamuloNode Node);
    void StructureChange(PRamuloNode Node, TChangeReason Reason);
    void HandleFocusChange(bool Gained);
    // The selection array in its stored (address) order, for checks.
    std::vector<PRamuloNode> SelectionArray() const;

    // --- sorting ---
    virtual int32_t DoCompare(PRamuloNode Node1, PRamuloNode Node2, TColumnIndex Column);
    void Sort(PRamuloNode Node, TColumnIndex Column, TSortDirection Direction, bool DoInit = true);
    void SortTree(TColumnIndex Column, TSortDirection Direction, bool DoInit = true);
    bool OperationCanceled() const { return FOperationCount > 0 && FOperationCanceled; }

    // --- check states ---
    void SetCheckState(PRamuloNode Node, TCheckState Value);
    void SetCheckType(PRamuloNode Node, TCheckType Value);
    void CheckNode(PRamuloNode Node, TCheckState NewState);
    static TCheckState DetermineNextCheckState(TCheckType CheckType, TCheckState CheckState);

    // --- geometry ---
    uint32_t Indent = 18;
    uint32_t Margin = 4;
    uint32_t TextMargin = 4;
    // Kept, scaled and copied only: the drag image is the component library's.
    uint32_t DragHeight = 350;
    uint32_t DragWidth = 200;
    TRect GetDisplayRect(PRamuloNode Node, TColumnIndex Column, bool TextOnly, bool Unclipped = false,
                         bool ApplyCellContentMargin = false);
    int32_t ButtonSize() const;
    int32_t CheckImageWidth() const { return Scale96ToFont(16); }
    int32_t CheckImageHeight() const { return Scale96ToFont(16); }
    virtual int32_t DoGetNodeWidth(PRamuloNode, TColumnIndex) { return 0; }
    // Width drawn beside the cell's text (the string tree's static text).
    virtual int32_t DoGetNodeExtraWidth(PRamuloNode, TColumnIndex) { return 0; }
    virtual int32_t GetRowsRightExtent();
    // The width the column needs for its content: over the rows in view when smart, else over all
    // visible rows (each measured, so a long list costs a walk).
    int32_t GetMaxColumnWidth(TColumnIndex Column, bool UseSmartColumnWidth);

    virtual void InvalidateNode(PRamuloNode Node);
    // The column's cells below the header.
    void InvalidateColumn(TColumnIndex Column);
    virtual void MainColumnChanged() {}

    // --- header and columns (called by the header) ---
    virtual void ColumnResized(TColumnIndex Column);
    bool IsDestroying() const { return FDestroying; }

    // Colours the painting uses besides the tree's own colour and fonts.
    struct TRamuloColors {
        TColor DisabledColor = clGrayText;
        TColor DropMarkColor = clHighlight;
        TColor DropTargetColor = clHighlight;
        TColor FocusedSelectionColor = clHighlight;
        TColor GridLineColor = clGrayText;
        TColor TreeLineColor = clGrayText;
        TColor UnfocusedSelectionColor = clBtnFace;
        TColor BorderColor = clBtnFace;
        TColor HotColor = clWindowText;
        TColor FocusedSelectionBorderColor = clHighlight;
        TColor UnfocusedSelectionBorderColor = clBtnFace;
        TColor DropTargetBorderColor = clHighlight;
        TColor SelectionRectangleBlendColor = clHighlight;
        TColor SelectionRectangleBorderColor = clHighlight;
        TColor HeaderHotColor = clGrayText;
        TColor SelectionTextColor = clHighlightText;
        TColor UnfocusedColor = clBtnFace;
        TColor OddRowColor = clNone;
        TColor EvenRowColor = clNone;
    } Colors;
    PRamuloNode HotNode = nullptr;
    PRamuloNode HotButtonNode = nullptr; // the node whose expand button the mouse is over

    // --- hit testing (Relative: client coordinates, else absolute tree coordinates) ---
    void GetHitTestInfoAt(int32_t X, int32_t Y, bool Relative, THitInfo& HitInfo);
    // Width settings of the state and normal images (0: the list's own width). Without a list they
    // stand for the list's width, which hit testing then uses.
    int32_t StateImagesWidth = 0;
    int32_t ImagesWidth = 0;
    TTreeImageList* Images = nullptr;
    TTreeImageList* StateImages = nullptr;
    int32_t ImageSlotWidth(TRamuloImageKind Kind) const;
    bool HasImage(PRamuloNode Node, TRamuloImageKind Kind, TColumnIndex Column);
    virtual bool ColumnIsEmpty(PRamuloNode Node, TColumnIndex Column);
    std::function<void(TRamuloBaseTree&, PRamuloNode, TRamuloImageKind, TColumnIndex, bool& Ghosted, int32_t& Index)>
        OnGetImageIndex;
    // Asked instead of OnGetImageIndex when assigned; a list it names replaces the tree's own for
    // that image (rows of one tree may draw from several lists).
    std::function<void(TRamuloBaseTree&, PRamuloNode, TRamuloImageKind, TColumnIndex, bool& Ghosted, int32_t& Index,
                       TTreeImageList*& ImageList)>
        OnGetImageIndexEx;
    // A text standing for a node's image, for readers that cannot see it.
    std::function<void(TRamuloBaseTree&, PRamuloNode, TRamuloImageKind, TColumnIndex, std::string& ImageText)>
        OnGetImageText;
    std::string GetImageText(PRamuloNode Node, TRamuloImageKind Kind, TColumnIndex Column);
    // Before each level's tree line of a row is drawn; the handler may move the line's x.
    std::function<void(TRamuloBaseTree&, PRamuloNode, int32_t Level, int32_t& PosX)> OnBeforeDrawTreeLine;
    virtual void DoBeforeDrawLineImage(PRamuloNode Node, int32_t Level, int32_t& PosX);
    std::function<void(TRamuloBaseTree&, PRamuloNode, TColumnIndex, bool& IsEmpty)> OnGetCellIsEmpty;

    // --- keyboard and incremental search ---
    std::function<void(TRamuloBaseTree&, uint16_t& CharCode, TShiftState& Shift, bool& DoDefault)> OnKeyAction;
    std::function<void(TRamuloBaseTree&, PRamuloNode, const std::string& SearchText, int32_t& Result)>
        OnIncrementalSearch;
    // F1: the help context of a node (0: ask its parent); the tree's own and its parents' after.
    std::function<void(TRamuloBaseTree&, PRamuloNode, TColumnIndex, int32_t& HelpContext)> OnGetHelpContext;
    int32_t HelpContext = 0;
    std::function<int32_t()> ParentHelpContext; // the first non-zero context of the parent controls
    std::function<void(int32_t HelpContext)> ShowHelp; // the application's help
    TRamuloIncrementalSearch IncrementalSearch() const { return FIncrementalSearch; }
    void SetIncrementalSearch(TRamuloIncrementalSearch Value);
    TRamuloSearchDirection IncrementalSearchDirection = sdForward;
    TRamuloSearchStart IncrementalSearchStart = ssFocusedNode;
    bool WantTabs = false;
    const std::string& SearchText() const { return FSearchBuffer; }
    PRamuloNode LastSearchNode() const { return FLastSearchNode; }
    // The window's key messages; Char is the typed character as UTF-8 (the window converts it).
    void HandleKeyDown(uint16_t Key, TShiftState Shift);
    void HandleKeyUp(uint16_t Key, TShiftState Shift);
    void HandleChar(const std::string& Char);
    void IncrementalSearchStep(const std::string& Char);
    // Emptied also by losing the focus, cancel mode and node-height tracking.
    void ResetIncrementalSearch();
    PRamuloNode KeyCheckNode() const { return FCheckNode; }

    // --- mouse (client coordinates) ---
    enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };
    std::function<void(TRamuloBaseTree&, const THitInfo&)> OnNodeClick;
    std::function<void(TRamuloBaseTree&, const THitInfo&)> OnNodeDblClick;
    std::function<void(TRamuloBaseTree&, TColumnIndex, TShiftState)> OnColumnClick;
    std::function<void(TRamuloBaseTree&, TColumnIndex, TShiftState)> OnColumnDblClick;
    std::function<void(TRamuloBaseTree&, PRamuloNode Old, PRamuloNode New)> OnHotChange;
    void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    void MouseDblClick(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    void UpdateHotNode(int32_t X, int32_t Y);
    void MouseEnter();
    void MouseLeave();
    // The system cancels the mouse capture.
    void CancelMode();
    // The mouse-move override; true when the component library's handling (OnMouseMove) follows.
    bool MouseMove(TShiftState Shift, int32_t X, int32_t Y);
    TColumnIndex HotColumn = NoColumn;
    std::function<void(TRamuloBaseTree&)> OnMouseEnter, OnMouseLeave;
    std::function<void(TRamuloBaseTree&, int16_t& Cursor)> OnGetCursor;
    int16_t HotCursor = crTreeDefault;

    // --- popup menus ---
    std::function<void(TRamuloBaseTree&, PRamuloNode, TColumnIndex, TPoint, bool& AskParent,
                       platform::TPopupMenu*& Menu)>
        OnGetPopupMenu;
    // Asks OnGetPopupMenu for Node, then for its parents up to the top level while it says so.
    virtual platform::TPopupMenu* DoGetPopupMenu(PRamuloNode Node, TColumnIndex Column, TPoint Position);
    bool HasPopupMenu(PRamuloNode Node, TColumnIndex Column, TPoint Position);
    void ShowPopupMenu(PRamuloNode Node, TColumnIndex Column, TPoint Position);
    // The context-menu message at P (client coordinates; (-1, -1) from the keyboard). True when
    // handled here; false leaves it to the component library (the tree's own PopupMenu).
    bool HandleContextMenu(TPoint P);

    // --- rubber band, node height tracking, drag and drop ---
    enum TDragMode : uint8_t { dmManual, dmAutomatic };
    enum TDragKind : uint8_t { dkDrag, dkDock };
    enum TDragState : uint8_t { dsDragEnter, dsDragLeave, dsDragMove };
    enum TDragMessage : uint8_t { dmsDragEnter, dmsDragLeave, dmsDragMove, dmsDragDrop, dmsFindTarget };
    TDragMode DragMode = dmManual;
    TDragKind DragKind = dkDrag;
    // The rubber band before the last move, in tree coordinates.
    TRect LastSelectionRect;
    bool UpdateRubberBandRect(int32_t X, int32_t Y);
    bool ApplyRubberBand();
    bool CollectRubberBandNodesLTR(TColumnIndex MainColumn, int32_t NodeLeft, int32_t NodeRight, TAlignment Alignment,
                                   const TRect& OldRect, const TRect& NewRect);
    bool CollectRubberBandNodesRTL(TColumnIndex MainColumn, int32_t NodeLeft, int32_t NodeRight, TAlignment Alignment,
                                   const TRect& OldRect, const TRect& NewRect);
    bool CanSplitterResizeNode(TPoint P, PRamuloNode Node, TColumnIndex Column);
    std::function<void(TRamuloBaseTree&, TPoint, PRamuloNode, TColumnIndex, bool& Allowed)> OnCanSplitterResizeNode;
    std::function<void(TRamuloBaseTree&, PRamuloNode, TColumnIndex, TShiftState, TPoint& TrackPoint, TPoint P,
                       bool& Allowed)>
        OnNodeHeightTracking;
    std::function<void(TRamuloBaseTree&, PRamuloNode, TColumnIndex, TShiftState, TPoint P, bool& Allowed)>
        OnNodeHeightDblClickResize;
    std::function<void(TRamuloBaseTree&, PRamuloNode, TColumnIndex, bool& Allowed)> OnDragAllowed;
    // The component library's drag messages (P in client coordinates); the result is Accept.
    bool HandleDragMessage(TDragMessage Message, platform::TObject* Source, TPoint P, TShiftState Shift);
    // The library made a drag object for a drag this tree started.
    void DragObjectCreated();
    // After the library's end-drag step.
    void FinishDrag();
    void ExpandDropTarget();
    PRamuloNode HeightTrackNode() const { return FHeightTrackNode; }

    // --- hints and tooltips ---
    TRamuloHintMode HintMode = hmTooltip;
    std::function<void(TRamuloBaseTree&, PRamuloNode, TColumnIndex, TRamuloHintKind&)> OnGetHintKind;
    std::function<void(TRamuloBaseTree&, PRamuloNode, TColumnIndex, TRect&)> OnGetHintSize;
    std::function<void(TRamuloBaseTree&, TTreeDrawingCanvas&, PRamuloNode, const TRect&, TColumnIndex)> OnDrawHint;
    // The library's hint-show request; 0 shows the hint, anything else suppresses it.
    int32_t HandleHintShow(TTreeHintInfo& Info);
    virtual std::string DoGetNodeHint(PRamuloNode Node, TColumnIndex Column,
                                      TRamuloTooltipLineBreakStyle& LineBreakStyle);
    virtual std::string DoGetNodeTooltip(PRamuloNode Node, TColumnIndex Column,
                                         TRamuloTooltipLineBreakStyle& LineBreakStyle);
    TRamuloHintKind DoGetHintKind(PRamuloNode Node, TColumnIndex Column);
    const TRamuloHintData& HintData() const { return FHintData; }
    const TRect& LastHintRect() const { return FLastHintRect; }
    void ClearLastHintRect() { FLastHintRect = {}; }
    // Where the hint window goes (client coordinates) once its size is known.
    void PlaceHint(const TRamuloHintData& Data, int32_t HintWidth, TPoint& HintPos);
    // The font of a node's tooltip (the default colour becomes the hint text colour); false for
    // the other hints, which take the screen's hint font.
    virtual bool HintFont(const TRamuloHintData& Data, TCanvasFont& AFont, TColor& Color);

    // --- copying settings ---
    // Copies the settings of another tree (nothing with toReadOnly on this one).
    virtual void Assign(const TRamuloBaseTree& Source);
    // The component library's standard actions: select all and delete; true when handled.
    enum TStandardAction : uint8_t { saEditSelectAll, saEditDelete };
    bool ExecuteAction(TStandardAction Action);
    // The library's layout adjustment for a new screen resolution, by the two factors.
    void AutoAdjustLayout(double XFactor, double YFactor);
    // With toAutoChangeScale: the row height grows to the height of "Tg" in the tree's font.
    void AutoScale(int32_t TextHeight);

    // --- painting ---
    TCanvasFont Font{"sans-serif", 12};
    TColor FontColor = clWindowText;
    TColor Color = clWindow;
    bool Enabled = true;
    enum TCheckImageKind : uint8_t { ckLight, ckDark, ckSystem };
    TCheckImageKind CheckImageKind = ckSystem;
    enum TRamuloLineMode : uint8_t { lmNormal, lmBands };
    TRamuloLineMode LineMode = lmNormal;
    enum TRamuloNodeAlignment : uint8_t { naFromBottom, naFromTop, naProportional };
    TRamuloNodeAlignment NodeAlignment = naProportional;
    enum TRamuloDrawSelectionMode : uint8_t { smDottedRectangle, smBlendedRectangle };
    TRamuloDrawSelectionMode DrawSelectionMode = smDottedRectangle;
    uint8_t SelectionBlendFactor = 128;
    uint32_t SelectionCurveRadius = 0;
    std::string EmptyListMessage;
    void SetButtonStyle(uint8_t Style);
    enum TDropMode : uint8_t { dmNowhere, dmAbove, dmOnNode, dmBelow };
    PRamuloNode DropTargetNode = nullptr;
    TDropMode LastDropMode = dmNowhere;
    std::function<void(TRamuloBaseTree&, platform::TObject* Source, TShiftState, TDragState, TPoint, TDropMode,
                       bool& Accept)>
        OnDragOver;
    std::function<void(TRamuloBaseTree&, platform::TObject* Source, TShiftState, TPoint, TDropMode)> OnDragDrop;
    // The rubber band in tree coordinates while one is drawn.
    TRect NewSelectionRect;
    TTreeRenderer& Renderer() { return *FRenderer; }
    TTreeImageCache& ImageCache() { return FImageCache; }
    double ImageScale() const { return FImageScale; }
    // The canvas the off-screen bitmap lives on (null: the engine's shared canvas).
    void SetPaintCanvas(lantra::TLantraCanvas* Canvas);
    lantra::TLantraBitmap& PaintBitmap();
    lantra::TLantraCanvas* PaintCanvas() const { return FPaintCanvas; }
    // The paint message: UpdateRect in client coordinates, DC the device it goes to.
    void Paint(void* DC, const TRect& UpdateRect);
    // Window (tree coordinates) drawn with its top-left corner at Target of DC.
    void PaintTree(void* DC, TRect Window, TPoint Target, TTreePaintFlags PaintOptions);
    // The margins OnBeforeCellPaint takes from a cell's content.
    enum TCellMarginKind : uint8_t { mkBothAxes, mkLeadingOnly, mkTrailingOnly };
    virtual TPoint GetCellContentMargin(PRamuloNode Node, TColumnIndex Column, TCellMarginKind Kind = mkBothAxes,
                                        TTreeDrawingCanvas* Canvas = nullptr);
    // The canvas texts are measured on outside painting (none in the base tree).
    virtual TTreeDrawingCanvas* MeasuringCanvas() { return nullptr; }
    int32_t RightToLeftOffset(bool ExcludeScrollBar);
    // Painting events.
    enum TItemEraseAction : uint8_t { eaColor, eaDefault, eaNone };
    enum TRamuloCellPaintMode : uint8_t { cpmPaint, cpmGetContentMargin };
    std::function<void(TRamuloBaseTree&, TTreeDrawingCanvas&)> OnBeforePaint, OnAfterPaint;
    std::function<void(TRamuloBaseTree&, TTreeDrawingCanvas&, PRamuloNode, const TRect&, bool& CustomDraw)>
        OnBeforeItemPaint;
    std::function<void(TRamuloBaseTree&, TTreeDrawingCanvas&, PRamuloNode, const TRect&)> OnAfterItemPaint;
    std::function<void(TRamuloBaseTree&, TTreeDrawingCanvas&, PRamuloNode, const TRect&, TColor&, TItemEraseAction&)>
        OnBeforeItemErase;
    std::function<void(TRamuloBaseTree&, TTreeDrawingCanvas&, PRamuloNode, const TRect&)> OnAfterItemErase;
    std::function<void(TRamuloBaseTree&, TTreeDrawingCanvas&, PRamuloNode, TColumnIndex, TRamuloCellPaintMode,
                       const TRect& CellRect, TRect& ContentRect)>
        OnBeforeCellPaint;
    std::function<void(TRamuloBaseTree&, TTreeDrawingCanvas&, PRamuloNode, TColumnIndex, const TRect&)>
        OnAfterCellPaint;
    std::function<void(TRamuloBaseTree&, TTreeDrawingCanvas&, const TRect&, bool& Handled)> OnPaintBackground;
    // The cell's content (the string tree's texts).
    virtual void DoPaintNode(TNodePaintInfo&) {}
    // Widens the cell over neighbours; returns the next column to paint.
    virtual TColumnIndex AdjustCellRect(TNodePaintInfo& PaintInfo);
    int32_t GetCheckImageIndex(PRamuloNode Node) const;

    // Counters of the work the cheap operations do; the scale tests read them.
    struct TWorkCounters {
        uint64_t AncestorSteps = 0; // steps of AdjustTotalCount/AdjustTotalHeight
        uint64_t WalkSteps = 0; // nodes visited by position look-ups
        uint64_t PaintedRows = 0; // rows the paint loop drew
        uint64_t PaintedCells = 0;
    };
    TWorkCounters& Work() { return FWork; }

    // Checks every counter invariant against a recount; returns the first broken one, or "".
    std::string CheckInvariants();

protected:
    // Event dispatchers, one per event.
    virtual int32_t DoGetNodeDataSize();
    virtual void DoInitNode(PRamuloNode Parent, PRamuloNode Node, TRamuloNodeInitStates& States);
    virtual uint32_t DoInitChildren(PRamuloNode Node, uint32_t ChildCount);
    virtual void DoFreeNode(PRamuloNode Node);
    virtual void DoReset(PRamuloNode Node);
    virtual bool DoExpanding(PRamuloNode Node);
    virtual bool DoCollapsing(PRamuloNode Node);
    virtual void DoExpanded(PRamuloNode Node);
    virtual void DoCollapsed(PRamuloNode Node);
    virtual void DoMeasureItem(PRamuloNode Node, int32_t& NodeHeight);
    virtual void DoStructureChange(PRamuloNode Node, TChangeReason Reason);
    virtual void DoChange(PRamuloNode Node);
    virtual void DoAddToSelection(PRamuloNode Node);
    virtual void DoRemoveFromSelection(PRamuloNode Node);
    virtual bool DoFocusChanging(PRamuloNode OldNode, PRamuloNode NewNode, TColumnIndex OldColumn,
                                 TColumnIndex NewColumn);
    virtual void DoFocusChange(PRamuloNode Node, TColumnIndex Column);
    virtual bool DoChecking(PRamuloNode Node, TCheckState& NewState);
    virtual void DoChecked(PRamuloNode Node);
    virtual void DoScroll(int32_t DeltaX, int32_t DeltaY);
    virtual void DoShowScrollBar(TScrollBarKind Bar, bool Show);
    virtual void DoUpdating(TRamuloUpdateState State);
    virtual void DoStartOperation(TRamuloOperationKind Kind);
    virtual void DoEndOperation(TRamuloOperationKind Kind);
    virtual int32_t DoIncrementalSearch(PRamuloNode Node, const std::string& Text);
    virtual void DoNodeClick(const THitInfo& HitInfo);
    virtual void DoNodeDblClick(const THitInfo& HitInfo);
    // Replaces the options object by a descendant's, keeping the current sets.
    void ReplaceOptions(std::unique_ptr<TRamuloCustomTreeOptions> Options);
    // The list OnGetImageIndexEx chose, or null for the tree's own.
    virtual TTreeImageList* DoGetImageIndex(PRamuloNode Node, TRamuloImageKind Kind, TColumnIndex Column, bool& Ghosted,
                                            int32_t& Index);
    virtual void DoGetImageText(PRamuloNode Node, TRamuloImageKind Kind, TColumnIndex Column, std::string& ImageText);
    // Copies a finished picture (the tree's or the header's) to the device.
    virtual void BlitPaintBitmap(lantra::TLantraBitmap& Bitmap, void* DC, int32_t X, int32_t Y, int32_t W, int32_t H,
                                 bool Opaque);
    virtual void PaintCellBackground(TNodePaintInfo& PaintInfo);
    void PaintRowBackground(TNodePaintInfo& PaintInfo, TRect R);
    void DrawDottedHLine(TNodePaintInfo& PaintInfo, int32_t Left, int32_t Right, int32_t Top);
    void DrawDottedVLine(TNodePaintInfo& PaintInfo, int32_t Top, int32_t Bottom, int32_t Left);
    virtual void PaintSelectionRectangle(TTreeDrawingCanvas& Canvas, TRect R);
    virtual void PaintDropMark(TTreeDrawingCanvas& Canvas, PRamuloNode Node, const TRect& R);
    // The four states set and cleared without the state-change event.
    void SetStateDirect(TRamuloTreeState S, bool On)
    {
        if (On)
            FStates.Include(S);
        else
            FStates.Exclude(S);
    }
    // With toAlwaysSelectNode: the node selected when Node goes (a sibling, else its parent or child).
    void UpdateNextNodeToSelect(PRamuloNode Node);
    // For descendants, before any node exists; returns the area's offset from the record start.
    uint32_t ReserveInternalData(uint32_t Size);

private:
    friend class TRamuloCustomTreeOptions;
    friend class TRamuloHeader;
    friend class TRamuloColumns;
    friend class TRamuloColumn;
    friend class TWorkerThread;
    friend class TRamuloHeaderPainter;

    // storage
    PRamuloNode CreateNodeRecord();
    void CreateRootRecord(size_t OldSize);
    void FreeNodeRecord(PRamuloNode Node);
    void AdjustTotalCount(PRamuloNode Node, int64_t Value, bool Relative);
    void AdjustTotalHeight(PRamuloNode Node, int64_t Value, bool Relative);
    void ConnectNode(PRamuloNode Node, PRamuloNode Destination, TRamuloNodeAttachMode Mode);
    void DisconnectNode(PRamuloNode Node, bool KeepFocus, bool Reindex);
    void StoreUserData(PRamuloNode Node, uint64_t UserData);
    PRamuloNode RootOr(PRamuloNode Node) const { return Node ? Node : FRoot; }
    bool ReadOnly() const;
    void Repaint();
    void InvalidateToBottom(PRamuloNode Node);
    void AutoSortChildren(PRamuloNode Node);
    // Whether the automatic sorts run: a sort column, or a comparison handler that is asked for
    // column -1. Without either a sort changes nothing and would only initialise every node.
    bool AutoSortWanted() const;
    // The animated look of a toggle whose children take ChildrenHeight pixels; changes nothing
    // but the window's pixels.
    void AnimateToggle(PRamuloNode Node, bool Expanding, int64_t ChildrenHeight);
    // Value as a vertical offset may stand with a vertical range of Range.
    int32_t ClampedOffsetY(int64_t Value, int64_t Range) const;
    // Fills a strip that the animation uncovered as the empty area is painted: column by column.
    void FillUncovered(const TRect& Strip);

    // navigation helpers
    PRamuloNode NextNode(PRamuloNode Node, bool ConsiderChildrenAbove, bool Init);
    PRamuloNode PreviousNode(PRamuloNode Node, bool ConsiderChildrenAbove, bool Init);
    PRamuloNode NextVisible(PRamuloNode Node, bool ConsiderChildrenAbove, bool Init);
    PRamuloNode NextVisibleWalk(PRamuloNode Node, bool ConsiderChildrenAbove, bool Init);
    PRamuloNode PreviousVisible(PRamuloNode Node, bool ConsiderChildrenAbove, bool Init);
    PRamuloNode FirstVisible(PRamuloNode Node, bool ConsiderChildrenAbove, bool IncludeFiltered, bool Init);
    PRamuloNode LastVisible(PRamuloNode Node, bool ConsiderChildrenAbove, bool IncludeFiltered, bool Init);
    PRamuloNode LastNode(PRamuloNode Node, bool ConsiderChildrenAbove, bool Init);
    void EnsureInit(PRamuloNode Node, bool Init)
    {
        if (Init && Node && !Node->States.Has(vsInitialized)) InitNode(Node);
    }
    void EnsureChildren(PRamuloNode Node, bool Init);
    PRamuloNode Deepest(PRamuloNode R, bool First, bool Init);
    PRamuloNode ParentOrNone(PRamuloNode R, bool Init);
    PRamuloNode VisibleSibling(PRamuloNode First, bool Forward, bool IncludeFiltered, bool Init);
    uint32_t HeightForWalk(PRamuloNode Node);

    // selection helpers
    bool InternalAddToSelection(PRamuloNode* Nodes, uint32_t Count, bool ForceInsert);
    void InternalRemoveFromSelection(PRamuloNode Node);
    void InternalClearSelection();
    void CompactSelection();
    void MarkSelectionEntry(PRamuloNode Node);
    void RegisterChange(PRamuloNode Node);
    void DeliverStructureChange();
    void DeliverChange();
    bool DoFocusNode(PRamuloNode Node, bool Ask);
    bool FullyVisibleNotFiltered(PRamuloNode Node) const
    {
        return GetFullyVisible(Node) && !IsEffectivelyFiltered(Node);
    }

    // sort helpers
    PRamuloNode MergeSortNodes(PRamuloNode& List, uint32_t Count, TColumnIndex Column, bool Ascending,
                               PRamuloNode* Last = nullptr);
    void SortLevels(PRamuloNode Node, TColumnIndex Column, TSortDirection Direction, bool DoInit);
    bool MirrorsColumns() const;
    void BeginOperation(TRamuloOperationKind Kind);
    void EndOperation(TRamuloOperationKind Kind);

    // check helpers
    bool ApplyCheckState(PRamuloNode Node, TCheckState Value);
    bool UpdateParentCheckState(PRamuloNode Node, TCheckState NewState);

    uint32_t FindCacheEntryByY(uint32_t Y) const;
    void CheckNodeInvariants(PRamuloNode Node, uint32_t& Visible, bool ParentShown, std::string& Error);

    // Records of one size in blocks with a free list: a million nodes cost a million small
    // allocations otherwise, and the system allocator slows down badly over freed ones.
    struct TNodePool {
        size_t RecordSize = 0;
        size_t Live = 0;
        std::vector<std::unique_ptr<std::byte[]>> Blocks;
        size_t UsedInLast = 0;
        void* FreeList = nullptr;
        void* Allocate(size_t Size);
        void Release(void* Record);
    };
    TNodePool FPool;
    std::unique_ptr<TRamuloCustomTreeOptions> FOptions;
    std::unique_ptr<TRamuloHeader> FHeader;
    TTreeWindow* FWindow = nullptr;
    void ScaleLengths(double XFactor, double YFactor, bool OnlyStored);
    int32_t FFontPPI = 96;

    PRamuloNode FRoot = nullptr;
    int32_t FNodeDataSize = -1;
    uint32_t FInternalDataSize = 0;
    uint32_t FDefaultNodeHeight = 25;
    uint32_t FVisibleCount = 0;
    int32_t FRangeX = 0;
    int64_t FRangeY = 0;
    int32_t FBottomSpace = 0;
    TRamuloDensity FDensity = vdStandard;
    uint32_t FAnimationDuration = 200;

    mutable platform::TCriticalSection FStatesLock;
    TRamuloTreeStates FStates;
    std::vector<TCacheEntry> FPositionCache;

    int32_t FOffsetX = 0;
    int32_t FOffsetY = 0;
    uint32_t FUpdateCount = 0;
    TScrollBarInfo FBars[2];
    TScrollDirections FScrollDirections;

    std::vector<PRamuloNode> FSelection; // sorted by address; marked entries have bit 0 set
    uint32_t FSelectionCount = 0;
    int32_t FSelectionLevel = -1;
    std::vector<PRamuloNode> FTempNodes;
    PRamuloNode FNextNodeToSelect = nullptr;
    PRamuloNode FFocusedNode = nullptr;
    TColumnIndex FFocusedColumn = NoColumn;
    PRamuloNode FRangeAnchor = nullptr;
    PRamuloNode FLastChangedNode = nullptr;
    PRamuloNode FLastStructureChangeNode = nullptr;
    TChangeReason FLastStructureChangeReason = crIgnore;

    uint32_t FOperationCount = 0;
    bool FOperationCanceled = false;
    uint32_t FCheckNesting = 0;
    bool FDestroying = false;
    TWorkCounters FWork;

    // painting
    enum TRamuloLineType : uint8_t {
        ltNone,
        ltBottomRight,
        ltTopDown,
        ltTopDownRight,
        ltRight,
        ltTopRight,
        ltLeft,
        ltLeftBottom
    };
    uint32_t ComputeLineTypes(PRamuloNode Node, std::vector<TRamuloLineType>& LineTypes);
    void ComputeRowAlignment(PRamuloNode Node, int32_t& VAlign, int32_t& ButtonY);
    void PaintTreeLines(TNodePaintInfo& PaintInfo, int32_t VAlign, int32_t N,
                        const std::vector<TRamuloLineType>& LineTypes);
    void DrawLineSegment(TNodePaintInfo& PaintInfo, int32_t X, int32_t Y, int32_t H, int32_t VAlign,
                         TRamuloLineType Style, bool Reverse);
    void PaintCell(TNodePaintInfo& PaintInfo, int32_t IndentSize, int32_t VAlign, int32_t ButtonX, int32_t ButtonY,
                   const std::vector<TRamuloLineType>& LineTypes);
    void PaintRowCells(TNodePaintInfo& Pi, TRect Window, TRect ItemRect, TTreePaintFlags PaintOptions,
                       int32_t IndentSize, int32_t VAlign, int32_t ButtonX, int32_t ButtonY,
                       const std::vector<TRamuloLineType>& Lines);
    void PaintBelowRows(TNodePaintInfo& Pi, TRect Window, TPoint Target, int32_t RowTop, TRect SelRect,
                        bool DrawSelRect, TTreePaintFlags PaintOptions);
    void PaintEmptyListMessage(TTreeDrawingCanvas& c, TRect Window, TPoint Target);
    void PlaceImage(int32_t W, int32_t H, TBiDiMode BidiMode, int32_t VAlign, TRect& R, TNodeImageInfo& Info);
    void PaintNodeImage(TNodePaintInfo& PaintInfo, TNodeImageSlot Slot, bool DoOverlay);
    uint32_t RowIndexOf(PRamuloNode TopNode);
    std::unique_ptr<TTreeRenderer> FRenderer;
    TTreeImageCache FImageCache;
    std::unique_ptr<lantra::TLantraBitmap> FPaintBitmap;
    lantra::TLantraCanvas* FPaintCanvas = nullptr;
    TTreeDrawingCanvas FPaintInfoCanvas;
    double FImageScale = 1.0;
    std::vector<PRamuloNode> FRowIndexNodes; // visible top-level nodes in order
    bool FRowIndexDirty = true;

    // keyboard
    void NavigationKey(uint16_t Key, TShiftState Shift);
    void OtherKey(uint16_t Key, TShiftState Shift);
    void HandleMouseDown(TMouseButton Button, TShiftState Shift, const THitInfo& HitInfo);
    void HandleMouseUp(TShiftState Shift, const THitInfo& HitInfo);
    void HandleMouseDblClick(TShiftState Shift, const THitInfo& HitInfo);
    void ApplyClickSelection(PRamuloNode LastFocused, PRamuloNode NewNode, TShiftState Shift, bool DragPending);
    bool StartMouseCheck(PRamuloNode Node, bool Ask);
    TColumnIndex FClickColumn = NoColumn;
    void HitTestCell(PRamuloNode Node, TColumnIndex Column, int32_t X, int32_t Width, bool Mirrored, THitInfo& HitInfo);
    TRamuloIncrementalSearch FIncrementalSearch = isNone;
    std::string FSearchBuffer;
    PRamuloNode FLastSearchNode = nullptr;
    PRamuloNode FCheckNode = nullptr;
    TCheckState FPendingCheckState = csUncheckedNormal;

    // mouse gestures
    bool CanAutoScroll() const;
    void UpdateCursor(int32_t X, int32_t Y);
    TRect TreeToClient(TRect R) const;
    bool CollectRubberBandNodes(bool Mirrored, TColumnIndex MainColumn, int32_t NodeLeft, int32_t NodeRight,
                                TAlignment Alignment, const TRect& OldRect, const TRect& NewRect);
    void StartRubberBand(TShiftState Shift, int32_t X, int32_t Y);
    void StartHeightTracking(const THitInfo& HitInfo, TPoint P);
    void DragOverStep(platform::TObject* Source, TShiftState Shift, TDragState State, TPoint P);
    bool DoDragOver(platform::TObject* Source, TShiftState Shift, TDragState State, TPoint P, TDropMode Mode);
    TDropMode GetDropMode(TPoint P, const THitInfo& HitInfo, const TRect& NodeRect);
    void InvalidateClientRect(TRect R);
    TShiftState FDrawSelShiftState;
    PRamuloNode FHeightTrackNode = nullptr;
    TColumnIndex FHeightTrackColumn = NoColumn;
    TPoint FHeightTrackPoint;
    PRamuloNode FRememberedDropTarget = nullptr;
    // The moment the direction test first found a direction; only that first scroll waits.
    mutable bool FAutoScrollTested = false;
    mutable uint32_t FAutoScrollTestTick = 0;
    // hints
    TRamuloHintData FHintData;
    TRect FLastHintRect;
    PRamuloNode FLastHintNode = nullptr;
    TColumnIndex FLastHintColumn = NoColumn;
};

// The one worker thread of all trees; exposed for tests that check its lifetime.
bool RamuloWorkerRunning();
uint32_t RamuloWorkerReferences();
// Whether the tree waits for the worker or is being worked on.
bool RamuloWorkerBusyWith(const TRamuloBaseTree* Tree);

} // namespace ramulo

#pragma once
// Columns, the column collection and the header of a tree: widths within their limits, display
// order against index order, positions, the auto-size column, spring resizing, fair width
// distribution and hit testing by x. Painting the header is not here.

#include "Ramulo.Core.h"
#include "Ramulo.Painting.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lantra {
class TLantraBitmap;
}

namespace ramulo {

class TRamuloColumns;
enum TRamuloImageLayout : uint8_t { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum TRamuloColumnStyle : uint8_t { vsText, vsOwnerDraw };
enum TRamuloHeaderStyle : uint8_t { hsThickButtons, hsFlatButtons, hsPlates };

enum TRamuloColumnOption : uint8_t {
    coAllowClick,
    coDraggable,
    coEnabled,
    coParentBidiMode,
    coParentColor,
    coResizable,
    coShowDropMark,
    coVisible,
    coAutoSpring,
    coFixed,
    coSmartResize,
    coAllowFocus,
    coWrapCaption,
    coUseCaptionAlignment,
    coEditable
};
using TRamuloColumnOptions = TSet<TRamuloColumnOption, uint16_t>;
constexpr TRamuloColumnOptions DefaultColumnOptions = {coAllowClick,  coDraggable, coEnabled,      coParentBidiMode,
                                                       coParentColor, coResizable, coShowDropMark, coVisible,
                                                       coAllowFocus,  coEditable};

class TRamuloColumn {
public:
    explicit TRamuloColumn(TRamuloColumns& Collection);
    virtual ~TRamuloColumn() = default;

    TColumnIndex Index() const;
    const std::string& Text() const { return FText; }
    void SetText(const std::string& Value);
    const std::string& GroupText() const { return FGroupText; }
    void SetGroupText(const std::string& Value) { FGroupText = Value; }
    int32_t Width() const { return FWidth; }
    void SetWidth(int32_t Value);
    int32_t MinWidth() const { return FMinWidth; }
    void SetMinWidth(int32_t Value);
    int32_t MaxWidth() const { return FMaxWidth; }
    void SetMaxWidth(int32_t Value);
    TColumnPosition Position() const { return FPosition; }
    void SetPosition(TColumnPosition Value);
    TRamuloColumnOptions Options() const { return FOptions; }
    void SetOptions(TRamuloColumnOptions Value);
    bool Visible() const { return FOptions.Has(coVisible); }
    void SetVisible(bool Value);
    bool Fixed() const { return FOptions.Has(coFixed); }
    void SetFixed(bool Value);
    int32_t Margin() const { return FMargin; }
    void SetMargin(int32_t Value)
    {
        FMargin = Value < 0 ? 4 : Value;
        Changed();
    }
    int32_t Spacing() const { return FSpacing; }
    TAlignment Alignment = taLeftJustify;
    TBiDiMode BiDiMode = bdLeftToRight;
    TSortDirection DefaultSortDirection = sdAscending;
    // Shown over the header cell with hoShowHint.
    std::string Hint;
    // Painting: the cells' colour, the header image or check box, the caption's own alignment.
    TColor Color = clWindow;
    int32_t ImageIndex = -1;
    TRamuloImageLayout Layout = blGlyphLeft;
    bool CheckBox = false;
    TCheckType CheckType = ctCheckBox;
    TCheckState CheckState = csUncheckedNormal;
    TAlignment CaptionAlignment = taLeftJustify;
    TRamuloColumnStyle Style = vsText;
    // Where the last paint put the header image (a click there is a click on it).
    bool HasImage = false;
    TRect ImageRect;
    TAlignment EffectiveCaptionAlignment() const
    {
        return FOptions.Has(coUseCaptionAlignment) ? CaptionAlignment : Alignment;
    }
    // The width the header cell needs to show its content in full, measured on Canvas.
    int32_t CaptionFitWidth(TTreeDrawingCanvas& Canvas, bool WithSortGlyph) const;
    // The image or check box size of the header cell.
    TPoint HeaderImageSize() const;
    // Places image, sort glyph and caption in the content area of the cell.
    void LayoutHeaderCell(TTreeDrawingCanvas& Canvas, const TRect& Area, bool ShowImage, bool ShowSortGlyph,
                          TPoint& ImagePos, TPoint& SortGlyphPos, TPoint& SortGlyphSize, TRect& TextRect) const;

    int32_t Left() const { return FLeft; }
    int32_t LastWidth() const { return FLastWidth; }
    float SpringRest() const { return FSpringRest; }
    bool BonusPixel() const { return FBonusPixel; }
    int32_t ScrolledLeft() const;
    void RestoreLastWidth();
    bool Equals(const TRamuloColumn& Other) const;
    void Assign(const TRamuloColumn& Source);

private:
    friend class TRamuloColumns;
    friend class TRamuloHeader;
    void Changed();
    void SetWidthDirect(int32_t Value) { FWidth = Value; }
    TRamuloColumns& FCollection;
    std::string FText, FGroupText;
    int32_t FWidth = 50, FMinWidth = 10, FMaxWidth = 10000, FLastWidth = 50;
    int32_t FMargin = 4, FSpacing = 3;
    TColumnPosition FPosition = 0;
    TRamuloColumnOptions FOptions = DefaultColumnOptions;
    int32_t FLeft = 0;
    float FSpringRest = 0;
    bool FBonusPixel = false;
};

class TRamuloColumns {
public:
    explicit TRamuloColumns(TRamuloHeader& Header);
    ~TRamuloColumns();

    TRamuloHeader& Header() const { return FHeader; }
    TRamuloBaseTree& Tree() const;
    TRamuloColumn& Add();
    TRamuloColumn& operator[](TColumnIndex I) const { return *FItems[static_cast<size_t>(I)]; }
    TColumnIndex Count() const { return static_cast<TColumnIndex>(FItems.size()); }
    void Delete(TColumnIndex Index);
    void Clear();
    bool IsValidColumn(TColumnIndex C) const { return C >= 0 && C < Count(); }
    int32_t DefaultWidth() const { return FDefaultWidth; }
    void SetDefaultWidth(int32_t Value) { FDefaultWidth = Value; }

    TColumnIndex ColumnAtPosition(TColumnPosition P) const;
    TColumnIndex FirstVisibleColumn(bool ConsiderAllowFocus = false) const;
    TColumnIndex LastVisibleColumn(bool ConsiderAllowFocus = false) const;
    TColumnIndex NextColumn(TColumnIndex C) const;
    TColumnIndex PreviousColumn(TColumnIndex C) const;
    TColumnIndex NextVisibleColumn(TColumnIndex C, bool ConsiderAllowFocus = false) const;
    TColumnIndex PreviousVisibleColumn(TColumnIndex C, bool ConsiderAllowFocus = false) const;
    int32_t TotalWidth() const;
    int32_t VisibleFixedWidth() const;
    int32_t ScrollStep() const;
    const std::vector<TColumnIndex>& PositionOrder() const { return FPositionOrder; }

    TColumnIndex AutoSizeColumn() const;
    void FitAutoSizeColumn(bool Force);
    void SpringColumns(int32_t NewHeaderWidth);
    int32_t DistributeWidth(int32_t ChangeBy, TColumnIndex RangeStart, TColumnIndex RangeEnd,
                            TRamuloColumnOptions Options);
    TColumnIndex ColumnAtPoint(TPoint P, bool Relative) const;
    TColumnIndex ColumnAndBoundsAtX(int32_t X, int32_t& Left, int32_t& Right, bool Relative) const;
    void SetColumnWidth(TColumnIndex Column, int32_t Width);
    void ApplyStoredPositions();
    // Display order by index, reversed for a right-to-left tree.
    void MirrorOrder(bool RightToLeft);
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    bool Equals(const TRamuloColumns& Other) const;
    void Assign(const TRamuloColumns& Source);

    TColumnIndex HoverColumn = NoColumn, PressedColumn = NoColumn, ClickedColumn = NoColumn;
    TColumnIndex TrackedColumn = NoColumn, DraggedColumn = NoColumn, DropTargetColumn = NoColumn;
    TColumnIndex SubstituteAutoSizeColumn() const { return FSubstituteAutoSizeColumn; }
    // Runs after every item change has been handled (the fitting tree refits from it).
    std::function<void()> OnItemsChanged;

private:
    friend class TRamuloColumn;
    friend class TRamuloHeader;
    void SyncOrderLength();
    void RecomputePositions(bool Force);
    void Update(TRamuloColumn* Item);
    TRamuloHeader& FHeader;
    std::vector<std::unique_ptr<TRamuloColumn>> FItems;
    std::vector<TColumnIndex> FPositionOrder;
    int32_t FDefaultWidth = 50;
    TColumnIndex FSubstituteAutoSizeColumn = NoColumn;
    int32_t FSubstituteWidth = 0;
    bool FPositionsNeedFix = false;
    bool FClearing = false;
    uint32_t FUpdateCount = 0;
};

enum TRamuloHeaderOption : uint8_t {
    hoAutoResize,
    hoColumnResize,
    hoDblClickResize,
    hoDrag,
    hoGroupView,
    hoHotTrack,
    hoOwnerDraw,
    hoShowHint,
    hoShowImages,
    hoShowSortGlyphs,
    hoVisible,
    hoAutoSpring,
    hoFullRepaintOnResize,
    hoHeightResize,
    hoHeightDblClickResize,
    hoHeaderClickAutoSort
};
using TRamuloHeaderOptions = TSet<TRamuloHeaderOption, uint16_t>;

enum TRamuloAutoFitType : uint8_t { smaAllColumns, smaNoColumn, smaUseColumnOption };

enum TRamuloDropMarkMode : uint8_t { dmmNone, dmmLeft, dmmRight };
struct THeaderPaintInfo {
    TTreeDrawingCanvas* Canvas = nullptr;
    TRamuloColumn* Column = nullptr;
    TRect CellRect, TextRect;
    bool IsHover = false, IsPressed = false, IsEnabled = true, ShowImage = false, ShowSortGlyph = false,
         ShowRightBorder = true;
    TRamuloDropMarkMode DropMark = dmmNone;
    TPoint ImagePos, SortGlyphPos;
    TRect SortGlyphRect;
};
// The parts of a header cell the program paints itself in the advanced owner-draw mode.
enum THeaderPaintElement : uint8_t { hpeBackground, hpeDropMark, hpeHeaderGlyph, hpeSortGlyph, hpeText, hpeOverlay };
using THeaderPaintElements = TSet<THeaderPaintElement, uint8_t>;

class TRamuloHeader;
// Limits of the fixed columns' width and of the header height, in percent of the client (0: none).
class TRamuloFixedAreaConstraints {
public:
    explicit TRamuloFixedAreaConstraints(TRamuloHeader& Header) : FHeader(Header) {}
    uint8_t MaxHeightPercent() const { return FMaxHeightPercent; }
    uint8_t MaxWidthPercent() const { return FMaxWidthPercent; }
    uint8_t MinHeightPercent() const { return FMinHeightPercent; }
    uint8_t MinWidthPercent() const { return FMinWidthPercent; }
    // A maximum below its minimum lowers the minimum; a minimum above a maximum raises it.
    void SetMaxHeightPercent(uint8_t Value);
    void SetMaxWidthPercent(uint8_t Value);
    void SetMinHeightPercent(uint8_t Value);
    void SetMinWidthPercent(uint8_t Value);
    void Assign(const TRamuloFixedAreaConstraints& Source);

private:
    void Change();
    static void SetMax(uint8_t& Max, uint8_t& Min, uint8_t Value);
    static void SetMin(uint8_t& Min, uint8_t& Max, uint8_t Value);
    TRamuloHeader& FHeader;
    uint8_t FMaxHeightPercent = 0, FMaxWidthPercent = 0, FMinHeightPercent = 0, FMinWidthPercent = 0;
};

enum THeaderMessage : uint8_t {
    hmMouseMove,
    hmLButtonDown,
    hmLButtonUp,
    hmLButtonDblClk,
    hmRButtonDown,
    hmRButtonUp,
    hmRButtonDblClk,
    hmMButtonDown,
    hmMButtonUp,
    hmMButtonDblClk,
    hmMouseLeave,
    hmKillFocus,
    hmEscape
};
enum THeaderCursor : uint8_t { hcDefault, hcHSplit, hcVSplit, hcDrag };
enum THeaderMouseState : uint8_t {
    hmsNone,
    hmsColumnTrackPending,
    hmsColumnTracking,
    hmsHeightTrackPending,
    hmsHeightTracking,
    hmsDragPending,
    hmsDragging
};
enum TRamuloHeaderHitPosition : uint8_t { hhiNoWhere, hhiOnColumn, hhiOnIcon, hhiOnCheckbox };
using TRamuloHeaderHitPositions = TSet<TRamuloHeaderHitPosition, uint8_t>;
struct THeaderHitInfo {
    int32_t X = 0, Y = 0;
    TRamuloBaseTree::TMouseButton Button = TRamuloBaseTree::mbLeft;
    TShiftState Shift;
    bool Double = false;
    TColumnIndex Column = NoColumn;
    TRamuloHeaderHitPositions HitPositions;
};

class TRamuloHeader {
public:
    explicit TRamuloHeader(TRamuloBaseTree& Tree);
    virtual ~TRamuloHeader();

    TRamuloBaseTree& Tree() const { return FTree; }
    TRamuloColumns& Columns() { return *FColumns; }
    const TRamuloColumns& Columns() const { return *FColumns; }
    bool UseColumns() const { return FColumns->Count() > 0; }
    bool AllowFocus(TColumnIndex C) const;

    TRamuloHeaderOptions Options() const { return FOptions; }
    void SetOptions(TRamuloHeaderOptions Value);
    int32_t Height() const { return FHeight; }
    void SetHeight(int32_t Value);
    int32_t DefaultHeight() const { return FDefaultHeight; }
    void SetDefaultHeight(int32_t Value);
    int32_t MinHeight() const { return FMinHeight; }
    void SetMinHeight(int32_t Value);
    int32_t MaxHeight() const { return FMaxHeight; }
    void SetMaxHeight(int32_t Value);
    int32_t EffectiveDefaultHeight() const;
    void ApplyDensity()
    {
        if (!FHeightSet) ApplyHeight(EffectiveDefaultHeight());
    }

    TColumnIndex MainColumn() const { return FColumns->Count() == 0 ? NoColumn : FMainColumn; }
    void SetMainColumn(TColumnIndex Value);
    TColumnIndex AutoSizeIndex() const { return FAutoSizeIndex; }
    void SetAutoSizeIndex(TColumnIndex Value);
    TColumnIndex SortColumn() const { return FSortColumn; }
    void SetSortColumn(TColumnIndex Value);
    TSortDirection SortDirection() const { return FSortDirection; }
    void SetSortDirection(TSortDirection Value);
    bool Distributing() const { return FDistributing; }
    bool Rescaling() const { return FRescaling; }
    void ChangeScale(int32_t M, int32_t D);
    // Fits the resizable visible columns at display positions RangeStart..RangeEnd (-1: the first,
    // the last) to their content (Ctrl+Plus, a double click on a divider).
    virtual void AutoFitColumns(TRamuloAutoFitType Type, TColumnIndex RangeStart, TColumnIndex RangeEnd);
    // Each resizable visible column back to its width before its last change (Ctrl+Minus).
    void RestoreColumnWidths();
    TRect HeaderRect() const;
    void RepaintHeader();
    bool InHeader(TPoint P) const;
    // The band from two pixels above to two pixels below the header's bottom edge.
    bool InHeightSplitterArea(TPoint P) const;
    // Copies another header's settings and columns through the setters.
    void Assign(const TRamuloHeader& Source);
    int32_t LastHeaderWidth() const { return FLastHeaderWidth; }

    // Painting.
    TCanvasFont Font{"sans-serif", 12};
    TColor FontColor = clWindowText;
    TColor Background = clBtnFace;
    TTreeImageList* Images = nullptr;
    TRamuloHeaderStyle Style = hsFlatButtons;
    bool DropBefore = false;
    bool PressOnCheckBox = false; // the pressed column was pressed on its check box
    // Paints the header rectangle R of the tree, scrolled by HOffset, onto the device DC in one
    // copy of the columns' own bitmap.
    void PaintHeader(void* DC, const TRect& R, int32_t HOffset);
    void PaintHeaderArea(TTreeDrawingCanvas& Canvas, const TRect& Source, TPoint Target, int32_t RTLOffset);
    bool ShowsGroupBands() const;

    // Mouse (client coordinates). True: the header handled the message and the tree must not.
    bool HandleMouse(THeaderMessage Message, TPoint P, TShiftState Shift = {});
    // Whether a column border's 7-pixel zone lies under P; sets the tracked column.
    bool FindColumnSplitter(TPoint P);
    bool ColumnSplitterHit(TPoint P);
    void HandleClick(TPoint P, TRamuloBaseTree::TMouseButton Button, bool Force, bool DblClick, TShiftState Shift = {});
    THeaderMouseState MouseState() const { return FMouseState; }
    // What the window should do after HandleMouse: its cursor, and whether to take or release
    // the mouse capture.
    THeaderCursor Cursor = hcDefault;
    bool Capture = false, ReleaseCapture = false;
    int32_t DragThreshold = 4;
    std::function<void(TRamuloHeader&, const THeaderHitInfo&)> OnHeaderClick, OnHeaderDblClick;
    std::function<void(TRamuloHeader&, TColumnIndex, bool& Allowed)> OnHeaderDragging;
    std::function<void(TRamuloHeader&, TColumnIndex, TColumnPosition OldPosition)> OnHeaderDragged;
    std::function<void(TRamuloHeader&, TColumnIndex, TPoint)> OnHeaderDraggedOut;
    std::function<void(TRamuloHeader&, TColumnIndex)> OnAfterColumnWidthTracking;
    // Auto-fit: the type of a whole run, then per column whether and how (a type changed there
    // holds for the columns after it); after each column and after the run.
    std::function<void(TRamuloHeader&, TRamuloAutoFitType&)> OnBeforeAutoFitColumns;
    std::function<void(TRamuloHeader&, TColumnIndex, TRamuloAutoFitType&, bool& Allowed)> OnBeforeAutoFitColumn;
    std::function<void(TRamuloHeader&, TColumnIndex)> OnAfterAutoFitColumn;
    std::function<void(TRamuloHeader&)> OnAfterAutoFitColumns;
    std::function<void(TRamuloHeader&, TColumnIndex, TShiftState, TPoint, bool& Allowed)> OnColumnWidthDblClickResize;
    // The tree's measurement of a column's content: whether only the rows in view count, and the
    // width found.
    std::function<void(TRamuloHeader&, TColumnIndex, bool& UseSmartColumnWidth)> OnBeforeGetMaxColumnWidth;
    std::function<void(TRamuloHeader&, TColumnIndex, int32_t& MaxWidth)> OnAfterGetMaxColumnWidth;
    // The mouse over the header (client coordinates).
    std::function<void(TRamuloHeader&, TRamuloBaseTree::TMouseButton, TShiftState, int32_t X, int32_t Y)>
        OnHeaderMouseDown, OnHeaderMouseUp;
    std::function<void(TRamuloHeader&, TShiftState, int32_t X, int32_t Y)> OnHeaderMouseMove;
    std::function<void(TRamuloHeader&, THeaderCursor&)> OnGetHeaderCursor;
    // Width and height tracking: at the press, at every move (Allowed false keeps the size), and
    // whether a border or the height band may be grabbed at all.
    std::function<void(TRamuloHeader&, TColumnIndex, TShiftState)> OnBeforeColumnWidthTracking;
    std::function<void(TRamuloHeader&, TColumnIndex, TShiftState, TPoint& TrackPoint, TPoint P, bool& Allowed)>
        OnColumnWidthTracking;
    std::function<void(TRamuloHeader&, TShiftState)> OnBeforeHeaderHeightTracking;
    // P is relative to the header's bottom edge.
    std::function<void(TRamuloHeader&, TPoint&P, TShiftState, bool&Allowed)> OnHeaderHeightTracking,
        OnHeaderHeightDblClickResize;
    std::function<void(TRamuloHeader&, TPoint P, TColumnIndex, bool& Allowed)> OnCanSplitterResizeColumn;
    std::function<void(TRamuloHeader&, TPoint P, bool& Allowed)> OnCanSplitterResizeHeader;
    bool CanSplitterResize(TPoint P, TColumnIndex Column);
    virtual bool DoCanSplitterResizeHeader(TPoint P);
    virtual bool DoColumnWidthTracking(TColumnIndex Column, TShiftState Shift, TPoint& TrackPoint, TPoint P);
    virtual bool DoHeightTracking(TPoint& P, TShiftState Shift);
    virtual bool DoHeightDblClickResize(TPoint& P, TShiftState Shift);
    virtual bool DoBeforeAutoFitColumn(TColumnIndex Column, TRamuloAutoFitType& Type);
    virtual void DoAfterAutoFitColumn(TColumnIndex Column);
    virtual bool DoColumnWidthDblClickResize(TColumnIndex Column, TPoint P, TShiftState Shift);
    std::function<void(TRamuloHeader&)> OnAfterHeaderHeightTracking;
    // The menu of a right-button release over the header; else the tree's OnGetPopupMenu is asked
    // for the column (without a node, not for parents).
    platform::TPopupMenu* PopupMenu = nullptr;
    virtual platform::TPopupMenu* DoGetPopupMenu(TColumnIndex Column, TPoint P);
    // Owner drawing (with hoOwnerDraw): a whole cell of a vsOwnerDraw column, or the elements the
    // query names over the default painting.
    std::function<void(TRamuloHeader&, TTreeDrawingCanvas&, TRamuloColumn&, const TRect&, bool Hover, bool Pressed,
                       TRamuloDropMarkMode)>
        OnHeaderDraw;
    std::function<void(TRamuloHeader&, THeaderPaintInfo&, THeaderPaintElements&)> OnHeaderDrawQueryElements;
    std::function<void(TRamuloHeader&, THeaderPaintInfo&, THeaderPaintElements)> OnAdvancedHeaderDraw;

    TRamuloFixedAreaConstraints& FixedAreaConstraints() { return FFixedAreaConstraints; }
    // Applies the height and the fixed-area limits again (when the tree gets its window, after a
    // resize, a change of the limits, Assign); only with a window.
    void RescaleHeader();
    bool NeedRescale() const { return FNeedRescale; }
    // The component library's scaling for a new pixel density.
    void ScaleBy(double XFactor, double YFactor);
    int32_t ImagesWidth = 0;
    bool ParentFont = false;
    // The header band in window coordinates from the control's frame: RecalculateHeader.
    void RecalculateHeader();
    const TRect& WindowHeaderRect() const { return FWindowHeaderRect; }

protected:
    virtual std::unique_ptr<TRamuloColumns> CreateColumns() { return std::make_unique<TRamuloColumns>(*this); }
    void InitColumns() { FColumns = CreateColumns(); }

private:
    friend class TRamuloColumns;
    friend class TRamuloColumn;
    void ApplyHeight(int32_t V);
    void PaintColumnCell(TTreeDrawingCanvas& Canvas, TRamuloColumn& Column, const TRect& CellR);
    bool TrackMouseMove(TPoint P, TShiftState Shift);
    void DropColumn(TPoint P);
    void EndMouseStates();
    bool PopupMenuShown(TPoint P);
    THeaderMouseState FMouseState = hmsNone;
    TPoint FTrackStart, FDragStart;
    void PaintGroupBands(TTreeDrawingCanvas& Canvas, const TRect& Source, TPoint Target, const TRect& AreaRect,
                         int32_t RTLOffset);
    void DrawHeaderBackground(TTreeDrawingCanvas& Canvas, const TRect& R, bool IsHover, bool IsPressed,
                              bool RightBorder);
    void DrawHeaderCaption(TTreeDrawingCanvas& Canvas, const std::string& Text, const TRect& R, bool Enabled,
                           bool Hover, const TTextOptions& Options);
    friend class TRamuloFixedAreaConstraints;
    void PaintAdvanced(TTreeDrawingCanvas& Canvas, THeaderPaintInfo& PaintInfo, THeaderPaintElements Elements);
    bool AdvancedOwnerDraw() const;
    TRamuloBaseTree& FTree;
    TRamuloFixedAreaConstraints FFixedAreaConstraints{*this};
    bool FNeedRescale = false;
    TRect FWindowHeaderRect;
    std::unique_ptr<TRamuloColumns> FColumns;
    std::unique_ptr<lantra::TLantraBitmap> FBitmap;
    TTreeDrawingCanvas FCanvas;
    TTreeImageCache FImageCache;
    TRamuloHeaderOptions FOptions = {hoColumnResize, hoDrag, hoHotTrack, hoShowSortGlyphs};
    int32_t FHeight, FDefaultHeight, FMinHeight, FMaxHeight = 10000;
    bool FHeightSet = false;
    TColumnIndex FMainColumn = NoColumn;
    TColumnIndex FAutoSizeIndex = 0;
    TColumnIndex FSortColumn = NoColumn;
    TSortDirection FSortDirection = sdAscending;
    bool FDistributing = false;
    bool FRescaling = false;
    int32_t FLastHeaderWidth = 0;
};

} // namespace ramulo

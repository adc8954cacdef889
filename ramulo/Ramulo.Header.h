#pragma once
// Columns, the column collection and the header of a tree: widths within their limits, display
// order against index order, positions, the auto-size column, spring resizing, fair width
// distribution and hit testing by x. Painting the header is not here.

#include "Ramulo.Core.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ramulo {

class TRamuloColumns;

enum TRamuloColumnOption : uint8_t {
    coAllowClick, coDraggable, coEnabled, coParentBidiMode, coParentColor, coResizable,
    coShowDropMark, coVisible, coAutoSpring, coFixed, coSmartResize, coAllowFocus, coWrapCaption,
    coUseCaptionAlignment, coEditable
};
using TRamuloColumnOptions = TSet<TRamuloColumnOption, uint16_t>;
constexpr TRamuloColumnOptions DefaultColumnOptions = {
    coAllowClick, coDraggable, coEnabled, coParentBidiMode, coParentColor, coResizable,
    coShowDropMark, coVisible, coAllowFocus, coEditable};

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
    void SetMargin(int32_t Value) { FMargin = Value < 0 ? 4 : Value; Changed(); }
    int32_t Spacing() const { return FSpacing; }
    TAlignment Alignment = taLeftJustify;
    TBiDiMode BiDiMode = bdLeftToRight;
    TSortDirection DefaultSortDirection = sdAscending;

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
    hoAutoResize, hoColumnResize, hoDblClickResize, hoDrag, hoGroupView, hoHotTrack, hoOwnerDraw,
    hoShowHint, hoShowImages, hoShowSortGlyphs, hoVisible, hoAutoSpring, hoFullRepaintOnResize,
    hoHeightResize, hoHeightDblClickResize, hoHeaderClickAutoSort
};
using TRamuloHeaderOptions = TSet<TRamuloHeaderOption, uint16_t>;

enum TRamuloAutoFitType : uint8_t { smaAllColumns, smaNoColumn, smaUseColumnOption };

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
    void ApplyDensity() { if (!FHeightSet) ApplyHeight(EffectiveDefaultHeight()); }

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
    // Ctrl+Plus fits every resizable column to its content; the base tree has none to measure.
    virtual void AutoFitColumns(TRamuloAutoFitType Type, TColumnIndex RangeStart, TColumnIndex RangeEnd);
    void RestoreColumnWidths();
    TRect HeaderRect() const;
    bool InHeader(TPoint P) const;
    // The band from two pixels above to two pixels below the header's bottom edge.
    bool InHeightSplitterArea(TPoint P) const;
    // Copies another header's settings and columns through the setters.
    void Assign(const TRamuloHeader& Source);
    int32_t LastHeaderWidth() const { return FLastHeaderWidth; }

protected:
    virtual std::unique_ptr<TRamuloColumns> CreateColumns() { return std::make_unique<TRamuloColumns>(*this); }
    void InitColumns() { FColumns = CreateColumns(); }

private:
    friend class TRamuloColumns;
    friend class TRamuloColumn;
    void ApplyHeight(int32_t V);
    TRamuloBaseTree& FTree;
    std::unique_ptr<TRamuloColumns> FColumns;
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

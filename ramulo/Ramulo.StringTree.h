#pragma once
// The string tree: every cell's text is asked from the window through OnGetText when needed and
// never stored; only the main column's text width is cached per node.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"
#include "Ramulo.Painting.h"

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace ramulo {

enum TRamuloStringTextType : uint8_t { ttNormal, ttStatic, ttExportText, ttExportData };
enum TRamuloStringOption : uint8_t { toShowStaticText, toAutoAcceptEditChange };
using TRamuloStringOptions = TSet<TRamuloStringOption, uint8_t>;

class TRamuloCustomStringTree;

class TCustomStringTreeOptions : public TRamuloCustomTreeOptions {
public:
    explicit TCustomStringTreeOptions(TRamuloCustomStringTree* Owner);
    TRamuloStringOptions StringOptions() const { return FStringOptions; }
    void SetStringOptions(TRamuloStringOptions Value);
    void AssignTo(TRamuloCustomTreeOptions& Dest) const override;

private:
    TRamuloCustomStringTree* FStringOwner;
    TRamuloStringOptions FStringOptions = {toAutoAcceptEditChange};
};

// Measures with the sample-text measurer of the fitting code and draws nothing: the canvas a tree
// measures with while no window has given it the engine's.
class TEstimatingCanvas : public TTreeDrawingCanvas {
public:
    bool HasTarget() const override { return false; }
    float Scale() const override { return 1; }
    void Save() override {}
    void Restore() override {}
    void ClipRect(float, float, float, float) override {}
    void Translate(float, float) override {}
    void Line(float, float, float, float) override {}
    void Rectangle(float, float, float, float) override {}
    void RoundRect(float, float, float, float, float) override {}
    void Circle(float, float, float) override {}
    void Polygon(const TPointF*, int) override {}
    void Polyline(const TPointF*, int) override {}
    void FillRect(TLantraWebColor, float, float, float, float) override {}
    TSizeF MeasureTextLayout(const std::string& Text, const TTextOptions& Options, float W, float H) override;
    void DrawTextLayout(const std::string&, const TTextOptions&, float, float, float, float) override {}
    std::string FitText(const std::string& Text, float Width) override;
    void DrawImage(uintptr_t, float, float, float, float) override {}
};

class TRamuloCustomStringTree : public TRamuloBaseTree {
public:
    // Owned: created in code (or at design time), so cells read "Node" until the window answers.
    explicit TRamuloCustomStringTree(bool Owned = true);
    ~TRamuloCustomStringTree() override;

    std::function<void(TRamuloCustomStringTree&, PRamuloNode, TColumnIndex, TRamuloStringTextType, std::string&)>
        OnGetText;
    std::function<void(TRamuloCustomStringTree&, TTreeDrawingCanvas&, PRamuloNode, TColumnIndex, TRamuloStringTextType)>
        OnPaintText;
    std::function<void(TRamuloCustomStringTree&, TTreeDrawingCanvas&, PRamuloNode, TColumnIndex, const std::string& S,
                       int32_t TextSpace, std::string& Result, bool& Done)>
        OnShortenString;
    std::function<void(TRamuloCustomStringTree&, TTreeDrawingCanvas&, PRamuloNode, TColumnIndex, const std::string&,
                       int32_t&)>
        OnMeasureTextWidth;
    std::function<void(TRamuloCustomStringTree&, TTreeDrawingCanvas&, PRamuloNode, TColumnIndex, const std::string&,
                       int32_t&)>
        OnMeasureTextHeight;
    std::function<void(TRamuloCustomStringTree&, TTreeDrawingCanvas&, PRamuloNode, TColumnIndex, const std::string&,
                       const TRect& CellRect, bool& DefaultDraw)>
        OnDrawText;
    std::function<void(TRamuloCustomStringTree&, PRamuloNode, TColumnIndex, std::string&)> OnNewText;
    std::function<void(TRamuloCustomStringTree&, PRamuloNode, TColumnIndex, TRamuloTooltipLineBreakStyle&,
                       std::string& HintText)>
        OnGetHint;

    const std::string& DefaultText() const { return FDefaultText; }
    void SetDefaultText(const std::string& Value);
    TCustomStringTreeOptions& StringTreeOptions() { return static_cast<TCustomStringTreeOptions&>(TreeOptions()); }
    TRamuloStringOptions StringOptions() { return StringTreeOptions().StringOptions(); }

    // The canvas texts are measured with outside painting; the tree's estimate until one is set.
    TTreeDrawingCanvas& MeasureCanvas() { return FMeasureCanvas ? *FMeasureCanvas : FEstimate; }
    void SetMeasureCanvas(TTreeDrawingCanvas* Canvas);
    TTreeDrawingCanvas* MeasuringCanvas() override { return &MeasureCanvas(); }
    void FontChanged();

    std::string Text(PRamuloNode Node, TColumnIndex Column);
    std::string StaticText(PRamuloNode Node, TColumnIndex Column);
    uint32_t CachedTextWidth(PRamuloNode Node) const;

    virtual void DrawCellText(TNodePaintInfo& PaintInfo, std::string Text);
    virtual void DrawStaticText(TNodePaintInfo& PaintInfo, const std::string& Text);
    virtual int32_t StaticTextWidth(TTreeDrawingCanvas& Canvas, PRamuloNode Node, TColumnIndex Column,
                                    const std::string& Text);
    virtual int32_t CellTextWidth(TTreeDrawingCanvas& Canvas, PRamuloNode Node, TColumnIndex Column,
                                  const std::string& Text);
    virtual void DoGetText(PRamuloNode Node, TColumnIndex Column, TRamuloStringTextType TextType, std::string& Text);
    virtual void DoNewText(PRamuloNode Node, TColumnIndex Column, std::string Text);
    virtual void DoPaintText(PRamuloNode Node, TTreeDrawingCanvas& Canvas, TColumnIndex Column,
                             TRamuloStringTextType TextType);
    virtual std::string DoShortenString(TTreeDrawingCanvas& Canvas, PRamuloNode Node, TColumnIndex Column,
                                        const std::string& S, int32_t Width);
    virtual void DoDrawText(TNodePaintInfo& PaintInfo, const std::string& Text, const TRect& CellRect,
                            const TTextOptions& Options);
    virtual TSizeF DoMeasureText(TTreeDrawingCanvas& Canvas, PRamuloNode Node, TColumnIndex Column,
                                 const std::string& Text);
    int32_t MultilineHeight(TTreeDrawingCanvas* Canvas, PRamuloNode Node, TColumnIndex Column, std::string S);

    // Paints the texts of one cell (the pipeline calls it for every painted cell).
    void DoPaintNode(TNodePaintInfo& PaintInfo) override;
    // Widens the cell over empty following columns; returns the next column that has content.
    TColumnIndex AdjustCellRect(TNodePaintInfo& PaintInfo) override;
    int32_t DoGetNodeWidth(PRamuloNode Node, TColumnIndex Column) override;
    int32_t DoGetNodeExtraWidth(PRamuloNode Node, TColumnIndex Column) override;
    bool ColumnIsEmpty(PRamuloNode Node, TColumnIndex Column) override;
    void InvalidateNode(PRamuloNode Node) override;
    void ReinitNode(PRamuloNode Node, bool Recursive) override;
    void MainColumnChanged() override;
    // Where and in which font a cell's text is shown.
    void GetTextInfo(PRamuloNode Node, TColumnIndex Column, TCanvasFont& AFont, TRect& R, std::string& Text);

    // Hints: the control's hint, then OnGetHint; a tooltip without OnGetHint is the cell's text.
    std::string DoGetNodeHint(PRamuloNode Node, TColumnIndex Column,
                              TRamuloTooltipLineBreakStyle& LineBreakStyle) override;
    std::string DoGetNodeTooltip(PRamuloNode Node, TColumnIndex Column,
                                 TRamuloTooltipLineBreakStyle& LineBreakStyle) override;
    bool HintFont(const TRamuloHintData& Data, TCanvasFont& AFont, TColor& Color) override;

    // With toRestoreSelection the texts of column 0 of the selected nodes are kept, and a node
    // added later with one of them is selected again (a window rebuilding its list).
    using TRamuloBaseTree::AddToSelection;
    void AddToSelection(PRamuloNode Node) override;
    void RemoveFromSelection(PRamuloNode Node) override;
    PRamuloNode AddChild(PRamuloNode Parent, uint64_t UserData = 0) override;
    // Upper-cased, so that the look-up ignores case; null before the first selection.
    const std::set<std::string>* SelectedTexts() const { return FSelectedTexts.get(); }

protected:
    int32_t DoIncrementalSearch(PRamuloNode Node, const std::string& Text) override;
    void ApplyTextFont(TNodePaintInfo& PaintInfo);

private:
    void SetCachedTextWidth(PRamuloNode Node, uint32_t Width);
    void ResetTextWidths();
    std::string FDefaultText;
    uint32_t FTextWidthOffset;
    TEstimatingCanvas FEstimate;
    TTreeDrawingCanvas* FMeasureCanvas = nullptr;
    std::unique_ptr<std::set<std::string>> FSelectedTexts;
    std::string SelectionText(PRamuloNode Node);
};

class TRamuloStringTree : public TRamuloCustomStringTree {
public:
    using TRamuloCustomStringTree::TRamuloCustomStringTree;
    // Filters out the nodes none of whose cells contain FilterText (case-insensitive); ancestors of
    // a match stay. An empty text unfilters every node.
    void ApplyTextFilter(const std::string& FilterText);

protected:
    // Only double clicks on a node's content, not on its check box, reach the window.
    void DoNodeDblClick(const THitInfo& HitInfo) override;
};

} // namespace ramulo

/*
 * Turns SVG markup into calls on virtual drawing operations. Loading fills Document and the tables
 * beside it, some of which point into that tree; a draw then hands TLantraSvgState from parent to
 * child by const reference, so a child cannot alter its parent's state. Shapes go out as path
 * calls ended by PaintPath or ClipToPath, within the frame that BeginFrame opens and EndFrame
 * closes. Depth counters, budgets, viewport size and context paints are members shared by the
 * whole walk, so one renderer must not run two draws at once.
 */
#pragma once
// The SVG document walker: loads a document through the forgiving XML reader, indexes ids,
// gradients, style rules and animations, computes each element's drawing state and issues
// abstract drawing operations that a subclass carries out. It draws nothing itself. Values that
// cannot be read fall back to defaults, references that do not resolve are ignored, and every
// recursion (use, markers, clip references, paint-server chains, XML nesting) has a fixed bound.

#include "Lantra.SimpleXml.h"
#include "Lantra.SvgAnimation.h"
#include "AffineMatrix.h"
#include "Lantra.WebColor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lantra {

using TLantraSingleArray = std::vector<float>;

// Bit flags that combine in TextDecoration: underline with line-through is 1 | 4 = 5. A further
// flag needs the next free bit, 8.
enum : uint8_t { tdUnderline = 1, tdOverline = 2, tdLineThrough = 4 };

// Copied by value, dash list and strings included, so a change made for one element cannot leak to
// its siblings. The defaults describe an element with no styling at all.
struct TLantraSvgState {
    TLantraWebColor Fill = WebColorBlack();
    TLantraWebColor Stroke = WebColorBlack();
    TLantraWebColor CurrentColor = WebColorBlack();
    float StrokeWidth = 1;
    uint8_t LineCap = 0;
    uint8_t LineJoin = 0;
    TLantraSingleArray DashArray;
    float DashOffset = 0;
    // Applies to the finished element as a group, unlike FillOpacity and StrokeOpacity, which act
    // on one paint each. Where a stroke overlaps its own fill, group opacity does not let the fill
    // show through; the separate ones do.
    float Opacity = 1;
    bool Hidden = false;
    float FillOpacity = 1;
    float StrokeOpacity = 1;
    // With HasStroke false beside it, an unstyled shape is filled black and has no outline. The
    // colours above hold black either way, so test these flags before using a colour.
    bool HasFill = true;
    bool HasStroke = false;
    bool EvenOdd = false;
    std::string FontFamily = "sans-serif";
    float FontSize = 16;
    int FontWeight = 400;
    bool Italic = false;
    float LetterSpacing = 0;
    uint8_t TextAnchor = 0; // 0 start, 1 end, 2 middle
    uint8_t TextDecoration = 0;
    std::string FillRef;
    std::string StrokeRef;
    uint8_t BlendMode = 0;
    bool PreserveSpace = false;
    bool StrokeFirst = false;
    float BaselineShift = 0;
    uint8_t DominantBaseline = 0;
    std::string MarkerStart, MarkerMid, MarkerEnd;
};

struct TLantraSvgGradientStop {
    float Offset = 0;
    TLantraWebColor Color;
};

class TLantraSvgGradient {
public:
    std::string Id;
    uint8_t Kind = 0; // 0 linear, 1 radial
    // The default line runs from (0, 0) to (1, 0), left to right. While UserSpace is false these
    // are fractions of the painted shape's box, so on a box 200 wide X2 = 1 lies 200 units from
    // the left edge.
    float X1 = 0, Y1 = 0, X2 = 1, Y2 = 0;
    float Cx = 0.5f, Cy = 0.5f, R = 0.5f;
    float Fx = -1, Fy = -1;
    std::vector<TLantraSvgGradientStop> Stops;
    bool UserSpace = false;
    std::string HrefId;
    std::string Transform;
    // These record what the element itself specified. SVG lets a gradient take only missing
    // attributes from the one it references, and a value such as X2 = 1 cannot show whether it was
    // written or is the default.
    bool HasUnits = false, HasGeometry = false, HasTransform = false;
    uint8_t Spread = 0; // 0 pad, 1 repeat, 2 reflect
    bool HasSpread = false;
};

struct TLantraSvgPatternInfo {
    std::string ImageHref;
    float X = 0, Y = 0, Width = 0, Height = 0;
    bool HasViewBox = false;
    float ViewBoxX = 0, ViewBoxY = 0, ViewBoxWidth = 0, ViewBoxHeight = 0;
    float ImageX = 0, ImageY = 0, ImageWidth = 0, ImageHeight = 0;
    // This flag and ContentBoundingBox have opposite senses, so that false is the SVG default for
    // both: the tile is measured in fractions of the shape's box, its content in user units.
    bool UserSpaceUnits = false;
    bool ContentBoundingBox = false;
    // Borrowed from the element tree, not owned. PatternCache stores these records by value, so
    // its entries must go whenever Document is replaced.
    TDOMElement* ContentNode = nullptr;
    bool HasContent = false;
    bool HasTransform = false;
    TLantraMatrix Transform;
};

struct TLantraSvgPathCmd {
    char Letter = 0;
    TLantraSingleArray Numbers;
};
using TLantraSvgPathCmdList = std::vector<TLantraSvgPathCmd>;

// What markers need of a path: its ends and the directions there.
struct TLantraSvgPathEnds {
    float FirstX = 0, FirstY = 0, EndX = 0, EndY = 0;
    // Directions are kept as neighbouring points, not angles. From a start of (0, 0) and an
    // after-start point of (0, 10) the path leaves along +Y, which is 90 degrees.
    float AfterStartX = 0, AfterStartY = 0, BeforeEndX = 0, BeforeEndY = 0;
    // While false there is no direction to derive, and the zero coordinates are only defaults.
    bool HasSegment = false;
};

struct TLantraSvgPropertyDefault {
    const char* Name;
    bool Inherited;
    const char* Initial;
};

// Plain value routines.
float ParseSvgNumber(std::string_view Text);
std::string ExtractUrlId(std::string_view Text);
std::string ImageCacheKey(std::string_view Href);

// Not copyable: Root and the Ids table hold raw pointers into the tree owned by Document, and a
// copy would refer to another renderer's nodes.
class TLantraSvgRendererBase {
public:
    TLantraSvgRendererBase() = default;
    virtual ~TLantraSvgRendererBase();
    TLantraSvgRendererBase(const TLantraSvgRendererBase&) = delete;
    TLantraSvgRendererBase& operator=(const TLantraSvgRendererBase&) = delete;

    // The operations an implementation carries out, in user units of the current transform.
    virtual void MoveTo(float X, float Y) = 0;
    virtual void LineTo(float X, float Y) = 0;
    virtual void CubicTo(float X1, float Y1, float X2, float Y2, float X, float Y) = 0;
    virtual void ClosePath() = 0;
    // Must be balanced by RestoreState. The interface has no call that removes a transform or a
    // clip, so restoring is the only way back from either.
    virtual void SaveState() = 0;
    virtual void RestoreState() = 0;
    virtual void ApplyTransform(const TLantraMatrix& M) = 0;
    virtual void PaintPath(const TLantraSvgState& State) = 0;
    virtual void PushOpacity(float Opacity) = 0;
    virtual void PopOpacity() = 0;
    // Takes the rule as an argument because SVG keeps clip-rule apart from fill-rule, which
    // PaintPath reads from the state's EvenOdd.
    virtual void ClipToPath(bool EvenOdd) = 0;
    virtual void PushImageMask(const std::string& Href, float X, float Y, float Width, float Height) = 0;
    virtual void PopImageMask() = 0;
    virtual void DrawText(const std::string& Text, const TLantraSvgState& State, float X, float Y) {}
    // Forwards to DrawText, so overriding DrawText alone serves both calls. A DrawText override
    // must not call this version, or the two recurse without end.
    virtual void DrawTextRun(const std::string& Text, const TLantraSvgState& State, float X, float Y)
    {
        DrawText(Text, State, X, Y);
    }
    // Required even of a subclass that draws no text, since anchoring needs widths before drawing:
    // a run 40 wide, centred on x = 100, starts at 80.
    virtual float MeasureText(const std::string& Text, const TLantraSvgState& State) = 0;
    virtual void DrawImage(const std::string& Href, float X, float Y, float Width, float Height) {}
    virtual void ClearImageCache() {}
    virtual void DrawTextElement(TDOMElement* Node, const TLantraSvgState& State);
    virtual void Clear();

    // What the engine calls.
    bool LoadFromString(std::string_view Text, float& Width, float& Height);
    bool LoadFromBuffer(const uint8_t* Buffer, int Size, float& Width, float& Height);
    bool HasIntrinsicSize() const { return FHasIntrinsicSize; }
    // A 200 by 100 view box gives 2. A height of zero or less gives 0, which avoids the division
    // and tells the caller that no ratio is known.
    float AspectRatio() const { return ViewBoxHeight > 0 ? ViewBoxWidth / ViewBoxHeight : 0; }
    void SetCurrentColor(const TLantraWebColor& Color);
    void SetAnimationTime(double Seconds);
    // Tests only the pointer, so Animations has to stay null for a document without animation; an
    // empty set would count as animated.
    bool HasAnimations() const { return Animations != nullptr; }
    std::unique_ptr<TLantraSvgAnimTimeline> AnimationTimeline() const;
    void DrawDocument();

    // Attribute access that animation overrides.
    std::string GetAttr(TDOMElement* Node, std::string_view Name, std::string_view Default = {});
    // Goes through GetAttr so that an animated href is honoured; reading the node directly would
    // miss it.
    std::string GetHref(TDOMElement* Node) { return GetAttr(Node, "href"); }

    void DrawElement(TDOMElement* Node, const TLantraSvgState& State);
    // Whether the element's display (attribute, style attribute, then its style rules) is "none".
    bool DisplayNone(TDOMElement* Node);
    void DrawChildren(TDOMElement* Node, const TLantraSvgState& ParentState);
    void ApplyPresentationAttributes(TLantraSvgState& State, TDOMElement* Node, const TLantraSvgState& ParentState);
    std::string PresentationValue(TDOMElement* Node, const char* Name);
    void ApplyPaintProperties(TLantraSvgState& State, TDOMElement* Node);
    void ApplyTextProperties(TLantraSvgState& State, TDOMElement* Node);
    void ApplyDrawingProperties(TLantraSvgState& State, TDOMElement* Node);

    // Values.
    float ParseLength(std::string_view Text) const;
    float ParseViewportLength(std::string_view Text, float Reference) const;
    // SVG measures percentages that belong to neither axis, such as a circle's r, against
    // sqrt((w*w + h*h) / 2): about 353.6 for a 300 by 400 viewport.
    float NormalizedDiagonal() const;
    // Success is reported apart from the value because 0 is itself a valid length.
    bool ParseLengthIfNumber(std::string_view Text, float& Value) const;
    float ParseFontRelative(std::string_view Text, float Base) const;
    void ParseViewBox(std::string_view Text, float& X, float& Y, float& Width, float& Height) const;
    TLantraSingleArray ParseNumberList(std::string_view Text) const;
    TLantraSingleArray ParseDashArray(std::string_view Text) const;
    bool ParseColor(std::string_view Text, TLantraWebColor& Color) const;
    TLantraMatrix ParseTransform(std::string_view Text) const;

    // Styling.
    void ParseStyleSheet(std::string_view Css);
    std::string CollectStyle(TDOMElement* Node);
    static std::string GetStyleValue(std::string_view Declarations, std::string_view Name);
    static void ParseDeclarations(std::unordered_map<std::string, std::string>& Dictionary,
                                  std::string_view Declarations);
    void ParseFontShorthand(std::string_view Text, TLantraSvgState& State) const;
    static std::string CleanFontFamily(std::string_view Text);

    // Shapes and paths.
    TLantraSvgPathCmdList ParsePathData(std::string_view Text) const;
    void EmitPath(const TLantraSvgPathCmdList& Commands);
    // The drawing operations include no arc, so curves have to leave as CubicTo calls. Two end
    // points and two radii can fit up to four arcs; LargeArc and Sweep pick one.
    void AddArc(bool LargeArc, bool Sweep, float X1, float Y1, float Rx, float Ry, float XAxisRotation, float X2,
                float Y2);
    void AddEllipsePath(float Cx, float Cy, float Rx, float Ry);

    // Clipping, masking, markers.
    void ApplyClipPath(TDOMElement* Node);
    void ApplyMask(TDOMElement* Node, bool& ImageMaskPushed);
    // Takes the matrix as an argument so that children with different transforms can share one
    // path. Clipping to each child in turn would intersect the shapes, where SVG wants their
    // union.
    void EmitClipGeometry(TDOMElement* Node, const TLantraMatrix& M);
    static TLantraSvgPathEnds ComputePathEnds(const TLantraSvgPathCmdList& Commands);
    void DrawMarkers(TDOMElement* Node, const TLantraSvgState& State, float StartX, float StartY, float EndX,
                     float EndY, float StartAngle, float EndAngle);
    // StrokeWidth is passed because SVG markers scale with it by default: a marker 3 units wide on
    // a stroke of 2 covers 6.
    void DrawMarker(const std::string& Id, const TLantraSvgState& State, bool IsStart, float X, float Y, float Angle,
                    float StrokeWidth);

    // Paint servers.
    void ParseGradient(TDOMElement* Node, uint8_t Kind);
    void CollectGradients(TDOMElement* Node);
    bool FindGradient(const std::string& Id, TLantraSvgGradient*& Gradient);
    TLantraSvgGradient* ResolveGradient(const std::string& Id);
    bool IsPatternRef(const std::string& Id) const;
    bool ResolvePattern(const std::string& Id, TLantraSvgPatternInfo& Info);
    TDOMElement* FindPatternImage(TDOMElement* Node, int Depth);

    // Structure.
    bool MatchesLanguage(std::string_view List) const;

    // Text.
    std::string GetTextContent(TDOMNode* Node) const;
    static std::string NormalizeSpaces(std::string_view Text, bool Preserve);
    std::string NormalizeTextNode(TDOMNode* TextNode, bool Preserve) const;

    // Animation.
    void ReadAnimationElement(TDOMElement* Node, TDOMElement* DefaultTarget, uint8_t Kind);
    std::string AnimationBaseValue(TDOMElement* Node, const std::string& Name);

    // The size is fixed here: a seventeenth entry fails to compile, while a shorter list leaves
    // trailing entries with a null Name.
    static const TLantraSvgPropertyDefault PropertyDefaults[16];
    // A depth limit alone does not bound the work: if each of 17 levels uses the next one twice,
    // the last level is drawn 131072 times.
    static constexpr int ElementBudgetStart = 100000;

    std::unique_ptr<TXMLDocument> Document;
    TDOMElement* Root = nullptr;
    TLantraSvgState RootState;
    float ViewBoxX = 0, ViewBoxY = 0, ViewBoxWidth = 0, ViewBoxHeight = 0;
    bool OverflowVisible = true;
    // Owns the gradients that FindGradient and ResolveGradient hand out as raw pointers, so such a
    // pointer must not be kept after the table is emptied.
    std::unique_ptr<std::unordered_map<std::string, std::unique_ptr<TLantraSvgGradient>>> Gradients;
    std::unique_ptr<std::unordered_map<std::string, TLantraSvgPatternInfo>> PatternCache;
    std::unique_ptr<std::unordered_map<std::string, TDOMElement*>> Ids;
    std::unique_ptr<std::unordered_map<std::string, std::string>> StyleRules;
    std::unique_ptr<std::unordered_map<std::string, std::string>> Declarations;
    // Like the other depth counters, this tracks current nesting, so every increase needs its
    // decrease on each way out, early returns included.
    int UseDepth = 0;
    int ElementBudget = 0;
    int MarkerDepth = 0;
    int ClipUseDepth = 0;
    bool PathStarted = false;
    // The references for percentages in XLength and YLength. A nested viewport has to put the
    // outer values back, or later siblings would be measured against the wrong size.
    float ViewportWidth = 0, ViewportHeight = 0;
    int PatternSearchBudget = 0;
    // Steps spent on number lists and entity expansion, which hostile documents could make
    // quadratic; tests bound it against the input's size.
    mutable uint64_t ParseWork = 0;
    std::string Language = "en";
    TLantraWebColor ContextFill, ContextStroke;
    bool ContextFillEnabled = false, ContextStrokeEnabled = false;
    std::unique_ptr<TLantraSvgAnimationSet> Animations;
    double AnimationTime = 0;
    bool AnimationDirty = false;
    bool PaintServersAnimated = false;
    TLantraSvgState InitialState;

protected:
    bool GetElementTransform(TDOMElement* Node, TLantraMatrix& M);
    // x-like and y-like geometry attributes against the viewport, "0" when absent.
    float XLength(TDOMElement* Node, const char* Name)
    {
        return ParseViewportLength(GetAttr(Node, Name, "0"), ViewportWidth);
    }
    float YLength(TDOMElement* Node, const char* Name)
    {
        return ParseViewportLength(GetAttr(Node, Name, "0"), ViewportHeight);
    }
    // Resolves x and width against the viewport width, y and height against its height: in a 200
    // by 100 viewport, 50% is 100 for width but 50 for height. A missing attribute reads as 0, the
    // same as a written "0".
    void ReadBox(TDOMElement* Node, float& X, float& Y, float& W, float& H)
    {
        X = XLength(Node, "x");
        Y = YLength(Node, "y");
        W = XLength(Node, "width");
        H = YLength(Node, "height");
    }
    TDOMElement* FindId(const std::string& Id) const;
    // The element frame: save, transform, clip, mask, opacity; EndFrame undoes it.
    struct TFrame {
        // Records whether an opacity layer was pushed, as ImageMask does for a mask, so that
        // EndFrame pops only what was opened.
        bool Opacity = false;
        bool ImageMask = false;
    };
    // Pass the result to EndFrame on every way out, innermost frame first; a frame left open would
    // impose its transform and clip on whatever is drawn next.
    TFrame BeginFrame(TDOMElement* Node, const TLantraSvgState& State, bool WithMask = true);
    void EndFrame(const TFrame& Frame);

private:
    void DrawRect(TDOMElement* Node, const TLantraSvgState& State);
    void DrawCircle(TDOMElement* Node, const TLantraSvgState& State);
    void DrawEllipse(TDOMElement* Node, const TLantraSvgState& State);
    void DrawLine(TDOMElement* Node, const TLantraSvgState& State);
    void DrawPoly(TDOMElement* Node, const TLantraSvgState& State, bool Closed);
    void DrawPathElement(TDOMElement* Node, const TLantraSvgState& State);
    void DrawUse(TDOMElement* Node, const TLantraSvgState& State);
    void DrawSwitch(TDOMElement* Node, const TLantraSvgState& State);
    void DrawNestedSvg(TDOMElement* Node, const TLantraSvgState& State);
    void DrawImageElement(TDOMElement* Node, const TLantraSvgState& State);
    // Mapping the four points of a cubic through an affine matrix gives exactly the mapped curve,
    // so nothing is lost by transforming points before they are emitted.
    void MappedCubic(const TLantraMatrix& M, float X1, float Y1, float X2, float Y2, float X3, float Y3);
    void EmitEllipseMapped(const TLantraMatrix& M, float Cx, float Cy, float Rx, float Ry);
    void EmitRoundedRectMapped(const TLantraMatrix& M, float X, float Y, float W, float H, float Rx, float Ry);
    void EmitPathMapped(const TLantraSvgPathCmdList& Commands, const TLantraMatrix& M);
    void ClipMoveTo(const TLantraMatrix& M, float X, float Y);
    void ClipLineTo(const TLantraMatrix& M, float X, float Y);

    float MeasureTextChildren(TDOMElement* Node, const TLantraSvgState& State);
    // X and Y are the running pen position, passed by reference so that the next run continues
    // where this one ended.
    void DrawAnchoredText(TDOMElement* Node, const TLantraSvgState& State, float& X, float& Y);
    void DrawTextChildren(TDOMElement* Node, const TLantraSvgState& State, float& X, float& Y);
    void DrawPositionedChars(TDOMElement* Node, const TLantraSvgState& State, const TLantraSingleArray& Xs,
                             const TLantraSingleArray& Ys, float& X, float& Y, float Dx, float Dy);

    void IndexDocument(TDOMElement* Node);
    void PrepareAnimations();
    void ApplyPaint(std::string_view V, bool IsFill, TLantraSvgState& State);
    // Static, so it cannot reach ParseWork and takes the counter by reference. Text comes by
    // value, which leaves the caller's string unchanged; both offsets index into it.
    static std::string ExpandDoctypeEntities(std::string Text, size_t DoctypeStart, size_t DoctypeEnd, uint64_t& Work);

    bool FHasIntrinsicSize = false;
};

} // namespace lantra

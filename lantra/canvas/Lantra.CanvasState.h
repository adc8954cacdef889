#pragma once
// The portable half of a canvas: the transform matrix, the saved-state and clip/layer stacks,
// pixel snapping, rounded-box figures and the path under construction. The Direct2D canvas and
// the recording canvas both keep their state in these, so the arithmetic is tested on any host.

#include <cstdint>
#include <vector>

#include "Lantra.Borders.h"

namespace lantra {

// Row-vector order: a point maps to (x·M11 + y·M21 + Dx, x·M12 + y·M22 + Dy).
struct TLantraMatrix {
    float M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;

    static TLantraMatrix Scaling(float S) { return {S, 0, 0, S, 0, 0}; }
    void Map(float X, float Y, float& OutX, float& OutY) const
    {
        OutX = X * M11 + Y * M21 + Dx;
        OutY = X * M12 + Y * M22 + Dy;
    }
    float ScaleX() const;
    float ScaleY() const;
};

bool operator==(const TLantraMatrix& A, const TLantraMatrix& B);

// M applied before T; false (Out untouched) when an input or a result is not finite.
bool MultiplyTransform(const TLantraMatrix& M, const TLantraMatrix& T, TLantraMatrix& Out);

struct TLantraRectF {
    float Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Rounds halves to the even neighbour.
float RoundHalfEven(float Value);
// Each edge on a device pixel at the scale.
TLantraRectF SnapRect(float X, float Y, float W, float H, float Scale);

// ckGroup: an opacity group drawn on a bitmap of its own, blended when it is popped.
enum TLantraClipKind : uint8_t { ckNothing = 0, ckAxisAligned = 1, ckLayer = 2, ckGroup = 3 };

// Entries past the 256th are counted but not recorded, so the callers' pops stay balanced.
class TLantraClipStack {
public:
    static constexpr int32_t Recorded = 256;

    int32_t Depth = 0;
    // Pops never go below it (an off-screen image raises it while it is open).
    int32_t Floor = 0;

    bool CanPush() const { return Depth < Recorded; }
    void Push(TLantraClipKind Kind);
    // The kind popped when a recorded entry came off; false at the floor. Entries past the
    // recorded ones pop as ckNothing.
    bool Pop(TLantraClipKind& Kind);
    // Changes the kind of the entry at Index (a push that got its layer after all).
    void SetKind(int32_t Index, TLantraClipKind Kind);
    // ckNothing for an entry past the recorded ones.
    TLantraClipKind Kind(int32_t Index) const { return Index >= 0 && Index < Recorded ? FKinds[Index] : ckNothing; }
    void Reset()
    {
        Depth = 0;
        Floor = 0;
    }

private:
    TLantraClipKind FKinds[Recorded] = {};
};

struct TLantraSavedState {
    TLantraMatrix Matrix;
    int32_t ClipDepth = 0;
};

// A 65th nested save is ignored (its restore then restores the previous save).
class TLantraStateStack {
public:
    static constexpr int32_t Capacity = 64;

    int32_t Count = 0;

    bool Save(const TLantraMatrix& Matrix, int32_t ClipDepth);
    bool Restore(TLantraSavedState& State);
    void Reset() { Count = 0; }

private:
    TLantraSavedState FStates[Capacity];
};

// Where figures go: a Direct2D geometry sink, or a recorder.
class TLantraFigureSink {
public:
    virtual ~TLantraFigureSink() = default;
    virtual void BeginFigure(float X, float Y, bool Filled) = 0;
    virtual void LineTo(float X, float Y) = 0;
    virtual void BezierTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) = 0;
    // Clockwise, the small arc, no rotation.
    virtual void ArcTo(float X, float Y, float RadiusX, float RadiusY) = 0;
    virtual void EndFigure(bool Closed) = 0;
};

// A corner is an arc only when both its radii are above 0.
void AddRoundRectFigure(TLantraFigureSink& Sink, const TLantraCornerRadii& Radii, float X, float Y, float W, float H);
// Whether a clip of the radii needs a geometry (a horizontal radius above 0).
bool ClipNeedsGeometry(const TLantraPosition& Box, const TLantraCornerRadii& Radii);

struct TLantraPathSegment {
    bool Curve = false;
    float X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, X3 = 0, Y3 = 0; // a line ends at (X1, Y1)
};

struct TLantraPathFigure {
    float StartX = 0, StartY = 0;
    bool Closed = false;
    std::vector<TLantraPathSegment> Segments;
};

// The path under construction: after ClosePath, drawing goes on from the closed figure's start;
// without a MoveTo since BeginPath, segments add nothing.
class TLantraPathBuilder {
public:
    // A path exists (BeginPath or MoveTo ran, and nothing consumed it since).
    bool Active() const { return FActive; }
    bool FigureOpen() const { return FFigureOpen; }
    const std::vector<TLantraPathFigure>& Figures() const { return FFigures; }

    void Begin();
    // Starts a path first when there is none.
    void MoveTo(float X, float Y);
    void LineTo(float X, float Y);
    void CurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3);
    void Close();
    // The figures, to be drawn once; the builder holds no path afterwards.
    std::vector<TLantraPathFigure> Take();
    void Discard();

private:
    bool Continue();

    std::vector<TLantraPathFigure> FFigures;
    bool FActive = false;
    bool FFigureOpen = false;
    bool FHasSubpathStart = false;
    float FSubpathStartX = 0, FSubpathStartY = 0;
};

void ReplayFigures(const std::vector<TLantraPathFigure>& Figures, TLantraFigureSink& Sink);

} // namespace lantra

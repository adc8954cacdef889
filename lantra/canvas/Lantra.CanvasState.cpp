/*
 * Keeps the bookkeeping a canvas needs between drawing calls, without touching a device. Matrices
 * are combined and checked here, while two fixed-size stacks remember clips and saved states; a
 * saved state stores the clip depth next to its matrix. Paths are collected as plain figures by
 * the builder, taken out once and replayed into a sink, the same interface that receives the
 * rounded boxes.
 */
#include "Lantra.CanvasState.h"

#include <cmath>

namespace lantra {

// The length of the column that makes up the output x, so a mirrored matrix gives the same
// positive scale: M11 -3 and M21 4 give 5.
float TLantraMatrix::ScaleX() const
{
    return std::sqrt(M11 * M11 + M21 * M21);
}
float TLantraMatrix::ScaleY() const
{
    return std::sqrt(M12 * M12 + M22 * M22);
}

bool operator==(const TLantraMatrix& A, const TLantraMatrix& B)
{
    return A.M11 == B.M11 && A.M12 == B.M12 && A.M21 == B.M21 && A.M22 == B.M22 && A.Dx == B.Dx && A.Dy == B.Dy;
}

namespace {

bool AllFinite(const TLantraMatrix& M)
{
    return std::isfinite(M.M11) && std::isfinite(M.M12) && std::isfinite(M.M21) && std::isfinite(M.M22) &&
           std::isfinite(M.Dx) && std::isfinite(M.Dy);
}

} // namespace

bool MultiplyTransform(const TLantraMatrix& M, const TLantraMatrix& T, TLantraMatrix& Out)
{
    if (!AllFinite(M)) return false;
    // Built in a local matrix, so Out may be the same object as M or T. A value in T that is not
    // finite always reaches R, where the second check catches it.
    TLantraMatrix R;
    R.M11 = M.M11 * T.M11 + M.M12 * T.M21;
    R.M12 = M.M11 * T.M12 + M.M12 * T.M22;
    R.M21 = M.M21 * T.M11 + M.M22 * T.M21;
    R.M22 = M.M21 * T.M12 + M.M22 * T.M22;
    R.Dx = M.Dx * T.M11 + M.Dy * T.M21 + T.Dx;
    R.Dy = M.Dx * T.M12 + M.Dy * T.M22 + T.Dy;
    if (!AllFinite(R)) return false;
    Out = R;
    return true;
}

float RoundHalfEven(float Value)
{
    return std::nearbyint(Value);
}

// Edges are rounded, not sizes, so boxes that share an edge still meet, though a width may change
// by a pixel. At scale 1.5 an edge at 1 becomes 1.5, then 2, and returns as 1.33. Scale must not
// be 0.
TLantraRectF SnapRect(float X, float Y, float W, float H, float Scale)
{
    const float S = Scale;
    return {RoundHalfEven(X * S) / S, RoundHalfEven(Y * S) / S, RoundHalfEven((X + W) * S) / S,
            RoundHalfEven((Y + H) * S) / S};
}

void TLantraClipStack::Push(TLantraClipKind Kind)
{
    // Depth grows even when the kind isn't stored; otherwise the matching Pop would take off an
    // older entry.
    if (Depth < Recorded) FKinds[Depth] = Kind;
    Depth++;
}

bool TLantraClipStack::Pop(TLantraClipKind& Kind)
{
    if (Depth <= Floor) return false;
    Depth--;
    Kind = Depth < Recorded ? FKinds[Depth] : ckNothing;
    return true;
}

void TLantraClipStack::SetKind(int32_t Index, TLantraClipKind Kind)
{
    // Checked against the array's size, not Depth; a later Push at the same index overwrites the
    // kind.
    if (Index >= 0 && Index < Recorded) FKinds[Index] = Kind;
}

bool TLantraStateStack::Save(const TLantraMatrix& Matrix, int32_t ClipDepth)
{
    if (Count >= Capacity) return false;
    FStates[Count].Matrix = Matrix;
    FStates[Count].ClipDepth = ClipDepth;
    Count++;
    return true;
}

bool TLantraStateStack::Restore(TLantraSavedState& State)
{
    // With nothing saved, State keeps the caller's values.
    if (Count < 1) return false;
    Count--;
    State = FStates[Count];
    return true;
}

void AddRoundRectFigure(TLantraFigureSink& Sink, const TLantraCornerRadii& R, float X, float Y, float W, float H)
{
    auto Corner = [&](float RX, float RY, float EX, float EY, float SquareX, float SquareY) {
        if (RX > 0 && RY > 0)
            Sink.ArcTo(EX, EY, RX, RY);
        else
            Sink.LineTo(SquareX, SquareY);
    };
    // Starts on the left edge below the top-left corner and runs clockwise, the direction ArcTo
    // expects. Radii are used as given, so those sharing an edge must fit its length.
    Sink.BeginFigure(X, Y + R.TopLeftY, true);
    Corner(R.TopLeftX, R.TopLeftY, X + R.TopLeftX, Y, X, Y);
    Sink.LineTo(X + W - R.TopRightX, Y);
    Corner(R.TopRightX, R.TopRightY, X + W, Y + R.TopRightY, X + W, Y);
    Sink.LineTo(X + W, Y + H - R.BottomRightY);
    Corner(R.BottomRightX, R.BottomRightY, X + W - R.BottomRightX, Y + H, X + W, Y + H);
    Sink.LineTo(X + R.BottomLeftX, Y + H);
    Corner(R.BottomLeftX, R.BottomLeftY, X, Y + H - R.BottomLeftY, X, Y + H);
    Sink.EndFigure(true);
}

bool ClipNeedsGeometry(const TLantraPosition& Box, const TLantraCornerRadii& R)
{
    return Box.Width > 0 && Box.Height > 0 &&
           (R.TopLeftX > 0 || R.TopRightX > 0 || R.BottomRightX > 0 || R.BottomLeftX > 0);
}

void TLantraPathBuilder::Begin()
{
    FFigures.clear();
    FActive = true;
    FFigureOpen = false;
    FHasSubpathStart = false;
}

void TLantraPathBuilder::MoveTo(float X, float Y)
{
    if (!FActive) Begin();
    // A figure still open stays in the list unclosed.
    FFigures.push_back({X, Y, false, {}});
    FFigureOpen = true;
    FSubpathStartX = X;
    FSubpathStartY = Y;
    FHasSubpathStart = true;
}

// Reopens lazily: only a segment drawn after Close adds a figure at the old start, so a path that
// ends with Close gets no empty one.
bool TLantraPathBuilder::Continue()
{
    if (FActive && !FFigureOpen && FHasSubpathStart) {
        FFigures.push_back({FSubpathStartX, FSubpathStartY, false, {}});
        FFigureOpen = true;
    }
    return FFigureOpen;
}

void TLantraPathBuilder::LineTo(float X, float Y)
{
    if (Continue()) FFigures.back().Segments.push_back({false, X, Y, 0, 0, 0, 0});
}

void TLantraPathBuilder::CurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3)
{
    if (Continue()) FFigures.back().Segments.push_back({true, X1, Y1, X2, Y2, X3, Y3});
}

// The start point is kept for Continue. Closing twice does nothing.
void TLantraPathBuilder::Close()
{
    if (FFigureOpen) {
        FFigures.back().Closed = true;
        FFigureOpen = false;
    }
}

std::vector<TLantraPathFigure> TLantraPathBuilder::Take()
{
    std::vector<TLantraPathFigure> Result;
    // Swapping hands over the figures without copying them, and Discard then resets the flags.
    Result.swap(FFigures);
    Discard();
    return Result;
}

void TLantraPathBuilder::Discard()
{
    FFigures.clear();
    FActive = false;
    FFigureOpen = false;
    FHasSubpathStart = false;
}

void ReplayFigures(const std::vector<TLantraPathFigure>& Figures, TLantraFigureSink& Sink)
{
    for (const TLantraPathFigure& F : Figures) {
        // Open figures are passed as filled too; Closed only matters at EndFigure.
        Sink.BeginFigure(F.StartX, F.StartY, true);
        for (const TLantraPathSegment& S : F.Segments) {
            if (S.Curve)
                Sink.BezierTo(S.X1, S.Y1, S.X2, S.Y2, S.X3, S.Y3);
            else
                Sink.LineTo(S.X1, S.Y1);
        }
        Sink.EndFigure(F.Closed);
    }
}

} // namespace lantra

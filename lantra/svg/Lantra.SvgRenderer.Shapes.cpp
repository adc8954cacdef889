// Shapes and path data, clip geometry, masks and markers.

#include "Lantra.SvgRenderer.h"

#include "Lantra.SvgRenderer.Internal.h"

#include <cmath>

namespace lantra {

using namespace svg_detail;

namespace {

// Control-point distance for a quarter circle of radius 1, 4/3 * tan(22.5 degrees). AddArc arrives
// at the same value for a 90-degree piece.
constexpr float K = 0.5522848f;
constexpr double Pi = 3.14159265358979323846;

bool IsCommandLetter(char C)
{
    switch (LowerChar(C)) {
    case 'a':
    case 'c':
    case 'h':
    case 'l':
    case 'm':
    case 'q':
    case 's':
    case 't':
    case 'v':
    case 'z':
        return true;
    default:
        return false;
    }
}

// How many numbers one repetition of a command takes. Among the letters ParsePathData stores only
// z gives 0, and the loops over commands take 0 to mean "close the subpath", so a new command
// letter needs an entry here as well as in IsCommandLetter.
size_t GroupSize(char Letter)
{
    switch (LowerChar(Letter)) {
    case 'a':
        return 7;
    case 'c':
        return 6;
    case 'q':
    case 's':
        return 4;
    case 'l':
    case 'm':
    case 't':
        return 2;
    case 'h':
    case 'v':
        return 1;
    default:
        return 0;
    }
}

// Direction in degrees. With y pointing down, positive angles turn clockwise: (0, 5) gives 90. Two
// equal points give 0.
float AngleOf(float Dx, float Dy)
{
    return static_cast<float>(std::atan2(Dy, Dx) * 180 / Pi);
}

} // namespace

// Splits path data into commands, each with its letter as written and a flat list of numbers.
// Repeated groups stay together in one command, and relative values stay relative; EmitPath and
// ComputePathEnds resolve both. Bad input never fails the parse, it only shortens the list of
// numbers.
TLantraSvgPathCmdList TLantraSvgRendererBase::ParsePathData(std::string_view T) const
{
    TLantraSvgPathCmdList List;
    size_t P = 0;
    const size_t N = T.size();
    while (P < N) {
        // Skips stray bytes before the first command, and also whatever is left after a number
        // that could not be read.
        if (!IsCommandLetter(T[P])) {
            ++P;
            continue;
        }
        TLantraSvgPathCmd Cmd;
        Cmd.Letter = T[P++];
        const bool Arc = LowerChar(Cmd.Letter) == 'a';
        for (;;) {
            while (P < N && IsListSeparator(T[P])) ++P;
            if (P >= N || IsCommandLetter(T[P])) break;
            const size_t Index = Cmd.Numbers.size() % 7;
            // Arc flags are single digits that may be written with no separator, so they are read
            // one byte at a time. In "a5 5 0 0110 10" the run 0110 gives flags 0 and 1 and then x
            // = 10.
            if (Arc && (Index == 3 || Index == 4) && (T[P] == '0' || T[P] == '1')) {
                Cmd.Numbers.push_back(T[P] == '1' ? 1.0f : 0.0f);
                ++P;
                continue;
            }
            const size_t Start = P;
            if (T[P] == '+' || T[P] == '-') ++P;
            bool Point = false, Digits = false;
            // A second point ends the number, as does a sign, so "1.5.5" reads as 1.5 and .5 and
            // "10-5" as 10 and -5.
            while (P < N && (IsDigit(T[P]) || (T[P] == '.' && !Point))) {
                if (T[P] == '.')
                    Point = true;
                else
                    Digits = true;
                ++P;
            }
            if (Digits && P < N && (T[P] == 'e' || T[P] == 'E')) {
                size_t Q = P + 1;
                if (Q < N && (T[Q] == '+' || T[Q] == '-')) ++Q;
                // The exponent is taken only when a digit follows it; otherwise P stays on the e
                // and the number ends before it.
                if (Q < N && IsDigit(T[Q])) {
                    while (Q < N && IsDigit(T[Q])) ++Q;
                    P = Q;
                }
            }
            // Nothing numeric here: the command keeps the numbers read so far, and the outer loop
            // moves on to the next command letter. Without the break this loop would never
            // advance.
            if (!Digits) {
                P = Start;
                break;
            }
            Cmd.Numbers.push_back(ParseSvgNumber(T.substr(Start, P - Start)));
        }
        List.push_back(std::move(Cmd));
    }
    return List;
}

// Replays parsed commands as absolute MoveTo, LineTo, CubicTo and ClosePath calls, which are all
// the drawing side has to know. Quadratics and arcs are turned into cubics on the way.
void TLantraSvgRendererBase::EmitPath(const TLantraSvgPathCmdList& Commands)
{
    // All absolute: the current point, the start of the subpath, the second control point of the
    // last cubic and the control point of the last quadratic. L is the letter drawn last, which
    // tells whether a remembered control point may be reflected.
    float Px = 0, Py = 0, Sx = 0, Sy = 0, C2x = 0, C2y = 0, Q1x = 0, Q1y = 0;
    char L = 0;
    for (const TLantraSvgPathCmd& Cmd : Commands) {
        const char Letter = Cmd.Letter;
        const char Up = static_cast<char>(Letter >= 'a' ? Letter - 'a' + 'A' : Letter);
        const bool Rel = Letter >= 'a';
        const size_t Size = GroupSize(Letter);
        if (Size == 0) {
            ClosePath();
            // Closing moves the current point back to the subpath's start, so in "M5 5 h10 z l1 1"
            // the last line ends at (6, 6).
            Px = Sx;
            Py = Sy;
            L = Letter;
            continue;
        }
        const TLantraSingleArray& A = Cmd.Numbers;
        // An incomplete group at the end is dropped: "L 1 2 3" draws one line.
        for (size_t g = 0; g + Size <= A.size(); g += Size) {
            const float* V = &A[g];
            // Taken anew for each group, since a relative group counts from the end of the one
            // before: "l1 0 1 0" ends 2 to the right, not 1.
            const float Ox = Rel ? Px : 0, Oy = Rel ? Py : 0;
            switch (Up) {
            case 'M':
                if (g == 0) {
                    MoveTo(V[0] + Ox, V[1] + Oy);
                    Sx = V[0] + Ox;
                    Sy = V[1] + Oy;
                } else {
                    // Further pairs after a move are lines, and they leave the subpath's start
                    // where the first pair put it.
                    LineTo(V[0] + Ox, V[1] + Oy);
                }
                Px = V[0] + Ox;
                Py = V[1] + Oy;
                break;
            case 'L':
                LineTo(V[0] + Ox, V[1] + Oy);
                Px = V[0] + Ox;
                Py = V[1] + Oy;
                break;
            case 'H':
                Px = V[0] + Ox;
                LineTo(Px, Py);
                break;
            case 'V':
                Py = V[0] + Oy;
                LineTo(Px, Py);
                break;
            case 'C':
                CubicTo(V[0] + Ox, V[1] + Oy, V[2] + Ox, V[3] + Oy, V[4] + Ox, V[5] + Oy);
                C2x = V[2] + Ox;
                C2y = V[3] + Oy;
                Px = V[4] + Ox;
                Py = V[5] + Oy;
                break;
            case 'S': {
                float X1 = Px, Y1 = Py;
                // The first control point mirrors the previous cubic's second one about the
                // current point: at (10, 10) after a control point of (8, 4) it is (12, 16). After
                // any other command it is the current point itself.
                if (L == 'C' || L == 'S' || L == 'c' || L == 's') {
                    X1 = 2 * Px - C2x;
                    Y1 = 2 * Py - C2y;
                }
                CubicTo(X1, Y1, V[0] + Ox, V[1] + Oy, V[2] + Ox, V[3] + Oy);
                C2x = V[0] + Ox;
                C2y = V[1] + Oy;
                Px = V[2] + Ox;
                Py = V[3] + Oy;
                break;
            }
            case 'Q':
            case 'T': {
                float Qx, Qy, Ex, Ey;
                if (Up == 'Q') {
                    Qx = V[0] + Ox;
                    Qy = V[1] + Oy;
                    Ex = V[2] + Ox;
                    Ey = V[3] + Oy;
                } else {
                    // With no quadratic just before, the control point falls on the current point
                    // and the curve comes out as a straight line.
                    Qx = Px;
                    Qy = Py;
                    if (L == 'Q' || L == 'T' || L == 'q' || L == 't') {
                        Qx = 2 * Px - Q1x;
                        Qy = 2 * Py - Q1y;
                    }
                    Ex = V[0] + Ox;
                    Ey = V[1] + Oy;
                }
                // The same quadratic as a cubic: each control point lies two thirds of the way
                // from an end to Q. From (0, 0) over (3, 3) to (6, 0) they are (2, 2) and (4, 2).
                CubicTo(Px + 2.0f / 3 * (Qx - Px), Py + 2.0f / 3 * (Qy - Py), Ex + 2.0f / 3 * (Qx - Ex),
                        Ey + 2.0f / 3 * (Qy - Ey), Ex, Ey);
                // Kept for T as well as Q, so a chain of T commands goes on reflecting the control
                // point worked out for the one before.
                Q1x = Qx;
                Q1y = Qy;
                Px = Ex;
                Py = Ey;
                break;
            }
            case 'A':
                AddArc(V[3] != 0, V[4] != 0, Px, Py, V[0], V[1], V[2], V[5] + Ox, V[6] + Oy);
                Px = V[5] + Ox;
                Py = V[6] + Oy;
                break;
            }
            // Set within the loop so that the second group of one S or T already sees its own
            // letter and reflects. The assignment after the loop covers commands without a
            // complete group.
            L = Letter;
        }
        L = Letter;
    }
}

// Draws an arc given by its end points as up to four cubics: it finds the centre from the radii,
// rotation and flags, then the start angle and the signed sweep, and cuts the sweep into equal
// pieces. Input with no usable ellipse becomes a straight line where the end point allows it, so
// the path still reaches the point EmitPath moves on to.
void TLantraSvgRendererBase::AddArc(bool LargeArc, bool Sweep, float X1f, float Y1f, float Rxf, float Ryf, float Phif,
                                    float X2f, float Y2f)
{
    // Infinity fails the size test, so this catches it along with NaN.
    auto Bad = [](double V) { return std::isnan(V) || std::fabs(V) > 1e9; };
    const double x1 = X1f, y1 = Y1f, x2 = X2f, y2 = Y2f, phi = Phif;
    double rx = Rxf, ry = Ryf;
    if (Bad(x1) || Bad(y1) || Bad(x2) || Bad(y2) || Bad(rx) || Bad(ry) || Bad(phi)) {
        if (std::isfinite(x2) && std::isfinite(y2) && std::fabs(x2) <= 1e9 && std::fabs(y2) <= 1e9) LineTo(X2f, Y2f);
        return;
    }
    // Equal end points draw nothing, so a full circle has to be written as two arcs.
    if (std::fabs(x2 - x1) < 0.001 && std::fabs(y2 - y1) < 0.001) return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx < 0.001 || ry < 0.001) {
        LineTo(X2f, Y2f);
        return;
    }
    const double c = std::cos(phi * Pi / 180), s = std::sin(phi * Pi / 180);
    // The start point seen from the midpoint of the two ends, in axes turned to match the ellipse.
    // The end point is then simply its negative.
    const double x1p = c * (x1 - x2) / 2 + s * (y1 - y2) / 2;
    const double y1p = -s * (x1 - x2) / 2 + c * (y1 - y2) / 2;
    const double Lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
    // Radii too short to span the end points grow by the same factor until they just do. From (0,
    // 0) to (20, 0) with radii of 5, Lambda is 100 / 25 = 4 and both become 10.
    if (Lambda > 1) {
        rx *= std::sqrt(Lambda);
        ry *= std::sqrt(Lambda);
    }
    const double D = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    if (D <= 0) {
        LineTo(X2f, Y2f);
        return;
    }
    double q = (rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p) / D;
    // After the radii have grown, q should be 0 but rounding can leave it just below, and the
    // square root would give NaN.
    if (q < 0) q = 0;
    double f = std::sqrt(q);
    // Two ellipses fit the end points, and the sign picks the centre. From (10, 0) to (0, 10) with
    // radii of 10, differing flags give the centre (0, 0) and equal flags give (10, 10).
    if (LargeArc == Sweep) f = -f;
    const double cxp = f * rx * y1p / ry, cyp = -f * ry * x1p / rx;
    const double cx = c * cxp - s * cyp + (x1 + x2) / 2, cy = s * cxp + c * cyp + (y1 + y2) / 2;
    // Vectors from the centre to the start and to the end, scaled so that the ellipse becomes a
    // unit circle and plain angles apply.
    const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry, vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
    const double Lu = std::max(std::sqrt(ux * ux + uy * uy), 0.0001);
    // The clamp matters because rounding can push the ratio just past 1, where acos returns NaN.
    // acos gives no sign, so the next line takes it from uy.
    double Theta1 = std::acos(std::clamp(ux / Lu, -1.0, 1.0));
    if (uy < 0) Theta1 = -Theta1;
    const double Luv = std::max(std::sqrt(ux * ux + uy * uy) * std::sqrt(vx * vx + vy * vy), 0.0001);
    double Delta = std::acos(std::clamp((ux * vx + uy * vy) / Luv, -1.0, 1.0));
    if (ux * vy - uy * vx < 0) Delta = -Delta;
    // The angle so far is the short way round; a full turn is added or taken off when its
    // direction disagrees with Sweep. With Sweep set, -90 degrees becomes 270, drawn as three
    // pieces.
    if (Sweep && Delta < 0)
        Delta += 2 * Pi;
    else if (!Sweep && Delta > 0)
        Delta -= 2 * Pi;
    int n = static_cast<int>(std::ceil(std::fabs(Delta) / (Pi / 2)));
    if (n < 1) n = 1;
    // Control-point distance for one piece. It takes the sign of d, so the tangents below also
    // point the right way on anticlockwise arcs.
    const double d = Delta / n, t = 4.0 / 3 * std::tan(d / 4);
    if (std::isnan(cx) || std::isnan(cy) || std::isnan(Theta1) || std::isnan(t) || std::fabs(cx) > 1e9 ||
        std::fabs(cy) > 1e9 || n > 4) {
        LineTo(X2f, Y2f);
        return;
    }
    // Takes a point on the unit circle to the real ellipse: scale by the radii, rotate by phi,
    // move to the centre.
    auto Map = [&](double X, double Y, float& OX, float& OY) {
        OX = static_cast<float>(c * rx * X - s * ry * Y + cx);
        OY = static_cast<float>(s * rx * X + c * ry * Y + cy);
    };
    for (int i = 0; i < n; ++i) {
        const double a = Theta1 + i * d, b = a + d;
        float P1x, P1y, P2x, P2y, P3x, P3y;
        Map(std::cos(a) - t * std::sin(a), std::sin(a) + t * std::cos(a), P1x, P1y);
        Map(std::cos(b) + t * std::sin(b), std::sin(b) - t * std::cos(b), P2x, P2y);
        Map(std::cos(b), std::sin(b), P3x, P3y);
        CubicTo(P1x, P1y, P2x, P2y, P3x, P3y);
    }
}

// Transforming the control points is enough, as an affine map of a Bezier curve is the curve of
// the mapped points.
void TLantraSvgRendererBase::MappedCubic(const TLantraMatrix& M, float X1, float Y1, float X2, float Y2, float X3,
                                         float Y3)
{
    float A, B, C, D, E, F;
    MatrixTransformPoint(M, X1, Y1, A, B);
    MatrixTransformPoint(M, X2, Y2, C, D);
    MatrixTransformPoint(M, X3, Y3, E, F);
    CubicTo(A, B, C, D, E, F);
}

// The four-arc outline, not closed: it ends where it began.
void TLantraSvgRendererBase::EmitEllipseMapped(const TLantraMatrix& M, float Cx, float Cy, float Rx, float Ry)
{
    // Starts at the top and passes the right, bottom and left points, one cubic for each quarter.
    ClipMoveTo(M, Cx, Cy - Ry);
    MappedCubic(M, Cx + Rx * K, Cy - Ry, Cx + Rx, Cy - Ry * K, Cx + Rx, Cy);
    MappedCubic(M, Cx + Rx, Cy + Ry * K, Cx + Rx * K, Cy + Ry, Cx, Cy + Ry);
    MappedCubic(M, Cx - Rx * K, Cy + Ry, Cx - Rx, Cy + Ry * K, Cx - Rx, Cy);
    MappedCubic(M, Cx - Rx, Cy - Ry * K, Cx - Rx * K, Cy - Ry, Cx, Cy - Ry);
}

void TLantraSvgRendererBase::AddEllipsePath(float Cx, float Cy, float Rx, float Ry)
{
    EmitEllipseMapped(MatrixIdentity(), Cx, Cy, Rx, Ry);
}

// Callers must limit rx to w / 2 and ry to h / 2. With w = 10 and rx = 8 the top edge would run
// backwards, from x + 8 to x + 2.
void TLantraSvgRendererBase::EmitRoundedRectMapped(const TLantraMatrix& M, float x, float y, float w, float h, float rx,
                                                   float ry)
{
    ClipMoveTo(M, x + rx, y);
    ClipLineTo(M, x + w - rx, y);
    MappedCubic(M, x + w - rx + rx * K, y, x + w, y + ry - ry * K, x + w, y + ry);
    ClipLineTo(M, x + w, y + h - ry);
    MappedCubic(M, x + w, y + h - ry + ry * K, x + w - rx + rx * K, y + h, x + w - rx, y + h);
    ClipLineTo(M, x + rx, y + h);
    MappedCubic(M, x + rx - rx * K, y + h, x, y + h - ry + ry * K, x, y + h - ry);
    ClipLineTo(M, x, y + ry);
    MappedCubic(M, x, y + ry - ry * K, x + rx - rx * K, y, x + rx, y);
    ClosePath();
}

void TLantraSvgRendererBase::DrawRect(TDOMElement* Node, const TLantraSvgState& State)
{
    float x, y, w, h;
    ReadBox(Node, x, y, w, h);
    float rx = XLength(Node, "rx");
    float ry = YLength(Node, "ry");
    // Written as a negated test so that NaN sizes are rejected too. This return comes before
    // BeginFrame, so each frame opened here also reaches EndFrame.
    if (!(w > 0 && h > 0)) return;
    // A missing radius takes the value of the other one, while one written as 0 stays 0; the
    // attribute's text is what tells the two apart.
    if (rx > 0 && ry == 0 && GetAttr(Node, "ry").empty()) ry = rx;
    if (ry > 0 && rx == 0 && GetAttr(Node, "rx").empty()) rx = ry;
    const TFrame Frame = BeginFrame(Node, State);
    if (rx > 0 || ry > 0) {
        EmitRoundedRectMapped(MatrixIdentity(), x, y, w, h, std::min(rx, w / 2), std::min(ry, h / 2));
    } else {
        MoveTo(x, y);
        LineTo(x + w, y);
        LineTo(x + w, y + h);
        LineTo(x, y + h);
        ClosePath();
    }
    PaintPath(State);
    EndFrame(Frame);
}

void TLantraSvgRendererBase::DrawCircle(TDOMElement* Node, const TLantraSvgState& State)
{
    const float cx = XLength(Node, "cx");
    const float cy = YLength(Node, "cy");
    // The radius belongs to neither axis, so the diagonal is passed as its reference length, where
    // cx and cy go through XLength and YLength.
    const float r = ParseViewportLength(GetAttr(Node, "r", "0"), NormalizedDiagonal());
    if (!(r > 0)) return;
    const TFrame Frame = BeginFrame(Node, State);
    AddEllipsePath(cx, cy, r, r);
    PaintPath(State);
    EndFrame(Frame);
}

void TLantraSvgRendererBase::DrawEllipse(TDOMElement* Node, const TLantraSvgState& State)
{
    const float cx = XLength(Node, "cx");
    const float cy = YLength(Node, "cy");
    const float rx = XLength(Node, "rx");
    const float ry = YLength(Node, "ry");
    if (!(rx > 0 && ry > 0)) return;
    const TFrame Frame = BeginFrame(Node, State);
    AddEllipsePath(cx, cy, rx, ry);
    PaintPath(State);
    EndFrame(Frame);
}

void TLantraSvgRendererBase::DrawLine(TDOMElement* Node, const TLantraSvgState& State)
{
    // A line has no inside to fill, so without a stroke it is skipped altogether, markers
    // included.
    if (!State.HasStroke) return;
    const float x1 = XLength(Node, "x1");
    const float y1 = YLength(Node, "y1");
    const float x2 = XLength(Node, "x2");
    const float y2 = YLength(Node, "y2");
    const TFrame Frame = BeginFrame(Node, State);
    MoveTo(x1, y1);
    LineTo(x2, y2);
    PaintPath(State);
    const float Angle = AngleOf(x2 - x1, y2 - y1);
    DrawMarkers(Node, State, x1, y1, x2, y2, Angle, Angle);
    EndFrame(Frame);
}

void TLantraSvgRendererBase::DrawPoly(TDOMElement* Node, const TLantraSvgState& State, bool Closed)
{
    const TLantraSingleArray P = ParseNumberList(GetAttr(Node, "points"));
    // Fewer than two points draw nothing. An odd number at the end is ignored: five numbers make
    // two points.
    if (P.size() < 4) return;
    const size_t Pairs = P.size() / 2;
    const TFrame Frame = BeginFrame(Node, State);
    MoveTo(P[0], P[1]);
    for (size_t i = 1; i < Pairs; ++i) LineTo(P[2 * i], P[2 * i + 1]);
    if (Closed) ClosePath();
    PaintPath(State);
    // Only open shapes get markers here. The start angle follows the first segment and the end
    // angle the last.
    if (!Closed) {
        const size_t Last = Pairs - 1;
        DrawMarkers(Node, State, P[0], P[1], P[2 * Last], P[2 * Last + 1], AngleOf(P[2] - P[0], P[3] - P[1]),
                    AngleOf(P[2 * Last] - P[2 * Last - 2], P[2 * Last + 1] - P[2 * Last - 1]));
    }
    EndFrame(Frame);
}

void TLantraSvgRendererBase::DrawPathElement(TDOMElement* Node, const TLantraSvgState& State)
{
    const std::string D = GetAttr(Node, "d");
    if (D.empty()) return;
    const TFrame Frame = BeginFrame(Node, State);
    // The command list lives only inside the lambda; just the end points are kept while painting
    // and drawing markers, which may draw further paths.
    const TLantraSvgPathEnds Ends = [&] {
        const TLantraSvgPathCmdList Commands = ParsePathData(D);
        EmitPath(Commands);
        return ComputePathEnds(Commands);
    }();
    PaintPath(State);
    // The path's direction as it leaves its first point; the end angle below is its direction on
    // arrival. A path that only moves has neither and uses 0.
    const float StartAngle =
        Ends.HasSegment ? AngleOf(Ends.AfterStartX - Ends.FirstX, Ends.AfterStartY - Ends.FirstY) : 0;
    const float EndAngle = Ends.HasSegment ? AngleOf(Ends.EndX - Ends.BeforeEndX, Ends.EndY - Ends.BeforeEndY) : 0;
    DrawMarkers(Node, State, Ends.FirstX, Ends.FirstY, Ends.EndX, Ends.EndY, StartAngle, EndAngle);
    EndFrame(Frame);
}

// Clip geometry.

void TLantraSvgRendererBase::ClipMoveTo(const TLantraMatrix& M, float X, float Y)
{
    float Tx, Ty;
    MatrixTransformPoint(M, X, Y, Tx, Ty);
    MoveTo(Tx, Ty);
    // Records that an outline has begun. ApplyMask reads this to decide whether there is anything
    // to clip to.
    PathStarted = true;
}

void TLantraSvgRendererBase::ClipLineTo(const TLantraMatrix& M, float X, float Y)
{
    float Tx, Ty;
    MatrixTransformPoint(M, X, Y, Tx, Ty);
    LineTo(Tx, Ty);
}

void TLantraSvgRendererBase::EmitPathMapped(const TLantraSvgPathCmdList& Commands, const TLantraMatrix& M)
{
    if (MatrixIsIdentity(M, 0.0001f)) {
        EmitPath(Commands);
        return;
    }
    TLantraSvgPathCmdList Mapped;
    Mapped.reserve(Commands.size());
    // The current point and subpath start in the path's own coordinates, before M. H and V need
    // them for the coordinate they leave out.
    float Lx = 0, Ly = 0, Sx = 0, Sy = 0;
    for (const TLantraSvgPathCmd& Cmd : Commands) {
        TLantraSvgPathCmd Out = Cmd;
        const char Up = static_cast<char>(Cmd.Letter >= 'a' ? Cmd.Letter - 'a' + 'A' : Cmd.Letter);
        const bool Rel = Cmd.Letter >= 'a';
        const size_t Size = GroupSize(Cmd.Letter);
        if (Size == 0) {
            Lx = Sx;
            Ly = Sy;
            Mapped.push_back(Out);
            continue;
        }
        // A horizontal or vertical line may slant once mapped, so it becomes an L with both
        // coordinates: H 5 from (2, 3) sends (5, 3) through M.
        if (!Rel && (Up == 'H' || Up == 'V')) {
            Out.Letter = 'L';
            Out.Numbers.clear();
        }
        for (size_t g = 0; g + Size <= Cmd.Numbers.size(); g += Size) {
            const float* V = &Cmd.Numbers[g];
            const float Ox = Rel ? Lx : 0, Oy = Rel ? Ly : 0;
            float Ex = Lx, Ey = Ly;
            switch (Up) {
            case 'H':
                Ex = V[0] + Ox;
                break;
            case 'V':
                Ey = V[0] + Oy;
                break;
            case 'A':
                Ex = V[5] + Ox;
                Ey = V[6] + Oy;
                break;
            default:
                Ex = V[Size - 2] + Ox;
                Ey = V[Size - 1] + Oy;
                break;
            }
            if (Up == 'M' && g == 0) {
                Sx = Ex;
                Sy = Ey;
            }
            if (!Rel) {
                if (Up == 'H' || Up == 'V') {
                    float Tx, Ty;
                    MatrixTransformPoint(M, Ex, Ey, Tx, Ty);
                    Out.Numbers.push_back(Tx);
                    Out.Numbers.push_back(Ty);
                } else if (Up == 'A') {
                    MatrixTransformPoint(M, V[5], V[6], Out.Numbers[g + 5], Out.Numbers[g + 6]);
                } else {
                    for (size_t j = 0; j + 1 < Size; j += 2)
                        MatrixTransformPoint(M, V[j], V[j + 1], Out.Numbers[g + j], Out.Numbers[g + j + 1]);
                }
            }
            Lx = Ex;
            Ly = Ey;
        }
        Mapped.push_back(std::move(Out));
    }
    EmitPath(Mapped);
}

// Adds the outlines of an element and what it contains to the current path, mapped by M, without
// painting. M must already include the element's own transform, which is why callers multiply it
// in first. Tags not handled here add nothing.
void TLantraSvgRendererBase::EmitClipGeometry(TDOMElement* Node, const TLantraMatrix& M)
{
    const std::string& Tag = Node->TagName;
    if (Tag == "path") {
        const std::string D = GetAttr(Node, "d");
        if (D.empty()) return;
        const TLantraSvgPathCmdList Commands = ParsePathData(D);
        EmitPathMapped(Commands, M);
        // EmitPathMapped calls MoveTo directly and not ClipMoveTo, so PathStarted has to be set
        // here, and only for a move that has a full pair.
        for (const TLantraSvgPathCmd& Cmd : Commands)
            if (LowerChar(Cmd.Letter) == 'm' && Cmd.Numbers.size() >= 2) PathStarted = true;
    } else if (Tag == "rect") {
        float x, y, w, h;
        ReadBox(Node, x, y, w, h);
        float rx = XLength(Node, "rx");
        float ry = YLength(Node, "ry");
        if (rx > 0 && ry == 0)
            ry = rx;
        else if (ry > 0 && rx == 0)
            rx = ry;
        if (!(w > 0 && h > 0)) return;
        if (rx > 0 || ry > 0) {
            EmitRoundedRectMapped(M, x, y, w, h, std::min(rx, w / 2), std::min(ry, h / 2));
            return;
        }
        ClipMoveTo(M, x, y);
        ClipLineTo(M, x + w, y);
        ClipLineTo(M, x + w, y + h);
        ClipLineTo(M, x, y + h);
        ClosePath();
    } else if (Tag == "circle" || Tag == "ellipse") {
        const float cx = XLength(Node, "cx");
        const float cy = YLength(Node, "cy");
        float rx, ry;
        if (Tag == "circle") {
            rx = ry = ParseViewportLength(GetAttr(Node, "r", "0"), NormalizedDiagonal());
        } else {
            rx = XLength(Node, "rx");
            ry = YLength(Node, "ry");
        }
        if (!(rx > 0 && ry > 0)) return;
        EmitEllipseMapped(M, cx, cy, rx, ry);
        // EmitEllipseMapped leaves its outline open, so it is closed here.
        ClosePath();
    } else if (Tag == "polygon" || Tag == "polyline") {
        const TLantraSingleArray P = ParseNumberList(GetAttr(Node, "points"));
        if (P.size() < 4) return;
        ClipMoveTo(M, P[0], P[1]);
        for (size_t i = 1; i < P.size() / 2; ++i) ClipLineTo(M, P[2 * i], P[2 * i + 1]);
        ClosePath();
    } else if (Tag == "g") {
        for (TDOMNode* C = Node->FirstChild; C; C = C->NextSibling)
            if (TDOMElement* Child = AsElement(C)) {
                TLantraMatrix T;
                // The child's transform is applied first and the inherited one after it, so nested
                // groups add up.
                EmitClipGeometry(Child, GetElementTransform(Child, T) ? MatrixMultiply(M, T) : M);
            }
    } else if (Tag == "use") {
        const std::string Href = GetHref(Node);
        // Only references within the document are followed. The depth limit stops a use that leads
        // back to itself from recursing without end.
        if (Href.empty() || Href[0] != '#' || ClipUseDepth >= 10) return;
        if (TDOMElement* Target = FindId(Href.substr(1))) {
            ++ClipUseDepth;
            EmitClipGeometry(Target, M);
            --ClipUseDepth;
        }
    }
}

// Gathers the outlines of all the clip element's children into one path and clips to that. A
// reference that finds no element leaves the drawing unclipped.
void TLantraSvgRendererBase::ApplyClipPath(TDOMElement* Node)
{
    if (!Ids) return;
    const std::string Ref = GetAttr(Node, "clip-path");
    if (Ref.empty()) return;
    TDOMElement* Clip = FindId(ExtractUrlId(Ref));
    if (!Clip) return;
    for (TDOMNode* C = Clip->FirstChild; C; C = C->NextSibling)
        if (TDOMElement* Child = AsElement(C)) {
            TLantraMatrix T;
            EmitClipGeometry(Child, GetElementTransform(Child, T) ? T : MatrixIdentity());
        }
    // Nonzero rule: where two shapes wound the same way overlap, the overlap stays visible.
    ClipToPath(false);
}

// Handles two kinds of mask: an image, pushed as an image mask, or shapes, whose outlines become a
// clip. ImageMaskPushed is set only in the first case and tells the caller that a PopImageMask is
// due.
void TLantraSvgRendererBase::ApplyMask(TDOMElement* Node, bool& ImageMaskPushed)
{
    ImageMaskPushed = false;
    if (!Ids) return;
    std::string Ref = GetAttr(Node, "mask");
    // The attribute wins; the style is consulted only when it is empty.
    if (Ref.empty()) Ref = GetStyleValue(CollectStyle(Node), "mask");
    if (Ref.empty()) return;
    TDOMElement* Mask = FindId(ExtractUrlId(Ref));
    if (!Mask || Mask->TagName != "mask") return;
    std::string Href;
    TDOMElement* Image = nullptr;
    // Stops at the first image, whether a direct child or the target of a use. Once one is found,
    // the mask's shapes are not looked at.
    for (TDOMNode* C = Mask->FirstChild; C && !Image; C = C->NextSibling) {
        TDOMElement* Child = AsElement(C);
        if (!Child) continue;
        if (Child->TagName == "image") {
            Image = Child;
        } else if (Child->TagName == "use") {
            const std::string UseHref = GetHref(Child);
            if (!UseHref.empty() && UseHref[0] == '#')
                if (TDOMElement* Target = FindId(UseHref.substr(1)); Target && Target->TagName == "image")
                    Image = Target;
        }
        if (Image) Href = GetHref(Image);
    }
    if (!Href.empty()) {
        float x, y, w, h;
        ReadBox(Image, x, y, w, h);
        // An image with no area is not pushed, and the element is then drawn unmasked.
        if (w > 0 && h > 0) {
            PushImageMask(Href, x, y, w, h);
            ImageMaskPushed = true;
        }
        return;
    }
    if (Image) return;
    // Cleared so that the test after the loop answers for this mask alone and not for an outline
    // emitted earlier.
    PathStarted = false;
    for (TDOMNode* C = Mask->FirstChild; C; C = C->NextSibling)
        if (TDOMElement* Child = AsElement(C)) {
            TLantraMatrix T;
            EmitClipGeometry(Child, GetElementTransform(Child, T) ? T : MatrixIdentity());
        }
    // Even-odd, so a shape inside another cuts a hole in it, like a black shape on a white
    // rectangle. With no outline at all the clip is left out.
    if (PathStarted) ClipToPath(true);
}

// Walks the commands as EmitPath does, but draws nothing: it keeps the first and last points and
// the neighbour of each, from which DrawPathElement takes the marker angles. It has to track the
// current point by the same rules as EmitPath, or markers would drift off the path.
TLantraSvgPathEnds TLantraSvgRendererBase::ComputePathEnds(const TLantraSvgPathCmdList& Commands)
{
    TLantraSvgPathEnds R;
    float Px = 0, Py = 0, Sx = 0, Sy = 0;
    // For a straight step the neighbours are the end points themselves: the previous point for the
    // arrival, the new point for the departure.
    auto LineStep = [&](float X, float Y) {
        R.BeforeEndX = Px;
        R.BeforeEndY = Py;
        if (!R.HasSegment) {
            R.AfterStartX = X;
            R.AfterStartY = Y;
            R.HasSegment = true;
        }
        Px = X;
        Py = Y;
    };
    // A curve leaves towards its first control point and arrives from its second, so those serve
    // as the neighbours.
    auto CurveStep = [&](float C1x, float C1y, float C2x, float C2y, float X, float Y) {
        if (!R.HasSegment) {
            R.AfterStartX = C1x;
            R.AfterStartY = C1y;
        }
        R.HasSegment = true;
        R.BeforeEndX = C2x;
        R.BeforeEndY = C2y;
        Px = X;
        Py = Y;
    };
    for (size_t c = 0; c < Commands.size(); ++c) {
        const TLantraSvgPathCmd& Cmd = Commands[c];
        const char Up = static_cast<char>(Cmd.Letter >= 'a' ? Cmd.Letter - 'a' + 'A' : Cmd.Letter);
        const bool Rel = Cmd.Letter >= 'a';
        const size_t Size = GroupSize(Cmd.Letter);
        if (Size == 0) {
            // Closing counts as a segment only when there is a gap to cover; a zero-length step
            // would wipe out the arrival direction.
            if (Px != Sx || Py != Sy) LineStep(Sx, Sy);
            continue;
        }
        for (size_t g = 0; g + Size <= Cmd.Numbers.size(); g += Size) {
            const float* V = &Cmd.Numbers[g];
            const float Ox = Rel ? Px : 0, Oy = Rel ? Py : 0;
            switch (Up) {
            case 'M':
                if (g == 0) {
                    Px = Sx = V[0] + Ox;
                    Py = Sy = V[1] + Oy;
                    // Only a move that opens the data sets the first point. Later subpaths leave
                    // it alone but do move the end.
                    if (c == 0) {
                        R.FirstX = Px;
                        R.FirstY = Py;
                    }
                } else {
                    LineStep(V[0] + Ox, V[1] + Oy);
                }
                break;
            case 'L':
            case 'T':
                LineStep(V[0] + Ox, V[1] + Oy);
                break;
            case 'H':
                LineStep(V[0] + Ox, Py);
                break;
            case 'V':
                LineStep(Px, V[0] + Oy);
                break;
            case 'A':
                LineStep(V[5] + Ox, V[6] + Oy);
                break;
            case 'C':
                CurveStep(V[0] + Ox, V[1] + Oy, V[2] + Ox, V[3] + Oy, V[4] + Ox, V[5] + Oy);
                break;
            case 'Q':
            case 'S':
                // A quadratic has one control point, which serves both its start and its end.
                CurveStep(V[0] + Ox, V[1] + Oy, V[0] + Ox, V[1] + Oy, V[2] + Ox, V[3] + Oy);
                break;
            }
        }
    }
    R.EndX = Px;
    R.EndY = Py;
    return R;
}

void TLantraSvgRendererBase::DrawMarkers(TDOMElement* Node, const TLantraSvgState& State, float StartX, float StartY,
                                         float EndX, float EndY, float StartAngle, float EndAngle)
{
    // Most shapes have no markers, and this spares them the id parsing.
    if (State.MarkerStart.empty() && State.MarkerMid.empty() && State.MarkerEnd.empty()) return;
    // Inner vertices get no marker.
    std::string Id = ExtractUrlId(State.MarkerStart);
    if (!Id.empty()) DrawMarker(Id, State, true, StartX, StartY, StartAngle, State.StrokeWidth);
    Id = ExtractUrlId(State.MarkerEnd);
    if (!Id.empty()) DrawMarker(Id, State, false, EndX, EndY, EndAngle, State.StrokeWidth);
}

void TLantraSvgRendererBase::DrawMarker(const std::string& Id, const TLantraSvgState& State, bool IsStart, float X,
                                        float Y, float Angle, float StrokeWidth)
{
    TDOMElement* Marker = FindId(Id);
    // Markers can hold shapes that have markers themselves, so the nesting is cut off at four
    // levels.
    if (!Marker || Marker->TagName != "marker" || MarkerDepth >= 4) return;
    // Nested markers also draw on the element budget, because each level can multiply the number
    // of markers drawn.
    if (MarkerDepth > 0) {
        if (ElementBudget < 1) return;
        --ElementBudget;
    }
    const float Mw = ParseLength(GetAttr(Marker, "markerWidth", "3"));
    const float Mh = ParseLength(GetAttr(Marker, "markerHeight", "3"));
    const float RefX = ParseLength(GetAttr(Marker, "refX", "0"));
    const float RefY = ParseLength(GetAttr(Marker, "refY", "0"));
    const std::string Orient = GetAttr(Marker, "orient", "auto");
    const std::string Units = GetAttr(Marker, "markerUnits", "strokeWidth");
    float Vx, Vy, Vw, Vh;
    ParseViewBox(GetAttr(Marker, "viewBox"), Vx, Vy, Vw, Vh);
    float Sx = 1, Sy = 1;
    // Without a usable view box the content keeps its own units. With one, a markerWidth of 3 over
    // a view box 10 wide gives a scale of 0.3.
    if (Vw > 0 && Vh > 0) {
        Sx = Mw / Vw;
        Sy = Mh / Vh;
    }
    // The last matrix multiplied in acts first. With a view box of 0 0 10 10, width 3, refX 10,
    // stroke width 2, X = 50 and no rotation, x = 10 goes to 3, 0, 0 and then 50, so the reference
    // point lands on the vertex; x = 0 goes to 0, -3, -6 and then 44.
    TLantraMatrix M = MatrixTranslate(X, Y);
    // Only the start marker is turned round by auto-start-reverse: on a line at 30 degrees it gets
    // 210 and the end marker 30.
    if (Orient == "auto" || Orient == "auto-start-reverse")
        M = MatrixMultiply(M, MatrixRotate(Angle + (IsStart && Orient == "auto-start-reverse" ? 180 : 0)));
    if (Units == "strokeWidth") M = MatrixMultiply(M, MatrixScale(StrokeWidth, StrokeWidth));
    M = MatrixMultiply(M, MatrixTranslate(-(RefX - Vx) * Sx, -(RefY - Vy) * Sy));
    M = MatrixMultiply(M, MatrixScale(Sx, Sy));
    M = MatrixMultiply(M, MatrixTranslate(-Vx, -Vy));
    SaveState();
    ApplyTransform(M);
    // Saved because a marker nested in this one's content sets the same fields, and the outer
    // marker still needs its own values afterwards.
    const TLantraWebColor SavedFill = ContextFill, SavedStroke = ContextStroke;
    const bool SavedFillOn = ContextFillEnabled, SavedStrokeOn = ContextStrokeEnabled;
    ContextFill = State.Fill;
    ContextStroke = State.Stroke;
    // Only plain colours are handed on as context paint; a fill or stroke given by reference
    // switches it off.
    ContextFillEnabled = State.HasFill && State.FillRef.empty();
    ContextStrokeEnabled = State.HasStroke && State.StrokeRef.empty();
    ++MarkerDepth;
    TLantraSvgState MarkerState;
    // Style starts from RootState and not from State, so the marker's content does not inherit the
    // fill or stroke of the shape that carries it.
    ApplyPresentationAttributes(MarkerState, Marker, RootState);
    DrawChildren(Marker, MarkerState);
    ContextFill = SavedFill;
    ContextStroke = SavedStroke;
    ContextFillEnabled = SavedFillOn;
    ContextStrokeEnabled = SavedStrokeOn;
    --MarkerDepth;
    // Pairs with SaveState above. There is no return between the two, and one added there would
    // leave the transform, context paint and depth changed.
    RestoreState();
}

} // namespace lantra

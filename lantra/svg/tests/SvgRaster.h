#pragma once
// A small software canvas for comparing the renderer with real renderers: it fills paths
// (non-zero and even-odd, 4 × 4 samples per pixel), strokes them (caps, joins, dashes), clips to
// paths, composites opacity layers and fills linear and radial gradients and images into a
// premultiplied buffer. Text is not drawn (no font engine here). Everything else it inherits from
// the recording canvas, whose transform and state it uses.

#include "Lantra.Gradient.h"
#include "Lantra.RecordingCanvas.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace svgtest {

using namespace lantra;

struct TPt {
    double X, Y;
};
using TPoly = std::vector<TPt>;

class TRasterCanvas : public TLantraRecordingCanvas {
public:
    TRasterCanvas(int W, int H) : FW(W), FH(H)
    {
        FTargets.push_back({W, H, std::vector<float>(static_cast<size_t>(W) * H * 4, 0.0f), 1});
        FClip.assign(static_cast<size_t>(W) * H, 1.0f);
    }

    // Straight RGBA over white.
    std::string Png() const
    {
        const auto& T = FTargets.front();
        std::vector<uint8_t> Rgba(static_cast<size_t>(FW) * FH * 4);
        for (size_t i = 0; i < static_cast<size_t>(FW) * FH; ++i) {
            const float A = T.Pixels[4 * i + 3];
            for (int c = 0; c < 3; ++c)
                Rgba[4 * i + c] =
                    static_cast<uint8_t>(std::clamp(std::lround((T.Pixels[4 * i + c] + (1 - A)) * 255), 0L, 255L));
            Rgba[4 * i + 3] = 255;
        }
        return EncodePngRgba(Rgba.data(), FW, FH);
    }

    void BeginPath() override
    {
        TLantraRecordingCanvas::BeginPath();
        FPath.clear();
    }
    void MoveTo(float X, float Y) override
    {
        TLantraRecordingCanvas::MoveTo(X, Y);
        FPath.push_back({{X, Y}});
        FClosed.resize(FPath.size(), false);
    }
    void LineTo(float X, float Y) override
    {
        TLantraRecordingCanvas::LineTo(X, Y);
        if (FPath.empty()) MoveTo(X, Y);
        FPath.back().push_back({X, Y});
    }
    void CurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) override
    {
        TLantraRecordingCanvas::CurveTo(X1, Y1, X2, Y2, X3, Y3);
        if (FPath.empty()) MoveTo(X1, Y1);
        const TPt P0 = FPath.back().back();
        for (int i = 1; i <= 16; ++i) {
            const double t = i / 16.0, u = 1 - t;
            FPath.back().push_back({u * u * u * P0.X + 3 * u * u * t * X1 + 3 * u * t * t * X2 + t * t * t * X3,
                                    u * u * u * P0.Y + 3 * u * u * t * Y1 + 3 * u * t * t * Y2 + t * t * t * Y3});
        }
    }
    void ClosePath() override
    {
        TLantraRecordingCanvas::ClosePath();
        if (!FPath.empty()) {
            FClosed.resize(FPath.size(), false);
            FClosed[FPath.size() - 1] = true;
            const TPt S = FPath.back().front();
            FPath.push_back({S}); // a later segment starts at the subpath's start
            FClosed.push_back(false);
        }
    }
    void DiscardPath() override
    {
        TLantraRecordingCanvas::DiscardPath();
        FPath.clear();
        FClosed.clear();
    }
    void FillPath(const TLantraWebColor& C, uint8_t Rule) override
    {
        TLantraRecordingCanvas::FillPath(C, Rule);
        Paint(Coverage(Device(FPath), Rule == 1), [&](int, int) { return C; });
        FPath.clear();
        FClosed.clear();
    }
    void StrokePath(const TLantraWebColor& C, float Width) override
    {
        const auto Polys = StrokePolys(Width);
        TLantraRecordingCanvas::StrokePath(C, Width);
        Paint(Coverage(Device(Polys), false), [&](int, int) { return C; });
        FPath.clear();
        FClosed.clear();
    }
    void FillAndStrokePath(const TLantraWebColor& F, const TLantraWebColor& S, float Width, uint8_t Rule) override
    {
        const auto Fill = FPath;
        const auto Polys = StrokePolys(Width);
        TLantraRecordingCanvas::FillAndStrokePath(F, S, Width, Rule);
        Paint(Coverage(Device(Fill), Rule == 1), [&](int, int) { return F; });
        Paint(Coverage(Device(Polys), false), [&](int, int) { return S; });
        FPath.clear();
        FClosed.clear();
    }
    void SaveState() override
    {
        TLantraRecordingCanvas::SaveState();
        FSaved.push_back(FEntries.size());
    }
    void RestoreState() override
    {
        TLantraRecordingCanvas::RestoreState();
        if (FSaved.empty()) return;
        const size_t To = FSaved.back();
        FSaved.pop_back();
        while (FEntries.size() > To) PopEntry();
    }
    void PushPathClip(uint8_t Rule) override
    {
        const auto Cov = Coverage(Device(FPath), Rule == 1);
        TLantraRecordingCanvas::PushPathClip(Rule);
        FEntries.push_back({false, FClip});
        for (size_t i = 0; i < FClip.size(); ++i) FClip[i] *= Cov[i];
        FPath.clear();
        FClosed.clear();
    }
    void PushClip(const TLantraPosition& Box, const TLantraCornerRadii& Radii) override
    {
        TLantraRecordingCanvas::PushClip(Box, Radii);
        const auto Saved = FPath;
        FPath = {{{Box.X, Box.Y},
                  {Box.X + Box.Width, Box.Y},
                  {Box.X + Box.Width, Box.Y + Box.Height},
                  {Box.X, Box.Y + Box.Height}}};
        const auto Cov = Coverage(Device(FPath), false);
        FPath = Saved;
        FEntries.push_back({false, FClip});
        for (size_t i = 0; i < FClip.size(); ++i) FClip[i] *= Cov[i];
    }
    void PushOpacityLayer(float Opacity) override
    {
        TLantraRecordingCanvas::PushOpacityLayer(Opacity);
        FEntries.push_back({true, {}});
        FTargets.push_back(
            {FTargets.back().W, FTargets.back().H, std::vector<float>(FTargets.back().Pixels.size(), 0.0f), Opacity});
    }
    void PopLayer() override
    {
        TLantraRecordingCanvas::PopLayer();
        if (!FEntries.empty()) PopEntry();
    }
    void PopClip() override
    {
        TLantraRecordingCanvas::PopClip();
        if (!FEntries.empty()) PopEntry();
    }
    void FillRect(float X, float Y, float W, float H, const TLantraWebColor& C) override
    {
        TLantraRecordingCanvas::FillRect(X, Y, W, H, C);
        const auto Saved = FPath;
        FPath = {{{X, Y}, {X + W, Y}, {X + W, Y + H}, {X, Y + H}}};
        Paint(Coverage(Device(FPath), false), [&](int, int) { return C; });
        FPath = Saved;
    }
    void FillLinearGradient(float X, float Y, float W, float H, const TLantraCornerRadii& Radii,
                            const TLantraLinearGradientLayer* G) override
    {
        TLantraRecordingCanvas::FillLinearGradient(X, Y, W, H, Radii, G);
        const double Dx = G->EndPoint.X - G->StartPoint.X, Dy = G->EndPoint.Y - G->StartPoint.Y, L = Dx * Dx + Dy * Dy;
        GradientRect(X, Y, W, H, *G, [&](double Ux, double Uy) {
            return L > 0 ? ((Ux - G->StartPoint.X) * Dx + (Uy - G->StartPoint.Y) * Dy) / L : 0.0;
        });
    }
    void FillRadialGradient(float X, float Y, float W, float H, const TLantraCornerRadii& Radii,
                            const TLantraRadialGradientLayer* G) override
    {
        TLantraRecordingCanvas::FillRadialGradient(X, Y, W, H, Radii, G);
        GradientRect(X, Y, W, H, *G, [&](double Ux, double Uy) {
            const double A = G->RadiusX > 0 ? (Ux - G->Center.X) / G->RadiusX : 0;
            const double B = G->RadiusY > 0 ? (Uy - G->Center.Y) / G->RadiusY : 0;
            return std::sqrt(A * A + B * B);
        });
    }
    void StrokePathLinearGradient(const TLantraLinearGradientLayer* G, float Width) override
    {
        const auto Polys = StrokePolys(Width);
        DiscardPath();
        const double Dx = G->EndPoint.X - G->StartPoint.X, Dy = G->EndPoint.Y - G->StartPoint.Y, L = Dx * Dx + Dy * Dy;
        GradientPolys(Polys, *G, [&](double Ux, double Uy) {
            return L > 0 ? ((Ux - G->StartPoint.X) * Dx + (Uy - G->StartPoint.Y) * Dy) / L : 0.0;
        });
    }
    void StrokePathRadialGradient(const TLantraRadialGradientLayer* G, float Width) override
    {
        const auto Polys = StrokePolys(Width);
        DiscardPath();
        GradientPolys(Polys, *G, [&](double Ux, double Uy) {
            const double A = G->RadiusX > 0 ? (Ux - G->Center.X) / G->RadiusX : 0;
            const double B = G->RadiusY > 0 ? (Uy - G->Center.Y) / G->RadiusY : 0;
            return std::sqrt(A * A + B * B);
        });
    }
    bool BeginOffscreenImage(int32_t Width, int32_t Height) override
    {
        if (!TLantraRecordingCanvas::BeginOffscreenImage(Width, Height)) return false;
        FAside.push_back({FEntries, FSaved, FClip, FTargets});
        FEntries.clear();
        FSaved.clear();
        FClip.assign(static_cast<size_t>(Width) * Height, 1.0f);
        FTargets = {{Width, Height, std::vector<float>(static_cast<size_t>(Width) * Height * 4, 0.0f), 1}};
        return true;
    }
    TLantraImageHandle EndOffscreenImage() override
    {
        const TLantraImageHandle Image = TLantraRecordingCanvas::EndOffscreenImage();
        if (FAside.empty()) return Image;
        while (!FEntries.empty()) PopEntry();
        FImagesPx[Image] = FTargets.front();
        FEntries = FAside.back().Entries;
        FSaved = FAside.back().Saved;
        FClip = FAside.back().Clip;
        FTargets = FAside.back().Targets;
        FAside.pop_back();
        return Image;
    }
    void DrawImage(TLantraImageHandle Image, float X, float Y, float W, float H) override
    {
        TLantraRecordingCanvas::DrawImage(Image, X, Y, W, H);
        const auto Found = FImagesPx.find(Image);
        if (Found == FImagesPx.end() || !(W > 0) || !(H > 0)) return;
        const TTarget& Src = Found->second;
        const auto Saved = FPath;
        FPath = {{{X, Y}, {X + W, Y}, {X + W, Y + H}, {X, Y + H}}};
        const auto Cov = Coverage(Device(FPath), false);
        FPath = Saved;
        const TLantraMatrix Inv = Inverse(Matrix());
        PaintPremultiplied(Cov, [&](int Px, int Py, float Out[4]) {
            double Ux, Uy;
            MapD(Inv, Px + 0.5, Py + 0.5, Ux, Uy);
            const int Sx = std::clamp(static_cast<int>((Ux - X) / W * Src.W), 0, Src.W - 1);
            const int Sy = std::clamp(static_cast<int>((Uy - Y) / H * Src.H), 0, Src.H - 1);
            for (int c = 0; c < 4; ++c) Out[c] = Src.Pixels[(static_cast<size_t>(Sy) * Src.W + Sx) * 4 + c];
        });
    }

private:
    struct TEntry {
        bool Layer;
        std::vector<float> SavedClip;
    };
    struct TTarget {
        int W, H;
        std::vector<float> Pixels;
        float Opacity;
    };
    struct TAside {
        std::vector<TEntry> Entries;
        std::vector<size_t> Saved;
        std::vector<float> Clip;
        std::vector<TTarget> Targets;
    };

    static void MapD(const TLantraMatrix& M, double X, double Y, double& OX, double& OY)
    {
        OX = X * M.M11 + Y * M.M21 + M.Dx;
        OY = X * M.M12 + Y * M.M22 + M.Dy;
    }
    static TLantraMatrix Inverse(const TLantraMatrix& M)
    {
        const double D = static_cast<double>(M.M11) * M.M22 - static_cast<double>(M.M12) * M.M21;
        if (std::fabs(D) < 1e-12) return {0, 0, 0, 0, 0, 0};
        return {static_cast<float>(M.M22 / D),
                static_cast<float>(-M.M12 / D),
                static_cast<float>(-M.M21 / D),
                static_cast<float>(M.M11 / D),
                static_cast<float>((M.M21 * M.Dy - M.M22 * M.Dx) / D),
                static_cast<float>((M.M12 * M.Dx - M.M11 * M.Dy) / D)};
    }

    void PopEntry()
    {
        TEntry E = std::move(FEntries.back());
        FEntries.pop_back();
        if (!E.Layer) {
            FClip = std::move(E.SavedClip);
            return;
        }
        TTarget Top = std::move(FTargets.back());
        FTargets.pop_back();
        auto& Dst = FTargets.back().Pixels;
        for (size_t i = 0; i < Dst.size(); i += 4) {
            const float A = Top.Pixels[i + 3] * Top.Opacity;
            for (int c = 0; c < 3; ++c) Dst[i + c] = Top.Pixels[i + c] * Top.Opacity + Dst[i + c] * (1 - A);
            Dst[i + 3] = A + Dst[i + 3] * (1 - A);
        }
    }

    std::vector<TPoly> Device(const std::vector<TPoly>& Polys) const
    {
        std::vector<TPoly> R;
        const TLantraMatrix& M = Matrix();
        for (const TPoly& P : Polys) {
            TPoly D;
            for (const TPt& Q : P) {
                double X, Y;
                MapD(M, Q.X, Q.Y, X, Y);
                D.push_back({X, Y});
            }
            R.push_back(std::move(D));
        }
        return R;
    }

    std::vector<float> Coverage(const std::vector<TPoly>& Polys, bool EvenOdd) const
    {
        const int W = FTargets.back().W, H = FTargets.back().H;
        std::vector<float> Cov(static_cast<size_t>(W) * H, 0.0f);
        struct TEdge {
            double X0, Y0, X1, Y1;
            int Dir;
        };
        std::vector<TEdge> Edges;
        for (const TPoly& P : Polys)
            for (size_t i = 0; i + 1 < P.size() + 1 && P.size() > 1; ++i) {
                const TPt A = P[i], B = P[(i + 1) % P.size()];
                if (A.Y == B.Y || !std::isfinite(A.X + A.Y + B.X + B.Y)) continue;
                if (A.Y < B.Y)
                    Edges.push_back({A.X, A.Y, B.X, B.Y, 1});
                else
                    Edges.push_back({B.X, B.Y, A.X, A.Y, -1});
            }
        std::vector<std::pair<double, int>> Cross;
        for (int Row = 0; Row < H * 4; ++Row) {
            const double Sy = (Row + 0.5) / 4;
            Cross.clear();
            for (const TEdge& E : Edges)
                if (Sy >= E.Y0 && Sy < E.Y1)
                    Cross.push_back({E.X0 + (Sy - E.Y0) * (E.X1 - E.X0) / (E.Y1 - E.Y0), E.Dir});
            if (Cross.empty()) continue;
            std::sort(Cross.begin(), Cross.end());
            int Wind = 0;
            for (size_t k = 0; k + 1 < Cross.size(); ++k) {
                Wind += Cross[k].second;
                const bool Inside = EvenOdd ? (Wind % 2 != 0) : Wind != 0;
                if (!Inside) continue;
                // Samples at x = (j + 0.5) / 4 inside [a, b).
                const double A = Cross[k].first, B = Cross[k + 1].first;
                int J0 = static_cast<int>(std::ceil(A * 4 - 0.5)), J1 = static_cast<int>(std::ceil(B * 4 - 0.5));
                J0 = std::max(J0, 0);
                J1 = std::min(J1, W * 4);
                for (int J = J0; J < J1; ++J) Cov[static_cast<size_t>(Row / 4) * W + J / 4] += 1.0f / 16;
            }
        }
        return Cov;
    }

    template <typename TColorAt> void Paint(const std::vector<float>& Cov, TColorAt ColorAt)
    {
        PaintPremultiplied(Cov, [&](int X, int Y, float Out[4]) {
            const TLantraWebColor C = ColorAt(X, Y);
            const float A = C.Alpha / 255.0f;
            Out[0] = C.Red / 255.0f * A;
            Out[1] = C.Green / 255.0f * A;
            Out[2] = C.Blue / 255.0f * A;
            Out[3] = A;
        });
    }

    template <typename TSample> void PaintPremultiplied(const std::vector<float>& Cov, TSample Sample)
    {
        TTarget& T = FTargets.back();
        for (int Y = 0; Y < T.H; ++Y)
            for (int X = 0; X < T.W; ++X) {
                const size_t i = static_cast<size_t>(Y) * T.W + X;
                const float K = std::min(1.0f, Cov[i]) * FClip[i];
                if (K <= 0) continue;
                float S[4];
                Sample(X, Y, S);
                const float A = S[3] * K;
                for (int c = 0; c < 3; ++c) T.Pixels[4 * i + c] = S[c] * K + T.Pixels[4 * i + c] * (1 - A);
                T.Pixels[4 * i + 3] = A + T.Pixels[4 * i + 3] * (1 - A);
            }
    }

    template <typename TParam>
    void GradientRect(float X, float Y, float W, float H, const TLantraGradientBase& G, TParam Param)
    {
        GradientPolys({{{X, Y}, {X + W, Y}, {X + W, Y + H}, {X, Y + H}}}, G, Param);
    }

    template <typename TParam>
    void GradientPolys(const std::vector<TPoly>& Polys, const TLantraGradientBase& G, TParam Param)
    {
        const auto Cov = Coverage(Device(Polys), false);
        const TLantraMatrix Inv = Inverse(Matrix());
        Paint(Cov, [&](int Px, int Py) {
            double Ux, Uy;
            MapD(Inv, Px + 0.5, Py + 0.5, Ux, Uy);
            const double T = Param(Ux, Uy);
            const auto& P = G.Points;
            if (P.empty()) return WebColorTransparent();
            if (T <= P.front().Offset) return P.front().Color;
            for (size_t k = 1; k < P.size(); ++k)
                if (T <= P[k].Offset) {
                    const double Span = P[k].Offset - P[k - 1].Offset;
                    return MixWebColors(P[k - 1].Color, P[k].Color,
                                        Span > 0 ? static_cast<float>((T - P[k - 1].Offset) / Span) : 1.0f);
                }
            return P.back().Color;
        });
    }

    // Outline polygons of the current path's stroke in user space, all wound the same way.
    std::vector<TPoly> StrokePolys(float Width) const
    {
        std::vector<TPoly> Out;
        const double Hw = Width / 2;
        if (!(Hw > 0)) return Out;
        auto Add = [&](TPoly P) {
            double A = 0;
            for (size_t i = 0; i < P.size(); ++i) {
                const TPt& U = P[i];
                const TPt& V = P[(i + 1) % P.size()];
                A += U.X * V.Y - V.X * U.Y;
            }
            if (A < 0) std::reverse(P.begin(), P.end());
            if (A != 0) Out.push_back(std::move(P));
        };
        auto Disc = [&](TPt C) {
            TPoly P;
            for (int i = 0; i < 24; ++i)
                P.push_back(
                    {C.X + Hw * std::cos(i * 3.14159265358979 / 12), C.Y + Hw * std::sin(i * 3.14159265358979 / 12)});
            Add(P);
        };
        const uint8_t Cap = LineCap(), Join = LineJoin();
        auto Piece = [&](const TPoly& L, bool Closed) {
            if (L.size() < 2) return;
            const size_t Segments = Closed ? L.size() : L.size() - 1;
            for (size_t i = 0; i < Segments; ++i) {
                TPt A = L[i], B = L[(i + 1) % L.size()];
                double Dx = B.X - A.X, Dy = B.Y - A.Y;
                const double Len = std::hypot(Dx, Dy);
                if (Len < 1e-9) continue;
                Dx /= Len, Dy /= Len;
                if (!Closed && Cap == 2) {
                    if (i == 0) A = {A.X - Dx * Hw, A.Y - Dy * Hw};
                    if (i + 2 == L.size()) B = {B.X + Dx * Hw, B.Y + Dy * Hw};
                }
                const double Nx = -Dy * Hw, Ny = Dx * Hw;
                Add({{A.X + Nx, A.Y + Ny}, {B.X + Nx, B.Y + Ny}, {B.X - Nx, B.Y - Ny}, {A.X - Nx, A.Y - Ny}});
            }
            const size_t N = L.size();
            for (size_t i = Closed ? 0 : 1; i + (Closed ? 0 : 1) < N; ++i) {
                const TPt P = L[i], Prev = L[(i + N - 1) % N], Next = L[(i + 1) % N];
                if (Join == 1) {
                    Disc(P);
                    continue;
                }
                const double Ax = P.X - Prev.X, Ay = P.Y - Prev.Y, Bx = Next.X - P.X, By = Next.Y - P.Y;
                const double La = std::hypot(Ax, Ay), Lb = std::hypot(Bx, By);
                if (La < 1e-9 || Lb < 1e-9) continue;
                const TPt N1 = {-Ay / La * Hw, Ax / La * Hw}, N2 = {-By / Lb * Hw, Bx / Lb * Hw};
                for (const double S : {1.0, -1.0}) {
                    TPoly W = {P, {P.X + S * N1.X, P.Y + S * N1.Y}, {P.X + S * N2.X, P.Y + S * N2.Y}};
                    if (Join == 0) {
                        const double Cos = (Ax * Bx + Ay * By) / (La * Lb);
                        const double Miter = 1 / std::sqrt(std::max(1e-12, (1 + Cos) / 2));
                        if (Miter <= 4) {
                            const double Mx = N1.X + N2.X, My = N1.Y + N2.Y, Ml = std::hypot(Mx, My);
                            if (Ml > 1e-9)
                                W.insert(W.begin() + 2,
                                         {P.X + S * Mx / Ml * Hw * Miter, P.Y + S * My / Ml * Hw * Miter});
                        }
                    }
                    Add(W);
                }
            }
            if (!Closed && Cap == 1) {
                Disc(L.front());
                Disc(L.back());
            }
        };
        const std::vector<float>& Dash = LineDash();
        for (size_t s = 0; s < FPath.size(); ++s) {
            TPoly L = FPath[s];
            const bool Closed = s < FClosed.size() && FClosed[s];
            if (Closed && L.size() > 1 && (L.front().X != L.back().X || L.front().Y != L.back().Y))
                L.push_back(L.front());
            if (Dash.empty()) {
                if (Closed && L.size() > 1) L.pop_back();
                Piece(L, Closed);
                continue;
            }
            // Dash pieces along the polyline, from the dash offset on.
            double Total = 0;
            for (float D : Dash) Total += D;
            double Pos = std::fmod(LineDashOffset(), Total);
            if (Pos < 0) Pos += Total;
            size_t Di = 0;
            while (Pos >= Dash[Di]) {
                Pos -= Dash[Di];
                Di = (Di + 1) % Dash.size();
            }
            double Left = Dash[Di] - Pos;
            bool On = Di % 2 == 0;
            TPoly Cur;
            if (On) Cur.push_back(L.front());
            for (size_t i = 0; i + 1 < L.size(); ++i) {
                TPt A = L[i];
                const TPt B = L[i + 1];
                double Seg = std::hypot(B.X - A.X, B.Y - A.Y);
                while (Seg > Left) {
                    const double t = Left / Seg;
                    const TPt M = {A.X + (B.X - A.X) * t, A.Y + (B.Y - A.Y) * t};
                    if (On) {
                        Cur.push_back(M);
                        Piece(Cur, false);
                        Cur.clear();
                    } else {
                        Cur = {M};
                    }
                    On = !On;
                    Seg -= Left;
                    A = M;
                    Di = (Di + 1) % Dash.size();
                    Left = Dash[Di];
                }
                Left -= Seg;
                if (On) Cur.push_back(B);
            }
            if (On) Piece(Cur, false);
        }
        return Out;
    }

    int FW, FH;
    std::vector<TPoly> FPath;
    std::vector<bool> FClosed;
    std::vector<TTarget> FTargets;
    std::vector<float> FClip;
    std::vector<TEntry> FEntries;
    std::vector<size_t> FSaved;
    std::vector<TAside> FAside;
    std::map<TLantraImageHandle, TTarget> FImagesPx;
};

} // namespace svgtest

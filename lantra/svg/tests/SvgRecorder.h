#pragma once
// A renderer that writes every drawing operation as one line of text; text runs measure 10 units
// per character, so layouts can be checked exactly.

#include "Lantra.SvgRenderer.h"
#include "Lantra.TextSegmentation.h"
#include "Lantra.WebColor.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace svgtest {

inline std::string Num(float V)
{
    if (std::fabs(V) < 0.005f) V = 0;
    char B[32];
    std::snprintf(B, sizeof B, "%.2f", static_cast<double>(V));
    std::string S = B;
    while (!S.empty() && S.back() == '0') S.pop_back();
    if (!S.empty() && S.back() == '.') S.pop_back();
    return S;
}

inline std::string Color(const lantra::TLantraWebColor& C)
{
    return "#" + lantra::WebColorToHex(C);
}

class TRecorder : public lantra::TLantraSvgRendererBase {
public:
    std::vector<std::string> Ops;
    bool WithStateDetail = false;

    std::string Text() const
    {
        std::string R;
        for (const std::string& Op : Ops) R += Op + "\n";
        return R;
    }
    // Only the lines that start with Prefix.
    std::vector<std::string> Only(const std::string& Prefix) const
    {
        std::vector<std::string> R;
        for (const std::string& Op : Ops)
            if (Op.compare(0, Prefix.size(), Prefix) == 0) R.push_back(Op);
        return R;
    }
    bool Load(const std::string& Svg)
    {
        float W, H;
        return LoadFromString(Svg, W, H);
    }
    std::string Draw(const std::string& Svg)
    {
        Ops.clear();
        if (!Load(Svg)) return "(no document)";
        DrawDocument();
        return Text();
    }
    std::string Redraw()
    {
        Ops.clear();
        DrawDocument();
        return Text();
    }

    void MoveTo(float X, float Y) override { Ops.push_back("M " + Num(X) + " " + Num(Y)); }
    void LineTo(float X, float Y) override { Ops.push_back("L " + Num(X) + " " + Num(Y)); }
    void CubicTo(float X1, float Y1, float X2, float Y2, float X, float Y) override
    {
        Ops.push_back("C " + Num(X1) + " " + Num(Y1) + " " + Num(X2) + " " + Num(Y2) + " " + Num(X) + " " + Num(Y));
    }
    void ClosePath() override { Ops.push_back("Z"); }
    void SaveState() override { Ops.push_back("save"); }
    void RestoreState() override { Ops.push_back("restore"); }
    void ApplyTransform(const lantra::TLantraMatrix& M) override
    {
        Ops.push_back("transform " + Num(M.M11) + " " + Num(M.M12) + " " + Num(M.M21) + " " + Num(M.M22) + " " +
                      Num(M.Dx) + " " + Num(M.Dy));
    }
    void PaintPath(const lantra::TLantraSvgState& S) override
    {
        std::string Op = "paint fill=";
        Op += !S.HasFill ? "none" : !S.FillRef.empty() ? "url(" + S.FillRef + ")" : Color(S.Fill);
        Op += " stroke=";
        Op += !S.HasStroke ? "none" : !S.StrokeRef.empty() ? "url(" + S.StrokeRef + ")" : Color(S.Stroke);
        if (WithStateDetail) {
            Op += " w=" + Num(S.StrokeWidth);
            if (!S.DashArray.empty()) {
                Op += " dash=";
                for (float D : S.DashArray) Op += Num(D) + ",";
            }
        }
        Ops.push_back(Op);
    }
    void PushOpacity(float O) override { Ops.push_back("opacity " + Num(O)); }
    void PopOpacity() override { Ops.push_back("pop-opacity"); }
    void ClipToPath(bool EvenOdd) override { Ops.push_back(EvenOdd ? "clip evenodd" : "clip nonzero"); }
    void PushImageMask(const std::string& Href, float X, float Y, float W, float H) override
    {
        Ops.push_back("mask " + Href + " " + Num(X) + " " + Num(Y) + " " + Num(W) + " " + Num(H));
    }
    void PopImageMask() override { Ops.push_back("pop-mask"); }
    void DrawText(const std::string& T, const lantra::TLantraSvgState& S, float X, float Y) override
    {
        Ops.push_back("text '" + T + "' " + Num(X) + " " + Num(Y) +
                      (S.FontSize != 16 ? " size=" + Num(S.FontSize) : ""));
    }
    float MeasureText(const std::string& T, const lantra::TLantraSvgState&) override
    {
        size_t Pos = 0, Count = 0;
        while (Pos < T.size()) {
            lantra::DecodeUtf8At(T, Pos);
            ++Count;
        }
        return 10.0f * static_cast<float>(Count);
    }
    void DrawImage(const std::string& Href, float X, float Y, float W, float H) override
    {
        Ops.push_back("image " + Href + " " + Num(X) + " " + Num(Y) + " " + Num(W) + " " + Num(H));
    }
};

inline std::string Svg(const std::string& Body, const std::string& RootAttrs = "")
{
    return "<svg xmlns='http://www.w3.org/2000/svg' " + RootAttrs + ">" + Body + "</svg>";
}

} // namespace svgtest

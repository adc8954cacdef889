/*
 * Paint output reaches one ordered vector of strings, Log, by two routes. The container's
 * overrides of the engine's drawing callbacks format their arguments with the static helpers and
 * push a line directly, while controls draw on the canvas that ControlCanvas returns, which hands
 * its lines to the same vector after each overridden call. Fonts, text widths and image sizes
 * still come from the inherited test container, but its Drawn list gets nothing from the calls
 * overridden here. Nothing here empties Log, so successive paints accumulate until the holder
 * clears it.
 */
#pragma once
// A host container that writes every paint call the engine makes as one line of text, in order:
// fills, gradients, borders, text, images, list markers, rectangles and lines, and the clip, layer,
// state and transform calls around them. Golden dumps of a page's paint log show the painting
// order. Metrics are those of the test container (square-font mode by default). It is also a host
// of the engine's own controls: their canvas (a recording canvas) writes into the same log, in its
// own words (FillRoundRect, FillEllipse, DrawText ...).

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Lantra.Background.h"
#include "Lantra.Borders.h"
#include "Lantra.ElControlHost.h"
#include "Lantra.RecordingCanvas.h"
#include "Testkit.LantraContainer.h"

namespace lantra::test {

// A recording canvas whose lines go to a log it shares, as soon as they are written.
class TSharedLogCanvas : public TLantraRecordingCanvas {
public:
    // Keeps a reference, not a copy, so Sink must outlive the canvas.
    explicit TSharedLogCanvas(std::vector<std::string>& Sink) : FSink(Sink) {}
    // Each override runs the base version by its qualified name, which records into the inherited
    // Log, and then flushes. The container pushes to the sink directly, so a line held back here
    // would land after container lines that were painted later. A further recording call needs the
    // same wrapper, or its lines wait for the next flush.
    void SaveState() override { TLantraRecordingCanvas::SaveState(), Flush(); }
    void RestoreState() override { TLantraRecordingCanvas::RestoreState(), Flush(); }
    void PushClip(const TLantraPosition& B, const TLantraCornerRadii& R) override
    {
        TLantraRecordingCanvas::PushClip(B, R), Flush();
    }
    void FillRect(float X, float Y, float W, float H, const TLantraWebColor& C) override
    {
        TLantraRecordingCanvas::FillRect(X, Y, W, H, C), Flush();
    }
    void FillRoundRectRadii(float X, float Y, float W, float H, const TLantraCornerRadii& R,
                            const TLantraWebColor& C) override
    {
        TLantraRecordingCanvas::FillRoundRectRadii(X, Y, W, H, R, C), Flush();
    }
    void DrawText(const std::string& T, TLantraFontHandle F, const TLantraWebColor& C, float X, float Y, float W,
                  float H) override
    {
        TLantraRecordingCanvas::DrawText(T, F, C, X, Y, W, H), Flush();
    }
    void FillEllipse(float X, float Y, float W, float H, const TLantraWebColor& C) override
    {
        TLantraRecordingCanvas::FillEllipse(X, Y, W, H, C), Flush();
    }
    void DrawLine(float X1, float Y1, float X2, float Y2, const TLantraWebColor& C, float W, int32_t S) override
    {
        TLantraRecordingCanvas::DrawLine(X1, Y1, X2, Y2, C, W, S), Flush();
    }
    void DrawPolyline(const float* P, size_t N, const TLantraWebColor& C, float W) override
    {
        TLantraRecordingCanvas::DrawPolyline(P, N, C, W), Flush();
    }
    void FillPath(const TLantraWebColor& C, uint8_t Rule) override
    {
        TLantraRecordingCanvas::FillPath(C, Rule), Flush();
    }
    void PushPathClip(uint8_t Rule) override { TLantraRecordingCanvas::PushPathClip(Rule), Flush(); }

private:
    std::vector<std::string>& FSink;
    // Moves out whatever the base has logged since the last flush, be it no line or several. The
    // clear is needed because moved-from strings stay in the vector and would be pushed again next
    // time.
    void Flush()
    {
        for (std::string& L : Log) FSink.push_back(std::move(L));
        Log.clear();
    }
};

class TRecordingContainer : public TTestContainer, public TLantraControlHost {
public:
    std::vector<std::string> Log;
    // The caret's blink as the view would set it.
    bool CaretShown = true;

    // The inherited default is off. With it on, two letters at 16 px measure 32 px instead of the
    // 16 px that CharWidth 8 gives.
    TRecordingContainer() { SquareFont = true; }

    // The container keeps ownership; the pointer is valid only as long as the container is.
    TLantraCanvas* ControlCanvas() override { return &FControlCanvas; }
    bool ControlCaretVisible() const override { return CaretShown; }

    // Numbers to 1/100 px, without trailing zeros, so that float noise does not churn golden files.
    static std::string Num(float V)
    {
        char B[32];
        // Under the default rounding mode halves go to the even neighbour, so 0.125 becomes 0.12.
        const double R = std::nearbyint(double(V) * 100) / 100;
        // A value such as -0.001 rounds to negative zero, which would print as "-0"; the
        // comparison turns it into plain 0. %g keeps six significant digits, so 12345.67 prints as
        // 12345.7.
        std::snprintf(B, sizeof B, "%g", R == 0 ? 0.0 : R);
        return B;
    }
    // Text quoted with its line breaks and tabs visible, so that a dump keeps one line an entry.
    static std::string Quoted(const std::string& T)
    {
        // Other bytes pass through unchanged, so UTF-8 sequences survive the loop byte by byte.
        std::string R = "\"";
        for (char C : T)
            R += C == '\n'   ? std::string("\\n")
                 : C == '\t' ? std::string("\\t")
                 : C == '"'  ? std::string("\\\"")
                             : std::string(1, C);
        return R + "\"";
    }
    // Gives "x,y wxh", such as "8,8 100x20". The render tree dump uses it too, so a change of
    // format alters both kinds of dump.
    static std::string Rect(const TLantraPosition& P)
    {
        return Num(P.X) + "," + Num(P.Y) + " " + Num(P.Width) + "x" + Num(P.Height);
    }
    static std::string Color(const TLantraWebColor& C)
    {
        // Alpha comes last: opaque red is "#ff0000ff".
        char B[16];
        std::snprintf(B, sizeof B, "#%02x%02x%02x%02x", C.Red, C.Green, C.Blue, C.Alpha);
        return B;
    }
    static std::string Radii(const TLantraCornerRadii& R)
    {
        // Square corners add nothing. Otherwise the text starts with a space, so callers append it
        // without a separator, and lists horizontal/vertical radii clockwise from the top left.
        if (!R.IsRounded()) return "";
        return " radii " + Num(R.TopLeftX) + "/" + Num(R.TopLeftY) + " " + Num(R.TopRightX) + "/" + Num(R.TopRightY) +
               " " + Num(R.BottomRightX) + "/" + Num(R.BottomRightY) + " " + Num(R.BottomLeftX) + "/" +
               Num(R.BottomLeftY);
    }
    static std::string Side(const char* Name, const TLantraBorderSide& S)
    {
        // A side of zero width vanishes from the line, along with its style and colour.
        return S.Width == 0 ? std::string()
                            : std::string(" ") + Name + " " + Num(S.Width) + " " + std::to_string(S.Style) + " " +
                                  Color(S.Color);
    }
    static std::string Layer(const TLantraLayerGeometry& G)
    {
        // The border box is added only where it differs from the clip box, as in "0,0 100x50 in
        // -2,-2 104x54". The comparison is exact, so boxes less than 1/100 px apart can print the
        // same numbers twice.
        return Rect(G.ClipBox) +
               (G.ClipBox.X == G.BorderBox.X && G.ClipBox.Y == G.BorderBox.Y && G.ClipBox.Width == G.BorderBox.Width &&
                        G.ClipBox.Height == G.BorderBox.Height
                    ? std::string()
                    : " in " + Rect(G.BorderBox)) +
               Radii(G.Radii);
    }

    void DrawText(TLantraDrawContext, const std::string& T, TLantraFontHandle F, const TLantraWebColor& C,
                  const TLantraPosition& B) override
    {
        // The font is left out, so a change of font shows only if it alters the box.
        Log.push_back("text " + Quoted(T) + " " + Rect(B) + " " + Color(C));
    }
    void DrawListMarker(TLantraDrawContext, const TLantraListMarker& M) override
    {
        Log.push_back("marker " + std::to_string(int(M.Kind)) + " " + std::to_string(M.Index) + " " + Rect(M.Box) +
                      " " + Color(M.Color));
    }
    int32_t DrawImage(TLantraDrawContext, const TLantraLayerGeometry& G, const std::string& Url, const std::string&,
                      TLantraImageHandle, double) override
    {
        Log.push_back("image " + Url + " " + Layer(G));
        return 0;
    }
    void DrawSolidFill(TLantraDrawContext, const TLantraLayerGeometry& G, const TLantraWebColor& C) override
    {
        Log.push_back("fill " + Layer(G) + " " + Color(C));
    }
    // Only the geometry is logged, here and for the radial and conic kinds; a change to the
    // gradient's own parameters alone leaves the log as it was.
    void DrawLinearGradient(TLantraDrawContext, const TLantraLayerGeometry& G,
                            const TLantraLinearGradientLayer&) override
    {
        Log.push_back("linear-gradient " + Layer(G));
    }
    void DrawRadialGradient(TLantraDrawContext, const TLantraLayerGeometry& G,
                            const TLantraRadialGradientLayer&) override
    {
        Log.push_back("radial-gradient " + Layer(G));
    }
    void DrawConicGradient(TLantraDrawContext, const TLantraLayerGeometry& G, const TLantraConicGradientLayer&) override
    {
        Log.push_back("conic-gradient " + Layer(G));
    }
    void DrawBorders(TLantraDrawContext, const TLantraBorders& Bd, const TLantraPosition& B, bool Root) override
    {
        // The line is written even when no side has a width; it then holds just the box and any
        // radii.
        Log.push_back(std::string(Root ? "root-borders " : "borders ") + Rect(B) + Side("left", Bd.Left) +
                      Side("top", Bd.Top) + Side("right", Bd.Right) + Side("bottom", Bd.Bottom) + Radii(Bd.Radii));
    }
    void FillRect(TLantraDrawContext, const TLantraWebColor& C, const TLantraPosition& B) override
    {
        Log.push_back("rect " + Rect(B) + " " + Color(C));
    }
    void DrawLine(TLantraDrawContext, const TLantraWebColor& C, TLantraTextDecorationStyle Style, float X1, float Y1,
                  float X2, float Y2, float W) override
    {
        // The style is written as its enum number, like the marker kind, so renumbering the enum
        // changes the dumps.
        Log.push_back("line " + Num(X1) + "," + Num(Y1) + " " + Num(X2) + "," + Num(Y2) + " " + Num(W) + " " +
                      std::to_string(int(Style)) + " " + Color(C));
    }
    // Pushes and pops are logged as they come, with no check that they balance.
    void PushLayer(float Opacity) override { Log.push_back("push-layer " + Num(Opacity)); }
    void PopLayer() override { Log.push_back("pop-layer"); }
    void SetClip(const TLantraPosition& B, const TLantraCornerRadii& R) override
    {
        Log.push_back("clip " + Rect(B) + Radii(R));
    }
    void DeleteClip() override { Log.push_back("unclip"); }
    void SaveState() override { Log.push_back("save"); }
    void RestoreState() override { Log.push_back("restore"); }
    void Transform(float A, float B, float C, float D, float E, float F) override
    {
        // The factors are rounded like lengths, so a scale of 1.004 reads as 1.
        Log.push_back("transform " + Num(A) + " " + Num(B) + " " + Num(C) + " " + Num(D) + " " + Num(E) + " " + Num(F));
    }

private:
    // Must stay declared after Log: members are destroyed in reverse order, so the canvas goes
    // before the vector it refers to.
    TSharedLogCanvas FControlCanvas{Log};
};

} // namespace lantra::test

/*
 * Draws lines, boxes, gradients, filled curves and images at whole-pixel positions on a Lantra
 * canvas. BeginDevicePixels sets up a coordinate system in which one unit is one device pixel, and
 * the caller restores the canvas afterwards. Resource images and tinted icons are loaded once into
 * a common cache and placed by DrawImageFit. DrawResourceToBitmap instead loads an image for the
 * bitmap's own canvas and frees it after use. Several helpers leave the pen, brush or font
 * changed.
 */
#include "GUI.LantraDraw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "Lantra.Borders.h"
#include "Lantra.CanvasState.h"
#include "Lantra.Engine.h"
#include "Lantra.Gradient.h"
#include "Lantra.PaintBox.h"

namespace lantra {

// A canvas 200 wide at scale 1.5 gives PW = 300, and the 1 / 1.5 transform fits those 300 units
// into it. The result is the scale left over beyond ControlScale, here 1 if that is also 1.5;
// ControlScale must not be zero. Save runs even without a target, so a Restore is due in each
// case.
float BeginDevicePixels(TLantraDrawingCanvas& Canvas, int32_t& PW, int32_t& PH, float ControlScale)
{
    const float S = Canvas.Scale();
    PW = static_cast<int32_t>(RoundHalfEven(Canvas.Width() * S));
    PH = static_cast<int32_t>(RoundHalfEven(Canvas.Height() * S));
    Canvas.Save();
    if (Canvas.Target() != nullptr && S > 0) Canvas.Target()->Transform(1 / S, 0, 0, 1 / S, 0, 0);
    return S / ControlScale;
}

// Meant for horizontal and vertical lines: in the dashed branch, differing Y values always give a
// vertical line at X1.
void DrawPixelLine(TLantraDrawingCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2)
{
    // A stroke lies centred on its coordinate. Width 1 at Y = 10 moves to 10.5 and fills exactly
    // the row from 10 to 11, while width 2 covers 9 to 11 without a shift.
    const float Off = (static_cast<int64_t>(RoundHalfEven(Canvas.Pen.Width)) % 2 != 0) ? 0.5f : 0;
    if (Canvas.Pen.Style == 2) {
        // The dashes are drawn as separate lines, so the pen is switched to style 0 meanwhile.
        // They are 4 long and start every 8: from 0 to 10 that makes 0-4 and 8-10, the last one
        // cut at the end.
        Canvas.Pen.Style = 0;
        if (Y1 == Y2) {
            const int32_t Max = std::max(X1, X2);
            for (int32_t X = std::min(X1, X2); X < Max; X += 8)
                Canvas.Line(X, Y1 + Off, std::min(X + 4, Max), Y1 + Off);
        } else {
            const int32_t Max = std::max(Y1, Y2);
            for (int32_t Y = std::min(Y1, Y2); Y < Max; Y += 8)
                Canvas.Line(X1 + Off, Y, X1 + Off, std::min(Y + 4, Max));
        }
        Canvas.Pen.Style = 2;
        return;
    }
    if (Y1 == Y2)
        Canvas.Line(X1, Y1 + Off, X2, Y2 + Off);
    else
        Canvas.Line(X1 + Off, Y1, X2 + Off, Y2);
}

void StrokeRoundRect(TLantraDrawingCanvas& Canvas, const platform::TRect& R, const TLantraWebColor& Color, float Width,
                     float Radius)
{
    Canvas.SetStroke(Color, 0, Width);
    // Inset by half the stroke so that its outer edge meets R: with width 2, a box from 0 to 100
    // is stroked along 1 to 99. Radius therefore applies to the middle of the stroke.
    Canvas.RoundRect(R.Left + Width / 2, R.Top + Width / 2, R.Width() - Width, R.Height() - Width, Radius);
}

void FillRoundRectWithBorder(TLantraDrawingCanvas& Canvas, const platform::TRect& R, const TLantraWebColor& Fill,
                             const TLantraWebColor& Border, float Radius, float Width)
{
    Canvas.Brush.Color = Fill;
    Canvas.Brush.Clear = false;
    Canvas.Pen.Color = Border;
    Canvas.Pen.Width = Width;
    Canvas.Pen.Style = 0;
    Canvas.RoundRect(R.Left + Width / 2, R.Top + Width / 2, R.Width() - Width, R.Height() - Width, Radius);
}

// Without Gradient only Color2 is used, with its own alpha. The gradient runs from Color1 at the
// top to Color2 at the bottom, both made opaque.
void FillGradientRect(TLantraDrawingCanvas& Canvas, const platform::TRect& R, bool Gradient,
                      const TLantraWebColor& Color1, const TLantraWebColor& Color2, float Radius)
{
    if (!Gradient) {
        Canvas.SetFill(Color2);
        Canvas.RoundRect(R.Left, R.Top, R.Width(), R.Height(), Radius);
        return;
    }
    if (Canvas.Target() == nullptr) return;
    TLantraLinearGradientLayer Layer;
    Layer.Points = {MakeColorPoint(WebColorWithAlpha(Color1, 255), 0),
                    MakeColorPoint(WebColorWithAlpha(Color2, 255), 1)};
    Layer.StartPoint = {static_cast<float>(R.Left), static_cast<float>(R.Top)};
    Layer.EndPoint = {static_cast<float>(R.Left), static_cast<float>(R.Bottom)};
    TLantraCornerRadii Radii;
    Radii.TopLeftX = Radii.TopLeftY = Radii.TopRightX = Radii.TopRightY = Radius;
    Radii.BottomRightX = Radii.BottomRightY = Radii.BottomLeftX = Radii.BottomLeftY = Radius;
    Radii.ClampToBox(R.Width(), R.Height());
    Canvas.Target()->FillLinearGradient(R.Left, R.Top, R.Width(), R.Height(), Radii, &Layer);
}

// Fills the area between the points and BaseY rather than stroking a line. Points (0,5) and (10,2)
// with BaseY 20 give the polygon (0,20), (0,5), (10,2), (10,20).
void DrawPolylinePoints(TLantraDrawingCanvas& Canvas, const std::vector<TLantraPointF>& Points,
                        const TLantraWebColor& Color, float BaseY)
{
    TLantraCanvas* T = Canvas.Target();
    if (T == nullptr || Points.size() < 2) return;
    T->BeginPath();
    T->MoveTo(Points.front().X, BaseY);
    for (const TLantraPointF& P : Points) T->LineTo(P.X, P.Y);
    T->LineTo(Points.back().X, BaseY);
    T->ClosePath();
    T->FillPath(Color, 0);
}

void DrawImageFit(TLantraDrawingCanvas& Canvas, TLantraImageHandle Image, const platform::TRect& R, int32_t HAlign,
                  int32_t VAlign)
{
    TLantraCanvas* T = Canvas.Target();
    if (T == nullptr || Image == 0 || R.Width() <= 0 || R.Height() <= 0) return;
    float IW = 0, IH = 0, Ratio = 0;
    T->ImageSize(Image, IW, IH);
    // An image with a ratio or without a usable size is treated as Ratio x 1, or as a square when
    // the ratio is unknown; only the proportions matter below.
    if (T->ImageRatio(Image, Ratio) || IW <= 0 || IH <= 0) {
        IW = Ratio > 0 ? Ratio : 1;
        IH = 1;
    }
    // The smaller factor keeps the whole image inside R: 200 x 100 in a 50 x 50 box gives 0.25,
    // thus 50 x 25.
    const float F = std::min(R.Width() / IW, R.Height() / IH);
    const float DW = IW * F, DH = IH * F;
    // The two alignments are numbered differently: 1 means right for HAlign but centre for VAlign,
    // and 2 means centre for HAlign but bottom for VAlign.
    const float X = HAlign == 0 ? R.Left : HAlign == 1 ? R.Right - DW : R.Left + (R.Width() - DW) / 2;
    const float Y = VAlign == 0 ? R.Top : VAlign == 2 ? R.Bottom - DH : R.Top + (R.Height() - DH) / 2;
    Canvas.DrawImage(Image, X, Y, DW, DH);
}

void GrayscaleBitmap(TLantraBitmap& Bitmap)
{
    for (int32_t Y = 0; Y < Bitmap.Height(); Y++) {
        uint8_t* P = Bitmap.ScanLine(Y);
        for (int32_t X = 0; X < Bitmap.Width(); X++, P += 4) {
            // The weights add up to 256, so white stays 255 and the sum cannot overflow the byte.
            // They suit pixels stored as blue, green, red; the fourth byte is kept.
            const uint8_t G = static_cast<uint8_t>((29 * P[0] + 150 * P[1] + 77 * P[2]) / 256);
            P[0] = P[1] = P[2] = G;
        }
    }
}

float FitFontLineHeight(TLantraDrawingCanvas& Canvas, float H)
{
    Canvas.Font.Size = H;
    const float LH = Canvas.TextHeight();
    // Assumes that line height grows in proportion to size: if size 20 measures 25, then 20 * 20 /
    // 25 = 16 gives a line of 20. With no measurable height the size stays H.
    if (LH > 0) Canvas.Font.Size = H * H / LH;
    return Canvas.Font.Size;
}

namespace {

// Made on the shared canvas and kept for the run: the canvas frees them when it goes.
std::unordered_map<std::string, TLantraImageHandle>& ImageCache()
{
    static std::unordered_map<std::string, TLantraImageHandle> Cache;
    return Cache;
}

struct TScratch {
    std::unique_ptr<TLantraCanvas> Canvas = CreateCanvas();
    TLantraBitmap Bitmap{Canvas.get()}; // declared after its canvas, so freed before it
};

} // namespace

TLantraImageHandle GetResourceImage(const std::string& Name)
{
    auto Found = ImageCache().find(Name);
    if (Found != ImageCache().end()) return Found->second;
    const TLantraImageHandle Image = LoadResourceSvg(Name, nullptr);
    // A failed load is not remembered, so the next request for that name tries again.
    if (Image != 0) ImageCache()[Name] = Image;
    return Image;
}

void DrawResourceImage(TLantraDrawingCanvas& Canvas, const std::string& Name, const platform::TRect& R, int32_t HAlign,
                       int32_t VAlign)
{
    DrawImageFit(Canvas, GetResourceImage(Name), R, HAlign, VAlign);
}

void DrawSvgIcon(TLantraDrawingCanvas& Canvas, const std::string& Name, const platform::TRect& R,
                 const TLantraWebColor& Color)
{
    char Hex[8];
    std::snprintf(Hex, sizeof Hex, "#%.2x%.2x%.2x", Color.Red, Color.Green, Color.Blue);
    // Each colour of an icon is a separate cached image. The alpha of Color plays no part in the
    // key or the drawing.
    const std::string Key = Name + Hex;
    auto Found = ImageCache().find(Key);
    TLantraImageHandle Image = Found != ImageCache().end() ? Found->second : 0;
    if (Found == ImageCache().end()) {
        std::string Text;
        ReadProgramResource(Name, Text);
        static const std::string Word = "currentColor";
        // The search goes on 7 characters later, just past the inserted "#rrggbb".
        for (size_t At = Text.find(Word); At != std::string::npos; At = Text.find(Word, At + 7))
            Text.replace(At, Word.size(), Hex);
        if (!Text.empty()) Image = SharedCanvas()->LoadSvg(Text.data(), static_cast<int32_t>(Text.size()));
        if (Image != 0) ImageCache()[Key] = Image;
    }
    DrawImageFit(Canvas, Image, R, 2, 1);
}

// The same bitmap is resized and cleared on each call, so its content lasts only until the next
// one. The clearing pass is ended here, and the caller receives a bitmap that is ready for
// BeginDraw.
TLantraBitmap& ScratchBitmap(int32_t Width, int32_t Height)
{
    static TScratch Scratch;
    Scratch.Bitmap.SetSize(Width, Height);
    if (Scratch.Bitmap.BeginDrawClear(TLantraWebColor{})) Scratch.Bitmap.EndDraw();
    return Scratch.Bitmap;
}

bool DrawResourceToBitmap(TLantraBitmap& Bitmap, const std::string& Name, const platform::TRect& R)
{
    TLantraCanvas* Canvas = Bitmap.Canvas();
    // Not taken from GetResourceImage, whose handles belong to the shared canvas and not to this
    // bitmap's.
    const TLantraImageHandle Image = LoadResourceSvg(Name, Canvas);
    if (Image == 0) return false;
    // Only a pass begun here is ended: a bitmap the caller is drawing on stays drawing.
    TLantraDrawingCanvas* D = Bitmap.BeginDraw();
    if (D) {
        DrawImageFit(*D, Image, R, 2, 1);
        Bitmap.EndDraw();
    }
    // Freed whether or not a pass could begin, and only after EndDraw, so that the image outlives
    // the drawing that uses it.
    Canvas->FreeImage(Image);
    return D != nullptr;
}

} // namespace lantra

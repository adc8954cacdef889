/*
 * Implements a canvas that logs drawing calls as lines of text instead of rendering them. The
 * bookkeeping behind the calls is kept in full: FStates saves the matrix and clip depth, FClips
 * remembers what kind of entry each push made, and PopEntry logs the matching pop. Surfaces and
 * offscreen images nest inside a paint by saving this state and raising FClips.Floor, so that
 * inner pops cannot reach outer entries. Fonts and images are handles from one counter, with font
 * metrics derived from the size alone. Pixels are written only by Clear on a surface and by
 * BeginCapture and FillRect for a capture.
 */
#include "Lantra.RecordingCanvas.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Lantra.Borders.h"
#include "Lantra.CanvasBorders.h"
#include "Lantra.Gradient.h"
#include "Lantra.TextSegmentation.h"

namespace lantra {

namespace {

// Pixels in memory, for hosts without device surfaces.
class TMemorySurface : public TLantraSurface {
public:
    // The cast comes first so that the whole product is computed in size_t. The vector starts
    // zeroed, which is transparent black, and rows have no padding: 3 by 2 pixels take 24 bytes
    // with a stride of 12.
    TMemorySurface(int32_t W, int32_t H) : FPixels(static_cast<size_t>(W) * H * 4)
    {
        Width = W;
        Height = H;
        Stride = 4 * W;
    }
    void* GetPixels() override { return FPixels.data(); }
    // There is no device to copy to, so nothing is drawn and the result is 0.
    int32_t DrawToDC(TLantraDC DC, int32_t X, int32_t Y, int32_t W, int32_t H, bool Opaque) override { return 0; }

private:
    std::vector<uint8_t> FPixels;
};

// Records a figure as "M x y L x y A x y rx ry C ... Z".
class TTextSink : public TLantraFigureSink {
public:
    std::string Text;
    // Filled leaves no trace in the text.
    void BeginFigure(float X, float Y, bool Filled) override { Add("M", {X, Y}); }
    void LineTo(float X, float Y) override { Add("L", {X, Y}); }
    void BezierTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) override
    {
        Add("C", {X1, Y1, X2, Y2, X3, Y3});
    }
    void ArcTo(float X, float Y, float RX, float RY) override { Add("A", {X, Y, RX, RY}); }
    // An open figure gets no mark, so the missing Z is what tells it from a closed one.
    void EndFigure(bool Closed) override
    {
        if (Closed) Add("Z", {});
    }

private:
    // The separator goes before each item except the first. A closed figure from 0,0 to 10,0
    // becomes "M 0 0 L 10 0 Z".
    void Add(const char* Op, std::initializer_list<float> Values)
    {
        if (!Text.empty()) Text += ' ';
        Text += Op;
        for (float V : Values) Text += ' ' + NumberText(V);
    }
};

std::string Numbers(std::initializer_list<float> Values)
{
    std::string Out;
    for (float V : Values) {
        if (!Out.empty()) Out += ' ';
        Out += NumberText(V);
    }
    return Out;
}

std::string RadiiText(const TLantraCornerRadii& R)
{
    // Corners go clockwise from the top left, each as its x radius and then its y radius.
    return Numbers({R.TopLeftX, R.TopLeftY, R.TopRightX, R.TopRightY, R.BottomRightX, R.BottomRightY, R.BottomLeftX,
                    R.BottomLeftY});
}

std::string PointsText(const TLantraGradientBase& G)
{
    std::string Out;
    // Each point brings its own leading space, so callers append the result directly, as in "
    // 0:#ff0000ff 1:#0000ffff".
    for (const TLantraColorPoint& P : G.Points) Out += ' ' + NumberText(P.Offset) + ':' + ColorText(P.Color);
    return Out;
}

} // namespace

std::string ColorText(const TLantraWebColor& C)
{
    char Buffer[16];
    // Alpha comes last: red at alpha 128 is "#ff000080". That is nine characters and a terminator,
    // which fit the buffer.
    std::snprintf(Buffer, sizeof Buffer, "#%02x%02x%02x%02x", C.Red, C.Green, C.Blue, C.Alpha);
    return Buffer;
}

std::string NumberText(float Value)
{
    // Negative zero compares equal to 0 and is caught here; %g would print it as "-0".
    if (Value == 0) return "0";
    char Buffer[32];
    // %g keeps six significant digits, so a third is logged as 0.333333 and float noise such as
    // that in 0.1f disappears.
    std::snprintf(Buffer, sizeof Buffer, "%g", static_cast<double>(Value));
    return Buffer;
}

TLantraRecordingCanvas::TLantraRecordingCanvas() = default;

TLantraRecordingCanvas::~TLantraRecordingCanvas()
{
    // Done while this class's overrides and members still exist; once the base destructor runs,
    // virtual calls no longer reach them.
    ReleaseSharedFonts();
}

std::string TLantraRecordingCanvas::TakeLog()
{
    std::string Out;
    // Every line ends in a newline, the last one too. The log is emptied afterwards, so the next
    // call returns only what was written since.
    for (const std::string& Line : Log) Out += Line + '\n';
    Log.clear();
    return Out;
}

void TLantraRecordingCanvas::Write(const std::string& Line)
{
    Log.push_back(Line);
}

// Each code point counts as half the font size, so five characters at size 16 measure 40, whatever
// the characters are. An unknown font measures 0, but the call is still counted.
float TLantraRecordingCanvas::MeasureText(const std::string& Text, TLantraFontHandle Font)
{
    MeasureCalls++;
    auto Found = FFonts.find(Font);
    if (Found == FFonts.end()) return 0;
    size_t Count = 0;
    // DecodeUtf8At moves Pos forward; the loop has no other step and would not end without it.
    for (size_t Pos = 0; Pos < Text.size(); Count++) DecodeUtf8At(Text, Pos);
    return static_cast<float>(Count) * Found->second.Size / 2;
}

void TLantraRecordingCanvas::DeleteFont(TLantraFontHandle Font)
{
    if (Font == 0) return;
    // Noted before the lookup, so unknown handles and repeated deletions are listed as well.
    DeletedFonts.push_back(Font);
    FFonts.erase(Font);
}

TLantraSurface* TLantraRecordingCanvas::NewSurface(int32_t Width, int32_t Height)
{
    // No pointer is kept here, so releasing the surface is up to the caller.
    return new TMemorySurface(Width, Height);
}

// Hands out a copy of the running capture, which stays valid after the capture ends. The copy
// comes from malloc and must go back through FreePixels, not delete. Without a capture, the
// pointer and all sizes come back as zero.
bool TLantraRecordingCanvas::ReadPixels(void*& Data, int32_t& Width, int32_t& Height, int32_t& Stride)
{
    Data = nullptr;
    Width = Height = Stride = 0;
    if (FCapture.empty()) return false;
    Width = FCaptureW;
    Height = FCaptureH;
    Stride = 4 * Width;
    Data = std::malloc(FCapture.size());
    if (Data == nullptr) return false;
    std::memcpy(Data, FCapture.data(), FCapture.size());
    return true;
}

void TLantraRecordingCanvas::FreePixels(void* Data)
{
    std::free(Data);
}

void TLantraRecordingCanvas::BeginPaint(TLantraDC DC)
{
    FStates.Reset();
    FClips.Reset();
    // The transform starts as the canvas scale, so logical coordinates map to device pixels from
    // the first call on.
    FMatrix = TLantraMatrix::Scaling(FScale);
    FPainting = true;
    Write("BeginPaint " + Numbers({static_cast<float>(FWidth), static_cast<float>(FHeight), FScale}));
}

// Entries left open are popped first, so that their pop lines stand in the log before EndPaint.
void TLantraRecordingCanvas::EndPaint()
{
    while (FClips.Depth > FClips.Floor) PopEntry();
    FPainting = false;
    Write("EndPaint");
}

// Redirects the canvas to a surface until EndSurface. There is one set of saved fields, so a
// second surface is refused while one is active, as is a null surface or one without pixels.
bool TLantraRecordingCanvas::BeginSurface(TLantraSurface* Surface, float Scale)
{
    if (FSurface != nullptr || Surface == nullptr || Surface->GetPixels() == nullptr) return false;
    FSurface = Surface;
    FSurfaceSavedScale = FScale;
    FSurfaceSavedFloor = FClips.Floor;
    // Only the count is saved: states pushed on the surface lie above it and are dropped when
    // EndSurface sets the count back.
    FSurfaceSavedStates = FStates.Count;
    FSurfaceSavedW = FWidth;
    FSurfaceSavedH = FHeight;
    FSurfaceSavedMatrix = FMatrix;
    FScale = Scale;
    FWidth = Surface->Width;
    FHeight = Surface->Height;
    // From here on, pops stop at the depth reached so far, which keeps the clips of the
    // interrupted paint on the stack.
    FClips.Floor = FClips.Depth;
    FMatrix = TLantraMatrix::Scaling(Scale);
    Write("BeginSurface " + Numbers({static_cast<float>(FWidth), static_cast<float>(FHeight), Scale}));
    return true;
}

// The loop must run before the old floor returns; with the lower floor it would also pop entries
// that belong to the outer paint.
void TLantraRecordingCanvas::EndSurface()
{
    if (FSurface == nullptr) return;
    while (FClips.Depth > FClips.Floor) PopEntry();
    FScale = FSurfaceSavedScale;
    FClips.Floor = FSurfaceSavedFloor;
    FStates.Count = FSurfaceSavedStates;
    FWidth = FSurfaceSavedW;
    FHeight = FSurfaceSavedH;
    FMatrix = FSurfaceSavedMatrix;
    FSurface = nullptr;
    Write("EndSurface");
}

void TLantraRecordingCanvas::Clear(const TLantraWebColor& Color)
{
    if (FSurface == nullptr) return;
    Write("Clear " + ColorText(Color));
    uint32_t* P = static_cast<uint32_t*>(FSurface->GetPixels());
    const uint32_t A = Color.Alpha;
    // Pixels are premultiplied, with alpha in the top byte: red 255 at alpha 128 becomes
    // 0x80800000.
    const uint32_t Pixel =
        (A << 24) | ((Color.Red * A / 255) << 16) | ((Color.Green * A / 255) << 8) | (Color.Blue * A / 255);
    // Walks the pixels as one run, which relies on rows without padding, as TMemorySurface lays
    // them out. The count is 64-bit so that large surfaces do not overflow it.
    for (int64_t I = 0; I < static_cast<int64_t>(FSurface->Width) * FSurface->Height; I++) P[I] = Pixel;
}

void TLantraRecordingCanvas::DrawSurface(TLantraSurface* Surface, float X, float Y, float W, float H, float Opacity)
{
    // Written as negated comparisons so that NaN sizes are turned away too.
    if (Surface == nullptr || !(W > 0) || !(H > 0)) return;
    Write("DrawSurface " +
          Numbers({static_cast<float>(Surface->Width), static_cast<float>(Surface->Height), X, Y, W, H, Opacity}));
}

void TLantraRecordingCanvas::SaveState()
{
    // The clip depth is saved with the matrix, so that RestoreState can also pop the clips pushed
    // in between.
    FStates.Save(FMatrix, FClips.Depth);
}

void TLantraRecordingCanvas::RestoreState()
{
    TLantraSavedState State;
    if (!FStates.Restore(State)) return;
    // The floor wins over the saved depth: with a floor of 2, a state saved at depth 1 pops only
    // down to 2.
    const int32_t D = std::max(State.ClipDepth, FClips.Floor);
    while (FClips.Depth > D) PopEntry();
    FMatrix = State.Matrix;
}

// Entries of kind ckNothing leave silently, because no push line was logged for them. This keeps
// the pushes and pops in the log paired.
void TLantraRecordingCanvas::PopEntry()
{
    TLantraClipKind Kind;
    if (!FClips.Pop(Kind)) return;
    if (Kind == ckAxisAligned)
        Write("PopAxisClip");
    else if (Kind == ckLayer)
        Write("PopLayer");
}

void TLantraRecordingCanvas::PushOpacityLayer(float Opacity)
{
    if (!FClips.CanPush()) {
        // The entry is pushed even when it cannot take effect, so that the caller's matching
        // PopLayer does not remove someone else's entry.
        FClips.Push(ckNothing);
        return;
    }
    Write("PushLayer opacity " + NumberText(Opacity));
    FClips.Push(ckLayer);
}

void TLantraRecordingCanvas::PopLayer()
{
    PopEntry();
}
void TLantraRecordingCanvas::PopClip()
{
    PopEntry();
}

// The entry goes on the stack as ckNothing before the checks, so a missing or empty image still
// leaves one for PopLayer to take. It becomes a ckLayer only once the push line has been logged.
void TLantraRecordingCanvas::PushMaskLayer(TLantraImageHandle Image, float X, float Y, float W, float H)
{
    // Taken before the push, so it is the index of the new entry.
    const int32_t Index = FClips.Depth;
    FClips.Push(ckNothing);
    auto Found = FImages.find(Image);
    if (Found == FImages.end() || Index >= TLantraClipStack::Recorded || !(W > 0) || !(H > 0) ||
        Found->second.Width == 0 || Found->second.Height == 0)
        return;
    Write("PushLayer mask " + Numbers({X, Y, W, H}));
    FClips.SetKind(Index, ckLayer);
}

// A box whose clip needs geometry is logged as a layer with its outline; otherwise it is a cheaper
// axis-aligned clip with edges snapped at the canvas scale. Either way one entry is pushed, so one
// PopClip undoes it.
void TLantraRecordingCanvas::PushClip(const TLantraPosition& Box, const TLantraCornerRadii& Radii)
{
    if (ClipNeedsGeometry(Box, Radii) && FClips.CanPush()) {
        TTextSink Sink;
        AddRoundRectFigure(Sink, Radii, Box.X, Box.Y, Box.Width, Box.Height);
        Write("PushLayer geometry " + Sink.Text);
        FClips.Push(ckLayer);
        return;
    }
    if (!FClips.CanPush()) {
        FClips.Push(ckNothing);
        return;
    }
    const TLantraRectF R = SnapRect(Box.X, Box.Y, Box.Width, Box.Height, FScale);
    Write("PushAxisClip " + Numbers({R.Left, R.Top, R.Right, R.Bottom}));
    FClips.Push(ckAxisAligned);
}

// The log gets the rectangle snapped at the canvas scale, in the caller's coordinates. The capture
// gets the unsnapped one, mapped through the current matrix and rounded to whole pixels.
void TLantraRecordingCanvas::FillRect(float X, float Y, float W, float H, const TLantraWebColor& Color)
{
    if (Color.Alpha == 0) return;
    const TLantraRectF R = SnapRect(X, Y, W, H, FScale);
    Write("FillRect " + Numbers({R.Left, R.Top, R.Right, R.Bottom}) + ' ' + ColorText(Color));
    if (FCapture.empty()) return;
    // Into the capture, through a transform without rotation (enough for the savers' tests).
    float L, T, Rt, B;
    FMatrix.Map(X, Y, L, T);
    FMatrix.Map(X + W, Y + H, Rt, B);
    // A negative scale swaps the mapped corners, hence the min and max. The clamps keep the loops
    // inside the buffer: a left edge at -3.2 rounds to -3 and becomes 0, and a rectangle wholly
    // outside gives an empty range.
    const int32_t X0 = std::max(0, static_cast<int32_t>(std::lround(std::min(L, Rt))));
    const int32_t X1 = std::min(FCaptureW, static_cast<int32_t>(std::lround(std::max(L, Rt))));
    const int32_t Y0 = std::max(0, static_cast<int32_t>(std::lround(std::min(T, B))));
    const int32_t Y1 = std::min(FCaptureH, static_cast<int32_t>(std::lround(std::max(T, B))));
    const uint32_t A = Color.Alpha;
    for (int32_t PY = Y0; PY < Y1; PY++)
        for (int32_t PX = X0; PX < X1; PX++) {
            uint8_t* P = &FCapture[(static_cast<size_t>(PY) * FCaptureW + PX) * 4];
            // The capture holds premultiplied bytes in the order blue, green, red, alpha.
            const uint8_t Src[4] = {static_cast<uint8_t>(Color.Blue * A / 255),
                                    static_cast<uint8_t>(Color.Green * A / 255),
                                    static_cast<uint8_t>(Color.Red * A / 255), static_cast<uint8_t>(A)};
            // Source over destination. Red at alpha 128 on opaque white gives 128 + 127 = 255 for
            // red and 0 + 127 for blue. A premultiplied source is at most A and the rest at most
            // 255 - A, so the sum fits a byte.
            for (int I = 0; I < 4; I++) P[I] = static_cast<uint8_t>(Src[I] + P[I] * (255 - A) / 255);
        }
}

void TLantraRecordingCanvas::FillRoundRectRadii(float X, float Y, float W, float H, const TLantraCornerRadii& Radii,
                                                const TLantraWebColor& Color)
{
    if (Color.Alpha == 0) return;
    // Position and size are logged as passed, without the snapping that FillRect applies.
    Write("FillRoundRect " + Numbers({X, Y, W, H}) + " r " + RadiiText(Radii) + ' ' + ColorText(Color));
}

void TLantraRecordingCanvas::FillLinearGradient(float X, float Y, float W, float H, const TLantraCornerRadii& Radii,
                                                const TLantraLinearGradientLayer* G)
{
    if (G == nullptr) return;
    Write("FillLinearGradient " + Numbers({X, Y, W, H}) + " from " + Numbers({G->StartPoint.X, G->StartPoint.Y}) +
          " to " + Numbers({G->EndPoint.X, G->EndPoint.Y}) + PointsText(*G));
}

void TLantraRecordingCanvas::FillRadialGradient(float X, float Y, float W, float H, const TLantraCornerRadii& Radii,
                                                const TLantraRadialGradientLayer* G)
{
    if (G == nullptr) return;
    Write("FillRadialGradient " + Numbers({X, Y, W, H}) + " at " + Numbers({G->Center.X, G->Center.Y}) + " r " +
          Numbers({G->RadiusX, G->RadiusY}) + PointsText(*G));
}

void TLantraRecordingCanvas::FillConicGradient(float X, float Y, float W, float H, const TLantraCornerRadii& Radii,
                                               const TLantraConicGradientLayer* G)
{
    if (G == nullptr) return;
    Write("FillConicGradient " + Numbers({X, Y, W, H}) + " at " + Numbers({G->Center.X, G->Center.Y}) + " from " +
          NumberText(G->FromAngle) + PointsText(*G));
}

namespace {

// Each corner is an "x,y" pair with a leading space, so the result follows an operation name
// directly, as in "Quad 0,0 10,0 10,1 0,1".
std::string QuadText(const TLantraPointF (&P)[4])
{
    std::string Out;
    for (const TLantraPointF& Point : P) Out += ' ' + NumberText(Point.X) + ',' + NumberText(Point.Y);
    return Out;
}

// The border primitives as log lines.
class TBorderRecorder : public TLantraBorderPainter {
public:
    explicit TBorderRecorder(std::vector<std::string>& ALog) : Log(ALog) {}
    // A reference to the canvas's own log, so border lines fall in order among the other calls.
    // The recorder must not outlive that log.
    std::vector<std::string>& Log;

    void FillRing(const TLantraBorders& B, const TLantraPosition& Box, float F0, float F1,
                  const TLantraWebColor& Color) override
    {
        TTextSink Sink;
        AddBorderRingFigures(Sink, B, Box.X, Box.Y, Box.Width, Box.Height, F0, F1);
        Log.push_back("Ring " + Numbers({F0, F1}) + ' ' + ColorText(Color) + ": " + Sink.Text);
    }
    void FillQuad(const TLantraPointF (&P)[4], const TLantraWebColor& Color) override
    {
        Log.push_back("Quad" + QuadText(P) + ' ' + ColorText(Color));
    }
    void DrawStyledLine(const TLantraBorderSide& Side, float X1, float Y1, float X2, float Y2) override
    {
        // The sum of both distances is the exact length for horizontal and vertical lines: from
        // 0,0 to 100,0 it is 100.
        const TLantraBorderDash D = BorderDashPattern(Side, std::fabs(X2 - X1) + std::fabs(Y2 - Y1));
        Log.push_back(std::string("Line ") + Numbers({X1, Y1, X2, Y2}) + " w " + NumberText(Side.Width) +
                      (D.Dotted ? " dots " : " dashes ") + Numbers({D.Dashes[0], D.Dashes[1]}) + " offset " +
                      NumberText(D.Offset) + ' ' + ColorText(Side.Color));
    }
    // Always true, since logging a clip cannot fail the way making one on a device can.
    bool PushQuadClip(const TLantraPointF (&P)[4]) override
    {
        Log.push_back("PushClip" + QuadText(P));
        return true;
    }
    void PopClip() override { Log.push_back("PopClip"); }
    void StrokeMiddleLine(const TLantraBorders& B, const TLantraPosition& Box, const TLantraBorderSide& Side) override
    {
        TTextSink Sink;
        AddBorderRingFigures(Sink, B, Box.X, Box.Y, Box.Width, Box.Height, 0.5f, -1);
        Log.push_back(std::string("MiddleLine ") + (Side.Style == 2 ? "dots " : "dashes ") + ColorText(Side.Color) +
                      ": " + Sink.Text);
    }
};

} // namespace

// PaintBorders decides which primitives a border needs, and the recorder turns each into a line.
// Root has no effect on what is logged.
void TLantraRecordingCanvas::DrawBorders(const TLantraBorders& B, const TLantraPosition& Box, bool Root)
{
    TBorderRecorder Recorder(Log);
    PaintBorders(Recorder, B, Box);
}

// Metrics follow from the size alone, so they are the same on every host. Size 16 gives ascent 13
// (from 12.8), descent 3 (from 3.2), height 16 and x-height 8; ChWidth is 8, the width MeasureText
// gives one character. On failure the handle is 0 and the metrics are left at their defaults.
TLantraFontHandle TLantraRecordingCanvas::CreateFont(const TLantraFontDescription& Desc, TLantraFontMetrics& Metrics)
{
    // Counted before the checks, so failed attempts are included.
    CreateFontCalls++;
    Metrics = TLantraFontMetrics();
    if (FailCreateFont || !(Desc.Size > 0)) return 0;
    const TLantraFontHandle Font = ++FNextHandle;
    FFonts[Font] = {Desc.Size};
    Metrics.FontSize = Desc.Size;
    Metrics.Ascent = std::round(Desc.Size * 0.8f);
    Metrics.Descent = std::round(Desc.Size * 0.2f);
    Metrics.Height = Metrics.Ascent + Metrics.Descent;
    Metrics.XHeight = std::round(Desc.Size * 0.5f);
    Metrics.ChWidth = Desc.Size / 2;
    // Called after the sizes are filled in and before the metrics are marked valid.
    Metrics.InitShifts();
    Metrics.Valid = true;
    return Font;
}

void TLantraRecordingCanvas::DrawText(const std::string& Text, TLantraFontHandle Font, const TLantraWebColor& Color,
                                      float X, float Y, float W, float H)
{
    // Only handle 0 is turned away; other handles are not looked up in FFonts.
    if (Font == 0 || Color.Alpha == 0) return;
    Write("DrawText \"" + Text + "\" " + Numbers({X, Y, W, H}) + ' ' + ColorText(Color));
}

float TLantraRecordingCanvas::PtToPx(float Points)
{
    // Fractions are cut off, not rounded: 10 points are 13.33 pixels and give 13.
    return std::trunc(Points * 96 / 72);
}

TLantraImageHandle TLantraRecordingCanvas::LoadImageFile(const std::string& FileName)
{
    return LoadImageFromFile(FileName);
}

// Only the size is kept. Pixels is checked for null but not read, and Stride is unused, so drawing
// the image can log no more than its dimensions.
TLantraImageHandle TLantraRecordingCanvas::ImageFromPixels(int32_t Width, int32_t Height, const void* Pixels,
                                                           int32_t Stride)
{
    if (Width <= 0 || Height <= 0 || Pixels == nullptr) return 0;
    // Incremented before use, so the first handle is 1 and 0 stays free to mean failure. Fonts
    // draw on the same counter, so an image and a font do not share a number.
    const TLantraImageHandle Image = ++FNextHandle;
    FImages[Image].Width = Width;
    FImages[Image].Height = Height;
    return Image;
}

void TLantraRecordingCanvas::FreeImage(TLantraImageHandle Image)
{
    FImages.erase(Image);
}

// An unknown image reports 0 by 0.
void TLantraRecordingCanvas::ImageSize(TLantraImageHandle Image, float& Width, float& Height)
{
    auto Found = FImages.find(Image);
    Width = Found == FImages.end() ? 0 : static_cast<float>(Found->second.Width);
    Height = Found == FImages.end() ? 0 : static_cast<float>(Found->second.Height);
}

// Only LoadSvg sets HasRatio, so images made from pixels return false and a ratio of 0.
bool TLantraRecordingCanvas::ImageRatio(TLantraImageHandle Image, float& Ratio)
{
    auto Found = FImages.find(Image);
    Ratio = 0;
    if (Found == FImages.end() || !Found->second.HasRatio) return false;
    Ratio = Found->second.Ratio;
    return true;
}

// The handle is taken only after the renderer has loaded the data, so a failed load leaves no
// entry in FImages and returns 0.
TLantraImageHandle TLantraRecordingCanvas::LoadSvg(const char* Data, int32_t Length)
{
    if (Data == nullptr || Length <= 0) return 0;
    std::shared_ptr<TLantraCanvasSvgRenderer> Renderer = CreateSvgRenderer(*this);
    float W = 0, H = 0;
    if (!Renderer || !Renderer->LoadFromBuffer(Data, static_cast<size_t>(Length), W, H)) return 0;
    const TLantraImageHandle Image = ++FNextHandle;
    TImage& Entry = FImages[Image];
    Entry.Width = static_cast<int32_t>(RoundHalfEven(W));
    Entry.Height = static_cast<int32_t>(RoundHalfEven(H));
    Entry.Svg = Renderer;
    // The ratio is offered only when the SVG has no intrinsic size of its own.
    Entry.HasRatio = !Renderer->HasIntrinsicSize();
    Entry.Ratio = Renderer->AspectRatio();
    return Image;
}

// The pointer is borrowed from the image entry, so it should not be kept past FreeImage. It is
// null for unknown images and for those made from pixels.
TLantraCanvasSvgRenderer* TLantraRecordingCanvas::ImageSvgRenderer(TLantraImageHandle Image)
{
    auto Found = FImages.find(Image);
    return Found == FImages.end() ? nullptr : Found->second.Svg.get();
}

void TLantraRecordingCanvas::DrawImage(TLantraImageHandle Image, float X, float Y, float W, float H)
{
    auto Found = FImages.find(Image);
    if (Found == FImages.end()) return;
    if (Found->second.Svg) {
        // Held by a copy: the renderer may free images of this canvas while it draws.
        std::shared_ptr<TLantraCanvasSvgRenderer> Svg = Found->second.Svg;
        // Written before the renderer runs, so whatever it draws on this canvas is logged after
        // this line. Found is not used again after Draw, as the entry may be gone by then.
        Write("DrawSvg " + Numbers({X, Y, W, H}));
        Svg->Draw(X, Y, W, H);
        return;
    }
    Write("DrawImage " + Numbers({static_cast<float>(Found->second.Width), static_cast<float>(Found->second.Height)}) +
          " at " + Numbers({X, Y, W, H}));
}

// Starts an offscreen image, one at a time. The matrix becomes the identity, so units inside are
// image pixels, and the raised floor shields the outer clips until EndOffscreenImage.
bool TLantraRecordingCanvas::BeginOffscreenImage(int32_t Width, int32_t Height)
{
    if (FOffscreen || Width <= 0 || Height <= 0) return false;
    FOffscreen = true;
    FOffscreenW = Width;
    FOffscreenH = Height;
    FOffscreenSavedMatrix = FMatrix;
    FOffscreenSavedStates = FStates.Count;
    FOffscreenSavedFloor = FClips.Floor;
    FClips.Floor = FClips.Depth;
    FMatrix = TLantraMatrix();
    Write("BeginOffscreen " + Numbers({static_cast<float>(Width), static_cast<float>(Height)}));
    return true;
}

TLantraImageHandle TLantraRecordingCanvas::EndOffscreenImage()
{
    if (!FOffscreen) return 0;
    while (FClips.Depth > FClips.Floor) PopEntry();
    FClips.Floor = FOffscreenSavedFloor;
    FStates.Count = FOffscreenSavedStates;
    FMatrix = FOffscreenSavedMatrix;
    FOffscreen = false;
    Write("EndOffscreen");
    const uint32_t Pixel = 0;
    // The result is a blank image of the requested size. What was drawn inside exists only as
    // lines between BeginOffscreen and EndOffscreen.
    std::vector<uint32_t> Pixels(static_cast<size_t>(FOffscreenW) * FOffscreenH, Pixel);
    return ImageFromPixels(FOffscreenW, FOffscreenH, Pixels.data(), 4 * FOffscreenW);
}

// Read from the matrix, not from FScale, so scaling added through Transform is included.
void TLantraRecordingCanvas::GetScale(float& ScaleX, float& ScaleY)
{
    ScaleX = FMatrix.ScaleX();
    ScaleY = FMatrix.ScaleY();
}

void TLantraRecordingCanvas::BeginCapture(int32_t Width, int32_t Height, const TLantraWebColor& Color)
{
    // A filled FCapture is what marks a capture as running, so an earlier one is closed before the
    // buffer is reused. This happens even if the new size is then refused.
    if (!FCapture.empty()) EndCapture();
    // The product is taken in 64 bits: 50000 by 50000 is 2.5 billion, which a 32-bit integer
    // cannot hold.
    if (Width <= 0 || Height <= 0 || static_cast<int64_t>(Width) * Height > MaxSurfacePixels) return;
    FCaptureW = Width;
    FCaptureH = Height;
    FCapture.resize(static_cast<size_t>(Width) * Height * 4);
    const uint32_t A = Color.Alpha;
    for (size_t I = 0; I < FCapture.size(); I += 4) {
        FCapture[I] = static_cast<uint8_t>(Color.Blue * A / 255);
        FCapture[I + 1] = static_cast<uint8_t>(Color.Green * A / 255);
        FCapture[I + 2] = static_cast<uint8_t>(Color.Red * A / 255);
        FCapture[I + 3] = static_cast<uint8_t>(A);
    }
    FWidth = Width;
    FHeight = Height;
    FStates.Reset();
    FClips.Reset();
    // The identity matrix makes one unit one capture pixel, without the canvas scale that
    // BeginPaint applies.
    FMatrix = TLantraMatrix();
    Write("BeginCapture " + Numbers({static_cast<float>(Width), static_cast<float>(Height)}) + ' ' + ColorText(Color));
}

void TLantraRecordingCanvas::EndCapture()
{
    if (FCapture.empty()) return;
    while (FClips.Depth > FClips.Floor) PopEntry();
    // The pixels go here, so ReadPixels must be called before EndCapture.
    FCapture.clear();
    Write("EndCapture");
}

void TLantraRecordingCanvas::FillEllipse(float X, float Y, float W, float H, const TLantraWebColor& Color)
{
    if (Color.Alpha == 0) return;
    // Logged as centre and radii, not as a box: x 10 and width 20 give centre 20 and radius 10.
    Write("FillEllipse " + Numbers({X + W / 2, Y + H / 2, W / 2, H / 2}) + ' ' + ColorText(Color));
}

void TLantraRecordingCanvas::DrawEllipse(float X, float Y, float W, float H, const TLantraWebColor& Color, float Width)
{
    if (Color.Alpha == 0) return;
    Write("DrawEllipse " + Numbers({X + W / 2, Y + H / 2, W / 2, H / 2}) + " w " + NumberText(Width) + ' ' +
          ColorText(Color));
}

void TLantraRecordingCanvas::DrawRect(float X, float Y, float W, float H, const TLantraWebColor& Color, float Width)
{
    if (Color.Alpha == 0) return;
    const TLantraRectF R = SnapRect(X, Y, W, H, FScale);
    Write("DrawRect " + Numbers({R.Left, R.Top, R.Right, R.Bottom}) + " w " + NumberText(Width) + ' ' +
          ColorText(Color));
}

void TLantraRecordingCanvas::DrawLine(float X1, float Y1, float X2, float Y2, const TLantraWebColor& Color, float Width,
                                      int32_t Style)
{
    if (Color.Alpha == 0) return;
    const uint8_t S = static_cast<uint8_t>(Style);
    // Styles other than 2 and 3 add no word, so they read as a plain line.
    const char* Kind = S == 2 ? " dotted" : S == 3 ? " dashed" : "";
    Write("DrawLine " + Numbers({X1, Y1, X2, Y2}) + " w " + NumberText(Width) + Kind + ' ' + ColorText(Color));
}

void TLantraRecordingCanvas::DrawPolyline(const float* Points, size_t Count, const TLantraWebColor& Color, float Width)
{
    // Count is the number of floats, not of points, and an odd last value is ignored: 5 floats
    // make 2 points. Fewer than two points log nothing.
    const size_t N = Count / 2;
    if (N < 2 || Color.Alpha == 0) return;
    std::string Line = "DrawPolyline";
    for (size_t I = 0; I < N; I++) Line += ' ' + NumberText(Points[2 * I]) + ',' + NumberText(Points[2 * I + 1]);
    Write(Line + " w " + NumberText(Width) + ' ' + ColorText(Color));
}

// Path calls only gather figures in FPath. Nothing reaches the log until a fill, stroke or clip
// takes the path.
void TLantraRecordingCanvas::BeginPath()
{
    FPath.Begin();
}
void TLantraRecordingCanvas::MoveTo(float X, float Y)
{
    FPath.MoveTo(X, Y);
}
void TLantraRecordingCanvas::LineTo(float X, float Y)
{
    FPath.LineTo(X, Y);
}
void TLantraRecordingCanvas::CurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3)
{
    FPath.CurveTo(X1, Y1, X2, Y2, X3, Y3);
}
void TLantraRecordingCanvas::ClosePath()
{
    FPath.Close();
}
void TLantraRecordingCanvas::DiscardPath()
{
    FPath.Discard();
}

// Replays the figures through the text sink, so paths read in the same notation as clip outlines
// and border rings.
std::string TLantraRecordingCanvas::PathText(const std::vector<TLantraPathFigure>& Figures) const
{
    TTextSink Sink;
    ReplayFigures(Figures, Sink);
    return Sink.Text;
}

std::string TLantraRecordingCanvas::StrokeText(float Width) const
{
    std::string Out =
        " w " + NumberText(Width) + " cap " + std::to_string(LineCap()) + " join " + std::to_string(LineJoin());
    // Dashes in stroke widths, as the device takes them.
    if (!LineDash().empty() && Width > 0) {
        Out += " dash";
        for (float D : LineDash()) Out += ' ' + NumberText(D / Width);
        Out += " offset " + NumberText(LineDashOffset() / Width);
    }
    return Out;
}

void TLantraRecordingCanvas::FillPath(const TLantraWebColor& Color, uint8_t FillRule)
{
    if (!FPath.Active()) return;
    // The path is taken before the colour is tested, so a transparent fill drops only the log
    // line, not the handling of the path.
    const std::string Path = PathText(FPath.Take());
    if (Color.Alpha != 0)
        Write(std::string("FillPath ") + (FillRule == 1 ? "evenodd " : "nonzero ") + Path + ' ' + ColorText(Color));
}

void TLantraRecordingCanvas::StrokePath(const TLantraWebColor& Color, float Width)
{
    if (!FPath.Active()) return;
    const std::string Path = PathText(FPath.Take());
    if (Color.Alpha != 0) Write("StrokePath " + Path + StrokeText(Width) + ' ' + ColorText(Color));
}

void TLantraRecordingCanvas::FillAndStrokePath(const TLantraWebColor& FillColor, const TLantraWebColor& StrokeColor,
                                               float Width, uint8_t FillRule)
{
    if (!FPath.Active()) return;
    // Taken once and its text used for both lines. The fill is logged first, so the stroke lies
    // over it.
    const std::string Path = PathText(FPath.Take());
    if (FillColor.Alpha != 0)
        Write(std::string("FillPath ") + (FillRule == 1 ? "evenodd " : "nonzero ") + Path + ' ' + ColorText(FillColor));
    if (StrokeColor.Alpha != 0) Write("StrokePath " + Path + StrokeText(Width) + ' ' + ColorText(StrokeColor));
}

void TLantraRecordingCanvas::PushPathClip(uint8_t FillRule)
{
    if (!FPath.Active() || !FClips.CanPush()) {
        FPath.Discard();
        return;
    }
    Write(std::string("PushLayer path ") + (FillRule == 1 ? "evenodd " : "nonzero ") + PathText(FPath.Take()));
    FClips.Push(ckLayer);
}

// Changes only the matrix and logs nothing, so the coordinates in later lines are those the caller
// passed, before the transform. A RestoreState paired with an earlier SaveState undoes it.
void TLantraRecordingCanvas::Transform(float M11, float M12, float M21, float M22, float Dx, float Dy)
{
    MultiplyTransform({M11, M12, M21, M22, Dx, Dy}, FMatrix, FMatrix);
}

// Leaves no line of its own; the new size shows up in the next BeginPaint line.
void TLantraRecordingCanvas::SetSize(int32_t Width, int32_t Height)
{
    FWidth = Width;
    FHeight = Height;
}

} // namespace lantra

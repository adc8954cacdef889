/*
 * Draws two traffic histories as bars, lines, areas or plain numbers. Paint first calls Measure,
 * which sets the scale, label sizes and plot size that StepPixels, PlotRect and MakeScale read.
 * PaintData then stores the vertical scale in FScale and must run before PaintGrid, which reads
 * it. Bars, and areas on a plain background, are composed in a pixel buffer and copied to the
 * canvas in one call. FCanvas is set for the length of a paint and null afterwards. Slot 0 of a
 * history is the newest sample.
 */
#include "GUI.Histogram.h"

#include "Core.Lang.h"
#include "Core.Formatter.h"
#include "Core.Settings.h"
#include "GUI.LantraDraw.h"
#include "Lantra.Bitmap.h"
#include "Rtl.Clock.h"
#include "Rtl.DateTime.h"
#include "Rtl.Format.h"
#include "Lantra.Engine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace tallyra {

using lantra::TLantraDrawingCanvas;
using lantra::TLantraPointF;
using lantra::TLantraWebColor;
using platform::TRect;

namespace {

constexpr uint64_t MaxU64 = std::numeric_limits<uint64_t>::max();

// The low byte is red: 0x0000FF gives Red 255 and Blue 0.
TLantraWebColor WebColor(THistogramColor Color, uint8_t Alpha = 255)
{
    TLantraWebColor C;
    C.Red = static_cast<uint8_t>(Color & 0xFF);
    C.Green = static_cast<uint8_t>((Color >> 8) & 0xFF);
    C.Blue = static_cast<uint8_t>((Color >> 16) & 0xFF);
    C.Alpha = Alpha;
    return C;
}

// A component colour as an opaque pixel of a premultiplied 0xAARRGGBB picture.
uint32_t OpaquePixel(THistogramColor Color)
{
    // Red and blue change places: 0x332211 becomes 0xFF112233.
    return 0xFF000000u | (uint32_t(Color & 0xFF) << 16) | (uint32_t(Color) & 0xFF00u) | (uint32_t(Color >> 16) & 0xFFu);
}

int32_t RoundInt(double Value)
{
    // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int32_t>(std::nearbyint(Value));
}

uint64_t SaturatingTimes8(uint64_t Value)
{
    // Stops at the largest value, since a wrapped product would show a huge rate as a small one.
    return Value > MaxU64 / 8 ? MaxU64 : Value * 8;
}

// FromBinaryScale and ToBinaryScale in double precision: their 64-bit products overflow above
// about 1.8e16, which a damaged counter reaches.
double FromBinary(double Value, uint64_t Base)
{
    if (Base == 1000 || Value <= 0) return Value;
    if (Value < 1e15) return static_cast<double>(FromBinaryScale(static_cast<uint64_t>(Value), Base));
    // One factor of 1000 / Base for each three decimal digits. For 2e15 and Base 1024, D runs 15,
    // 12, 9, 6, 3, so five factors bring it to about 1.776e15.
    for (int D = static_cast<int>(std::floor(std::log10(Value))); D >= 3; D -= 3) Value = Value * 1000 / double(Base);
    return Value;
}

uint64_t ToBinary(double Value, uint64_t Base)
{
    if (Value <= 0) return 0;
    if (Value < 1e15) return ToBinaryScale(static_cast<uint64_t>(std::nearbyint(Value)), Base);
    if (Base != 1000)
        for (int D = static_cast<int>(std::floor(std::log10(Value))); D >= 3; D -= 3)
            Value = Value * double(Base) / 1000;
    // The constant is 2 to the 64th; converting a double that large to uint64_t is undefined, so
    // it is cut off first.
    return Value >= 1.8446744073709552e19 ? MaxU64 : static_cast<uint64_t>(Value);
}

// A point on the line through the two before it replaces the last instead of joining it: fewer
// points to stroke, and no join between collinear segments, which some rasterisers draw as a spike.
void AddPoint(std::vector<TLantraPointF>& Points, float X, float Y)
{
    const size_t N = Points.size();
    if (N >= 2) {
        const TLantraPointF& A = Points[N - 2];
        const TLantraPointF& B = Points[N - 1];
        // A cross product of zero means that the three points are in line. For (0,0), (1,1) and
        // (2,2) both sides are 2, so (2,2) replaces (1,1). The test is exact, so slopes that
        // differ only slightly keep their points.
        if ((B.X - A.X) * (Y - A.Y) == (B.Y - A.Y) * (X - A.X)) {
            Points[N - 1] = lantra::PointF(X, Y);
            return;
        }
    }
    Points.push_back(lantra::PointF(X, Y));
}

// X × Y / 255 to the nearest whole, as the renderer's 8-bit blending takes each term.
uint32_t Times(uint32_t X, uint32_t Y)
{
    // Divides by 255 without a division: 200 × 128 is 25600, plus 128 is 25728, and the shifts
    // give 100, the nearest whole to 100.39.
    const uint32_t P = X * Y + 128;
    return (P + (P >> 8)) >> 8;
}

// Ink at Alpha over a pixel of an opaque picture, as the canvas blends a fill that covers it
// whole: the ink times alpha plus what is there times the rest, each term rounded. Runs of one
// colour are the rule (the ground, a fill laid before), so each run is blended once.
class TBlend {
public:
    TBlend(uint32_t Ink, uint8_t Alpha) : FAlpha(Alpha)
    {
        // The ink's share does not depend on the picture, so it is worked out once. A channel of
        // 200 at alpha 128 adds 100; over a 100 there, which keeps 50, the result is 150.
        for (int C = 0; C < 24; C += 8) FOver |= Times((Ink >> C) & 0xFF, Alpha) << C;
    }
    uint32_t operator()(uint32_t D)
    {
        // FKnown is needed because FIn starts at 0: a first pixel of value 0 would otherwise match
        // and get the unset FOut.
        if (FKnown && D == FIn) return FOut;
        FIn = D;
        FOut = 0xFF000000u;
        // The cap keeps each channel's sum within its own byte, clear of the next channel.
        for (int C = 0; C < 24; C += 8)
            FOut |= std::min<uint32_t>(((FOver >> C) & 0xFF) + Times((D >> C) & 0xFF, 255u - FAlpha), 255) << C;
        FKnown = true;
        return FOut;
    }

private:
    uint32_t FOver = 0, FIn = 0, FOut = 0;
    uint8_t FAlpha;
    bool FKnown = false;
};

// Lays Ink at Alpha over the box Left..Right, Top..Bottom (clipped) of an opaque picture.
void BlendBox(uint32_t* Pixels, int32_t Width, int32_t Height, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom,
              uint32_t Ink, uint8_t Alpha)
{
    TBlend Blend(Ink, Alpha);
    // Right and Bottom are exclusive, so an empty or inverted box paints nothing.
    for (int32_t Y = std::max(Top, 0); Y < std::min(Bottom, Height); ++Y)
        for (int32_t X = std::max(Left, 0); X < std::min(Right, Width); ++X) {
            uint32_t& D = Pixels[size_t(Y) * size_t(Width) + size_t(X)];
            D = Blend(D);
        }
}

// Lays Ink at Alpha over the pixels of an opaque picture between the line y = Base and the
// polyline Points (whole pixels apart in x, in either order), each pixel whose centre lies inside:
// as the canvas fills the same figure, whose edges it does not smooth.
void FillToBase(uint32_t* Pixels, int32_t Width, int32_t Height, const std::vector<TLantraPointF>& Points, float Base,
                uint32_t Ink, uint8_t Alpha)
{
    // Each column's rows, in the polyline's order: those whose centre lies strictly between the
    // edge and the base.
    auto Columns = [&](auto Each) {
        for (size_t I = 1; I < Points.size(); ++I) {
            const TLantraPointF& P = Points[I - 1];
            const TLantraPointF& Q = Points[I];
            if (P.X == Q.X) continue;
            // Takes the columns whose centre lies from the smaller x up to, but not including, the
            // larger. From 10.5 to 14.5 these are 10 to 13; the next segment starts at 14, so
            // neighbours share no column.
            const int32_t From = std::max(int32_t(std::ceil(std::min(P.X, Q.X) - 0.5f)), 0);
            const int32_t To = std::min(int32_t(std::ceil(std::max(P.X, Q.X) - 0.5f)), Width);
            for (int32_t X = From; X < To; ++X) {
                // The height of the edge at the column's centre, by interpolation between the two
                // points.
                const double Edge = P.Y + (Q.Y - P.Y) * ((X + 0.5) - P.X) / double(Q.X - P.X);
                const double Lo = std::min(Edge, double(Base)), Hi = std::max(Edge, double(Base));
                // The rows are From inclusive and To exclusive. An edge at 10 and a base at 20
                // give rows 10 to 19; an edge at 10.5 starts at row 11, since the centre of row 10
                // lies on the edge and not inside.
                Each(X, int32_t(std::floor(Lo - 0.5)) + 1, int32_t(std::ceil(Hi - 0.5)));
            }
        }
    };
    // The spans first, then the picture row by row: a column at a time strides through memory
    // and was most of the picture's making.
    struct TSpan {
        int32_t Top = 0, Bottom = 0;
        bool Seen = false;
    };
    std::vector<TSpan> Spans(size_t(std::max(Width, 0)));
    // The bounds start inside out, so the loops below run over nothing when no column has a row to
    // fill.
    int32_t Left = Width, Right = 0, Top = Height, Bottom = 0;
    bool Twice = false;
    Columns([&](int32_t X, int32_t From, int32_t To) {
        TSpan& S = Spans[size_t(X)];
        // Set when the polyline comes back over a column, which a single span per column cannot
        // hold.
        Twice = Twice || S.Seen;
        S = {std::max(From, 0), std::min(To, Height), true};
        if (S.Top >= S.Bottom) return;
        Left = std::min(Left, X);
        Right = std::max(Right, X + 1);
        Top = std::min(Top, S.Top);
        Bottom = std::max(Bottom, S.Bottom);
    });
    if (Twice) {
        // A column laid twice is blended twice.
        Columns([&](int32_t X, int32_t From, int32_t To) {
            BlendBox(Pixels, Width, Height, X, From, X + 1, To, Ink, Alpha);
        });
        return;
    }
    TBlend Blend(Ink, Alpha);
    for (int32_t Y = Top; Y < Bottom; ++Y) {
        uint32_t* Row = &Pixels[size_t(Y) * size_t(Width)];
        for (int32_t X = Left; X < Right; ++X) {
            const TSpan& S = Spans[size_t(X)];
            if (Y >= S.Top && Y < S.Bottom) Row[X] = Blend(Row[X]);
        }
    }
}

uint64_t SlotOrZero(const TTrafficHistory& History, int32_t Index)
{
    // Slots outside the history read as 0.
    return Index >= 0 && Index < TTrafficHistory::Capacity ? History.GetItem(Index) : 0;
}

} // namespace

THistogramGraph::THistogramGraph()
    : FRecv(std::make_unique<TTrafficHistory>()), FSend(std::make_unique<TTrafficHistory>())
{}

THistogramGraph::~THistogramGraph() = default;

void THistogramGraph::LoadSettings(const TSettings& S)
{
    // A line type beyond the last known one falls back to bars.
    LineType = S.LineType <= ltMirroredAreas ? S.LineType : uint8_t(ltBars);
    LeftToRight = S.LeftToRight;
    LogScale = S.LogScale;
    // A slot stands for one second, so 60 slots make a minute.
    FTickInterval = S.MinuteTicks ? 60 : 0;
    const int64_t Fixed = S.FixedScaleMax();
    // 0 stands for an automatic maximum, so a fixed scale without a positive value becomes
    // automatic as well.
    FixedMax = S.FixedScale && Fixed > 0 ? static_cast<uint64_t>(Fixed) : 0;
    DisplayUnit = S.DisplayUnit;
    DisplayOrder = S.DisplayOrder;
    DisplayFormat = S.DisplayFormat;
    SmoothGraph = S.Hidden->SmoothGraph;
    MeanSamples = S.Hidden->MeanSamples;
    OriginAxis = S.Hidden->OriginAxis;
    BackColor = S.BackColor;
    RecvColor = S.RecvColor;
    SendColor = S.SendColor;
    TextColor = S.TextColor;
    GradientColor = S.GradientColor;
    EnableGradient = S.EnableGradient;
    EnableBackImage = S.EnableBackImage;
    BackImageFileName = S.BackImageFileName;
    GraphLineStep = S.GraphLineStep;
    FontName = S.FontName;
    // Points at the component layer's 96 pixels per inch; 0 keeps the default font's height.
    ControlFontHeight = S.FontSize > 0 ? -RoundInt(S.FontSize * 96.0 / 72.0) : 0;
    // Must follow the new DisplayUnit: FScaleBase still tells which unit the held slots are in,
    // and ApplyUnit converts them from that.
    ApplyUnit();
    LoadBackImage();
    Changed();
}

void THistogramGraph::SetData(const TTrafficHistory& Received, const TTrafficHistory& Sent)
{
    *FRecv = Received;
    *FSend = Sent;
    // The incoming histories count bytes. When bits are shown, the copies are multiplied by 8 and
    // the caller's histories stay unchanged.
    if (DisplayUnit == 1)
        for (TTrafficHistory* H : {FRecv.get(), FSend.get()})
            for (uint64_t& Slot : H->Ring) Slot = SaturatingTimes8(Slot);
    Changed();
}

void THistogramGraph::Clear()
{
    FRecv->Clear();
    FSend->Clear();
    Changed();
}

// Received values lie from 3 to below 4 times Base, sent ones from 1 to below 2 times. With
// FixedMax 400, Base is 100, so they fall in 300 to 399 and 100 to 199, below the top of the
// scale. A Random passed in must return a number below its argument to keep this.
void THistogramGraph::FillDemoData(const std::function<uint64_t(uint64_t)>& Random)
{
    std::mt19937_64 Engine(std::random_device{}());
    auto Below = [&](uint64_t N) { return Random ? Random(N) : (N == 0 ? 0 : Engine() % N); };
    const uint64_t Base = FixedMax != 0 ? FixedMax / 4 : 100000;
    for (int32_t I = 0; I < HistorySlots; ++I) {
        FRecv->SetItem(I, 3 * Base + Below(Base));
        FSend->SetItem(I, Base + Below(Base));
    }
    // DataEnd stops at Count, so the counts must say that the histories are full.
    FRecv->Count = FSend->Count = HistorySlots;
    Changed();
}

int32_t THistogramGraph::MaxOffset() const
{
    // The visible part is rounded down to whole minutes: 150 visible samples give 3540 - 120 =
    // 3420.
    return std::max(0, 3540 - 60 * (VisibleSamples() / 60));
}

void THistogramGraph::ScrollBack(int32_t Seconds)
{
    // The area styles and the numbers do not scroll. Seconds may be negative, which is how
    // ScrollForward uses this; the clamp holds the offset between 0 and MaxOffset.
    if (LineType != ltBars && LineType != ltLines && LineType != ltAveragedBars) return;
    FOffset = std::clamp(FOffset + Seconds, 0, MaxOffset());
    Changed();
}

void THistogramGraph::ScrollForward(int32_t Seconds)
{
    ScrollBack(-Seconds);
}

void THistogramGraph::SetZoom(double Factor)
{
    Zoom = Factor;
    Changed();
}

void THistogramGraph::ApplyUnit()
{
    // FScaleBase records the unit of the held slots, 1024 for bytes and 1000 for bits. Slots are
    // converted only when the unit really changes, so a second call with the same unit does not
    // multiply them again.
    if (DisplayUnit == 0 && FScaleBase == 1000) {
        for (TTrafficHistory* H : {FRecv.get(), FSend.get()})
            for (uint64_t& Slot : H->Ring) Slot /= 8;
    } else if (DisplayUnit == 1 && FScaleBase == 1024) {
        for (TTrafficHistory* H : {FRecv.get(), FSend.get()})
            for (uint64_t& Slot : H->Ring) Slot = SaturatingTimes8(Slot);
    }
    FScaleBase = DisplayUnit == 1 ? 1000 : 1024;
}

void THistogramGraph::LoadBackImage()
{
    lantra::TLantraCanvas* Shared = lantra::SharedCanvas();
    // A missing or unreadable file (not an image, damaged) leaves the graph without a picture.
    const lantra::TLantraImageHandle Image =
        Shared && !BackImageFileName.empty() ? Shared->LoadImageFromFile(BackImageFileName) : 0;
    float W = 0, H = 0;
    if (Image != 0) Shared->ImageSize(Image, W, H);
    // A picture smaller than one pixel counts as none. The image handle belongs to this method and
    // is freed on each path; what stays is the copy drawn into FBackImage.
    if (Image == 0 || W < 1 || H < 1) {
        if (Image != 0) Shared->FreeImage(Image);
        FBackImage.reset();
        return;
    }
    auto Bitmap = std::make_unique<lantra::TLantraBitmap>(RoundInt(W), RoundInt(H), Shared);
    if (TLantraDrawingCanvas* C = Bitmap->BeginDrawClear(TLantraWebColor{})) {
        C->DrawImage(Image, 0, 0, W, H);
        Bitmap->EndDraw();
        FBackImage = std::move(Bitmap);
    } else {
        FBackImage.reset();
    }
    Shared->FreeImage(Image);
}

void THistogramGraph::SetShowLabels(bool Value)
{
    if (FShowLabels == Value) return;
    FShowLabels = Value;
    Changed();
}

void THistogramGraph::SetGridAlpha(uint8_t Value)
{
    FGridAlpha = Value;
    Changed();
}

void THistogramGraph::SetShowBaseline(bool Value)
{
    FShowBaseline = Value;
    Changed();
}

void THistogramGraph::SetTickInterval(int32_t Value)
{
    FTickInterval = std::max(0, Value);
    Changed();
}

void THistogramGraph::SetShowRatesStrip(bool Value)
{
    FShowRatesStrip = Value;
    Changed();
}

void THistogramGraph::SetShowBackground(bool Value)
{
    FShowBackground = Value;
    Changed();
}

// ---- values ------------------------------------------------------------------------------------

uint64_t THistogramGraph::SmoothedValue(const TTrafficHistory& History, int32_t Index) const
{
    // Averages K + 1 slots, from Index towards older ones: MeanSamples 5 takes five slots, and 0
    // or 1 still takes two. Near the old end, where the window would pass the last slot, the next
    // line gives the plain slot instead.
    const int32_t K = std::max(MeanSamples - 1, 1);
    if (Index + K >= HistorySlots) return SlotOrZero(History, Index);
    // A long double sum: K + 1 slots near 2^64 would overflow a 64-bit one.
    long double Sum = 0;
    for (int32_t I = Index; I <= Index + K; ++I) Sum += History.GetItem(I);
    return static_cast<uint64_t>(Sum / (K + 1));
}

uint64_t THistogramGraph::Current(const TTrafficHistory& History) const
{
    return SmoothGraph ? SmoothedValue(History, 0) : History.GetItem(0);
}

uint64_t THistogramGraph::SampleValue(const TTrafficHistory& History, int32_t Index) const
{
    if (Index < 0 || Index >= HistorySlots) return 0;
    if (LineType == ltAveragedBars) {
        const int32_t N = std::max(MeanSamples, 2);
        // Neighbouring indexes share one group, whose start moves with Pushes. With N = 5 and
        // Pushes = 7, indexes 5 to 9 average slots 7 to 11, and at Pushes = 8 slots 8 to 12. So a
        // bar that stands still on the screen follows the same samples as they age, until the
        // remainder wraps and it takes newer ones.
        const int32_t Start = (Index / N) * N + static_cast<int32_t>(History.Pushes % static_cast<uint32_t>(N));
        long double Sum = 0;
        for (int32_t I = Start; I < Start + N && I < HistorySlots; ++I) Sum += History.GetItem(I);
        return static_cast<uint64_t>(Sum / N);
    }
    return SmoothGraph ? SmoothedValue(History, Index) : History.GetItem(Index);
}

// Looks at the visible slots alone, so the scale changes as the graph scrolls. FixedMax overrides
// what was found. Otherwise DisplayFormat sets a least maximum: 2 with a base of 1024 gives
// 1048576, so little traffic does not fill the plot.
uint64_t THistogramGraph::MaxValue() const
{
    uint64_t Max = 0;
    const int32_t Last = std::min(FOffset + VisibleSamples(), HistorySlots);
    for (int32_t I = FOffset; I < Last; ++I)
        for (const TTrafficHistory* H : {FRecv.get(), FSend.get()})
            Max = std::max(Max, SmoothGraph ? SmoothedValue(*H, I) : H->GetItem(I));
    if (FixedMax != 0) return FixedMax;
    uint64_t Floor = 1;
    for (int I = 0; I < DisplayFormat && I < 3; ++I) Floor *= FScaleBase;
    return DisplayFormat == 0 ? Max : std::max(Max, Floor);
}

std::string THistogramGraph::FormatAxisValue(uint64_t Value) const
{
    return DisplayUnit == 1 ? GetFormatter().FormatSpeedBits(Value) : GetFormatter().FormatSpeedBytes(Value);
}

// ---- geometry ----------------------------------------------------------------------------------

int32_t THistogramGraph::StepPixels() const
{
    // The numbers have no columns. Callers must test for 0 before they divide by the step.
    if (LineType == ltNumbers) return 0;
    int32_t Step = RoundInt(Scale * GraphLineStep);
    Step = static_cast<int32_t>(int64_t(Step) * ScreenPixelsPerInch() / 96);
    // An even step lets BarLayer halve it exactly: 5 pixels become 4. The minimum below brings a
    // step that was rounded down to 0 back to 1 for bars and 2 for the others.
    Step &= ~1;
    const int32_t Least = LineType == ltBars || LineType == ltAveragedBars ? 1 : 2;
    return std::max(Step, Least);
}

int32_t THistogramGraph::VisibleSamples() const
{
    const int32_t Step = StepPixels();
    if (Step <= 0) return 0;
    // Two more steps than fit, for the samples cut by the edges. With a width of 400, labels of 60
    // and a step of 4, this is (340 + 8) / 4 = 87.
    return std::max(0, (PlotWidth - (FShowLabels ? LabelWidth : 0) + 2 * Step) / Step);
}

// The box the data may use, without labels, frame and time axis. For a plot of 400 by 200 with
// labels of 60 by 12 on the right, a base line and no time axis, the result is left 1, top 6,
// right 339, bottom 199. TimeAxisHeight must be up to date before the call.
TRect THistogramGraph::PlotRect() const
{
    TRect R{0, 0, PlotWidth, PlotHeight};
    if (FShowLabels) {
        if (LabelsLeft())
            R.Left += LabelWidth - 1;
        else
            R.Right -= LabelWidth;
    }
    R.Top -= 1;
    if (FShowBaseline) {
        R.Left += 1;
        R.Top += 1;
        R.Right -= 1;
        R.Bottom -= 1;
    } else {
        R.Left -= 1;
        R.Top -= 1;
    }
    // Half a label's height stays free at the top, as a label is centred on its grid line. The
    // mirrored style needs the same room at the bottom.
    R.Top += FShowLabels ? LabelHeight / 2 : 1;
    if (LineType == ltMirroredAreas && FShowLabels) R.Bottom -= LabelHeight / 2;
    if (ShowTimeAxis && FTickInterval > 0) R.Bottom -= TimeAxisHeight;
    return R;
}

// Builds the mapping from values to pixels that ValueToPixels and GridLines share. Max is held on
// the decimal axis of FromBinary, so 1024-based units get evenly spaced lines too.
THistogramScale THistogramGraph::MakeScale(int32_t Height) const
{
    THistogramScale S;
    S.Height = std::max(Height, 0);
    S.Log = LogScale;
    S.Max = FromBinary(static_cast<double>(MaxValue()), FScaleBase);
    if (!LogScale) {
        if (FShowLabels) {
            // Keeps the conversion to uint64_t below 2 to the 64th.
            const double Capped = std::min(S.Max, 1.8e19);
            CalcAxisStep(static_cast<uint64_t>(Capped), S.Height, LabelHeight, S.Step, S.Lines);
            // Max becomes a whole number of steps, so the highest line lies at the top of the
            // scale. A step of 200 with 5 lines makes Max 1000, and a height of 250 then has 4
            // units per pixel.
            if (S.Step != 0) S.Max = double(S.Step) * double(S.Lines);
        }
        S.UnitsPerPixel = S.Height > 0 ? S.Max / S.Height : 0;
        return S;
    }
    // A maximum of 50000 has a logarithm of about 4.7 and takes 5 decades.
    S.Decades = S.Max > 0 ? static_cast<int32_t>(std::ceil(std::log10(S.Max))) : 0;
    const double Gap = 1.5 * LabelHeight;
    S.UsedHeight = S.Height;
    if (FShowLabels && Gap > 0) {
        // Lines stand one and a half label heights apart. With labels of 12 the gap is 18; a
        // height of 100 holds 5 lines, and the scale uses 90 of it.
        S.LogLines = static_cast<int32_t>(std::floor(S.Height / Gap));
        S.UsedHeight = Gap * S.LogLines;
    }
    return S;
}

double THistogramGraph::ValueToPixels(const THistogramScale& S, uint64_t Value) const
{
    const double V = FromBinary(static_cast<double>(Value), FScaleBase);
    if (!S.Log) {
        // Without traffic there are no units per pixel, and the division below must not happen.
        if (S.UnitsPerPixel < 1e-12) return 0;
        return std::min(V / S.UnitsPerPixel, double(S.Height));
    }
    if (S.Decades < 1) return 0;
    // The logarithm of 1 is 0, which would hide the smallest traffic, so values above 0 and below
    // 1.5 count as 0.2. With 5 decades on 90 pixels, 1 stands 3.6 pixels high and 1000 stands 54.
    const double Exponent = V <= 0 ? 0 : V < 1.5 ? 0.2 : std::log10(V);
    return std::clamp(Exponent / S.Decades * S.UsedHeight, 0.0, double(S.Height));
}

// Gives each line's height above the base in pixels, with its label. The caller subtracts the
// height from its own base, and the mirrored style adds it as well for the lower half.
std::vector<std::pair<int32_t, std::string>> THistogramGraph::GridLines(const THistogramScale& S) const
{
    std::vector<std::pair<int32_t, std::string>> Lines;
    if (!S.Log) {
        if (S.Step == 0 || S.UnitsPerPixel <= 0) return Lines;
        for (uint64_t K = 1; K <= S.Lines; ++K) {
            const double Value = double(K) * double(S.Step);
            // The line's value is on the decimal axis, and ToBinary turns it back into the real
            // rate for the label.
            Lines.emplace_back(RoundInt(Value / S.UnitsPerPixel), FormatAxisValue(ToBinary(Value, FScaleBase)));
        }
        return Lines;
    }
    if (S.Decades < 1 || S.LogLines < 1) return Lines;
    const double Gap = 1.5 * LabelHeight;
    for (int32_t K = 1; K <= S.LogLines; ++K) {
        // Lines at even distances are powers of ten at even exponents: 4 decades on 2 lines give
        // 100 and 10000.
        const double Value = std::pow(10.0, double(K) * S.Decades / S.LogLines);
        Lines.emplace_back(RoundInt(K * Gap), FormatAxisValue(ToBinary(Value, FScaleBase)));
    }
    return Lines;
}

int32_t THistogramGraph::DataEnd() const
{
    // The longer history sets the end for both directions, so their columns stay paired.
    return std::min(HistorySlots, std::max(FRecv->Count, FSend->Count));
}

int32_t THistogramGraph::NewestX(const TRect& R) const
{
    return LeftToRight ? R.Left + 1 : R.Right - 1;
}

// Walks from the newest sample towards older ones until a tick leaves the plot. With a step of 4
// and 60 samples, ticks are 240 pixels apart: from 338 going left, one falls at 98 and the next
// lies outside. Each label gets the space between its tick and the one before it.
std::vector<THistogramTick> THistogramGraph::TimeTicks() const
{
    std::vector<THistogramTick> Ticks;
    const int32_t Step = StepPixels();
    // A spacing of 0 would keep the loop below from ending.
    if (FTickInterval <= 0 || Step <= 0) return Ticks;
    const int64_t Spacing = int64_t(Step) * FTickInterval;
    const TRect R = PlotRect();
    const int32_t Newest = NewestX(R);
    const double Now0 = Now ? Now() : platform::GetClock().Now();
    for (int64_t K = 1;; ++K) {
        const int64_t X = Newest + Direction() * Spacing * K;
        if (X <= R.Left || X >= R.Right) break;
        THistogramTick T;
        T.X = static_cast<int32_t>(X);
        const int32_t Near = static_cast<int32_t>(X - Direction() * Spacing);
        T.LabelLeft = std::min(Near, T.X);
        T.LabelRight = std::max(Near, T.X);
        // The tick's age includes the scrolled part: an offset of 30 puts the first minute tick 90
        // seconds back. The next line divides by 86400 because the time is counted in days.
        const double Seconds = double(FOffset) + double(FTickInterval) * double(K);
        T.Label = platform::FormatDateTime("hh:nn", Now0 - Seconds / 86400.0);
        Ticks.push_back(std::move(T));
    }
    return Ticks;
}

// Larger units are left out while they are 0: 90 gives "-1 min 30 s" and 3725 gives "-1 h 2 min 5
// s", with the unit names translated.
std::string THistogramGraph::OffsetCaption(int32_t Offset)
{
    if (Offset <= 0) return {};
    const int32_t H = (Offset % 86400) / 3600;
    const int32_t M = (Offset % 3600) / 60;
    const int32_t S = Offset % 60;
    if (H != 0)
        return platform::Format("-%d %s %d %s %d %s", H, Translate("h"), M, Translate("min"), S, Translate("s"));
    if (M != 0) return platform::Format("-%d %s %d %s", M, Translate("min"), S, Translate("s"));
    return platform::Format("-%d %s", S, Translate("s"));
}

// ---- painting ----------------------------------------------------------------------------------

int32_t THistogramGraph::ApplyFont(TLantraDrawingCanvas& Canvas, const std::string& Name, int32_t Height)
{
    const std::string Family = Name.empty() || Name == "default" ? std::string("sans-serif") : Name;
    // A cell height holds the character height and the internal leading, about a fifth.
    const float Size = Height < 0 ? float(-Height) : Height > 0 ? float(Height) * 0.8f : 12.0f;
    Canvas.Font.Family = Family;
    Canvas.Font.Size = Size;
    Canvas.Font.Style = 0;
    // The measured line height is returned, not the size asked for; Measure takes it as
    // LabelHeight.
    return RoundInt(Canvas.TextHeight());
}

void THistogramGraph::SetFontPixels(int32_t Height, THistogramColor Color)
{
    ApplyFont(*FCanvas, FontName, Height);
    FCanvas->Font.Color = WebColor(Color);
}

// Must run before the geometry methods, which read the fields set here. The order inside matters
// too: the label width is measured in the font that ApplyFont has just put on the canvas.
void THistogramGraph::Measure(TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, float AScale)
{
    Scale = AScale > 0 ? AScale : 1;
    // Height 0 is the default font's, which must grow with the scale like any other.
    const int32_t BaseHeight = ControlFontHeight != 0 ? ControlFontHeight : DefaultFontHeight();
    // Rounded at the zoomed size first and then at the scale: -12 at zoom 1.25 is -15, and at
    // scale 1.5 that becomes -22.
    FontHeight = RoundInt(RoundInt(BaseHeight * Zoom) * Scale);
    LabelHeight = std::max(ApplyFont(Canvas, FontName, FontHeight), 1);
    float Widest = 0;
    // The width comes from fixed sample values of different magnitude, so the plot does not shift
    // sideways as the traffic changes.
    for (uint64_t V : {999ull, 999999ull, 999999999ull})
        Widest = std::max(Widest, Canvas.TextWidth(FormatAxisValue(V)));
    LabelWidth = RoundInt(Widest) + 10;
    PlotWidth = Width;
    PlotHeight = Height;
    // This can fall to 0 or below in a low control, which Paint and MeasureBarsPlot check for.
    if (LineType != ltNumbers && FShowRatesStrip) PlotHeight = Height - (RoundInt(5 * Scale) + LabelHeight);
}

// True when the plot shows nothing but columns. With GridApart, labels are allowed as well, since
// the grid is then painted by PaintGridAlone; time ticks still rule it out, because the grid's key
// does not cover them.
bool THistogramGraph::PaintsBarsOnly(bool GridApart) const
{
    return (LineType == ltBars || LineType == ltAveragedBars) && (!FShowLabels || (GridApart && FTickInterval <= 0)) &&
           !FShowBackground && !FShowRatesStrip && !FShowBaseline && !ShowOutline &&
           !(ShowOffsetCaption && FOffset > 0) && !(ShowTimeAxis && FTickInterval > 0);
}

// BarsOnly and PaintGridAlone both measure here, so that columns and grid agree. It also sets
// FScale, which PaintGrid reads, and resets the TimeAxisHeight that an earlier Paint may have
// left.
bool THistogramGraph::MeasureBarsPlot(TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, float AScale,
                                      TRect& R)
{
    if (Width <= 0 || Height <= 0) return false;
    Measure(Canvas, Width, Height, AScale);
    TimeAxisHeight = 0;
    R = PlotRect();
    if (PlotHeight <= 0 || R.Width() <= 0 || R.Height() <= 0) return false;
    FScale = MakeScale(R.Height());
    return true;
}

// False means that the graph needs a full Paint. True with an empty layer means that there is
// nothing to show, because the plot has no room or there is no traffic.
bool THistogramGraph::BarsOnly(TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, float AScale,
                               THistogramBarLayer& Bars, std::string* GridKey)
{
    Bars = THistogramBarLayer{};
    if (GridKey) GridKey->clear();
    if (!PaintsBarsOnly(GridKey != nullptr)) return false;
    TRect R;
    if (!MeasureBarsPlot(Canvas, Width, Height, AScale, R)) return true;
    Bars = BarLayer(R, FScale, LineType == ltAveragedBars);
    // Equal keys mean equal grids, so a caller can tell from the key whether a grid it has painted
    // still holds. The key stays empty when labels are off.
    if (GridKey && FShowLabels) {
        // Everything PaintGrid draws follows from these.
        std::string& K = *GridKey;
        for (double V : {double(Width), double(Height), double(Scale), double(FontHeight), double(LabelHeight),
                         double(LabelWidth), double(TextColor), double(FGridAlpha), double(LabelsLeft()),
                         double(R.Left), double(R.Top), double(R.Right), double(R.Bottom)})
            K += std::to_string(V) + ' ';
        K += FontName;
        for (const auto& [Y, Text] : GridLines(FScale)) K += '|' + std::to_string(Y) + ' ' + Text;
    }
    return true;
}

void THistogramGraph::PaintGridAlone(TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, float AScale)
{
    FCanvas = &Canvas;
    const bool KeptText = Canvas.KeepText;
    Canvas.KeepText = true;
    TRect R;
    if (MeasureBarsPlot(Canvas, Width, Height, AScale, R) && FShowLabels) {
        Canvas.Save();
        Canvas.ClipRect(0, 0, float(PlotWidth), float(PlotHeight));
        PaintGrid(R);
        Canvas.Restore();
    }
    Canvas.KeepText = KeptText;
    FCanvas = nullptr;
}

void THistogramGraph::Paint(TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, float AScale,
                            const lantra::TLantraWebColor* Ground)
{
    if (Width <= 0 || Height <= 0) return;
    FCanvas = &Canvas;
    // The labels and rates come back alike paint after paint; their pictures may be kept.
    const bool KeptText = Canvas.KeepText;
    Canvas.KeepText = true;
    Measure(Canvas, Width, Height, AScale);
    // The numbers' panel, the rates strip and the plot's background (a fill, a gradient or the
    // plot picture) are opaque over their whole boxes, and without the strip the plot reaches the
    // bottom: a clear under them would be painted over whole, and under Wine it costs about as
    // much as an empty frame.
    const bool Covered = LineType == ltNumbers || PlotHeight <= 0 || FShowBackground;
    if (Ground && !Covered && Canvas.Target() != nullptr) Canvas.Target()->Clear(*Ground);

    if (LineType == ltNumbers) {
        PaintRates(TRect{0, 0, Width, Height}, true);
    } else {
        if (FShowRatesStrip) PaintRates(TRect{0, std::max(PlotHeight, 0), Width, Height}, false);
        if (PlotHeight > 0) {
            Canvas.Save();
            Canvas.ClipRect(0, 0, float(PlotWidth), float(PlotHeight));
            // The time axis takes its height from the plot, so it must be settled before PlotRect
            // is called.
            TimeAxisHeight = 0;
            if (ShowTimeAxis && FTickInterval > 0) PaintTimeFonts();
            const TRect R = PlotRect();
            const bool HasData = R.Width() > 0 && R.Height() > 0;
            // A plain background goes into the picture of the bars or of the areas' fills, which
            // then covers the whole plot: under Wine each pass over the plot costs about as much
            // as an empty frame.
            FGroundInPicture = HasData && LineType != ltLines && FShowBackground && !EnableGradient &&
                               !(EnableBackImage && FBackImage) && Canvas.Target() != nullptr;
            if (FShowBackground && !FGroundInPicture) PaintBackground();
            // Nothing the bars' picture holds is drawn over its lines: they go into it too.
            FLinesInPicture = FGroundInPicture && (LineType == ltBars || LineType == ltAveragedBars);
            if (HasData) {
                // Sets FScale, and for areas FMirrorMiddle, which the grid on the next line needs.
                PaintData(R);
                if (FShowLabels) PaintGrid(R);
                if (ShowOffsetCaption && FOffset > 0) PaintCaption(R);
            }
            if (FShowBaseline && !FLinesInPicture) {
                Canvas.SetStroke(WebColor(TextColor), 0, 1);
                lantra::DrawPixelLine(Canvas, 0, PlotHeight - 1, PlotWidth, PlotHeight - 1);
            }
            // PaintGrid skips its lines while this is set, so it must not stay on for a later
            // PaintGridAlone.
            FLinesInPicture = false;
            Canvas.Restore();
        }
    }
    if (ShowOutline) PaintOutline(Width, Height);
    Canvas.KeepText = KeptText;
    FCanvas = nullptr;
}

// Shows both averages, one above the other for the numbers' panel or side by side for the strip.
// DisplayOrder 0 puts the received rate first. A negative average is shown as 0.
void THistogramGraph::PaintRates(const TRect& Box, bool Vertical)
{
    TLantraDrawingCanvas& C = *FCanvas;
    C.SetFill(WebColor(BackColor));
    C.FillRect(float(Box.Left), float(Box.Top), float(Box.Width()), float(Box.Height()));
    TRect In{Box.Left + 2, Box.Top + 2, Box.Right - 2, Box.Bottom - 2};
    if (In.Width() <= 0 || In.Height() <= 0) return;
    const uint64_t RecvRate = static_cast<uint64_t>(std::max<int64_t>(FRecv->Average(), 0));
    const uint64_t SentRate = static_cast<uint64_t>(std::max<int64_t>(FSend->Average(), 0));
    const std::string RecvText = "▼ " + FormatAxisValue(RecvRate);
    const std::string SentText = "▲ " + FormatAxisValue(SentRate);
    TRect First = In, Second = In;
    if (Vertical) {
        First.Bottom = Second.Top = In.Top + In.Height() / 2;
    } else {
        First.Right = Second.Left = In.Left + In.Width() / 2;
    }
    const bool RecvFirst = DisplayOrder == 0;
    const TRect& RecvBox = RecvFirst ? First : Second;
    const TRect& SentBox = RecvFirst ? Second : First;
    if (Vertical) {
        // The panel's own font: as large as a half's height allows.
        const int32_t Px = std::max(RoundInt(First.Height() * 0.6), 1);
        SetFontPixels(-Px, TextColor);
    } else {
        SetFontPixels(FontHeight, TextColor);
    }
    C.Font.Color = WebColor(MonoRates ? TextColor : RecvColor);
    C.TextRectEllipsis(RecvText, 2, 5, float(RecvBox.Left), float(RecvBox.Top), float(RecvBox.Width()),
                       float(RecvBox.Height()));
    C.Font.Color = WebColor(MonoRates ? TextColor : SendColor);
    C.TextRectEllipsis(SentText, 2, 5, float(SentBox.Left), float(SentBox.Top), float(SentBox.Width()),
                       float(SentBox.Height()));
    // The grid labels painted later rely on the common font, so it is put back here.
    SetFontPixels(FontHeight, TextColor);
}

void THistogramGraph::PaintBackground()
{
    TLantraDrawingCanvas& C = *FCanvas;
    const TRect Box{0, 0, PlotWidth, PlotHeight};
    lantra::FillGradientRect(C, Box, EnableGradient, WebColor(GradientColor), WebColor(BackColor), 0);
    // The picture lies over the fill at about a quarter of full opacity, so the fill shows
    // through.
    if (EnableBackImage && FBackImage && C.Target())
        FBackImage->DrawTo(*C.Target(), 0, 0, float(PlotWidth), float(PlotHeight), 64.0f / 255.0f);
}

// Chooses the time labels' font and sets TimeFontHeight and TimeAxisHeight from it.
void THistogramGraph::PaintTimeFonts()
{
    TLantraDrawingCanvas& C = *FCanvas;
    const int32_t Spacing = StepPixels() * FTickInterval;
    const int32_t Px = std::abs(FontHeight) > 0 ? std::abs(FontHeight) : 12;
    SetFontPixels(-Px, TextColor);
    const float Sample = C.TextWidth("88:88");
    int32_t TickPx = Px;
    // Shrinks the font until the sample text fills about eight tenths of the space between ticks,
    // and never enlarges it. With 16 pixels, a sample width of 80 and a spacing of 60, this is 60
    // / 80 × 16 × 0.8 = 9.6, so 10.
    if (Sample > 0) TickPx = std::min(Px, RoundInt(Spacing / Sample * Px * 0.8));
    TimeFontHeight = std::max(TickPx, 1);
    const int32_t Line = ApplyFont(C, FontName, -TimeFontHeight);
    TimeAxisHeight = RoundInt(1.2 * Line);
    SetFontPixels(FontHeight, TextColor);
}

void THistogramGraph::PaintData(const TRect& R)
{
    switch (LineType) {
    case ltBars:
        PaintBars(R, FScale = MakeScale(R.Height()), false);
        break;
    case ltAveragedBars:
        PaintBars(R, FScale = MakeScale(R.Height()), true);
        break;
    case ltLines:
        PaintLines(R, FScale = MakeScale(R.Height()));
        break;
    case ltAreas:
        // The areas' base lies one pixel above the bottom of the box, so one pixel less is left
        // for values. The mirrored style gives each direction half the height.
        PaintAreas(R, FScale = MakeScale(R.Height() - 1), false);
        break;
    case ltMirroredAreas:
        PaintAreas(R, FScale = MakeScale(R.Height() / 2), true);
        break;
    default:
        break;
    }
}

THistogramBarLayer THistogramGraph::GroundLayer(uint32_t Ground) const
{
    THistogramBarLayer L;
    if (PlotWidth <= 0 || PlotHeight <= 0) return L;
    L.Width = PlotWidth;
    L.Height = PlotHeight;
    L.Pixels.assign(size_t(L.Width) * size_t(L.Height), Ground);
    return L;
}

// Without a Ground the layer is cropped to the columns and transparent around them. 0 can stand
// for none because OpaquePixel always sets the alpha byte.
THistogramBarLayer THistogramGraph::BarLayer(const TRect& R, const THistogramScale& S, bool Averaged,
                                             uint32_t Ground) const
{
    THistogramBarLayer L = Ground != 0 ? GroundLayer(Ground) : THistogramBarLayer{};
    const int32_t Step = StepPixels();
    if (Step <= 0) return L;
    const int32_t N = std::max(MeanSamples, 2);
    const int32_t Half = Step / 2;
    // Columns stand side by side and never overlap: each is painted whole, the taller direction
    // from its top and the shorter over it, as two fills of the taller then the shorter would.
    struct TColumn {
        int32_t Left, Tall, Short;
        uint32_t TallInk, ShortInk;
    };
    const uint32_t Ink[2] = {OpaquePixel(RecvColor), OpaquePixel(SendColor)};
    std::vector<TColumn> Columns;
    int32_t Highest = 0;
    int32_t X = NewestX(R);
    for (int32_t I = FOffset; I < DataEnd() && X >= R.Left && X < R.Right; ++I, X += Direction() * Step) {
        // The first index of each group is left out, which makes the gap between averaged bars:
        // with N = 5, four columns and one gap.
        if (Averaged && I % N == 0) continue;
        const int32_t HR = RoundInt(ValueToPixels(S, SampleValue(*FRecv, I)));
        const int32_t HS = RoundInt(ValueToPixels(S, SampleValue(*FSend, I)));
        if (HR <= 0 && HS <= 0) continue;
        // When both are equally high, the sent colour is the shorter one and covers the whole
        // column.
        const bool RecvTaller = HR >= HS;
        Columns.push_back(
            {X - Half, std::max(HR, HS), std::min(HR, HS), Ink[RecvTaller ? 0 : 1], Ink[RecvTaller ? 1 : 0]});
        Highest = std::max(Highest, std::max(HR, HS));
    }
    if (Columns.empty()) return L;
    // A layer with a ground covers the whole plot already; otherwise its box is found from the
    // columns.
    if (L.Pixels.empty()) {
        int32_t Lo = Columns.front().Left, Hi = Columns.front().Left + Step;
        for (const TColumn& C : Columns) {
            Lo = std::min(Lo, C.Left);
            Hi = std::max(Hi, C.Left + Step);
        }
        // Within the plot's clip: what lies outside it never shows.
        L.Left = std::max(Lo, 0);
        L.Top = std::max(R.Bottom - Highest, 0);
        L.Width = std::min(Hi, PlotWidth) - L.Left;
        L.Height = std::min(R.Bottom, PlotHeight) - L.Top;
        if (L.Width <= 0 || L.Height <= 0) return THistogramBarLayer{};
        L.Pixels.assign(size_t(L.Width) * size_t(L.Height), 0);
    }
    for (const TColumn& C : Columns) {
        // Converts plot coordinates into the layer's own, cut to its width.
        const int32_t From = std::max(C.Left, L.Left) - L.Left, To = std::min(C.Left + Step, L.Left + L.Width) - L.Left;
        if (From >= To) continue; // outside the clip
        // With a bottom of 199, a received height of 30 and a sent one of 10, rows 169 to 188 get
        // the received colour and rows 189 to 198 the sent one.
        for (int32_t Y = std::max(R.Bottom - C.Tall, L.Top); Y < std::min(R.Bottom, L.Top + L.Height); ++Y) {
            const uint32_t Pixel = Y >= R.Bottom - C.Short ? C.ShortInk : C.TallInk;
            uint32_t* Row = &L.Pixels[size_t(Y - L.Top) * size_t(L.Width)];
            std::fill(Row + From, Row + To, Pixel);
        }
    }
    return L;
}

void THistogramGraph::PaintBars(const TRect& R, const THistogramScale& S, bool Averaged)
{
    lantra::TLantraCanvas* T = FCanvas->Target();
    if (T == nullptr) return;
    // One picture for every column: the canvas fills an outline of many edges far slower than it
    // copies a bitmap.
    THistogramBarLayer L = BarLayer(R, S, Averaged, FGroundInPicture ? OpaquePixel(BackColor) : 0);
    if (L.Pixels.empty()) return;
    if (FLinesInPicture) {
        // The whole plot: the grid, the ticks and the base line as PaintGrid and Paint would draw
        // them over the bars.
        const uint32_t Ink = OpaquePixel(TextColor);
        auto Box = [&](int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, uint8_t Alpha) {
            BlendBox(L.Pixels.data(), L.Width, L.Height, Left, Top, Right, Bottom, Ink, Alpha);
        };
        if (FShowLabels) {
            for (const auto& Line : GridLines(S))
                Box(R.Left, R.Bottom - Line.first, R.Right, R.Bottom - Line.first + 1, FGridAlpha);
            for (const THistogramTick& T : TimeTicks()) Box(T.X, R.Top, T.X + 1, R.Bottom, FGridAlpha);
        }
        if (FShowBaseline) Box(0, PlotHeight - 1, PlotWidth, PlotHeight, 255);
    }
    // The row stride is in bytes, four to a pixel.
    T->DrawPixels(L.Width, L.Height, L.Pixels.data(), 4 * L.Width, float(L.Left), float(L.Top), float(L.Width),
                  float(L.Height));
}

void THistogramGraph::PaintLines(const TRect& R, const THistogramScale& S)
{
    TLantraDrawingCanvas& C = *FCanvas;
    const int32_t Step = StepPixels();
    for (int Dir = 0; Dir < 2; ++Dir) {
        const TTrafficHistory& H = Dir == 0 ? *FRecv : *FSend;
        std::vector<TLantraPointF> Points;
        int32_t X = NewestX(R);
        for (int32_t I = FOffset; I < DataEnd() && X >= R.Left && X < R.Right; ++I, X += Direction() * Step) {
            const double Y = R.Bottom - 1 - RoundInt(ValueToPixels(S, SampleValue(H, I)));
            // The half moves the point to the centre of its pixel. AddPoint drops the inner points
            // of straight runs, so a flat line ends up as two points.
            AddPoint(Points, float(X) + 0.5f, float(Y) + 0.5f);
        }
        if (Points.size() < 2) continue;
        C.Brush.Clear = true;
        C.SetStroke(WebColor(Dir == 0 ? RecvColor : SendColor), 0, float(Step));
        C.Polyline(Points);
    }
}

void THistogramGraph::PaintAreas(const TRect& R, const THistogramScale& S, bool Mirrored)
{
    TLantraDrawingCanvas& C = *FCanvas;
    const int32_t Step = StepPixels();
    const int32_t MaxPoints = R.Width() / Step + 3;
    // PaintGrid measures its lines from this middle in the mirrored style.
    FMirrorMiddle = (R.Top + R.Bottom) / 2;
    const float Base = Mirrored ? float(FMirrorMiddle) : float(R.Bottom - 1);
    const bool RecvUp = DisplayOrder == 0;
    std::vector<TLantraPointF> Edges[2];
    for (int Dir = 0; Dir < 2; ++Dir) {
        const TTrafficHistory& H = Dir == 0 ? *FRecv : *FSend;
        // Unmirrored areas both rise from the base. Mirrored, DisplayOrder 0 lets the received one
        // rise and the sent one hang down.
        const bool Up = !Mirrored || (Dir == 0) == RecvUp;
        std::vector<TLantraPointF>& Points = Edges[Dir];
        int32_t X = NewestX(R);
        for (int32_t I = FOffset, Taken = 0; I < DataEnd() && Taken < MaxPoints; ++I, ++Taken) {
            const double Px = ValueToPixels(S, SampleValue(H, I));
            const float Y = Up ? Base - float(Px) : Base + float(Px);
            // A point past the edge is moved onto it before the loop ends, so the figure reaches
            // the edge instead of stopping a step short.
            AddPoint(Points, float(std::clamp(X, R.Left, R.Right)), Y);
            if (X < R.Left || X >= R.Right) break;
            X += Direction() * Step;
        }
    }
    auto Stroke = [&](int Dir) {
        C.Brush.Clear = true;
        C.SetStroke(WebColor(Dir == 0 ? RecvColor : SendColor, 200), 0, float(Step));
        C.Polyline(Edges[Dir]);
    };
    if (lantra::TLantraCanvas* T = C.Target(); FGroundInPicture && T != nullptr) {
        // Both fills on the background in one picture of the plot, then both edges over it.
        THistogramBarLayer L = GroundLayer(OpaquePixel(BackColor));
        for (int Dir = 0; Dir < 2; ++Dir)
            if (Edges[Dir].size() >= 2)
                FillToBase(L.Pixels.data(), L.Width, L.Height, Edges[Dir], Base,
                           OpaquePixel(Dir == 0 ? RecvColor : SendColor), 50);
        if (!L.Pixels.empty())
            T->DrawPixels(L.Width, L.Height, L.Pixels.data(), 4 * L.Width, 0, 0, float(L.Width), float(L.Height));
        for (int Dir = 0; Dir < 2; ++Dir)
            if (Edges[Dir].size() >= 2) Stroke(Dir);
    } else {
        // The received direction first, so that the sent one lies over it where both overlap.
        for (int Dir = 0; Dir < 2; ++Dir) {
            if (Edges[Dir].size() < 2) continue;
            lantra::DrawPolylinePoints(C, Edges[Dir], WebColor(Dir == 0 ? RecvColor : SendColor, 50), Base);
            Stroke(Dir);
        }
    }
    if (Mirrored) {
        // The middle line is twice as strong as the grid, up to full opacity.
        C.SetStroke(WebColor(TextColor, static_cast<uint8_t>(std::min(2 * FGridAlpha, 255))), 0, 1);
        lantra::DrawPixelLine(C, R.Left, FMirrorMiddle, R.Right, FMirrorMiddle);
    }
}

void THistogramGraph::PaintGrid(const TRect& R)
{
    TLantraDrawingCanvas& C = *FCanvas;
    const bool Mirrored = LineType == ltMirroredAreas;
    // Must be the base that the data was painted from: areas stand one pixel above the bottom,
    // bars and lines are counted from the bottom itself.
    const int32_t Base = Mirrored ? FMirrorMiddle : R.Bottom - (LineType == ltAreas ? 1 : 0);
    const int32_t LabelX = LabelsLeft() ? 5 : PlotWidth - LabelWidth + 5;
    const int32_t LabelW = LabelWidth - 5;
    auto Line = [&](int32_t Y, const std::string& Text) {
        // PaintBars has already put these lines into its picture; drawing them again would blend
        // them twice. The label is still drawn here.
        if (!FLinesInPicture) {
            C.SetStroke(WebColor(TextColor, FGridAlpha), 0, 1);
            lantra::DrawPixelLine(C, R.Left, Y, R.Right, Y);
        }
        C.Font.Color = WebColor(TextColor);
        // The text box reaches one label height above and below the line, so a line at 100 with
        // labels of 12 gets a box from 88 to 112.
        C.TextRect(Text, 0, 5, float(LabelX), float(Y - LabelHeight), float(LabelW), float(2 * LabelHeight));
    };
    for (const auto& [Height, Text] : GridLines(FScale)) {
        Line(Base - Height, Text);
        if (Mirrored) Line(Base + Height, Text);
    }
    PaintTicks(R);
}

void THistogramGraph::PaintTicks(const TRect& R)
{
    TLantraDrawingCanvas& C = *FCanvas;
    const std::vector<THistogramTick> Ticks = TimeTicks();
    if (Ticks.empty()) return;
    C.SetStroke(WebColor(TextColor, FGridAlpha), 0, 1);
    if (!FLinesInPicture)
        for (const THistogramTick& T : Ticks) lantra::DrawPixelLine(C, T.X, R.Top, T.X, R.Bottom);
    // Without the time axis the ticks stay as bare lines, and TimeFontHeight is not used.
    if (!ShowTimeAxis || TimeAxisHeight <= 0) return;
    SetFontPixels(-TimeFontHeight, TextColor);
    for (const THistogramTick& T : Ticks)
        C.TextRect(T.Label, 2, 5, float(T.LabelLeft), float(R.Bottom), float(T.LabelRight - T.LabelLeft),
                   float(TimeAxisHeight));
    SetFontPixels(FontHeight, TextColor);
}

void THistogramGraph::PaintCaption(const TRect& R)
{
    TLantraDrawingCanvas& C = *FCanvas;
    C.Font.Color = WebColor(TextColor);
    C.TextRect(OffsetCaption(FOffset), 2, 5, float(R.Left), float(R.Top), float(R.Width()), float(R.Height()));
}

void THistogramGraph::PaintOutline(int32_t Width, int32_t Height)
{
    // The outline is a whole number of pixels wide and at least one: scale 1.25 gives 1 and scale
    // 1.5 gives 2.
    const float W = std::max(1.0f, std::round(Scale));
    lantra::StrokeRoundRect(*FCanvas, TRect{0, 0, Width, Height}, WebColor(TextColor), W, 4 * Scale);
}

} // namespace tallyra

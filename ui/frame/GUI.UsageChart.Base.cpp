/*
 * Does the work common to the charts: Draw stores the canvas, size and scale, paints background
 * and frame, selects the font and then calls the derived class's DrawChart. The drawing helpers
 * use that stored state, so they belong inside DrawChart. Mouse moves go through HitTest to a
 * hover index, whose change asks for a repaint; DrawTooltip then shows the hovered point.
 */
#include "GUI.UsageChart.Base.h"

#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "Core.Settings.h"
#include "GUI.Common.h"
#include "GUI.LantraDraw.h"
#include "Lantra.ControlBase.h"
#include "Lantra.WebColor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tallyra {

TUsageChartBase::TUsageChartBase() = default;
TUsageChartBase::~TUsageChartBase() = default;

TLantraWebColor TUsageChartBase::RecvColor(uint8_t Alpha)
{
    return lantra::ColorToWebColor(GetSettings().RecvColor, Alpha);
}

TLantraWebColor TUsageChartBase::SendColor(uint8_t Alpha)
{
    return lantra::ColorToWebColor(GetSettings().SendColor, Alpha);
}

TLantraWebColor TUsageChartBase::TextColor(uint8_t Alpha)
{
    return lantra::ColorToWebColor(GetSettings().TextColor, Alpha);
}

int32_t TUsageChartBase::Scaled(int32_t N) const
{
    // nearbyint rounds halves to the even number by default: at scale 1.5 a length of 1 becomes 2
    // (from 1.5), but 3 becomes 4 (from 4.5).
    return static_cast<int32_t>(std::nearbyint(static_cast<double>(FPixelScale) * N));
}

std::string TUsageChartBase::FormatValue(uint64_t Value)
{
    // Without a handler the value is shown as formatted bytes; the plain digits are only the text
    // a handler starts from.
    if (!OnFormatValue) return GetFormatter().FormatBytes(Value);
    std::string Text = std::to_string(Value);
    OnFormatValue(*this, Value, Text);
    return Text;
}

std::string TUsageChartBase::ReceivedText() const
{
    return ReceivedCaption.empty() ? Translate("Received") : ReceivedCaption;
}

std::string TUsageChartBase::SentText() const
{
    return SentCaption.empty() ? Translate("Sent") : SentCaption;
}

void TUsageChartBase::Invalidate()
{
    if (OnInvalidate) OnInvalidate();
}

void TUsageChartBase::SetHoverIndex(int32_t Index)
{
    // Moves within the same point end here, so they cause no repaint.
    if (Index == FHoverIndex) return;
    FHoverIndex = Index;
    Invalidate();
}

int32_t TUsageChartBase::HitTest(int32_t, int32_t)
{
    // -1 means no point is hit; a chart with hover overrides this.
    return -1;
}

void TUsageChartBase::MouseMove(int32_t X, int32_t Y)
{
    FMouseX = X;
    FMouseY = Y;
    SetHoverIndex(HitTest(X, Y));
}

void TUsageChartBase::MouseLeave()
{
    SetHoverIndex(-1);
}

int32_t TUsageChartBase::TextWidthCeil(const std::string& Text)
{
    // Rounds up so that space reserved from this width is not too narrow. FCanvas is not checked,
    // so call it only during Draw.
    return static_cast<int32_t>(std::ceil(FCanvas->TextWidth(Text)));
}

void TUsageChartBase::Draw(TLantraDrawingCanvas& Canvas, int32_t PixelWidth, int32_t PixelHeight, float Scale)
{
    // Resets FCanvas on every way out, an exception from DrawChart included, so no pointer to a
    // finished paint's canvas remains.
    struct TRelease {
        TLantraDrawingCanvas*& Canvas;
        ~TRelease() { Canvas = nullptr; }
    } Release{FCanvas};
    FCanvas = &Canvas;
    FPixelWidth = PixelWidth;
    FPixelHeight = PixelHeight;
    FPixelScale = Scale;
    TSettings& S = GetSettings();
    // Taken once per paint, so everything drawn in it uses the same order of received and sent.
    FDisplayOrder = S.DisplayOrder;
    const platform::TRect Box{0, 0, PixelWidth, PixelHeight};
    const float Radius = static_cast<float>(Scaled(8));
    lantra::FillGradientRect(Canvas, Box, S.EnableGradient, lantra::ColorToWebColor(S.GradientColor, 255),
                             lantra::ColorToWebColor(S.BackColor, 255), Radius);
    // At least one pixel: at scale 0.5 the rounded width would be 0.
    lantra::StrokeRoundRect(Canvas, Box, TextColor(), static_cast<float>(std::max(1, Scaled(1))), Radius);
    if (OnSetFont)
        FLineHeight = OnSetFont(Canvas, Scale);
    else {
        // Points to pixels, 72 points to the inch: 9 points at 96 dpi and scale 1.5 give 9 * 144 /
        // 72 = 18.
        const float Px = static_cast<float>(FontPoints) * std::nearbyint(FontDpi * Scale) / 72.0f;
        Canvas.SetFont(FontFamily, Px, TextColor(), false);
        FLineHeight = static_cast<int32_t>(std::ceil(Canvas.TextHeight()));
    }
    DrawChart();
}

void TUsageChartBase::DrawEdgeLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, const TLantraWebColor& Color)
{
    FCanvas->SetStroke(lantra::WebColorWithAlpha(Color, 200), 0, static_cast<float>(std::max(1, Scaled(1))));
    lantra::DrawPixelLine(*FCanvas, X1, Y1, X2, Y2);
}

void TUsageChartBase::DrawTooltip(int32_t LineHeight)
{
    const TUsageDataPoint* P = HoverPoint();
    if (P == nullptr || FCanvas == nullptr) return;
    const std::string Recv =
        FormatLabelValue(ReceivedCaption.empty() ? "Received" : ReceivedCaption, FormatValue(P->DataIn));
    const std::string Sent = FormatLabelValue(SentCaption.empty() ? "Sent" : SentCaption, FormatValue(P->DataOut));
    std::vector<std::string> Lines{P->Label};
    // Filter 1 shows received only and 2 sent only; any other value shows both, in the display
    // order, with the total and its share.
    if (FValueFilter == 1)
        Lines.push_back(Recv);
    else if (FValueFilter == 2)
        Lines.push_back(Sent);
    else {
        if (FDisplayOrder == 1) {
            Lines.push_back(Sent);
            Lines.push_back(Recv);
        } else {
            Lines.push_back(Recv);
            Lines.push_back(Sent);
        }
        const uint64_t All = GetTotal();
        // An empty chart gives 0 instead of a division by zero; a point of 300 in a total of 1200
        // gives 25.0.
        const double Share = All == 0 ? 0.0 : static_cast<double>(P->Total()) / static_cast<double>(All) * 100.0;
        char Number[32];
        std::snprintf(Number, sizeof Number, "%.1f", Share);
        Lines.push_back(FormatLabelValue("Total", FormatValue(P->Total())) + "  (" +
                        GetFormatter().FormatPercent(Number) + ")");
    }
    int32_t W = 0;
    for (const std::string& L : Lines) W = std::max(W, static_cast<int32_t>(std::nearbyint(FCanvas->TextWidth(L))));
    const int32_t BoxW = W + 2 * Scaled(8);
    const int32_t BoxH = LineHeight * static_cast<int32_t>(Lines.size()) + 2 * Scaled(8);
    int32_t X = Scaled(10) + FMouseX;
    // A box that would cross the right edge is moved back inside it, but not left of 0. At scale
    // 1, with width 400, a box of 120 and the mouse at 300, X goes from 310 to 270. Y works the
    // same way.
    if (X + BoxW > FPixelWidth) X = std::max(0, FPixelWidth - BoxW - Scaled(10));
    int32_t Y = Scaled(10) + FMouseY;
    if (Y + BoxH > FPixelHeight) Y = std::max(0, FPixelHeight - Scaled(10) - BoxH);
    FCanvas->Brush.Clear = false;
    FCanvas->SetFill(lantra::MakeWebColor(0, 0, 0, 200));
    FCanvas->Pen.Style = 3;
    FCanvas->FillRect(static_cast<float>(X), static_cast<float>(Y), static_cast<float>(BoxW), static_cast<float>(BoxH));
    // The font colour is kept and put back, so text drawn after the tooltip does not turn white.
    const TLantraWebColor Ink = FCanvas->Font.Color;
    FCanvas->Font.Color = lantra::WebColorWhite();
    for (size_t J = 0; J < Lines.size(); ++J)
        FCanvas->TextOut(Lines[J], static_cast<float>(X + Scaled(8)),
                         static_cast<float>(Y + Scaled(8) + static_cast<int32_t>(J) * LineHeight));
    FCanvas->Font.Color = Ink;
}

} // namespace tallyra

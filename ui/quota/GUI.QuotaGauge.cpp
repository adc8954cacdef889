/*
 * Paints the quota panel: a rounded frame, one ring or two side by side, and a footer line. Draw
 * completes missing texts, works out share and budget state, and divides the area; DrawGauge then
 * paints a ring with its texts and hands the state badge to DrawBadge. Sizes derive from the panel
 * and the scale, with lower limits that keep them readable. The steps share the canvas's font,
 * brush and stroke, so each sets what it needs before drawing or measuring.
 */
#include "GUI.QuotaGauge.h"

#include "Core.Lang.h"
#include "GUI.LantraDraw.h"
#include "Rtl.Format.h"
#include "Rtl.Strings.h"

#include <algorithm>
#include <cmath>

namespace tallyra {

namespace {

constexpr double Pi = 3.14159265358979323846;

// Lengths round half to even, as the panel's pixel grid was designed.
double Round(double V)
{
    // In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
    return std::nearbyint(V);
}

TLantraWebColor Rgb(uint32_t Value, uint8_t Alpha = 255)
{
    TLantraWebColor C;
    // Takes 0xRRGGBB; each cast keeps the low eight bits, so 0xD45C00 gives red 212, green 92 and
    // blue 0.
    C.Red = static_cast<uint8_t>(Value >> 16);
    C.Green = static_cast<uint8_t>(Value >> 8);
    C.Blue = static_cast<uint8_t>(Value);
    C.Alpha = Alpha;
    return C;
}

TLantraWebColor WithAlpha(TLantraWebColor C, uint8_t Alpha)
{
    C.Alpha = Alpha;
    return C;
}

std::string Upper(const std::string& Text)
{
    return Lang().UpperCase(Text);
}

void SetFont(TLantraDrawingCanvas& Canvas, const TGaugePalette& Palette, double Size, const TLantraWebColor& Color,
             bool Bold)
{
    Canvas.SetFont(Palette.FontFamily, static_cast<float>(Size), Color, Bold);
}

void CentredText(TLantraDrawingCanvas& Canvas, const std::string& Text, double Centre, double Top)
{
    // The width is measured in the font that is set, so SetFont has to come before this call.
    const double W = Canvas.TextWidth(Text);
    Canvas.TextOut(Text, static_cast<float>(Centre - W / 2), static_cast<float>(Top));
}

// The allowance takes the format's one "%s"; the format is a translation, so it is never a
// printf pattern.
std::string AllowanceLine(const std::string& Format, const std::string& Allowance)
{
    // "of %s" with "10 GB" gives "of 10 GB". A format without "%s" is returned as it is, without
    // the allowance.
    const size_t At = Format.find("%s");
    if (At == std::string::npos) return Format;
    return Format.substr(0, At) + Allowance + Format.substr(At + 2);
}

} // namespace

double TQuotaGauge::Ratio(uint64_t A, uint64_t B)
{
    // No allowance counts as a share of 0, which leaves the ring empty. The result is not capped
    // and exceeds 1 when more than the allowance is used.
    return B == 0 ? 0.0 : static_cast<double>(A) / static_cast<double>(B);
}

TBudgetState TQuotaGauge::BudgetState(uint64_t Used, uint64_t Allowance, double Elapsed)
{
    // Compares the share used with the share of the period gone by. At half the period, 40 of 100
    // is a pace of 0.8 and under, 50 is 1.0 and on, 60 is 1.2 and over. Without an allowance
    // nothing can be exceeded, and at the very start of the period the pace would be a division by
    // almost zero, so both are answered beforehand.
    if (Allowance == 0) return bsUnder;
    if (Elapsed <= 0.001) return bsOn;
    const double Pace = Ratio(Used, Allowance) / Elapsed;
    if (Pace < 0.85) return bsUnder;
    if (Pace > 1.05) return bsOver;
    return bsOn;
}

std::string TQuotaGauge::FormatSize(uint64_t Bytes)
{
    const double B = static_cast<double>(Bytes);
    // Units step by 1024: 1536 bytes read "2 KB" and 1572864 bytes "1.5 MB". The larger limits are
    // shifted as 64-bit values, since 1 << 40 does not fit an int.
    if (Bytes < 1024) return platform::Format("%d B", static_cast<int>(Bytes));
    if (Bytes < (uint64_t(1) << 20)) return platform::Format("%.0f KB", B / 1024);
    if (Bytes < (uint64_t(1) << 30)) return platform::Format("%.1f MB", B / (1 << 20));
    if (Bytes < (uint64_t(1) << 40)) return platform::Format("%.1f GB", B / (1 << 30));
    return platform::Format("%.2f TB", B / static_cast<double>(uint64_t(1) << 40));
}

void TQuotaGauge::MakePalette(TGaugePalette& Palette, bool Dark)
{
    Palette.PanelColor = Rgb(Dark ? 0x333333 : 0xF5F5F5);
    Palette.BorderColor = Rgb(Dark ? 0x525252 : 0xD6D6D6);
    Palette.InkColor = Rgb(Dark ? 0xE8E8E8 : 0x1C1C1C);
    Palette.InkAlpha = 179;
    // The track copies the border colour, so the border has to be set first.
    Palette.TrackColor = Palette.BorderColor;
    Palette.UnderColor = Rgb(Dark ? 0x8CC63F : 0x4F8A00);
    Palette.OnColor = Rgb(Dark ? 0xFF9A2E : 0xD45C00);
    Palette.OverColor = Rgb(Dark ? 0xF2705F : 0xB42318);
    Palette.BadgeAlpha = Dark ? 60 : 38;
    Palette.FontFamily = "Segoe UI";
}

void TQuotaGauge::InitTexts(TGaugeData& Data)
{
    Data.UsedCaption = "Used";
    Data.PeakCaption = "Peak Usage";
    Data.OffPeakCaption = "Off-Peak Usage";
    Data.OfFormat = "of %s";
    Data.UnderText = "Under budget";
    Data.OnText = "On budget";
    Data.OverText = "Over budget";
}

TGaugeData TQuotaGauge::InitData()
{
    TGaugeData Data;
    MakePalette(Data.Palette, false);
    InitTexts(Data);
    return Data;
}

TLantraWebColor TQuotaGauge::StateColor(const TGaugePalette& Palette, TBudgetState State)
{
    switch (State) {
    case bsOn:
        return Palette.OnColor;
    case bsOver:
        return Palette.OverColor;
    default:
        return Palette.UnderColor;
    }
}

std::string TQuotaGauge::StateText(const TGaugeData& Data, TBudgetState State)
{
    switch (State) {
    case bsOn:
        return Data.OnText;
    case bsOver:
        return Data.OverText;
    default:
        return Data.UnderText;
    }
}

void TQuotaGauge::Draw(TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, TGaugeData Data, double Scale)
{
    const double S = Scale;
    const TGaugeData Defaults = InitData();
    const auto Default = [](std::string& Text, const std::string& Value) {
        if (Text.empty()) Text = Value;
    };
    // Data is the caller's record passed by value, so filling its gaps here does not change the
    // original. Both pairs of sizes are completed even if the panel is not split.
    Default(Data.UsedText, FormatSize(Data.Used));
    Default(Data.AllowanceText, FormatSize(Data.Allowance));
    Default(Data.UsedOffPeakText, FormatSize(Data.UsedOffPeak));
    Default(Data.AllowanceOffPeakText, FormatSize(Data.AllowanceOffPeak));
    Default(Data.UnderText, Defaults.UnderText);
    Default(Data.OnText, Defaults.OnText);
    Default(Data.OverText, Defaults.OverText);
    Default(Data.UsedCaption, Defaults.UsedCaption);
    Default(Data.PeakCaption, Defaults.PeakCaption);
    Default(Data.OffPeakCaption, Defaults.OffPeakCaption);
    Default(Data.OfFormat, Defaults.OfFormat);
    const TGaugePalette& P = Data.Palette;

    // The border is at least one pixel wide, even at scales that would round to 0.
    lantra::FillRoundRectWithBorder(Canvas, platform::TRect{0, 0, Width, Height}, P.PanelColor, P.BorderColor,
                                    static_cast<float>(8 * S), static_cast<float>(std::max(1.0, Round(S))));

    const double Inset = Round(15 * S);
    const double L = Inset, T = Inset, R = Width - Inset, B = Height - Inset;
    const double Share = Ratio(Data.Used, Data.Allowance);
    const double ShareOffPeak = Ratio(Data.UsedOffPeak, Data.AllowanceOffPeak);
    const TBudgetState State = BudgetState(Data.Used, Data.Allowance, Data.Elapsed);
    const TBudgetState StateOffPeak = BudgetState(Data.UsedOffPeak, Data.AllowanceOffPeak, Data.Elapsed);

    // The footer's size is a 22nd of the inner height, held between 11 and 18 px at scale 1. A
    // panel 220 high has 190 inside, which would give 8.6, so 11 is used.
    double F = Round(std::max(11 * S, std::min((B - T) / 22, 18 * S)));
    // The footer's line and a gap of 8 px stay free below the gauges, whether or not there is a
    // footer.
    const double GaugeBottom = B - (F + Round(8 * S));
    const std::string Line1 = AllowanceLine(Data.OfFormat, Data.AllowanceText);
    const std::string Line2 = AllowanceLine(Data.OfFormat, Data.AllowanceOffPeakText);

    if (Data.Split) {
        // Halved as whole numbers, so the middle stays on a pixel: an inner width of 515 splits at
        // 257.
        const double Mid = L + static_cast<double>(static_cast<int64_t>(R - L) / 2);
        DrawGauge(Canvas, L, T, Mid, GaugeBottom, Share, State, Data, Data.PeakCaption, Data.UsedText, Line1, S);
        DrawGauge(Canvas, Mid, T, R, GaugeBottom, ShareOffPeak, StateOffPeak, Data, Data.OffPeakCaption,
                  Data.UsedOffPeakText, Line2, S);
    } else {
        DrawGauge(Canvas, L, T, R, GaugeBottom, Share, State, Data, Data.UsedCaption, Data.UsedText, Line1, S);
    }

    if (!Data.Footer.empty()) {
        const TLantraWebColor Ink = WithAlpha(P.InkColor, P.InkAlpha);
        SetFont(Canvas, P, F, Ink, false);
        double W = Canvas.TextWidth(Data.Footer);
        // A footer wider than the panel is shrunk in proportion, down to 9 px at scale 1, and
        // measured again because the centring needs the new width.
        if (W > R - L) {
            F = std::max(Round(9 * S), Round(F * (R - L) / W));
            SetFont(Canvas, P, F, Ink, false);
            W = Canvas.TextWidth(Data.Footer);
        }
        Canvas.TextOut(Data.Footer, static_cast<float>(L + ((R - L) - W) / 2), static_cast<float>(B - F));
    }
}

void TQuotaGauge::DrawGauge(TLantraDrawingCanvas& Canvas, double L, double T, double R, double B, double Share,
                            TBudgetState State, const TGaugeData& Data, const std::string& Caption,
                            const std::string& Value, const std::string& AllowanceLine, double Scale)
{
    const double S = Scale;
    const TGaugePalette& P = Data.Palette;
    // The radius is what width and height both allow, but at least 40 px at scale 1. A 560 by 220
    // panel with one gauge allows 249 by width and (171 - 6 - 66) / 2.38 = 41.6 by height, so the
    // height decides.
    const double ByWidth = (R - L) * 0.5 - 16 * S;
    const double ByHeight = ((B - T) - 6 * S - (Round(11 * S) + 10 * S + 34 * S + 11 * S)) / 2.38;
    const double Radius = std::max(std::min(ByWidth, ByHeight), 40 * S);
    const double W = std::max(0.16 * Radius, 6 * S);
    const double CX = L + (R - L) * 0.5;
    // The elapsed mark reaches 0.7 W beyond the radius; this offset keeps its tip 6 px at scale 1
    // below the top edge.
    const double CY = T + 0.7 * W + 6 * S + Radius;
    const auto Box = [&](float Start, float Sweep) {
        Canvas.Arc(static_cast<float>(CX - Radius), static_cast<float>(CY - Radius), static_cast<float>(2 * Radius),
                   static_cast<float>(2 * Radius), Start, Sweep);
    };

    // DrawBadge leaves the brush filling, so it is cleared again here; otherwise the second ring
    // of a split panel would start with the first badge's brush.
    Canvas.Brush.Clear = true;
    Canvas.SetStroke(WithAlpha(P.TrackColor, 255), 0, static_cast<float>(W));
    Box(-90, 360);

    // Use beyond the allowance ends at a full ring; the colour and the badge still tell it apart.
    // A share of 0.001 or less draws no arc.
    const double F = std::min(Share, 1.0);
    if (F > 0.001) {
        Canvas.SetStroke(StateColor(P, State), 0, static_cast<float>(W));
        if (Canvas.Target()) Canvas.Target()->SetLineCapJoin(1, 0);
        Box(-90, static_cast<float>(F * 360));
        // Set back at once, so the elapsed mark and later strokes do not take over the arc's line
        // ends.
        if (Canvas.Target()) Canvas.Target()->SetLineCapJoin(0, 0);
    }

    // Zero points straight up and the mark runs clockwise, since y grows downwards: a quarter of
    // the period gives angle 0, the three o'clock position. The clamp keeps it within one turn.
    const double Angle = 2 * Pi * std::clamp(Data.Elapsed, 0.0, 1.0) - Pi / 2;
    const double Inner = Radius - 0.7 * W, Outer = Radius + 0.7 * W;
    Canvas.SetStroke(P.InkColor, 0, static_cast<float>(std::max(2.5 * S, 0.045 * Radius)));
    Canvas.Line(static_cast<float>(CX + Inner * std::cos(Angle)), static_cast<float>(CY + Inner * std::sin(Angle)),
                static_cast<float>(CX + Outer * std::cos(Angle)), static_cast<float>(CY + Outer * std::sin(Angle)));

    const TLantraWebColor Dim = WithAlpha(P.InkColor, P.InkAlpha);
    SetFont(Canvas, P, Round(0.3 * Radius), P.InkColor, true);
    // The value sits slightly above the centre to leave room for the allowance line below it.
    // TextHeight belongs to the font set just before.
    CentredText(Canvas, Value, CX, Round(CY - Canvas.TextHeight() / 2 - 0.06 * Radius));

    SetFont(Canvas, P, Round(std::max(11 * S, 0.14 * Radius)), Dim, false);
    CentredText(Canvas, AllowanceLine, CX, Round(CY + 0.12 * Radius));

    const double C = Round(std::max(0.12 * Radius, 11 * S));
    // Caption and badge hang below the ring in turn, each placed from the one above it.
    const double Y1 = Round(CY + Radius + 14 * S);
    SetFont(Canvas, P, C, Dim, true);
    CentredText(Canvas, Upper(Caption), CX, Y1);

    DrawBadge(Canvas, CX, Y1 + Round(C + 16 * S), Round(std::max(10 * S, 0.085 * Radius)), StateText(Data, State),
              StateColor(P, State), P, S);
}

void TQuotaGauge::DrawBadge(TLantraDrawingCanvas& Canvas, double Centre, double Top, double Size,
                            const std::string& Text, const TLantraWebColor& Color, const TGaugePalette& Palette,
                            double Scale)
{
    const double S = Scale;
    const std::string Label = Upper(Text);
    SetFont(Canvas, Palette, Size, Palette.InkColor, true);
    // Half the text width plus 12 px at scale 1 on either side makes the badge; its height is the
    // text plus 5 px above and below, matching the offset at which the label is written.
    const double Half = Round(Canvas.TextWidth(Label)) * 0.5;
    const double Height = Canvas.TextHeight() + 10 * S;
    const double X1 = Centre - Half - 12 * S, X2 = Centre + Half + 12 * S;
    Canvas.Brush.Clear = false;
    // The state's colour is thinned by the badge alpha for the fill, while the label keeps the
    // full ink colour and stays legible on it.
    Canvas.Brush.Color = WithAlpha(Color, Palette.BadgeAlpha);
    Canvas.Pen.Style = 3;
    // A corner radius of half the height turns the rectangle into a pill.
    Canvas.RoundRect(static_cast<float>(X1 + 0.5), static_cast<float>(Top + 0.5), static_cast<float>(X2 - X1),
                     static_cast<float>(Height), static_cast<float>(Height / 2));
    // The pen goes back to 0, so whatever is drawn next on this canvas does not inherit the
    // badge's style.
    Canvas.Pen.Style = 0;
    Canvas.TextOut(Label, static_cast<float>(Round(Centre - Half)), static_cast<float>(Round(Top + 5 * S)));
}

} // namespace tallyra

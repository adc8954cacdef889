#pragma once
// The quota panel: one ring gauge for a flat-rate quota, or a peak and an off-peak gauge side by
// side, each with the used share, a marker for the time gone in the period and a budget badge,
// and a footer line. Drawn in device pixels onto the engine's drawing canvas.

#include "Lantra.DrawingCanvas.h"

#include <cstdint>
#include <string>

namespace tallyra {

using lantra::TLantraDrawingCanvas;
using lantra::TLantraWebColor;

struct TGaugePalette {
    TLantraWebColor PanelColor, BorderColor, InkColor;
    uint8_t InkAlpha = 179;
    TLantraWebColor TrackColor;
    TLantraWebColor UnderColor, OnColor, OverColor;
    uint8_t BadgeAlpha = 38;
    std::string FontFamily = "Segoe UI";
};

struct TGaugeData {
    bool Split = false;
    uint64_t Used = 0, Allowance = 0, UsedOffPeak = 0, AllowanceOffPeak = 0;
    // The elapsed share of the period, 0 to 1.
    double Elapsed = 0;
    std::string UsedCaption, PeakCaption, OffPeakCaption;
    std::string UsedText, AllowanceText, UsedOffPeakText, AllowanceOffPeakText;
    // One "%s" for the allowance.
    std::string OfFormat;
    std::string UnderText, OnText, OverText;
    std::string Footer;
    TGaugePalette Palette;
};

enum TBudgetState : uint8_t { bsUnder = 0, bsOn = 1, bsOver = 2 };

class TQuotaGauge {
public:
    static void Draw(TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, TGaugeData Data, double Scale);
    // The pace of use against the pace of time: below 0.85 under, above 1.05 over budget.
    static TBudgetState BudgetState(uint64_t Used, uint64_t Allowance, double Elapsed);
    // On a 1024 base: "1023 B", "1 KB", "1.0 MB", "1.0 GB", "1.00 TB".
    static std::string FormatSize(uint64_t Bytes);
    // 0 when B is 0.
    static double Ratio(uint64_t A, uint64_t B);
    static void MakePalette(TGaugePalette& Palette, bool Dark);
    static TGaugeData InitData();
    static void InitTexts(TGaugeData& Data);
    static TLantraWebColor StateColor(const TGaugePalette& Palette, TBudgetState State);
    static std::string StateText(const TGaugeData& Data, TBudgetState State);

    static void DrawGauge(TLantraDrawingCanvas& Canvas, double L, double T, double R, double B, double Share,
                          TBudgetState State, const TGaugeData& Data, const std::string& Caption,
                          const std::string& Value, const std::string& AllowanceLine, double Scale);
    static void DrawBadge(TLantraDrawingCanvas& Canvas, double Centre, double Top, double Size, const std::string& Text,
                          const TLantraWebColor& Color, const TGaugePalette& Palette, double Scale);
};

} // namespace tallyra

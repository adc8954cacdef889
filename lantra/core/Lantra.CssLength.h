/*
 * One flat struct holds all the forms, and its flags tell which fields count: Predefined selects
 * Keyword, a MathKind other than mkNone selects the argument arrays, and otherwise Units decides
 * how Value is read. The free functions parse text into this form and resolve its units against
 * font metrics and a unit context.
 */
#pragma once
// CSS length values: a number with a unit, a keyword, a px+% sum, or min()/max()/clamp() of up to
// three px+% arguments; their evaluation against a percentage base and their conversion to px.

#include <cstdint>
#include <string>
#include <string_view>

#include "Lantra.Types.h"

namespace lantra {

class TLantraContainer;

enum TLantraMathKind : uint8_t { mkNone, mkMin, mkMax, mkClamp };

// Computed pixel values are kept within this bound; NaN counts as 0.
inline constexpr float LantraMaxPixels = 10000000.0f;

struct TLantraCssLength {
    // The number in Units; for calc and math values it is the px part of the sum or of the first
    // argument.
    float Value = 0;
    // The percentage part of a calc sum or first math argument. A plain percentage keeps its
    // number in Value instead.
    float Percent = 0;
    int32_t Keyword = 0;
    TLantraCssUnits Units = cssUnitsNone;
    bool Predefined = false;
    TLantraMathKind MathKind = mkNone;
    int32_t ArgCount = 0;
    // The second and third math arguments, so index 0 belongs to argument 2.
    float MorePx[2] = {0, 0};
    float MorePercent[2] = {0, 0};

    bool operator==(const TLantraCssLength&) const = default;

    static TLantraCssLength FromValue(TLantraCssUnits Units, float Value);
    static TLantraCssLength FromPxAndPercent(float Px, float Share);
    static TLantraCssLength FromMath(TLantraMathKind Kind, const float* PxParts, const float* ShareParts, int Count);
    static TLantraCssLength FromKeyword(int32_t Index);

    void SetValue(TLantraCssUnits NewUnits, float NewValue);
    void SetPredefined(int32_t Index);

    bool IsPredefined() const { return Predefined; }
    // A math value has the calc unit too, so the unit alone does not tell the two apart.
    bool IsCalcSum() const { return Units == cssUnitsCalc && MathKind == mkNone; }
    bool IsMath() const { return MathKind != mkNone; }
    bool DependsOnPercent() const;
    // The 0 for a non-keyword is also a valid keyword position; ask IsPredefined first.
    int32_t GetKeyword() const { return Predefined ? Keyword : 0; }
    float GetValue() const { return Predefined ? 0.0f : Value; }
    float GetPercent() const { return Percent; }
    TLantraCssUnits GetUnits() const { return Units; }
    bool IsPx() const { return !Predefined && Units == cssUnitsPx; }

    float CalcValue(float Base) const;
};

struct TLantraCssSize {
    TLantraCssLength Width;
    TLantraCssLength Height;

    bool operator==(const TLantraCssSize&) const = default;
};

// H becomes the width and V the height.
inline TLantraCssSize MakeCssSize(const TLantraCssLength& H, const TLantraCssLength& V)
{
    return {H, V};
}

struct TLantraUnitContext {
    TLantraContainer* Container = nullptr;
    // The base for rem units; 16 px is the usual browser default.
    float RootFontSize = 16;
    TLantraMediaFeatures Media;
};

float ClampLength(float X);
bool AbsoluteToPixels(TLantraCssUnits Units, float& Px, float X);
float ResolveUnits(const TLantraCssLength& Length, const TLantraFontMetrics& Metrics, const TLantraUnitContext& Ctx);
void ResolveLengthInPlace(TLantraCssLength& Length, const TLantraFontMetrics& Metrics, const TLantraUnitContext& Ctx);

bool ParseCssNumber(std::string_view Text, float& X);
float ParseCssNumberOr0(std::string_view Text);
void SplitNumberUnit(std::string_view Text, std::string& NumberText, std::string& UnitText);
TLantraCssLength ParseCssLength(std::string_view Text);
float ParseCssAngle(std::string_view Text);

// "none;%;in;...": positions are the TLantraCssUnits ordinals.
inline constexpr std::string_view CssUnitWords =
    "none;%;in;cm;mm;em;ex;pt;pc;px;vw;vh;vmin;vmax;rem;ch;fr;cqw;cqh;cqi;cqb;cqmin;cqmax";

} // namespace lantra

#pragma once
// CSS gradients (CSS Images Module Level 4, 3): parsed gradient functions with their colour
// stops, and the resolved layers that the host and the canvas paint.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Lantra.CssLength.h"
#include "Lantra.CssTokenizer.h"
#include "Lantra.WebColor.h"

namespace lantra {

class TLantraGradientColorStop {
public:
    bool IsHint = false;
    TLantraWebColor Color;
    TLantraCssLength Position;
    bool HasPosition = false;
    float Angle = 0;
    bool HasAngle = false;
};

class TLantraGradient {
public:
    explicit TLantraGradient(int32_t Kind);

    int32_t Kind;
    int32_t Flags = 0;
    float Angle = 180;
    std::vector<std::unique_ptr<TLantraGradientColorStop>> Stops;
    TLantraCssLength PositionX = TLantraCssLength::FromKeyword(0);
    TLantraCssLength PositionY = TLantraCssLength::FromKeyword(0);
    uint8_t Shape = 2; // 1 circle, 2 ellipse
    uint8_t SizeKeyword = 3; // 0 explicit, 1 closest-corner, 2 closest-side, 3 farthest-corner, 4 farthest-side
    TLantraCssLength RadiusX = TLantraCssLength::FromKeyword(0);
    TLantraCssLength RadiusY = TLantraCssLength::FromKeyword(0);
    float FromAngle = 0;
    uint8_t ColorSpace = 8; // oklab
    uint8_t HueMethod = 1; // shorter

    bool IsEmpty() const { return Kind == 0 || Stops.empty(); }
    bool IsLinear() const;
    bool IsRadial() const;
    bool IsConic() const;
};

class TLantraImage {
public:
    uint8_t Kind = 0; // 0 none, 1 url, 2 gradient
    std::string Url;
    std::unique_ptr<TLantraGradient> Gradient;

    bool IsNone() const;
    // Null when the token is neither none, a url nor a readable gradient.
    static std::unique_ptr<TLantraImage> FromToken(const TLantraCssToken& Token);
};

struct TLantraColorPoint {
    float Offset = 0;
    TLantraWebColor Color;
    float HintOffset = 0;
    bool HasHint = false;
};

inline TLantraColorPoint MakeColorPoint(const TLantraWebColor& Color, float Offset)
{
    return {Offset, Color, 0, false};
}

// Row-vector order, as the canvas's transforms.
struct TLantraGradientMatrix {
    float M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
};

class TLantraGradientBase {
public:
    virtual ~TLantraGradientBase() = default;

    std::vector<TLantraColorPoint> Points;
    uint8_t ColorSpace = 0;
    uint8_t HueMethod = 0;
    // Set by the SVG renderer: the gradient's points are in a unit box mapped by the matrix.
    // Only the path gradient fills read it.
    bool HasGradientTransform = false;
    TLantraGradientMatrix GradientTransform;

    void FixTransparentPoints();
};

class TLantraLinearGradientLayer : public TLantraGradientBase {
public:
    TLantraPointF StartPoint, EndPoint;
};

class TLantraRadialGradientLayer : public TLantraGradientBase {
public:
    TLantraPointF Center;
    float RadiusX = 0, RadiusY = 0;
};

class TLantraConicGradientLayer : public TLantraGradientBase {
public:
    TLantraPointF Center;
    float FromAngle = 0;
    float Radius = 0;
};

bool ParseGradientFunction(const TLantraCssToken& Token, std::unique_ptr<TLantraGradient>& Gradient);
bool BuildColorPoints(TLantraGradientBase& Layer, int32_t Kind,
                      const std::vector<std::unique_ptr<TLantraGradientColorStop>>& Stops,
                      const TLantraWebColor& CurrentColor, float LineLength);
void RepeatColorPoints(std::vector<TLantraColorPoint>& Points, float LineLength);
TLantraWebColor AverageColorOfPoints(const std::vector<TLantraColorPoint>& Points, float Period);
float LengthToFraction(const TLantraCssLength& Length, float LineLength);
void LinearGradientLine(float W, float H, float Angle, TLantraPointF& Start, TLantraPointF& End);

} // namespace lantra

#pragma once
// Small value records and enumerations passed around the whole HTML engine, and the engine's
// byte-string utilities. Records are plain values (no heap fields): the layout copies them in
// its innermost loops.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Lantra.CssKeywords.h"
#include "Rtl.Exception.h"

namespace lantra {

struct TLantraMargins {
    float Left = 0, Right = 0, Top = 0, Bottom = 0;

    float Width() const { return Left + Right; }
    float Height() const { return Top + Bottom; }
    void Clear() { Left = Right = Top = Bottom = 0; }
};

struct TLantraPosition {
    float X = 0, Y = 0, Width = 0, Height = 0;

    float Right() const { return X + Width; }
    float Bottom() const { return Y + Height; }
    // Edge-inclusive: boxes that only touch intersect.
    bool Intersects(const TLantraPosition& Other) const
    {
        return X <= Other.Right() && Right() >= Other.X && Bottom() >= Other.Y && Y <= Other.Bottom();
    }
    // Left and top edges inside, right and bottom edges outside.
    bool Contains(float PX, float PY) const { return PX >= X && PX < Right() && PY >= Y && PY < Bottom(); }
    void MoveTo(float PX, float PY)
    {
        X = PX;
        Y = PY;
    }
    void Clear() { X = Y = Width = Height = 0; }
    void Round();
    void Inflate(const TLantraMargins& M)
    {
        X -= M.Left;
        Y -= M.Top;
        Width += M.Left + M.Right;
        Height += M.Top + M.Bottom;
    }
    void Deflate(const TLantraMargins& M)
    {
        X += M.Left;
        Y += M.Top;
        Width -= M.Left + M.Right;
        Height -= M.Top + M.Bottom;
    }
};

struct TLantraPointF {
    float X = 0, Y = 0;
};
struct TLantraSizeF {
    float Width = 0, Height = 0;
};

inline TLantraPointF PointF(float X, float Y)
{
    return {X, Y};
}
inline TLantraSizeF SizeF(float Width, float Height)
{
    return {Width, Height};
}
inline TLantraPosition Position(float X, float Y, float Width, float Height)
{
    return {X, Y, Width, Height};
}

struct TLantraFontMetrics {
    float FontSize = 0;
    float Height = 0;
    float Ascent = 0;
    float Descent = 0;
    float XHeight = 0;
    float ChWidth = 0;
    float BaselineShift1 = 0;
    float BaselineShift2 = 0;
    bool Valid = false;

    bool operator==(const TLantraFontMetrics&) const = default;
    float BaseLine() const { return Descent; }
    void InitShifts()
    {
        BaselineShift1 = 0.25f * Ascent;
        BaselineShift2 = 0.35f * Ascent;
    }
};

enum TLantraCssUnits : uint8_t {
    cssUnitsNone = 0,
    cssUnitsPercentage = 1,
    cssUnitsIn = 2,
    cssUnitsCm = 3,
    cssUnitsMm = 4,
    cssUnitsEm = 5,
    cssUnitsEx = 6,
    cssUnitsPt = 7,
    cssUnitsPc = 8,
    cssUnitsPx = 9,
    cssUnitsVw = 10,
    cssUnitsVh = 11,
    cssUnitsVmin = 12,
    cssUnitsVmax = 13,
    cssUnitsRem = 14,
    cssUnitsCh = 15,
    cssUnitsFr = 16,
    cssUnitsCqw = 17,
    cssUnitsCqh = 18,
    cssUnitsCqi = 19,
    cssUnitsCqb = 20,
    cssUnitsCqmin = 21,
    cssUnitsCqmax = 22,
    cssUnitsCalc = 23
};

enum TLantraColorScheme : uint8_t { lcsAuto, lcsLight, lcsDark };
enum TLantraClickTrigger : uint8_t { lctMouseUp, lctMouseDown };

class TLantraRenderItem;

// One float of a block formatting context: its margin box in the context's coordinates, the
// depth of the constraints it was placed under and the width its first layout returned.
struct TLantraFloatedBox {
    TLantraPosition Box;
    TLantraElementFloat Float = efNone;
    TLantraElementClear Clear = ecNone;
    TLantraRenderItem* Item = nullptr;
    int32_t Depth = 0;
    float Width = 0;
};

struct TLantraMediaFeatures {
    uint8_t MediaType = 0;
    float Width = 0;
    float Height = 0;
    float DeviceWidth = 0;
    float DeviceHeight = 0;
    int32_t Color = 0;
    int32_t ColorIndex = 0;
    int32_t Monochrome = 0;
    float Resolution = 0;
    uint8_t PrefersDark = 0;

    void Clear() { *this = TLantraMediaFeatures(); }
};

struct TLantraContainingBlock {
    float Width = 0;
    uint8_t WidthKind = 2;
    float RenderWidth = 0;
    uint8_t RenderWidthKind = 2;
    float MinWidth = 0;
    uint8_t MinWidthKind = 3;
    float MaxWidth = 0;
    uint8_t MaxWidthKind = 3;
    float Height = 0;
    uint8_t HeightKind = 2;
    float MinHeight = 0;
    uint8_t MinHeightKind = 3;
    float MaxHeight = 0;
    uint8_t MaxHeightKind = 3;
    int32_t Depth = 0;
    int32_t SizeMode = 0;

    void Init() { *this = TLantraContainingBlock(); }
    TLantraContainingBlock NewWidth(int32_t Mode, float W) const
    {
        TLantraContainingBlock R = *this;
        R.RenderWidth = W - (Width - RenderWidth);
        R.Width = W;
        R.SizeMode = Mode | (SizeMode & 4);
        return R;
    }
    TLantraContainingBlock NewWidthHeight(int32_t Mode, float W, float H) const
    {
        TLantraContainingBlock R = NewWidth(Mode, W);
        R.Height = H;
        return R;
    }
};

// The last line-edge answer of one side of a formatting context: for the key y either the edge
// (Value) or, with NoFloat, the fact that no float covers that y.
struct TLantraEdgeCache {
    float Key = 0, Value = 0;
    bool Valid = false, NoFloat = false;

    void Clear() { *this = TLantraEdgeCache(); }
    void Invalidate() { Valid = NoFloat = false; }
    void SetValue(float K, float V)
    {
        Key = K;
        Value = V;
        Valid = true;
    }
};

struct TLantraBaseline {
    float Value = 0;
    int32_t Kind = 0; // 0 not set, 1 from the top edge, 2 from the bottom edge

    void Clear()
    {
        Value = 0;
        Kind = 0;
    }
    void SetValue(float V, int32_t K)
    {
        Value = V;
        Kind = K;
    }
    float OffsetFromTop(float BoxHeight) const { return Kind == 1 ? Value : BoxHeight - Value; }
    void Apply(float A, float B)
    {
        if (Kind == 1)
            Value = -A;
        else if (Kind == 2)
            Value = B;
    }
    void SetTop(float V)
    {
        Value = V;
        Kind = 1;
    }
};

struct TLantraDefValue {
    float FValue = 0;
    bool FIsDefault = true;

    bool IsDefault() const { return FIsDefault; }
    void Assign(float V)
    {
        FValue = V;
        FIsDefault = false;
    }
    float Value() const { return FValue; }
    void LimitMax(float& Size) const
    {
        if (!FIsDefault && Size > FValue) Size = FValue;
    }
};

class ELantraBinaryContent : public platform::Exception {
public:
    ELantraBinaryContent() : Exception("Binary content") {}
};

// A document that would hold more elements than a document may (each costs a few kilobytes).
class ELantraDocumentTooLarge : public platform::Exception {
public:
    explicit ELantraDocumentTooLarge(size_t Limit)
        : Exception("Document too large: more than " + std::to_string(Limit) + " elements")
    {}
};

bool IsBinaryContent(std::string_view Text);

// Byte-string utilities. Positions are 0-based byte offsets.
std::string TrimChars(std::string_view Text, std::string_view Set);
std::string LowerCaseAscii(std::string_view Text);
inline char LowerAsciiChar(char C)
{
    return (C >= 'A' && C <= 'Z') ? char(C + 32) : C;
}
// 0..15 for a hexadecimal digit of either case, -1 for any other byte.
inline int HexDigitValue(char C)
{
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
}
bool SameTextAscii(std::string_view A, std::string_view B);
bool SameTextLowered(std::string_view A, std::string_view LowerB);
// A negative Pos counts from the end (-1 is the last byte).
bool MatchesAt(std::string_view Text, int64_t Pos, std::string_view Sub);
bool SameSubstring(std::string_view Text, size_t Start, size_t Len, std::string_view Word);
int32_t KeywordIndex(std::string_view Word, std::string_view List, int32_t Default = -1, char Delimiter = ';');
inline bool IsKeyword(std::string_view Word, std::string_view List, char Delimiter = ';')
{
    return KeywordIndex(Word, List, -1, Delimiter) >= 0;
}
// Position of the Close that balances the Open at Start; npos when there is none.
size_t FindClosingBracket(std::string_view Text, size_t Start, char Open, char Close);
void SplitQuoted(std::string_view Text, std::vector<std::string>& List, std::string_view Delimiters,
                 std::string_view KeptDelimiters, std::string_view Quotes);
std::string LeadingDigits(std::string_view Text);
std::string LeadingNumber(std::string_view Text);
std::string NormalizeColorAttribute(std::string_view Text);

// Blank, LF, CR, TAB and FF: the white space of HTML attributes and CSS.
inline constexpr std::string_view WhiteSpaceChars = " \n\r\t\f";

} // namespace lantra

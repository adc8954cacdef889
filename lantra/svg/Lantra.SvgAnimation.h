/*
 * Declares the data model and entry points for working out SVG animations at a given time.
 * TLantraSvgAnimationSet owns its animations and groups through unique_ptr, while groups and the
 * per-node map refer to them by raw pointer; those addresses survive growth of the owning vectors
 * but not removal of an element. Attribute text comes in through AddAnimation, Prepare takes the
 * callbacks for colours and base values, SetTime takes the time, and the getters hand text back by
 * node and name.
 */
#pragma once
// SMIL animation of SVG documents: the value syntax (numbers with units, clock values, time lists,
// the text forms of animated values), the animation model (animate, set, animateTransform grouped
// per target attribute and evaluated at a document time) and the timeline that tells when the
// next visible change is due. Every list and count is capped, so hostile documents stay cheap.

#include "Lantra.SimpleXml.h"
#include "AffineMatrix.h"
#include "Lantra.WebColor.h"

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lantra {

using TLantraSvgNumberArray = std::vector<double>;

// The fields that hold these constants are plain uint8_t, so the compiler does not notice a
// constant from the wrong group: akSet, atRotate, cmPaced and avText are all 2.
enum : uint8_t { akAnimate = 0, akAnimateTransform = 1, akSet = 2 };
enum : uint8_t { atTranslate = 0, atScale = 1, atRotate = 2, atSkewX = 3, atSkewY = 4 };
enum : uint8_t { cmDiscrete = 0, cmLinear = 1, cmPaced = 2, cmSpline = 3 };
enum : uint8_t { avNumbers = 0, avColor = 1, avText = 2 };

// The value does not record which of its forms is in use. The kind travels beside it, as ValueKind
// or a Kind parameter, so a value must be kept together with the kind it was made for.
struct TLantraSvgAnimValue {
    TLantraSvgNumberArray Numbers;
    std::string Unit;
    TLantraWebColor Color = WebColorBlack();
    std::string Text;
};
using TLantraSvgAnimValueArray = std::vector<TLantraSvgAnimValue>;

// Value syntax.
double ClampAnimNumber(double X);
size_t AnimNumberLength(std::string_view Text, size_t Pos);
bool ParseAnimNumber(std::string_view Text, double& Value);
bool IsAnimUnit(std::string_view Unit);
bool ParseNumberList(std::string_view Text, TLantraSvgAnimValue& Value);
bool ParseClockValue(std::string_view Text, double& Seconds);
std::vector<std::string> SplitSemicolonList(std::string_view Text, size_t MaxCount);
bool ParseTimeList(std::string_view Text, TLantraSvgNumberArray& Times);
std::string FormatAnimNumber(double X);
std::string FormatAnimValue(const TLantraSvgAnimValue& Value, uint8_t Kind);

// The attributes are kept as plain strings, so an absent attribute and one with empty text look
// the same here.
struct TLantraSvgAnimSource {
    uint8_t Kind = akAnimate;
    std::string AttributeName, Type, Values, From, To, By, Dur, Begin, End, RepeatCount, RepeatDur, Fill, CalcMode,
        KeyTimes, KeySplines, Additive, Accumulate;
};

// With the defaults both coordinates follow the same cubic, so the curve is the straight line y =
// x: at curve parameter 0.25 both are 0.15625.
struct TLantraSvgSpline {
    double X1 = 0, Y1 = 0, X2 = 1, Y2 = 1;
};
using TLantraSvgSplineArray = std::vector<TLantraSvgSpline>;
double SplineEase(const TLantraSvgSpline& Spline, double X);

class TLantraSvgAnimation {
public:
    TDOMElement* Target = nullptr;
    std::string TargetId;
    std::string AttributeName;
    TLantraSvgAnimSource Source;
    uint8_t TransformType = atTranslate;
    uint8_t CalcMode = cmLinear;
    uint8_t ValueKind = avNumbers;
    TLantraSvgAnimValueArray Values;
    TLantraSvgNumberArray KeyTimes;
    TLantraSvgSplineArray KeySplines;
    TLantraSvgNumberArray Begins, Ends;
    double Dur = 0, RepeatCount = 0, RepeatDur = 0;
    bool Freeze = false, Additive = false, Accumulate = false;

    double ActiveDuration() const;
    double IntervalDuration(size_t I) const;
    bool ValueAt(double T, TLantraSvgAnimValue& Value) const;
    TLantraSvgAnimValue ValueAtProgress(double P) const;
};

TLantraSvgAnimValue InterpolateAnimValues(const TLantraSvgAnimValue& A, const TLantraSvgAnimValue& B, double T,
                                          uint8_t Kind);
bool AnimValuesEqual(const TLantraSvgAnimValue& A, const TLantraSvgAnimValue& B, uint8_t Kind);
double AnimValueDistance(const TLantraSvgAnimValue& A, const TLantraSvgAnimValue& B, uint8_t Kind, bool FirstOnly);

class TLantraSvgAnimGroup {
public:
    TDOMElement* Target = nullptr;
    std::string AttributeName;
    std::string LowerName;
    // These are borrowed pointers: destroying a group leaves its animations alive.
    std::vector<TLantraSvgAnimation*> Members;
    std::string BaseText;
    TLantraSvgAnimValue BaseValue;
    bool Active = false;
    std::string ValueText;

    void Evaluate(double T);
};

struct TLantraSvgHold {
    double Start = 0, End = 0;
    bool ChangesAtStart = false;
};
using TLantraSvgHoldArray = std::vector<TLantraSvgHold>;

// Timings hold only numbers and flags by value, with no pointer to an animation or a DOM node, so
// a timeline stays usable after the set that made it is gone.
struct TLantraSvgAnimTiming {
    TLantraSvgNumberArray Begins;
    TLantraSvgNumberArray Durations;
    double Dur = 0;
    TLantraSvgHoldArray Holds;
    bool Wraps = false;

    double HoldEnd(double P) const;
    double NextChangeTime(double T) const;
};

class TLantraSvgAnimTimeline {
public:
    std::vector<TLantraSvgAnimTiming> Timings;
    // T when something changes at T; else the next change less a microsecond; +inf when none.
    double NextEventTime(double T) const;
};

// The value entries of one animation before parsing, and how from, to and by shaped them.
struct TLantraSvgAnimEntries {
    std::vector<std::string> Texts;
    bool ToAnimation = false, ByAnimation = false, SkipFirst = false;
};

using TLantraSvgColorParser = std::function<bool(std::string_view, TLantraWebColor&)>;
using TLantraSvgBaseValueProvider = std::function<std::string(TDOMElement*, const std::string&)>;

class TLantraSvgAnimationSet {
public:
    static constexpr size_t MaxAnimations = 4096;
    static constexpr int64_t NumberBudgetStart = 1000000;

    TLantraSvgAnimation* AddAnimation(TDOMElement* Target, const std::string& TargetId,
                                      const TLantraSvgAnimSource& Source);
    // Whatever the two callbacks capture by reference must stay alive for as long as the set may
    // call them.
    void Prepare(TLantraSvgColorParser ColorParser, TLantraSvgBaseValueProvider BaseValueProvider);
    void SetTime(double T);
    bool HasTarget(TDOMElement* Node);
    bool GetAnimatedValue(TDOMElement* Node, std::string_view Name, std::string& Text);
    void ApplyAnimatedProperties(TDOMElement* Node, std::unordered_map<std::string, std::string>& Declarations);
    std::unique_ptr<TLantraSvgAnimTimeline> GetTimeline() const;

    bool PrepareAnimation(TLantraSvgAnimation& A);
    bool ParseValue(const TLantraSvgAnimation& A, const std::string& Text, uint8_t Kind, TLantraSvgAnimValue& Value);

    std::vector<std::unique_ptr<TLantraSvgAnimation>> Animations;
    std::vector<std::unique_ptr<TLantraSvgAnimGroup>> Groups;
    // The lists point at objects owned by Groups, so emptying Groups means emptying this map as
    // well.
    std::unordered_map<TDOMElement*, std::vector<TLantraSvgAnimGroup*>> GroupsByNode;
    // Signed, so taking off more than is left gives a negative number instead of wrapping round to
    // a huge one.
    int64_t NumberBudget = 0;
    TLantraSvgColorParser ColorParser;
    TLantraSvgBaseValueProvider BaseValueProvider;

private:
    bool CollectEntries(TLantraSvgAnimation& A, TLantraSvgAnimEntries& E) const;
    uint8_t ChooseValueKind(const TLantraSvgAnimation& A, const std::string& N, const TLantraSvgAnimEntries& E) const;
    bool ParseValues(TLantraSvgAnimation& A, const TLantraSvgAnimEntries& E);
    const std::vector<TLantraSvgAnimGroup*>* GroupsOf(TDOMElement* Node);
    TDOMElement* FLastNode = nullptr;
    // Points at a list of the type GroupsByNode stores. An unordered_map keeps such addresses
    // through a rehash but not through erase or clear, so this pair has to be reset along with the
    // map.
    const std::vector<TLantraSvgAnimGroup*>* FLastGroups = nullptr;
};

} // namespace lantra

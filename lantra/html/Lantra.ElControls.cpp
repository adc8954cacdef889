#include "Lantra.ElControls.h"

#include <charconv>
#include <cmath>

#include "Lantra.Container.h"
#include "Lantra.CssProperties.h"
#include "Lantra.Document.h"
#include "Lantra.ElTextInput.h"
#include "Lantra.RenderItem.h"
#include "Lantra.StringId.h"

namespace lantra {

namespace {

// True while the click of a check box or radio button bubbles, so an enclosing label does not
// toggle the control a second time.
bool InClickBubble = false;

struct TBubbleGuard {
    TBubbleGuard() { InClickBubble = true; }
    ~TBubbleGuard() { InClickBubble = false; }
};

std::string TrimControlBytes(const std::string& S)
{
    size_t B = 0, E = S.size();
    while (B < E && static_cast<unsigned char>(S[B]) <= 32) ++B;
    while (E > B && static_cast<unsigned char>(S[E - 1]) <= 32) --E;
    return S.substr(B, E - B);
}

TLantraElCheckbox* FirstControlIn(const TLantraElement* E)
{
    for (TLantraElement* C : E->Children()) {
        if (auto* Box = dynamic_cast<TLantraElCheckbox*>(C)) return Box;
        if (TLantraElCheckbox* Inner = FirstControlIn(C)) return Inner;
    }
    return nullptr;
}

} // namespace

void TLantraElCheckbox::SetChecked(bool On)
{
    FChecked = On;
    SetPseudoClass(lsid_checked, On);
}

void TLantraElCheckbox::ParseAttributes()
{
    if (HasAttr("checked")) SetChecked(true);
    if (HasAttr("disabled")) SetPseudoClass(lsid_disabled, true);
    TLantraHtmlTag::ParseAttributes();
}

void TLantraElCheckbox::Toggle()
{
    if (!IsDisabled()) SetChecked(!FChecked);
}

bool TLantraElCheckbox::OnClick()
{
    Toggle();
    TBubbleGuard G;
    return TLantraHtmlTag::OnClick();
}

std::string TLantraElCheckbox::DumpName() const
{
    return std::string("input type=\"checkbox\"") + (FChecked ? " checked" : "");
}

std::string TLantraElRadio::DumpName() const { return std::string("input type=\"radio\"") + (FChecked ? " checked" : ""); }

void TLantraElRadio::SelectRadio()
{
    if (IsDisabled() || FChecked) return;
    UncheckGroup();
    SetChecked(true);
}

void TLantraElRadio::UncheckGroup()
{
    const std::string Name = Attr("name");
    if (Name.empty()) return;
    TLantraElement* Root = this;
    while (Root->TagId() != lsid_form && Root->Parent()) Root = Root->Parent();
    std::vector<TLantraElement*> Stack(Root->Children().rbegin(), Root->Children().rend());
    while (!Stack.empty()) {
        TLantraElement* E = Stack.back();
        Stack.pop_back();
        if (E->TagId() == lsid_form) continue;
        if (auto* R = dynamic_cast<TLantraElRadio*>(E); R && R != this && R->Attr("name") == Name) R->SetChecked(false);
        Stack.insert(Stack.end(), E->Children().rbegin(), E->Children().rend());
    }
}

bool TLantraElRadio::OnClick()
{
    SelectRadio();
    TBubbleGuard G;
    return TLantraHtmlTag::OnClick();
}

TLantraElCheckbox* TLantraElLabel::FindLabelControl() const { return FirstControlIn(this); }

bool TLantraElLabel::OnClick()
{
    if (!InClickBubble) {
        TLantraElement* Target = nullptr;
        const std::string For = Attr("for");
        if (!For.empty() && Document()) Target = Document()->GetElementById(For);
        if (!Target) Target = FindLabelControl();
        if (auto* R = dynamic_cast<TLantraElRadio*>(Target)) R->SelectRadio();
        else if (auto* C = dynamic_cast<TLantraElCheckbox*>(Target)) C->Toggle();
    }
    return TLantraHtmlTag::OnClick();
}

void TLantraElButton::ParseAttributes()
{
    if (HasAttr("disabled")) SetPseudoClass(lsid_disabled, true);
    TLantraHtmlTag::ParseAttributes();
}

bool TLantraElButton::OnClick() { return IsDisabled() ? true : TLantraHtmlTag::OnClick(); }

std::string TLantraElButton::Caption() const
{
    std::string T;
    GetText(T);
    return TrimControlBytes(T);
}

void TLantraElButton::GetContentSize(TLantraSizeF& Size, float)
{
    std::string Text = Caption();
    if (Text.empty()) Text = "Button";
    TLantraContainer* C = GetContainer();
    if (Css().TextTransform != 0 && C) C->TransformText(Text, Css().TextTransform);
    Size.Width = C && Css().Font ? C->TextWidth(Text, Css().Font) : float(Text.size()) * Css().FontMetrics.ChWidth;
    Size.Height = Css().UsedLineHeight();
}

void TLantraElInputButton::GetText(std::string& Text) const
{
    if (HasAttr("value")) {
        Text += Attr("value");
        return;
    }
    const std::string Type = LowerCaseAscii(Attr("type"));
    if (Type == "reset") Text += "Reset";
    else if (Type != "button") Text += "Submit";
}

// ---- range ----

float TLantraElRange::NumberAttribute(const std::string& Name, float Default) const
{
    const std::string T = TrimChars(Attr(Name), WhiteSpaceChars);
    size_t N = 0;
    while (N < T.size() && ((T[N] >= '0' && T[N] <= '9') || T[N] == '.')) ++N;
    if (N == 0) return Default;
    float V = 0;
    const auto R = std::from_chars(T.data(), T.data() + N, V);
    if (R.ec != std::errc() || R.ptr != T.data() + N || !std::isfinite(V)) return Default;
    return V;
}

void TLantraElRange::ParseAttributes()
{
    if (HasAttr("disabled")) SetPseudoClass(lsid_disabled, true);
    Min = NumberAttribute("min", 0);
    Max = NumberAttribute("max", 100);
    if (Max < Min) Max = Min;
    AnyStep = SameTextAscii(TrimChars(Attr("step"), WhiteSpaceChars), "any");
    Step = NumberAttribute("step", 1);
    if (Step <= 0) Step = 1;
    Value = NumberAttribute("value", Min + (Max - Min) * 0.5f);
    Normalize();
    TLantraHtmlTag::ParseAttributes();
}

void TLantraElRange::Normalize()
{
    Value = std::clamp(Value, Min, Max);
    if (!AnyStep) {
        const double Q = (double(Value) - Min) / Step;
        if (std::fabs(Q) < 1e9) {
            Value = float(Min + std::nearbyint(Q) * Step);
            if (Value > Max) Value = float(Min + std::trunc((double(Max) - Min) / Step) * Step);
        }
    }
    Value = std::clamp(Value, Min, Max);
}

float TLantraElRange::KeyStep() const
{
    if (!AnyStep) return Step;
    const float S = (Max - Min) / 100;
    return S > 0 ? S : 1;
}

float TLantraElRange::ToLocalX(float X) const
{
    // Render items give content boxes relative to their parent; sum them up to the root.
    const TLantraRenderItem* R = FirstRender();
    for (const TLantraRenderItem* I = R; I; I = I->Parent()) X -= I->Pos.X;
    return X;
}

void TLantraElRange::SetFromPosition(float X)
{
    const TLantraRenderItem* R = FirstRender();
    if (!R) return;
    const float Radius = R->Pos.Height * 0.5f;
    const float Track = R->Pos.Width - 2 * Radius;
    if (Track <= 0) return;
    const float F = std::clamp((X - Radius) / Track, 0.0f, 1.0f);
    Value = Min + F * (Max - Min);
    Normalize();
}

bool TLantraElRange::OnLButtonDown()
{
    if (IsDisabled() || !Document()) return false;
    Document()->SetFocusedElement(this);
    SetFromPosition(ToLocalX(Document()->PressX()));
    return true;
}

bool TLantraElRange::OnMouseDrag(float X, float)
{
    if (IsDisabled()) return false;
    SetFromPosition(ToLocalX(X));
    return true;
}

bool TLantraElRange::OnKeyDown(uint16_t Key, int32_t)
{
    if (IsDisabled()) return false;
    switch (Key) {
    case 33: Value += (Max - Min) / 10; break;
    case 34: Value -= (Max - Min) / 10; break;
    case 35: Value = Max; break;
    case 36: Value = Min; break;
    case 37: case 40: Value -= KeyStep(); break;
    case 38: case 39: Value += KeyStep(); break;
    default: return false;
    }
    Normalize();
    return true;
}

// ---- progress and meter ----

float TLantraElProgress::NumberAttr(const std::string& Name, float Default, bool& Found) const
{
    Found = false;
    const std::string T = TrimChars(Attr(Name), WhiteSpaceChars);
    const std::string N = LeadingNumber(T);
    if (N.empty()) return Default;
    float V = 0;
    const auto R = std::from_chars(N.data(), N.data() + N.size(), V);
    if (R.ec != std::errc() || R.ptr != N.data() + N.size() || !std::isfinite(V)) return Default;
    Found = true;
    return V;
}

bool TLantraElProgress::Fraction(float& F) const
{
    bool Found = false;
    float Max = NumberAttr("max", 1, Found);
    if (Max <= 0) Max = 1;
    const float Value = NumberAttr("value", 0, Found);
    F = Found ? Value / Max : 0;
    return Found;
}

void TLantraElMeter::Values(float& Fraction, TLantraMeterLevel& Level) const
{
    bool F = false;
    const float Min = NumberAttr("min", 0, F);
    const float Max = std::max(Min, NumberAttr("max", 1, F));
    const float Value = std::clamp(NumberAttr("value", 0, F), Min, Max);
    const float Low = std::clamp(NumberAttr("low", Min, F), Min, Max);
    const float High = std::clamp(NumberAttr("high", Max, F), Low, Max);
    const float Optimum = std::clamp(NumberAttr("optimum", (Min + Max) / 2, F), Min, Max);
    Fraction = Max > Min ? (Value - Min) / (Max - Min) : 0;
    Level = MeterColor(Value, Low, High, Optimum);
}

TLantraMeterLevel MeterColor(float Value, float Low, float High, float Optimum)
{
    if (Optimum < Low) return Value <= Low ? mlGreen : Value <= High ? mlYellow : mlRed;
    if (Optimum > High) return Value >= High ? mlGreen : Value >= Low ? mlYellow : mlRed;
    return Value >= Low && Value <= High ? mlGreen : mlYellow;
}

float FillBarWidth(float BoxWidth, float Fraction, float Radius)
{
    if (Fraction <= 0) return 0;
    return std::min(BoxWidth, std::max(BoxWidth * std::min(Fraction, 1.0f), 2 * Radius));
}

std::unique_ptr<TLantraElement> NewControlElement(const std::string& Tag, const std::map<std::string, std::string>* Attributes,
                                                  TLantraDocument* D)
{
    if (Tag == "label") return std::make_unique<TLantraElLabel>(D);
    if (Tag == "button") return std::make_unique<TLantraElButton>(D);
    if (Tag == "textarea") return std::make_unique<TLantraElTextArea>(D);
    if (Tag == "progress") return std::make_unique<TLantraElProgress>(D);
    if (Tag == "meter") return std::make_unique<TLantraElMeter>(D);
    if (Tag != "input") return nullptr;
    std::string Type;
    if (Attributes)
        if (const auto It = Attributes->find("type"); It != Attributes->end()) Type = LowerCaseAscii(It->second);
    if (Type == "checkbox") return std::make_unique<TLantraElCheckbox>(D);
    if (Type == "radio") return std::make_unique<TLantraElRadio>(D);
    if (Type == "range") return std::make_unique<TLantraElRange>(D);
    if (Type == "submit" || Type == "button" || Type == "reset") return std::make_unique<TLantraElInputButton>(D);
    if (Type.empty() || IsKeyword(Type, "text;password;search;email;url;tel;number")) return std::make_unique<TLantraElTextInput>(D);
    return nullptr;
}

} // namespace lantra

/*
 * Holds the state changes, input handling, sizing and painting of the form controls, and the
 * factory that picks a control class for a tag. Check boxes, radio buttons and the range input
 * parse their attributes into fields, while progress and meter read theirs at each paint. A click
 * reaches a control directly or through a label, and the shared flag InClickBubble keeps one click
 * from acting on both routes. Each Draw here first gets a canvas and a box from DrawControlBase
 * and paints nothing without a canvas. Changes to the range value end in Normalize, which keeps it
 * between Min and Max.
 */
#include "Lantra.ElControls.h"

#include <charconv>
#include <cmath>

#include "Lantra.Background.h"
#include "Lantra.Borders.h"
#include "Lantra.Canvas.h"
#include "Lantra.Container.h"
#include "Lantra.CssProperties.h"
#include "Lantra.Document.h"
#include "Lantra.ElControlHost.h"
#include "Lantra.ElTextInput.h"
#include "Lantra.RenderInline.h"
#include "Lantra.RenderItem.h"
#include "Lantra.StringId.h"
#include "Lantra.Style.h"

namespace lantra {

namespace {

// True while the click of a check box or radio button bubbles, so an enclosing label does not
// toggle the control a second time.
bool InClickBubble = false;

// Ties the flag to a scope, so it is cleared even if a handler throws. It clears the flag rather
// than restoring the earlier value, so guards are not meant to nest.
struct TBubbleGuard {
    TBubbleGuard() { InClickBubble = true; }
    ~TBubbleGuard() { InClickBubble = false; }
};

std::string TrimControlBytes(const std::string& S)
{
    // The casts to unsigned char matter: where char is signed, the bytes of a UTF-8 letter are
    // negative and would count as <= 32. For an all-blank string B meets E and the result is
    // empty.
    size_t B = 0, E = S.size();
    while (B < E && static_cast<unsigned char>(S[B]) <= 32) ++B;
    while (E > B && static_cast<unsigned char>(S[E - 1]) <= 32) --E;
    return S.substr(B, E - B);
}

// Depth-first search in document order: each child is tested before its own subtree. Radio buttons
// match too, since their class derives from the check box. Returns null if there is none below E.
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
    // FChecked is what Draw and DumpName read, the pseudo-class is what style rules match; both
    // change here together so the two cannot disagree.
    FChecked = On;
    SetPseudoClass(lsid_checked, On);
}

void TLantraElCheckbox::ParseAttributes()
{
    // The presence of the attribute counts, not its value: checked="false" still checks the box.
    if (HasAttr("checked")) SetChecked(true);
    if (HasAttr("disabled")) SetPseudoClass(lsid_disabled, true);
    TLantraHtmlTag::ParseAttributes();
}

void TLantraElCheckbox::Toggle()
{
    // The disabled test sits here rather than in OnClick, so that a click passed on by a label
    // respects it as well.
    if (!IsDisabled()) SetChecked(!FChecked);
}

bool TLantraElCheckbox::OnClick()
{
    Toggle();
    // The guard lives until the base call has returned. Without it a label around the box would
    // see the bubbling click and toggle again, undoing the change just made.
    TBubbleGuard G;
    return TLantraHtmlTag::OnClick();
}

std::string TLantraElCheckbox::DumpName() const
{
    return std::string("input type=\"checkbox\"") + (FChecked ? " checked" : "");
}

std::string TLantraElRadio::DumpName() const
{
    return std::string("input type=\"radio\"") + (FChecked ? " checked" : "");
}

void TLantraElRadio::SelectRadio()
{
    // A selected radio button stays selected when clicked again; it is cleared when another member
    // of its group is selected.
    if (IsDisabled() || FChecked) return;
    UncheckGroup();
    SetChecked(true);
}

void TLantraElRadio::UncheckGroup()
{
    const std::string Name = Attr("name");
    // Without a name there is no group, so selecting such a button leaves all others alone.
    if (Name.empty()) return;
    // The search starts at the nearest enclosing form, or at the topmost ancestor if there is no
    // form.
    TLantraElement* Root = this;
    while (Root->TagId() != lsid_form && Root->Parent()) Root = Root->Parent();
    // An explicit stack replaces recursion, so deep nesting costs no call stack. Children are
    // pushed in reverse and therefore popped in document order.
    std::vector<TLantraElement*> Stack(Root->Children().rbegin(), Root->Children().rend());
    while (!Stack.empty()) {
        TLantraElement* E = Stack.back();
        Stack.pop_back();
        // Radio buttons in another form make up their own groups, even under the same name, so its
        // whole subtree is skipped. This also keeps a button outside any form from clearing those
        // inside one.
        if (E->TagId() == lsid_form) continue;
        // SetChecked is called directly, without the disabled test, so a disabled member also
        // loses its mark and the group keeps a single selection.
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

TLantraElCheckbox* TLantraElLabel::FindLabelControl() const
{
    return FirstControlIn(this);
}

bool TLantraElLabel::OnClick()
{
    // When the click came up from a check box or radio button, that control has already changed,
    // so the label just passes the click on.
    if (!InClickBubble) {
        TLantraElement* Target = nullptr;
        const std::string For = Attr("for");
        if (!For.empty() && Document()) Target = Document()->GetElementById(For);
        // The first control inside the label serves both when there is no "for" attribute and when
        // its id matches no element. An id that finds some other kind of element does not fall
        // back; both casts below then fail and nothing changes.
        if (!Target) Target = FindLabelControl();
        // The radio test must come first: a radio button is also a TLantraElCheckbox, and Toggle
        // would switch off one that is already selected.
        if (auto* R = dynamic_cast<TLantraElRadio*>(Target))
            R->SelectRadio();
        else if (auto* C = dynamic_cast<TLantraElCheckbox*>(Target))
            C->Toggle();
    }
    return TLantraHtmlTag::OnClick();
}

void TLantraElButton::ParseAttributes()
{
    if (HasAttr("disabled")) SetPseudoClass(lsid_disabled, true);
    TLantraHtmlTag::ParseAttributes();
}

bool TLantraElButton::OnClick()
{
    // A disabled button returns true without calling the base, so the click ends here and does not
    // bubble to its ancestors.
    return IsDisabled() ? true : TLantraHtmlTag::OnClick();
}

std::string TLantraElButton::Caption() const
{
    std::string T;
    // GetText is virtual: for input buttons it yields the value attribute or a default by type,
    // for button elements the text of their content.
    GetText(T);
    return TrimControlBytes(T);
}

void TLantraElButton::GetContentSize(TLantraSizeF& Size, float)
{
    std::string Text = Caption();
    if (Text.empty()) Text = "Button";
    TLantraContainer* C = GetContainer();
    // Draw applies the same transform before it paints; measuring the untransformed text would
    // give upper-cased captions the wrong width.
    if (Css().TextTransform != TLantraTextTransform::None && C) C->TransformText(Text, Css().TextTransform);
    // Without a container or font the width is an estimate of one ChWidth per byte, so 6 ASCII
    // letters at a ChWidth of 8 give 48.
    Size.Width = C && Css().Font ? C->TextWidth(Text, Css().Font) : float(Text.size()) * Css().FontMetrics.ChWidth;
    Size.Height = Css().UsedLineHeight();
}

void TLantraElInputButton::GetText(std::string& Text) const
{
    // A value attribute that is present but empty still wins, which leaves the text empty instead
    // of falling back to "Submit".
    if (HasAttr("value")) {
        Text += Attr("value");
        return;
    }
    // Type "button" has no default text; anything else but "reset" gets "Submit".
    const std::string Type = LowerCaseAscii(Attr("type"));
    if (Type == "reset")
        Text += "Reset";
    else if (Type != "button")
        Text += "Submit";
}

// ---- range ----

float TLantraElRange::NumberAttribute(const std::string& Name, float Default) const
{
    // Reads the leading run of digits and points, so "12px" gives 12. The run must then parse as a
    // whole: "1.2.3" gives Default because from_chars stops at the second point. Empty and
    // overflowing input give Default too.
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
    // The order matters: the default of Value is the midpoint of Min and Max (10 and 20 give 15),
    // and Normalize needs Min <= Max for std::clamp and a Step above 0 to divide by.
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

// Brings Value into Min..Max and, unless AnyStep is set, onto the grid of steps that starts at
// Min. Needs Min <= Max and Step > 0, as ParseAttributes leaves them.
void TLantraElRange::Normalize()
{
    Value = std::clamp(Value, Min, Max);
    if (!AnyStep) {
        const double Q = (double(Value) - Min) / Step;
        // With a billion steps or more between Min and Value the snapping is skipped and the value
        // is just clamped.
        if (std::fabs(Q) < 1e9) {
            Value = float(Min + std::nearbyint(Q) * Step);
            // Rounding can land past Max. With Min 0, Max 11 and Step 4, a value of 11 is 2.75
            // steps, rounds to 3 and gives 12; the last grid point that fits is 2 * 4 = 8.
            if (Value > Max) Value = float(Min + std::trunc((double(Max) - Min) / Step) * Step);
        }
    }
    Value = std::clamp(Value, Min, Max);
}

float TLantraElRange::KeyStep() const
{
    if (!AnyStep) return Step;
    // With step "any" a key moves a hundredth of the range, 0.01 for 0..1. An empty range gives 1,
    // which Normalize then clamps away.
    const float S = (Max - Min) / 100;
    return S > 0 ? S : 1;
}

float TLantraElRange::ToLocalX(float X) const
{
    // The origin the text fields use too: inside tables and scrolled boxes the render items'
    // summed positions are not where the slider is drawn.
    const TLantraRenderItem* R = FirstRender();
    return R ? X - ParentContentOrigin(*R).X - R->Pos.X : X;
}

void TLantraElRange::SetFromPosition(float X)
{
    const TLantraRenderItem* R = FirstRender();
    if (!R) return;
    // The thumb's radius is half the height and its centre travels between one radius from each
    // end, as Draw places it; change both together. In a box of 160 by 16 the track is 144, so X =
    // 80 gives F = 72 / 144 = 0.5.
    const float Radius = R->Pos.Height * 0.5f;
    const float Track = R->Pos.Width - 2 * Radius;
    // A box no wider than the thumb has no track to divide by, so the value stays as it is.
    if (Track <= 0) return;
    const float F = std::clamp((X - Radius) / Track, 0.0f, 1.0f);
    Value = Min + F * (Max - Min);
    Normalize();
}

bool TLantraElRange::OnLButtonDown()
{
    if (IsDisabled() || !Document()) return false;
    Document()->SetFocusedElement(this);
    // The press itself already moves the thumb; OnMouseDrag then goes on with the same mapping.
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
    // Each handled key changes Value freely, even past the ends, and Normalize below corrects it.
    // Other keys return false with the value untouched.
    switch (Key) {
    case 33:
        Value += (Max - Min) / 10;
        break;
    case 34:
        Value -= (Max - Min) / 10;
        break;
    case 35:
        Value = Max;
        break;
    case 36:
        Value = Min;
        break;
    case 37:
    case 40:
        Value -= KeyStep();
        break;
    case 38:
    case 39:
        Value += KeyStep();
        break;
    default:
        return false;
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
    // Found is set just on full success, so a missing, malformed or overflowing attribute looks
    // the same to the caller: Default and false.
    Found = true;
    return V;
}

bool TLantraElProgress::Fraction(float& F) const
{
    bool Found = false;
    float Max = NumberAttr("max", 1, Found);
    if (Max <= 0) Max = 1;
    // This call overwrites Found, so a missing value alone makes the bar indeterminate, whatever
    // max says. A value above max gives a share over 1, which FillBarWidth caps.
    const float Value = NumberAttr("value", 0, Found);
    F = Found ? Value / Max : 0;
    return Found;
}

void TLantraElMeter::Values(float& Fraction, TLantraMeterLevel& Level) const
{
    bool F = false;
    const float Min = NumberAttr("min", 0, F);
    // Each bound is forced into order before the next line uses it, because std::clamp requires
    // its lower limit not to exceed the upper. With 0..10, low 8 and high 3, High becomes 8. The
    // flag F is not used here: each missing attribute simply takes its default.
    const float Max = std::max(Min, NumberAttr("max", 1, F));
    const float Value = std::clamp(NumberAttr("value", 0, F), Min, Max);
    const float Low = std::clamp(NumberAttr("low", Min, F), Min, Max);
    const float High = std::clamp(NumberAttr("high", Max, F), Low, Max);
    const float Optimum = std::clamp(NumberAttr("optimum", (Min + Max) / 2, F), Min, Max);
    Fraction = Max > Min ? (Value - Min) / (Max - Min) : 0;
    Level = MeterColor(Value, Low, High, Optimum);
}

// The zone that holds the optimum is green, the one next to it yellow and the far one red. With
// low 30, high 70 and optimum 90, a value of 80 is green, 50 yellow and 10 red. An optimum in the
// middle zone leaves both outer ones yellow, so red does not occur.
TLantraMeterLevel MeterColor(float Value, float Low, float High, float Optimum)
{
    if (Optimum < Low) return Value <= Low ? mlGreen : Value <= High ? mlYellow : mlRed;
    if (Optimum > High) return Value >= High ? mlGreen : Value >= Low ? mlYellow : mlRed;
    return Value >= Low && Value <= High ? mlGreen : mlYellow;
}

float FillBarWidth(float BoxWidth, float Fraction, float Radius)
{
    if (Fraction <= 0) return 0;
    // A share of 0.02 of a 100 wide box with radius 8 gives max(2, 16) = 16, just enough for both
    // round ends. The outer min wins in a box narrower than that.
    return std::min(BoxWidth, std::max(BoxWidth * std::min(Fraction, 1.0f), 2 * Radius));
}

// ---- painting ----

namespace {

TLantraWebColor Rgb(int R, int G, int B)
{
    return MakeWebColor(R, G, B, 255);
}

TLantraCornerRadii EqualRadii(float R)
{
    return {R, R, R, R, R, R, R, R};
}

// Fill and border of a check box or radio button.
void CheckColors(bool Checked, bool Disabled, TLantraWebColor& Fill, TLantraWebColor& Border)
{
    if (Checked) {
        Fill = Disabled ? Rgb(140, 140, 140) : Rgb(0, 112, 201);
        Border = Disabled ? Rgb(120, 120, 120) : Rgb(0, 97, 169);
    } else {
        Fill = Disabled ? Rgb(160, 160, 160) : Rgb(192, 192, 192);
        Border = Disabled ? Rgb(140, 140, 140) : Rgb(160, 160, 160);
    }
}

} // namespace

void TLantraElCheckbox::Draw(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item, float X,
                             float Y)
{
    TLantraPosition B;
    TLantraCanvas* C = DrawControlBase(Canvas, Clip, Item, X, Y, B);
    if (!C) return;
    TLantraWebColor Fill, Border;
    CheckColors(FChecked, IsDisabled(), Fill, Border);
    // The shapes are laid out on a grid of 24 units across the box, so they scale with it; at 16
    // pixels a unit is 2/3 of a pixel.
    const float U = B.Width / 24;
    const TLantraCornerRadii R = EqualRadii(4 * U);
    // The border is a full shape with the fill painted over it one unit further in, so the order
    // of the two calls makes the ring.
    C->FillRoundRectRadii(B.X + 2.5f * U, B.Y + 2.5f * U, B.Width - 5 * U, B.Height - 5 * U, R, Border);
    C->FillRoundRectRadii(B.X + 3.5f * U, B.Y + 3.5f * U, B.Width - 7 * U, B.Height - 7 * U, R, Fill);
    if (!FChecked) return;
    // Three points as x, y pairs; the count handed to DrawPolyline is the 6 floats, not the
    // points.
    const float Mark[6] = {B.X + 7 * U, B.Y + 12 * U, B.X + 10 * U, B.Y + 15 * U, B.X + 17 * U, B.Y + 8 * U};
    C->DrawPolyline(Mark, 6, Rgb(255, 255, 255), 2 * U);
}

void TLantraElRadio::Draw(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item, float X, float Y)
{
    TLantraPosition B;
    TLantraCanvas* C = DrawControlBase(Canvas, Clip, Item, X, Y, B);
    if (!C) return;
    TLantraWebColor Fill, Border;
    CheckColors(FChecked, IsDisabled(), Fill, Border);
    const float U = B.Width / 24, Cx = B.X + B.Width / 2, Cy = B.Y + B.Height / 2;
    // Painted from large to small around one centre: border, fill, then the white dot if checked.
    auto Circle = [&](float R, const TLantraWebColor& Color) { C->FillEllipse(Cx - R, Cy - R, 2 * R, 2 * R, Color); };
    Circle(9.5f * U, Border);
    Circle(8.5f * U, Fill);
    if (FChecked) Circle(4 * U, Rgb(255, 255, 255));
}

void TLantraElButton::Draw(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item, float X,
                           float Y)
{
    TLantraPosition Content;
    TLantraCanvas* C = DrawControlBase(Canvas, Clip, Item, X, Y, Content);
    if (!C) return;
    const TLantraCssProperties& S = Css();
    // The frame covers the padding box, while Content is kept for left and right aligned text.
    TLantraPosition Pad = Content;
    Pad.Inflate(Item->Paddings);
    const bool Border = HasAuthorBorder(), Background = HasAuthorBackground(), Disabled = IsDisabled();
    TLantraWebColor Fill = Rgb(239, 239, 239), Frame = Rgb(185, 185, 185), Text = S.Color;
    // Disabled is tested first so that pointer states cannot change its look, and active before
    // hover because a pressed button is usually hovered as well.
    if (Disabled) {
        if (Background && S.Background) Fill = S.Background->Color;
        Frame = Border ? S.Borders.Left.Color : Rgb(206, 206, 206);
        Text = Rgb(169, 169, 169);
    } else if (HasState(lsid_active)) {
        Fill = Rgb(200, 200, 200);
        Frame = Rgb(150, 150, 150);
    } else if (HasState(lsid_hover)) {
        Fill = Rgb(228, 228, 228);
        Frame = Rgb(170, 170, 170);
    }
    // An author's border or background replaces the built-in frame, so the hover and active
    // colours show on unstyled buttons alone. A disabled button gets the frame in any case,
    // keeping the author's colours where they are set.
    if ((!Border && !Background) || Disabled) {
        const TLantraCornerRadii R = ControlRadii(2, Pad);
        const float W = ControlFrameWidth();
        C->FillRoundRectRadii(Pad.X, Pad.Y, Pad.Width, Pad.Height, R, Frame);
        C->FillRoundRectRadii(Pad.X + W, Pad.Y + W, Pad.Width - 2 * W, Pad.Height - 2 * W, R, Fill);
    }
    std::string Caption = this->Caption();
    if (Caption.empty() && !Border && !Background) Caption = "Button";
    TLantraContainer* Host = GetContainer();
    if (Caption.empty() || !Host || !S.Font) return;
    if (S.TextTransform != TLantraTextTransform::None) Host->TransformText(Caption, S.TextTransform);
    const float Tw = Host->TextWidth(Caption, S.Font);
    float Tx = Pad.X + (Pad.Width - Tw) / 2;
    // The caption is centred unless text-align is declared on the button itself; an alignment
    // inherited from the surroundings does not move it.
    if (OwnStyle().GetProperty(lsid_text_align)) {
        switch (S.TextAlign) {
        case TLantraTextAlign::Left:
        case TLantraTextAlign::Justify:
        case TLantraTextAlign::WebkitLeft:
            Tx = Content.X;
            break;
        case TLantraTextAlign::Right:
        case TLantraTextAlign::WebkitRight:
            Tx = Content.Right() - Tw;
            break;
        default:
            break;
        }
    }
    Tx += S.TextIndent.CalcValue(Pad.Width);
    const float Ty = Pad.Y + (Pad.Height - S.FontMetrics.Height) / 2;
    C->DrawText(Caption, S.Font, Text, Tx, Ty, Pad.Width, Pad.Height);
}

void TLantraElRange::Draw(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item, float X, float Y)
{
    TLantraPosition B;
    TLantraCanvas* C = DrawControlBase(Canvas, Clip, Item, X, Y, B);
    if (!C) return;
    const bool Disabled = IsDisabled();
    // T is the thumb's radius and U the thickness of the track, a quarter of the height but at
    // least 2. A height of 16 gives 8 and 4.
    const float T = B.Height * 0.5f, U = std::max(B.Height * 0.25f, 2.0f), Mid = B.Y + T, Top = Mid - U / 2;
    const float Usable = std::max(B.Width - 2 * T, 0.0f);
    // The test for Max > Min avoids dividing by zero; an empty range puts the thumb at the left
    // end.
    const float F = Max > Min ? std::clamp((Value - Min) / (Max - Min), 0.0f, 1.0f) : 0;
    const float G = B.X + T + F * Usable;
    C->FillRoundRect(B.X, Top, B.Width, U, U / 2, Disabled ? Rgb(220, 220, 220) : Rgb(200, 200, 200));
    // The filled part ends at the thumb's centre, where the thumb painted next covers its end.
    if (G - B.X > 0) C->FillRoundRect(B.X, Top, G - B.X, U, U / 2, Disabled ? Rgb(190, 190, 190) : Rgb(0, 112, 201));
    C->FillEllipse(G - T, Mid - T, 2 * T, 2 * T, Disabled ? Rgb(190, 190, 190) : Rgb(150, 150, 150));
    if (T > 1)
        C->FillEllipse(G - (T - 1), Mid - (T - 1), 2 * (T - 1), 2 * (T - 1),
                       Disabled ? Rgb(235, 235, 235) : Rgb(255, 255, 255));
}

void FillBar(TLantraCanvas& Canvas, const TLantraPosition& Box, const TLantraWebColor& Color, float Fraction,
             float Radius)
{
    const float W = FillBarWidth(Box.Width, Fraction, Radius);
    if (W > 0) Canvas.FillRoundRect(Box.X, Box.Y, W, Box.Height, Radius, Color);
}

void TLantraElProgress::Draw(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item, float X,
                             float Y)
{
    TLantraPosition B;
    TLantraCanvas* C = DrawControlBase(Canvas, Clip, Item, X, Y, B);
    if (!C) return;
    C->FillRoundRect(B.X, B.Y, B.Width, B.Height, B.Height / 2, Rgb(230, 230, 230));
    // Stripes outside the area being painted change no pixel.
    TLantraPosition Visible = B;
    // A clip of zero width and height stands for no limit, and the whole box counts as visible.
    if (Clip.Width > 0 || Clip.Height > 0) {
        const float L = std::max(B.X, Clip.X), R = std::min(B.Right(), Clip.Right());
        Visible.X = L;
        Visible.Width = R - L;
    }
    DrawBar(*C, B, Visible.X, Visible.Right());
}

void TLantraElProgress::DrawBar(TLantraCanvas& C, const TLantraPosition& B, float VisibleLeft, float VisibleRight)
{
    const TLantraWebColor Accent = Rgb(0, 112, 201);
    const float Radius = B.Height / 2;
    float F = 0;
    if (Fraction(F)) {
        FillBar(C, B, Accent, F, Radius);
        return;
    }
    // Saves the state before the clip is set; its destructor also restores it on the early return
    // for thin bars below.
    TLantraSavedCanvas Saved(C);
    // K is the usual control point distance with which a cubic curve approximates a quarter
    // circle. The path is a rounded box that clips the stripes to the track's shape.
    const float R = std::min(B.Width, B.Height) / 2, K = R * 0.5522847498f;
    const float L = B.X, T = B.Y, Rt = B.Right(), Bt = B.Bottom();
    C.BeginPath();
    C.MoveTo(L + R, T);
    C.LineTo(Rt - R, T);
    C.CurveTo(Rt - R + K, T, Rt, T + R - K, Rt, T + R);
    C.LineTo(Rt, Bt - R);
    C.CurveTo(Rt, Bt - R + K, Rt - R + K, Bt, Rt - R, Bt);
    C.LineTo(L + R, Bt);
    C.CurveTo(L + R - K, Bt, L, Bt - R + K, L, Bt - R);
    C.LineTo(L, T + R);
    C.CurveTo(L, T + R - K, L + R - K, T, L + R, T);
    C.ClosePath();
    C.PushPathClip(0);
    // Stripes under a pixel high would be a blur of countless paths.
    const double H = B.Height, Stripe = 0.6 * H, Step = 2 * Stripe;
    // This also keeps Step above 0; at a height of 0 the loop below would not advance.
    if (H < 1) return;
    // From the first stripe that reaches the visible part, on the grid that starts left of the box.
    double X0 = L - H;
    // Moves on by whole steps, so a partial repaint puts the stripes exactly where a full one
    // does. With L = 0, H = 16 and VisibleLeft = 100, Step is 19.2, 80.8 / 19.2 rounds down to 4,
    // and X0 goes from -16 to 60.8.
    if (VisibleLeft - Step - H > X0) X0 += std::floor((VisibleLeft - Step - H - X0) / Step) * Step;
    const double End = std::min(double(Rt) + H, double(VisibleRight) + H);
    // Each position is computed from the index instead of by repeated adding, so rounding errors
    // do not build up along a wide bar.
    for (int64_t I = 0; X0 + double(I) * Step < End; ++I) {
        const float X = float(X0 + double(I) * Step);
        C.BeginPath();
        // A parallelogram leaning right by its own height, hence at 45 degrees; stripe and gap are
        // equally wide.
        C.MoveTo(X, Bt);
        C.LineTo(X + float(H), T);
        C.LineTo(X + float(H + Stripe), T);
        C.LineTo(X + float(Stripe), Bt);
        C.ClosePath();
        C.FillPath(Accent, 0);
    }
}

void TLantraElMeter::DrawBar(TLantraCanvas& C, const TLantraPosition& B, float, float)
{
    float F = 0;
    TLantraMeterLevel Level = mlGreen;
    Values(F, Level);
    // Indexed by the level, so the order must match TLantraMeterLevel: green, yellow, red.
    const TLantraWebColor Colors[3] = {Rgb(84, 179, 40), Rgb(250, 196, 55), Rgb(217, 83, 79)};
    FillBar(C, B, Colors[Level], F, B.Height / 2);
}

std::unique_ptr<TLantraElement> NewControlElement(const std::string& Tag,
                                                  const std::map<std::string, std::string>* Attributes,
                                                  TLantraDocument* D)
{
    // Tags are compared exactly and so must arrive in lower case; the type attribute is
    // lower-cased here.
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
    // An input without a type, or without any attributes, is a text field. Types not listed here
    // give null.
    if (Type.empty() || IsKeyword(Type, "text;password;search;email;url;tel;number"))
        return std::make_unique<TLantraElTextInput>(D);
    return nullptr;
}

} // namespace lantra

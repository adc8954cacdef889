// The text fields' geometry inside their content box (caret position, hit testing, scrolling and
// the text area's scroll thumb), their pointer handling and their painting on the host canvas.

#include "Lantra.ElTextInput.h"

#include <algorithm>
#include <cmath>

#include "Lantra.Background.h"
#include "Lantra.Borders.h"
#include "Lantra.Canvas.h"
#include "Lantra.Container.h"
#include "Lantra.CssProperties.h"
#include "Lantra.Document.h"
#include "Lantra.ElControlHost.h"
#include "Lantra.RenderInline.h"
#include "Lantra.StringId.h"

namespace lantra {

namespace {

// The UTF-8 form of the bullet shown for each code point of a password. BulletBytes has to equal
// its length, since offsets into the shown text are divided and multiplied by it.
constexpr const char* Bullet = "\xE2\x80\xA2";
constexpr int32_t BulletBytes = 3;
// The caret is kept this far inside the box when the text scrolls.
constexpr float CaretMargin = 4;
// BarWidth is the strip at the right edge that takes presses; the painted thumb is 4 narrower.
// MinThumb keeps the thumb of a very long text big enough to grab.
constexpr float BarWidth = 10, MinThumb = 24;

int32_t Len(const std::string& S)
{
    return static_cast<int32_t>(S.size());
}

TLantraWebColor Rgb(int R, int G, int B)
{
    return MakeWebColor(R, G, B, 255);
}

// The content box's origin in document coordinates.
TLantraPointF ContentOrigin(const TLantraRenderItem& Item)
{
    const TLantraPointF O = ParentContentOrigin(Item);
    return PointF(O.X + Item.Pos.X, O.Y + Item.Pos.Y);
}

} // namespace

float TLantraElTextBase::TextWidth(const std::string& Text) const
{
    TLantraContainer* C = GetContainer();
    return C && Css().Font && !Text.empty() ? C->TextWidth(Text, Css().Font) : 0;
}

TLantraSizeF TLantraElTextBase::BoxSize() const
{
    const TLantraRenderItem* R = FirstRender();
    return R ? SizeF(R->Pos.Width, R->Pos.Height) : TLantraSizeF();
}

std::string TLantraElTextBase::DisplayText() const
{
    if (!Password) return Value;
    std::string S;
    for (int32_t I = CodePointCount(Value); I > 0; --I) S += Bullet;
    return S;
}

int32_t TLantraElTextBase::CharIndexAtX(const std::string& Text, float X) const
{
    if (Text.empty() || !(X > 0)) return 0;
    int32_t Lo = 0, Hi = Len(Text);
    float WLo = 0, WHi = TextWidth(Text);
    for (;;) {
        // Snaps the middle byte to the start of its code point, or to the boundary after Lo when
        // that falls back on Lo. If this reaches Hi, the two are neighbours and the nearer one
        // wins, Lo on a tie. With "abc" at 10 per letter and X = 14, Lo and Hi go from 0 and 3 to
        // 1 and 3, then 1 and 2; 10 is nearer than 20, so the result is 1.
        int32_t Mid = PrevCharPos(Text, (Lo + Hi) / 2 + 1);
        if (Mid <= Lo) Mid = NextCharPos(Text, Lo);
        if (Mid >= Hi) return std::fabs(X - WHi) < std::fabs(X - WLo) ? Hi : Lo;
        const float W = TextWidth(Text.substr(0, size_t(Mid)));
        // Lo's prefix is no wider than X; Hi's is wider, or is the whole text.
        if (W <= X)
            Lo = Mid, WLo = W;
        else
            Hi = Mid, WHi = W;
    }
}

float TLantraElTextBase::AlignOffset(const std::string& Text, float ContentWidth) const
{
    const TLantraTextAlign A = Css().TextAlign;
    if (A != TLantraTextAlign::Right && A != TLantraTextAlign::WebkitRight && A != TLantraTextAlign::Center &&
        A != TLantraTextAlign::WebkitCenter)
        return 0;
    const float W = TextWidth(Text);
    // Text that fills the box starts at the left edge and is moved by scrolling alone. A 60 wide
    // text in a 100 wide box moves by 40 when right-aligned, by 20 when centred.
    if (W >= ContentWidth) return 0;
    return A == TLantraTextAlign::Right || A == TLantraTextAlign::WebkitRight ? ContentWidth - W
                                                                              : (ContentWidth - W) * 0.5f;
}

int32_t TLantraElTextBase::HitTestCaret(float X, float Y) const
{
    const float W = BoxSize().Width;
    if (MultiLine) {
        const float Lh = LineHeightPx();
        const double Row = Lh > 0 ? std::trunc((double(Y) + ScrollY) / Lh) : 0;
        const int32_t Line = int32_t(std::clamp(std::isfinite(Row) ? Row : 0.0, 0.0, double(LineCount() - 1)));
        const int32_t Base = LineStart(Line);
        const std::string Text = Value.substr(size_t(Base), size_t(LineEnd(Line) - Base));
        return Base + CharIndexAtX(Text, X + ScrollX - AlignOffset(Text, W));
    }
    const std::string Text = DisplayText();
    const int32_t I = CharIndexAtX(Text, X + ScrollX - AlignOffset(Text, W));
    if (!Password) return I;
    // The hit is a byte offset among bullets. Divided by BulletBytes it is a count of code points,
    // which is then stepped off in Value: offset 6 is two code points, in "éa" byte 3.
    int32_t P = 0;
    for (int32_t N = I / BulletBytes; N > 0; --N) P = NextCharPos(Value, P);
    return P;
}

// Gives the position after scrolling but before alignment, which CaretDrawnAt adds.
// ScrollCaretIntoView relies on this unaligned form.
void TLantraElTextBase::CaretXY(float& X, float& Y) const
{
    if (!MultiLine) {
        X = (Password ? TextWidth(DisplayText().substr(
                            0, size_t(CodePointCount(Value.substr(0, size_t(CaretPos))) * BulletBytes)))
                      : TextWidth(Value.substr(0, size_t(CaretPos)))) -
            ScrollX;
        Y = 0;
        return;
    }
    int32_t Line = 0, Col = 0;
    CaretLineCol(Line, Col);
    X = TextWidth(Value.substr(size_t(LineStart(Line)), size_t(Col))) - ScrollX;
    Y = float(Line) * LineHeightPx() - ScrollY;
}

void TLantraElTextBase::CaretDrawnAt(float BoxWidth, float& X, float& Y) const
{
    CaretXY(X, Y);
    int32_t Line = 0, Col = 0;
    CaretLineCol(Line, Col);
    // Alignment depends on the whole line, not just the part before the caret. It has to be the
    // same text that PaintControl aligns, or the caret would stand beside its letter.
    const std::string CaretLine =
        MultiLine ? Value.substr(size_t(LineStart(Line)), size_t(LineEnd(Line) - LineStart(Line))) : DisplayText();
    X += AlignOffset(CaretLine, BoxWidth);
    Y += (LineHeightPx() - Css().FontMetrics.Height) * 0.5f;
}

// Scrolls by just as much as the caret passes the margin. In a 100 wide box a caret at 120 adds 24
// to ScrollX and ends up at 96.
void TLantraElTextBase::ScrollCaretIntoView(float BoxWidth, float BoxHeight)
{
    float Cx = 0, Cy = 0;
    CaretXY(Cx, Cy);
    if (Cx > BoxWidth - CaretMargin)
        ScrollX += Cx - BoxWidth + CaretMargin;
    else if (Cx < CaretMargin)
        ScrollX += Cx - CaretMargin;
    ScrollX = std::max(ScrollX, 0.0f);
    if (!MultiLine) return;
    const float Lh = LineHeightPx();
    if (Cy < 0) ScrollY += Cy;
    if (Cy + Lh - BoxHeight > 0) ScrollY += Cy + Lh - BoxHeight;
    // Also takes back scroll left over after lines were deleted; text shorter than the box gives
    // 0.
    ScrollY = std::max(std::min(ScrollY, float(LineCount()) * Lh - BoxHeight), 0.0f);
}

// The thumb is to the box as the box is to the content, and its travel maps to Overflow. A 100
// high box with 400 of text overflows by 300 and has a 25 high thumb with 75 of travel; ScrollY
// 150 puts the thumb at 37.5.
bool TLantraElTextBase::ScrollbarGeometry(float BoxWidth, float BoxHeight, TScrollBar& Bar) const
{
    if (!MultiLine) return false;
    const float Content = float(LineCount()) * LineHeightPx();
    Bar.Overflow = Content - BoxHeight;
    if (!(Bar.Overflow > 0)) return false;
    Bar.X = BoxWidth - BarWidth;
    Bar.ThumbHeight = std::min(std::max(BoxHeight * BoxHeight / Content, MinThumb), BoxHeight);
    // In a box no higher than MinThumb the thumb fills it and has no travel, hence the check
    // before dividing by Overflow's share of it.
    const float Free = BoxHeight - Bar.ThumbHeight;
    Bar.ThumbTop = Free > 0 ? ScrollY / Bar.Overflow * Free : 0;
    return true;
}

// The inverse of ScrollbarGeometry: a thumb top of 37.5 with 75 of travel and 300 of overflow
// gives ScrollY 150.
void TLantraElTextBase::ScrollToThumb(float Top, float BoxHeight)
{
    TScrollBar Bar;
    if (!ScrollbarGeometry(BoxSize().Width, BoxHeight, Bar)) return;
    const float Free = BoxHeight - Bar.ThumbHeight;
    ScrollY = std::clamp(Free > 0 ? Top / Free * Bar.Overflow : 0.0f, 0.0f, Bar.Overflow);
}

// Only the sign of Delta counts: above 0 goes up three lines, otherwise down. CaretMoved is left
// alone, since setting it would make the next paint scroll back to the caret.
bool TLantraElTextArea::OnMouseWheel(int32_t Delta)
{
    const TLantraSizeF Box = BoxSize();
    TScrollBar Bar;
    if (!ScrollbarGeometry(Box.Width, Box.Height, Bar)) return false;
    const float Step = 3 * LineHeightPx();
    ScrollY = std::clamp(ScrollY + (Delta <= 0 ? Step : -Step), 0.0f, Bar.Overflow);
    return true;
}

// ---- pointer ----

bool TLantraElTextBase::ToLocal(float& X, float& Y) const
{
    const TLantraRenderItem* R = FirstRender();
    if (!R) return false;
    const TLantraPointF O = ContentOrigin(*R);
    X -= O.X;
    Y -= O.Y;
    return true;
}

bool TLantraElTextBase::GetCaretPosition(float& X, float& Y, float& Height) const
{
    const TLantraRenderItem* R = FirstRender();
    if (!R || !HostCanvas()) return false;
    // Where the caret is drawn, so that a centred or right-aligned field's input method window
    // opens at the caret too.
    float Cx = 0, Cy = 0;
    CaretDrawnAt(BoxSize().Width, Cx, Cy);
    const TLantraPointF O = ContentOrigin(*R);
    X = O.X + Cx;
    Y = O.Y + Cy;
    Height = Css().FontMetrics.Height;
    return true;
}

bool TLantraElTextBase::OnLButtonDown()
{
    const bool Changed = TLantraHtmlTag::OnLButtonDown();
    if (IsDisabled()) return Changed;
    // Left over from an earlier press, these would turn the next drag into a word selection or a
    // thumb drag.
    WordSelect = ThumbDrag = false;
    // Focus comes before the hit test because OnFocus can put the caret at the end of the value,
    // and the pressed position has to win.
    if (Document()) Document()->SetFocusedElement(this);
    float X = Document() ? Document()->PressX() : 0, Y = Document() ? Document()->PressY() : 0;
    ToLocal(X, Y);
    const TLantraSizeF Box = BoxSize();
    TScrollBar Bar;
    if (ScrollbarGeometry(Box.Width, Box.Height, Bar) && X >= Bar.X) {
        ThumbDrag = true;
        // Keeps the pressed point of the thumb under the pointer: Y = 45 on a thumb from 30 to 70
        // gives 15. A press beside the thumb takes its middle, so the thumb jumps to the pointer.
        ThumbGrab = Y >= Bar.ThumbTop && Y < Bar.ThumbTop + Bar.ThumbHeight ? Y - Bar.ThumbTop : Bar.ThumbHeight * 0.5f;
        ScrollToThumb(Y - ThumbGrab, Box.Height);
        return true;
    }
    CaretPos = HitTestCaret(X, Y);
    CaretMoved = true;
    ClearSelection();
    // An anchor without an end is no selection yet; OnMouseDrag supplies SelEnd. It must follow
    // ClearSelection, which resets both.
    SelAnchor = CaretPos;
    return true;
}

bool TLantraElTextBase::OnDblClick()
{
    if (IsDisabled()) return false;
    SelectWordAtCaret();
    if (HasSelection()) {
        WordSelect = true;
        WordStart = std::min(SelAnchor, SelEnd);
        WordEnd = std::max(SelAnchor, SelEnd);
    }
    return HasSelection();
}

bool TLantraElTextBase::OnMouseDrag(float X, float Y)
{
    if (IsDisabled()) return false;
    ToLocal(X, Y);
    if (ThumbDrag) {
        ScrollToThumb(Y - ThumbGrab, BoxSize().Height);
        return true;
    }
    const int32_t Pos = HitTestCaret(X, Y);
    int32_t Target = Pos;
    if (!WordSelect) {
        if (Pos == CaretPos) return false;
    } else {
        int32_t S = 0, E = 0;
        // The anchor goes to the far side of the double-clicked word, so that word stays selected
        // whichever way the drag goes. In "one two three" with "two" at 4 to 7, dragging to 10
        // selects from 4 to 13, dragging to 1 from 7 back to 0. Between words the drag ends at the
        // hit offset itself.
        if (WordAt(Pos, S, E)) {
            SelAnchor = Pos >= WordStart ? WordStart : WordEnd;
            Target = Pos >= WordStart ? E : S;
        } else {
            SelAnchor = Pos < WordStart ? WordEnd : WordStart;
        }
    }
    SelEnd = CaretPos = Target;
    CaretMoved = true;
    return true;
}

std::string TLantraElTextBase::GetCursor(float X, float Y) const
{
    float LX = X, LY = Y;
    const TLantraSizeF Box = BoxSize();
    TScrollBar Bar;
    if (ToLocal(LX, LY) && ScrollbarGeometry(Box.Width, Box.Height, Bar) && LX >= Bar.X) return "default";
    return TLantraHtmlTag::GetCursor(X, Y);
}

// ---- painting ----

void TLantraElTextBase::Draw(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item, float X,
                             float Y)
{
    TLantraPosition Box;
    TLantraCanvas* C = DrawControlBase(Canvas, Clip, Item, X, Y, Box);
    if (!C) return;
    PaintControl(*C, Box, *Item, HasState(lsid_focus));
}

void TLantraElTextBase::PaintControl(TLantraCanvas& C, const TLantraPosition& Box, const TLantraRenderItem& Item,
                                     bool Focused)
{
    const TLantraCssProperties& S = Css();
    const float Lh = LineHeightPx(), FontHeight = S.FontMetrics.Height, TextOffset = (Lh - FontHeight) * 0.5f;
    TLantraPosition Pad = Box;
    Pad.Inflate(Item.Paddings);
    const bool Disabled = IsDisabled(), Border = HasAuthorBorder(), Background = HasAuthorBackground();
    const TLantraWebColor Frame = Border ? S.Borders.Left.Color : Disabled ? Rgb(204, 204, 204) : Rgb(153, 153, 153);
    const TLantraWebColor Fill = Background && S.Background ? S.Background->Color
                                 : Disabled                 ? Rgb(245, 245, 245)
                                                            : Rgb(255, 255, 255);
    const TLantraWebColor Text = Disabled ? Rgb(153, 153, 153) : S.Color, PlaceholderColor = Rgb(153, 153, 153),
                          SelectionBack = Rgb(51, 102, 204), SelectedText = Rgb(255, 255, 255), Ring = Rgb(0, 112, 201);
    // The built-in frame is drawn when the author styled neither border nor background, and in any
    // case for a disabled field. The inner shape is smaller by Inset, which leaves a band of the
    // outer colour: the frame, or a focus ring 2 wide.
    if ((!Border && !Background) || Disabled) {
        const TLantraCornerRadii R = ControlRadii(3, Pad);
        const bool Ringed = Focused && !Disabled;
        const float Inset = Ringed ? 2 : ControlFrameWidth();
        C.FillRoundRectRadii(Pad.X, Pad.Y, Pad.Width, Pad.Height, R, Ringed ? Ring : Frame);
        C.FillRoundRectRadii(Pad.X + Inset, Pad.Y + Inset, Pad.Width - 2 * Inset, Pad.Height - 2 * Inset, R, Fill);
    }
    // Scrolling waits for the box size known here and must precede every use of ScrollX and
    // ScrollY below. Clearing the flag lets the wheel and the thumb scroll the caret out of view
    // afterwards.
    if (CaretMoved) {
        ScrollCaretIntoView(Box.Width, Box.Height);
        CaretMoved = false;
    }

    TLantraSavedCanvas Saved(C);
    C.PushClip(Box, TLantraCornerRadii());
    const bool Selected = Focused && HasSelection();
    const int32_t SelA = std::min(SelAnchor, SelEnd), SelB = std::max(SelAnchor, SelEnd);
    // One line of text at Top with the selected bytes [A, B) of it highlighted; Past: the
    // selection goes on beyond the line's end.
    auto DrawLine = [&](const std::string& Line, float Top, int32_t A, int32_t B, bool Past) {
        const float Align = AlignOffset(Line, Box.Width);
        const float Left = Box.X - ScrollX + Align;
        // The text begins ScrollX left of the box, so its width grows by ScrollX to still reach
        // the right edge.
        C.DrawText(Line, S.Font, Text, Left, Top + TextOffset, Box.Width + ScrollX + 100, Lh);
        if (A >= B && !Past) return;
        const float Sx = TextWidth(Line.substr(0, size_t(A)));
        float Ex = TextWidth(Line.substr(0, size_t(B)));
        // The extra half character stands for the selected line break and makes an empty selected
        // line visible.
        if (Past) Ex += S.FontMetrics.ChWidth * 0.5f;
        // The highlight covers the normal text drawn before, so the selected part is drawn again
        // on top.
        C.FillRect(Left + Sx, Top, Ex - Sx, Lh, SelectionBack);
        C.DrawText(Line.substr(size_t(A), size_t(B - A)), S.Font, SelectedText, Left + Sx, Top + TextOffset,
                   Ex - Sx + 100, Lh);
    };
    const std::string Shown = MultiLine ? Value : DisplayText();
    if (Shown.empty() && !Placeholder.empty()) {
        C.DrawText(Placeholder, S.Font, PlaceholderColor, Box.X + AlignOffset(Placeholder, Box.Width),
                   Box.Y + TextOffset, Box.Width + 100, Lh);
    } else if (MultiLine) {
        // Lines above the box are stepped over; drawing ends at the first one below it.
        int32_t Start = 0;
        // The test is <= so that an empty value and the empty line after a final line break still
        // get their turn.
        for (int32_t I = 0; Start <= Len(Value); ++I) {
            size_t Found = Value.find('\n', size_t(Start));
            const int32_t End = Found == std::string::npos ? Len(Value) : int32_t(Found);
            const float Top = Box.Y + float(I) * Lh - ScrollY;
            if (Top > Box.Bottom()) break;
            if (Top + Lh >= Box.Y) {
                int32_t A = 0, B = 0;
                bool Past = false;
                // Cuts the selection to this line, relative to its start. For "ab\ncd" with 1 to 4
                // selected, the first line gets 1 to 2 with Past set, the second 0 to 1. SelA may
                // equal End: then just the line break is selected.
                if (Selected && SelA <= End && SelB > Start) {
                    A = std::max(SelA, Start) - Start;
                    B = std::min(SelB, End) - Start;
                    Past = SelB > End;
                }
                DrawLine(Value.substr(size_t(Start), size_t(End - Start)), Top, A, B, Past);
            }
            Start = End + 1;
        }
    } else {
        int32_t A = 0, B = 0;
        if (Selected) {
            // Value offsets become bullet offsets: in "éa" bytes 2 to 3 are the second code point,
            // so 3 to 6.
            A = Password ? CodePointCount(Value.substr(0, size_t(SelA))) * BulletBytes : SelA;
            B = Password ? CodePointCount(Value.substr(0, size_t(SelB))) * BulletBytes : SelB;
        }
        DrawLine(Shown, Box.Y, A, B, false);
    }

    const TLantraControlHost* Host = ControlHost();
    if (Focused && !Disabled && Host && Host->ControlCaretVisible()) {
        float Cx = 0, Cy = 0;
        CaretDrawnAt(Box.Width, Cx, Cy);
        C.DrawLine(Box.X + Cx, Box.Y + Cy + 1, Box.X + Cx, Box.Y + Cy + FontHeight - 1, Text, 1, 0);
    }
    TScrollBar Bar;
    // Asked after the scrolling above, so the thumb matches the drawn text. It is 6 wide, centred
    // in the strip of 10.
    if (ScrollbarGeometry(Box.Width, Box.Height, Bar))
        C.FillRoundRect(Box.X + Bar.X + 2, Box.Y + Bar.ThumbTop, 6, Bar.ThumbHeight, (BarWidth - 4) / 2,
                        Rgb(160, 160, 160));
}

} // namespace lantra

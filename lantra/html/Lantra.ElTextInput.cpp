/*
 * Turns key presses and typed text into edits of a field's value, caret and selection, and reads
 * the field's attributes and preferred size. OnKeyDown and OnTextInput lead to InsertText,
 * DeleteChar or a caret move that ends in SetCaret; most of these set CaretMoved, which makes the
 * next paint scroll to the caret. CaretPos and the selection ends must stay within the value and
 * on code-point starts. One undo snapshot exists, and it has to be taken before the value changes.
 * The derived ParseAttributes fill Value before calling the base one, which normalizes it.
 */
#include "Lantra.ElTextInput.h"

#include <charconv>

#include "Lantra.Clipboard.h"
#include "Lantra.Container.h"
#include "Lantra.CssProperties.h"
#include "Lantra.StringId.h"

namespace lantra {

namespace {

constexpr int32_t ShiftBit = 1, AltBit = 2, CtrlBit = 4;

// Positions outside the text count as separators, which ends word searches at both ends. Bytes
// from 0x80 up belong to words, so accented letters do not split them, and so do ASCII signs
// missing from the list, such as '-' and '_'.
bool IsWordSeparator(const std::string& S, int32_t P)
{
    if (P < 0 || P >= static_cast<int32_t>(S.size())) return true;
    const unsigned char C = static_cast<unsigned char>(S[P]);
    if (C >= 0x80) return false;
    if (C <= 0x20) return true;
    return std::string_view(",.!?;:\"'()/").find(char(C)) != std::string_view::npos;
}

int32_t Len(const std::string& S)
{
    return static_cast<int32_t>(S.size());
}

} // namespace

// Reads the length from the lead byte, so P should be a code-point start. The result is capped at
// the size, so a sequence cut short cannot lead past the end.
int32_t NextCharPos(const std::string& S, int32_t P)
{
    const int32_t N = Len(S);
    if (P >= N) return N;
    if (P < 0) P = 0;
    const unsigned char C = static_cast<unsigned char>(S[P]);
    const int32_t Step = C < 0x80 ? 1 : C >= 0xF0 ? 4 : C >= 0xE0 ? 3 : 2;
    return std::min(N, P + Step);
}

// Steps back over continuation bytes (10xxxxxx). In "aé", 3 bytes long, position 3 leads to 1.
int32_t PrevCharPos(const std::string& S, int32_t P)
{
    if (P < 1) return 0;
    P = std::min(P, Len(S)) - 1;
    while (P > 0 && (static_cast<unsigned char>(S[P]) & 0xC0) == 0x80) --P;
    return P;
}

int32_t CodePointCount(const std::string& S)
{
    int32_t N = 0;
    for (int32_t P = 0; P < Len(S); P = NextCharPos(S, P)) ++N;
    return N;
}

// CR LF counts as one break. "a\r\nb\rc" becomes "a\nb\nc" in a multi-line field; a single-line
// one with " " as the replacement gets "a b c".
std::string NormalizeNewlines(const std::string& Text, bool MultiLine, const std::string& Replacement)
{
    const bool HasCr = Text.find('\r') != std::string::npos;
    if (!HasCr && (MultiLine || Text.find('\n') == std::string::npos)) return Text;
    std::string R;
    for (size_t I = 0; I < Text.size(); ++I) {
        if (Text[I] == '\r') {
            if (I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
            R += '\n';
        } else {
            R += Text[I];
        }
    }
    if (MultiLine) return R;
    std::string S;
    for (const char C : R)
        if (C == '\n')
            S += Replacement;
        else
            S += C;
    return S;
}

// The whole trimmed text has to be a number: "20px" gives the default, and so does a number too
// big for int32_t, while "5000" gives 1000.
int32_t ParseCountAttr(const std::string& Text, int32_t Default)
{
    int32_t V = 0;
    const std::string T = TrimChars(Text, WhiteSpaceChars);
    const auto R = std::from_chars(T.data(), T.data() + T.size(), V);
    if (R.ec != std::errc() || R.ptr != T.data() + T.size() || V <= 0) return Default;
    return std::min(V, 1000);
}

// Holds one step: each call replaces the previous snapshot.
void TLantraElTextBase::SaveUndo()
{
    UndoValue = Value;
    UndoCaret = CaretPos;
    HasUndo = true;
}

// The anchor is taken from the old caret, so CaretPos may change only after it. An existing anchor
// is kept, which lets repeated extending moves grow or shrink one selection.
void TLantraElTextBase::SetCaret(int32_t P, bool Extend)
{
    if (Extend) {
        if (SelAnchor < 0) SelAnchor = CaretPos;
        SelEnd = P;
    } else {
        ClearSelection();
    }
    CaretPos = P;
    CaretMoved = true;
}

std::string TLantraElTextBase::SelectedText() const
{
    if (!HasSelection()) return {};
    const int32_t A = std::min(SelAnchor, SelEnd), B = std::max(SelAnchor, SelEnd);
    return Value.substr(size_t(A), size_t(B - A));
}

void TLantraElTextBase::InsertText(const std::string& Input)
{
    if (ReadOnly || IsDisabled()) return;
    std::string Text = NormalizeNewlines(Input, MultiLine, " ");
    // An insertion that can change nothing leaves before SaveUndo and so keeps the earlier
    // snapshot. With a selection, even empty text goes on, because the selection is still removed.
    if (!HasSelection()) {
        if (Text.empty()) return;
        if (MaxLength >= 0 && CodePointCount(Value) >= MaxLength) return;
    }
    SaveUndo();
    if (HasSelection()) DeleteSelection();
    if (MaxLength >= 0) {
        // Counted after the selection is gone, since that frees room. With MaxLength 5 and "abcd",
        // inserting "éx" leaves room for 1 code point, so Cut is 2 bytes and "é" goes in.
        const int32_t Room = MaxLength - CodePointCount(Value);
        if (Room < 1) return;
        int32_t Cut = 0;
        for (int32_t I = 0; I < Room && Cut < Len(Text); ++I) Cut = NextCharPos(Text, Cut);
        Text.resize(size_t(Cut));
    }
    Value.insert(size_t(CaretPos), Text);
    CaretPos += Len(Text);
    CaretMoved = true;
    ClearSelection();
}

// Neither saves undo nor checks ReadOnly; callers do both first.
void TLantraElTextBase::DeleteSelection()
{
    if (!HasSelection()) return;
    const int32_t A = std::min(SelAnchor, SelEnd), B = std::max(SelAnchor, SelEnd);
    Value.erase(size_t(A), size_t(B - A));
    CaretPos = A;
    CaretMoved = true;
    ClearSelection();
}

void TLantraElTextBase::DeleteChar(bool Forward)
{
    if (ReadOnly || IsDisabled()) return;
    // Nothing to delete at this end of the text, so the undo snapshot stays as it was.
    if (!HasSelection() && ((Forward && CaretPos >= Len(Value)) || (!Forward && CaretPos <= 0))) return;
    SaveUndo();
    if (HasSelection()) {
        DeleteSelection();
    } else if (Forward) {
        Value.erase(size_t(CaretPos), size_t(NextCharPos(Value, CaretPos) - CaretPos));
    } else {
        const int32_t P = PrevCharPos(Value, CaretPos);
        Value.erase(size_t(P), size_t(CaretPos - P));
        CaretPos = P;
    }
    CaretMoved = true;
    ClearSelection();
}

void TLantraElTextBase::MoveCaret(int Direction, bool Extend)
{
    SetCaret(Direction < 0 ? PrevCharPos(Value, CaretPos) : NextCharPos(Value, CaretPos), Extend);
}

void TLantraElTextBase::MoveCaretWord(int Direction, bool Extend)
{
    int32_t P = CaretPos;
    // Word jumps in a password go to its ends, so they do not show where its words divide.
    if (Password) {
        P = Direction < 0 ? 0 : Len(Value);
    } else if (Direction < 0) {
        while (P > 0 && IsWordSeparator(Value, PrevCharPos(Value, P))) P = PrevCharPos(Value, P);
        while (P > 0 && !IsWordSeparator(Value, PrevCharPos(Value, P))) P = PrevCharPos(Value, P);
    } else {
        while (P < Len(Value) && !IsWordSeparator(Value, P)) P = NextCharPos(Value, P);
        while (P < Len(Value) && IsWordSeparator(Value, P)) P = NextCharPos(Value, P);
    }
    SetCaret(P, Extend);
}

// An empty value has one line, and a final line break opens another, empty one.
int32_t TLantraElTextBase::LineCount() const
{
    return 1 + static_cast<int32_t>(std::count(Value.begin(), Value.end(), '\n'));
}

// The start lies just after the Nth line break; an N beyond the last line gives the end of the
// value.
int32_t TLantraElTextBase::LineStart(int32_t N) const
{
    if (N <= 0) return 0;
    int32_t Seen = 0;
    for (int32_t I = 0; I < Len(Value); ++I)
        if (Value[I] == '\n' && ++Seen == N) return I + 1;
    return Len(Value);
}

int32_t TLantraElTextBase::LineEnd(int32_t N) const
{
    const size_t P = Value.find('\n', size_t(LineStart(N)));
    return P == std::string::npos ? Len(Value) : static_cast<int32_t>(P);
}

// Col is in bytes, not characters. CaretPos must not exceed the value's size, as it forms an
// iterator.
void TLantraElTextBase::CaretLineCol(int32_t& Line, int32_t& Col) const
{
    Line = static_cast<int32_t>(std::count(Value.begin(), Value.begin() + CaretPos, '\n'));
    Col = CaretPos - LineStart(Line);
}

void TLantraElTextBase::MoveLineStart(bool Extend)
{
    int32_t Line = 0, Col = 0;
    CaretLineCol(Line, Col);
    SetCaret(MultiLine ? LineStart(Line) : 0, Extend);
}

void TLantraElTextBase::MoveLineEnd(bool Extend)
{
    int32_t Line = 0, Col = 0;
    CaretLineCol(Line, Col);
    SetCaret(MultiLine ? LineEnd(Line) : Len(Value), Extend);
}

// The caret stays where it is, so the view does not scroll. In an empty value both ends are 0,
// which HasSelection takes as none.
void TLantraElTextBase::SelectAllText()
{
    SelAnchor = 0;
    SelEnd = Len(Value);
}

bool TLantraElTextBase::WordAt(int32_t P, int32_t& Start, int32_t& End) const
{
    if (Value.empty()) return false;
    if (Password) {
        Start = 0;
        End = Len(Value);
        return true;
    }
    Start = End = P;
    // On a separator, or at the end of the text, the word ending right before P is taken: in "one
    // two" P = 3 gives 0 to 3. With a separator on both sides there is no word.
    if (IsWordSeparator(Value, P)) {
        if (P == 0 || IsWordSeparator(Value, PrevCharPos(Value, P))) return false;
        Start = End = PrevCharPos(Value, P);
    }
    while (Start > 0 && !IsWordSeparator(Value, PrevCharPos(Value, Start))) Start = PrevCharPos(Value, Start);
    while (End < Len(Value) && !IsWordSeparator(Value, End)) End = NextCharPos(Value, End);
    return Start != End;
}

void TLantraElTextBase::SelectWordAtCaret()
{
    int32_t S = 0, E = 0;
    if (!WordAt(CaretPos, S, E)) return;
    SelAnchor = S;
    SelEnd = CaretPos = E;
}

bool TLantraElTextBase::OnKeyDown(uint16_t Key, int32_t Shift)
{
    if (IsDisabled()) return false;
    // Ctrl together with Alt is not a shortcut, because Windows reports AltGr that way and AltGr
    // types characters.
    const bool Ctrl = (Shift & CtrlBit) && !(Shift & AltBit);
    const bool Extend = (Shift & ShiftBit) != 0;
    switch (Key) {
    case 8:
        DeleteChar(false);
        return true;
    case 46:
        DeleteChar(true);
        return true;
    case 37:
    case 39:
        if (Ctrl)
            MoveCaretWord(Key == 37 ? -1 : 1, Extend);
        else
            MoveCaret(Key == 37 ? -1 : 1, Extend);
        return true;
    case 36:
        MoveLineStart(Extend);
        return true;
    case 35:
        MoveLineEnd(Extend);
        return true;
    default:
        break;
    }
    if (!Ctrl) return false;
    switch (Key) {
    case 65:
        SelectAllText();
        return true;
    case 67:
        return HasSelection() && !Password && SetClipboardText(SelectedText());
    case 86:
        if (ReadOnly) return false;
        InsertText(ClipboardText());
        return true;
    case 88:
        // The copy is part of the condition, so the text is deleted only once the clipboard has
        // accepted it.
        if (!HasSelection() || ReadOnly || Password || !SetClipboardText(SelectedText())) return false;
        SaveUndo();
        DeleteSelection();
        return true;
    case 90:
        // The snapshot is used up by the undo, so a second one in a row does nothing.
        if (!HasUndo) return false;
        Value = UndoValue;
        CaretPos = UndoCaret;
        CaretMoved = true;
        HasUndo = false;
        ClearSelection();
        return true;
    default:
        return false;
    }
}

bool TLantraElTextBase::OnTextInput(const std::string& Text)
{
    if (IsDisabled() || ReadOnly) return false;
    // Single control characters are refused, since line breaks and deletions are handled as keys
    // in OnKeyDown.
    if (Text.size() == 1 && (static_cast<unsigned char>(Text[0]) < 32 || Text[0] == 127)) return false;
    InsertText(Text);
    return true;
}

void TLantraElTextBase::OnFocus()
{
    // An anchor set by a press or a selection keeps the caret in place; otherwise it goes to the
    // end.
    if (SelAnchor == -1) CaretPos = Len(Value);
}

void TLantraElTextBase::NormalizeValue()
{
    Value = NormalizeNewlines(Value, MultiLine, "");
    CaretPos = std::min(CaretPos, Len(Value));
    // The clamped caret may fall inside a code point of the new value, so it moves back to the
    // start of that one. Selection and undo belong to the old value and are dropped.
    while (CaretPos > 0 && CaretPos < Len(Value) && (static_cast<unsigned char>(Value[CaretPos]) & 0xC0) == 0x80)
        --CaretPos;
    ClearSelection();
    HasUndo = false;
    CaretMoved = true;
}

void TLantraElTextBase::ParseAttributes()
{
    if (HasAttr("disabled")) SetPseudoClass(lsid_disabled, true);
    ReadOnly = HasAttr("readonly");
    int32_t M = -1;
    // A negative MaxLength means no limit. The limit applies to insertions; a longer initial value
    // is kept whole.
    MaxLength = ParseIntegerAttribute(Attr("maxlength"), M) ? M : -1;
    NormalizeValue();
    TLantraHtmlTag::ParseAttributes();
}

float TLantraElTextBase::LineHeightPx() const
{
    return Css().LineHeightPx > 0 ? Css().LineHeightPx : Css().FontMetrics.Height;
}

void TLantraElTextInput::ParseAttributes()
{
    Password = LowerCaseAscii(GetAttr("type", "text")) == "password";
    // The flags and Value have to be set before the base call, whose NormalizeValue strips line
    // breaks when MultiLine is false.
    MultiLine = false;
    Value = Attr("value");
    Placeholder = Attr("placeholder");
    TLantraElTextBase::ParseAttributes();
}

void TLantraElTextInput::GetContentSize(TLantraSizeF& Size, float)
{
    // The width is that of N zeros in the field's font, or N times ChWidth when it cannot be
    // measured.
    const int32_t N = ParseCountAttr(Attr("size"), 20);
    TLantraContainer* C = GetContainer();
    Size.Width =
        C && Css().Font ? C->TextWidth(std::string(size_t(N), '0'), Css().Font) : float(N) * Css().FontMetrics.ChWidth;
    Size.Height = Css().UsedLineHeight();
}

void TLantraElTextArea::ParseAttributes()
{
    if (HasAttr("rows")) Rows = ParseCountAttr(Attr("rows"), 2);
    if (HasAttr("cols")) Cols = ParseCountAttr(Attr("cols"), 20);
    // GetText appends, so without this a second call would double the text.
    Value.clear();
    for (const TLantraElement* C : Children()) C->GetText(Value);
    Placeholder = Attr("placeholder");
    TLantraElTextBase::ParseAttributes();
}

void TLantraElTextArea::GetContentSize(TLantraSizeF& Size, float)
{
    TLantraContainer* C = GetContainer();
    Size.Width = C && Css().Font ? C->TextWidth(std::string(size_t(Cols), '0'), Css().Font)
                                 : float(Cols) * Css().FontMetrics.ChWidth;
    Size.Height = float(Rows) * LineHeightPx();
}

bool TLantraElTextArea::OnKeyDown(uint16_t Key, int32_t Shift)
{
    if (IsDisabled()) return false;
    const bool Ctrl = (Shift & CtrlBit) && !(Shift & AltBit);
    const bool Extend = (Shift & ShiftBit) != 0;
    switch (Key) {
    case 13:
        if (ReadOnly) return false;
        InsertText("\n");
        return true;
    case 35:
        if (Ctrl)
            SetCaret(Len(Value), Extend);
        else
            MoveLineEnd(Extend);
        return true;
    case 36:
        if (Ctrl)
            SetCaret(0, Extend);
        else
            MoveLineStart(Extend);
        return true;
    case 38:
    case 40: {
        int32_t Line = 0, Col = 0;
        CaretLineCol(Line, Col);
        const int32_t Target = Line + (Key == 38 ? -1 : 1);
        // On the first or last line the key counts as handled, but caret and selection stay.
        if (Target < 0 || Target >= LineCount() || !GetContainer()) return true;
        // The column is matched by width, not by character count, as letters differ in width. X is
        // measured anew at each step, so passing a short line moves the caret to that line's
        // column.
        const float X = TextWidth(Value.substr(size_t(LineStart(Line)), size_t(Col)));
        const std::string TargetText =
            Value.substr(size_t(LineStart(Target)), size_t(LineEnd(Target) - LineStart(Target)));
        SetCaret(LineStart(Target) + CharIndexAtX(TargetText, X), Extend);
        return true;
    }
    default:
        return TLantraElTextBase::OnKeyDown(Key, Shift);
    }
}

} // namespace lantra

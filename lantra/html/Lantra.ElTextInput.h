#pragma once
// The engine's own editable text fields: the single-line input and the multi-line textarea. The
// edited value lives only in the element (the attributes seed it once); offsets are UTF-8 byte
// offsets and the caret steps by code point.

#include <cstdint>
#include <string>

#include "Lantra.HtmlTag.h"

namespace lantra {

class TLantraElTextBase : public TLantraHtmlTag {
public:
    using TLantraHtmlTag::TLantraHtmlTag;

    bool IsReplaced() const override { return true; }
    bool OnClick() override { return TLantraHtmlTag::OnClick(); }
    void OnFocus() override;
    void OnBlur() override { ClearSelection(); }
    bool OnKeyDown(uint16_t Key, int32_t Shift) override;
    bool OnTextInput(const std::string& Text) override;
    bool CanFocus() const override { return !IsDisabled(); }
    bool OnLButtonDown() override;
    bool OnDblClick() override;
    bool OnMouseDrag(float X, float Y) override;
    std::string GetCursor(float X, float Y) const override;
    void ParseAttributes() override;
    void Draw(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item, float X, float Y) override;

    void InsertText(const std::string& Text);
    void DeleteChar(bool Forward);
    void DeleteSelection();
    void MoveCaret(int Direction, bool Extend);
    void MoveCaretWord(int Direction, bool Extend);
    void MoveLineStart(bool Extend);
    void MoveLineEnd(bool Extend);
    void SelectAllText();
    void SelectWordAtCaret();
    void ClearSelection() { SelAnchor = SelEnd = -1; }
    bool HasSelection() const { return SelAnchor >= 0 && SelEnd >= 0 && SelAnchor != SelEnd; }
    std::string SelectedText() const;
    bool WordAt(int32_t P, int32_t& Start, int32_t& End) const;
    int32_t LineCount() const;
    int32_t LineStart(int32_t N) const;
    int32_t LineEnd(int32_t N) const;
    void CaretLineCol(int32_t& Line, int32_t& Col) const;
    // The byte offset in Text whose prefix width is nearest to X, by a binary search over the
    // code-point boundaries.
    int32_t CharIndexAtX(const std::string& Text, float X) const;
    // What a single-line field shows: the value, or a bullet per code point of a password.
    std::string DisplayText() const;

    // Geometry inside the content box (the first render item's box).
    // The caret in document coordinates, for the input method's window; false without a host
    // canvas or a render item.
    bool GetCaretPosition(float& X, float& Y, float& Height) const;
    // A document point into content-box coordinates; false (the point kept) without a render item.
    bool ToLocal(float& X, float& Y) const;
    float AlignOffset(const std::string& Text, float ContentWidth) const;
    // The caret offset nearest to a point of the content box.
    int32_t HitTestCaret(float X, float Y) const;
    void CaretXY(float& X, float& Y) const;
    // Where the caret is drawn: CaretXY moved by its line's alignment and the half-leading.
    void CaretDrawnAt(float BoxWidth, float& X, float& Y) const;
    void ScrollCaretIntoView(float BoxWidth, float BoxHeight);
    struct TScrollBar {
        float X = 0, ThumbTop = 0, ThumbHeight = 0, Overflow = 0;
    };
    // The bar of a multi-line field whose lines overflow the box; false when it has none.
    bool ScrollbarGeometry(float BoxWidth, float BoxHeight, TScrollBar& Bar) const;
    void ScrollToThumb(float Top, float BoxHeight);
    void PaintControl(TLantraCanvas& Canvas, const TLantraPosition& Content, const TLantraRenderItem& Item,
                      bool Focused);

    std::string Value;
    int32_t CaretPos = 0;
    int32_t SelAnchor = -1, SelEnd = -1;
    float ScrollX = 0, ScrollY = 0;
    bool Password = false;
    std::string Placeholder;
    bool ReadOnly = false;
    int32_t MaxLength = -1;
    bool MultiLine = false;
    bool CaretMoved = false;
    // Pointer states: word-wise dragging after a double click, dragging the scroll thumb.
    bool WordSelect = false;
    int32_t WordStart = 0, WordEnd = 0;
    bool ThumbDrag = false;
    float ThumbGrab = 0;

protected:
    std::string UndoValue;
    int32_t UndoCaret = 0;
    bool HasUndo = false;

    void SaveUndo();
    void SetCaret(int32_t P, bool Extend);
    void NormalizeValue();
    float LineHeightPx() const;
    float TextWidth(const std::string& Text) const;
    // The content box's size (0 x 0 without a render item).
    TLantraSizeF BoxSize() const;
};

class TLantraElTextInput : public TLantraElTextBase {
public:
    using TLantraElTextBase::TLantraElTextBase;
    void ParseAttributes() override;
    void GetContentSize(TLantraSizeF& Size, float) override;
    std::string DumpName() const override { return Password ? "input type=\"password\"" : "input type=\"text\""; }
};

class TLantraElTextArea : public TLantraElTextBase {
public:
    explicit TLantraElTextArea(TLantraDocument* Document) : TLantraElTextBase(Document) { MultiLine = true; }
    bool OnKeyDown(uint16_t Key, int32_t Shift) override;
    bool OnMouseWheel(int32_t Delta) override;
    void ParseAttributes() override;
    void GetContentSize(TLantraSizeF& Size, float) override;
    std::string DumpName() const override { return "textarea"; }

    int32_t Rows = 2, Cols = 20;
};

int32_t NextCharPos(const std::string& S, int32_t P);
int32_t PrevCharPos(const std::string& S, int32_t P);
int32_t CodePointCount(const std::string& S);
std::string NormalizeNewlines(const std::string& Text, bool MultiLine, const std::string& Replacement);
// 1..1000, the default when the text is no count above 0.
int32_t ParseCountAttr(const std::string& Text, int32_t Default);

} // namespace lantra

#pragma once
// Form controls: check boxes, radio buttons with their groups, labels, buttons and the range
// input. A click changes the control's state and then bubbles like any element's click; keys and
// the pointer drive the range input.

#include <map>
#include <memory>
#include <string>

#include "Lantra.HtmlTag.h"

namespace lantra {

class TLantraElCheckbox : public TLantraHtmlTag {
public:
    using TLantraHtmlTag::TLantraHtmlTag;
    bool IsReplaced() const override { return true; }
    bool OnClick() override;
    void ParseAttributes() override;
    void GetContentSize(TLantraSizeF& Size, float) override { Size = {16, 16}; }
    void Draw(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item, float X, float Y) override;
    std::string DumpName() const override;
    void Toggle();
    bool Checked() const { return FChecked; }

protected:
    bool FChecked = false;
    void SetChecked(bool On);
    friend class TLantraElRadio;
};

class TLantraElRadio : public TLantraElCheckbox {
public:
    using TLantraElCheckbox::TLantraElCheckbox;
    bool OnClick() override;
    void Draw(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item, float X, float Y) override;
    std::string DumpName() const override;
    void SelectRadio();
    void UncheckGroup();
};

class TLantraElLabel : public TLantraHtmlTag {
public:
    using TLantraHtmlTag::TLantraHtmlTag;
    bool OnClick() override;
    TLantraElCheckbox* FindLabelControl() const;
};

class TLantraElButton : public TLantraHtmlTag {
public:
    using TLantraHtmlTag::TLantraHtmlTag;
    bool IsReplaced() const override { return true; }
    bool OnClick() override;
    void ParseAttributes() override;
    void GetContentSize(TLantraSizeF& Size, float) override;
    void Draw(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item, float X, float Y) override;
    std::string DumpName() const override { return "button"; }
    std::string Caption() const;
};

class TLantraElInputButton : public TLantraElButton {
public:
    using TLantraElButton::TLantraElButton;
    void GetText(std::string& Text) const override;
};

class TLantraElRange : public TLantraHtmlTag {
public:
    using TLantraHtmlTag::TLantraHtmlTag;
    bool IsReplaced() const override { return true; }
    bool OnLButtonDown() override;
    bool OnKeyDown(uint16_t Key, int32_t Shift) override;
    bool CanFocus() const override { return !IsDisabled(); }
    bool OnMouseDrag(float X, float Y) override;
    void ParseAttributes() override;
    void GetContentSize(TLantraSizeF& Size, float) override { Size = {160, 16}; }
    void Draw(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item, float X, float Y) override;
    std::string DumpName() const override { return "input type=\"range\""; }

    float NumberAttribute(const std::string& Name, float Default) const;
    void Normalize();
    float KeyStep() const;
    float ToLocalX(float X) const;
    void SetFromPosition(float X);

    float Min = 0, Max = 100, Step = 1, Value = 50;
    bool AnyStep = false;
};

// Progress and meter: the values are read from the attributes whenever they are needed.
class TLantraElProgress : public TLantraHtmlTag {
public:
    using TLantraHtmlTag::TLantraHtmlTag;
    bool IsReplaced() const override { return true; }
    void GetContentSize(TLantraSizeF& Size, float) override { Size = {160, 16}; }
    void Draw(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item, float X, float Y) override;
    std::string DumpName() const override { return "progress"; }
    float NumberAttr(const std::string& Name, float Default, bool& Found) const;
    // The filled share of the track, 0..1; false for an indeterminate bar.
    bool Fraction(float& F) const;

protected:
    // What fills the track; the part of the box between the two x values is being painted.
    virtual void DrawBar(TLantraCanvas& Canvas, const TLantraPosition& Box, float VisibleLeft, float VisibleRight);
};

enum TLantraMeterLevel : uint8_t { mlGreen, mlYellow, mlRed };

class TLantraElMeter : public TLantraElProgress {
public:
    using TLantraElProgress::TLantraElProgress;
    std::string DumpName() const override { return "meter"; }
    void Values(float& Fraction, TLantraMeterLevel& Level) const;

protected:
    void DrawBar(TLantraCanvas& Canvas, const TLantraPosition& Box, float VisibleLeft, float VisibleRight) override;
};

TLantraMeterLevel MeterColor(float Value, float Low, float High, float Optimum);
// The drawn width of a bar: at least two radii so a small share still shows, at most the box.
float FillBarWidth(float BoxWidth, float Fraction, float Radius);
// A rounded bar of one radius from the box's left edge, FillBarWidth wide; nothing for a share
// of 0 or less.
void FillBar(TLantraCanvas& Canvas, const TLantraPosition& Box, const TLantraWebColor& Color, float Fraction,
             float Radius);

// The control class for a tag (input by its type), or null for any other tag.
std::unique_ptr<TLantraElement> NewControlElement(const std::string& Tag,
                                                  const std::map<std::string, std::string>* Attributes,
                                                  TLantraDocument* Document);

} // namespace lantra

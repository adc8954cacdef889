#pragma once
// Text in the element tree: a word or other text without collapsible white space, and a run of
// white space. They take no rules: their style is the parent's text properties, and they tell
// line layout whether a line may break between two of them.

#include <cstdint>
#include <string>

#include "Lantra.Element.h"

namespace lantra {

class TLantraElText : public TLantraElement {
public:
    TLantraElText(const std::string& Text, TLantraDocument* Document);

    void ComputeStyles(bool Recursive) override;
    bool ContinuesWord(const TLantraElement* Previous) const override;
    bool IsText() const override { return true; }
    bool OnLButtonDown() override { return Parent() ? Parent()->OnLButtonDown() : false; }
    bool OnLButtonUp(bool Click) override { return Parent() ? Parent()->OnLButtonUp(Click) : false; }
    bool OnClick() override { return Parent() ? Parent()->OnClick() : false; }
    void GetText(std::string& Text) const override { Text += FText; }
    std::string GetOwnText() const override { return FUseDisplayText ? FDisplayText : FText; }
    void GetContentSize(TLantraSizeF& Size, float) override { Size = {FWidth, FHeight}; }
    // Paints one of the element's text runs (Item) with the selection highlight and, under a block
    // parent, the parent's text decorations; (X, Y) is the origin of the run's coordinates.
    void Draw(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item, float X, float Y) override;
    std::string DumpName() const override;

    const std::string& Text() const { return FText; }
    bool DrawSpaces() const { return FDrawSpaces; }

protected:
    std::string FText;
    std::string FDisplayText;
    float FWidth = 0, FHeight = 0;
    bool FUseDisplayText = false;
    bool FDrawSpaces = true;
    uint8_t FFirstClass = 0, FLastClass = 0;
    bool FFirstNoBreakBefore = false, FLastOpening = false;
};

class TLantraElSpace : public TLantraElText {
public:
    using TLantraElText::TLantraElText;

    bool IsWhiteSpace() const override;
    bool IsSpace() const override { return true; }
    bool IsBreak() const override;
    std::string DumpName() const override;
};

} // namespace lantra

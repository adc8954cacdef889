#pragma once
// The img element (and video and audio, shown as their poster): a replaced element whose picture
// the host loads, measures and animates; without a picture it sizes itself to its alternative text.

#include <string>

#include "Lantra.HtmlTag.h"

namespace lantra {

class TLantraAnimationCursorBase;

class TLantraElImage : public TLantraHtmlTag {
public:
    explicit TLantraElImage(TLantraDocument* Document);
    ~TLantraElImage() override;

    void ComputeStyles(bool Recursive) override;
    bool IsReplaced() const override { return true; }
    void ParseAttributes() override;
    void MapAttributes() override;
    void GetContentSize(TLantraSizeF& Size, float MaxWidth) override;
    // The picture through the host, or without one the alternative text.
    void Draw(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item, float X, float Y) override;
    // A replaced box sized by the picture (TLantraRenderImage).
    TLantraRenderItem* CreateRenderItem(TLantraRenderItem* ParentItem) override;
    std::string DumpName() const override { return "img src=\"" + Src + "\""; }

    void StartAnimation();
    void StopAnimation();
    std::string WrapAltText(const std::string& Text, float MaxWidth, int32_t& LineCount) const;
    TLantraAnimationCursorBase* Animation() const { return FAnimation; }

    std::string Src, Alt;

private:
    TLantraAnimationCursorBase* FAnimation = nullptr;
    std::string FAnimatedSrc;
};

class TLantraElVideo : public TLantraElImage {
public:
    using TLantraElImage::TLantraElImage;
    void ParseAttributes() override;
    std::string DumpName() const override;
};

} // namespace lantra

#pragma once
// A fake host container for the engine's tests: fixed media features and default font, fonts with
// simple metrics, text CharWidth pixels per byte, images of the sizes a test sets, and a record of
// the images the engine asked for. Nothing is drawn. In square-font mode every font has the metrics
// of the layout comparison's font (make-square-font.py): each code point one em wide, ascent
// 0.8 em, descent 0.2 em, no line gap, x-height 0.5 em.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Lantra.Container.h"

namespace lantra::test {

class TTestContainer : public TLantraContainer {
public:
    TLantraMediaFeatures Media;
    float DefaultSize = 16;
    std::string DefaultName = "serif";
    std::vector<std::string> Loaded;
    std::map<std::string, TLantraSizeF> ImageSizes;
    float CharWidth = 8;
    bool SquareFont = false;
    // Host callbacks the engine made, in order ("caption:T", "anchor:href", "link", ...).
    std::vector<std::string> Events;
    std::function<bool(TLantraElement*)> ElementClick;
    std::map<std::string, std::string> Sheets; // ImportCss answers by href
    std::string Cursor;
    // Drawing calls, one line each: "fill x,y,w,h", "borders x,y,w,h", "marker kind x,y,w,h", "text T x,y".
    std::vector<std::string> Drawn;
    static std::string BoxText(const TLantraPosition& B)
    {
        auto N = [](float V) { return std::to_string(static_cast<int>(V < 0 ? V - 0.5f : V + 0.5f)); };
        return N(B.X) + "," + N(B.Y) + "," + N(B.Width) + "," + N(B.Height);
    }

    TTestContainer()
    {
        Media.MediaType = 3;
        Media.Width = Media.DeviceWidth = 1024;
        Media.Height = Media.DeviceHeight = 768;
        Media.Color = 8;
        Media.Resolution = 96;
    }

    TLantraFontHandle CreateFont(const TLantraFontDescription& D, TLantraDocument*, TLantraFontMetrics& M) override
    {
        M = TLantraFontMetrics();
        M.FontSize = D.Size;
        M.Height = D.Size * (SquareFont ? 1 : 1.2f);
        M.Ascent = D.Size * 0.8f;
        M.Descent = M.Height - M.Ascent;
        M.XHeight = D.Size * 0.5f;
        M.ChWidth = D.Size * (SquareFont ? 1 : 0.6f);
        M.InitShifts();
        M.Valid = true;
        FSizes[++FNextFont] = D.Size;
        return FNextFont;
    }
    void DeleteFont(TLantraFontHandle) override {}
    float TextWidth(const std::string& Text, TLantraFontHandle Font) override
    {
        if (!SquareFont) return CharWidth * Text.size();
        return SquareCodePoints(Text) * FSizes[Font];
    }
    // Code points of UTF-8 text that take an em: continuation bytes and the invisible soft hyphen
    // (C2 AD) and zero-width space (E2 80 8B) take none, as in a browser.
    static size_t SquareCodePoints(const std::string& Text)
    {
        size_t N = 0;
        for (size_t I = 0; I < Text.size(); ++I) {
            const unsigned char C = static_cast<unsigned char>(Text[I]);
            if ((C & 0xC0) == 0x80) continue;
            if (Text.compare(I, 2, "\xC2\xAD") == 0 || Text.compare(I, 3, "\xE2\x80\x8B") == 0) continue;
            ++N;
        }
        return N;
    }
    void DrawText(TLantraDrawContext, const std::string& T, TLantraFontHandle, const TLantraWebColor&,
                  const TLantraPosition& B) override
    {
        Drawn.push_back("text " + T + " " + BoxText(B));
    }
    float PtToPx(float Points) override { return Points * 96 / 72; }
    float DefaultFontSize() override { return DefaultSize; }
    std::string DefaultFontName() override { return DefaultName; }
    void DrawListMarker(TLantraDrawContext, const TLantraListMarker& M) override
    {
        Drawn.push_back("marker " + std::to_string(int(M.Kind)) + " " + BoxText(M.Box));
    }
    void LoadImage(const std::string& Url, const std::string&, bool) override { Loaded.push_back(Url); }
    void GetImageSize(const std::string& Url, const std::string&, TLantraSizeF& Size) override
    {
        const auto It = ImageSizes.find(Url);
        Size = It == ImageSizes.end() ? TLantraSizeF() : It->second;
    }
    int32_t DrawImage(TLantraDrawContext, const TLantraLayerGeometry&, const std::string&, const std::string&,
                      TLantraImageHandle, double) override
    {
        return 0;
    }
    void DrawSolidFill(TLantraDrawContext, const TLantraLayerGeometry& G, const TLantraWebColor&) override;
    void DrawLinearGradient(TLantraDrawContext, const TLantraLayerGeometry&, const TLantraLinearGradientLayer&) override
    {}
    void DrawRadialGradient(TLantraDrawContext, const TLantraLayerGeometry&, const TLantraRadialGradientLayer&) override
    {}
    void DrawConicGradient(TLantraDrawContext, const TLantraLayerGeometry&, const TLantraConicGradientLayer&) override
    {}
    void DrawBorders(TLantraDrawContext, const TLantraBorders&, const TLantraPosition& B, bool) override
    {
        Drawn.push_back("borders " + BoxText(B));
    }
    void SetCaption(const std::string& T) override { Events.push_back("caption:" + T); }
    void SetBaseUrl(const std::string& U) override { Events.push_back("base:" + U); }
    void Link(TLantraDocument*, TLantraElement*) override { Events.push_back("link"); }
    void OnAnchorClick(const std::string& Url, TLantraElement*) override { Events.push_back("anchor:" + Url); }
    bool OnElementClick(TLantraElement* E) override { return ElementClick ? ElementClick(E) : false; }
    void OnMouseEvent(TLantraElement*, bool Leaving) override { Events.push_back(Leaving ? "leave" : "enter"); }
    void SetCursor(const std::string& C) override { Cursor = C; }
    // Upper and lower case only (ASCII is enough for the tests).
    void TransformText(std::string& Text, TLantraTextTransform Mode) override
    {
        for (char& C : Text)
            if (Mode == TLantraTextTransform::Uppercase && C >= 'a' && C <= 'z')
                C = char(C - 32);
            else if (Mode == TLantraTextTransform::Lowercase && C >= 'A' && C <= 'Z')
                C = char(C + 32);
    }
    void ImportCss(std::string& Text, const std::string& Url, std::string& BaseUrl) override
    {
        const auto It = Sheets.find(Url);
        Text = It == Sheets.end() ? std::string() : It->second;
        BaseUrl = Url;
    }
    void SetClip(const TLantraPosition&, const TLantraCornerRadii&) override {}
    void DeleteClip() override {}
    void SaveState() override {}
    void RestoreState() override {}
    void Transform(float, float, float, float, float, float) override {}
    bool SupportsTransforms() override { return true; }
    void GetViewport(TLantraPosition& Box) override { Box = Position(0, 0, Media.Width, Media.Height); }
    void GetMediaFeatures(TLantraMediaFeatures& F) override { F = Media; }
    void GetLanguage(std::string& L, std::string& C) override
    {
        L = "en";
        C.clear();
    }
    TLantraElement* CreateElement(const std::string&, const std::map<std::string, std::string>*,
                                  TLantraDocument*) override
    {
        return nullptr;
    }

private:
    TLantraFontHandle FNextFont = 0;
    std::map<TLantraFontHandle, float> FSizes;
};

} // namespace lantra::test

#include "Lantra.Background.h"

namespace lantra::test {

inline void TTestContainer::DrawSolidFill(TLantraDrawContext, const TLantraLayerGeometry& G, const TLantraWebColor&)
{
    Drawn.push_back("fill " + BoxText(G.ClipBox));
}

} // namespace lantra::test

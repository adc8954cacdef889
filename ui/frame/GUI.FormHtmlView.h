#pragma once
// The HTML view of the program's forms: the engine's view that shows its Caption as a styled
// paragraph, builds whole pages from a body and extra CSS with the shared palette and the form's
// font, follows the system's light or dark appearance, and takes the height of its content.
// Windows only.

#include "Forms.Graphics.h"
#include "Lantra.HtmlView.h"

#include <string>

namespace tallyra {

// Loads a page into any engine view.
void LoadViewHtml(lantra::TLantraHtmlViewBase& View, const std::string& Html, const std::string& BaseUrl);
// Dark when the system's button face is dark, else light.
lantra::TLantraColorScheme PreferredColorScheme();
// The font's height in pixels: its own, or the system message font's for a height of 0.
int FontPixelHeight(const platform::TFont& Font);
// The paragraph rule of a caption: alignment, colour (clNone for none) and the font's style.
std::string CaptionParagraphCss(platform::TAlignment Alignment, platform::TColor Color, platform::TFontStyles Style);

class TFormHtmlView : public lantra::TLantraHtmlView {
public:
    explicit TFormHtmlView(platform::TComponent* AOwner);

    platform::TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(platform::TAlignment Value);
    bool AutoHeight = true;

    // A page of the palette, ExtraCss and the body font rule around Body.
    void SetContent(const std::string& Body, const std::string& ExtraCss);
    void LoadPage(const std::string& Html);
    // The content height in pixels at the client width (remembered as MeasuredWidth).
    int MeasureHeight();
    // The width the content needs, at most the larger of the work area and the client width.
    int PreferredContentWidth();
    void UpdateAutoHeight();

    float ScaleFactor() override;
    void AutoAdjustLayout(int FromPPI, int ToPPI) override;

    int CaptionWidth() const { return FCaptionWidth; }
    int MeasuredWidth() const { return FMeasuredWidth; }
    bool FromContent() const { return FFromContent; }
    // How many pages were loaded (tests count needless reloads).
    int PageLoads() const { return FPageLoads; }

protected:
    void CalculatePreferredSize(int& PreferredWidth, int& PreferredHeight) override;
    void Resize() override;
    bool DoMouseWheel(platform::TShiftState Shift, int WheelDelta, platform::TPoint MousePos) override;
    void TextChanged() override;
    void EnabledChanged() override;
    void InitializeWnd() override;

private:
    void RenderCaption();

    int FCaptionWidth = 0;
    int FMeasuredWidth = 0;
    platform::TAlignment FAlignment = platform::taLeftJustify;
    int FDesignPPI = 0;
    std::string FBody, FExtraCss;
    double FRenderScale = 0;
    bool FFromContent = false;
    int FPageLoads = 0;
};

} // namespace tallyra

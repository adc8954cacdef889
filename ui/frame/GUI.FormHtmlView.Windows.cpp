/*
 * Turns captions and HTML bodies into pages and fits the control's height to them. A change of
 * caption, alignment or enabled state, or a new window, leads to RenderCaption, which calls
 * SetContent, then LoadPage, then UpdateAutoHeight. FCaptionWidth and FMeasuredWidth remember the
 * widths last used, and Resize compares against them so that a change of height alone causes no
 * new work.
 */
#include "GUI.FormHtmlView.h"

#include "GUI.HtmlError.h"
#include "GUI.SharedStyle.h"

#include "Forms.Forms.h"

#include <windows.h>

#include <cmath>

namespace tallyra {

using namespace platform;

void LoadViewHtml(lantra::TLantraHtmlViewBase& View, const std::string& Html, const std::string& BaseUrl)
{
    View.SetHtml(Html, BaseUrl);
}

lantra::TLantraColorScheme PreferredColorScheme()
{
    return IsBtnFaceDark() ? lantra::lcsDark : lantra::lcsLight;
}

// The sign is kept, since in a Windows font a negative height means the character height and a
// positive one the cell height. The result is 0 when the font's data cannot be read.
int FontPixelHeight(const TFont& Font)
{
    if (Font.Height() != 0) return Font.Height();
    LOGFONTW Log{};
    if (!GetObjectW(static_cast<HFONT>(Font.Handle()), sizeof(Log), &Log)) return 0;
    return Log.lfHeight;
}

// Centred bold text with clNone gives "margin:0;text-align:center;font-weight:bold". Underline and
// strikeout share one text-decoration, as a second declaration would replace the first.
std::string CaptionParagraphCss(TAlignment Alignment, platform::TColor Color, TFontStyles Style)
{
    std::string Css = "margin:0;text-align:";
    Css += Alignment == taRightJustify ? "right" : Alignment == taCenter ? "center" : "left";
    if (Color != clNone) Css += ";color:" + ColorToCss(static_cast<tallyra::TColor>(Color));
    if (Style & fsBold) Css += ";font-weight:bold";
    if (Style & fsItalic) Css += ";font-style:italic";
    if (Style & (fsUnderline | fsStrikeOut)) {
        Css += ";text-decoration:";
        if (Style & fsUnderline) Css += " underline";
        if (Style & fsStrikeOut) Css += " line-through";
    }
    return Css;
}

TFormHtmlView::TFormHtmlView(TComponent* AOwner) : lantra::TLantraHtmlView(AOwner)
{
    SetBorderSingle(false);
    TabStop = false;
    SetColor(clDefault);
}

void TFormHtmlView::SetAlignment(TAlignment Value)
{
    if (Value == FAlignment) return;
    FAlignment = Value;
    RenderCaption();
}

void TFormHtmlView::SetContent(const std::string& Body, const std::string& ExtraCss)
{
    const double Scale = ScaleFactor();
    const std::string FontRule = BodyFontRule(FontPixelHeight(Font()), Scale, Font().Name(), clBtnText);
    LoadPage("<!DOCTYPE html><html><head><style>" + SharedCssVariables() + ExtraCss + "body{" + FontRule +
             "}</style></head><body>" + Body + "</body></html>");
    // These are set after LoadPage because LoadPage clears FFromContent. AutoAdjustLayout needs
    // the body, the CSS and the scale to build the page again.
    FBody = Body;
    FExtraCss = ExtraCss;
    FRenderScale = Scale;
    FFromContent = true;
}

void TFormHtmlView::LoadPage(const std::string& Html)
{
    SetColorScheme(PreferredColorScheme());
    LoadViewHtml(*this, Html, "");
    ++FPageLoads;
    FFromContent = false;
    UpdateAutoHeight();
}

// The document is laid out in CSS pixels: a client width of 300 at scale 1.5 is rendered at 200.
// The height is scaled back and rounded up so that a fraction of a pixel is not cut off.
int TFormHtmlView::MeasureHeight()
{
    FMeasuredWidth = ClientWidth();
    lantra::TLantraDocument* Document = GetDocument();
    if (!Document) return 0;
    const double Scale = ScaleFactor();
    Document->Render(static_cast<float>(ClientWidth() / Scale));
    Core().NeedsLayout = true;
    return static_cast<int>(std::ceil(Document->ContentHeight * Scale));
}

int TFormHtmlView::PreferredContentWidth()
{
    lantra::TLantraDocument* Document = GetDocument();
    if (!Document) return 0;
    const double Scale = ScaleFactor();
    const int Room = std::max(Screen().PrimaryMonitor().WorkareaRect.Width(), ClientWidth());
    const float Needed = std::ceil(Document->MeasureWidth(static_cast<float>(Room / Scale)));
    // The measuring used the wider Room, so the document is laid out at the client width again.
    Document->Render(static_cast<float>(ClientWidth() / Scale));
    Core().NeedsLayout = true;
    Invalidate();
    return static_cast<int>(std::ceil(Needed * Scale));
}

// An unaligned control anchored at both top and bottom has its height set by the anchors. It is
// then measured without being resized, which still refreshes FMeasuredWidth.
void TFormHtmlView::UpdateAutoHeight()
{
    if (!GetDocument()) return;
    if (AutoSize()) {
        AdjustSize();
    } else if (Align() != alNone || (Anchors() & (akTop | akBottom)) != (akTop | akBottom)) {
        SetHeight(MeasureHeight());
    } else {
        MeasureHeight();
    }
}

float TFormHtmlView::ScaleFactor()
{
    // FDesignPPI stays 0 until the first AutoAdjustLayout; up to then the engine's own factor
    // counts.
    return FDesignPPI > 0 ? static_cast<float>(FDesignPPI / 96.0) : lantra::TLantraHtmlView::ScaleFactor();
}

void TFormHtmlView::AutoAdjustLayout(int FromPPI, int ToPPI)
{
    lantra::TLantraHtmlView::AutoAdjustLayout(FromPPI, ToPPI);
    FDesignPPI = ToPPI;
    // The body font rule was computed for FRenderScale, so a page from SetContent must be built
    // again at a new scale. A page given to LoadPage is left as it is.
    if (FFromContent && FRenderScale != ScaleFactor()) SetContent(FBody, FExtraCss);
}

void TFormHtmlView::CalculatePreferredSize(int& PreferredWidth, int& PreferredHeight)
{
    lantra::TLantraHtmlView::CalculatePreferredSize(PreferredWidth, PreferredHeight);
    PreferredWidth = 0;
    if (AutoHeight && AutoSize() && GetDocument() && ClientWidth() > 0) PreferredHeight = MeasureHeight();
}

void TFormHtmlView::Resize()
{
    lantra::TLantraHtmlView::Resize();
    if (!AutoHeight) return;
    if (!Caption().empty() && ClientWidth() != FCaptionWidth)
        RenderCaption();
    else if (GetDocument() && ClientWidth() != FMeasuredWidth)
        UpdateAutoHeight();
}

bool TFormHtmlView::DoMouseWheel(TShiftState, int, TPoint)
{
    // Reports the wheel as handled without calling the base class, so the view itself does not
    // scroll.
    return true;
}

void TFormHtmlView::TextChanged()
{
    lantra::TLantraHtmlView::TextChanged();
    RenderCaption();
}

void TFormHtmlView::EnabledChanged()
{
    lantra::TLantraHtmlView::EnabledChanged();
    RenderCaption();
}

void TFormHtmlView::InitializeWnd()
{
    lantra::TLantraHtmlView::InitializeWnd();
    RenderCaption();
}

void TFormHtmlView::RenderCaption()
{
    // InitializeWnd calls this again once the window exists.
    if (!HandleAllocated()) return;
    if (Caption().empty()) {
        // A width above 0 means that a caption's page is showing. Without this test, an empty
        // caption would wipe a page set through SetContent.
        if (FCaptionWidth > 0) {
            FCaptionWidth = 0;
            SetContent("", "body{margin:0;padding:0}");
        }
        return;
    }
    platform::TColor Color = clNone;
    const platform::TColor FontColor = Font().Color();
    // Default text colours stay clNone, which leaves the colour to the body rule. Disabled or grey
    // text takes the middle of text and face: channels of 0 and 240 give 120.
    if (IsEnabled() && FontColor != clGrayText) {
        if (FontColor != clDefault && FontColor != clWindowText) Color = FontColor;
    } else {
        const platform::TColor Text = ColorToRGB(clBtnText), Face = ColorToRGB(clBtnFace);
        Color = RGBToColor(static_cast<uint8_t>((Red(Text) + Red(Face)) / 2),
                           static_cast<uint8_t>((Green(Text) + Green(Face)) / 2),
                           static_cast<uint8_t>((Blue(Text) + Blue(Face)) / 2));
    }
    // Set before SetContent, whose height change can bring a Resize that compares this width.
    FCaptionWidth = ClientWidth();
    SetContent("<p>" + TextToHtml(Caption()) + "</p>",
               "body{margin:0;padding:0}p{" + CaptionParagraphCss(FAlignment, Color, Font().Style()) + "}");
}

} // namespace tallyra

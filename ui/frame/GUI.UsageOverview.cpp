/*
 * Builds the overview page's styles and cards as HTML strings. CardsStyle joins the base, layout
 * and colour rules; the other functions nest, from bars and rows up to whole cards and the grids
 * around them. Class names in the markup must match those in CardsLayoutCss, and the received and
 * sent colours come through the --recv and --send variables set by CardsColorCss. Settings are
 * read at each call, so a page built earlier keeps its old colours and order until it is built
 * again.
 */
#include "GUI.UsageOverview.h"

#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "Core.Settings.h"
#include "GUI.HtmlError.h"
#include "GUI.SharedStyle.h"
#include "Rtl.Format.h"

#include <algorithm>
#include <limits>

namespace tallyra {

namespace {

// The parts of a bar have a flex-basis of 0, so their widths follow flex-grow alone. The card
// border names no colour and therefore takes the card's text colour.
constexpr const char* CardsLayoutCss =
    ".cards{display:grid;grid-template-columns:repeat(4,minmax(0,1fr));gap:12px}.two{display:grid;grid-template-"
    "columns:repeat(2,minmax(0,1fr));gap:12px}.card{border:1px solid;border-radius:8px;padding:10px "
    "12px;min-width:0;overflow-wrap:anywhere}.card .t{font-weight:600}.big{font-size:1.6em;font-weight:600;margin:4px "
    "0 6px}.split{display:flex;height:8px;border-radius:4px;overflow:hidden}.split .r{background:var(--recv)}.split "
    ".o{background:var(--send)}.io{display:flex;flex-wrap:wrap;gap:2px 14px;margin-top:6px;font-weight:600}.io "
    ".in{color:var(--recv)}.io .out{color:var(--send)}.ch{display:flex;align-items:baseline;gap:10px}.ch "
    ".t{flex:1}.app{display:grid;grid-template-columns:minmax(0,2fr) minmax(0,3fr) "
    "4.5em;gap:10px;align-items:center;margin-top:6px}.app "
    ".v{text-align:right}.trk{display:flex;height:6px;border-radius:3px;overflow:hidden}.split div,.trk "
    "div{flex-basis:0}.trk div{height:6px;background:var(--accent)}.trk .e{background:none}.card>.trk{margin:4px 0 "
    "2px}.gap{margin-top:6px}.chead{display:flex;align-items:center;gap:14px;margin-top:14px}.chead "
    "b{flex:1}.key{display:flex;align-items:center;gap:6px}.sw{width:10px;height:10px;border-radius:2px}.sw.r{"
    "background:var(--recv)}.sw.o{background:var(--send)}.ar{margin-top:8px}.ar .io{margin-top:2px}.ar "
    ".trk{margin-top:4px}";

std::string Caption(std::string_view Text)
{
    // Escapes after translating, so markup characters in a translation are covered too.
    return HtmlEscape(Translate(Text));
}

// A sum of byte counts that no 64-bit total can exceed: the largest value stands for more.
uint64_t SaturatingSum(uint64_t A, uint64_t B)
{
    // Compares before adding, because the sum itself would already have wrapped.
    return A > std::numeric_limits<uint64_t>::max() - B ? std::numeric_limits<uint64_t>::max() : A + B;
}

uint64_t TotalOf(const TUsageItem& Usage)
{
    return SaturatingSum(Usage.DataIn, Usage.DataOut);
}

} // namespace

std::string CardColorCss(TColor Color)
{
    const TRgb Rgb = SplitRgb(ColorToRgb(Color));
    // Two hex digits per channel, then FF for full opacity: red 10, green 0, blue 255 give
    // #0A00FFFF.
    return platform::Format("#%.2X%.2X%.2XFF", int(Rgb.R), int(Rgb.G), int(Rgb.B));
}

std::string CardsColorCss()
{
    const TSettings& S = GetSettings();
    const std::string Back = CardColorCss(S.BackColor);
    // Without a direction a CSS gradient runs from top to bottom, so the gradient colour is at the
    // top and the back colour at the bottom.
    const std::string Background =
        S.EnableGradient ? "linear-gradient(" + CardColorCss(S.GradientColor) + "," + Back + ")" : Back;
    return "html{--recv:" + CardColorCss(S.RecvColor) + ";--send:" + CardColorCss(S.SendColor) +
           "}.card{background:" + Background + ";color:" + CardColorCss(S.TextColor) +
           "}.card a{color:inherit;text-decoration:underline}.card .split,.card .trk{background:" +
           CardColorCss(BlendColor(S.TextColor, S.BackColor, 25)) + "}.split div{opacity:.78}";
}

std::string CardsStyle()
{
    return SharedBaseCss() + CardsLayoutCss + CardsColorCss();
}

// Whole percent of Part in Whole, from 0 to 100, with halves rounded to the even number. 1 of 8 is
// 12 with remainder 4, exactly half, and 12 is even, so it stays; 3 of 8 is 37 with the same
// remainder, and becomes 38.
int CardPercent(uint64_t Part, uint64_t Whole)
{
    // Nothing to compare with counts as 0, which draws an empty bar.
    if (Whole == 0) return 0;
    // 128 bits, since a byte count above about 1.8e17 times 100 no longer fits in 64.
    const unsigned __int128 Scaled = static_cast<unsigned __int128>(Part) * 100;
    unsigned __int128 Quotient = Scaled / Whole;
    const unsigned __int128 Twice = (Scaled % Whole) * 2;
    if (Twice > Whole || (Twice == Whole && (Quotient & 1) != 0)) ++Quotient;
    // Part may be larger than Whole, as when this month has passed the last one; the bar is then
    // simply full.
    return Quotient > 100 ? 100 : static_cast<int>(Quotient);
}

// Percent must lie between 0 and 100, as CardPercent returns it, or one flex-grow turns negative.
// 30 gives a filled part of 30 and an unfilled one of 70, through which the track's background
// shows.
std::string TrackBarHtml(int Percent)
{
    return "<div class=\"trk\"><div style=\"flex-grow:" + std::to_string(Percent) +
           "\"></div><div class=\"e\" style=\"flex-grow:" + std::to_string(100 - Percent) + "\"></div></div>";
}

std::string SizeHtml(uint64_t Bytes)
{
    return HtmlEscape(GetFormatter().FormatBytes(Bytes));
}

// Joins two finished pieces of HTML and escapes nothing. Bars, rows and colour key all go through
// here, so they agree on which direction comes first.
std::string OrderedPair(const std::string& Received, const std::string& Sent)
{
    return GetSettings().DisplayOrder == 1 ? Sent + Received : Received + Sent;
}

// Both texts are escaped here, so pass them plain. ExtraClass goes in as it is and needs its own
// leading space: " big" makes the class "io big".
std::string IoRowHtml(const std::string& ReceivedText, const std::string& SentText, const std::string& ExtraClass)
{
    return "<div class=\"io" + ExtraClass + "\">" +
           OrderedPair("<span class=\"in\">" + HtmlEscape(ReceivedText) + "</span>",
                       "<span class=\"out\">" + HtmlEscape(SentText) + "</span>") +
           "</div>";
}

std::string TotalsIoRowHtml(const TUsageItem& Usage)
{
    TFormatter& F = GetFormatter();
    return IoRowHtml(F.FormatBytes(Usage.DataIn, "\u25BC"), F.FormatBytes(Usage.DataOut, "\u25B2"), "");
}

std::string RateIoRowHtml(uint64_t Received, uint64_t Sent, const std::string& ExtraClass)
{
    TFormatter& F = GetFormatter();
    return IoRowHtml(F.FormatSpeed(Received, "\u25BC"), F.FormatSpeed(Sent, "\u25B2"), ExtraClass);
}

std::string SplitBarHtml(const TUsageItem& Usage)
{
    const uint64_t Total = TotalOf(Usage);
    const int R = CardPercent(Usage.DataIn, Total);
    // The sent part is the rest, so the two add up to 100. Without traffic both are 0 and only the
    // background shows; 100 - R would paint the bar as all sent.
    const int O = Total == 0 ? 0 : 100 - R;
    return "<div class=\"split\">" +
           OrderedPair("<div class=\"r\" style=\"flex-grow:" + std::to_string(R) + "\"></div>",
                       "<div class=\"o\" style=\"flex-grow:" + std::to_string(O) + "\"></div>") +
           "</div>";
}

// Class is r for received or o for sent, matching the .sw.r and .sw.o rules.
std::string KeySwatchHtml(const std::string& Class, const std::string& Label)
{
    return "<div class=\"key\"><div class=\"sw " + HtmlEscape(Class) + "\"></div><div>" + HtmlEscape(Label) +
           "</div></div>";
}

std::string TotalsCardHtml(const TTotalsCard& Card)
{
    // The non-breaking space keeps the line's height when there is no subtitle, so the figures of
    // neighbouring cards stay level. It bypasses HtmlEscape, which would turn it into visible
    // text.
    const std::string Subtitle = Card.Subtitle.empty() ? "&nbsp;" : HtmlEscape(Card.Subtitle);
    return "<div class=\"card\"><div class=\"t\">" + HtmlEscape(Card.Title) + "</div><div class=\"dim\">" + Subtitle +
           "</div><div class=\"big\">" + SizeHtml(TotalOf(Card.Usage)) + "</div>" + SplitBarHtml(Card.Usage) +
           TotalsIoRowHtml(Card.Usage) + "</div>";
}

std::string RateCardHtml(const std::string& Title, uint64_t Received, uint64_t Sent)
{
    return "<div class=\"card\"><div class=\"t\">" + HtmlEscape(Title) + "</div>" +
           RateIoRowHtml(Received, Sent, " big") + "</div>";
}

std::string AppsCardHtml(const std::string& Title, const std::vector<TAppRate>& Apps)
{
    std::string Html = "<div class=\"card\"><div class=\"t\">" + HtmlEscape(Title) + "</div>";
    if (Apps.empty()) {
        Html += "<div class=\"detail\">" + Caption("No application traffic") + "</div>";
    } else {
        // The largest rate is found first, since no order of the list is assumed. Bars are
        // relative to the busiest application, not to the sum: rates of 400 and 100 give 100 and
        // 25 percent.
        uint64_t Max = 0;
        for (const TAppRate& App : Apps) Max = std::max(Max, SaturatingSum(App.InRate, App.OutRate));
        for (const TAppRate& App : Apps)
            Html += "<div class=\"ar\"><div>" + HtmlEscape(App.Name) + "</div>" +
                    RateIoRowHtml(App.InRate, App.OutRate, "") +
                    TrackBarHtml(CardPercent(SaturatingSum(App.InRate, App.OutRate), Max)) + "</div>";
    }
    return Html + "</div>";
}

std::string UsageCardsHtml(const std::vector<TTotalsCard>& Cards)
{
    std::string Html = "<div class=\"cards\">";
    for (const TTotalsCard& Card : Cards) Html += TotalsCardHtml(Card);
    // The string ends with the heading and its colour key; the caller adds whatever stands below
    // them.
    return Html + "</div><div class=\"chead\"><b>" + Caption("Last 30 days") + "</b>" +
           OrderedPair(KeySwatchHtml("r", Translate("Received")), KeySwatchHtml("o", Translate("Sent"))) + "</div>";
}

std::string TopAppsCardHtml(const std::vector<TAppUsage>& Apps, const std::string& ErrorText,
                            const std::string& LinkAddress)
{
    std::string Html =
        "<div class=\"card\"><div class=\"ch\"><div class=\"t\">" + Caption("Top applications this month") + "</div>";
    // The link appears only when the list itself is shown, not with an error or an empty month.
    if (!Apps.empty() && ErrorText.empty())
        Html += "<a href=\"" + HtmlEscape(LinkAddress) + "\">" + Caption("Show all") + "</a>";
    Html += "</div>";
    // An error wins over the list, so applications passed along with one are not shown.
    if (!ErrorText.empty()) {
        Html += "<div class=\"detail\">" + HtmlEscape(ErrorText) + "</div>";
    } else if (Apps.empty()) {
        Html += "<div class=\"detail\">" + Caption("No application usage this month") + "</div>";
    } else {
        // The caller sorts: the first application is the largest.
        for (const TAppUsage& App : Apps)
            Html += "<div class=\"app\"><div>" + HtmlEscape(App.Name) + "</div>" +
                    TrackBarHtml(CardPercent(App.Bytes, Apps.front().Bytes)) + "<div class=\"v\">" +
                    SizeHtml(App.Bytes) + "</div></div>";
    }
    return Html + "</div>";
}

std::string MonthCompareCardHtml(const TMonthCompare& Month)
{
    TFormatter& F = GetFormatter();
    const uint64_t This = TotalOf(Month.ThisMonth);
    const uint64_t Last = TotalOf(Month.LastMonth);
    // Projects the month at its average so far, rounded down: 10 GB after 10 of 30 days gives 30
    // GB. The product needs 128 bits. Elapsed days count as at least 1 to avoid dividing by zero,
    // and a negative month length as 0 rather than a huge unsigned number.
    const unsigned __int128 Projected = static_cast<unsigned __int128>(This) *
                                        uint64_t(std::max(Month.DaysInMonth, 0)) /
                                        uint64_t(std::max(Month.DaysElapsed, 1));
    // A projection beyond 64 bits becomes the largest value instead of wrapping to a small one.
    const uint64_t OnCourse = Projected > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                                               : static_cast<uint64_t>(Projected);
    return "<div class=\"card\"><div class=\"t\">" + Caption("This month against last") + "</div><div class=\"big\">" +
           SizeHtml(This) + "</div><div class=\"dim\">" +
           FormatHtmlBold(Translate("of %s in %s"), F.FormatBytes(Last), Month.LastMonthName) + "</div>" +
           TrackBarHtml(CardPercent(This, Last)) + "<div class=\"gap\">" +
           FormatHtmlBold(Translate("On course for %s"), F.FormatBytes(OnCourse)) + "</div></div>";
}

// The error text affects the applications card only; the month comparison is shown either way.
std::string MonthCardsHtml(const std::vector<TAppUsage>& Apps, const std::string& ErrorText,
                           const std::string& LinkAddress, const TMonthCompare& Month)
{
    return "<div class=\"two\">" + TopAppsCardHtml(Apps, ErrorText, LinkAddress) + MonthCompareCardHtml(Month) +
           "</div>";
}

} // namespace tallyra

/*
 * Builds the style sheet and HTML of the usage overview as strings. OverviewCardsCss takes its
 * colours from the settings and defines the classes that the other two functions use in their
 * markup. OverviewCardsHtml writes a card per period and the heading with its colour key, and
 * OverviewMonthHtml puts the top applications beside the comparison with the previous month. Text
 * from outside passes through HtmlEscape before it joins the markup, and bars are pairs of flex
 * boxes whose grow factors are percentages.
 */
#include "GUI.UsageOverviewHtml.h"

#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "Core.Settings.h"
#include "GUI.HtmlError.h"
#include "Rtl.Format.h"

#include <cmath>
#include <cstdio>

namespace tallyra {

namespace {

std::string Css(TColor Color)
{
    const TRgb C = SplitRgb(ColorToRgb(Color));
    // Holds the hash sign, six hex digits and the closing zero.
    char Text[8];
    std::snprintf(Text, sizeof Text, "#%02x%02x%02x", C.R, C.G, C.B);
    return Text;
}

int Percent(uint64_t Part, uint64_t Whole)
{
    if (Whole == 0) return 0;
    // Under the default rounding mode halves go to the even number, so 1 of 8 is 12.5 and gives
    // 12. The cap below matters when the part exceeds the whole, as when this month has passed the
    // last one.
    const double P = std::nearbyint(static_cast<double>(Part) / static_cast<double>(Whole) * 100.0);
    return static_cast<int>(std::min(100.0, P));
}

std::string Pair(const std::string& Received, const std::string& Sent)
{
    // Sent comes first when DisplayOrder is 1. Bars, figures and the colour key all pass through
    // here, so their order cannot differ.
    return GetSettings().DisplayOrder == 1 ? Sent + Received : Received + Sent;
}

std::string Size(uint64_t Bytes)
{
    return HtmlEscape(GetFormatter().FormatBytes(Bytes));
}

std::string Track(int P)
{
    // The two grow factors always sum to 100: for 30 the filled part gets 30 and the empty part
    // 70. The zero flex-basis in the style sheet makes the widths follow these factors alone.
    return "<div class=\"trk\"><div style=\"flex-grow:" + std::to_string(P) +
           "\"></div><div class=\"e\" style=\"flex-grow:" + std::to_string(100 - P) + "\"></div></div>";
}

std::string T(const char* Text)
{
    return HtmlEscape(Translate(Text));
}

} // namespace

std::string OverviewCardsCss()
{
    const TSettings& S = GetSettings();
    const std::string Back = Css(S.BackColor);
    const std::string Background =
        S.EnableGradient ? "linear-gradient(" + Css(S.GradientColor) + "," + Back + ")" : Back;
    // The received and sent colours are set once as variables on the html element and used by name
    // in the rules. The accent variable is used but not set here, so the page that includes this
    // text has to define it.
    return ".cards{display:grid;grid-template-columns:repeat(4,minmax(0,1fr));gap:12px}"
           ".two{display:grid;grid-template-columns:repeat(2,minmax(0,1fr));gap:12px}"
           ".card{border:1px solid;border-radius:8px;padding:10px 12px;min-width:0;overflow-wrap:anywhere}"
           ".card .t{font-weight:600}.big{font-size:1.6em;font-weight:600;margin:4px 0 6px}"
           ".split{display:flex;height:8px;border-radius:4px;overflow:hidden}.split .r{background:var(--recv)}"
           ".split .o{background:var(--send)}.io{display:flex;flex-wrap:wrap;gap:2px 14px;margin-top:6px;"
           "font-weight:600}.io .in{color:var(--recv)}.io .out{color:var(--send)}"
           ".ch{display:flex;align-items:baseline;gap:10px}.ch .t{flex:1}"
           ".app{display:grid;grid-template-columns:minmax(0,2fr) minmax(0,3fr) 4.5em;gap:10px;align-items:center;"
           "margin-top:6px}.app .v{text-align:right}.trk{display:flex;height:6px;border-radius:3px;overflow:hidden}"
           ".split div,.trk div{flex-basis:0}.trk div{height:6px;background:var(--accent)}.trk .e{background:none}"
           ".card>.trk{margin:4px 0 2px}.gap{margin-top:6px}.chead{display:flex;align-items:center;gap:14px;"
           "margin-top:14px}.chead b{flex:1}.key{display:flex;align-items:center;gap:6px}"
           ".sw{width:10px;height:10px;border-radius:2px}.sw.r{background:var(--recv)}.sw.o{background:var(--send)}"
           "html{--recv:" +
           Css(S.RecvColor) + ";--send:" + Css(S.SendColor) + "}.card{background:" + Background +
           ";color:" + Css(S.TextColor) +
           "}.card a{color:inherit;text-decoration:underline}.card .split,.card .trk{background:" +
           Css(BlendColor(S.TextColor, S.BackColor, 25)) + "}.split div{opacity:.78}";
}

std::string OverviewCardsHtml(const std::vector<TOverviewCard>& Cards)
{
    TFormatter& F = GetFormatter();
    std::string Html = "<div class=\"cards\">";
    for (const TOverviewCard& C : Cards) {
        const uint64_t Total = C.Usage.Total();
        // The sent share is what the received share leaves, so 300 bytes in and 100 out give 75
        // and 25. With no traffic both are 0 and the bar stays empty, where 100 - R would have
        // filled it as sent.
        const int R = Percent(C.Usage.DataIn, Total), O = Total == 0 ? 0 : 100 - R;
        // The non-breaking space keeps the subtitle's line in place, so the figures of
        // neighbouring cards stay level.
        Html += "<div class=\"card\"><div class=\"t\">" + HtmlEscape(C.Title) + "</div><div class=\"dim\">" +
                (C.Subtitle.empty() ? "&nbsp;" : HtmlEscape(C.Subtitle)) + "</div><div class=\"big\">" + Size(Total) +
                "</div><div class=\"split\">" +
                Pair("<div class=\"r\" style=\"flex-grow:" + std::to_string(R) + "\"></div>",
                     "<div class=\"o\" style=\"flex-grow:" + std::to_string(O) + "\"></div>") +
                "</div><div class=\"io\">" +
                Pair("<span class=\"in\">" + HtmlEscape(F.FormatBytes(C.Usage.DataIn, "\xE2\x96\xBC")) + "</span>",
                     "<span class=\"out\">" + HtmlEscape(F.FormatBytes(C.Usage.DataOut, "\xE2\x96\xB2")) + "</span>") +
                "</div></div>";
    }
    return Html + "</div><div class=\"chead\"><b>" + T("Last 30 days") + "</b>" +
           Pair("<div class=\"key\"><div class=\"sw r\"></div><div>" + T("Received") + "</div></div>",
                "<div class=\"key\"><div class=\"sw o\"></div><div>" + T("Sent") + "</div></div>") +
           "</div>";
}

std::string OverviewMonthHtml(const TOverviewFigures& Figures, const std::string& Notice, const std::string& Href)
{
    std::string Apps =
        "<div class=\"card\"><div class=\"ch\"><div class=\"t\">" + T("Top applications this month") + "</div>";
    // The link appears only together with a list. A notice takes precedence over the applications,
    // even when there are some.
    if (Notice.empty() && !Figures.TopApps.empty())
        Apps += "<a href=\"" + HtmlEscape(Href) + "\">" + T("Show all") + "</a>";
    Apps += "</div>";
    if (!Notice.empty())
        Apps += "<div class=\"detail\">" + HtmlEscape(Notice) + "</div>";
    else if (Figures.TopApps.empty())
        Apps += "<div class=\"detail\">" + T("No application usage this month") + "</div>";
    else
        for (const TProcessUsageItem& A : Figures.TopApps) {
            const uint64_t Bytes = A.DataIn + A.DataOut;
            // Bars are measured against the first entry, which therefore has to be the largest:
            // 400 and 100 bytes give 100 and 25 percent. A larger one further down would be capped
            // at 100.
            const uint64_t First = Figures.TopApps.front().DataIn + Figures.TopApps.front().DataOut;
            Apps += "<div class=\"app\"><div>" + HtmlEscape(A.FileDesc.empty() ? A.FileBase : A.FileDesc) + "</div>" +
                    Track(Percent(Bytes, First)) + "<div class=\"v\">" + Size(Bytes) + "</div></div>";
        }
    Apps += "</div>";
    const uint64_t This = Figures.Month.Total(), Last = Figures.Previous.Total();
    // Projects the month's total at its present pace: 10 GB after 10 of 30 days gives 30 GB.
    // Multiplying before the integer division keeps the precision, and with no day elapsed the
    // total stands as it is.
    const uint64_t Course = Figures.DaysElapsed > 0 ? This * static_cast<uint64_t>(Figures.DaysInPeriod) /
                                                          static_cast<uint64_t>(Figures.DaysElapsed)
                                                    : This;
    // The bar shows this month as a share of the last: it is full once last month's total is
    // reached, and empty when last month had no traffic. The translated patterns are escaped by T
    // before Format fills them, so the bold tags can be passed in as arguments and remain markup.
    const std::string Compare = "<div class=\"card\"><div class=\"t\">" + T("This month against last") +
                                "</div><div class=\"big\">" + Size(This) + "</div><div class=\"dim\">" +
                                platform::Format(T("of %s in %s"), "<b>" + Size(Last) + "</b>",
                                                 "<b>" + HtmlEscape(Figures.PreviousText) + "</b>") +
                                "</div>" + Track(Percent(This, Last)) + "<div class=\"gap\">" +
                                platform::Format(T("On course for %s"), "<b>" + Size(Course) + "</b>") + "</div></div>";
    return "<div class=\"two\">" + Apps + Compare + "</div>";
}

} // namespace tallyra

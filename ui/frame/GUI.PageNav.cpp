/*
 * Builds the HTML of page links, sections and page headers, reads link targets back into page
 * indices, and works out which page a key or search leads to. PageLinksHtml and NavSectionHtml
 * both build their rows with NavLinkHtml; NavBodyHtml then wraps such rows in the element the
 * style sheet selects. TAccentWatch keeps the last content of each registered view and, through
 * the two callbacks it is given, reloads them when the accent colour changes.
 */
#include "GUI.PageNav.h"

#include "GUI.HtmlError.h"
#include "GUI.SharedStyle.h"
#include "Rtl.Strings.h"

#include <algorithm>

namespace tallyra {

namespace {

constexpr uint16_t KeyTab = 0x09, KeyPageUp = 0x21, KeyPageDown = 0x22;
constexpr uint16_t ShiftKey = 1, AltKey = 2, CtrlKey = 4; // the component layer's shift state bits

} // namespace

// The class names are shared with NavLinkHtml (on, off), NavSectionHtml (navh) and NavBodyHtml
// (nav); a rename has to be made on both sides.
const char* const SideBarCss =
    "body{margin:0}.nav a{display:flex;align-items:center;gap:10px;padding:7px 10px;border-radius:5px;color:inherit;"
    "text-decoration:none}.nav a svg{display:block;width:18px;height:18px;flex:none;color:var(--system-accent)}"
    ".nav a:hover,.nav a.on{background:var(--chip)}.nav a.on{font-weight:600}.nav .navh{margin:14px 10px 4px;"
    "opacity:.7}.nav a.off{opacity:.5}.nav a.off:hover{background:none}";

const char* const PageHeaderCss =
    ".pageh{display:flex;align-items:center;gap:14px}.tile{width:40px;height:40px;flex:none;display:flex;"
    "align-items:center;justify-content:center;border-radius:8px;background:var(--plain-bg);border:1px solid "
    "var(--plain-bd)}.tile svg{display:block;width:24px;height:24px;color:var(--system-accent)}"
    ".pageh .title{margin-bottom:0}";

// A disabled link gets no href, so a click leads nowhere; selected as well, its class is "on off".
// Caption and Href are escaped, while the icon's resource text goes in as markup.
std::string NavLinkHtml(const std::string& Icon, const std::string& Caption, const std::string& Href, bool Selected,
                        bool Enabled)
{
    std::string Classes = Selected ? "on" : "";
    if (!Enabled) Classes += Classes.empty() ? "off" : " off";
    std::string Html = "<a";
    if (Enabled) Html += " href=\"" + HtmlEscape(Href) + "\"";
    if (!Classes.empty()) Html += " class=\"" + Classes + "\"";
    return Html + ">" + CachedResourceText(Icon) + "<span>" + HtmlEscape(Caption) + "</span></a>";
}

std::string PageNavLinkHtml(int PageIndex, const std::string& Icon, const std::string& Caption, bool Selected)
{
    return NavLinkHtml(Icon, Caption, PageHref(PageIndex), Selected, true);
}

std::string NavSectionHtml(const std::string& Heading, const std::vector<TNavItem>& Items, int SelectedIndex,
                           bool Enabled)
{
    std::string Html = "<div class=\"navh\">" + HtmlEscape(Heading) + "</div>";
    for (size_t I = 0; I < Items.size(); ++I)
        Html +=
            NavLinkHtml(Items[I].Icon, Items[I].Caption, Items[I].Href, static_cast<int>(I) == SelectedIndex, Enabled);
    return Html;
}

// Links goes in unescaped and must already be HTML, as from PageLinksHtml or NavSectionHtml.
std::string NavBodyHtml(const std::string& Links)
{
    return "<div class=\"nav\">" + Links + "</div>";
}

std::string PageHeaderHtml(const std::string& Icon, const std::string& Title, const std::string& Description)
{
    return "<div class=\"pageh\"><div class=\"tile\">" + CachedResourceText(Icon) + "</div><div><div class=\"title\">" +
           HtmlEscape(Title) + "</div><div class=\"dim\">" + HtmlEscape(Description) + "</div></div></div>";
}

// AllSelected gives every link its selected form, for measuring the widest side bar.
std::string PageLinksHtml(const std::vector<TSettingsPage>& Pages, int Selected, bool AllSelected)
{
    std::string Links;
    for (size_t I = 0; I < Pages.size(); ++I)
        Links += PageNavLinkHtml(static_cast<int>(I), Pages[I].Icon, Pages[I].Title,
                                 AllSelected || static_cast<int>(I) == Selected);
    return Links;
}

std::vector<TSettingsPage> BuildPageTable(const std::vector<TSettingsPage>& Table,
                                          const std::function<std::string(const std::string&)>& Translate)
{
    std::vector<TSettingsPage> Pages;
    for (const TSettingsPage& Page : Table)
        Pages.push_back({Page.Icon, Translate(Page.Title), Translate(Page.Description)});
    return Pages;
}

// LowerText must already be in lower case, as only the page's texts are converted. An empty text
// matches every page.
bool PageMatchesSearch(const TSettingsPage& Page, const std::string& LowerText)
{
    return platform::LowerCase(Page.Title).find(LowerText) != std::string::npos ||
           platform::LowerCase(Page.Description).find(LowerText) != std::string::npos;
}

std::string PageHref(int Index)
{
    return "page:" + std::to_string(Index);
}

// Answers -1 for a wrong prefix, for anything but digits after it and for a number out of range.
int ParseIndexedLink(const std::string& Link, const std::string& Prefix, int Minimum, int Maximum)
{
    if (Link.compare(0, Prefix.size(), Prefix) != 0) return -1;
    const std::string Rest = Link.substr(Prefix.size());
    // Nine digits at most keep the value within int, as 999999999 is below 2147483647, so stoi
    // cannot throw for overflow.
    if (Rest.empty() || Rest.size() > 9 ||
        !std::all_of(Rest.begin(), Rest.end(), [](char C) { return C >= '0' && C <= '9'; }))
        return -1;
    const int Value = std::stoi(Rest);
    return Value >= Minimum && Value <= Maximum ? Value : -1;
}

// Reads what PageHref writes: with Count 5, "page:4" gives 4 and "page:5" gives -1. With no pages
// every link is refused.
int ParsePageLink(const std::string& Link, int Count)
{
    return ParseIndexedLink(Link, "page:", 0, Count - 1);
}

// Count must not be 0. From page 0 of 5, Step -1 gives (5 - 1 + 0) % 5 = 4. The second remainder
// serves longer steps back: Step -7 gives -2 first, then (-2 + 5) % 5 = 3.
int WrapPageIndex(int Index, int Step, int Count)
{
    return ((Count + Step + Index) % Count + Count) % Count;
}

int PageStepForKey(uint16_t Key, uint16_t Shift)
{
    // Other shift state bits are masked out, but Alt is kept so that a combination with it matches
    // nothing.
    const uint16_t Mods = Shift & (ShiftKey | AltKey | CtrlKey);
    if (Mods == CtrlKey && (Key == KeyTab || Key == KeyPageDown)) return 1;
    if ((Mods == (CtrlKey | ShiftKey) && Key == KeyTab) || (Mods == CtrlKey && Key == KeyPageUp)) return -1;
    return 0;
}

// Start itself is tried first, then the search wraps: with Start 3, Count 5 and only page 1 marked
// it tries 3, 4, 0, 1. Answers -1 when none is marked.
int NextMarkedPage(int Start, int Count, const std::bitset<256>& Marked)
{
    for (int I = 0; I < Count; ++I) {
        const int Page = (Start + I) % Count;
        if (Page >= 0 && Page < 256 && Marked.test(static_cast<size_t>(Page))) return Page;
    }
    return -1;
}

TAccentWatch::TAccentWatch(TLoad Load, std::function<bool()> RefreshAccent)
    : FLoad(std::move(Load)), FRefreshAccent(std::move(RefreshAccent))
{}

void TAccentWatch::Register(void* View, const std::string& Html, const std::string& Css)
{
    // The colour is refreshed before the first load, so that even the first view shows the current
    // one.
    if (!FAccentTaken) {
        FRefreshAccent();
        FAccentTaken = true;
    }
    auto It = std::find_if(FViews.begin(), FViews.end(), [&](const TAccentView& V) { return V.View == View; });
    if (It == FViews.end())
        FViews.push_back({View, Html, Css});
    else
        *It = {View, Html, Css};
    FLoad(View, Html, Css);
}

void TAccentWatch::ViewFreed(void* View)
{
    std::erase_if(FViews, [&](const TAccentView& V) { return V.View == View; });
}

void TAccentWatch::Activated()
{
    if (FViews.empty()) {
        // Without views the accent is not refreshed on activation and may go stale, so the next
        // Register has to take it anew.
        FAccentTaken = false;
        return;
    }
    if (!FRefreshAccent()) return;
    // A copy: loading a page may register or drop views.
    const std::vector<TAccentView> Views = FViews;
    for (auto It = Views.rbegin(); It != Views.rend(); ++It) FLoad(It->View, It->Html, It->Css);
}

} // namespace tallyra

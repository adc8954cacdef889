/*
 * Builds the about page as a string from a TAboutFacts alone, so nothing here needs a window.
 * Plain text is escaped on its way into the markup, and translated captions are treated the same
 * way.
 */
#include "GUI.About.h"

#include "Core.Lang.h"
#include "GUI.HtmlError.h"
#include "Online.Endpoints.h"

namespace tallyra {

const char* BuildArchitecture()
{
#if defined(__aarch64__) || defined(_M_ARM64)
    return "aarch64";
#else
    return "x86_64";
#endif
}

std::string AboutVersionLine(const TAboutFacts& Facts)
{
    return Translate("Version") + " " + Facts.ProductVersion + " [" + Facts.Architecture + "]";
}

namespace {

std::string Link(const std::string& Url, const std::string& Text)
{
    return "<a href=\"" + HtmlEscape(Url) + "\">" + HtmlEscape(Text) + "</a>";
}

} // namespace

std::string BuildAboutHtml(const TAboutFacts& Facts)
{
    // StatsHtml is appended unescaped because it is already markup; escaping it would show its
    // tags as text. Whoever fills that field must escape the values inside it.
    return "<div class=\"head\"><img src=\"@MAIN_ICON\" alt=\"\"><div><div class=\"name\">" +
           HtmlEscape(AboutProductName) + "</div><div class=\"dim\">" + HtmlEscape(AboutVersionLine(Facts)) +
           "</div><div class=\"dim\">&copy; " + HtmlEscape(Facts.Copyright) + "</div><div class=\"links\">" +
           Link(endpoints::WebsiteUrl, Translate("Website")) + Link(endpoints::SupportUrl, Translate("Contact us")) +
           "</div></div></div>" + Facts.StatsHtml;
}

} // namespace tallyra

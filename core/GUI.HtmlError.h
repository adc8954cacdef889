#pragma once
// Plain text and format strings turned into safe HTML for the program's pages and boxes, and the
// exception that carries such an HTML version of its message.

#include "Rtl.Exception.h"
#include "Rtl.Format.h"

#include <span>
#include <string>
#include <string_view>

namespace tallyra {

// "&", "<", ">" and the double quotation mark escaped; single quotes stay.
std::string HtmlEscape(std::string_view Text);
// Escaped, and laid out as plain text looks: line breaks as "<br>", tabs as four blanks, runs of
// blanks kept by " &nbsp;" pairs.
std::string TextToHtml(std::string_view Text);
// Format with the literal parts as TextToHtml and every inserted value escaped and in bold.
// Raises the format error of FormatArgs when the format does not fit its arguments.
std::string FormatHtmlBoldArgs(std::string_view Fmt, std::span<const platform::TFormatArg> Args);

template <class... TArgs> std::string FormatHtmlBold(std::string_view Fmt, const TArgs&... Args)
{
    const platform::TFormatArg List[] = {platform::TFormatArg(Args)..., platform::TFormatArg(false)};
    return FormatHtmlBoldArgs(Fmt, std::span<const platform::TFormatArg>(List, sizeof...(TArgs)));
}

class EFormattedError : public platform::Exception {
public:
    EFormattedError(std::string Message, std::string HtmlMessage)
        : Exception(std::move(Message)), FHtmlMessage(std::move(HtmlMessage))
    {}

    template <class... TArgs> static EFormattedError CreateFmt(std::string_view Fmt, const TArgs&... Args)
    {
        return EFormattedError(platform::Format(Fmt, Args...), FormatHtmlBold(Fmt, Args...));
    }

    const std::string& HtmlMessage() const noexcept { return FHtmlMessage; }

private:
    std::string FHtmlMessage;
};

} // namespace tallyra

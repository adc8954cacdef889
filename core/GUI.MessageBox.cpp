#include "GUI.MessageBox.h"

#include "GUI.HtmlError.h"
#include "Rtl.Exception.h"
#include "Rtl.Threads.h"

#include <algorithm>
#include <cctype>

namespace tallyra {

namespace {

TBoxPresenter& Presenter()
{
    static TBoxPresenter Value;
    return Value;
}

std::string BoxTranslate(const std::string& Text)
{
    const auto& Translate = BoxSetup().Translate;
    return Translate ? Translate(Text) : Text;
}

} // namespace

const char* BoxIconName(TBoxKind Kind)
{
    static const char* const Names[] = {
        "msgbox-information", "msgbox-warning", "msgbox-error",  "msgbox-question",     "msgbox-success",
        "msgbox-security",    "msgbox-password", "msgbox-delete", "msgbox-update",      "msgbox-stop",
        "msgbox-tip",         "msgbox-notification", "msgbox-save", "msgbox-settings", "msgbox-add", ""};
    return Names[std::min<size_t>(Kind, bkPlain)];
}

void InitBoxSpec(TBoxSpec& Spec, TBoxKind Kind, const std::string& Title, const std::string& Text)
{
    Spec = TBoxSpec();
    Spec.Kind = Kind;
    Spec.Title = Title;
    Spec.Text = Text;
    Spec.DefaultButton = -1;
    Spec.CancelButton = -1;
}

TBoxSetup& BoxSetup()
{
    static TBoxSetup Setup;
    return Setup;
}

TBoxLayout LayoutBox(const TBoxSpec& Spec)
{
    TBoxLayout Box;
    Box.Kind = Spec.Kind;
    Box.Html = Spec.Text;
    Box.Image = Spec.Image;
    Box.Buttons = Spec.Buttons;
    if (Box.Buttons.empty()) Box.Buttons.push_back(BoxTranslate("OK"));
    const int32_t Last = static_cast<int32_t>(Box.Buttons.size()) - 1;
    Box.DefaultButton = Spec.DefaultButton < 0 || Spec.DefaultButton > Last ? 0 : Spec.DefaultButton;
    Box.CancelButton = Spec.CancelButton < 0 || Spec.CancelButton > Last ? Last : Spec.CancelButton;
    if (Box.DefaultButton == 0 && Box.CancelButton == 0) Box.CancelButton = Last;
    Box.Caption = !Spec.Title.empty() ? Spec.Title : !BoxSetup().AppTitle.empty() ? BoxSetup().AppTitle : ApplicationTitle();
    return Box;
}

TBoxPresenter SetBoxPresenter(TBoxPresenter Value)
{
    TBoxPresenter Previous = std::move(Presenter());
    Presenter() = std::move(Value);
    return Previous;
}

void ShowBox(TBoxResult& Result, const TBoxSpec& Spec)
{
    if (!platform::IsMainThread())
        throw platform::EInvalidOperation("A message box can be shown from the main thread only");
    const TBoxLayout Box = LayoutBox(Spec);
    const int32_t Button = Presenter() ? Presenter()(Box) : ShowPlainBox(Box);
    const int32_t Last = static_cast<int32_t>(Box.Buttons.size()) - 1;
    Result.Button = Button < 0 || Button > Last ? Box.CancelButton : Button;
}

void BoxMessageHtml(TBoxKind Kind, const std::string& Title, const std::string& Html)
{
    TBoxSpec Spec;
    InitBoxSpec(Spec, Kind, Title, Html);
    TBoxResult Result;
    ShowBox(Result, Spec);
}

bool BoxQuestionHtml(const std::string& Title, const std::string& Html, const std::string& YesCaption,
                     const std::string& NoCaption)
{
    TBoxSpec Spec;
    InitBoxSpec(Spec, bkQuestion, Title, Html);
    Spec.Buttons = {YesCaption.empty() ? BoxTranslate("Yes") : YesCaption,
                    NoCaption.empty() ? BoxTranslate("No") : NoCaption};
    Spec.DefaultButton = 0;
    Spec.CancelButton = 1;
    TBoxResult Result;
    ShowBox(Result, Spec);
    return Result.Button == 0;
}

int32_t BoxChoice(TBoxKind Kind, const std::string& Title, const std::string& Html, const TBoxStrings& Buttons,
                  int32_t DefaultButton, int32_t CancelButton)
{
    TBoxSpec Spec;
    InitBoxSpec(Spec, Kind, Title, Html);
    Spec.Buttons = Buttons;
    Spec.DefaultButton = DefaultButton;
    Spec.CancelButton = CancelButton;
    TBoxResult Result;
    ShowBox(Result, Spec);
    return Result.Button;
}

void BoxMessage(const std::string& Text, const std::string& Title)
{
    BoxMessageHtml(bkError, Title, TextToHtml(Text));
}

bool BoxQuestion(const std::string& Text, const std::string& Title, const std::string& YesCaption,
                 const std::string& NoCaption)
{
    return BoxQuestionHtml(Title, TextToHtml(Text), YesCaption, NoCaption);
}

std::string BoxHtmlToPlainText(const std::string& Html)
{
    static const std::pair<const char*, const char*> Entities[] = {
        {"&nbsp;", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    std::string Text;
    size_t I = 0;
    while (I < Html.size()) {
        if (Html[I] == '<') {
            const size_t End = Html.find('>', I);
            if (End == std::string::npos) break;
            std::string Tag = Html.substr(I + 1, End - I - 1);
            Tag.erase(std::find_if(Tag.begin(), Tag.end(), [](unsigned char C) { return std::isspace(C); }), Tag.end());
            std::transform(Tag.begin(), Tag.end(), Tag.begin(), [](unsigned char C) { return std::tolower(C); });
            const bool Break = Tag == "br" || Tag == "br/";
            // A block begins and ends its own line, so a detail block never runs into the text before it.
            if (Break || Tag == "div" || Tag == "/div" || Tag == "p" || Tag == "/p") {
                if (!Text.empty() && Text.back() != '\n') Text += '\n';
                else if (Break) Text += '\n';
            }
            I = End + 1;
        } else if (Html[I] == '&') {
            bool Decoded = false;
            for (const auto& [Name, Value] : Entities) {
                if (Html.compare(I, std::char_traits<char>::length(Name), Name) == 0) {
                    Text += Value;
                    I += std::char_traits<char>::length(Name);
                    Decoded = true;
                    break;
                }
            }
            if (!Decoded) Text += Html[I++];
        } else {
            Text += Html[I++];
        }
    }
    while (!Text.empty() && Text.back() == '\n') Text.pop_back();
    return Text;
}

} // namespace tallyra

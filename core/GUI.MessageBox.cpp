/*
 * Resolves a box description into a layout, has a registered display function show it and brings
 * back an answer whose button index is in range. The message, question, choice and input helpers
 * fill a TBoxSpec and go through ShowBox, which runs LayoutBox, InitialBoxResult and then the
 * presenter or, without one, the plain dialog. The presenter, the plain dialog and the setup are
 * process-wide, so they must be registered before the first box. The remaining functions compute
 * the page, the widths and the copied text from their arguments.
 */
#include "GUI.MessageBox.h"

#include "GUI.HtmlError.h"
#include "GUI.SharedStyle.h"
#include "Rtl.Exception.h"
#include "Rtl.Threads.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

namespace tallyra {

namespace {

// Built on the first call, so a presenter can be registered even while static objects of other
// files are still being constructed.
TBoxPresenter& Presenter()
{
    static TBoxPresenter Value;
    return Value;
}

TPlainBox& Plain()
{
    static TPlainBox Value;
    return Value;
}

std::string Trimmed(const std::string& Text)
{
    const auto First = Text.find_first_not_of(" \t\r\n");
    // Blank text must leave here, since substr raises when its start is npos.
    if (First == std::string::npos) return {};
    return Text.substr(First, Text.find_last_not_of(" \t\r\n") - First + 1);
}

std::string IconElement(const std::string& Source)
{
    // Escaped because the source sits inside a quoted attribute, which a double quotation mark
    // would end.
    return "<img src=\"" + HtmlEscape(Source) + "\" alt=\"\">";
}

int Scaled(int Length, double Scale)
{
    // Halves round away from zero: 46 at scale 1.25 is 57.5 and gives 58.
    return static_cast<int>(std::lround(Length * Scale));
}

} // namespace

std::string BoxTranslate(const std::string& Text)
{
    const auto& Translate = BoxSetup().Translate;
    return Translate ? Translate(Text) : Text;
}

const char* BoxIconName(TBoxKind Kind)
{
    static const char* const Names[] = {
        "msgbox-information", "msgbox-warning",  "msgbox-error",    "msgbox-question",
        "msgbox-success",     "msgbox-security", "msgbox-password", "msgbox-delete",
        "msgbox-update",      "msgbox-stop",     "msgbox-tip",      "msgbox-notification",
        "msgbox-save",        "msgbox-settings", "msgbox-add",      ""};
    // The table follows the order of TBoxKind, so a new kind needs its name at the same place. A
    // value beyond bkPlain is read as bkPlain and gives the empty name.
    return Names[std::min<size_t>(Kind, bkPlain)];
}

void InitBoxSpec(TBoxSpec& Spec, TBoxKind Kind, const std::string& Title, const std::string& Text)
{
    // Starts from a fresh spec, so a reused one keeps no options, inputs or buttons of an earlier
    // box.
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
    // An image of the caller's own wins over the icon of the kind, even for bkPlain.
    if (!Spec.Image.empty())
        Box.IconHtml = IconElement(Spec.Image);
    else if (Spec.Kind != bkPlain)
        Box.IconHtml = IconElement(std::string("#") + BoxIconName(Spec.Kind));
    Box.Options = Spec.Options;
    Box.Inputs = Spec.Inputs;
    Box.CheckCaption = Spec.CheckCaption;
    Box.SelectedOption = Spec.SelectedOption;
    Box.Checked = Spec.Checked;
    Box.Buttons = Spec.Buttons;
    if (Box.Buttons.empty()) {
        Box.Buttons.push_back(BoxTranslate("OK"));
        // A second button is needed only where there is something to back out of; a bare message
        // gets a lone OK.
        if (!Spec.Options.empty() || !Spec.Inputs.empty()) Box.Buttons.push_back(BoxTranslate("Cancel"));
    }
    const int32_t Last = static_cast<int32_t>(Box.Buttons.size()) - 1;
    // An index outside the buttons falls back to the first for the default and the last for
    // cancel. With three buttons, 5 and -1 become 0 and 2.
    Box.DefaultButton = Spec.DefaultButton < 0 || Spec.DefaultButton > Last ? 0 : Spec.DefaultButton;
    Box.CancelButton = Spec.CancelButton < 0 || Spec.CancelButton > Last ? Last : Spec.CancelButton;
    // Separates the two roles when both fell on the first button. With a single button Last is 0
    // as well, so they stay equal, which BoxButtonValidates relies on.
    if (Box.DefaultButton == 0 && Box.CancelButton == 0) Box.CancelButton = Last;
    Box.Caption = !Spec.Title.empty()            ? Spec.Title
                  : !BoxSetup().AppTitle.empty() ? BoxSetup().AppTitle
                  : Plain().Title                ? Plain().Title()
                                                 : std::string();
    return Box;
}

TBoxResult InitialBoxResult(const TBoxLayout& Box)
{
    TBoxResult Result;
    // A presenter that returns without touching the result has thereby cancelled the box.
    Result.Button = Box.CancelButton;
    const int32_t Options = static_cast<int32_t>(Box.Options.size());
    Result.Option = Box.SelectedOption >= 0 && Box.SelectedOption < Options ? Box.SelectedOption : -1;
    for (const TBoxInput& Input : Box.Inputs) Result.Values.push_back(Input.Value);
    // A tick counts only when there is a caption, as without one there is no check box to show it.
    Result.Checked = !Box.CheckCaption.empty() && Box.Checked;
    return Result;
}

bool BoxButtonValidates(const TBoxLayout& Box, int32_t Index)
{
    // OK and Cancel have the indexes 0 and 1, so 1 skips the validator. A lone OK is both default
    // and cancel, and still has to pass it.
    return Index != Box.CancelButton || Box.CancelButton == Box.DefaultButton;
}

TBoxPress PressBoxButton(const TBoxLayout& Box, const TBoxValidator& Validator, const TBoxResult& Built,
                         TBoxResult& Result, std::string& Error, int32_t& Focus)
{
    // Reset before anything else, so the text of an earlier refusal is gone even when this press
    // cancels.
    Error.clear();
    Focus = -1;
    if (!BoxButtonValidates(Box, Built.Button)) return TBoxPress::bpCancelled;
    // A box without a validator accepts at once. Result is written only here, so a refusal leaves
    // it as it was.
    if (!Validator || Validator(Built, Error, Focus)) {
        Result = Built;
        return TBoxPress::bpAccepted;
    }
    if (Error.empty()) Error = BoxTranslate("This value cannot be used.");
    // Also gives 0 when the box has no edit lines, so the index does not prove that a line exists.
    if (Focus < 0 || Focus >= static_cast<int32_t>(Box.Inputs.size())) Focus = 0;
    return TBoxPress::bpRefused;
}

TPlainBox SetPlainBox(TPlainBox Value)
{
    return std::exchange(Plain(), std::move(Value));
}

TBoxPresenter SetBoxPresenter(TBoxPresenter Value)
{
    TBoxPresenter Previous = std::move(Presenter());
    Presenter() = std::move(Value);
    return Previous;
}

void ShowBox(TBoxResult& Result, const TBoxSpec& Spec, const TBoxValidator& Validator)
{
    if (!platform::IsMainThread())
        throw platform::EInvalidOperation("A message box can be shown from the main thread only");
    const TBoxLayout Box = LayoutBox(Spec);
    // A local answer keeps the caller's Result unchanged when the display function raises.
    TBoxResult Answer = InitialBoxResult(Box);
    // The presenter takes precedence over the plain dialog, and it alone receives the validator.
    if (Presenter())
        Presenter()(Box, Validator, Answer);
    else if (Plain().Show)
        Plain().Show(Box, Answer);
    else
        throw platform::EInvalidOperation("No message box can be shown in this build");
    const int32_t Last = static_cast<int32_t>(Box.Buttons.size()) - 1;
    // Bounds whatever the display function stored, so callers can use Button as an index into the
    // buttons.
    if (Answer.Button < 0 || Answer.Button > Last) Answer.Button = Box.CancelButton;
    Result = std::move(Answer);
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
    // Closing the box without a choice leaves the cancel index 1 and so answers no.
    return Result.Button == 0;
}

int32_t BoxChoice(TBoxKind Kind, const std::string& Title, const std::string& Html, const TBoxStrings& Buttons,
                  int32_t DefaultButton, int32_t CancelButton)
{
    TBoxSpec Spec;
    InitBoxSpec(Spec, Kind, Title, Html);
    // An empty list becomes a lone OK in LayoutBox, and the answer is then 0.
    Spec.Buttons = Buttons;
    Spec.DefaultButton = DefaultButton;
    Spec.CancelButton = CancelButton;
    TBoxResult Result;
    ShowBox(Result, Spec);
    return Result.Button;
}

void BoxMessage(const std::string& Text, const std::string& Title)
{
    // The text is escaped on the way, so markup inside a message shows as characters.
    BoxMessageHtml(bkError, Title, TextToHtml(Text));
}

bool BoxQuestion(const std::string& Text, const std::string& Title, const std::string& YesCaption,
                 const std::string& NoCaption)
{
    return BoxQuestionHtml(Title, TextToHtml(Text), YesCaption, NoCaption);
}

bool TSingleCheck::Validate(const TBoxResult& Result, std::string& Error, int32_t& Focus) const
{
    Focus = 0;
    Error.clear();
    const std::string Value = Result.Values.empty() ? std::string() : Result.Values.front();
    // A check method replaces the test for emptiness altogether, so FAllowEmpty has no effect
    // beside it.
    if (FCheck) return FCheck(Value, Error);
    if (FAllowEmpty || !Trimmed(Value).empty()) return true;
    Error = BoxTranslate("Enter a value to continue.");
    return false;
}

bool BoxInputQuery(const std::string& Title, const std::string& Text, std::string& Value, bool Password,
                   const TBoxValueCheck& Check, bool AllowEmpty)
{
    TBoxSpec Spec;
    InitBoxSpec(Spec, Password ? bkPassword : bkQuestion, Title, TextToHtml(Text));
    Spec.Inputs.push_back(TBoxInput{"", Value, Password});
    Spec.Buttons = {BoxTranslate("OK"), BoxTranslate("Cancel")};
    Spec.DefaultButton = 0;
    Spec.CancelButton = 1;
    const TSingleCheck Single(Check, AllowEmpty);
    TBoxResult Result;
    // The validator holds Single by reference, so Single must live until ShowBox returns.
    ShowBox(Result, Spec,
            [&](const TBoxResult& R, std::string& Error, int32_t& Focus) { return Single.Validate(R, Error, Focus); });
    // A cancel leaves the caller's Value as it was passed in.
    if (Result.Button != 0) return false;
    Value = Result.Values.empty() ? std::string() : Result.Values.front();
    return true;
}

bool BoxInput(const std::string& Title, const std::string& Text, std::string& Value, const TBoxValueCheck& Check,
              bool AllowEmpty)
{
    return BoxInputQuery(Title, Text, Value, false, Check, AllowEmpty);
}

std::string BoxPageHtml(const TBoxLayout& Box, const std::string& FontRule, const std::string& Error)
{
    const bool ShowsError = !Error.empty();
    const std::string Icon = ShowsError ? IconElement(std::string("#") + BoxIconName(bkError)) : Box.IconHtml;
    // The error is plain text and gets escaped, while Box.Html goes in as it stands and must
    // already be HTML.
    const std::string Content = ShowsError ? TextToHtml(Error) : Box.Html;
    return "<!DOCTYPE html><html><head><style>" + SharedCssVariables() + SharedBaseCss() +
           ".row>img+div{padding-top:6px}body{" + FontRule + "}</style></head><body><div class=\"row\">" + Icon +
           "<div>" + Content + "</div></div></body></html>";
}

int BoxMaxViewHeight(int WorkAreaHeight, int StackedHeight, int ButtonRowHeight, double Scale)
{
    const int Reserve = Scaled(88, Scale) + StackedHeight + ButtonRowHeight;
    // At scale 1 with 100 stacked and a button row of 40, the reserve is 228. A work area of 1000
    // gives the smaller of 600 and 772, so 600; one of 300 gives 72, which the floor raises to 80.
    return std::max(Scaled(80, Scale), std::min(WorkAreaHeight * 6 / 10, WorkAreaHeight - Reserve));
}

int BoxInitialViewWidth(int A, int B, int Indent, int Limit, double Scale)
{
    // The button row is never cut: with A 900 and Limit 800 the width is 900. Wide options do
    // yield to Limit: with A 300 and B 1000 it is 800.
    return std::min(std::max({Scaled(440, Scale), B + Indent, A}), std::max(A, Limit));
}

int BoxWiderViewWidth(int CurrentWidth, int ContentHeight, int Limit, double Scale)
{
    // Each call takes one step at most. At scale 1 with a wide limit, a page 300 high goes from
    // 440 to 560, then to 720, then gets 0; at 160 high or less it stops at once.
    for (const int Width : {560, 720}) {
        if (ContentHeight <= Scaled(160, Scale)) return 0;
        const int Target = std::min(Scaled(Width, Scale), Limit);
        if (CurrentWidth < Target) return Target;
    }
    return 0;
}

std::string StripAccelerators(const std::string& Caption)
{
    std::string Text;
    for (size_t I = 0; I < Caption.size(); ++I) {
        // Skips the mark and takes the character after it, so "R&&D" gives "R&D" and "&Yes" gives
        // "Yes". A mark at the very end is dropped.
        if (Caption[I] == '&' && I + 1 < Caption.size())
            ++I;
        else if (Caption[I] == '&')
            continue;
        Text += Caption[I];
    }
    return Text;
}

std::string BoxCopyText(const TBoxLayout& Box, const std::string& PageText)
{
    std::string Text = Box.Caption + "\r\n\r\n" + Trimmed(PageText) + "\r\n";
    for (const std::string& Option : Box.Options) Text += "\r\n" + Option;
    // An input adds its caption and not its value, so a typed password stays out of the copied
    // text.
    for (const TBoxInput& Input : Box.Inputs)
        if (!Input.Caption.empty()) Text += "\r\n" + Input.Caption;
    if (!Box.CheckCaption.empty()) Text += "\r\n" + Box.CheckCaption;
    std::string Buttons;
    for (const std::string& Caption : Box.Buttons) Buttons += "[" + StripAccelerators(Caption) + "]  ";
    // Trimming removes the two blanks that follow the last button.
    return Text + "\r\n" + Trimmed(Buttons) + "\r\n";
}

std::string BoxHtmlToPlainText(const std::string& Html)
{
    static const std::pair<const char*, const char*> Entities[] = {{"&nbsp;", " "},  {"&lt;", "<"},  {"&gt;", ">"},
                                                                   {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    std::string Text;
    size_t I = 0;
    while (I < Html.size()) {
        if (Html[I] == '<') {
            const size_t End = Html.find('>', I);
            // A "<" that is never closed drops the rest of the text.
            if (End == std::string::npos) break;
            std::string Tag = Html.substr(I + 1, End - I - 1);
            // Cut at the first blank, so attributes do not matter: "div class=..." compares as
            // "div" and "br /" as "br".
            Tag.erase(std::find_if(Tag.begin(), Tag.end(), [](unsigned char C) { return std::isspace(C); }), Tag.end());
            std::transform(Tag.begin(), Tag.end(), Tag.begin(), [](unsigned char C) { return std::tolower(C); });
            const bool Break = Tag == "br" || Tag == "br/";
            // A block begins and ends its own line, so a detail block never runs into the text before it.
            if (Break || Tag == "div" || Tag == "/div" || Tag == "p" || Tag == "/p") {
                // A block tag adds a break only when the line has text, so "a</div><div>b" gets
                // one. "<br>" adds one each time, so "a<br><br>b" keeps its empty line.
                if (!Text.empty() && Text.back() != '\n')
                    Text += '\n';
                else if (Break)
                    Text += '\n';
            }
            I = End + 1;
        } else if (Html[I] == '&') {
            bool Decoded = false;
            // Decoded characters are not looked at again, so "&amp;lt;" ends as "&lt;" and not as
            // "<".
            for (const auto& [Name, Value] : Entities) {
                if (Html.compare(I, std::char_traits<char>::length(Name), Name) == 0) {
                    Text += Value;
                    I += std::char_traits<char>::length(Name);
                    Decoded = true;
                    break;
                }
            }
            // An unknown entity stays in the text as written.
            if (!Decoded) Text += Html[I++];
        } else {
            Text += Html[I++];
        }
    }
    while (!Text.empty() && Text.back() == '\n') Text.pop_back();
    return Text;
}

} // namespace tallyra

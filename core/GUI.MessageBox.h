#pragma once
// The program's message, question, choice and input boxes: a box is described by a TBoxSpec,
// answered by a TBoxResult and shown modally by ShowBox on the main thread. The window that shows
// it is registered by a higher layer (SetBoxPresenter, the HTML box form); until one is (a failure
// early in start-up), the box's text and buttons show in the plain dialog that the windows' frame
// installs first (SetPlainBox). What the box form computes without a window (indexes, the result, the page,
// the widths, the copied text) is here, so that it is tested on the host.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tallyra {

enum TBoxKind : uint8_t {
    bkInformation,
    bkWarning,
    bkError,
    bkQuestion,
    bkSuccess,
    bkSecurity,
    bkPassword,
    bkDelete,
    bkUpdate,
    bkStop,
    bkTip,
    bkNotification,
    bkSave,
    bkSettings,
    bkAdd,
    bkPlain
};

// The icon's resource name in the box page; empty for bkPlain.
const char* BoxIconName(TBoxKind Kind);

using TBoxStrings = std::vector<std::string>;

struct TBoxInput {
    std::string Caption; // the label above the edit; none when empty
    std::string Value;
    bool Password = false;
};
using TBoxInputs = std::vector<TBoxInput>;

struct TBoxSpec {
    TBoxKind Kind = bkInformation;
    std::string Title;
    std::string Text; // HTML
    std::string Image;
    TBoxStrings Options;
    TBoxInputs Inputs;
    std::string CheckCaption;
    TBoxStrings Buttons;
    int32_t DefaultButton = -1;
    int32_t CancelButton = -1;
    int32_t SelectedOption = 0;
    bool Checked = false;
};

void InitBoxSpec(TBoxSpec& Spec, TBoxKind Kind, const std::string& Title, const std::string& Text);

struct TBoxResult {
    int32_t Button = 0;
    int32_t Option = -1;
    TBoxStrings Values;
    bool Checked = false;
};

// Called with the result being built, an empty error text and focus index -1; true accepts. A
// refusal keeps the box open with Error (or a general text) and the focus on edit line Focus.
using TBoxValidator = std::function<bool(const TBoxResult& Result, std::string& Error, int32_t& Focus)>;

// What a presenter is given: a TBoxSpec with its buttons, indexes and caption resolved.
struct TBoxLayout {
    TBoxKind Kind = bkInformation;
    std::string Caption;
    std::string Html;
    std::string IconHtml; // the img element of the icon; empty without one
    TBoxStrings Options;
    TBoxInputs Inputs;
    std::string CheckCaption;
    TBoxStrings Buttons; // never empty
    int32_t DefaultButton = 0;
    int32_t CancelButton = 0;
    int32_t SelectedOption = -1;
    bool Checked = false;
};

// Resolves buttons, default and cancel indexes, the icon and the caption as the box form does.
TBoxLayout LayoutBox(const TBoxSpec& Spec);
// The result as if the cancel button had been pressed, from the controls' initial state.
TBoxResult InitialBoxResult(const TBoxLayout& Box);
// Whether pressing button Index (the cancel button excepted, unless it is also the default) runs the
// validator and, on acceptance, closes with the result built from the controls.
bool BoxButtonValidates(const TBoxLayout& Box, int32_t Index);

enum class TBoxPress : uint8_t { bpAccepted, bpCancelled, bpRefused };
// What pressing the button Built.Button does, with the controls' state in Built: the cancel button
// (unless also the default) cancels and leaves Result; another runs the validator and, accepted,
// stores Built in Result; refused, it gives the error text to show (the general one when the
// validator left it empty) and the edit line to focus (0 when out of range).
TBoxPress PressBoxButton(const TBoxLayout& Box, const TBoxValidator& Validator, const TBoxResult& Built,
                         TBoxResult& Result, std::string& Error, int32_t& Focus);

// Shows the box modally. Result arrives pre-filled as InitialBoxResult; the presenter leaves it so
// for a cancel and fills it for a button that was accepted.
using TBoxPresenter = std::function<void(const TBoxLayout& Box, const TBoxValidator& Validator, TBoxResult& Result)>;
// Returns the previous presenter; an empty one restores the plain dialog.
TBoxPresenter SetBoxPresenter(TBoxPresenter Presenter);

struct TBoxSetup {
    std::string AppTitle;
    std::function<std::string(const std::string&)> Translate;
};
TBoxSetup& BoxSetup();
// Through BoxSetup's Translate; unchanged while it is empty.
std::string BoxTranslate(const std::string& Text);

// Raises EInvalidOperation "A message box can be shown from the main thread only" on any other
// thread.
void ShowBox(TBoxResult& Result, const TBoxSpec& Spec, const TBoxValidator& Validator = {});
void BoxMessageHtml(TBoxKind Kind, const std::string& Title, const std::string& Html);
bool BoxQuestionHtml(const std::string& Title, const std::string& Html, const std::string& YesCaption,
                     const std::string& NoCaption);
int32_t BoxChoice(TBoxKind Kind, const std::string& Title, const std::string& Html, const TBoxStrings& Buttons,
                  int32_t DefaultButton, int32_t CancelButton);
// Plain text: an error box, as the exception handler shows it.
void BoxMessage(const std::string& Text, const std::string& Title);
bool BoxQuestion(const std::string& Text, const std::string& Title, const std::string& YesCaption,
                 const std::string& NoCaption);

// Decides on the first value: answers acceptance and may set the error text.
using TBoxValueCheck = std::function<bool(const std::string& Value, std::string& Error)>;

// The validator of the input boxes: the check method decides when there is one; otherwise an empty
// value (after trimming) is refused unless AllowEmpty.
class TSingleCheck {
public:
    TSingleCheck(TBoxValueCheck Check, bool AllowEmpty) : FCheck(std::move(Check)), FAllowEmpty(AllowEmpty) {}
    bool Validate(const TBoxResult& Result, std::string& Error, int32_t& Focus) const;

private:
    TBoxValueCheck FCheck;
    bool FAllowEmpty;
};

// A question (or, with Password, a password) box with one edit line holding Value; true when OK
// closed it, and Value then holds the edited text.
bool BoxInputQuery(const std::string& Title, const std::string& Text, std::string& Value, bool Password,
                   const TBoxValueCheck& Check, bool AllowEmpty);
bool BoxInput(const std::string& Title, const std::string& Text, std::string& Value, const TBoxValueCheck& Check,
              bool AllowEmpty);

// ---- the box form's arithmetic, at 96 DPI --------------------------------------------------------

constexpr int BoxIndent = 46;

// The page of the view: the palette, the base sheet, the body font rule and the row of icon and
// content (the error icon and the error text while an error is shown).
std::string BoxPageHtml(const TBoxLayout& Box, const std::string& FontRule, const std::string& Error);

// The largest height the view may take in a work area of that height, given the summed height of
// the stacked controls and the button row's preferred height (all scaled by Scale).
int BoxMaxViewHeight(int WorkAreaHeight, int StackedHeight, int ButtonRowHeight, double Scale);
// The view's first width: A the button row's preferred width, B the widest option or check box,
// Indent 0 or BoxIndent, Limit the work-area width less the margin (all device pixels).
int BoxInitialViewWidth(int A, int B, int Indent, int Limit, double Scale);
// The next width a tall page widens to (560, then 720, scaled and within Limit), or 0 to stop.
int BoxWiderViewWidth(int CurrentWidth, int ContentHeight, int Limit, double Scale);

// The whole box as text for the clipboard: caption, the page's text, the captions of the radio
// buttons, labels and check box, and the buttons as "[OK]  [Cancel]".
std::string BoxCopyText(const TBoxLayout& Box, const std::string& PageText);
// A caption without its accelerator marks ("&&" stays one "&").
std::string StripAccelerators(const std::string& Caption);

// The page's text as the plain dialog shows it: tags dropped, "<br>" and block ends as line
// breaks, the entities of the HTML text functions decoded.
std::string BoxHtmlToPlainText(const std::string& Html);

// The plain dialog that shows a box while no presenter is registered, and the title of a box that
// names none when no AppTitle is set up (the component library's application title): window
// code, which the windows' frame installs (RegisterPlainBox). Without a plain dialog ShowBox
// raises EInvalidOperation; without a title function the title is empty. Returns the previous.
struct TPlainBox {
    std::function<void(const TBoxLayout& Box, TBoxResult& Result)> Show;
    std::function<std::string()> Title;
};
TPlainBox SetPlainBox(TPlainBox Plain);

} // namespace tallyra

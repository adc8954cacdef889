#pragma once
// The program's message and question boxes: a box is described by a TBoxSpec, answered by a
// TBoxResult and shown modally by ShowBox on the main thread. The window that shows it is
// registered by a higher layer (SetBoxPresenter); until one is, the Windows build shows the box in
// a plain dialog of the component library, with the page's text as plain text.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tallyra {

enum TBoxKind : uint8_t {
    bkInformation, bkWarning, bkError, bkQuestion, bkSuccess, bkSecurity, bkPassword, bkDelete, bkUpdate,
    bkStop, bkTip, bkNotification, bkSave, bkSettings, bkAdd, bkPlain
};

// The icon's resource name in the box page; empty for bkPlain.
const char* BoxIconName(TBoxKind Kind);

using TBoxStrings = std::vector<std::string>;

struct TBoxSpec {
    TBoxKind Kind = bkInformation;
    std::string Title;
    std::string Text;  // HTML
    std::string Image;
    TBoxStrings Buttons;
    int32_t DefaultButton = -1;
    int32_t CancelButton = -1;
};

void InitBoxSpec(TBoxSpec& Spec, TBoxKind Kind, const std::string& Title, const std::string& Text);

struct TBoxResult {
    int32_t Button = 0;
};

// What a presenter is given: a TBoxSpec with its buttons, indexes and caption resolved.
struct TBoxLayout {
    TBoxKind Kind = bkInformation;
    std::string Caption;
    std::string Html;
    std::string Image;
    TBoxStrings Buttons;   // never empty
    int32_t DefaultButton = 0;
    int32_t CancelButton = 0;
};

// Resolves buttons, default and cancel indexes and the caption as the box form does.
TBoxLayout LayoutBox(const TBoxSpec& Spec);

// Shows the box modally and returns the index of the button that closed it; closing the window any
// other way returns CancelButton.
using TBoxPresenter = std::function<int32_t(const TBoxLayout& Box)>;
// Returns the previous presenter; an empty one restores the built-in plain dialog.
TBoxPresenter SetBoxPresenter(TBoxPresenter Presenter);

struct TBoxSetup {
    std::string AppTitle;
    std::function<std::string(const std::string&)> Translate;
};
TBoxSetup& BoxSetup();

// Raises EInvalidOperation "A message box can be shown from the main thread only" on any other
// thread.
void ShowBox(TBoxResult& Result, const TBoxSpec& Spec);
void BoxMessageHtml(TBoxKind Kind, const std::string& Title, const std::string& Html);
bool BoxQuestionHtml(const std::string& Title, const std::string& Html, const std::string& YesCaption,
                     const std::string& NoCaption);
int32_t BoxChoice(TBoxKind Kind, const std::string& Title, const std::string& Html, const TBoxStrings& Buttons,
                  int32_t DefaultButton, int32_t CancelButton);
// Plain text: an error box, as the exception handler shows it.
void BoxMessage(const std::string& Text, const std::string& Title);
bool BoxQuestion(const std::string& Text, const std::string& Title, const std::string& YesCaption,
                 const std::string& NoCaption);

// The page's text as the plain dialog shows it: tags dropped, "<br>" and block ends as line
// breaks, the entities of the HTML text functions decoded.
std::string BoxHtmlToPlainText(const std::string& Html);

// The built-in presenter (platform half); the host build has none and raises EInvalidOperation.
int32_t ShowPlainBox(const TBoxLayout& Box);
// The application title of the component library (platform half; empty in the host build).
std::string ApplicationTitle();

} // namespace tallyra

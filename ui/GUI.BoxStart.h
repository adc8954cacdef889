#pragma once
// What start-up registers of the message boxes, without the box form's headers.

namespace tallyra {

// Makes every box of the program the HTML box form (Windows); start-up calls it once the
// application is initialised.
void RegisterHtmlBoxPresenter();
// The password check as a yes or no for callers that stop by themselves: false when cancelled.
bool PasswordPromptAccepts();

} // namespace tallyra

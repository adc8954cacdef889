#pragma once
// What start-up registers of the message boxes, without the box form's headers.

namespace tallyra {

// Makes every box of the program the HTML box form (Windows); start-up calls it once the
// application is initialised.
void RegisterHtmlBoxPresenter();
// Makes the program's guarded actions ask for the stored password (CheckPassword).
void RegisterPasswordPrompt();

} // namespace tallyra

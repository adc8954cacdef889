#pragma once
// What start-up registers of the message boxes, without the box form's headers.

namespace tallyra {

// Makes the component library's plain dialog show the boxes while no presenter is registered, and
// its application title the boxes' default title; start-up calls it first, so that a failure of
// any later step is shown.
void RegisterPlainBox();

// Makes every box of the program the HTML box form (Windows); start-up calls it once the
// application is initialised.
void RegisterHtmlBoxPresenter();
// Makes the program's guarded actions ask for the stored password (CheckPassword).
void RegisterPasswordPrompt();

} // namespace tallyra

#pragma once
// What the control tree asks of the form a control is on, of the application and of the screen.
// The form unit builds on the controls' header, so the controls reach it through these few
// calls, which the form unit implements, rather than through its header.

#include "Forms.Controls.h"

namespace platform::host {

// The form at the top of Control's parent chain, as a window; nullptr when there is none.
TWinControl* ParentFormOf(const TControl* Control);
bool IsForm(const TControl* Control);
int FormPixelsPerInch(const TWinControl& Form);
// Its window is visible and not minimised.
bool FormOnScreen(TWinControl& Form);
TWinControl* FormActiveControl(const TWinControl& Form);
// Records the control that has (or will have) the focus, without moving the focus.
void NoteActiveControl(TWinControl& Form, TWinControl* Control);

// The application lets go of a control being freed (its pending or shown hint).
void ControlDestroyed(const TControl* Control);
void HintMouseMessage(TControl* Control);
void CancelHint();
// Called inside a catch block.
void HandleException(TObject* Sender);

// The screen's cursor (crDefault: the controls' own) and the system cursor of a cursor value.
TCursor ScreenCursor();
void* ScreenCursorHandle(TCursor Cursor);

} // namespace platform::host

/*
 * Gives engine controls a tab stop, a table of pointer shapes and a mouse-leave hook.
 */
#include "Lantra.CustomControl.h"

namespace lantra {

using namespace platform;

TLantraCustomControl::TLantraCustomControl(TComponent* AOwner) : TLantraControlBase(AOwner)
{
    TabStop = true;
}

void TLantraCustomControl::SetCursorKind(uint8_t Kind)
{
    static constexpr TCursor Cursors[] = {crDefault, crHandPoint, crIBeam, crCross, crSizeAll};
    // Kind is unsigned, so the upper bound alone guards the table.
    SetCursor(Kind < 5 ? Cursors[Kind] : crDefault);
}

void TLantraCustomControl::MouseLeave()
{
    TLantraControlBase::MouseLeave();
    MouseLeft();
}

} // namespace lantra

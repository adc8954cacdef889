/*
 * Build without a message box window: showing one raises, and the title is empty.
 */
#include "GUI.MessageBox.h"

#include "Rtl.Exception.h"

namespace tallyra {

void ShowPlainBox(const TBoxLayout&, TBoxResult&)
{
    throw platform::EInvalidOperation("No message box can be shown in this build");
}

std::string ApplicationTitle()
{
    return {};
}

} // namespace tallyra

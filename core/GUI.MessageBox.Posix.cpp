#include "GUI.MessageBox.h"

#include "Rtl.Exception.h"

namespace tallyra {

int32_t ShowPlainBox(const TBoxLayout&)
{
    throw platform::EInvalidOperation("No message box can be shown in this build");
}

std::string ApplicationTitle()
{
    return {};
}

} // namespace tallyra

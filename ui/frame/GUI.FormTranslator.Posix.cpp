#include "GUI.FormTranslator.h"

namespace tallyra {

// The host build has no windows and so no default font to set.
void SelectLanguageFont(std::string_view) {}

} // namespace tallyra

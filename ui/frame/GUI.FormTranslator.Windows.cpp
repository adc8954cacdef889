/*
 * Sets the default font to the face LanguageFontName picks.
 */
#include "GUI.FormTranslator.h"

#include "Forms.Graphics.h"

namespace tallyra {

void SelectLanguageFont(std::string_view LanguageName)
{
    platform::SetDefaultFontName(LanguageFontName(LanguageName));
}

} // namespace tallyra

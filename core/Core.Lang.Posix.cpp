#include "Core.Lang.h"

namespace tallyra {

// The host build has no resources; its file comes from SetLanguagesFile or the environment.
bool ReadLanguagesResource(std::string&)
{
    return false;
}

std::string TLanguage::DetectUserLanguage()
{
    return LanguageNameOfLangId(0x0409);
}

} // namespace tallyra

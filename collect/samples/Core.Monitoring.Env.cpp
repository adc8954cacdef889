/*
 * Tries the hooks in one static, unlocked object first, and otherwise asks the OS for the user
 * name and the translator, if present, for texts.
 */
#include "Core.Monitoring.Env.h"

#include "Core.Lang.h"
#include "OSUtil.h"

namespace tallyra {

TCollectEnv& CollectEnv()
{
    static TCollectEnv Env;
    return Env;
}

std::string CollectUserName()
{
    if (CollectEnv().UserName) return CollectEnv().UserName();
    return GetOSUtil().GetUserName();
}

std::string CollectTranslate(std::string_view Text)
{
    if (CollectEnv().Translate) return CollectEnv().Translate(Text);
    if (!HasLang()) return std::string(Text);
    return Translate(Text);
}

} // namespace tallyra

#include "Core.Monitoring.Env.h"

#include "Core.Lang.h"
#include "General.SQLiteDB.h"
#include "OSUtil.h"

namespace tallyra {

TCollectEnv& CollectEnv()
{
    static TCollectEnv Env;
    return Env;
}

std::string CollectUserName()
{
    if (CollectEnv().UserName)
        return CollectEnv().UserName();
    return GetOSUtil().GetUserName();
}

std::string CollectTranslate(std::string_view Text)
{
    if (CollectEnv().Translate)
        return CollectEnv().Translate(Text);
    if (!HasLang())
        return std::string(Text);
    return Translate(Text);
}

void RunInTransaction(TSQLiteDB& DB, const std::function<void()>& Work)
{
    DB.BeginTransaction();
    try {
        Work();
        DB.Commit();
    } catch (...) {
        try {
            DB.Rollback();
        } catch (...) {
            // SQLite may have rolled back already (a full disk, say); the first error is the one to report.
        }
        throw;
    }
}

} // namespace tallyra

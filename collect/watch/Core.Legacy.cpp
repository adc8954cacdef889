/*
 * Copies the users and the hourly usage of the old database into the program's own. Import holds
 * the database lock throughout and writes in one transaction that is committed as the last step,
 * so an exception on the way keeps nothing. Users go in first, because each usage row looks up its
 * user's ID by name.
 */
#include "Core.Legacy.h"

#include "Core.DB.h"

#include <filesystem>
#include <vector>

namespace tallyra {

std::string TLegacyData::OldDatabasePath()
{
    return (std::filesystem::path(DatabaseFolder()) / "Tallyra.DB").string();
}

bool TLegacyData::Import()
{
    TTallyraDB& DB = GetDatabase();
    TDBLock Guard(DB);
    const std::string Path = OldDatabasePath();
    std::error_code Error;
    // With an error code passed in, a path that cannot be examined counts as no old database
    // instead of throwing.
    if (!std::filesystem::is_regular_file(Path, Error)) return false;
    TImport Old(Path);
    TTransaction Transaction(DB);
    {
        // This scope closes the queries on both databases before the commit.
        std::vector<std::string> Users;
        {
            TQueryCloser Closer(Old);
            Old.Prepare("SELECT DISTINCT USER_NAME FROM USAGE");
            while (Old.Step()) Users.push_back(Old.ColumnText(0));
        }
        if (!Users.empty()) {
            TQueryCloser Closer(DB);
            DB.Prepare("INSERT OR IGNORE INTO USER (NAME) VALUES (:NAME)");
            for (const std::string& User : Users) {
                DB.BindTextByName("NAME", User);
                DB.ExecuteStatement();
            }
        }
        // The rows go to the first active source other than "Applications": that source's hourly
        // rows are the sums of their applications, and old rows have none.
        TQueryCloser OldCloser(Old);
        TQueryCloser Closer(DB);
        Old.Prepare("SELECT * FROM USAGE");
        DB.Prepare("INSERT OR REPLACE INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES ((SELECT "
                   "ID FROM ADAPTER WHERE ACTIVE = 1 AND KIND <> 3 ORDER BY ID LIMIT 1), (SELECT ID FROM USER WHERE "
                   "NAME = ?), ?, ?, ?, ?)");
        while (Old.Step()) {
            // Parameter 1 is the user's name, not the adapter: the adapter's subquery takes no
            // parameter.
            DB.BindText(1, Old.ColumnTextByName("USER_NAME"));
            DB.BindDate(2, static_cast<TDateTime>(Old.ColumnInt64ByName("DAY")));
            DB.BindInt(3, Old.ColumnIntByName("HOUR"));
            DB.BindInt64(4, Old.ColumnInt64ByName("DATA_IN"));
            DB.BindInt64(5, Old.ColumnInt64ByName("DATA_OUT"));
            DB.ExecuteStatement();
        }
    }
    Transaction.Commit();
    return true;
}

} // namespace tallyra

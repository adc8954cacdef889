#pragma once
// Two services for computers that ran the program's previous generation: the one-time import of
// its hourly usage, and hiding its taskbar desk band, whose place the taskbar widget takes.

#include "General.SQLiteDB.h"

#include <memory>
#include <string>

namespace tallyra {

class TLegacyData {
public:
    // The old database, only read.
    class TImport : public TSQLiteDB {
    public:
        explicit TImport(const std::string& FileName) : TSQLiteDB(FileName) { InitSchema(); }

    protected:
        void InitSchema() override {}
    };

    // "Tallyra.DB" beside the program's database.
    static std::string OldDatabasePath();
    // True when an old database was found and imported. On failure nothing of it stays in the
    // program's database and no transaction is left open.
    static bool Import();
};

class TLegacyDeskBand {
public:
    // True when the old desk band was shown and is now hidden.
    static bool Hide();
};

} // namespace tallyra

#pragma once
// A scratch program database, the fake operating system and the shipped language file for the
// tests of the settings, the formatter and the translator.

#include "Core.DB.h"
#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "Core.Secrets.h"
#include "Core.Settings.h"
#include "Core.TestUtil.h"
#include "OSUtil.h"
#include "Rtl.Clock.h"
#include "Rtl.DateTime.h"
#include "Testkit.Globals.h"

#include <gtest/gtest.h>

#include <optional>

namespace tallyra::test {

// The host build reads the language file from the source tree; the Windows tests carry it as
// their LANGUAGES resource.
inline void UseShippedLanguageFile()
{
#ifndef _WIN32
    SetLanguagesFile(std::string(TALLYRA_SOURCE_DIR) + "/resources/languages.txt");
#endif
}

// Everything the settings touch, fresh for each test: 2026-03-04 (a Wednesday) 10:30 local.
class TSettingsEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock.SetNow(platform::EncodeDateTime(2026, 3, 4, 10, 30, 0, 0));
        FFormats.emplace(platform::DefaultFormatSettings());
        FOsUtil.emplace(SetOSUtil, &Os);
        // Windows: the system's machine-scope protector, so the secrets tests run through it.
#ifdef _WIN32
        FProtector.emplace(SetDataProtector, nullptr);
#else
        FProtector.emplace(SetDataProtector, &Protector);
#endif
        SetProgramArguments({});
        SetDatabaseFolderFunc([this] { return Folder.Path(); });
        FreeDatabase();
        FreeSettings();
        FreeFormatter();
        UseShippedLanguageFile();
        FreeLang();
    }
    void TearDown() override
    {
        FreeSettings();
        FreeFormatter();
        FreeDatabase();
        FreeLang();
        SetDatabaseFolderFunc(nullptr);
        ResetProgramArguments();
        FProtector.reset();
        FOsUtil.reset();
        FFormats.reset();
    }
    std::string DbFile() const
    {
        return Folder.File("Tallyra.db3");
    }
    // Runs SQL on the program database under its lock.
    void Exec(const std::string& Sql)
    {
        TTallyraDB& DB = GetDatabase();
        TDBLock Guard(DB);
        DB.Execute(Sql);
    }
    std::string Stored(const std::string& Key)
    {
        TTallyraDB& DB = GetDatabase();
        TDBLock Guard(DB);
        DB.Prepare(
            "SELECT coalesce(typeof(PARAM_VALUE) || ':' || PARAM_VALUE, 'null') FROM CONFIG WHERE PARAM_NAME = ?");
        TQueryCloser Closer(DB);
        DB.BindText(1, Key);
        return DB.Step() ? DB.ColumnText(0) : "absent";
    }

    TScratchFolder Folder;
    platform::TFakeClock Clock;
    platform::TClockOverride ClockGuard{Clock};
    TFakeOSUtil Os;
    TTestDataProtector Protector;

private:
    std::optional<testkit::TFormatSettingsGuard> FFormats;
    std::optional<testkit::TSetterGuard<TOSUtil*>> FOsUtil;
    std::optional<testkit::TSetterGuard<IDataProtector*>> FProtector;
};

} // namespace tallyra::test

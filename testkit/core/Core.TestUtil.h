#pragma once
// Helpers shared by the core's tests: the kit's scratch folder and message check, a fake operating
// system and the sqlite3 shell (host only).

#include "General.SQLiteDB.h"
#include "OSUtil.h"
#include "Rtl.Exception.h"
#include "Testkit.Scratch.h"
#include "Testkit.Throw.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace tallyra::test {

using testkit::MessageOf;
using testkit::TScratchFolder;

// An operating system of fixed answers and no side effects; tests set its fields or override
// what else they vary.
class TFakeOSUtil : public TOSUtil {
public:
    bool DarkMode = false;
    int FirstDayOfWeek = 1;
    std::string CommonAppData; // none: the program falls back to the run-time's folder

    bool GetThemeColors(TThemeColors& Colors, platform::TStringList*) override
    {
        Colors = MakeThemeColors(DefaultAccentColor, TThemeColorSource::tcsDefault);
        return false;
    }
    bool IsDarkMode() override { return DarkMode; }
    bool IsAdmin() override { return false; }
    std::string GetUserName() override { return "tester"; }
    std::string GetComputerName() override { return "TESTPC"; }
    std::string GetAppDataFolder() override { return {}; }
    std::string GetCommonAppDataFolder() override { return CommonAppData; }
    void GetSmallIconSize(int& Width, int& Height) override { Width = Height = 16; }
    int GetFirstDayOfWeek() override { return FirstDayOfWeek; }
    bool GetDiskSpace(const std::string&, uint64_t&, uint64_t&) override { return false; }
    bool IsDirectoryWritable(const std::string&) override { return false; }
    std::string ExpandEnvironment(const std::string& Text) override { return Text; }
    bool GetFileInfo(const std::string&, TDateTime&, TDateTime&, uint64_t&) override { return false; }
    bool GetMemoryStatus(uint64_t&, uint64_t&) override { return false; }
    bool ShellOpen(const std::string&) override { return false; }
    bool ShowInExplorer(const std::string&) override { return false; }
    bool PlaySoundFile(const std::string&) override { return false; }
    [[noreturn]] void Restart() override { throw platform::EOSError("no restart in tests", 1); }
};

// The fake that keeps what the program asked the system to open (addresses) and to show in the
// file manager (paths), and says both worked.
class TRecordingOSUtil : public TFakeOSUtil {
public:
    std::vector<std::string> Opened, Shown;
    bool ShellOpen(const std::string& Address) override
    {
        Opened.push_back(Address);
        return true;
    }
    bool ShowInExplorer(const std::string& Path) override
    {
        Shown.push_back(Path);
        return true;
    }
};

inline void WriteFile(const std::string& Path, const std::string& Content)
{
    std::ofstream Out(Path, std::ios::binary);
    Out << Content;
}

#ifndef _WIN32
// Runs the sqlite3 shell on a file with the given SQL on its input; returns its standard output.
inline std::string Sqlite3(const std::string& DbFile, const std::string& Sql)
{
    const std::string SqlFile = DbFile + ".in.sql";
    WriteFile(SqlFile, Sql);
    const std::string Command = "sqlite3 -batch '" + DbFile + "' < '" + SqlFile + "' 2>&1";
    std::string Output;
    if (FILE* Pipe = popen(Command.c_str(), "r")) {
        char Buffer[4096];
        size_t N;
        while ((N = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0) Output.append(Buffer, N);
        const int Status = pclose(Pipe);
        if (Status != 0) ADD_FAILURE() << "sqlite3 failed (" << Status << "): " << Output;
    } else {
        ADD_FAILURE() << "cannot run sqlite3 (is the sqlite3 package installed?)";
    }
    std::remove(SqlFile.c_str());
    return Output;
}
#endif

// The rows of a query as "a|b" lines, read without the current statement.
inline std::string Query(TSQLiteDBEx& DB, const std::string& Sql)
{
    TDBLock Guard(DB);
    DB.QueryTable(Sql);
    std::string Out;
    for (int Row = 1; Row <= DB.TableRows(); ++Row) {
        for (int Col = 0; Col < DB.TableColumns(); ++Col)
            Out += (Col ? "|" : "") + DB.TableValue(Row * DB.TableColumns() + Col);
        Out += "\n";
    }
    DB.FreeTable();
    return Out;
}

} // namespace tallyra::test

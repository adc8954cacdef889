#pragma once
// Helpers shared by the core's tests: a scratch folder per test, a fake operating system and the
// sqlite3 shell (host only).

#include "OSUtil.h"
#include "Rtl.Exception.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace tallyra::test {

// A fresh folder under the system's temporary folder, removed with the object.
class TScratchFolder {
public:
    TScratchFolder()
    {
        std::random_device Random;
        const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string Name = std::string("tallyra-core-") + (Info ? Info->name() : "x") + "-" +
                                 std::to_string(Random());
        FPath = std::filesystem::temp_directory_path() / Name;
        std::filesystem::create_directories(FPath);
    }
    ~TScratchFolder()
    {
        std::error_code Ignored;
        std::filesystem::remove_all(FPath, Ignored);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    std::string Path() const { return FPath.string(); }
    std::string File(const std::string& Name) const { return (FPath / Name).string(); }

private:
    std::filesystem::path FPath;
};

// The message of the exception of class E that Action raises; "<no exception>" when it raises
// none (another class passes through and fails the test).
template <class E, class F>
std::string MessageOf(F&& Action)
{
    try {
        Action();
    } catch (const E& Error) {
        return Error.what();
    }
    return "<no exception>";
}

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
        while ((N = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0)
            Output.append(Buffer, N);
        const int Status = pclose(Pipe);
        if (Status != 0)
            ADD_FAILURE() << "sqlite3 failed (" << Status << "): " << Output;
    } else {
        ADD_FAILURE() << "cannot run sqlite3 (is the sqlite3 package installed?)";
    }
    std::remove(SqlFile.c_str());
    return Output;
}
#endif

} // namespace tallyra::test

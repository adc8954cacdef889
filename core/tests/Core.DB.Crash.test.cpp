// A writer process killed in the middle of a write transaction loses no committed row and leaves
// an intact file. The test executable runs itself with --crash-writer as the writer and kills it
// once it reports that its transaction has spilled pages into the file.

#include "Core.DB.h"

#include "Core.TestUtil.h"
#include "Rtl.Threads.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tallyra {
namespace {

constexpr int CommittedRows = 50;
std::string SelfPath;

// Commits CommittedRows rows one transaction each, then opens a large transaction, reports that
// it is writing (after enough rows for SQLite to spill pages into the file), and writes on until
// it is killed. The writes are bounded so that a writer whose parent is gone cannot fill the disk;
// past them it waits in its transaction and finally gives up.
int RunWriter(const std::string& File)
{
    TTallyraDB DB(File);
    if (DB.InMemory()) {
        std::printf("error %s\n", DB.OpenError().c_str());
        return 2;
    }
    const std::string Filler(1000, 'x');
    TDBLock Guard(DB);
    for (int i = 1; i <= CommittedRows; ++i) {
        DB.BeginTransaction();
        DB.Execute("INSERT INTO CONFIG (PARAM_NAME, PARAM_VALUE) VALUES ('committed" + std::to_string(i) + "', " +
                   std::to_string(i) + ")");
        DB.Commit();
    }
    std::printf("committed %d\n", CommittedRows);
    std::fflush(stdout);
    DB.BeginTransaction();
    DB.Prepare("INSERT INTO CONFIG (PARAM_NAME, PARAM_VALUE) VALUES (:NAME, :VALUE)");
    for (int i = 0; i < 50000; ++i) {
        DB.BindTextByName("NAME", "pending" + std::to_string(i));
        DB.BindTextByName("VALUE", Filler);
        DB.ExecuteStatement();
        if (i == 5000) {
            std::printf("writing\n");
            std::fflush(stdout);
        }
    }
    platform::TThread::Sleep(60000);
    return 3;
}

// Starts the writer as a child process, reads its output until it says "writing", then kills it.
// Returns what the writer printed; Killed tells whether the kill ended it.
#ifdef _WIN32
std::string RunAndKillWriter(const std::string& File, bool& Killed)
{
    Killed = false;
    SECURITY_ATTRIBUTES Inherit{sizeof Inherit, nullptr, TRUE};
    HANDLE Read = nullptr, Write = nullptr;
    if (!CreatePipe(&Read, &Write, &Inherit, 0)) return "CreatePipe failed";
    SetHandleInformation(Read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA Startup{};
    Startup.cb = sizeof Startup;
    Startup.dwFlags = STARTF_USESTDHANDLES;
    Startup.hStdOutput = Write;
    Startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    Startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::string CommandLine = "\"" + SelfPath + "\" --crash-writer \"" + File + "\"";
    PROCESS_INFORMATION Process{};
    if (!CreateProcessA(nullptr, CommandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &Startup, &Process)) {
        CloseHandle(Read);
        CloseHandle(Write);
        return "CreateProcess failed";
    }
    CloseHandle(Write); // the child holds its own copy; EOF comes when it ends
    std::string Output;
    char Buffer[256];
    DWORD N = 0;
    while (Output.find("writing") == std::string::npos && ReadFile(Read, Buffer, sizeof Buffer, &N, nullptr) && N > 0)
        Output.append(Buffer, N);
    const bool Terminated = TerminateProcess(Process.hProcess, 9) != 0;
    WaitForSingleObject(Process.hProcess, INFINITE);
    DWORD ExitCode = 0;
    Killed = Terminated && GetExitCodeProcess(Process.hProcess, &ExitCode) && ExitCode == 9;
    CloseHandle(Process.hThread);
    CloseHandle(Process.hProcess);
    CloseHandle(Read);
    return Output;
}
#else
std::string RunAndKillWriter(const std::string& File, bool& Killed)
{
    Killed = false;
    int Pipe[2];
    if (pipe(Pipe) != 0) return "pipe failed";
    const pid_t Child = fork();
    if (Child < 0) return "fork failed";
    if (Child == 0) {
        dup2(Pipe[1], STDOUT_FILENO);
        close(Pipe[0]);
        close(Pipe[1]);
        execl(SelfPath.c_str(), SelfPath.c_str(), "--crash-writer", File.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(Pipe[1]);
    std::string Output;
    char Buffer[256];
    ssize_t N;
    while (Output.find("writing") == std::string::npos && (N = read(Pipe[0], Buffer, sizeof Buffer)) > 0)
        Output.append(Buffer, static_cast<size_t>(N));
    kill(Child, SIGKILL);
    int Status = 0;
    waitpid(Child, &Status, 0);
    close(Pipe[0]);
    Killed = WIFSIGNALED(Status);
    return Output;
}
#endif

// The single-column result rows of Sql, one a line.
std::string Query(TSQLiteDBEx& DB, const std::string& Sql)
{
    TDBLock Guard(DB);
    DB.QueryTable(Sql);
    std::string Out;
    for (int Row = 1; Row <= DB.TableRows(); ++Row) Out += DB.TableValue(Row) + "\n";
    DB.FreeTable();
    return Out;
}

TEST(DatabaseCrash, KilledWriterLosesNoCommittedRow)
{
    test::TScratchFolder Folder;
    const std::string File = Folder.File("Tallyra.db3");
    bool Killed = false;
    const std::string Output = RunAndKillWriter(File, Killed);
    ASSERT_NE(Output.find("committed 50"), std::string::npos) << Output;
    ASSERT_NE(Output.find("writing"), std::string::npos) << Output;
    ASSERT_TRUE(Killed);
    // The writer died inside its transaction: its rollback journal is still there (hot), and pages
    // of the transaction had reached the file itself.
    EXPECT_TRUE(std::filesystem::exists(File + "-journal"));
    EXPECT_GT(std::filesystem::file_size(File), 1u << 20);

    // The first reader rolls the hot journal back: the sqlite3 shell where the host has it.
    const std::string Check = "PRAGMA integrity_check; SELECT count(*) FROM CONFIG WHERE PARAM_NAME LIKE 'committed%';"
                              " SELECT count(*) FROM CONFIG WHERE PARAM_NAME LIKE 'pending%'; PRAGMA user_version;";
#ifdef _WIN32
    {
        TTallyraDB Reader(File);
        ASSERT_FALSE(Reader.InMemory()) << Reader.OpenError();
        EXPECT_EQ(Query(Reader, Check), "ok\n50\n0\n11\n");
    }
#else
    EXPECT_EQ(test::Sqlite3(File, Check), "ok\n50\n0\n11\n");
#endif
    EXPECT_FALSE(std::filesystem::exists(File + "-journal"));
    EXPECT_LT(std::filesystem::file_size(File), 1u << 20);
    TTallyraDB Reopened(File);
    EXPECT_FALSE(Reopened.InMemory()) << Reopened.OpenError();
    EXPECT_EQ(Query(Reopened, "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'committed50'"), "50\n");
}

} // namespace
} // namespace tallyra

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--crash-writer") == 0) return tallyra::RunWriter(argv[2]);
    tallyra::SelfPath = argv[0];
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

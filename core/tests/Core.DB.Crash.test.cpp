// A writer process killed in the middle of a write transaction loses no committed row and leaves
// an intact file. The test executable runs itself with --crash-writer as the writer; host only,
// because killing a process under Wine does not stop it at a well-defined point.

#include "Core.DB.h"

#include "Core.TestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace tallyra {
namespace {

constexpr int CommittedRows = 50;
std::string SelfPath;

// Commits CommittedRows rows one transaction each, then opens a large transaction, reports that
// it is writing (after enough rows for SQLite to spill pages into the file), and writes on until
// it is killed.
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
    for (int i = 0;; ++i) {
        DB.BindTextByName("NAME", "pending" + std::to_string(i));
        DB.BindTextByName("VALUE", Filler);
        DB.ExecuteStatement();
        if (i == 20000) {
            std::printf("writing\n");
            std::fflush(stdout);
        }
    }
}

TEST(DatabaseCrash, KilledWriterLosesNoCommittedRow)
{
    test::TScratchFolder Folder;
    const std::string File = Folder.File("Tallyra.db3");
    int Pipe[2];
    ASSERT_EQ(pipe(Pipe), 0);
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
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
    while (Output.find("writing\n") == std::string::npos && (N = read(Pipe[0], Buffer, sizeof Buffer)) > 0)
        Output.append(Buffer, static_cast<size_t>(N));
    kill(Child, SIGKILL);
    int Status = 0;
    waitpid(Child, &Status, 0);
    close(Pipe[0]);
    ASSERT_NE(Output.find("committed 50\nwriting\n"), std::string::npos) << Output;
    ASSERT_TRUE(WIFSIGNALED(Status));
    // The writer died inside its transaction: its rollback journal is still there (hot).
    EXPECT_TRUE(std::filesystem::exists(File + "-journal"));

    // The first reader rolls the hot journal back.
    EXPECT_EQ(test::Sqlite3(File, "PRAGMA integrity_check; SELECT count(*) FROM CONFIG WHERE PARAM_NAME LIKE 'committed%';"
                                  " SELECT count(*) FROM CONFIG WHERE PARAM_NAME LIKE 'pending%'; PRAGMA user_version;"),
              "ok\n50\n0\n11\n");
    EXPECT_FALSE(std::filesystem::exists(File + "-journal"));
    TTallyraDB Reopened(File);
    EXPECT_FALSE(Reopened.InMemory()) << Reopened.OpenError();
}

} // namespace
} // namespace tallyra

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--crash-writer") == 0)
        return tallyra::RunWriter(argv[2]);
    tallyra::SelfPath = argv[0];
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

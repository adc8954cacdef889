/*
 * Starts, ends and runs programs on a Unix host with posix_spawn, waitpid and popen.
 * StartUnixProcess stores the new process id in Process, and EndUnixProcess takes that number
 * back, waits and reaps the child. LocalPath changes nothing, since paths here are already native.
 */
#include "Testkit.Process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

extern char** environ;

namespace testkit {

bool StartUnixProcess(const std::vector<std::string>& Args, intptr_t& Process, std::string& Error)
{
    if (access(Args[0].c_str(), X_OK) != 0) {
        Error = Args[0] + " is missing: " + std::strerror(errno);
        return false;
    }
    std::vector<char*> Argv;
    for (const std::string& a : Args) Argv.push_back(const_cast<char*>(a.c_str()));
    Argv.push_back(nullptr);
    pid_t Pid = 0;
    // posix_spawn returns its error code, so the message is built from Result and not from errno.
    const int Result = posix_spawn(&Pid, Args[0].c_str(), nullptr, nullptr, Argv.data(), environ);
    if (Result != 0) {
        Error = "cannot start " + Args[0] + ": " + std::strerror(Result);
        return false;
    }
    Process = Pid;
    return true;
}

void EndUnixProcess(intptr_t Process, int Ms)
{
    const pid_t Pid = pid_t(Process);
    // Ms 100 gives five polls 20 ms apart; Ms 0 skips the loop and kills at once.
    for (int Waited = 0; Waited < Ms; Waited += 20) {
        int Status = 0;
        if (waitpid(Pid, &Status, WNOHANG) == Pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(Pid, SIGKILL);
    int Status = 0;
    // Reaps the killed child, which would otherwise stay a zombie.
    waitpid(Pid, &Status, 0);
}

std::string LocalPath(const std::string& UnixPath)
{
    return UnixPath;
}

int RunUnixScript(const std::string& Script, std::string& Output, int)
{
    Output.clear();
    FILE* Pipe = popen(("(" + Script + ") 2>&1").c_str(), "r");
    if (!Pipe) return -1;
    char Buffer[4096];
    size_t N;
    while ((N = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0) Output.append(Buffer, N);
    const int Status = pclose(Pipe);
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

} // namespace testkit

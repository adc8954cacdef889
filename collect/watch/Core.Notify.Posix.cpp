#include "Core.Notify.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tallyra {

bool PlatformStartProgram(const std::string& Program, const std::vector<std::string>& Arguments)
{
    std::vector<std::string> Words{Program};
    Words.insert(Words.end(), Arguments.begin(), Arguments.end());
    std::vector<char*> Argv;
    for (std::string& Word : Words) Argv.push_back(Word.data());
    Argv.push_back(nullptr);
    pid_t Child = 0;
    if (posix_spawnp(&Child, Program.c_str(), nullptr, nullptr, Argv.data(), environ) != 0) return false;
    // Not waited for; the host build has no message loop to reap it later, so it is reaped by
    // the system when this process ends.
    return true;
}

void PlatformInformationBeep() {}

} // namespace tallyra

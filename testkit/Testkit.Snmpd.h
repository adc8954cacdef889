#pragma once
// Debian's snmpd for a test: started on 127.0.0.1 with a port and a configuration of its own
// (under Wine too, so the Windows socket layer meets a Linux agent), stopped by the destructor.
// The caller says when the agent answers (the kit has no SNMP client of its own).

#include "Testkit.Process.h"
#include "Testkit.Scratch.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace testkit {

// The SNMPv3 users SnmpdUserLines creates, with the settings of the program's connection data
// that reach each (security level; authentication and privacy codes, 6 and 7 for none) and the
// passwords SnmpdAuthPass and SnmpdPrivPass give. Every authentication and privacy type of
// Debian's build is among them.
struct TSnmpdUser {
    const char* Name;
    const char* Create; // the rest of snmpd's createUser line
    uint8_t SecLevel;
    uint8_t AuthAlg;
    uint8_t PrivAlg;
};

inline const std::vector<TSnmpdUser>& SnmpdUsers()
{
    static const std::vector<TSnmpdUser> Users = {
        {"plain", "", 0, 6, 7},
        {"md5des", "MD5 authpass123 DES privpass456", 2, 0, 0},
        {"md5aes192", "MD5 authpass123 AES-192 privpass456", 2, 0, 5}, // 16 bytes extended by hashing
        {"md5aes192c", "MD5 authpass123 AES-192-C privpass456", 2, 0, 3}, // 16 bytes extended by localising
        {"shaaes256", "SHA authpass123 AES-256 privpass456", 2, 1, 6},
        {"shaaes256c", "SHA authpass123 AES-256-C privpass456", 2, 1, 4},
        {"sha224", "SHA-224 authpass123", 1, 5, 7},
        {"sha384", "SHA-384 authpass123", 1, 3, 7},
        {"sha512aes192", "SHA-512 authpass123 AES-192 privpass456", 2, 4, 5},
        {"tallyv3", "SHA authpass123 AES privpass456", 2, 1, 2},
        {"tally256", "SHA-256 authpass256 AES-256 privpass256", 2, 2, 6},
    };
    return Users;
}

inline std::string SnmpdAuthPass(const std::string& User)
{
    return User == "tally256" ? "authpass256" : "authpass123";
}

inline std::string SnmpdPrivPass(const std::string& User)
{
    return User == "tally256" ? "privpass256" : "privpass456";
}

// createUser and rouser lines for every user of SnmpdUsers.
inline std::string SnmpdUserLines()
{
    std::string Out;
    for (const TSnmpdUser& U : SnmpdUsers()) {
        Out += std::string("createUser ") + U.Name + " " + U.Create + "\n";
        Out += std::string("rouser ") + U.Name + " " +
               (U.SecLevel == 0   ? "noauth"
                : U.SecLevel == 1 ? "auth"
                                  : "priv") +
               "\n";
    }
    return Out;
}

class TSnmpdAgent {
public:
    static constexpr const char* SnmpdPath = "/usr/sbin/snmpd";

    // Config: the lines after the persistent folder's; Answers: whether an agent on that port
    // answers yet (a few hundred milliseconds at most a call).
    TSnmpdAgent(const std::string& Config, const std::function<bool(uint16_t Port)>& Answers)
    {
        if (!std::ifstream(LocalPath(SnmpdPath))) {
            Missing = true;
            Error = std::string(SnmpdPath) + " is missing: install Debian's snmpd package";
            return;
        }
        FFolder = std::make_unique<TScratchFolder>("snmpd", TScratchPlace::spShared);
        const std::string Dir = FFolder->UnixPath();
        FConfig = Dir + "/snmpd.conf";
        FPidFile = Dir + "/snmpd.pid";
        {
            std::ofstream Out(LocalPath(FConfig));
            Out << "[snmp] persistentDir " << Dir << "\n" << Config;
            if (!Out) {
                Error = "cannot write " + FConfig;
                return;
            }
        }
        for (int Try = 0; Try < 3 && Port == 0; ++Try) {
            // snmpd cannot report a port it chose itself: a free one is probed, and another tried
            // when something took it in between.
            const uint16_t Candidate = FreeLoopbackPort(true);
            const std::string Listen = "udp:127.0.0.1:" + std::to_string(Candidate);
            // No logging, no SMUX listener on its fixed port, no configuration but ours; the agent
            // never outlives five minutes, even when the test process dies before its teardown.
            if (!StartUnixProcess({"/usr/bin/timeout", "300", SnmpdPath, "-f", "-Ln", "-C", "-c", FConfig, "-M",
                                   "/dev/null", "-I", "-smux", "-p", FPidFile, Listen},
                                  FProcess, Error))
                return;
            FStarted = true;
            bool Up = false;
            for (int i = 0; i < 50 && !Up; ++i) Up = Answers(Candidate);
            if (Up)
                Port = Candidate;
            else
                Stop();
        }
        if (Port == 0) Error = "snmpd did not answer on any port tried";
    }
    ~TSnmpdAgent() { Stop(); }
    TSnmpdAgent(const TSnmpdAgent&) = delete;
    TSnmpdAgent& operator=(const TSnmpdAgent&) = delete;

    bool Ready() const { return Port != 0; }

    bool Missing = false;
    std::string Error;
    uint16_t Port = 0;

private:
    // Under Wine a Unix program started by the test is no Windows process (its handle is null), so
    // the agent is told to stop by its process id, in both builds alike.
    void Stop()
    {
        if (!FStarted) return;
        FStarted = false;
        int Pid = 0;
        for (int i = 0; i < 50 && Pid == 0; ++i) {
            std::ifstream In(LocalPath(FPidFile));
            if (!(In >> Pid)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::string Ignored;
        intptr_t Killer = 0;
        const std::string Kill = "import os, signal; os.kill(" + std::to_string(Pid) + ", signal.SIGTERM)";
        if (Pid > 0 && StartUnixProcess({"/usr/bin/python3", "-c", Kill}, Killer, Ignored)) {
            EndUnixProcess(Killer, 3000);
            const std::string Alive = LocalPath("/proc/" + std::to_string(Pid));
            for (int i = 0; i < 150 && std::filesystem::exists(Alive); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EndUnixProcess(FProcess, 1000);
        FProcess = 0;
        std::remove(LocalPath(FPidFile).c_str());
    }

    std::unique_ptr<TScratchFolder> FFolder;
    std::string FConfig, FPidFile;
    intptr_t FProcess = 0;
    bool FStarted = false;
};

} // namespace testkit

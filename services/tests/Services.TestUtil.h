#pragma once
// The services tests' world: a scratch database, a fake clock, English texts, and the Linux-side
// peers (tests/http_peer.py for HTTP, the protocol library's aiosmtpd peer for SMTP) with the
// reader that parses a delivered document or message back (tests/read_back.py).

#include "Core.DB.h"
#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "Core.Settings.h"
#include "General.Lang.h"
#include "Rtl.Clock.h"
#include "Rtl.DateTime.h"
#include "Rtl.Threads.h"
#include "Wirrel.Tls.Keys.h"

#include "Testkit.Globals.h"
#include "Testkit.Process.h"
#include "Testkit.Scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace tallyra::test {

// Runs the main-thread queue until Done holds or about 20 s passed.
inline bool ServeMainThreadUntil(const std::function<bool()>& Done)
{
    for (int i = 0; i < 400 && !Done(); ++i) platform::CheckSynchronize(50);
    return Done();
}

// A peer process in a folder of its own, stopped through its stop file.
class TPeerFolder {
public:
    TPeerFolder(const std::string& Prefix, const std::vector<std::string>& Args, const std::string& PortFile,
                size_t Ports)
    {
        Dir = testkit::TempName(Prefix);
        std::filesystem::create_directories(testkit::LocalPath(Dir));
        std::vector<std::string> Full = Args;
        Full.push_back(Dir);
        if (!Peer.Start(Full)) {
            Error = Peer.Error();
            return;
        }
        if (!Peer.WaitForPorts(Dir + "/" + PortFile, Ports, 30000))
            Error = "the peer did not start in " + Dir + ": " + Peer.Error();
    }
    ~TPeerFolder()
    {
        std::ofstream(testkit::LocalPath(Dir + "/stop")) << "stop";
        Peer.Stop(5000);
        std::error_code Ignored;
        std::filesystem::remove_all(testkit::LocalPath(Dir), Ignored);
    }
    uint16_t Port(size_t I = 0) const { return Peer.Port(I); }
    // What the peer wrote, by Unix path inside its folder.
    std::string Read(const std::string& Name) const { return testkit::ReadFileText(Dir + "/" + Name); }
    void Write(const std::string& Name, const std::string& Content) const
    {
        std::ofstream(testkit::LocalPath(Dir + "/" + Name), std::ios::binary) << Content;
    }

    std::string Dir, Error;
    testkit::TPeerProcess Peer;
};

class THttpPeer : public TPeerFolder {
public:
    THttpPeer()
        : TPeerFolder("services-http", {"/usr/bin/python3", std::string(TALLYRA_TEST_DIR) + "/http_peer.py"}, "port", 1)
    {}
    std::string Url(const std::string& Path) const { return "http://127.0.0.1:" + std::to_string(Port()) + Path; }
    std::string Body(const std::string& Name) const { return Read("req-" + Name + ".body"); }
    std::string Head(const std::string& Name) const { return Read("req-" + Name + ".head"); }
};

// The SMTP peer: ports "starttls implicit rogue"; user alice / s3cret; messages as mail-N.txt.
class TSmtpPeer : public TPeerFolder {
public:
    TSmtpPeer()
        : TPeerFolder("services-smtp",
                      {"/usr/bin/python3", std::string(TALLYRA_SOURCE_DIR) + "/wirrel/net/tests/smtp_peer.py"}, "ports",
                      3)
    {
        if (!Error.empty()) return;
        const std::string Ca = Read("ca.der");
        if (Ca.empty())
            Error = "the SMTP peer made no CA in " + Dir;
        else
            wirrel::AddTrustedRootCertificate(wirrel::TBytes(Ca.begin(), Ca.end()));
    }
    ~TSmtpPeer() { wirrel::ClearAddedTrustedRoots(); }

    // The N-th message received (1-based), waiting for it a little.
    std::string MailFile(int N) const
    {
        const std::string Name = "mail-" + std::to_string(N) + ".txt";
        for (int i = 0; i < 200 && Read(Name).empty(); ++i) platform::TThread::Sleep(25);
        return Dir + "/" + Name;
    }
    int Received() const
    {
        int N = 0;
        while (!Read("mail-" + std::to_string(N + 1) + ".txt").empty()) ++N;
        return N;
    }
};

// What read_back.py found in a file (a Unix path), or "error <status>: <output>".
inline std::string ReadBack(const std::string& Kind, const std::string& UnixFile)
{
    std::string Output;
    const int Status = testkit::RunUnixScript("/usr/bin/python3 " + std::string(TALLYRA_TEST_DIR) + "/read_back.py " +
                                                  Kind + " '" + UnixFile + "' 2>&1",
                                              Output);
    if (Status != 0) return "error " + std::to_string(Status) + ": " + Output;
    return Output;
}

// Scratch database, settings, English and a fake clock at 2024-03-04 (a Monday) 10:00 local.
class TServicesTest : public ::testing::Test {
protected:
    testkit::TScratchFolder Folder{"tallyra-services", testkit::TScratchPlace::spShared};
    platform::TFakeClock Clock;
    platform::TClockOverride ClockGuard{Clock};
    // The run-time library's defaults: MM/dd/yyyy, hh:nn:ss, "," between list items.
    testkit::TFormatSettingsGuard Locale{platform::TFormatSettings()};

    void SetUp() override
    {
        const std::string Path = Folder.Path();
        SetDatabaseFolderFunc([Path] { return Path; });
        FreeDatabase();
        FreeSettings();
        ReplaceLang(std::make_unique<TLanguage>("[English]\n"));
        Clock.SetNow(platform::EncodeDateTime(2024, 3, 4, 10, 0, 0, 0));
    }
    void TearDown() override
    {
        FreeSettings();
        FreeFormatter();
        FreeLang();
        FreeDatabase();
        SetDatabaseFolderFunc({});
    }

    void Exec(const std::string& Sql)
    {
        TTallyraDB& DB = GetDatabase();
        TDBLock Guard(DB);
        DB.Execute(Sql);
    }
};

// Closes the program's database so that it opens again through a fault file system made before,
// and closes it before that goes (declare it after the TSqliteFaultVfs).
struct TReopenThroughFaults {
    TReopenThroughFaults() { FreeDatabase(); }
    ~TReopenThroughFaults() { FreeDatabase(); }
};

} // namespace tallyra::test

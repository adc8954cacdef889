// The SMTP client against a real server of the Linux side (aiosmtpd, tests/smtp_peer.py) on
// 127.0.0.1: plain, STARTTLS and implicit TLS, AUTH PLAIN, LOGIN and CRAM-MD5, a refused
// password and a certificate no one trusts. Under Wine too, so the Windows TLS path meets it.
#include "Wirrel.Smtp.Sync.h"
#include "Wirrel.Tls.Keys.h"

#include "Testkit.Process.h"

#include <gtest/gtest.h>

#include <memory>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace wirrel;
using namespace testkit;

namespace {

// One peer process serves the whole suite, so all state is static. SetUpTestSuite hands it a
// temporary directory, through which both sides talk: the peer leaves its ports, its CA
// certificate and one numbered file per received mail there, and the stop file ends it. Listener 0
// offers STARTTLS, 1 speaks TLS from the start, and 2 shows a certificate that the added root does
// not vouch for.
class SmtpPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Dir = TempName("wirrel-smtp");
        Peer = std::make_unique<TPeerProcess>();
        // A failed start is kept in StartError rather than reported here, and SetUp then fails
        // each test with that text.
        if (!Peer->Start({"/usr/bin/python3", std::string(TALLYRA_TEST_DIR) + "/smtp_peer.py", Dir})) {
            StartError = Peer->Error();
            return;
        }
        // If the wait fails, Ports stays zero. The three are filled together, so looking at
        // Ports[2] below is enough.
        if (Peer->WaitForPorts(Dir + "/ports", 3, 30000))
            for (int i = 0; i < 3; ++i) Ports[i] = Peer->Port(size_t(i));
        // Read once without retry: the peer must have written the certificate before its ports
        // file is complete.
        const std::string Ca = ReadFileText(Dir + "/ca.der");
        if (Ports[2] == 0 || Ca.empty())
            StartError = "the SMTP peer did not start in " + Dir;
        else
            AddTrustedRootCertificate(TBytes(Ca.begin(), Ca.end()));
    }
    static void TearDownTestSuite()
    {
        // The added root is global to the process and would otherwise stay trusted for suites that
        // run later.
        ClearAddedTrustedRoots();
        // The temporary stream closes at the end of this statement, so the file exists before Stop
        // starts to wait.
        std::ofstream(LocalPath(Dir + "/stop")) << "stop";
        if (Peer) Peer->Stop(5000); // it ends by itself once it sees the stop file
        Peer.reset();
        std::error_code Ignored; // what cannot be removed stays in the build folder
        std::filesystem::remove_all(LocalPath(Dir), Ignored);
    }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against ports
    // that are zero.
    void SetUp() override { ASSERT_TRUE(StartError.empty()) << StartError; }

    // Returns a client that is not connected yet, so a test can still set the user, password and
    // mechanism. Listener is an index into Ports, 0 to 2.
    static std::unique_ptr<TWirrelSmtpClient> Client(int Listener, TWirrelSmtpSecurity Security)
    {
        auto C = std::make_unique<TWirrelSmtpClient>();
        C->Host = "localhost";
        C->Port = uint16_t(Ports[Listener]);
        C->Security = Security;
        C->ClientName = "client.test";
        C->Timeout = 10000;
        return C;
    }

    // The n-th message the server received: envelope lines, an empty line, the content.
    static std::string Received(int N)
    {
        // The file may appear after the client has its reply, so this polls for about two seconds
        // (100 times 20 ms). The first non-empty read counts as the whole message.
        const std::string Path = Dir + "/mail-" + std::to_string(N) + ".txt";
        for (int i = 0; i < 100; ++i) {
            std::string Text = ReadFileText(Path);
            if (!Text.empty()) return Text;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "";
    }

    static inline std::string Dir, StartError;
    static inline std::unique_ptr<TPeerProcess> Peer;
    static inline int Ports[3] = {0, 0, 0};
    // Must keep step with the server's own numbering, which starts at 1. A new test that delivers
    // mail has to count it here too.
    static inline int Sent = 0;
};

// Id, boundary and date are fixed because the test renders the message again after sending and
// expects identical bytes.
std::unique_ptr<TWirrelMailMessage> Report(const std::string& Subject)
{
    auto M = std::make_unique<TWirrelMailMessage>();
    M->From().SetText("Tallyra <monitor@example.org>");
    M->To().AddText("anna@example.org, bob@example.org");
    M->Subject = Subject;
    M->MessageId = "<peer-test@tallyra.test>";
    M->Boundary = "----wirrel-peer";
    M->Date = 45351.5;
    // One line is a lone dot, which would end DATA early if sent unstuffed, and one already begins
    // with two.
    M->Body = "Usage today: 1.2 GB\r\n.\r\n..two dots";
    TWirrelMailAttachment& A = M->Attachments().Add();
    A.FileName = "usage.csv";
    A.ContentType = "text/csv";
    A.SetContent({'d', ';', 'b', '\r', '\n'});
    return M;
}

TEST_F(SmtpPeer, EachSecurityModeDelivers)
{
    struct TCase {
        const char* Why;
        int Listener;
        TWirrelSmtpSecurity Security;
        bool Secure;
    };
    const TCase Cases[] = {
        {"plain, STARTTLS offered but not asked for", 0, secNone, false},
        {"STARTTLS when offered", 0, secStartTlsOptional, true},
        {"STARTTLS required", 0, secStartTlsRequired, true},
        {"implicit TLS", 1, secImplicitTls, true},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Why);
        auto C = Client(Case.Listener, Case.Security);
        auto M = Report(Case.Why);
        try {
            C->Connect();
            // M keeps ownership; it is needed again below for the expected text.
            C->SendMessage(M.get());
        } catch (const platform::Exception& E) {
            ADD_FAILURE() << E.Message();
            // Without this, Sent would count a message that never arrived, and later cases would
            // read the wrong file.
            continue;
        }
        EXPECT_EQ(C->IsSecure(), Case.Secure);
        C->Quit();
        const std::string Text = Received(++Sent);
        // Envelope lines end in a bare LF, so the first "\n\n" closes the envelope; the +2 keeps
        // both characters.
        EXPECT_EQ(Text.substr(0, Text.find("\n\n") + 2),
                  "from monitor@example.org\nto anna@example.org\nto bob@example.org\n\n");
        // The server removed the dot-stuffing: what arrived is the rendering itself.
        const TWirrelBytes Expected = M->Render();
        const std::string Content = Text.substr(Text.find("\n\n") + 2);
        EXPECT_NE(Content.find("Subject: " + std::string(Case.Why) + "\r\n"), std::string::npos);
        EXPECT_NE(Content.find("\r\n.\r\n..two=20dots"), std::string::npos) << Content;
        EXPECT_EQ(Content, std::string(Expected.begin(), Expected.end()));
    }
}

// No mail is sent here, so Sent stays untouched. An empty Error in a case means that the login
// must succeed.
TEST_F(SmtpPeer, Mechanisms)
{
    struct TCase {
        TWirrelSmtpAuthMechanism Mechanism;
        const char* Password;
        const char* Error;
    };
    const TCase Cases[] = {
        {samPlain, "s3cret", ""},
        {samLogin, "s3cret", ""},
        {samCramMd5, "s3cret", ""},
        {samAuto, "s3cret", ""},
        {samLogin, "wrong", "SMTP 535: 5.7.8 Authentication credentials invalid\r\n"},
        {samCramMd5, "wrong", "SMTP 535: 5.7.8 Authentication credentials invalid\r\n"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(MechanismName(Case.Mechanism) + " " + Case.Password);
        auto C = Client(0, secStartTlsRequired);
        C->UserName = "alice";
        C->Password = Case.Password;
        C->AuthMechanism = Case.Mechanism;
        std::string Error;
        try {
            C->Connect();
            C->Authenticate();
        } catch (const EWirrelException& E) {
            Error = E.Message();
        }
        EXPECT_EQ(Error, Case.Error);
        EXPECT_EQ(C->Authenticated(), !*Case.Error);
        if (!*Case.Error) { EXPECT_NE(C->LastReplyText().find("Authentication successful"), std::string::npos); }
        // Outside the try: after a refused password the client must still be able to end the
        // session without throwing.
        C->Quit();
    }
}

TEST_F(SmtpPeer, UntrustedCertificateIsRefused)
{
    auto C = Client(2, secStartTlsOptional);
    // Connect succeeds because listener 2 starts in plain text; the TLS upgrade, and with it the
    // certificate check, happens inside Authenticate.
    C->Connect();
    try {
        C->Authenticate();
        ADD_FAILURE() << "authenticated";
    } catch (const EWirrelException& E) {
        // rfind from position 0 is a prefix test; the rest of the message is left open.
        EXPECT_EQ(E.Message().rfind("TLS: Invalid server certificate: ", 0), 0u) << E.Message();
    }
    EXPECT_FALSE(C->Connected()) << "a failed upgrade drops the connection, also when TLS was optional";
}

} // namespace

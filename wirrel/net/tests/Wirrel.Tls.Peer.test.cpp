// The TLS client against openssl s_server on 127.0.0.1, with certificates of a test CA made at
// test time (tests/tls_peer.py): every cipher suite the client offers that the installed openssl
// still has, every version, each key-exchange group and a spread of signature schemes, the
// certificates that must be refused with the alert the peer sees, and HTTPS through the client.
#include "Wirrel.Http.Tls.h"
#include "Wirrel.Transport.Tls.h"

#include "Testkit.Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace wirrel;
using namespace testkit;

namespace {

// One openssl s_server for one connection (or 60 s).
class TServer {
public:
    // Does not throw when the server fails to start; it leaves Port at 0 and fills Error, so a
    // test must look at Error before it connects.
    TServer(const std::string& Dir, std::vector<std::string> Options, int Connections = 1)
        : FPortFile(TempName("wirrel-tls-port"))
    {
        // s_server ends by itself after this many connections. Every successful Connect uses one
        // up, including one made only to see whether it listens.
        Options.insert(Options.end(), {"-naccept", std::to_string(Connections)});
        // The script gets the folder and the port file first; everything after them is options for
        // s_server.
        std::vector<std::string> Args{"/usr/bin/python3", std::string(TALLYRA_TEST_DIR) + "/tls_peer.py", "serve", Dir,
                                      FPortFile};
        Args.insert(Args.end(), Options.begin(), Options.end());
        if (FPeer.Start(Args) && FPeer.WaitForPorts(FPortFile))
            Port = FPeer.Port();
        else
            Error = "openssl s_server did not start: " + FPeer.Error();
    }
    ~TServer()
    {
        // The process is stopped before its files are removed, as it could still write to them
        // while it runs.
        FPeer.Stop(0);
        std::remove(LocalPath(FPortFile).c_str());
        std::remove(LocalPath(FPortFile + ".log").c_str());
    }
    // A connected socket once the server listens.
    std::unique_ptr<TWirrelTcpSocket> Connect()
    {
        // Up to 200 attempts with 25 ms between them, about five seconds of waiting when the port
        // refuses at once. Each attempt has a new socket, and the caller gets null when none
        // succeeds.
        for (int i = 0; i < 200; ++i) {
            auto S = std::make_unique<TWirrelTcpSocket>();
            S->SetTimeout(10000);
            try {
                S->Connect("127.0.0.1", Port);
                return S;
            } catch (const EWirrelException&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
        }
        return nullptr;
    }
    // What s_server reported, waiting a little for Text to appear.
    std::string Log(const std::string& Text)
    {
        std::string Got;
        // At most 100 reads 20 ms apart, so about two seconds. The text read last is returned even
        // if Text never appeared; callers search it again and can print it.
        for (int i = 0; i < 100; ++i) {
            Got = ReadFileText(FPortFile + ".log");
            if (Got.find(Text) != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return Got;
    }

    uint16_t Port = 0;
    // Empty exactly when the server came up.
    std::string Error;

private:
    std::string FPortFile;
    TPeerProcess FPeer;
};

// Certificates are made once for the whole suite and shared through the static members. A failure
// there cannot be reported from the set-up itself in a useful place, so it is kept in StartError
// and fails each test in SetUp.
class TlsPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Dir = TempName("wirrel-tls-certs");
        TPeerProcess Maker;
        if (!Maker.Start({"/usr/bin/python3", std::string(TALLYRA_TEST_DIR) + "/tls_peer.py", "certs", Dir})) {
            StartError = Maker.Error();
            return;
        }
        // Making the keys takes time, hence the minute. The result of the wait is not looked at:
        // whether ca.der can be read afterwards decides.
        Maker.WaitForFile(Dir + "/done", 60000);
        Maker.Stop(1000);
        const std::string Ca = ReadFileText(Dir + "/ca.der");
        if (Ca.empty())
            StartError = "openssl could not make the test certificates in " + Dir;
        else
            AddTrustedRootCertificate(TBytes(Ca.begin(), Ca.end()));
    }
    static void TearDownTestSuite()
    {
        // Without this, tests that run later in the same program would still accept the test CA.
        ClearAddedTrustedRoots();
        std::error_code Ignored; // what cannot be removed stays in the build folder
        std::filesystem::remove_all(LocalPath(Dir), Ignored);
    }

    // A fatal failure in SetUp makes googletest skip the test body, so no test runs without its
    // certificates.
    void SetUp() override { ASSERT_TRUE(StartError.empty()) << StartError; }

    // One HTTP/1.0 exchange with s_server -www over a TLS transport, which is kept in Out.
    static std::string Exchange(TServer& Server, const std::string& Name, std::unique_ptr<TWirrelTlsTransport>& Out)
    {
        auto Socket = Server.Connect();
        // Returned as if it were the response: the caller's check of the status line then fails
        // and shows this text.
        if (!Socket) return "no connection";
        // Out is filled before the first byte is written, so when the handshake throws, the caller
        // still has the transport and can ask it for the alert.
        Out = TWirrelTlsTransport::CreateOverSocket(std::move(Socket), Name);
        Out->SetTimeout(10000);
        // HTTP/1.0 without keep-alive: the server closes after its answer, which is what ends the
        // read loop.
        const std::string Request = "GET / HTTP/1.0\r\n\r\n";
        Out->Write(Request.data(), Request.size());
        std::string Response;
        // Read returns 0 at the end of the data; until then each piece is appended with its own
        // length, as the buffer is not terminated.
        char Buffer[4096];
        while (uint64_t N = Out->Read(Buffer, sizeof Buffer)) Response.append(Buffer, N);
        return Response;
    }

    // Cert("rsa") gives -cert rsa.pem -key rsa.key, so a kind is the base name of a pair made in
    // the set-up.
    static std::vector<std::string> Cert(const std::string& Kind)
    {
        return {"-cert", Kind + ".pem", "-key", Kind + ".key"};
    }

    static inline std::string Dir, StartError;
};

// Cert is more than a file name: RunHandshakes also derives from it the key type, the curve and
// the number of certificates it expects.
struct THandshakeCase {
    const char* Why;
    const char* Cert;
    std::vector<std::string> Options;
    TWirrelTlsVersion Version;
    uint16_t Suite; // 0: not checked
};

// Runs one server and one exchange per case. Exchange comes in as a pointer because it is a
// protected member of the fixture and this is a free function.
void RunHandshakes(const std::string& Dir, const std::vector<THandshakeCase>& Cases,
                   std::string (*Exchange)(TServer&, const std::string&, std::unique_ptr<TWirrelTlsTransport>&))
{
    for (const THandshakeCase& C : Cases) {
        SCOPED_TRACE(C.Why);
        // The options all cases share; the case's own come after them. The DH parameters only
        // matter to the DHE suites.
        std::vector<std::string> Options{
            "-cert", std::string(C.Cert) + ".pem", "-key", std::string(C.Cert) + ".key", "-www", "-dhparam", "dh.pem"};
        Options.insert(Options.end(), C.Options.begin(), C.Options.end());
        TServer Server(Dir, Options);
        ASSERT_TRUE(Server.Error.empty()) << Server.Error;
        std::unique_ptr<TWirrelTlsTransport> T;
        std::string Response;
        try {
            Response = Exchange(Server, "localhost", T);
        } catch (const platform::Exception& E) {
            // An exception fails this case alone and the next one still runs, whereas the
            // assertions leave the function and with it the rest of the table.
            ADD_FAILURE() << E.Message();
            continue;
        }
        // Searching backwards from position 0 can only match at the start, so this is a test for a
        // prefix; 0 is the position found.
        EXPECT_EQ(Response.rfind("HTTP/1.0 200 ok", 0), 0u) << Response.substr(0, 200);
        // Null when no connection was made; the lines below would otherwise dereference it.
        ASSERT_TRUE(T);
        EXPECT_EQ(T->Tls().NegotiatedVersion(), C.Version);
        if (C.Suite) { EXPECT_EQ(T->Tls().NegotiatedCipherSuite(), C.Suite); }
        // TLS 1.3 derives its keys in another way and has no such extension, so only the older
        // versions are asked.
        if (C.Version != tvTls13) { EXPECT_TRUE(T->Tls().UsedExtendedMasterSecret()); }
        // The chained server sends its intermediate along with its own certificate; the others
        // send just one.
        EXPECT_EQ(T->PeerCertificateCount(), std::string(C.Cert) == "chained" ? 2 : 1);
        const auto Key = TWirrelTlsPeerKey::FromCertificate(T->PeerCertificate(0));
        if (std::string(C.Cert) == "rsa") {
            EXPECT_EQ(Key->Kind, kkRsa);
            // 256 bytes are a 2048-bit modulus, and 1 0 1 is the exponent 65537.
            EXPECT_EQ(Key->Modulus.size(), 256u);
            EXPECT_EQ(Key->Exponent, (TBytes{1, 0, 1}));
        } else {
            EXPECT_EQ(Key->Kind, kkEc);
            // Only ec384 has a P-384 key; ec and chained are both expected on P-256.
            EXPECT_EQ(Key->Curve, std::string(C.Cert) == "ec384" ? weP384 : weP256);
            // An uncompressed point is one marker byte and two coordinates: 1 + 2 * 48 = 97 for
            // P-384, 1 + 2 * 32 = 65 for P-256.
            EXPECT_EQ(Key->Point.size(), std::string(C.Cert) == "ec384" ? 97u : 65u);
        }
        EXPECT_EQ(T->Tls().State(), tcsClosed) << "s_server -www ends with close_notify";
        // The close_notify is what tells a finished response from a connection that was cut.
        EXPECT_FALSE(T->Truncated());
        EXPECT_FALSE(T->Connected());
    }
}

// Naming a single cipher leaves the server no other choice. @SECLEVEL=0 is appended because
// openssl at its usual level turns down older algorithms such as SHA-1 signatures: "AES128-SHA"
// becomes "AES128-SHA:@SECLEVEL=0".
std::vector<std::string> Tls12(const char* Cipher)
{
    return {"-tls1_2", "-cipher", std::string(Cipher) + ":@SECLEVEL=0"};
}
// openssl keeps the TLS 1.3 suites in a list of their own, which -cipher does not touch.
std::vector<std::string> Tls13(const char* Suite)
{
    return {"-tls1_3", "-ciphersuites", Suite};
}

// openssl 3.0 as Debian ships it has no triple-DES suites; the record layer tests cover them.
TEST_F(TlsPeer, EveryCipherSuite)
{
    // Each server has one suite only, so a completed handshake shows that the client offers it and
    // that both sides derive the same keys. For TLS 1.2 the name dictates the certificate: ECDSA
    // suites need the ec pair, the others the rsa pair. TLS 1.3 suites do not name a key type and
    // work with either.
    RunHandshakes(Dir,
                  {
                      {"TLS_AES_128_GCM_SHA256", "rsa", Tls13("TLS_AES_128_GCM_SHA256"), tvTls13, 0x1301},
                      {"TLS_AES_256_GCM_SHA384", "rsa", Tls13("TLS_AES_256_GCM_SHA384"), tvTls13, 0x1302},
                      {"TLS_CHACHA20_POLY1305_SHA256", "ec", Tls13("TLS_CHACHA20_POLY1305_SHA256"), tvTls13, 0x1303},
                      {"ECDHE-RSA-AES128-GCM-SHA256", "rsa", Tls12("ECDHE-RSA-AES128-GCM-SHA256"), tvTls12, 0xC02F},
                      {"ECDHE-RSA-AES256-GCM-SHA384", "rsa", Tls12("ECDHE-RSA-AES256-GCM-SHA384"), tvTls12, 0xC030},
                      {"ECDHE-ECDSA-AES128-GCM-SHA256", "ec", Tls12("ECDHE-ECDSA-AES128-GCM-SHA256"), tvTls12, 0xC02B},
                      {"ECDHE-ECDSA-AES256-GCM-SHA384", "ec", Tls12("ECDHE-ECDSA-AES256-GCM-SHA384"), tvTls12, 0xC02C},
                      {"ECDHE-RSA-CHACHA20-POLY1305", "rsa", Tls12("ECDHE-RSA-CHACHA20-POLY1305"), tvTls12, 0xCCA8},
                      {"ECDHE-ECDSA-CHACHA20-POLY1305", "ec", Tls12("ECDHE-ECDSA-CHACHA20-POLY1305"), tvTls12, 0xCCA9},
                      {"DHE-RSA-AES128-GCM-SHA256", "rsa", Tls12("DHE-RSA-AES128-GCM-SHA256"), tvTls12, 0x009E},
                      {"DHE-RSA-AES256-GCM-SHA384", "rsa", Tls12("DHE-RSA-AES256-GCM-SHA384"), tvTls12, 0x009F},
                      {"AES128-GCM-SHA256", "rsa", Tls12("AES128-GCM-SHA256"), tvTls12, 0x009C},
                      {"AES256-GCM-SHA384", "rsa", Tls12("AES256-GCM-SHA384"), tvTls12, 0x009D},
                      {"ECDHE-RSA-AES128-SHA256", "rsa", Tls12("ECDHE-RSA-AES128-SHA256"), tvTls12, 0xC027},
                      {"ECDHE-RSA-AES256-SHA384", "rsa", Tls12("ECDHE-RSA-AES256-SHA384"), tvTls12, 0xC028},
                      {"ECDHE-RSA-AES128-SHA", "rsa", Tls12("ECDHE-RSA-AES128-SHA"), tvTls12, 0xC013},
                      {"ECDHE-RSA-AES256-SHA", "rsa", Tls12("ECDHE-RSA-AES256-SHA"), tvTls12, 0xC014},
                      {"ECDHE-ECDSA-AES128-SHA256", "ec", Tls12("ECDHE-ECDSA-AES128-SHA256"), tvTls12, 0xC023},
                      {"ECDHE-ECDSA-AES256-SHA384", "ec", Tls12("ECDHE-ECDSA-AES256-SHA384"), tvTls12, 0xC024},
                      {"ECDHE-ECDSA-AES128-SHA", "ec", Tls12("ECDHE-ECDSA-AES128-SHA"), tvTls12, 0xC009},
                      {"ECDHE-ECDSA-AES256-SHA", "ec", Tls12("ECDHE-ECDSA-AES256-SHA"), tvTls12, 0xC00A},
                      {"DHE-RSA-AES128-SHA256", "rsa", Tls12("DHE-RSA-AES128-SHA256"), tvTls12, 0x0067},
                      {"DHE-RSA-AES256-SHA256", "rsa", Tls12("DHE-RSA-AES256-SHA256"), tvTls12, 0x006B},
                      {"DHE-RSA-AES128-SHA", "rsa", Tls12("DHE-RSA-AES128-SHA"), tvTls12, 0x0033},
                      {"DHE-RSA-AES256-SHA", "rsa", Tls12("DHE-RSA-AES256-SHA"), tvTls12, 0x0039},
                      {"AES128-SHA256", "rsa", Tls12("AES128-SHA256"), tvTls12, 0x003C},
                      {"AES256-SHA256", "rsa", Tls12("AES256-SHA256"), tvTls12, 0x003D},
                      {"AES128-SHA", "rsa", Tls12("AES128-SHA"), tvTls12, 0x002F},
                      {"AES256-SHA", "rsa", Tls12("AES256-SHA"), tvTls12, 0x0035},
                  },
                  Exchange);
}

TEST_F(TlsPeer, OlderVersionsGroupsAndSignatureSchemes)
{
    // Takes A by value and appends B, so the list from Tls12 can be extended inside the table.
    auto With = [](std::vector<std::string> A, std::vector<std::string> B) {
        A.insert(A.end(), B.begin(), B.end());
        return A;
    };
    // Where -sigalgs names one scheme, the server can sign with nothing else, so finishing means
    // that the client offered and verified it; the suite is then left at 0. With -verify 1 the
    // server asks for a client certificate but goes on without one, which exercises the client's
    // empty Certificate message.
    RunHandshakes(
        Dir,
        {
            {"TLS 1.1, ECDHE-RSA, MD5+SHA-1 signature",
             "rsa",
             {"-tls1_1", "-cipher", "ECDHE-RSA-AES128-SHA:@SECLEVEL=0"},
             tvTls11,
             0xC013},
            {"TLS 1.1, DHE-RSA", "rsa", {"-tls1_1", "-cipher", "DHE-RSA-AES256-SHA:@SECLEVEL=0"}, tvTls11, 0x0039},
            {"TLS 1.0, RSA key transport", "rsa", {"-tls1", "-cipher", "AES128-SHA:@SECLEVEL=0"}, tvTls10, 0x002F},
            {"TLS 1.0, ECDHE-ECDSA with SHA-1",
             "ec",
             {"-tls1", "-cipher", "ECDHE-ECDSA-AES256-SHA:@SECLEVEL=0"},
             tvTls10,
             0xC00A},
            {"TLS 1.3 retry for secp256r1", "ec", {"-tls1_3", "-groups", "P-256"}, tvTls13, 0},
            {"TLS 1.3 retry for secp384r1", "rsa", {"-tls1_3", "-groups", "P-384"}, tvTls13, 0},
            {"TLS 1.2 ECDHE on secp256r1", "rsa", With(Tls12("ECDHE-RSA-AES128-GCM-SHA256"), {"-groups", "P-256"}),
             tvTls12, 0xC02F},
            {"TLS 1.2 ECDHE on secp384r1", "ec", With(Tls12("ECDHE-ECDSA-AES128-GCM-SHA256"), {"-groups", "P-384"}),
             tvTls12, 0xC02B},
            {"TLS 1.3 ecdsa_secp384r1_sha384", "ec384", {"-tls1_3"}, tvTls13, 0},
            {"TLS 1.3 rsa_pss_rsae_sha512", "rsa", {"-tls1_3", "-sigalgs", "rsa_pss_rsae_sha512"}, tvTls13, 0},
            {"TLS 1.2 rsa_pkcs1_sha256", "rsa", With(Tls12("ECDHE-RSA-AES128-GCM-SHA256"), {"-sigalgs", "RSA+SHA256"}),
             tvTls12, 0},
            {"TLS 1.2 rsa_pkcs1_sha1", "rsa", With(Tls12("ECDHE-RSA-AES128-GCM-SHA256"), {"-sigalgs", "RSA+SHA1"}),
             tvTls12, 0},
            {"TLS 1.2 rsa_pss_rsae_sha384", "rsa",
             With(Tls12("DHE-RSA-AES128-GCM-SHA256"), {"-sigalgs", "rsa_pss_rsae_sha384"}), tvTls12, 0},
            {"TLS 1.2 ecdsa_sha1", "ec", With(Tls12("ECDHE-ECDSA-AES128-GCM-SHA256"), {"-sigalgs", "ECDSA+SHA1"}),
             tvTls12, 0},
            {"TLS 1.2 P-384 key signing with SHA-256", "ec384",
             With(Tls12("ECDHE-ECDSA-AES128-GCM-SHA256"), {"-sigalgs", "ECDSA+SHA256"}), tvTls12, 0},
            {"TLS 1.2 with a client certificate asked for", "rsa",
             With(Tls12("ECDHE-RSA-AES128-GCM-SHA256"), {"-verify", "1"}), tvTls12, 0},
            {"TLS 1.3 with a client certificate asked for", "ec", {"-tls1_3", "-verify", "1"}, tvTls13, 0},
            {"a chain through an intermediate", "chained", {"-cert_chain", "inter.pem"}, tvTls13, 0},
        },
        Exchange);
}

TEST_F(TlsPeer, CertificatesRefusedWithBadCertificate)
{
    struct TCase {
        const char* Why;
        const char* Kind;
        const char* Host;
        const char* Reason;
        std::vector<std::string> Extra;
    };
    const TCase Cases[] = {
        {"the name is not in the certificate", "rsa", "example.org", "the certificate does not name example.org", {}},
        {"a wildcard covers one label only", "rsa", "a.b.wild.test", "the certificate does not name a.b.wild.test", {}},
        {"an address not in the certificate", "rsa", "127.0.0.2", "the certificate does not name 127.0.0.2", {}},
        {"expired", "expired", "localhost", "the server certificate has expired", {}},
        {"untrusted", "rogue", "localhost", "the chain does not lead to a trusted root", {}},
        {"an expired intermediate",
         "stale",
         "localhost",
         "an intermediate certificate has expired",
         {"-cert_chain", "inter-expired.pem"}},
        {"an intermediate the server did not send",
         "chained",
         "localhost",
         "the chain does not lead to a trusted root",
         {}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Why);
        std::vector<std::string> Options = Cert(C.Kind);
        Options.insert(Options.end(), C.Extra.begin(), C.Extra.end());
        Options.push_back("-www");
        TServer Server(Dir, Options);
        ASSERT_TRUE(Server.Error.empty()) << Server.Error;
        // Declared outside the try block, because the transport is examined after the exception.
        std::unique_ptr<TWirrelTlsTransport> T;
        try {
            Exchange(Server, C.Host, T);
            // Not an exception, so the test goes on to the checks below and reports those as well.
            ADD_FAILURE() << "the handshake succeeded";
        } catch (const EWirrelException& E) {
            // The transport puts "TLS: " before the engine's own text, which ends in the reason.
            EXPECT_EQ(E.Message(), std::string("TLS: Invalid server certificate: ") + C.Reason);
        }
        ASSERT_TRUE(T);
        // The same alert for every reason; only the message tells them apart.
        EXPECT_EQ(T->Tls().FailureAlert(), 42);
        // Read from the server's log, as FailureAlert shows only what the client decided and not
        // that the alert reached the peer before the connection went down. The server writes its
        // log in its own time, hence the wait.
        const std::string Log = Server.Log("SSL alert number");
        EXPECT_NE(Log.find("SSL alert number 42"), std::string::npos) << "the peer got the alert: " << Log;
    }
}

TEST_F(TlsPeer, NamesThatMatch)
{
    // A wildcard filling one label, an address, and a name that differs only in case. Each gets
    // its own server, since a server ends after one connection.
    for (const char* Host : {"x.wild.test", "127.0.0.1", "LOCALHOST"}) {
        SCOPED_TRACE(Host);
        TServer Server(Dir, {"-cert", "rsa.pem", "-key", "rsa.key", "-www"});
        ASSERT_TRUE(Server.Error.empty()) << Server.Error;
        std::unique_ptr<TWirrelTlsTransport> T;
        try {
            EXPECT_EQ(Exchange(Server, Host, T).rfind("HTTP/1.0 200 ok", 0), 0u);
        } catch (const platform::Exception& E) {
            ADD_FAILURE() << E.Message();
        }
    }
}

TEST_F(TlsPeer, ServerAlertFailsAndStaysFailed)
{
    // A server that speaks only TLS 1.3 with a suite we do not offer refuses with a fatal alert.
    TServer Server(
        Dir, {"-cert", "rsa.pem", "-key", "rsa.key", "-www", "-tls1_3", "-ciphersuites", "TLS_AES_128_CCM_SHA256"});
    ASSERT_TRUE(Server.Error.empty()) << Server.Error;
    auto Socket = Server.Connect();
    ASSERT_TRUE(Socket);
    // Built by hand and not through Exchange, so that Handshake can be called alone, before any
    // data is written.
    TWirrelTlsTransport T(std::make_unique<TWirrelSocketTransport>(std::move(Socket)), "localhost");
    std::string First;
    try {
        T.Handshake();
        ADD_FAILURE() << "the handshake succeeded";
    } catch (const EWirrelException& E) {
        First = E.Message();
    }
    EXPECT_EQ(First, "TLS: Peer sent TLS alert 40");
    // Here the number is the alert received from the peer, whereas for a refused certificate it is
    // the one the client sent.
    EXPECT_EQ(T.Tls().FailureAlert(), 40);
    // A later call must fail with the first message again, not with a new error about the closed
    // connection.
    try {
        char B[1];
        T.Read(B, 1);
        ADD_FAILURE() << "the read succeeded";
    } catch (const EWirrelException& E) {
        EXPECT_EQ(E.Message(), First);
    }
    // Closing after a failure must not throw, or the test would end in an exception.
    T.Close();
}

TEST_F(TlsPeer, HttpsClientFetchesAFile)
{
    // -WWW answers with files, where -www gives a status page. Two connections are allowed: one
    // for the probe below and one for the download.
    TServer Server(Dir, {"-cert", "ec.pem", "-key", "ec.key", "-WWW"}, 2);
    ASSERT_TRUE(Server.Error.empty()) << Server.Error;
    // The socket is dropped at the end of this statement. The probe is needed because the client
    // gets a single Execute below and the server may not listen yet.
    Server.Connect(); // waits until it listens; s_server counts it as one of its connections
    const std::string Expected = ReadFileText(Dir + "/big.bin");
    // Fails early if the file is missing, since an unreadable one would not have this size. At
    // 16384 bytes to a record, the body takes at least 13 records, so it also tests reading across
    // them.
    ASSERT_EQ(Expected.size(), 200000u);
    TWirrelHttpsClient Client;
    ASSERT_TRUE(Client.Execute("GET", "https://localhost:" + std::to_string(Server.Port) + "/big.bin"))
        << Client.LastError();
    EXPECT_EQ(Client.StatusCode(), 200);
    // An assertion, because the next line reads 200000 bytes from the body's memory.
    ASSERT_EQ(Client.Body().Size(), 200000);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Client.Body().Memory()), 200000), Expected);
    // The plain client must refuse the scheme itself. The server has used up both connections by
    // now, but the text shows that the refusal is not a failure to connect.
    TWirrelHttpClient Plain;
    EXPECT_FALSE(Plain.Execute("GET", "https://localhost:" + std::to_string(Server.Port) + "/"));
    EXPECT_EQ(Plain.LastError(), "https is not supported by this client");
}

} // namespace

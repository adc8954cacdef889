// A 64 MB download over TLS from openssl s_server on 127.0.0.1, through our client and through
// openssl s_client against the same server, in alternating rounds; the figure is the ratio of the
// data rates. Each client also fetches a tiny file, and the rate is 64 MB over the difference of
// the two times, so that neither process start nor handshake counts. One row per cipher suite
// (the server offers only that one), and AES-128-GCM once more with our portable path.
//   build/host/bench/wirrel_crypto/wirrel_tls_download_bench [--rounds=N] [--megabytes=N]
// The certificates come from the TLS tests' peer script (wirrel/net/tests/tls_peer.py).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Wirrel.Crypto.Backend.h"
#include "Wirrel.Tls.Keys.h"
#include "Wirrel.Transport.Tls.h"

extern char** environ;

using namespace wirrel;
using TClock = std::chrono::steady_clock;

namespace {

const std::string PeerScript = std::string(WIRREL_NET_TEST_DIR) + "/tls_peer.py";

// Starts a program found through PATH and returns its pid, or -1 when it could not be started.
// With a StdinFile the child reads that file and its output is discarded; without one it inherits
// all three streams. The caller has to pass the pid to Wait, or the ended child stays a zombie.
pid_t Spawn(const std::vector<std::string>& Args, const char* StdinFile = nullptr)
{
    std::vector<char*> Argv;
    // The pointers borrow the strings in Args, which outlive the spawn call; the child gets its
    // own copy of them.
    for (const auto& a : Args) Argv.push_back(const_cast<char*>(a.c_str()));
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    if (StdinFile != nullptr) {
        posix_spawn_file_actions_addopen(&Actions, 0, StdinFile, O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t Pid = -1;
    // posix_spawnp reports failure through its return value, not through errno, and Pid is
    // unspecified then, hence the reset to -1.
    if (posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ) != 0) Pid = -1;
    posix_spawn_file_actions_destroy(&Actions);
    return Pid;
}

// Blocks until the child ends. A child ended by a signal has no exit code and gives -1, so it
// can't be mistaken for a success.
int Wait(pid_t Pid)
{
    int Status = 0;
    waitpid(Pid, &Status, 0);
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

std::string ReadText(const std::string& Path)
{
    std::ifstream f(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// s_server for Connections connections with one suite; Port 0 when it did not start.
struct TServer {
    pid_t Pid = -1;
    uint16_t Port = 0;
    std::string PortFile;

    TServer(const std::string& Dir, const std::string& Suite, int Connections)
    {
        PortFile = Dir + "/port-" + std::to_string(getpid());
        // All servers of one run share this file name, so a port left by the previous server must
        // be gone before the polling below starts, or it would be taken for the new one.
        std::filesystem::remove(PortFile);
        Pid = Spawn({"python3", PeerScript, "serve", Dir, PortFile, "-cert", "ec.pem", "-key", "ec.key", "-WWW",
                     "-naccept", std::to_string(Connections), "-ciphersuites", Suite});
        // Polls for about 5 seconds at most (500 waits of 10 ms). It stops early once a port has
        // been read and doesn't start at all when the spawn failed.
        for (int i = 0; i < 500 && Pid > 0 && Port == 0; ++i) {
            const std::string Text = ReadText(PortFile);
            if (!Text.empty())
                Port = static_cast<uint16_t>(std::atoi(Text.c_str()));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The child is reaped before its files are removed, so it can't write them again afterwards.
    ~TServer()
    {
        if (Pid > 0) {
            kill(Pid, SIGTERM);
            Wait(Pid);
        }
        std::filesystem::remove(PortFile);
        std::filesystem::remove(PortFile + ".log");
    }
};

// Retries while the server isn't accepting yet, with a fresh socket for each attempt, and gives up
// with null after 200 failures, which is at least 4 seconds of pauses.
std::unique_ptr<TWirrelTcpSocket> Connect(uint16_t Port)
{
    for (int i = 0; i < 200; ++i) {
        auto S = std::make_unique<TWirrelTcpSocket>();
        S->SetTimeout(30000);
        try {
            S->Connect("127.0.0.1", Port);
            return S;
        } catch (const EWirrelException&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return nullptr;
}

// Seconds for one GET through our client; the body must be Expected bytes long.
double OursOnce(uint16_t Port, const std::string& File, uint64_t Expected, uint16_t& Suite)
{
    // The clock covers connecting, any retries in Connect and the handshake. The tiny download
    // bears the same costs, and main subtracts its time.
    const auto Start = TClock::now();
    auto Socket = Connect(Port);
    if (!Socket) return -1;
    auto Tls = TWirrelTlsTransport::CreateOverSocket(std::move(Socket), "localhost");
    Tls->SetTimeout(60000);
    // An HTTP/1.0 request without keep-alive makes the end of the connection the end of the body,
    // which is what the read loop waits for.
    const std::string Request = "GET /" + File + " HTTP/1.0\r\n\r\n";
    Tls->Write(Request.data(), Request.size());
    std::vector<char> Buffer(1 << 16);
    uint64_t Total = 0;
    std::string Head;
    while (uint64_t n = Tls->Read(Buffer.data(), Buffer.size())) {
        // Keeps just the start of the response, enough to find the end of the header even when it
        // is split over several reads. Head stays below 8192 bytes: at most 4095 held plus 4096
        // added.
        if (Head.size() < 4096) Head.append(Buffer.data(), std::min<uint64_t>(n, 4096));
        Total += n;
    }
    const double Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
    Suite = Tls->Tls().NegotiatedCipherSuite();
    const size_t Body = Head.find("\r\n\r\n");
    // Total includes the header. With the blank line found at offset 56 the header takes 60 bytes,
    // so the one-byte file must give a Total of 61. A short body, an error page or a missing
    // header end gives -1, which main counts as a failed download.
    return Body != std::string::npos && Total - (Body + 4) == Expected ? Seconds : -1;
}

// Times the whole life of an s_client process, from spawn to exit, and returns -1 when it can't
// start or exits with an error. The option -quiet also makes s_client ignore the end of its input;
// otherwise it could close the connection as soon as the short request file had been read.
double OpensslOnce(uint16_t Port, const std::string& Suite, const std::string& RequestFile)
{
    const auto Start = TClock::now();
    const pid_t Pid = Spawn({"openssl", "s_client", "-quiet", "-connect", "127.0.0.1:" + std::to_string(Port),
                             "-servername", "localhost", "-ciphersuites", Suite},
                            RequestFile.c_str());
    if (Pid <= 0 || Wait(Pid) != 0) return -1;
    return std::chrono::duration<double>(TClock::now() - Start).count();
}

// Takes a copy, because sorting would otherwise reorder the caller's samples. An even count gives
// the mean of the middle two: 1, 2, 4, 9 gives 3. An empty list gives 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    int Rounds = 5, Megabytes = 64;
    // Unknown arguments are ignored. A value that isn't a number reads as 0 and is raised to 1.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--rounds=", 0) == 0)
            Rounds = std::max(1, std::atoi(a.c_str() + 9));
        else if (a.rfind("--megabytes=", 0) == 0)
            Megabytes = std::max(1, std::atoi(a.c_str() + 12));
    }
    const std::string Dir =
        (std::filesystem::temp_directory_path() / ("wirrel-tls-bench-" + std::to_string(getpid()))).string();
    if (Wait(Spawn({"python3", PeerScript, "certs", Dir})) != 0) {
        std::fprintf(stderr, "the test certificates could not be made in %s\n", Dir.c_str());
        return 1;
    }
    const std::string Ca = ReadText(Dir + "/ca.der");
    AddTrustedRootCertificate(TBytes(Ca.begin(), Ca.end()));
    // Widened before the shift, since 2048 MB or more would not fit a 32-bit int. The default 64
    // gives 67108864 bytes.
    const uint64_t BigBytes = uint64_t(Megabytes) << 20;
    {
        // Both streams live in this block so that they are flushed and closed before a server
        // reads the files.
        std::ofstream Big(Dir + "/big64.bin", std::ios::binary), Tiny(Dir + "/tiny.bin", std::ios::binary);
        std::vector<char> Chunk(1 << 20);
        // i * 7 repeats every 256 bytes; the added i >> 11 shifts the pattern by one every 2 KiB,
        // so neighbouring blocks differ: byte 0 is 0 and byte 2048 is 1.
        for (size_t i = 0; i < Chunk.size(); ++i) Chunk[i] = static_cast<char>(i * 7 + (i >> 11));
        for (int m = 0; m < Megabytes; ++m) Big.write(Chunk.data(), static_cast<std::streamsize>(Chunk.size()));
        Tiny << "x";
        // s_client gets its request from these files on standard input. The text must match what
        // OursOnce builds, so that both clients ask for the same thing.
        std::ofstream(Dir + "/get-big") << "GET /big64.bin HTTP/1.0\r\n\r\n";
        std::ofstream(Dir + "/get-tiny") << "GET /tiny.bin HTTP/1.0\r\n\r\n";
    }

    // One suite with its samples. The three vectors grow together, one entry per successful round,
    // so equal indexes belong to the same round.
    struct TRow {
        const char* Name;
        const char* Suite;
        bool Portable;
        std::vector<double> Ours = {}, Theirs = {}, Ratios = {};
        uint16_t Negotiated = 0;
    };
    std::vector<TRow> Rows = {{"AES-128-GCM", "TLS_AES_128_GCM_SHA256", false},
                              {"AES-256-GCM", "TLS_AES_256_GCM_SHA384", false},
                              {"ChaCha20-Poly1305", "TLS_CHACHA20_POLY1305_SHA256", false},
                              {"AES-128-GCM (ours portable)", "TLS_AES_128_GCM_SHA256", true}};
    // Saved before the first override, so that each row can put the real features back.
    const TCpuFeatures Best = BackendCpuFeatures();
    bool Failed = false;
    for (int r = 0; r < Rounds; ++r)
        for (TRow& Row : Rows) {
            // Five connections are one warm-up and two downloads for each client. Adding a
            // download below means raising this number, or the server stops accepting too early.
            // The server ends with this iteration, so each row and round gets a new one.
            TServer Server(Dir, Row.Suite, 5);
            if (Server.Port == 0) {
                std::fprintf(stderr, "openssl s_server did not start\n");
                return 1;
            }
            // An empty feature set selects the portable code. It acts on this process alone;
            // s_client runs in its own and keeps its full speed.
            SetBackendCpuFeatures(Row.Portable ? TCpuFeatures() : Best);
            // One download first, so that what is built on first use (tables, the trust store) is not timed.
            uint16_t Ignored = 0;
            OursOnce(Server.Port, "tiny.bin", 1, Ignored);
            // Alternate which client goes first from round to round.
            double OurBig = 0, OurTiny = 0, TheirBig = 0, TheirTiny = 0;
            auto Ours = [&] {
                OurTiny = OursOnce(Server.Port, "tiny.bin", 1, Row.Negotiated);
                OurBig = OursOnce(Server.Port, "big64.bin", BigBytes, Row.Negotiated);
            };
            auto Theirs = [&] {
                TheirTiny = OpensslOnce(Server.Port, Row.Suite, Dir + "/get-tiny");
                TheirBig = OpensslOnce(Server.Port, Row.Suite, Dir + "/get-big");
            };
            if (r % 2 == 0) {
                Ours();
                Theirs();
            } else {
                Theirs();
                Ours();
            }
            SetBackendCpuFeatures(Best);
            // Failures come back as -1. Such a round adds no sample to any of the three vectors,
            // the other rows go on, and the program's exit code becomes 1.
            if (OurBig <= 0 || OurTiny <= 0 || TheirBig <= 0 || TheirTiny <= 0) {
                std::fprintf(stderr, "%s: a download failed (ours %.3f/%.3f s, openssl %.3f/%.3f s)\n", Row.Name,
                             OurBig, OurTiny, TheirBig, TheirTiny);
                Failed = true;
                continue;
            }
            // With 64 MB in 0.15 s and the tiny file in 0.01 s this is 67108864 / 0.14 / 1e6,
            // about 479 MB/s. The floor of 1e-6 keeps the divisor positive when noise makes the
            // tiny fetch the slower one. Note that a MB is 10^6 bytes here but 2^20 in the file
            // size.
            const double OurRate = BigBytes / std::max(1e-6, OurBig - OurTiny) / 1e6;
            const double TheirRate = BigBytes / std::max(1e-6, TheirBig - TheirTiny) / 1e6;
            Row.Ours.push_back(OurRate);
            Row.Theirs.push_back(TheirRate);
            // The ratio is taken within a round, where both clients met similar machine load. The
            // printed median of these ratios can therefore differ from the ratio of the two
            // printed medians.
            Row.Ratios.push_back(OurRate / TheirRate);
        }
    std::printf("%d MB over TLS 1.3 from openssl s_server on 127.0.0.1, %d rounds, medians\n", Megabytes, Rounds);
    std::printf("%-30s %8s %14s %14s %8s %s\n", "suite", "ours", "wirrel", "s_client", "ratio", "(range)");
    for (TRow& Row : Rows) {
        // Without samples min_element would return the end iterator, which must not be
        // dereferenced below.
        if (Row.Ratios.empty()) continue;
        std::printf("%-30s %#8x %9.0f MB/s %9.0f MB/s %8.3f (%.3f-%.3f)\n", Row.Name, Row.Negotiated, Median(Row.Ours),
                    Median(Row.Theirs), Median(Row.Ratios), *std::min_element(Row.Ratios.begin(), Row.Ratios.end()),
                    *std::max_element(Row.Ratios.begin(), Row.Ratios.end()));
    }
    // With an error code passed, a failed cleanup neither throws nor changes the result.
    std::error_code Ignored;
    std::filesystem::remove_all(Dir, Ignored);
    return Failed ? 1 : 0;
}

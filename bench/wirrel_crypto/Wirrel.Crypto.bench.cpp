// Throughput and operation costs of the crypto library beside `openssl speed` for the same
// operations on the same machine, printed as one table with the ratio. No target is asserted.
// Run: build/host/bench/wirrel_crypto/wirrel_crypto_bench [--rounds=N] [--only=TEXT] [benchmark flags]
// (needs openssl). The table runs each row's two sides one after the other, N rounds (default 5),
// each side timed in processor time as openssl times itself, and prints the medians; rows name the
// path: "best" is what the probe selected, "avx2" the same without AVX-512, VAES and VPCLMULQDQ,
// "aes-ni" without those and without AVX2, "portable" with no processor routine. OpenSSL gets the matching OPENSSL_ia32cap mask; "portable" is set against its
// path without AES-NI, PCLMULQDQ and the leaf-7 extensions (SSSE3 vector AES and table GHASH) and
// "plain" against its path with every extension masked.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "Wirrel.Crypto.Backend.h"
#include "Wirrel.Crypto.EcCryptography.h"
#include "Wirrel.Crypto.h"

using namespace wirrel;

namespace {

constexpr int64_t BulkSize = 16384;

TBytes Filled(size_t n, uint8_t v)
{
    return TBytes(n, v);
}

void BM_Sha256(benchmark::State& s)
{
    const TBytes Data = Filled(BulkSize, 0x5A);
    for (auto _ : s) benchmark::DoNotOptimize(HashBytes(whSHA256, Data));
    s.SetBytesProcessed(s.iterations() * BulkSize);
}

void Aead(benchmark::State& s, TWirrelCryptoCipherId Id, size_t KeySize, bool Open)
{
    TWirrelCryptoCipher c(Id, wmAEAD, Filled(KeySize, 1));
    const TBytes Nonce = Filled(12, 2), Aad = Filled(13, 3), Data = Filled(BulkSize, 4);
    TBytes Ct, Tag, Pt;
    c.Seal(Data, Nonce, Aad, Ct, Tag);
    for (auto _ : s) {
        if (Open)
            benchmark::DoNotOptimize(c.Open(Ct, Nonce, Aad, Tag, Pt));
        else
            c.Seal(Data, Nonce, Aad, Ct, Tag);
    }
    s.SetBytesProcessed(s.iterations() * BulkSize);
}

void BM_Aes128GcmSeal(benchmark::State& s)
{
    Aead(s, wcAES, 16, false);
}
void BM_Aes128GcmOpen(benchmark::State& s)
{
    Aead(s, wcAES, 16, true);
}
void BM_ChaCha20Poly1305Seal(benchmark::State& s)
{
    Aead(s, wcChaCha20Poly1305, 32, false);
}
void BM_ChaCha20Poly1305Open(benchmark::State& s)
{
    Aead(s, wcChaCha20Poly1305, 32, true);
}

TBytes P256Key(uint8_t v)
{
    TBytes k(32, v);
    k[0] = 0x01;
    return k;
}

void BM_P256Ecdh(benchmark::State& s)
{
    const TBytes a = P256Key(7), PubB = EcPublicKey(weP256, P256Key(9));
    for (auto _ : s) benchmark::DoNotOptimize(EcdhSharedSecret(weP256, a, PubB));
    s.SetItemsProcessed(s.iterations());
}

void BM_P256EcdsaVerify(benchmark::State& s)
{
    const TBytes d = P256Key(5), Pub = EcPublicKey(weP256, d), Digest = HashBytes(whSHA256, Filled(100, 1));
    auto Curve = CreateCurve(weP256);
    const TBigInteger Key = TBigInteger::CreateFromBytes(d);
    const TBytes Sig = Curve->Sign(Digest, &Key);
    for (auto _ : s) benchmark::DoNotOptimize(EcdsaVerify(weP256, Digest, Sig, Pub));
    s.SetItemsProcessed(s.iterations());
}

// A real RSA-2048 signature (PKCS#1 v1.5, SHA-256) made by openssl over a key it generates, so the
// measured verification runs to its successful end.
struct TRsaCase {
    TBytes Modulus, Exponent, Digest, Signature;
};

bool ReadFile(const std::string& Path, TBytes& Out)
{
    std::ifstream f(Path, std::ios::binary);
    Out.assign(std::istreambuf_iterator<char>(f), {});
    return f.good() || f.eof();
}

bool MakeRsaCase(TRsaCase& c)
{
    char Dir[] = "/tmp/wirrel_crypto_bench_XXXXXX";
    if (mkdtemp(Dir) == nullptr) return false;
    const std::string d = Dir;
    const TBytes Msg = Filled(1000, 0x61);
    std::ofstream(d + "/msg", std::ios::binary).write(reinterpret_cast<const char*>(Msg.data()), 1000);
    const std::string Quiet = " >/dev/null 2>&1";
    const bool Made =
        std::system(("openssl genrsa -out " + d + "/key.pem 2048" + Quiet).c_str()) == 0 &&
        std::system(("openssl rsa -in " + d + "/key.pem -RSAPublicKey_out -outform DER -out " + d + "/pub.der" + Quiet)
                        .c_str()) == 0 &&
        std::system(
            ("openssl dgst -sha256 -sign " + d + "/key.pem -out " + d + "/sig " + d + "/msg" + Quiet).c_str()) == 0;
    TBytes Pub;
    const bool Read = Made && ReadFile(d + "/pub.der", Pub) && ReadFile(d + "/sig", c.Signature);
    std::filesystem::remove_all(d);
    if (!Read) return false;
    const TWirrelCryptoAsn1Document Key(wfRsaPublicKey, Pub);
    c.Modulus = Key.GetUnsignedInteger("PubMod");
    c.Exponent = Key.GetUnsignedInteger("PubExp");
    c.Digest = HashBytes(whSHA256, Msg);
    return RsaVerify(whSHA256, wrPkcs1v15, c.Digest, c.Signature, c.Modulus, c.Exponent, -1);
}

void BM_Rsa2048Verify(benchmark::State& s)
{
    TRsaCase c;
    if (!MakeRsaCase(c)) {
        s.SkipWithError("openssl could not make an RSA-2048 signature that verifies");
        return;
    }
    for (auto _ : s)
        benchmark::DoNotOptimize(RsaVerify(whSHA256, wrPkcs1v15, c.Digest, c.Signature, c.Modulus, c.Exponent, -1));
    s.SetItemsProcessed(s.iterations());
}

// `openssl speed -mr` lines: "+F:n:alg:rate" (bytes/s), "+F5:n:bits:ops" (ECDH),
// "+F4:n:bits:sign:verify" (ECDSA), "+F2:n:bits:sign:verify" (RSA); Cap is OPENSSL_ia32cap or empty.
double OpensslRate(const std::string& Args, const std::string& Cap, const std::string& Tag, int Field)
{
    const std::string Env = Cap.empty() ? "" : "OPENSSL_ia32cap='" + Cap + "' ";
    const std::string Command = Env + "openssl speed -mr -seconds 1 " + Args + " 2>/dev/null";
    FILE* p = popen(Command.c_str(), "r");
    if (p == nullptr) return 0;
    char Line[512];
    double Rate = 0;
    while (fgets(Line, sizeof(Line), p) != nullptr) {
        std::string l(Line);
        if (l.rfind(Tag + ":", 0) != 0) continue;
        std::stringstream ss(l);
        std::string Part;
        for (int f = 0; std::getline(ss, Part, ':'); ++f)
            if (f == Field) Rate = std::atof(Part.c_str());
    }
    pclose(p);
    return Rate;
}

// One side of a TLS 1.2 DHE exchange in the largest group the client accepts (8192 bits, odd
// modulus of all ones bits but the top: the cost depends only on the widths).
void BM_Dhe8192SharedSecret(benchmark::State& s)
{
    TBytes Prime(1024, 0xFF), Base(1024, 0x5A);
    Base[0] = 0x7F;
    const TBytes Private = Filled(32, 0xA5);
    for (auto _ : s) benchmark::DoNotOptimize(ModPowSecret(Base, Private, Prime));
    s.SetItemsProcessed(s.iterations());
}

// The paths a row can force (the backend's test seam), each with the OpenSSL mask that matches it.
struct TPath {
    const char* Name;
    TCpuFeatures Features;
    const char* OpensslCap;
};

std::vector<TPath> Paths()
{
    const TCpuFeatures Best = CpuFeatures();
    TCpuFeatures Avx2 = Best;
    Avx2.HasAVX512 = Avx2.HasVAES = Avx2.HasVPCLMUL = Avx2.HasIFMA = false;
    TCpuFeatures AesNi = Avx2;
    AesNi.HasAVX2 = AesNi.HasSHA = false;
    // Leaf 7: EBX (low half) AVX-512 bits, ECX (high half) VAES and VPCLMULQDQ; AVX2 is EBX bit 5.
    return {{"best", Best, ""},
            {"avx2", Avx2, ":~0x600dc230000"},
            {"aes-ni", AesNi, ":~0x600fc230020"},
            {"portable", TCpuFeatures(), "~0x200000200000000:0"},
            {"plain", TCpuFeatures(), "0:0"}};
}

struct TRow {
    std::string Name;
    const char* Path;
    // Called under the row's path, so that the objects it keys take that path's routines.
    std::function<std::function<void()>()> Make;
    int64_t Bytes; // per operation; 0 for operations per second
    std::string OpensslArgs, Tag;
    int Field;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The time this thread ran, which is what `openssl speed` counts too (two of them sharing a core
// each report the speed of one alone): on a shared machine, wall time would charge our side with
// the time it waited for the processor.
double ThreadSeconds()
{
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) == 0) return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
#endif
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double TimeOp(const std::function<void()>& Op, double Seconds)
{
    Op();
    const double Start = ThreadSeconds();
    int64_t n = 0;
    double Elapsed = 0;
    do {
        for (int i = 0; i < 4; ++i) Op();
        n += 4;
        Elapsed = ThreadSeconds() - Start;
    } while (Elapsed < Seconds);
    return n / Elapsed;
}

struct TAeadCase {
    std::unique_ptr<TWirrelCryptoCipher> Cipher;
    TBytes Nonce = Filled(12, 2), Aad = Filled(13, 3), Data = Filled(BulkSize, 4), Ct, Tag, Pt;
};

std::shared_ptr<TAeadCase> MakeAead(TWirrelCryptoCipherId Id, size_t KeySize)
{
    auto c = std::make_shared<TAeadCase>();
    c->Cipher = std::make_unique<TWirrelCryptoCipher>(Id, wmAEAD, Filled(KeySize, 1));
    c->Cipher->Seal(c->Data, c->Nonce, c->Aad, c->Ct, c->Tag);
    return c;
}

std::function<std::function<void()>()> Fixed(std::function<void()> Op)
{
    return [Op] { return Op; };
}

void RunTable(int Rounds, const std::string& Only)
{
    std::vector<TRow> Rows;
    const TBytes Bulk = Filled(BulkSize, 0x5A);
    auto AddAead = [&](const char* Label, TWirrelCryptoCipherId Id, size_t Key, const char* Evp, const char* Path) {
        for (bool Open : {false, true}) {
            const std::string Name = std::string(Label) + (Open ? " open" : " seal") + " (16 KiB)";
            Rows.push_back(
                {Name, Path,
                 [=]() -> std::function<void()> {
                     auto c = MakeAead(Id, Key);
                     return [c, Open] {
                         if (Open)
                             benchmark::DoNotOptimize(c->Cipher->Open(c->Ct, c->Nonce, c->Aad, c->Tag, c->Pt));
                         else
                             c->Cipher->Seal(c->Data, c->Nonce, c->Aad, c->Ct, c->Tag);
                     };
                 },
                 BulkSize, std::string("-bytes 16384 ") + (Open ? "-decrypt " : "") + "-evp " + Evp, "+F", 3});
        }
    };
    for (const char* Path : {"best", "aes-ni", "portable", "plain"}) {
        AddAead("AES-128-GCM", wcAES, 16, "aes-128-gcm", Path);
        if (std::string(Path) != "plain") AddAead("AES-256-GCM", wcAES, 32, "aes-256-gcm", Path);
    }
    for (const char* Path : {"best", "avx2", "portable", "plain"})
        AddAead("ChaCha20-Poly1305", wcChaCha20Poly1305, 32, "chacha20-poly1305", Path);
    for (const char* Path : {"best", "portable", "plain"}) {
        Rows.push_back({"SHA-256 (16 KiB)", Path,
                        Fixed([Bulk] { benchmark::DoNotOptimize(HashBytes(whSHA256, Bulk)); }), BulkSize,
                        "-bytes 16384 -evp sha256", "+F", 3});
        Rows.push_back({"SHA-1 (16 KiB)", Path, Fixed([Bulk] { benchmark::DoNotOptimize(HashBytes(whSHA1, Bulk)); }),
                        BulkSize, "-bytes 16384 -evp sha1", "+F", 3});
    }
    // P-256 on the ADX path and on the portable one (each beside OpenSSL on its matching path).
    for (const char* Path : {"best", "portable"}) {
        const TBytes a = P256Key(7), PubB = EcPublicKey(weP256, P256Key(9));
        Rows.push_back({"P-256 ECDH", Path, Fixed([=] { benchmark::DoNotOptimize(EcdhSharedSecret(weP256, a, PubB)); }),
                        0, "ecdhp256", "+F5", 3});
        const TBytes d = P256Key(5), Pub = EcPublicKey(weP256, d), Digest = HashBytes(whSHA256, Filled(100, 1));
        std::shared_ptr<TWirrelCryptoECCryptographyFp> Curve(CreateCurve(weP256).release());
        auto Key = std::make_shared<TBigInteger>(TBigInteger::CreateFromBytes(d));
        const TBytes Sig = Curve->Sign(Digest, Key.get());
        Rows.push_back({"P-256 ECDSA sign", Path,
                        Fixed([=] { benchmark::DoNotOptimize(Curve->Sign(Digest, Key.get())); }), 0, "ecdsap256", "+F4",
                        3});
        Rows.push_back({"P-256 ECDSA verify", Path,
                        Fixed([=] { benchmark::DoNotOptimize(EcdsaVerify(weP256, Digest, Sig, Pub)); }), 0, "ecdsap256",
                        "+F4", 4});
    }
    const TBytes Xa = Filled(32, 0x77), Xb = X25519PublicKey(Filled(32, 0x99));
    Rows.push_back({"X25519", "best", Fixed([=] { benchmark::DoNotOptimize(X25519SharedSecret(Xa, Xb)); }), 0,
                    "ecdhx25519", "+F5", 3});
    auto Rsa = std::make_shared<TRsaCase>();
    if (MakeRsaCase(*Rsa))
        for (const char* Path : {"best", "avx2", "portable"})
            Rows.push_back({"RSA-2048 verify", Path, Fixed([Rsa] {
                                benchmark::DoNotOptimize(RsaVerify(whSHA256, wrPkcs1v15, Rsa->Digest, Rsa->Signature,
                                                                   Rsa->Modulus, Rsa->Exponent, -1));
                            }),
                            0, "rsa2048", "+F2", 4});

    const auto All = Paths();
    std::vector<std::vector<double>> Ours(Rows.size()), Theirs(Rows.size()), Ratios(Rows.size());
    for (int r = 0; r < Rounds; ++r)
        for (size_t i = 0; i < Rows.size(); ++i) {
            const TRow& Row = Rows[i];
            if (!Only.empty() && (Row.Name + " " + Row.Path).find(Only) == std::string::npos) continue;
            const TPath& Path =
                *std::find_if(All.begin(), All.end(), [&](const TPath& p) { return p.Name == std::string(Row.Path); });
            const TCpuFeatures Saved = BackendCpuFeatures();
            SetBackendCpuFeatures(Path.Features);
            // Objects keyed before the switch keep their routines: key a fresh one for the row.
            const double Rate = TimeOp(Row.Make(), 0.5) * (Row.Bytes > 0 ? double(Row.Bytes) : 1.0);
            SetBackendCpuFeatures(Saved);
            const double Peer = OpensslRate(Row.OpensslArgs, Path.OpensslCap, Row.Tag, Row.Field);
            Ours[i].push_back(Rate);
            Theirs[i].push_back(Peer);
            Ratios[i].push_back(Peer > 0 ? Rate / Peer : 0);
        }
    std::printf("\n%d rounds, medians\n%-36s %-9s %14s %14s %8s %s\n", Rounds, "operation", "path", "wirrel", "openssl",
                "ratio", "(ratio range)");
    for (size_t i = 0; i < Rows.size(); ++i) {
        if (Ours[i].empty()) continue;
        const bool Bytes = Rows[i].Bytes > 0;
        const double Scale = Bytes ? 1e6 : 1;
        const char* Unit = Bytes ? "MB/s" : "op/s";
        const auto MinMax = std::minmax_element(Ratios[i].begin(), Ratios[i].end());
        std::printf("%-36s %-9s %9.1f %-4s %9.1f %-4s %8.3f (%.3f-%.3f)\n", Rows[i].Name.c_str(), Rows[i].Path,
                    Median(Ours[i]) / Scale, Unit, Median(Theirs[i]) / Scale, Unit, Median(Ratios[i]), *MinMax.first,
                    *MinMax.second);
    }
}

} // namespace

BENCHMARK(BM_Sha256);
BENCHMARK(BM_Aes128GcmSeal);
BENCHMARK(BM_Aes128GcmOpen);
BENCHMARK(BM_ChaCha20Poly1305Seal);
BENCHMARK(BM_ChaCha20Poly1305Open);
BENCHMARK(BM_P256Ecdh);
BENCHMARK(BM_P256EcdsaVerify);
BENCHMARK(BM_Rsa2048Verify);
BENCHMARK(BM_Dhe8192SharedSecret)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    int Rounds = 5;
    std::string Only;
    std::vector<char*> Rest;
    bool TableOnly = false;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--rounds=", 0) == 0)
            Rounds = std::atoi(a.c_str() + 9);
        else if (a.rfind("--only=", 0) == 0)
            Only = a.substr(7), TableOnly = true;
        else if (a == "--table")
            TableOnly = true;
        else
            Rest.push_back(argv[i]);
    }
    int n = static_cast<int>(Rest.size());
    benchmark::Initialize(&n, Rest.data());
    if (!TableOnly) benchmark::RunSpecifiedBenchmarks();
    RunTable(Rounds, Only);
    benchmark::Shutdown();
    return 0;
}

// Throughput and operation costs of the crypto library beside `openssl speed` for the same
// operations on the same machine, printed as one table with the ratio. No target is asserted.
// Run: build/host/bench/wirrel_crypto/wirrel_crypto_bench [--benchmark_min_time=0.5] (needs openssl)

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "Wirrel.Crypto.EcCryptography.h"
#include "Wirrel.Crypto.h"

using namespace wirrel;

namespace {

constexpr int64_t BulkSize = 16384;

TBytes Filled(size_t n, uint8_t v) { return TBytes(n, v); }

void BM_Sha256(benchmark::State& s)
{
    const TBytes Data = Filled(BulkSize, 0x5A);
    for (auto _ : s)
        benchmark::DoNotOptimize(HashBytes(whSHA256, Data));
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

void BM_Aes128GcmSeal(benchmark::State& s) { Aead(s, wcAES, 16, false); }
void BM_Aes128GcmOpen(benchmark::State& s) { Aead(s, wcAES, 16, true); }
void BM_ChaCha20Poly1305Seal(benchmark::State& s) { Aead(s, wcChaCha20Poly1305, 32, false); }
void BM_ChaCha20Poly1305Open(benchmark::State& s) { Aead(s, wcChaCha20Poly1305, 32, true); }

TBytes P256Key(uint8_t v)
{
    TBytes k(32, v);
    k[0] = 0x01;
    return k;
}

void BM_P256Ecdh(benchmark::State& s)
{
    const TBytes a = P256Key(7), PubB = EcPublicKey(weP256, P256Key(9));
    for (auto _ : s)
        benchmark::DoNotOptimize(EcdhSharedSecret(weP256, a, PubB));
    s.SetItemsProcessed(s.iterations());
}

void BM_P256EcdsaVerify(benchmark::State& s)
{
    const TBytes d = P256Key(5), Pub = EcPublicKey(weP256, d), Digest = HashBytes(whSHA256, Filled(100, 1));
    auto Curve = CreateCurve(weP256);
    const TBigInteger Key = TBigInteger::CreateFromBytes(d);
    const TBytes Sig = Curve->Sign(Digest, &Key);
    for (auto _ : s)
        benchmark::DoNotOptimize(EcdsaVerify(weP256, Digest, Sig, Pub));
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
    if (mkdtemp(Dir) == nullptr)
        return false;
    const std::string d = Dir;
    const TBytes Msg = Filled(1000, 0x61);
    std::ofstream(d + "/msg", std::ios::binary).write(reinterpret_cast<const char*>(Msg.data()), 1000);
    const std::string Quiet = " >/dev/null 2>&1";
    const bool Made =
        std::system(("openssl genrsa -out " + d + "/key.pem 2048" + Quiet).c_str()) == 0 &&
        std::system(("openssl rsa -in " + d + "/key.pem -RSAPublicKey_out -outform DER -out " + d + "/pub.der" + Quiet).c_str()) == 0 &&
        std::system(("openssl dgst -sha256 -sign " + d + "/key.pem -out " + d + "/sig " + d + "/msg" + Quiet).c_str()) == 0;
    TBytes Pub;
    const bool Read = Made && ReadFile(d + "/pub.der", Pub) && ReadFile(d + "/sig", c.Signature);
    std::filesystem::remove_all(d);
    if (!Read)
        return false;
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

class TCollector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        ConsoleReporter::ReportRuns(Runs);
        for (const auto& r : Runs) {
            auto b = r.counters.find("bytes_per_second");
            auto i = r.counters.find("items_per_second");
            Rates[r.benchmark_name()] = b != r.counters.end() ? double(b->second) : i != r.counters.end() ? double(i->second) : 0;
        }
    }
    std::map<std::string, double> Rates;
};

// `openssl speed -mr` lines: "+F:n:alg:rate" (bytes/s), "+F5:n:bits:ops" (ECDH),
// "+F4:n:bits:sign:verify" (ECDSA), "+F2:n:bits:sign:verify" (RSA).
double OpensslRate(const std::string& Args, const std::string& Tag, int Field)
{
    const std::string Command = "openssl speed -mr -seconds 1 " + Args + " 2>/dev/null";
    FILE* p = popen(Command.c_str(), "r");
    if (p == nullptr)
        return 0;
    char Line[512];
    double Rate = 0;
    while (fgets(Line, sizeof(Line), p) != nullptr) {
        std::string l(Line);
        if (l.rfind(Tag + ":", 0) != 0)
            continue;
        std::stringstream ss(l);
        std::string Part;
        for (int f = 0; std::getline(ss, Part, ':'); ++f)
            if (f == Field)
                Rate = std::atof(Part.c_str());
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
    for (auto _ : s)
        benchmark::DoNotOptimize(ModPowSecret(Base, Private, Prime));
    s.SetItemsProcessed(s.iterations());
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
    benchmark::Initialize(&argc, argv);
    TCollector Collector;
    benchmark::RunSpecifiedBenchmarks(&Collector);
    struct TRow {
        const char* Name;
        const char* Bench;
        const char* Args;
        const char* Tag;
        int Field;
        bool Bytes;
    };
    const TRow Rows[] = {
        {"SHA-256 (16 KiB)", "BM_Sha256", "-bytes 16384 -evp sha256", "+F", 3, true},
        {"AES-128-GCM seal (16 KiB)", "BM_Aes128GcmSeal", "-bytes 16384 -evp aes-128-gcm", "+F", 3, true},
        {"AES-128-GCM open (16 KiB)", "BM_Aes128GcmOpen", "-bytes 16384 -decrypt -evp aes-128-gcm", "+F", 3, true},
        {"ChaCha20-Poly1305 seal (16 KiB)", "BM_ChaCha20Poly1305Seal", "-bytes 16384 -evp chacha20-poly1305", "+F", 3, true},
        {"ChaCha20-Poly1305 open (16 KiB)", "BM_ChaCha20Poly1305Open", "-bytes 16384 -decrypt -evp chacha20-poly1305", "+F", 3, true},
        {"P-256 ECDH", "BM_P256Ecdh", "ecdhp256", "+F5", 3, false},
        {"P-256 ECDSA verify", "BM_P256EcdsaVerify", "ecdsap256", "+F4", 4, false},
        {"RSA-2048 verify", "BM_Rsa2048Verify", "rsa2048", "+F2", 4, false},
    };
    std::printf("\n%-34s %16s %16s %10s\n", "operation", "wirrel", "openssl", "ratio");
    for (const auto& r : Rows) {
        const double Ours = Collector.Rates.count(r.Bench) ? Collector.Rates[r.Bench] : 0;
        const double Theirs = OpensslRate(r.Args, r.Tag, r.Field);
        const double Scale = r.Bytes ? 1e6 : 1;
        const char* Unit = r.Bytes ? "MB/s" : "op/s";
        std::printf("%-34s %11.1f %-4s %11.1f %-4s %9.4f\n", r.Name, Ours / Scale, Unit, Theirs / Scale, Unit,
                    Theirs > 0 ? Ours / Theirs : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}

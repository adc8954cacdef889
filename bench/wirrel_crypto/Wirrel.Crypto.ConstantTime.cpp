// The constant-time check: run under valgrind's memcheck, every secret (keys, plaintexts, scalars,
// nonces, private exponents) is marked undefined before the operation that uses it, and each
// result is marked defined again after it. Memcheck then reports any conditional jump and any
// memory address that depends on a secret. Run:
//   valgrind --error-exitcode=1 build/host/bench/wirrel_crypto/wirrel_crypto_ct
// Each operation runs on every instruction-set path that both this processor and valgrind's
// emulation offer (the names are printed), plus the portable path. Outside valgrind the marks do
// nothing and the program only runs the operations.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <valgrind/memcheck.h>

#include "Wirrel.Crypto.Backend.h"
#include "Wirrel.Crypto.Cpu.h"
#include "Wirrel.Crypto.Hash.h"
#include "Wirrel.Crypto.P256.h"
#include "Wirrel.Crypto.X25519.h"
#include "Wirrel.Crypto.h"

using namespace wirrel;

namespace {

void Secret(const void* p, size_t n)
{
    VALGRIND_MAKE_MEM_UNDEFINED(p, n);
}
void Public(const void* p, size_t n)
{
    VALGRIND_MAKE_MEM_DEFINED(p, n);
}
void Secret(const TBytes& b)
{
    Secret(b.data(), b.size());
}
void Public(const TBytes& b)
{
    Public(b.data(), b.size());
}

TBytes Filled(size_t n, uint8_t Seed)
{
    TBytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(Seed * 37 + i * 11);
    return b;
}

void SymmetricAndHashes()
{
    for (size_t KeyBytes : {16, 32}) {
        TBytes Key = Filled(KeyBytes, 1), Pt = Filled(300, 2), Ct, Tag;
        Secret(Key);
        Secret(Pt);
        TWirrelCryptoCipher Gcm(wcAES, wmAEAD, Key);
        Gcm.Seal(Pt, Filled(12, 3), Filled(20, 4), Ct, Tag);
        Public(Ct);
        Public(Tag);
        // The block modes: ECB both ways and CTR over a counter that wraps within the message.
        TWirrelCryptoCipher Ecb(wcAES, wmECB, Key);
        TBytes e = Ecb.Encrypt(Filled(64, 5), {});
        Secret(e);
        TBytes d = Ecb.Decrypt(e, {});
        Public(d);
        TBytes Iv(16, 0xFF);
        TWirrelCryptoCipher Ctr(wcAES, wmCTR, Key);
        TBytes c = Ctr.Encrypt(Pt, Iv);
        Public(c);
    }
    TBytes Key = Filled(32, 6), Pt = Filled(1100, 7), Ct, Tag;
    Secret(Key);
    Secret(Pt);
    TWirrelCryptoCipher ChaCha(wcChaCha20Poly1305, wmAEAD, Key);
    ChaCha.Seal(Pt, Filled(12, 8), Filled(13, 9), Ct, Tag);
    Public(Ct);
    Public(Tag);
    for (TWirrelCryptoHashId Id : {whSHA1, whSHA256, whSHA512}) {
        TBytes Msg = Filled(200, 10), MacKey = Filled(40, 11);
        Secret(Msg);
        Secret(MacKey);
        TBytes h = HashBytes(Id, Msg), m = HmacBytes(Id, MacKey, Msg);
        Public(h);
        Public(m);
    }
}

void PublicKey()
{
    // X25519 with a secret scalar.
    uint8_t Scalar[32], U[32] = {9}, Out[32];
    std::memcpy(Scalar, Filled(32, 12).data(), 32);
    Secret(Scalar, 32);
    X25519ScalarMult(Out, Scalar, U);
    Public(Out, 32);
    // P-256: key generation (fixed base), ECDH (a variable point) and the signature core.
    uint8_t K[32], D[32], E[32], QX[32], QY[32], R[32], S[32];
    std::memcpy(K, Filled(32, 13).data(), 32);
    std::memcpy(D, Filled(32, 14).data(), 32);
    std::memcpy(E, Filled(32, 15).data(), 32);
    K[0] &= 0x7F;
    D[0] &= 0x7F;
    Secret(K, 32);
    Secret(D, 32);
    bool InRange = P256ScalarInRange(K);
    Public(&InRange, sizeof(InRange));
    bool Finite = P256ScalarMultiply(D, nullptr, nullptr, QX, QY);
    Public(&Finite, sizeof(Finite));
    Public(QX, 32);
    Public(QY, 32);
    Finite = P256ScalarMultiply(K, QX, QY, R, S);
    Public(&Finite, sizeof(Finite));
    Public(R, 32);
    Public(S, 32);
    bool Signed = P256EcdsaSignCore(E, D, K, R, S);
    Public(&Signed, sizeof(Signed));
    Public(R, 32);
    Public(S, 32);
    // A private exponent modulo a 2048-bit odd modulus (RSA signing and finite-field DHE).
    TBytes Modulus = Filled(256, 16), Base = Filled(256, 17), Exponent = Filled(256, 18);
    Modulus[0] |= 0x80;
    Modulus.back() |= 1;
    Base[0] = 0;
    Secret(Exponent);
    TBytes Power = ModPowSecret(Base, Exponent, Modulus);
    Public(Power);
}

// A branch and a table index on a secret byte: memcheck must report both, or the check is blind.
int SelfCheck()
{
    static const uint8_t Table[256] = {1};
    uint8_t Key = 7;
    Secret(&Key, 1);
    volatile int Sink = Table[Key];
    if (Key == 7) Sink = Sink + 1;
    std::printf("self-check ran (memcheck should have reported two errors)\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--self-check") return SelfCheck();
    const TCpuFeatures f = CpuFeatures();
    std::printf(
        "probed: SSE4.1 %d AES %d PCLMUL %d AVX2 %d SHA %d BMI2 %d ADX %d AVX-512 %d VAES %d VPCLMUL %d NEON %d\n",
        f.HasSSE41, f.HasAES, f.HasPCLMUL, f.HasAVX2, f.HasSHA, f.HasBMI2, f.HasADX, f.HasAVX512, f.HasVAES,
        f.HasVPCLMUL, f.HasNEON);
    const TCpuFeatures Saved = BackendCpuFeatures();
    for (const TCpuPath& p : CpuPaths()) {
        std::printf("path %s\n", p.Name.c_str());
        std::fflush(stdout);
        SetBackendCpuFeatures(p.Features);
        SymmetricAndHashes();
        PublicKey();
    }
    SetBackendCpuFeatures(Saved);
    std::printf("done (errors, if any, are valgrind's report above)\n");
    return 0;
}

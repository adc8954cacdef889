/*
 * Picks at run time the processor routine that serves a cryptographic primitive and hands it out
 * as a function pointer. The preprocessor keeps one of three sets of hooks (ARM64, x86 or
 * neither), and a hook with a choice to make tests the shared record behind Features() when it is
 * called. A null pointer or a level of 0 means that the record allows no accelerated routine, and
 * the caller runs its portable code. CpuPaths lists records that SetBackendCpuFeatures can
 * install, so that one machine can run several of these choices in turn.
 */
#include "Wirrel.Crypto.Backend.h"

#include <cstring>

namespace wirrel {

namespace {

TCpuFeatures& Features()
{
    // Copied from the probed record on first use; the probe runs in the Cpu unit's initialisation.
    static TCpuFeatures Record = CpuFeatures();
    // Returned by reference, so that SetBackendCpuFeatures can overwrite the same object the hooks
    // test.
    return Record;
}

} // namespace

TCpuFeatures BackendCpuFeatures()
{
    return Features();
}
void SetBackendCpuFeatures(const TCpuFeatures& NewFeatures)
{
    // A plain assignment without a lock: no other thread may be calling a hook meanwhile. Pointers
    // fetched earlier keep their old routine, so callers must ask the hooks again after a switch.
    Features() = NewFeatures;
}

std::vector<TCpuPath> CpuPaths()
{
    // Reads the probed record and not the backend's copy, so the list stays the same while one of
    // its paths is forced.
    const TCpuFeatures All = CpuFeatures();
    TCpuFeatures Sse, AesNi, Avx2, Vaes, Neon;
    Sse.HasSSE2 = All.HasSSE2;
    Sse.HasSSSE3 = All.HasSSSE3;
    Sse.HasSSE41 = All.HasSSE41;
    // The x86 sets are cumulative: starting from the smaller set keeps the SSE4.1 flag, without
    // which Aesni() and Pclmul() would refuse the AES and PCLMUL routines.
    AesNi = Sse;
    AesNi.HasAES = All.HasAES;
    AesNi.HasPCLMUL = All.HasPCLMUL;
    AesNi.HasSHA = All.HasSHA;
    AesNi.HasBMI2 = All.HasBMI2;
    Avx2 = AesNi;
    Avx2.HasAVX = All.HasAVX;
    Avx2.HasAVX2 = All.HasAVX2;
    Avx2.HasADX = All.HasADX;
    Vaes = Avx2;
    Vaes.HasVAES = All.HasVAES;
    Vaes.HasVPCLMUL = All.HasVPCLMUL;
    Neon.HasNEON = All.HasNEON;
    std::vector<TCpuPath> Paths;
    for (const TCpuPath& p : {TCpuPath{"portable", TCpuFeatures()}, TCpuPath{"SSE2-SSE4.1", Sse},
                              TCpuPath{"AES-NI PCLMUL SHA BMI2", AesNi}, TCpuPath{"+AVX2 ADX", Avx2},
                              TCpuPath{"+VAES VPCLMUL", Vaes}, TCpuPath{"NEON", Neon}, TCpuPath{"all probed", All}}) {
        bool Seen = false;
        // Compares raw bytes, so the first name for a given record wins. With no AES, PCLMUL, SHA
        // or BMI2, the second and third sets are equal and the third is dropped.
        for (const TCpuPath& q : Paths) Seen = Seen || std::memcmp(&q.Features, &p.Features, sizeof(TCpuFeatures)) == 0;
        if (!Seen) Paths.push_back(p);
    }
    return Paths;
}

#if defined(WIRREL_CRYPTO_ARM64)

TAesBlockRoutine AesEncryptBlockHook()
{
    // The AES instructions take precedence over the NEON version; null is left for a record with
    // neither.
    return Features().HasAES ? &Arm64AesEncrypt : Features().HasNEON ? &NeonAesEncrypt : nullptr;
}
TAesBlockRoutine AesDecryptBlockHook()
{
    return Features().HasAES ? &Arm64AesDecrypt : Features().HasNEON ? &NeonAesDecrypt : nullptr;
}
TGhashMultiplyRoutine GhashMultiplyHook()
{
    return Features().HasPMULL ? &Arm64GhashMultiplyPmull : Features().HasNEON ? &GhashMultiplyBitSerial : nullptr;
}
TAesCtr32Routine AesCtr32Hook()
{
    return nullptr;
}
TGhashInitRoutine GhashInitHook()
{
    return nullptr;
}
TGhashBlocksRoutine GhashBlocksHook()
{
    return nullptr;
}
TSha32BlocksRoutine Sha1BlocksHook()
{
    return Features().HasSHA1 ? &Arm64Sha1Blocks : nullptr;
}
TSha32BlocksRoutine Sha256BlocksHook()
{
    return Features().HasSHA2 ? &Arm64Sha256Blocks : nullptr;
}
TSha64BlocksRoutine Sha512BlocksHook()
{
    return Features().HasSHA512 ? &Arm64Sha512Blocks : nullptr;
}
uint8_t ChaCha20Level()
{
    return Features().HasNEON ? 3 : 0;
}
uint8_t Poly1305Level()
{
    return Features().HasNEON ? 3 : 0;
}
TChaCha20BlockRoutine ChaCha20BlockHook()
{
    return ChaCha20Level() != 0 ? &NeonChaCha20Block : nullptr;
}
TChaCha20BlocksRoutine ChaCha20BlocksHook(int32_t& BlocksPerCall)
{
    // BlocksPerCall is written on both paths, so the caller never reads a stale count beside a
    // null pointer.
    if (ChaCha20Level() == 3) {
        BlocksPerCall = 4;
        return &NeonChaCha20Blocks4;
    }
    BlocksPerCall = 0;
    return nullptr;
}
TChaCha20Poly1305Routine ChaCha20Poly1305Hook()
{
    return nullptr;
}

#elif defined(WIRREL_CRYPTO_X86)

namespace {

bool Aesni()
{
    return Features().HasAES && Features().HasSSE41;
}
bool Pclmul()
{
    return Features().HasPCLMUL && Features().HasSSE41;
}

} // namespace

TAesBlockRoutine AesEncryptBlockHook()
{
    return Aesni() ? &AesniEncrypt : nullptr;
}
TAesBlockRoutine AesDecryptBlockHook()
{
    return Aesni() ? &AesniDecrypt : nullptr;
}
TGhashMultiplyRoutine GhashMultiplyHook()
{
    return Pclmul() ? &PclmulGhashMultiply : nullptr;
}
TAesCtr32Routine AesCtr32Hook()
{
    // HasVAES matters only after Aesni() holds; a record with VAES but without AES or SSE4.1 still
    // gets null.
    return !Aesni() ? nullptr : Features().HasVAES ? &VaesCtr32 : &AesniCtr32;
}
TGhashInitRoutine GhashInitHook()
{
    return Pclmul() ? &PclmulGhashInit : nullptr;
}
TGhashBlocksRoutine GhashBlocksHook()
{
    // Same order as for AES: the VPCLMUL routine is considered only when the PCLMUL one is allowed
    // as well.
    return !Pclmul() ? nullptr : Features().HasVPCLMUL ? &VpclmulGhashBlocks : &PclmulGhashBlocks;
}
TSha32BlocksRoutine Sha1BlocksHook()
{
    return Features().HasSHA && Features().HasSSE41 ? &ShaniSha1Blocks : nullptr;
}
TSha32BlocksRoutine Sha256BlocksHook()
{
    return Features().HasSHA && Features().HasSSE41 ? &ShaniSha256Blocks : nullptr;
}
TSha64BlocksRoutine Sha512BlocksHook()
{
    return nullptr;
}
// 3: eight blocks a step with AVX2 and the four-lane Poly1305; 2: four blocks with SSE2. Poly1305
// level 4: the eight-lane IFMA routine on runs of 512 bytes and more, level 3 on shorter ones.
uint8_t ChaCha20Level()
{
    return Features().HasAVX2 ? 3 : Features().HasSSE2 ? 2 : 0;
}
uint8_t Poly1305Level()
{
    // Both flags are needed for level 4; AVX-512 without IFMA falls through to the AVX2 test.
    return Features().HasAVX512 && Features().HasIFMA ? 4 : Features().HasAVX2 ? 3 : 0;
}
TChaCha20BlockRoutine ChaCha20BlockHook()
{
    // Levels 2 and 3 share the SSE2 single-block routine.
    return ChaCha20Level() != 0 ? &Sse2ChaCha20Block : nullptr;
}
TChaCha20BlocksRoutine ChaCha20BlocksHook(int32_t& BlocksPerCall)
{
    const uint8_t Level = ChaCha20Level();
    BlocksPerCall = Level != 0 ? 4 : 0;
    // Level 3 rests on AVX2 alone, so HasAVX512 is tested separately here to choose between the
    // two wide routines.
    if (Level == 3) return Features().HasAVX512 ? &Avx512ChaCha20Blocks : &Avx2ChaCha20Blocks;
    return Level == 2 ? &Sse2ChaCha20Blocks4 : nullptr;
}
// With AVX-512 the separate sixteen-block and IFMA routines are faster than the one-pass AVX2 one.
TChaCha20Poly1305Routine ChaCha20Poly1305Hook()
{
    // Level 3 already implies AVX2, which leaves BMI2 as the one further requirement.
    return ChaCha20Level() == 3 && Features().HasBMI2 && !Features().HasAVX512 ? &Avx2ChaCha20Poly1305 : nullptr;
}

#else

// No accelerated routine exists for this processor; the callers run their portable code.
TAesBlockRoutine AesEncryptBlockHook()
{
    return nullptr;
}
TAesBlockRoutine AesDecryptBlockHook()
{
    return nullptr;
}
TGhashMultiplyRoutine GhashMultiplyHook()
{
    return nullptr;
}
TAesCtr32Routine AesCtr32Hook()
{
    return nullptr;
}
TGhashInitRoutine GhashInitHook()
{
    return nullptr;
}
TGhashBlocksRoutine GhashBlocksHook()
{
    return nullptr;
}
TSha32BlocksRoutine Sha1BlocksHook()
{
    return nullptr;
}
TSha32BlocksRoutine Sha256BlocksHook()
{
    return nullptr;
}
TSha64BlocksRoutine Sha512BlocksHook()
{
    return nullptr;
}
uint8_t ChaCha20Level()
{
    return 0;
}
uint8_t Poly1305Level()
{
    return 0;
}
TChaCha20BlockRoutine ChaCha20BlockHook()
{
    return nullptr;
}
TChaCha20BlocksRoutine ChaCha20BlocksHook(int32_t& BlocksPerCall)
{
    // Zero goes with the null pointer, as in the other two sets.
    BlocksPerCall = 0;
    return nullptr;
}
TChaCha20Poly1305Routine ChaCha20Poly1305Hook()
{
    return nullptr;
}

#endif

} // namespace wirrel

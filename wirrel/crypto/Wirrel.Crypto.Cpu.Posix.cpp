/*
 * Fills the feature record from the kernel's hwcap word on Linux AArch64 or from the CPUID probe
 * on x86; on other targets it is returned as default-constructed.
 */
#include "Wirrel.Crypto.Cpu.h"

#if defined(__aarch64__) && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace wirrel {

TCpuFeatures QueryCpuFeatures()
{
    TCpuFeatures f;
#if defined(__aarch64__) && defined(__linux__)
    // Linux AArch64 hwcap bits (asm/hwcap.h).
    const unsigned long Caps = getauxval(AT_HWCAP);
    f.HasNEON = (Caps & (1UL << 1)) != 0; // HWCAP_ASIMD
    // The four flags stand or fall together: AES without PMULL leaves all four false.
    const bool Crypto = (Caps & (1UL << 3)) != 0 && (Caps & (1UL << 4)) != 0 && (Caps & (1UL << 5)) != 0 &&
                        (Caps & (1UL << 6)) != 0; // AES, PMULL, SHA1, SHA2
    f.HasAES = Crypto;
    f.HasPMULL = Crypto;
    f.HasSHA1 = Crypto;
    f.HasSHA2 = Crypto;
    f.HasSHA3 = (Caps & (1UL << 17)) != 0; // HWCAP_SHA3
    f.HasSHA512 = (Caps & (1UL << 21)) != 0; // HWCAP_SHA512
#elif defined(WIRREL_CRYPTO_X86)
    QueryX86Features(f);
#endif
    return f;
}

} // namespace wirrel

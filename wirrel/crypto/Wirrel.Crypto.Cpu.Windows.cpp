#include "Wirrel.Crypto.Cpu.h"

#include <windows.h>

namespace wirrel {

TCpuFeatures QueryCpuFeatures()
{
    TCpuFeatures f;
#if defined(__aarch64__)
    f.HasNEON = IsProcessorFeaturePresent(19) != 0; // PF_ARM_NEON_INSTRUCTIONS_AVAILABLE
    f.HasAES = IsProcessorFeaturePresent(30) != 0; // PF_ARM_V8_CRYPTO_INSTRUCTIONS_AVAILABLE
    f.HasPMULL = f.HasAES;
    f.HasSHA1 = f.HasAES;
    f.HasSHA2 = f.HasAES;
    f.HasSHA3 = IsProcessorFeaturePresent(64) != 0;
    f.HasSHA512 = IsProcessorFeaturePresent(65) != 0;
#elif defined(WIRREL_CRYPTO_X86)
    // CPUID with XGETBV decides; the system's answer can only take features away. It knows AVX and
    // later only from Windows 10 on and says "absent" before, so only its SSE2 answer is asked.
    QueryX86Features(f);
    if (IsProcessorFeaturePresent(10) == 0) // PF_XMMI64_INSTRUCTIONS_AVAILABLE
        f = TCpuFeatures();
#endif
    return f;
}

} // namespace wirrel

#include "Wirrel.Crypto.Cpu.h"

#include <windows.h>

namespace wirrel {

TCpuFeatures QueryCpuFeatures()
{
    TCpuFeatures f;
#if defined(__aarch64__)
    f.HasNEON = IsProcessorFeaturePresent(19) != 0;  // PF_ARM_NEON_INSTRUCTIONS_AVAILABLE
    f.HasAES = IsProcessorFeaturePresent(30) != 0;   // PF_ARM_V8_CRYPTO_INSTRUCTIONS_AVAILABLE
    f.HasPMULL = f.HasAES;
    f.HasSHA1 = f.HasAES;
    f.HasSHA2 = f.HasAES;
    f.HasSHA3 = IsProcessorFeaturePresent(64) != 0;
    f.HasSHA512 = IsProcessorFeaturePresent(65) != 0;
#endif
    // On x86-64 the ARM flags stay false and the portable code runs.
    return f;
}

} // namespace wirrel

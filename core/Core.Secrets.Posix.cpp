/*
 * Makes one shared TTestDataProtector the platform's protector for the whole process.
 */
#include "Core.Secrets.h"

namespace tallyra {

IDataProtector& PlatformDataProtector()
{
    static TTestDataProtector Protector;
    return Protector;
}

} // namespace tallyra

// Hands the core layer the factories of the interface list and the connection table, which it
// cannot reach itself (the collection layer sits above it).

#include "NetUtil.h"

#include "Core.Common.h"

namespace tallyra {

void RegisterNetUtilFactories()
{
    RegisterIfListFactory([]() -> TIfList* { return TIfList::New().release(); });
    RegisterNetStatFactory([]() -> TNetStat* { return TNetStat::New().release(); });
}

} // namespace tallyra

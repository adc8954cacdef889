// The host build has no IP Helper API: the snapshots are not available there (tests install
// scripted ones), while interface names resolve through the POSIX calls.

#include "NetUtil.h"

#include <net/if.h>

namespace tallyra {

namespace {

class TPosixNetUtilPlatform final : public TNetUtilPlatform {
public:
    [[noreturn]] static void NotAvailable() { throw platform::EInvalidOperation("not available"); }

    std::unique_ptr<TIfList> NewIfList() override { NotAvailable(); }
    std::unique_ptr<TNetStat> NewNetStat() override { NotAvailable(); }
    std::unique_ptr<TPing> NewPing() override { NotAvailable(); }
    std::unique_ptr<TRoute> NewRoute() override { NotAvailable(); }
    std::unique_ptr<TPhysMap> NewPhysMap() override { NotAvailable(); }

    uint32_t NameToIndex(const std::string& Name) override { return if_nametoindex(Name.c_str()); }

    std::string IndexToName(uint32_t Index) override
    {
        char Buffer[IF_NAMESIZE + 1] = {};
        return if_indextoname(Index, Buffer) ? std::string(Buffer) : std::string();
    }
};

} // namespace

TNetUtilPlatform& DefaultNetUtilPlatform()
{
    static TPosixNetUtilPlatform Instance;
    return Instance;
}

} // namespace tallyra

#pragma once
// The program's view of a router over SNMP: the connection data the user enters, and a query
// that lists the router's interfaces, reads the WAN interface's counters once a second, reads the
// system texts and resolves SNMPv3 algorithms left on Auto.

#include "Core.Monitoring.h"
#include "Wirrel.Snmp.Sync.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tallyra {

struct TCommInfo {
    std::string Host;
    int32_t Version = 2; // 1 SNMPv1, 2 SNMPv2c, 3 SNMPv3
    std::string UserName;
    std::string AuthPass;
    std::string PrivPass;
    std::string Community = "public";
    uint8_t SecLevel = 0; // 0 noAuthNoPriv, 1 authNoPriv, 2 authPriv
    uint8_t AuthAlg = 6; // 0 MD5, 1 SHA1, 2 SHA256, 3 SHA384, 4 SHA512, 5 SHA224, 6 Auto
    uint8_t PrivAlg = 7; // 0 DES, 1 3DES, 2 AES, 3 AES-192, 4 AES-256, 5 AES-192-B, 6 AES-256-B, 7 Auto

    bool IsComplete() const;
    bool NeedsProbe() const;
};

constexpr uint8_t AuthAlgAuto = 6;
constexpr uint8_t PrivAlgAuto = 7;

wirrel::TWirrelSnmpAuthType AuthAlgToType(uint8_t AuthAlg);
wirrel::TWirrelSnmpPrivType PrivAlgToType(uint8_t PrivAlg);
// False for types without a place in the tables (none).
bool AuthTypeToAlg(wirrel::TWirrelSnmpAuthType Type, uint8_t& AuthAlg);
bool PrivTypeToAlg(wirrel::TWirrelSnmpPrivType Type, uint8_t& PrivAlg);

struct TIfDescr {
    std::string Index; // OID suffix
    std::string Descr;
};

class TSnmpQuery {
public:
    TSnmpQuery();
    // Takes a client of the caller's (tests give one with a scripted agent).
    explicit TSnmpQuery(std::unique_ptr<wirrel::TWirrelSnmpClient> Client);
    ~TSnmpQuery();

    void SetCommInfo(const TCommInfo& Info);
    const TCommInfo& CommInfo() const { return FCommInfo; }
    wirrel::TWirrelSnmpClient& Client() { return *FClient; }

    bool GetInterfaces(std::vector<std::string>& List);
    bool ReadCounters(const std::string& WanDescr, TDeviceSample& Sample);
    bool GetSystemInfo(std::vector<std::string>& Texts);
    bool ProbeAlgorithms();

    const std::vector<TIfDescr>& Interfaces() const { return FInterfaces; }
    bool WanResolved() const { return FWanResolved; }
    const std::string& WanIndex() const { return FWanIndex; }
    bool Use64() const { return FUse64; }

private:
    void ApplyCommInfo(bool AllowAuto);
    bool ReadBothWidths(const std::string& WanDescr, TDeviceSample& Sample, bool& RequestOk);
    bool ReadOnce(const std::string& WanDescr, TDeviceSample& Sample, bool& RequestOk);
    bool ResolveWan(const std::string& WanDescr);

    std::unique_ptr<wirrel::TWirrelSnmpClient> FClient;
    TCommInfo FCommInfo;
    std::vector<TIfDescr> FInterfaces;
    std::map<std::string, int64_t> FOperStatus;
    std::string FWanName;
    std::string FWanIndex;
    bool FWanResolved = false;
    bool FUse64 = false;
    uint64_t FNext64Try = 0;
};

} // namespace tallyra

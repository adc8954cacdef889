#pragma once
// The three remote traffic sources and their configurations: a router's WAN interface read over
// SNMP, an Internet gateway's WAN counters read over UPnP, and the sum of the applications'
// traffic. A source's configuration text is a compact JSON object; it is the adapter's stored name,
// so one configuration must always give the same text, secrets included.

#include "Core.Monitoring.h"
#include "Core.ProcessTrack.h"
#include "Core.Snmp.h"
#include "Core.UPnP.h"
#include "Wirrel.Http.Sync.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

namespace tallyra {

class TBaseConfig {
public:
    virtual ~TBaseConfig() = default;
    virtual std::string Save() = 0;
    // A text that is not a JSON object leaves the configuration as it was.
    virtual void Load(const std::string& Text) = 0;
};

// A secret as the data-protection service protects it. The protected text made (or loaded) for a
// clear value is kept and written again while the value stays the same.
class TProtectedSecret {
public:
    ~TProtectedSecret();
    // The clear value of a stored text; a text that does not unprotect is an older version's
    // clear text and is protected at the next save.
    std::string Load(const std::string& Stored);
    std::string Save(const std::string& Clear);

private:
    std::string FClear;
    std::string FProtected;
    bool FValid = false;
};

class TSNMPConfig : public TBaseConfig {
public:
    TCommInfo CommInfo;
    std::string WanIfName;

    std::string Save() override;
    void Load(const std::string& Text) override;
    // The target and the WAN interface, for the user.
    std::string ToString() const;

private:
    TProtectedSecret FCommunity, FAuthPass, FPrivPass;
};

class TUPnPConfig : public TBaseConfig {
public:
    std::string UDN;
    std::string Name;

    std::string Save() override;
    void Load(const std::string& Text) override;
};

class TSNMPDevice : public TRemoteDevice {
public:
    // A query of the caller's (tests give one with a scripted agent); by default a new one.
    explicit TSNMPDevice(std::unique_ptr<TSnmpQuery> AQuery = nullptr);
    ~TSNMPDevice() override;

    void Poll() override;
    void SetConfig(const std::string& Config) override;
    std::string GetConfig() override;
    std::string GetText() override;

    TSnmpQuery& Query() { return *FQuery; }

private:
    TSNMPConfig FConfig;
    std::unique_ptr<TSnmpQuery> FQuery;
};

// Where the UPnP source looks up its gateway; by default the process-wide discovery's services.
using TUPnPServicesSource = std::function<TUPnPServiceRoot&()>;

class TUPnPDevice : public TRemoteDevice {
public:
    static constexpr uint64_t PacketRetryMs = 60000;

    explicit TUPnPDevice(TUPnPServicesSource Services = {});
    ~TUPnPDevice() override;

    void Poll() override;
    void SetConfig(const std::string& Config) override;
    std::string GetConfig() override;
    std::string GetText() override;

    wirrel::TWirrelHttpClient& Http() { return FHttp; }
    uint64_t NextPacketQuery() const { return FNextPacketQuery; }

private:
    // Copies the configured gateway's service out of the discovery's lists; false when it is not
    // (yet) known, after adopting the UDN of a gateway with the configured name.
    bool FindService(TUPnPServiceItem& Service);

    TUPnPConfig FConfig;
    wirrel::TWirrelHttpClient FHttp;
    uint64_t FNextPacketQuery = 0;
    TUPnPServicesSource FServices;
};

using TProcessCollectorFactory = std::function<std::unique_ptr<TProcessCollector>()>;

class TProcessDevice : public TRemoteDevice {
public:
    // By default the platform's collector, reading the accounting driver.
    explicit TProcessDevice(TProcessCollectorFactory CreateCollector = {});
    ~TProcessDevice() override;

    void Poll() override;
    void SetConfig(const std::string& Config) override;
    std::string GetConfig() override;
    void Reset() override;

    uint64_t SumIn() const { return FSumIn; }
    uint64_t SumOut() const { return FSumOut; }
    bool CollectorPending() const { return FCollectorPending; }
    bool HasCollector() const { return FCollector != nullptr; }

    // How long the excluded flags read from PROCESS are trusted when this connection changed
    // nothing there: changes by other instances show within this time.
    static constexpr uint64_t ExcludedRefreshMs = 60000;

private:
    void CreateCollector();
    void RefreshExcluded();
    void AddConnectionSeconds();

    // The file names whose PROCESS row is excluded, as last read, and when; FExcludedReads counts
    // the readings, so that an application's flag is looked up again only after a new one.
    std::unordered_set<std::string> FExcluded;
    uint64_t FExcludedReads = 0;
    uint64_t FExcludedChanges = 0;
    uint64_t FExcludedTick = 0;
    uint64_t FSumIn = 0;
    uint64_t FSumOut = 0;
    std::string FConfigText;
    bool FCollectorPending = false;
    std::unique_ptr<TProcessCollector> FCollector;
    TProcessCollectorFactory FCreateCollector;
};

// Registers the factories of item kinds 1 (SNMP), 2 (UPnP) and 3 (applications) with the
// adapter list; the program's start calls it once.
void RegisterRemoteDevices();

} // namespace tallyra

#pragma once
// Internet gateway devices found with SSDP (UPnP Device Architecture 1.1, section 1), their
// device descriptions fetched over HTTP, and the WAN counters of their WANCommonInterfaceConfig:1
// services read one at a time with SOAP 1.1 calls.
//
// One process-wide discovery thread searches once a minute from every local IPv4 address and
// keeps the gateways that answered in the last five minutes. SSDP is unauthenticated, so a reply
// is taken only when its description URL names the address that sent it, and a service only when
// its control URL is on that same host: no device on the network can make this program fetch
// from, or post to, a host other than itself.

#include "Core.Common.h"
#include "General.Threading.h"
#include "Rtl.Threads.h"
#include "Struvel.Xml.h"
#include "Wirrel.Http.Sync.h"
#include "Wirrel.Sync.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tallyra {

inline constexpr const char* WanCommonInterfaceConfigType = "urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1";
inline constexpr int32_t UPnPDescriptionMaxBody = 1048576;
inline constexpr uint64_t UPnPSearchInterval = 60000;
inline constexpr uint32_t UPnPTurnInterval = 1000;
inline constexpr int64_t UPnPStaleSeconds = 299;
inline constexpr size_t SsdpBufferSize = 65535;

// The 137-byte SSDP M-SEARCH for Internet gateway devices.
std::string UPnPSearchMessage();

// The USN and description URL of one search reply from Sender (header names in any case, values
// trimmed; the last of a repeated header counts). False, and nothing to fetch, when either is
// missing or the URL is not plain HTTP on the sender's own address.
bool ReadSsdpReply(const wirrel::TEndpoint& Sender, std::string_view Reply, std::string& Usn, std::string& Location);

// RFC 3986, 5.2: Reference resolved against Base and recomposed (5.3) with dot segments removed.
// When neither has a scheme, Reference comes back as written.
std::string ResolveUPnPUrl(const std::string& Base, const std::string& Reference);
// Base parsed and written back in normal form (lower-case scheme and host, dot segments removed).
std::string NormalizeUPnPUrl(const std::string& Url);

class TUPnPServiceItem {
public:
    std::string ServiceId;
    std::string ControlURL;
    std::string FriendlyName;

    // Asks for the state variable New<Name> with the action Get<Name>. A failed exchange raises
    // EAbort ("Operation aborted"); a status other than 200, a missing element or an unreadable
    // number gives false with Value 0; a body that is not XML raises the XML library's error.
    bool QueryValue(wirrel::TWirrelHttpClient& Client, const std::string& Name, uint64_t& Value) const;
};

// The WANCommonInterfaceConfig services of one gateway, by the UDN of the device carrying each.
class TUPnPServiceList {
public:
    using TItems = std::unordered_map<std::string, std::unique_ptr<TUPnPServiceItem>>;

    // Fetches Location with the client (none: no fetch) and reads the description when the
    // exchange gave status 200. A description that cannot be fetched or read leaves the list
    // empty, with the reason in Error.
    TUPnPServiceList(std::string ALocation, wirrel::TWirrelHttpClient* HttpClient);

    std::string Location;
    TDateTime Created = 0; // local time of the fetch
    std::string Error; // empty unless the description could not be fetched or read

    // Raises the XML library's errors and "Duplicates not allowed in dictionary".
    void ParseDescription(const TBytes& Body);
    void AddDeviceServices(const TXmlNode& Device, const std::string& GatewayName, const std::string& BaseUrl);
    // The whole seconds since Created exceed 299.
    bool IsStale() const;

    // "Duplicates not allowed in dictionary" for a UDN already present.
    void Add(const std::string& Udn, std::unique_ptr<TUPnPServiceItem> Item);
    bool TryGetValue(const std::string& Udn, TUPnPServiceItem*& Item) const;
    size_t Count() const { return FItems.size(); }
    TItems::const_iterator begin() const { return FItems.begin(); }
    TItems::const_iterator end() const { return FItems.end(); }

private:
    TItems FItems;
};

// The discovered gateways by the USN of their SSDP reply. Readers hold Lock for every access and
// copy what they need before Unlock: the discovery thread replaces and frees lists at any time.
class TUPnPServiceRoot {
public:
    using TLists = std::unordered_map<std::string, std::unique_ptr<TUPnPServiceList>>;

    void Lock() { FLock.Enter(); }
    void Unlock() { FLock.Leave(); }

    // Adds, or replaces (and frees) the list stored under Usn.
    void Store(const std::string& Usn, std::unique_ptr<TUPnPServiceList> List);
    void Remove(const std::string& Usn);
    bool TryGetValue(const std::string& Usn, TUPnPServiceList*& List) const;
    size_t Count() const { return FLists.size(); }
    TLists::const_iterator begin() const { return FLists.begin(); }
    TLists::const_iterator end() const { return FLists.end(); }

private:
    platform::TCriticalSection FLock;
    TLists FLists;
};

// Holds a root's lock for a scope, also when an exception passes.
class TUPnPServiceRootLock {
public:
    explicit TUPnPServiceRootLock(TUPnPServiceRoot& Root) : FRoot(Root) { FRoot.Lock(); }
    ~TUPnPServiceRootLock() { FRoot.Unlock(); }
    TUPnPServiceRootLock(const TUPnPServiceRootLock&) = delete;
    TUPnPServiceRootLock& operator=(const TUPnPServiceRootLock&) = delete;

private:
    TUPnPServiceRoot& FRoot;
};

// Where discovery sends and from which addresses; tests point it at a gateway on loopback.
struct TUPnPDiscoveryOptions {
    wirrel::TEndpoint Target{wirrel::afIPv4, "239.255.255.250", 1900, 0};
    // Dotted IPv4 texts of this computer; by default every IPv4 address of a fresh interface list.
    std::function<std::vector<std::string>()> LocalAddresses;
};

class TUPnPDiscovery : public TSignalledThread {
public:
    explicit TUPnPDiscovery(TUPnPDiscoveryOptions Options = {});
    ~TUPnPDiscovery() override;

    TUPnPServiceRoot& Services() { return FServices; }

    // The steps of the loop, public for the tests; they belong to the discovery thread.
    void Search();
    void ReadReplies(wirrel::TWirrelUdpSocket& Socket);
    // One reply datagram: stores a freshly fetched list under its USN, or ignores it.
    void HandleReply(const wirrel::TEndpoint& Sender, const uint8_t* Data, size_t Size);
    void RemoveStale();
    size_t SocketCount() const { return FSockets.size(); }
    const std::vector<std::unique_ptr<wirrel::TWirrelUdpSocket>>& Sockets() const { return FSockets; }

protected:
    void Run() override;

private:
    std::vector<std::string> LocalAddresses() const;

    TUPnPDiscoveryOptions FOptions;
    std::vector<std::unique_ptr<wirrel::TWirrelUdpSocket>> FSockets;
    std::vector<uint8_t> FBuffer;
    wirrel::TWirrelHttpClient FHttpClient;
    TUPnPServiceRoot FServices;
};

// The process-wide discovery object, made (and its thread started) by the first call; freed
// when the program ends.
TUPnPDiscovery& GetUPnPDiscovery();

} // namespace tallyra

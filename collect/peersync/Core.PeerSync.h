#pragma once
// Synchronisation of hourly usage with the other instances on the local network. A UDP locator
// announces this computer once a minute and fetches the usage of every peer it hears; a TCP
// listener serves this computer's usage to them. Fetched rows go into PEER and PEER_USAGE.
//
// Peers do not authenticate (other instances speak the protocol as it is), so every sender and
// every connection must come from an address on one of this computer's IPv4 networks, every
// received length and count is checked before use, and the connection threads are bounded.

#include "Core.DB.h"
#include "Rtl.ByteReader.h"
#include "Rtl.Threads.h"
#include "Wirrel.Sync.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tallyra {

class TIfList;

constexpr uint16_t PeerSyncPort = 8703;
constexpr size_t PeerAnnouncementSize = 280;
constexpr size_t PeerUsageRequestSize = 8;
constexpr size_t PeerRecordCountSize = 4;
constexpr size_t PeerUsageRecordSize = 28;
constexpr size_t PeerComputerNameMax = 255;
// 3660 days of 24 hours.
constexpr uint32_t MaxPeerUsageRecords = 87840;
constexpr int32_t PeerSocketTimeout = 10000;
// The whole exchange of one connection, so that a peer trickling a byte at a time cannot hold a
// connection slot for good; the largest reply takes a fraction of it on a local network.
constexpr uint64_t PeerExchangeTimeout = 60000;
constexpr uint64_t PeerAnnounceInterval = 60000;
constexpr int32_t PeerPollInterval = 250;
// Connection threads running at once, per direction; each remote address has at most one.
constexpr size_t MaxPeerConnections = 8;

// ---- wire format (little-endian) ----------------------------------------------------------------

using TPeerInstanceId = std::array<uint8_t, 16>;
using TPeerAnnouncementBytes = std::array<uint8_t, PeerAnnouncementSize>;

struct TPeerAnnouncement {
    TPeerInstanceId InstanceId{};
    TDateTime LatestDay = 0; // newest day of the sender's USAGE, 0 when empty
    std::string ComputerName; // UTF-8
};

// A name longer than 255 bytes is cut at the last whole character that fits.
TPeerAnnouncementBytes EncodeAnnouncement(const TPeerAnnouncement& Announcement);
// False unless Size is exactly 280 and the name is valid UTF-8.
bool DecodeAnnouncement(const uint8_t* Data, size_t Size, TPeerAnnouncement& Announcement);

struct TPeerUsageRecord {
    TDateTime Day = 0;
    uint32_t Hour = 0;
    uint64_t DataIn = 0;
    uint64_t DataOut = 0;

    bool operator==(const TPeerUsageRecord&) const = default;
};

// The request: the first day wanted. The reply: a record count, then the records. A decoder
// raises platform::ETruncated when its field runs past the data.
void EncodeUsageRequest(double FromDay, platform::TByteWriter& Out); // 8 bytes
double DecodeUsageRequest(platform::TByteReader& In);
void EncodeRecordCount(uint32_t Count, platform::TByteWriter& Out); // 4 bytes
uint32_t DecodeRecordCount(platform::TByteReader& In);
void EncodeUsageRecord(const TPeerUsageRecord& Record, platform::TByteWriter& Out); // 28 bytes
TPeerUsageRecord DecodeUsageRecord(platform::TByteReader& In); // 28 bytes
// A finite date value within the years 1 to 9999 (what the date texts of the database can hold).
bool IsPeerDay(double Value);
// A valid day, an hour of the day and counts the database can hold.
bool IsStorableUsageRecord(const TPeerUsageRecord& Record);
// A name is shown and stored: it needs one character that is not a control character.
bool IsUsablePeerName(std::string_view Name);

// A random GUID (RFC 4122, 4.4) in the memory layout of the platform's GUID record.
TPeerInstanceId NewPeerInstanceId();
// 32 upper-case hexadecimal digits, in memory order; the parser takes exactly that form.
std::string PeerInstanceIdText(const TPeerInstanceId& Id);
bool ParsePeerInstanceId(std::string_view Text, TPeerInstanceId& Id);

// ---- who is who -----------------------------------------------------------------------------------

// This computer's instance id: kept in the database (CONFIG key PeerInstanceId), so that peers
// know it again after a restart; made and stored on first use.
TPeerInstanceId StoredPeerInstanceId(TTallyraDB& DB);

// The PEER row name under which the instance Id, announcing Name, is kept. A name belongs to the
// first instance heard under it (a row stored before instances were recorded goes to the first
// one heard after); another instance under a name already taken is kept apart, as
// "Name [first 8 digits of its id]" (or all 32 digits when those are taken too), so that the user
// sees two computers and neither can touch the other's hours. Empty when every form is taken.
// With Claim the row and its tie are made when missing (under the caller's database lock).
std::string PeerRowName(TTallyraDB& DB, const std::string& Name, const TPeerInstanceId& Id, bool Claim);

// ---- local networks -------------------------------------------------------------------------------

// The IPv4 networks of this computer's interfaces (addresses and masks in network byte order).
class TPeerNetworks {
public:
    struct TNetwork {
        uint32_t Address;
        uint32_t Mask;
    };

    // Every address with its mask, as many as the shorter list has; pairs with a zero are skipped.
    void Assign(const TIfList& List);
    void Assign(std::vector<TNetwork> Networks) { FNetworks = std::move(Networks); }
    const std::vector<TNetwork>& Networks() const { return FNetworks; }
    // True for an IPv4 address text on one of the networks.
    bool Contains(const wirrel::TEndpoint& Endpoint) const;
    // The directed broadcast address of every network (address OR NOT mask).
    std::vector<uint32_t> BroadcastAddresses() const;

private:
    std::vector<TNetwork> FNetworks;
};

// ---- threads ----------------------------------------------------------------------------------------

class TPeerSync;

template <class TSocket> class TPeerThread : public platform::TThread {
public:
    static constexpr size_t ThreadStackSize = 4 * 1024 * 1024;

    TSocket& Socket() { return *FSocket; }

protected:
    TPeerThread(TPeerSync& Owner, std::unique_ptr<TSocket> Socket)
        : TThread(true, ThreadStackSize), FOwner(Owner), FSocket(std::move(Socket))
    {}

    // The socket closes when the thread ends, not when its object is freed, so that a peer never
    // waits on a finished connection.
    void Execute() final
    {
        try {
            Configure();
            Run();
        } catch (...) {
            FSocket->Close();
            throw;
        }
        FSocket->Close();
    }
    virtual void Configure() = 0;
    virtual void Run() = 0;

    TPeerSync& FOwner;
    std::unique_ptr<TSocket> FSocket;
};

// What the locator made of a datagram.
enum class TPeerDatagramResult : uint8_t {
    drIgnored, // not an announcement (size, name)
    drOwn, // this locator's own announcement
    drNotLocal, // from an address outside this computer's networks
    drRefused, // the name and its apart forms belong to other instances
    drUpToDate, // the peer announced an older day than the newest stored for it
    drFetch, // a fetch was started
    drBusy, // a fetch from that address is running, or all fetch threads are busy
};

class TPeerLocator : public TPeerThread<wirrel::TWirrelUdpSocket> {
public:
    explicit TPeerLocator(TPeerSync& Owner);
    ~TPeerLocator() override;

    const TPeerInstanceId& InstanceId() const { return FInstanceId; }
    // One received datagram; starts the fetch it calls for. Raises on database errors.
    TPeerDatagramResult HandleDatagram(const wirrel::TEndpoint& Sender, const uint8_t* Data, size_t Size);
    // Sends the announcement to every directed broadcast address; a failing address is skipped.
    void Announce();

protected:
    void Configure() override;
    void Run() override;

private:
    TPeerInstanceId FInstanceId;
};

class TPeerListener : public TPeerThread<wirrel::TWirrelTcpSocket> {
public:
    explicit TPeerListener(TPeerSync& Owner);
    ~TPeerListener() override;

protected:
    void Configure() override;
    void Run() override;

private:
    void HandleConnection(std::unique_ptr<wirrel::TWirrelTcpSocket> Socket);
};

// Shared by both connection kinds: I/O that gives up when the thread is told to stop.
class TPeerConnection : public TPeerThread<wirrel::TWirrelTcpSocket> {
protected:
    using TPeerThread::TPeerThread;
    // Receives exactly Count bytes, waiting in slices so that a stop request ends it; raises
    // EWirrelTimeoutError after PeerSocketTimeout ms without data or PeerExchangeTimeout ms after
    // the connection's first receive began, EAbort when stopped.
    void ReceiveExactly(void* Buffer, size_t Count);

private:
    uint64_t FExchangeDeadline = 0;
};

class TPeerServerConnection : public TPeerConnection {
public:
    TPeerServerConnection(TPeerSync& Owner, std::unique_ptr<wirrel::TWirrelTcpSocket> Socket);
    ~TPeerServerConnection() override;

protected:
    void Configure() override;
    void Run() override;
};

class TPeerClientConnection : public TPeerConnection {
public:
    TPeerClientConnection(TPeerSync& Owner, const wirrel::TEndpoint& Peer, double FromDay,
                          const TPeerAnnouncementBytes& Announcement);
    ~TPeerClientConnection() override;

    const wirrel::TEndpoint Peer;
    const double FromDay;
    const TPeerAnnouncementBytes Announcement;

protected:
    void Configure() override;
    void Run() override;

private:
    void Store(const TPeerAnnouncement& Sender, const std::vector<TPeerUsageRecord>& Records);
};

// ---- the synchroniser -------------------------------------------------------------------------------

struct TPeerSyncOptions {
    // The UDP and TCP port this instance binds, and the UDP port its announcements go to (they
    // differ only when several instances share one machine in tests).
    uint16_t Port = PeerSyncPort;
    uint16_t AnnouncePort = PeerSyncPort;
    // Milliseconds between two announcements (shorter only in tests).
    uint64_t AnnounceInterval = PeerAnnounceInterval;
    // GetDatabase when empty.
    std::function<TTallyraDB&()> Database;
    // The operating-system utilities' computer name when empty.
    std::function<std::string()> ComputerName;
};

class TPeerSync {
public:
    explicit TPeerSync(TPeerSyncOptions Options = {});
    // Switches off, then stops the connection threads still running and waits for them.
    ~TPeerSync();
    TPeerSync(const TPeerSync&) = delete;
    TPeerSync& operator=(const TPeerSync&) = delete;

    bool Active() const { return FActive; }
    // On creates and starts the locator and the listener; off stops both and waits for them.
    // Connection threads already running are left to end by themselves.
    void SetActive(bool Value);
    TPeerLocator* Locator() const { return FLocator.get(); }
    TPeerListener* Listener() const { return FListener.get(); }

    const TPeerSyncOptions& Options() const { return FOptions; }
    TTallyraDB& Database() const;
    std::string ComputerName() const;

    // Set once the listener listens or has failed to; the locator's first announcement waits
    // for it (up to a second), so that a peer answering at once finds the listener ready.
    bool ListenerSettled() const { return FListenerSettled; }
    void SetListenerSettled() { FListenerSettled = true; }

    // The local networks, read again when older than a minute.
    TPeerNetworks LocalNetworks();
    void SetLocalNetworks(const TPeerNetworks& Networks);

    // Runs Thread unless MaxPeerConnections of its kind run or one for Key (a remote address)
    // does; false when refused. Finished threads are freed here.
    bool StartConnection(std::unique_ptr<platform::TThread> Thread, const std::string& Key, bool Server);
    size_t ConnectionCount();

private:
    struct TConnection {
        std::unique_ptr<platform::TThread> Thread;
        std::string Key;
        bool Server;
    };
    void ReapConnections();

    TPeerSyncOptions FOptions;
    bool FActive = false;
    std::unique_ptr<TPeerLocator> FLocator;
    std::unique_ptr<TPeerListener> FListener;
    std::atomic<bool> FListenerSettled{false};

    std::mutex FNetworksLock;
    TPeerNetworks FNetworks;
    uint64_t FNetworksTick = 0;
    bool FNetworksRead = false;

    std::mutex FConnectionsLock;
    std::vector<TConnection> FConnections;
};

// The process-wide synchroniser, created on first use (after the database, so that it is freed
// before it) and freed when the program ends.
TPeerSync& PeerSync();

} // namespace tallyra

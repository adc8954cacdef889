/*
 * Two long-lived threads exchange hourly usage with other instances. The locator broadcasts this
 * computer's newest day and id, and for a datagram that passes its checks starts a client
 * connection, which asks the peer for usage from the newest stored day on and stores the reply.
 * The listener accepts TCP connections and starts a server connection that answers such a request
 * from USAGE. TPeerSync owns these threads and what they share: the database behind TDBLock, and
 * the local networks and the connection list behind a mutex each. The listener has to settle
 * before the first announcement, and both loops have to stop before the connections are cleared.
 */
#include "Core.PeerSync.h"

#include "Core.Common.h"
#include "NetUtil.h"
#include "OSUtil.h"
#include "Rtl.Clock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tallyra {

using namespace wirrel;

namespace {

// Binding to the wildcard accepts traffic on all IPv4 interfaces, so the origin of a peer is
// checked afterwards, with TPeerNetworks::Contains.
constexpr const char* AnyAddress = "0.0.0.0";
constexpr int32_t ListenBacklog = 128;
constexpr uint64_t ListenerWait = 1000;

bool ParseIPv4(const std::string& Text, uint32_t& Address)
{
    // The buffer has room for an IPv6 address; only the first four bytes are used here.
    uint8_t Bytes[16] = {};
    if (!ParseAddress(false, Text, Bytes)) return false;
    std::memcpy(&Address, Bytes, 4); // stays in network byte order
    return true;
}

// Address is in network byte order, as TPeerNetworks keeps it.
TEndpoint IPv4Endpoint(uint32_t Address, uint16_t Port)
{
    TEndpoint Endpoint;
    Endpoint.Family = afIPv4;
    Endpoint.Address = IPv4ToStr(Address);
    Endpoint.Port = Port;
    return Endpoint;
}

// Runs one step of a long-lived thread's loop; an error in it is that step's alone.
template <class F> void Survive(F&& Step) noexcept
{
    try {
        Step();
    } catch (...) {
        // Peers are strangers: what one of them sends must not end the thread for the run.
    }
}

} // namespace

// ---- TPeerNetworks ------------------------------------------------------------------------------

void TPeerNetworks::Assign(const TIfList& List)
{
    FNetworks.clear();
    for (const auto& Item : List.Items()) {
        const size_t Count = std::min(Item->IPv4Addrs.size(), Item->IPv4Masks.size());
        // A zero mask would make both sides of the comparison in Contains 0, and so let in any
        // IPv4 address.
        for (size_t i = 0; i < Count; ++i)
            if (Item->IPv4Addrs[i] != 0 && Item->IPv4Masks[i] != 0)
                FNetworks.push_back({Item->IPv4Addrs[i], Item->IPv4Masks[i]});
    }
}

bool TPeerNetworks::Contains(const TEndpoint& Endpoint) const
{
    uint32_t Address;
    if (Endpoint.Family != afIPv4 || !ParseIPv4(Endpoint.Address, Address)) return false;
    return std::any_of(FNetworks.begin(), FNetworks.end(), [Address](const TNetwork& Network) {
        return (Address & Network.Mask) == (Network.Address & Network.Mask);
    });
}

std::vector<uint32_t> TPeerNetworks::BroadcastAddresses() const
{
    std::vector<uint32_t> Result;
    for (const TNetwork& Network : FNetworks) Result.push_back(Network.Address | ~Network.Mask);
    return Result;
}

// ---- who is who --------------------------------------------------------------------------------

TPeerInstanceId StoredPeerInstanceId(TTallyraDB& DB)
{
    // Held over both the lookup and the insert, so that two callers cannot each make and store an
    // id of their own.
    TDBLock Lock(DB);
    {
        // This scope ends the SELECT before the same database object prepares the INSERT below.
        TQueryCloser Closer(DB);
        DB.Prepare("SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'PeerInstanceId'");
        TPeerInstanceId Id;
        // A stored text that is not exactly 32 upper-case hexadecimal digits is treated like a
        // missing row: a new id is made, and peers will then see this computer as another
        // instance.
        if (DB.Step() && ParsePeerInstanceId(DB.ColumnText(0), Id)) return Id;
    }
    const TPeerInstanceId Id = NewPeerInstanceId();
    TQueryCloser Closer(DB);
    DB.Prepare("INSERT OR REPLACE INTO CONFIG (PARAM_NAME, PARAM_VALUE) VALUES ('PeerInstanceId', :ID)");
    DB.BindTextByName("ID", PeerInstanceIdText(Id));
    DB.ExecuteStatement();
    return Id;
}

// Tries the three forms of the name in order and takes the first that no other instance owns.
// Without Claim nothing is written, and the name returned may have no row yet. The answer can
// change between two calls when another instance claims the name meanwhile, which is why Store
// asks again with Claim instead of reusing what HandleDatagram found.
std::string PeerRowName(TTallyraDB& DB, const std::string& Name, const TPeerInstanceId& Id, bool Claim)
{
    const std::string IdText = PeerInstanceIdText(Id);
    for (const std::string& Candidate : {Name, Name + " [" + IdText.substr(0, 8) + "]", Name + " [" + IdText + "]"}) {
        bool Found = false, Tied = false;
        std::string Owner;
        {
            TQueryCloser Closer(DB);
            // The LEFT JOIN keeps a PEER row that has no instance, with a NULL id. That separates
            // three cases: no row, a row without an owner, and a row with one.
            DB.Prepare("SELECT P.ID, I.INSTANCE_ID FROM PEER P LEFT JOIN PEER_INSTANCE I ON I.PEER_ID = P.ID"
                       " WHERE P.NAME = :NAME");
            DB.BindTextByName("NAME", Candidate);
            if (DB.Step()) {
                Found = true;
                Tied = !DB.ColumnIsNull(1);
                Owner = DB.ColumnText(1);
            }
        }
        if (Tied && Owner != IdText) continue;
        // Here the candidate is either this instance's own or free. Its own needs no writing even
        // with Claim; a free one is only reported unless Claim is set.
        if (!Claim || Tied) return Candidate;
        // A row without an owner is adopted as it is, together with the usage stored under it;
        // only a missing one is inserted before the tie is made.
        if (!Found) {
            TQueryCloser Closer(DB);
            DB.Prepare("INSERT INTO PEER (NAME) VALUES (:NAME)");
            DB.BindTextByName("NAME", Candidate);
            DB.ExecuteStatement();
        }
        TQueryCloser Closer(DB);
        DB.Prepare("INSERT INTO PEER_INSTANCE (PEER_ID, INSTANCE_ID) VALUES"
                   " ((SELECT ID FROM PEER WHERE NAME = :NAME), :ID)");
        DB.BindTextByName("NAME", Candidate);
        DB.BindTextByName("ID", IdText);
        DB.ExecuteStatement();
        return Candidate;
    }
    return {};
}

// ---- TPeerLocator -------------------------------------------------------------------------------

TPeerLocator::TPeerLocator(TPeerSync& Owner)
    : TPeerThread(Owner, std::make_unique<TWirrelUdpSocket>()), FInstanceId(StoredPeerInstanceId(Owner.Database()))
{}

// The thread has to end here, while the object is still a whole TPeerLocator: Run is virtual and
// uses FInstanceId, and both would be gone by the time a base destructor waited.
TPeerLocator::~TPeerLocator()
{
    TerminateAndWait();
}

void TPeerLocator::Configure()
{
    // Sockets refuse to send to a broadcast address until this option is set.
    FSocket->SetBroadcast(true);
    FSocket->Bind(AnyAddress, FOwner.Options().Port);
}

void TPeerLocator::Run()
{
    const uint64_t Begin = platform::GetTickCount64Ms();
    while (!Terminated() && !FOwner.ListenerSettled() && platform::GetTickCount64Ms() - Begin < ListenerWait)
        platform::TThread::Sleep(10);

    // Large enough for any UDP datagram, so an oversized one arrives with its real length and
    // fails the size check in DecodeAnnouncement.
    std::vector<uint8_t> Buffer(65535);
    // Due at once, so the first announcement goes out without waiting an interval.
    uint64_t Due = platform::GetTickCount64Ms();
    while (!Terminated()) {
        if (platform::GetTickCount64Ms() >= Due) {
            // Set before the attempt, so that an announcement that fails is tried again after a
            // full interval and not in a tight loop.
            Due = platform::GetTickCount64Ms() + FOwner.Options().AnnounceInterval;
            Survive([this] { Announce(); });
        }
        // A steady stream of datagrams must not hold back this computer's own announcement.
        while (!Terminated() && platform::GetTickCount64Ms() < Due && FSocket->WaitReadable(PeerPollInterval)) {
            TEndpoint Sender;
            uint64_t Size = 0;
            try {
                Size = FSocket->ReceiveFrom(Sender, Buffer.data(), Buffer.size());
            } catch (const EWirrelDisconnected&) {
                // Windows reports an ICMP port-unreachable for an earlier send this way.
                continue;
            } catch (const EWirrelException&) {
                // Leave the rest of this slice alone rather than spin on a failing socket.
                platform::TThread::Sleep(PeerPollInterval);
                break;
            }
            Survive([&] { HandleDatagram(Sender, Buffer.data(), static_cast<size_t>(Size)); });
        }
    }
}

void TPeerLocator::Announce()
{
    TPeerAnnouncement Announcement;
    Announcement.InstanceId = FInstanceId;
    Announcement.ComputerName = FOwner.ComputerName();
    {
        // The lock covers only this query; listing the interfaces and sending happen after its
        // release.
        TTallyraDB& DB = FOwner.Database();
        TDBLock Lock(DB);
        TQueryCloser Closer(DB);
        DB.Prepare("SELECT MAX(DAY) FROM USAGE");
        if (DB.Step()) Announcement.LatestDay = DB.ColumnDate(0);
    }
    const TPeerAnnouncementBytes Bytes = EncodeAnnouncement(Announcement);

    TPeerNetworks Networks;
    Networks.Assign(*CreateIfList());
    // Publishing the fresh list also renews its age, so the checks on datagrams and connections
    // can use it without listing the interfaces themselves.
    FOwner.SetLocalNetworks(Networks);
    for (uint32_t Broadcast : Networks.BroadcastAddresses())
        Survive([&] {
            FSocket->SendTo(IPv4Endpoint(Broadcast, FOwner.Options().AnnouncePort), Bytes.data(), Bytes.size());
        });
}

// The checks run from cheap to costly: the bytes alone, then the sender's network, then the
// database, then a thread. A datagram from outside the local networks thus causes no query.
TPeerDatagramResult TPeerLocator::HandleDatagram(const TEndpoint& Sender, const uint8_t* Data, size_t Size)
{
    TPeerAnnouncement Announcement;
    if (!DecodeAnnouncement(Data, Size, Announcement)) return TPeerDatagramResult::drIgnored;
    // A broadcast also comes back to the computer that sent it.
    if (Announcement.InstanceId == FInstanceId) return TPeerDatagramResult::drOwn;
    if (!IsUsablePeerName(Announcement.ComputerName) || !IsPeerDay(Announcement.LatestDay))
        return TPeerDatagramResult::drIgnored;
    if (!FOwner.LocalNetworks().Contains(Sender)) return TPeerDatagramResult::drNotLocal;

    // Day 0 stands for a peer with nothing stored; IsPeerDay accepts it, so the first fetch can
    // ask from there.
    double StoredDay = 0;
    {
        TTallyraDB& DB = FOwner.Database();
        TDBLock Lock(DB);
        // Asked without Claim, so a datagram alone creates no row; that waits until a whole reply
        // has been checked.
        const std::string RowName = PeerRowName(DB, Announcement.ComputerName, Announcement.InstanceId, false);
        if (RowName.empty()) return TPeerDatagramResult::drRefused;
        TQueryCloser Closer(DB);
        DB.Prepare("SELECT MAX(DAY) FROM PEER_USAGE JOIN PEER ON PEER_ID = ID WHERE NAME = :NAME");
        DB.BindTextByName("NAME", RowName);
        if (DB.Step()) StoredDay = DB.ColumnDate(0);
    }
    // Equal days still lead to a fetch, because the hours of the newest day may have grown. With
    // 45000 stored, an announced 45000 is fetched again from day 45000, while 44999 counts as up
    // to date.
    if (StoredDay > Announcement.LatestDay) return TPeerDatagramResult::drUpToDate;

    TPeerAnnouncementBytes Bytes;
    // The fixed length is valid because DecodeAnnouncement accepted Size. The connection needs its
    // own copy, since Run reuses the buffer for the next datagram.
    std::copy(Data, Data + PeerAnnouncementSize, Bytes.begin());
    auto Client = std::make_unique<TPeerClientConnection>(FOwner, Sender, StoredDay, Bytes);
    return FOwner.StartConnection(std::move(Client), Sender.Address, false) ? TPeerDatagramResult::drFetch
                                                                            : TPeerDatagramResult::drBusy;
}

// ---- TPeerListener ------------------------------------------------------------------------------

TPeerListener::TPeerListener(TPeerSync& Owner) : TPeerThread(Owner, std::make_unique<TWirrelTcpSocket>()) {}

// Waits here for the same reason as the locator's destructor.
TPeerListener::~TPeerListener()
{
    TerminateAndWait();
}

void TPeerListener::Configure()
{
    // The flag is set on failure too, so that the locator does not sit out its whole wait for a
    // listener that will not come.
    try {
        FSocket->Bind(AnyAddress, FOwner.Options().Port);
        FSocket->Listen(ListenBacklog);
    } catch (...) {
        FOwner.SetListenerSettled();
        throw;
    }
    FOwner.SetListenerSettled();
}

void TPeerListener::Run()
{
    while (!Terminated()) {
        // Returns at least every PeerPollInterval, so that a stop request is noticed while no one
        // connects.
        if (!FSocket->WaitReadable(PeerPollInterval)) continue;
        std::unique_ptr<TWirrelTcpSocket> Accepted;
        try {
            Accepted = FSocket->Accept();
        } catch (const EWirrelException&) {
            // Out of handles, or a connection gone before it was taken: try again a little later.
            platform::TThread::Sleep(PeerPollInterval);
            continue;
        }
        Survive([&] { HandleConnection(std::move(Accepted)); });
    }
}

void TPeerListener::HandleConnection(std::unique_ptr<TWirrelTcpSocket> Socket)
{
    // Whoever is refused simply sees the connection close.
    const TEndpoint Remote = Socket->RemoteEndpoint();
    if (!FOwner.LocalNetworks().Contains(Remote)) return;
    // The key is the address without the port, so several connections from one computer count as
    // the same peer. If the start is refused, the thread object and the socket in it are
    // destroyed.
    FOwner.StartConnection(std::make_unique<TPeerServerConnection>(FOwner, std::move(Socket)), Remote.Address, true);
}

// ---- TPeerConnection ----------------------------------------------------------------------------

void TPeerConnection::ReceiveExactly(void* Buffer, size_t Count)
{
    auto* p = static_cast<uint8_t*>(Buffer);
    size_t Done = 0;
    uint64_t LastData = platform::GetTickCount64Ms();
    // Zero means that no receive has begun. Later calls keep the same deadline: if the record
    // count took 5 s to arrive, the records have 55 s left.
    if (FExchangeDeadline == 0) FExchangeDeadline = LastData + PeerExchangeTimeout;
    while (Done < Count) {
        if (Terminated()) throw platform::EAbort("peer connection stopped");
        const bool Readable = FSocket->WaitReadable(PeerPollInterval);
        // Tested even when data is waiting. A peer sending one byte every 9 s keeps passing the 10
        // s idle limit below, and this is what ends it after 60 s.
        if (platform::GetTickCount64Ms() >= FExchangeDeadline)
            throw EWirrelTimeoutError("peer exchange not done within " + std::to_string(PeerExchangeTimeout) + " ms");
        if (!Readable) {
            if (platform::GetTickCount64Ms() - LastData >= static_cast<uint64_t>(PeerSocketTimeout))
                throw EWirrelTimeoutError("recv timed out");
            continue;
        }
        // May return less than asked for. The limit of Count - Done keeps it inside Buffer and
        // leaves what follows for the next call.
        const uint64_t Received = FSocket->Receive(p + Done, Count - Done);
        if (Received == 0)
            throw EWirrelDisconnected("peer closed after " + std::to_string(Done) + " of " + std::to_string(Count) +
                                      " bytes");
        Done += static_cast<size_t>(Received);
        LastData = platform::GetTickCount64Ms();
    }
}

// ---- TPeerServerConnection ----------------------------------------------------------------------

TPeerServerConnection::TPeerServerConnection(TPeerSync& Owner, std::unique_ptr<TWirrelTcpSocket> Socket)
    : TPeerConnection(Owner, std::move(Socket))
{}

TPeerServerConnection::~TPeerServerConnection()
{
    TerminateAndWait();
}

void TPeerServerConnection::Configure()
{
    FSocket->SetTimeout(PeerSocketTimeout);
}

void TPeerServerConnection::Run()
{
    uint8_t Request[PeerUsageRequestSize];
    ReceiveExactly(Request, sizeof Request);
    platform::TByteReader RequestIn(Request, sizeof Request);
    const double FromDay = DecodeUsageRequest(RequestIn);
    // Refuses NaN, infinities and days outside the years 1 to 9999 before the value reaches the
    // query.
    if (!IsPeerDay(FromDay)) throw EWirrelException("peer asked for an invalid day");

    // The rows are gathered in memory so that the database lock is released before Send, which may
    // have to wait for a slow peer.
    std::vector<TPeerUsageRecord> Records;
    {
        TTallyraDB& DB = FOwner.Database();
        TDBLock Lock(DB);
        TQueryCloser Closer(DB);
        // Rows sharing a day and hour become one record: 100 and 250 bytes in for hour 9 are sent
        // as 350. The first day is included, so the peer gets its newest stored day again in full.
        DB.Prepare("SELECT DAY, HOUR, SUM(DATA_IN) AS DATA_IN, SUM(DATA_OUT) AS DATA_OUT FROM USAGE"
                   " WHERE DAY >= :DAY GROUP BY DAY, HOUR");
        DB.BindDateByName("DAY", FromDay);
        while (DB.Step()) {
            TPeerUsageRecord Record;
            Record.Day = DB.ColumnDateByName("DAY");
            Record.Hour = static_cast<uint32_t>(DB.ColumnIntByName("HOUR"));
            Record.DataIn = static_cast<uint64_t>(DB.ColumnInt64ByName("DATA_IN"));
            Record.DataOut = static_cast<uint64_t>(DB.ColumnInt64ByName("DATA_OUT"));
            Records.push_back(Record);
        }
    }
    std::vector<uint8_t> Reply;
    // A reply for 24 hours takes 4 + 24 * 28 = 676 bytes.
    Reply.reserve(PeerRecordCountSize + Records.size() * PeerUsageRecordSize);
    platform::TByteWriter Out(Reply);
    EncodeRecordCount(static_cast<uint32_t>(Records.size()), Out);
    for (const TPeerUsageRecord& Record : Records) EncodeUsageRecord(Record, Out);
    FSocket->Send(Reply.data(), Reply.size());
}

// ---- TPeerClientConnection ----------------------------------------------------------------------

TPeerClientConnection::TPeerClientConnection(TPeerSync& Owner, const TEndpoint& APeer, double AFromDay,
                                             const TPeerAnnouncementBytes& AAnnouncement)
    : TPeerConnection(Owner, std::make_unique<TWirrelTcpSocket>()), Peer(APeer), FromDay(AFromDay),
      Announcement(AAnnouncement)
{}

TPeerClientConnection::~TPeerClientConnection()
{
    TerminateAndWait();
}

void TPeerClientConnection::Configure()
{
    FSocket->SetTimeout(PeerSocketTimeout);
    // The exchange deadline starts only with the first receive, so connecting needs a limit of its
    // own.
    FSocket->SetConnectTimeout(PeerSocketTimeout);
}

void TPeerClientConnection::Run()
{
    TPeerAnnouncement Sender;
    if (!DecodeAnnouncement(Announcement.data(), Announcement.size(), Sender) || !IsUsablePeerName(Sender.ComputerName))
        throw EWirrelException("invalid peer announcement");

    // Peer is where the datagram came from, port included. That port also reaches the peer's
    // listener, because an instance binds its UDP and TCP sockets to the same Options().Port.
    FSocket->ConnectTo(Peer);
    std::vector<uint8_t> Request;
    platform::TByteWriter RequestOut(Request);
    EncodeUsageRequest(FromDay, RequestOut);
    FSocket->Send(Request.data(), Request.size());

    uint8_t CountBytes[PeerRecordCountSize];
    ReceiveExactly(CountBytes, sizeof CountBytes);
    platform::TByteReader CountIn(CountBytes, sizeof CountBytes);
    const uint32_t Count = DecodeRecordCount(CountIn);
    // An empty reply leaves the database as it is, without even claiming a row for the peer.
    if (Count == 0) return;
    // Checked before the count sizes the buffer, which bounds it to 87840 * 28 = 2459520 bytes.
    if (Count > MaxPeerUsageRecords) throw EWirrelException("peer offered " + std::to_string(Count) + " usage records");

    std::vector<uint8_t> Data(static_cast<size_t>(Count) * PeerUsageRecordSize);
    ReceiveExactly(Data.data(), Data.size());
    platform::TByteReader In(Data);
    std::vector<TPeerUsageRecord> Records;
    Records.reserve(Count);
    for (size_t i = 0; i < Count; ++i) {
        const TPeerUsageRecord Record = DecodeUsageRecord(In);
        // One bad record refuses the whole reply, as the record limit does.
        if (!IsStorableUsageRecord(Record)) throw EWirrelException("peer sent an invalid usage record");
        // Only the days from the one asked for may change: the history before it stays as stored.
        if (std::floor(Record.Day) < std::floor(FromDay))
            throw EWirrelException("peer sent a usage record older than the day asked for");
        // Collected first and stored only once all have passed, so a bad last record leaves the
        // earlier ones unstored as well.
        Records.push_back(Record);
    }
    Store(Sender, Records);
}

// Expects records that Run has already checked. Claiming the name and writing the hours share one
// transaction, so a failure midway is not committed as a claimed name without its hours or as half
// a reply.
void TPeerClientConnection::Store(const TPeerAnnouncement& Sender, const std::vector<TPeerUsageRecord>& Records)
{
    TTallyraDB& DB = FOwner.Database();
    TDBLock Lock(DB);
    TTransaction Transaction(DB);
    {
        const std::string Name = PeerRowName(DB, Sender.ComputerName, Sender.InstanceId, true);
        if (Name.empty())
            throw EWirrelException("the name " + Sender.ComputerName + " and its other forms belong to other peers");
        TQueryCloser Closer(DB);
        // A record carries the whole sum of its hour, so the row is replaced and not added to;
        // otherwise fetching the newest day again would count its hours twice.
        DB.Prepare("INSERT OR REPLACE INTO PEER_USAGE (PEER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES"
                   " ((SELECT ID FROM PEER WHERE NAME = :NAME), :DAY, :HOUR, :DATA_IN, :DATA_OUT)");
        for (const TPeerUsageRecord& Record : Records) {
            DB.BindTextByName("NAME", Name);
            DB.BindDateByName("DAY", Record.Day);
            DB.BindIntByName("HOUR", static_cast<int32_t>(Record.Hour));
            // IsStorableUsageRecord has limited both counts to MaxHourBytes, so the conversion to
            // signed keeps the value.
            DB.BindInt64ByName("DATA_IN", static_cast<int64_t>(Record.DataIn));
            DB.BindInt64ByName("DATA_OUT", static_cast<int64_t>(Record.DataOut));
            DB.ExecuteStatement();
        }
    }
    Transaction.Commit();
}

// ---- TPeerSync ----------------------------------------------------------------------------------

TPeerSync::TPeerSync(TPeerSyncOptions Options) : FOptions(std::move(Options)) {}

TPeerSync::~TPeerSync()
{
    // Comes first because the locator and the listener are what start connections; once they have
    // ended, none can be added to the list.
    SetActive(false);
    // The connections use this object and the database, so none may outlive it.
    std::lock_guard Guard(FConnectionsLock);
    // All are told to stop before the first wait, so the waits overlap; clear then destroys each
    // thread object, whose destructor waits for its thread. Waiting under the lock cannot deadlock
    // here, as the connection threads do not take it.
    for (TConnection& Connection : FConnections) Connection.Thread->Terminate();
    FConnections.clear();
}

// No lock guards FActive or the two thread pointers, so calls must not overlap.
void TPeerSync::SetActive(bool Value)
{
    if (Value == FActive) return;
    if (Value) {
        // Reset before the threads start; otherwise, when switched on again, the locator would
        // take the previous listener's flag for the new one's.
        FListenerSettled = false;
        try {
            // Both objects exist before either thread runs, so an error while reading the instance
            // id leaves nothing running.
            FLocator = std::make_unique<TPeerLocator>(*this);
            FListener = std::make_unique<TPeerListener>(*this);
            FLocator->Start();
            FListener->Start();
        } catch (...) {
            // The locator may already be running when the listener fails to start; its destructor
            // stops it. FActive stays false, so switching on can be tried again.
            FLocator.reset();
            FListener.reset();
            throw;
        }
    } else {
        // Both are told at once, so that the two waits overlap.
        FLocator->Terminate();
        FListener->Terminate();
        FLocator.reset();
        FListener.reset();
    }
    FActive = Value;
}

TTallyraDB& TPeerSync::Database() const
{
    return FOptions.Database ? FOptions.Database() : GetDatabase();
}

std::string TPeerSync::ComputerName() const
{
    return FOptions.ComputerName ? FOptions.ComputerName() : GetOSUtil().GetComputerName();
}

// Returns a copy, which the caller can search without holding the lock.
TPeerNetworks TPeerSync::LocalNetworks()
{
    std::lock_guard Guard(FNetworksLock);
    if (FNetworksRead && platform::GetTickCount64Ms() - FNetworksTick < PeerAnnounceInterval) return FNetworks;
    try {
        // CreateIfList runs before Assign clears the list, so an error in it leaves the old
        // networks in place.
        FNetworks.Assign(*CreateIfList());
    } catch (const platform::Exception&) {
        // Keep what was known; with nothing known no peer is accepted.
    }
    // Set after a failure as well, so that a failing read is repeated after a minute and not for
    // each datagram or connection.
    FNetworksRead = true;
    FNetworksTick = platform::GetTickCount64Ms();
    return FNetworks;
}

void TPeerSync::SetLocalNetworks(const TPeerNetworks& Networks)
{
    std::lock_guard Guard(FNetworksLock);
    FNetworks = Networks;
    FNetworksRead = true;
    FNetworksTick = platform::GetTickCount64Ms();
}

// The caller must hold FConnectionsLock. Erasing an entry destroys its thread object, which has no
// more work to wait for.
void TPeerSync::ReapConnections()
{
    std::erase_if(FConnections, [](const TConnection& Connection) { return Connection.Thread->Finished(); });
}

bool TPeerSync::StartConnection(std::unique_ptr<platform::TThread> Thread, const std::string& Key, bool Server)
{
    std::lock_guard Guard(FConnectionsLock);
    // Done first, so that a finished connection no longer takes up a place or blocks its address.
    ReapConnections();
    size_t Running = 0;
    for (const TConnection& Connection : FConnections) {
        // Each direction is counted alone: eight running fetches do not keep a peer from being
        // served, and one computer may be fetched from and served at the same time.
        if (Connection.Server != Server) continue;
        if (Connection.Key == Key) return false;
        ++Running;
    }
    if (Running >= MaxPeerConnections) return false;
    // Started before it is listed, so a thread that fails to start takes no place.
    Thread->Start();
    FConnections.push_back({std::move(Thread), Key, Server});
    return true;
}

size_t TPeerSync::ConnectionCount()
{
    std::lock_guard Guard(FConnectionsLock);
    ReapConnections();
    return FConnections.size();
}

TPeerSync& PeerSync()
{
    // The language guarantees a single construction even when threads make the first call
    // together. Nothing runs until SetActive(true).
    static TPeerSync Instance;
    return Instance;
}

} // namespace tallyra

/*
 * Turns stored configuration texts into running traffic sources that publish one sample per
 * successful poll. For the two routers, SetConfig parses the text under the source's lock, and
 * Poll copies the settings out under that lock before it queries the network unlocked. TSNMPDevice
 * leaves the reading to its TSnmpQuery, while TUPnPDevice looks its gateway up in the shared
 * discovery lists and queries it over HTTP. TProcessDevice instead adds up the connections in the
 * process-wide ProcessTrack table, which its collector fills. RegisterRemoteDevices ties each
 * source to its item kind.
 */
#include "Core.RemoteDevices.h"

#include "Core.Adapters.h"
#include "Core.DB.h"
#include "Core.MultiSync.h"
#include "Core.Secrets.h"
#include "Struvel.Json.h"

#include "Rtl.Clock.h"
#include "Rtl.Exception.h"
#include "Rtl.Format.h"

#include <map>

namespace tallyra {

namespace {

// ---- reading a configuration text --------------------------------------------------------------

// A top-level member of the configuration object, as far as a configuration reads it.
struct TJsonMember {
    bool IsString = false;
    bool IsInteger = false;
    std::string Text;
    int64_t Integer = 0;
};
using TJsonMembers = std::map<std::string, TJsonMember>;

// The top-level members of a configuration text; false for a text that is not one JSON object in
// strict UTF-8 (RFC 8259). Of repeated names the last counts, and only whole numbers that fit
// are read as numbers; any other value counts as the member's default.
bool ReadConfigObject(const std::string& Text, TJsonMembers& Members)
{
    // Members is filled only after the whole text has parsed and proved to be an object, so a
    // false result leaves the caller's map untouched.
    TJsonDocument Doc;
    try {
        Doc.LoadFromText(Text);
    } catch (const EJsonError&) {
        return false;
    }
    const TJsonNode* Root = Doc.Root();
    if (Root == nullptr || Root->Kind() != TJsonNodeKind::jkObject) return false;
    for (const TJsonNode* Node = Root->FirstChild(); Node != nullptr; Node = Node->NextSibling()) {
        TJsonMember Member;
        if (Node->Kind() == TJsonNodeKind::jkString) {
            Member.IsString = true;
            Member.Text = Node->GetAsString();
        } else if (Node->Kind() == TJsonNodeKind::jkNumber) {
            Member.Text = Node->Text();
            // A fraction or an exponent rules a number out even when its value is whole: 161 is
            // read as 161, but 1.0 and 1e3 leave IsInteger false, and the reader then gets its
            // default.
            Member.IsInteger = Member.Text.find_first_of(".eE") == std::string::npos &&
                               platform::TryStrToInt64(Member.Text, Member.Integer);
        }
        // Assignment through the index operator is what lets a repeated name replace the earlier
        // one; insert would keep the first.
        Members[Node->Name()] = std::move(Member);
    }
    return true;
}

// A missing member and one of another type both read as an empty text, so callers cannot tell them
// from a stored empty string.
std::string StringMember(const TJsonMembers& Members, const char* Name)
{
    const auto It = Members.find(Name);
    return It != Members.end() && It->second.IsString ? It->second.Text : std::string();
}

int64_t IntegerMember(const TJsonMembers& Members, const char* Name, int64_t Default)
{
    const auto It = Members.find(Name);
    return It != Members.end() && It->second.IsInteger ? It->second.Integer : Default;
}

// A small number of the configuration: outside 0 to Max it reads as 0.
uint8_t SmallMember(const TJsonMembers& Members, const char* Name, int64_t Max)
{
    const int64_t Value = IntegerMember(Members, Name, 0);
    // The range is checked on the 64-bit value before the cast. With Max 6, a stored 9 gives 0,
    // and 256 also gives 0 by the check rather than by wrapping around.
    return Value >= 0 && Value <= Max ? uint8_t(Value) : 0;
}

// Json is inserted as it stands, so text values must go through Quoted first, while numbers may
// come straight from to_string. First leaves out the comma that separates a member from the one
// before.
std::string Member(const char* Name, const std::string& Json, bool First = false)
{
    return std::string(First ? "" : ",") + QuoteJsonString(Name) + ":" + Json;
}

std::string Quoted(const std::string& Text)
{
    return QuoteJsonString(Text);
}

// A source's configuration is read and written under the source's lock: the owner reads it on
// the main thread while the source's own thread may change it.
void LoadLocked(platform::TCriticalSection& Lock, TBaseConfig& Config, const std::string& Text)
{
    // The lock also covers the secrets' cached texts, because both Load and Save of a
    // configuration can change them.
    platform::TCriticalSectionGuard Guard(Lock);
    Config.Load(Text);
}

std::string SaveLocked(platform::TCriticalSection& Lock, TBaseConfig& Config)
{
    platform::TCriticalSectionGuard Guard(Lock);
    return Config.Save();
}

} // namespace

// ---- secrets -----------------------------------------------------------------------------------

TProtectedSecret::~TProtectedSecret()
{
    WipeString(FClear);
}

std::string TProtectedSecret::Load(const std::string& Stored)
{
    std::string Clear;
    // The old clear value is wiped before anything else, so it does not outlive the load even when
    // the new text fails to unprotect.
    WipeString(FClear);
    if (GetDataProtector().Unprotect(Stored, Clear)) {
        FClear = Clear;
        // Keeping the stored text beside its clear value lets the next Save return exactly this
        // text, and the adapter's stored name stays the same.
        FProtected = Stored;
        FValid = true;
    } else {
        Clear = Stored;
        FProtected.clear();
        // With FValid false the next Save protects the value even if it equals FClear, which is
        // empty at this point.
        FValid = false;
    }
    return Clear;
}

std::string TProtectedSecret::Save(const std::string& Clear)
{
    // Only a changed or not yet protected value reaches the protector. Loading a stored text and
    // saving the same clear value returns that stored text; saving another value makes a new one,
    // which later saves then repeat.
    if (!FValid || FClear != Clear) {
        WipeString(FClear);
        FProtected = GetDataProtector().Protect(Clear);
        FClear = Clear;
        FValid = true;
    }
    return FProtected;
}

// ---- configurations ----------------------------------------------------------------------------

std::string TSNMPConfig::Save()
{
    const TCommInfo& I = CommInfo;
    // The order of the members is part of the result, because the text serves as a name: writing
    // the same values in another order would give a different adapter name.
    std::string Text = "{" + Member("wanifname", Quoted(WanIfName), true) + Member("target", Quoted(I.Host)) +
                       Member("version", std::to_string(I.Version));
    // Only the credentials that the version uses are written. A version 3 configuration therefore
    // stores no community, and a version 2 configuration stores no user name or passwords.
    if (I.Version == 1 || I.Version == 2) Text += Member("community", Quoted(FCommunity.Save(I.Community)));
    if (I.Version == 3) {
        Text += Member("username", Quoted(I.UserName));
        Text += Member("authpass", Quoted(FAuthPass.Save(I.AuthPass)));
        Text += Member("privpass", Quoted(FPrivPass.Save(I.PrivPass)));
        Text += Member("authpriv", std::to_string(I.SecLevel)) + Member("authtype", std::to_string(I.AuthAlg)) +
                Member("privtype", std::to_string(I.PrivAlg));
    }
    return Text + "}";
}

void TSNMPConfig::Load(const std::string& Text)
{
    TJsonMembers Members;
    if (!ReadConfigObject(Text, Members)) return;
    // The new settings are gathered in a fresh object, so fields that the text does not give fall
    // back to their defaults instead of keeping values of the previous configuration.
    TCommInfo I;
    I.Host = StringMember(Members, "target");
    const int64_t Version = IntegerMember(Members, "version", 1);
    // A version that does not fit 32 bits becomes 1, like a missing one. Other unknown versions,
    // such as 4, are kept, but no credentials are loaded for them.
    I.Version = Version >= INT32_MIN && Version <= INT32_MAX ? int32_t(Version) : 1;
    if (I.Version == 1 || I.Version == 2) I.Community = FCommunity.Load(StringMember(Members, "community"));
    if (I.Version == 3) {
        I.UserName = StringMember(Members, "username");
        I.AuthPass = FAuthPass.Load(StringMember(Members, "authpass"));
        I.PrivPass = FPrivPass.Load(StringMember(Members, "privpass"));
        I.SecLevel = SmallMember(Members, "authpriv", 2);
        // Auto is resolved before a configuration is stored; a stored Auto reads as the first one.
        I.AuthAlg = SmallMember(Members, "authtype", 6);
        if (I.AuthAlg == AuthAlgAuto) I.AuthAlg = 0;
        I.PrivAlg = SmallMember(Members, "privtype", 7);
        if (I.PrivAlg == PrivAlgAuto) I.PrivAlg = 0;
    }
    CommInfo = I;
    WanIfName = StringMember(Members, "wanifname");
    // CommInfo holds its own copy by now; these calls clear the clear-text secrets left in the
    // local object.
    WipeString(I.AuthPass);
    WipeString(I.PrivPass);
    WipeString(I.Community);
}

std::string TSNMPConfig::ToString() const
{
    return CommInfo.Host + " " + WanIfName;
}

// The fixed order, udn and then name, keeps the text stable. After FindService has taken over a
// new UDN, the text differs from the stored one.
std::string TUPnPConfig::Save()
{
    return "{" + Member("udn", Quoted(UDN), true) + Member("name", Quoted(Name)) + "}";
}

void TUPnPConfig::Load(const std::string& Text)
{
    TJsonMembers Members;
    if (!ReadConfigObject(Text, Members)) return;
    UDN = StringMember(Members, "udn");
    Name = StringMember(Members, "name");
}

// ---- SNMP source -------------------------------------------------------------------------------

TSNMPDevice::TSNMPDevice(std::unique_ptr<TSnmpQuery> AQuery)
    : FQuery(AQuery ? std::move(AQuery) : std::make_unique<TSnmpQuery>())
{}

TSNMPDevice::~TSNMPDevice()
{
    // The source's thread runs Poll on members of this class, so it has to end here, before FQuery
    // and FConfig are destroyed; the base class destructor would run too late.
    TerminateAndWait();
}

void TSNMPDevice::Poll()
{
    TCommInfo Info;
    std::string WanIfName;
    {
        // The settings are copied so that the lock is free during the request. A slow router then
        // does not hold up the main thread in GetConfig or GetText.
        platform::TCriticalSectionGuard Guard(Lock());
        Info = FConfig.CommInfo;
        WanIfName = FConfig.WanIfName;
    }
    FQuery->SetCommInfo(Info);
    // The query has taken what it needs, so the local clear-text secrets are wiped before the
    // network is used, whatever the read then does.
    WipeString(Info.AuthPass);
    WipeString(Info.PrivPass);
    WipeString(Info.Community);
    // A router that does not answer is a second without data, not a failed source.
    TDeviceSample Sample;
    if (FQuery->ReadCounters(WanIfName, Sample)) PublishSample(Sample);
}

void TSNMPDevice::SetConfig(const std::string& Config)
{
    LoadLocked(Lock(), FConfig, Config);
}

std::string TSNMPDevice::GetConfig()
{
    return SaveLocked(Lock(), FConfig);
}

std::string TSNMPDevice::GetText()
{
    platform::TCriticalSectionGuard Guard(Lock());
    return FConfig.ToString();
}

// ---- UPnP source -------------------------------------------------------------------------------

TUPnPDevice::TUPnPDevice(TUPnPServicesSource Services) : FServices(std::move(Services))
{
    // One client serves all polls, so an open connection to the gateway can be used again. The
    // limits keep a slow gateway from holding a query for long; a body may have at most 1024 *
    // 1024 = 1048576 bytes.
    FHttp.KeepAlive = true;
    FHttp.IoTimeout = 1000;
    FHttp.ConnectTimeout = 1000;
    FHttp.TotalTimeout = 2000;
    FHttp.MaxBodySize = 1048576;
    if (!FServices) FServices = []() -> TUPnPServiceRoot& { return GetUPnPDiscovery().Services(); };
}

TUPnPDevice::~TUPnPDevice()
{
    TerminateAndWait();
}

bool TUPnPDevice::FindService(TUPnPServiceItem& Service)
{
    std::string Udn, Name;
    {
        // This lock is released before the discovery's lists are locked. Further down it is taken
        // again inside the lists' lock, so the order is lists first, then source; code that takes
        // both must keep it.
        platform::TCriticalSectionGuard Guard(Lock());
        Udn = FConfig.UDN;
        Name = FConfig.Name;
    }
    TUPnPServiceRoot& Root = FServices();
    TUPnPServiceRootLock RootGuard(Root);
    for (const auto& [Usn, List] : Root) {
        TUPnPServiceItem* Item = nullptr;
        if (List->TryGetValue(Udn, Item)) {
            // The entry is copied while the lists are locked, so Poll can query the service after
            // the lock is gone, even if discovery changes its lists meanwhile.
            Service = *Item;
            return true;
        }
    }
    // The gateway may come back under another UDN; its name finds it, and the changed
    // configuration makes the owner store the new UDN.
    for (const auto& [Usn, List] : Root)
        for (const auto& [ItemUdn, Item] : *List)
            if (Item->FriendlyName == Name) {
                platform::TCriticalSectionGuard Guard(Lock());
                FConfig.UDN = ItemUdn;
                // Adopting the UDN yields no service yet. This poll publishes nothing, and the
                // next one finds the gateway by its new UDN in the first loop.
                return false;
            }
    return false;
}

void TUPnPDevice::Poll()
{
    TUPnPServiceItem Service;
    if (!FindService(Service)) return;
    uint64_t Received = 0, Sent = 0;
    if (!Service.QueryValue(FHttp, "TotalBytesReceived", Received) ||
        !Service.QueryValue(FHttp, "TotalBytesSent", Sent))
        throw platform::EAbort("Operation aborted");
    TDeviceSample Sample = MakeDeviceSample(ckUnknownWidth, Received, Sent);
    // FNextPacketQuery starts at 0, so the first poll asks for packets. After a failure at tick
    // 100000 the next attempt comes at 160000, and the polls between publish bytes only.
    if (platform::GetTickCount64Ms() >= FNextPacketQuery) {
        uint64_t PacketsIn = 0, PacketsOut = 0;
        try {
            Sample.HasPackets = Service.QueryValue(FHttp, "TotalPacketsReceived", PacketsIn) &&
                                Service.QueryValue(FHttp, "TotalPacketsSent", PacketsOut);
        } catch (const std::exception&) {
            // Packet counters are optional; their failure only costs the packet counts.
            Sample.HasPackets = false;
        }
        if (Sample.HasPackets) {
            Sample.PacketsIn = PacketsIn;
            Sample.PacketsOut = PacketsOut;
        } else {
            FNextPacketQuery = platform::GetTickCount64Ms() + PacketRetryMs;
        }
    }
    PublishSample(Sample);
}

void TUPnPDevice::SetConfig(const std::string& Config)
{
    LoadLocked(Lock(), FConfig, Config);
}

std::string TUPnPDevice::GetConfig()
{
    return SaveLocked(Lock(), FConfig);
}

std::string TUPnPDevice::GetText()
{
    platform::TCriticalSectionGuard Guard(Lock());
    return FConfig.Name;
}

// ---- applications source -----------------------------------------------------------------------

TProcessDevice::TProcessDevice(TProcessCollectorFactory Create) : FCreateCollector(std::move(Create))
{
    if (!FCreateCollector) FCreateCollector = [] { return TProcessCollector::CreatePlatform(); };
    // The table is shared by the whole process, so what an earlier source left in it is cleared
    // before a collector can add to it.
    ProcessTrack().Clear();
    if (IsCollectingInstance())
        CreateCollector();
    else
        FCollectorPending = true;
}

TProcessDevice::~TProcessDevice()
{
    TerminateAndWait();
    // The order matters: first the thread that calls Tick ends, then the collector goes, and only
    // then is the table it fills cleared.
    FCollector.reset();
    ProcessTrack().Clear();
}

void TProcessDevice::CreateCollector()
{
    try {
        FCollector = FCreateCollector();
    } catch (const std::exception&) {
        // Without the driver there is nothing to collect; each poll then reports the failure.
        FCollector.reset();
    }
}

void TProcessDevice::Poll()
{
    if (!IsCollectingInstance()) return;
    if (FCollectorPending) {
        // The mark is cleared before the attempt, so creation is tried once and a failure is not
        // repeated every second.
        FCollectorPending = false;
        CreateCollector();
    }
    if (!FCollector) throw platform::EAbort("Operation aborted");
    // Tick comes first so that the traffic it brings in is part of the second that
    // AddConnectionSeconds closes. The published values are running totals, not the amounts of
    // this second.
    FCollector->Tick();
    AddConnectionSeconds();
    PublishSample(MakeDeviceSample(ck64Bit, FSumIn, FSumOut));
}

// The flags change only when PROCESS does, so they are read again only when this connection
// changed a PROCESS row, or after ExcludedRefreshMs for the changes of other instances: a second
// without such a change runs no statement and leaves the database lock alone.
void TProcessDevice::RefreshExcluded()
{
    TTallyraDB& DB = GetDatabase();
    // The change count is taken before the rows are read. A change that arrives during the reading
    // then makes the counts differ at the next call and causes another reading.
    const uint64_t Changes = DB.ProcessTableChanges();
    const uint64_t Now = platform::GetTickCount64Ms();
    // FExcludedReads is 0 until the first reading, which forces it. After a reading at tick 5000
    // with an unchanged count, a call at 64999 returns here, while one at 65000 reads again, as
    // 60000 is no longer below the limit.
    if (FExcludedReads != 0 && Changes == FExcludedChanges && Now - FExcludedTick < ExcludedRefreshMs) return;
    std::unordered_set<std::string> Excluded;
    {
        TDBLock DBGuard(DB);
        // Declared after the guard, the closer is destroyed first, so the query is closed while
        // the database lock is still held.
        TQueryCloser Closer(DB);
        DB.Prepare("SELECT FILE_NAME, EXCLUDED FROM PROCESS");
        while (DB.Step())
            if (DB.ColumnBool(1)) Excluded.insert(DB.ColumnText(0));
    }
    // The members change only after the complete reading; if a statement throws, the previous set
    // stays in use and the next call tries again.
    FExcluded = std::move(Excluded);
    ++FExcludedReads;
    FExcludedChanges = Changes;
    FExcludedTick = Now;
}

void TProcessDevice::AddConnectionSeconds()
{
    // The flags are refreshed before the table is locked, so the database lock is not waited for
    // while the table is held.
    RefreshExcluded();
    TProcessTableLock Table(ProcessTrack());
    for (auto& [Number, Process] : Table.Processes()) {
        // An application's file name is set once, when the collector adds it.
        if (!Process.FileName.empty() && Process.ExcludedRead != FExcludedReads) {
            Process.Excluded = !FExcluded.empty() && FExcluded.contains(Process.FileName);
            Process.ExcludedRead = FExcludedReads;
        }
        uint64_t In = 0, Out = 0;
        for (auto& [Key, Connection] : Process.Connections) {
            uint64_t Received = 0, Sent = 0;
            // The second is closed for excluded applications too; only their sums are left out.
            // With 300 bytes received by one application and 200 by an excluded one, FSumIn grows
            // by 300.
            Connection.CloseSecond(Received, Sent);
            In += Received;
            Out += Sent;
        }
        if (!Process.Excluded) {
            FSumIn += In;
            FSumOut += Out;
        }
    }
}

void TProcessDevice::SetConfig(const std::string& Config)
{
    FConfigText = Config;
}

std::string TProcessDevice::GetConfig()
{
    return FConfigText;
}

void TProcessDevice::Reset()
{
    // FSumIn and FSumOut are kept, so the published totals do not jump back when the table is
    // emptied.
    ProcessTrack().Clear();
}

// ---- registration ------------------------------------------------------------------------------

void RegisterRemoteDevices()
{
    RegisterRemoteDeviceFactory(akSnmpRouter, [] { return std::make_unique<TSNMPDevice>(); });
    RegisterRemoteDeviceFactory(akUpnpRouter, [] { return std::make_unique<TUPnPDevice>(); });
    RegisterRemoteDeviceFactory(akApplications, [] { return std::make_unique<TProcessDevice>(); });
}

} // namespace tallyra

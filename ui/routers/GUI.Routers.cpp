/*
 * Turns the state of the router and SNMP dialogs into connection data and back, runs the queries
 * behind them and keeps the adapter list in step with their results. Settings travel from the
 * dialog values into a TCommInfo, through an exchange, and what was detected comes back into the
 * values. Exchanges pass through a replaceable runner, and queries and the UPnP discovery come
 * from replaceable sources, which are process-wide and fall back to the defaults while empty. An
 * SNMP router in the adapter list is identified by its Name, which is its whole configuration
 * text, so host and WAN interface are loaded from it whenever routers are compared.
 */
#include "GUI.Routers.h"

#include "Core.DB.h"
#include "Core.Lang.h"
#include "GUI.Common.h"
#include "GUI.HtmlError.h"
#include "General.NaturalSort.h"
#include "NetUtil.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

namespace tallyra {

namespace {

// Position → code of the two algorithm lists.
const uint8_t AuthCodes[] = {AuthAlgAuto, 0, 1, 5, 2, 3, 4};
const uint8_t PrivCodes[] = {PrivAlgAuto, 0, 1, 2, 3, 4, 5, 6};
// The elements are single bytes, so sizeof gives their number; a wider element type would break
// the clamps and searches that use it.
constexpr int AuthCount = sizeof AuthCodes;
constexpr int PrivCount = sizeof PrivCodes;

// Created on first use and empty until a factory is set; empty selects the plain TSnmpQuery.
TSnmpQueryFactory& QueryFactory()
{
    static TSnmpQueryFactory Factory;
    return Factory;
}

TSnmpRunner& Runner()
{
    static TSnmpRunner Current;
    return Current;
}

TUPnPRootSource& RootSource()
{
    static TUPnPRootSource Source;
    return Source;
}

// Needs Low <= High. A list position of -1 (nothing selected) becomes 0 with a Low of 0.
int Clamp(int Value, int Low, int High)
{
    return std::min(std::max(Value, Low), High);
}

// "%" in the translated first sentence is doubled: the joined text is the pattern.
[[noreturn]] void RaiseNotSupported(const std::string& First, const char* Protocol)
{
    std::string Pattern;
    for (const char C : Translate(First)) {
        Pattern += C;
        if (C == '%') Pattern += '%';
    }
    // Only this sentence keeps a live placeholder: its %s takes Protocol, while a "5%" in the
    // first one has become "5%%" and prints as "5%".
    Pattern = JoinSentences(Pattern, Translate("Your router probably does not support the %s protocol, which is "
                                               "required for this feature."));
    throw EFormattedError::CreateFmt(Pattern, std::string(Protocol));
}

// The text is used as it is and not as a pattern, so a "%" in it needs no doubling.
[[noreturn]] void RaiseAlone(const std::string& Text)
{
    const std::string Message = Translate(Text);
    throw EFormattedError(Message, TextToHtml(Message));
}

} // namespace

// ---- The SNMP settings -------------------------------------------------------------------------

const std::vector<std::string>& SnmpAuthTypeItems()
{
    // The order must match AuthCodes, position by position: "SHA224" is at position 3, where
    // AuthCodes holds 5, and "SHA256" at 4 has code 2.
    static const std::vector<std::string> Items = {"Auto", "MD5", "SHA1", "SHA224", "SHA256", "SHA384", "SHA512"};
    return Items;
}

const std::vector<std::string>& SnmpPrivTypeItems()
{
    // Must keep the order and length of PrivCodes, as the two are linked by position alone.
    static const std::vector<std::string> Items = {"Auto",    "DES",     "3DES",      "AES",
                                                   "AES-192", "AES-256", "AES-192-B", "AES-256-B"};
    return Items;
}

const std::vector<std::string>& SnmpSecurityLevelItems()
{
    static const std::vector<std::string> Items = {"No authentication, no privacy (noAuthNoPriv)",
                                                   "Authentication only (authNoPriv)",
                                                   "Authentication and privacy (authPriv)"};
    return Items;
}

uint8_t AuthCodeAtPosition(int Position)
{
    return AuthCodes[Clamp(Position, 0, AuthCount - 1)];
}

uint8_t PrivCodeAtPosition(int Position)
{
    return PrivCodes[Clamp(Position, 0, PrivCount - 1)];
}

int AuthPositionOfCode(uint8_t Code)
{
    for (int i = 0; i < AuthCount; ++i)
        if (AuthCodes[i] == Code) return i;
    return -1;
}

int PrivPositionOfCode(uint8_t Code)
{
    for (int i = 0; i < PrivCount; ++i)
        if (PrivCodes[i] == Code) return i;
    return -1;
}

// Fills the values from stored connection data. A version above 3 leaves the page as it was, and 0
// counts as SNMPv1.
void SetSnmpValues(TSnmpSettingsValues& Values, const TCommInfo& Info)
{
    Values.Host = Info.Host;
    if (Info.Version < 2)
        Values.Page = spV1;
    else if (Info.Version == 2)
        Values.Page = spV2c;
    else if (Info.Version == 3)
        Values.Page = spV3;
    // Both pages get the community, so it is still there when the user switches between SNMPv1 and
    // SNMPv2c.
    Values.CommunityV1 = Info.Community;
    Values.CommunityV2 = Info.Community;
    Values.UserName = Info.UserName;
    Values.AuthPass = Info.AuthPass;
    Values.PrivPass = Info.PrivPass;
    SetSnmpAlgorithms(Values, Info.SecLevel, Info.AuthAlg, Info.PrivAlg);
}

// Takes over only the fields of the chosen page: a user name typed on the SNMPv3 page does not get
// into an SNMPv1 result.
TCommInfo GetSnmpValues(const TSnmpSettingsValues& Values)
{
    TCommInfo Info;
    Info.Host = Values.Host;
    Info.Community.clear();
    // Replaces whatever a fresh TCommInfo starts with, so the SNMPv1 and SNMPv2c results have code
    // 0 for both algorithms.
    Info.AuthAlg = 0;
    Info.PrivAlg = 0;
    switch (Values.Page) {
    case spV1:
        Info.Version = 1;
        Info.Community = Values.CommunityV1;
        break;
    case spV2c:
        Info.Version = 2;
        Info.Community = Values.CommunityV2;
        break;
    default:
        Info.Version = 3;
        Info.UserName = Values.UserName;
        Info.AuthPass = Values.AuthPass;
        Info.PrivPass = Values.PrivPass;
        Info.SecLevel = static_cast<uint8_t>(Clamp(Values.SecLevel, 0, 2));
        Info.AuthAlg = AuthCodeAtPosition(Values.AuthType);
        Info.PrivAlg = PrivCodeAtPosition(Values.PrivType);
        break;
    }
    return Info;
}

void SetSnmpAlgorithms(TSnmpSettingsValues& Values, uint8_t Level, uint8_t AuthCode, uint8_t PrivCode)
{
    // A level above 2 has no list position and leaves the selection alone, like an unknown
    // algorithm code below.
    if (Level <= 2) Values.SecLevel = Level;
    if (const int P = AuthPositionOfCode(AuthCode); P >= 0) Values.AuthType = P;
    if (const int P = PrivPositionOfCode(PrivCode); P >= 0) Values.PrivType = P;
}

TSnmpV3Enabled SnmpV3EnabledAt(int SecLevel)
{
    // Level 0 enables neither, 1 only authentication, 2 both.
    return {SecLevel > 0, SecLevel > 1};
}

TSnmpQueryFactory SetSnmpQueryFactory(TSnmpQueryFactory Factory)
{
    // After the swap the parameter holds the previous factory, which the caller can pass back
    // later to restore it.
    std::swap(QueryFactory(), Factory);
    return Factory;
}

std::unique_ptr<TSnmpQuery> NewSnmpQuery()
{
    return QueryFactory() ? QueryFactory()() : std::make_unique<TSnmpQuery>();
}

TSnmpRunner SetSnmpRunner(TSnmpRunner Runner)
{
    // The parameter hides the function of the same name, hence the qualified call.
    std::swap(tallyra::Runner(), Runner);
    return Runner;
}

bool RunSnmpExchange(const std::function<bool()>& Exchange)
{
    return Runner() ? Runner()(Exchange) : RunSnmpExchangeWaiting(Exchange);
}

bool RunSnmpExchange(TSnmpQuery& Query, const std::function<bool()>& Exchange, const TSnmpCancelCheck& Cancel)
{
    if (!Cancel) return RunSnmpExchange(Exchange);
    // Set on the main thread, read by the client on the exchange's thread.
    std::atomic<bool> Cancelled{false};
    // A reference into the query's client: the check is replaced for this one exchange and put
    // back afterwards.
    std::function<bool()>& ClientCheck = Query.Client().CancelRequested;
    const std::function<bool()> Saved = std::exchange(ClientCheck, [&Cancelled] { return Cancelled.load(); });
    // Has to run on every way out: the temporary check refers to the local Cancelled, which is
    // gone once this function returns.
    const auto Restore = [&] { ClientCheck = Saved; };
    // Once Cancel has answered true it is not asked again; the flag stays set and the client sees
    // it on its next check.
    const TSnmpCancelCheck Poll = [&] {
        if (!Cancelled && Cancel()) Cancelled = true;
        return Cancelled.load();
    };
    try {
        const bool Result = Runner() ? Runner()(Exchange) : RunSnmpExchangeWaiting(Exchange, Poll);
        Restore();
        // A cancelled exchange counts as failed even if it completed before the client noticed.
        return Result && !Cancelled;
    } catch (...) {
        Restore();
        throw;
    }
}

bool DetectSnmpAlgorithms(TSnmpQuery& Query, TSnmpSettingsValues& Values)
{
    Query.SetCommInfo(GetSnmpValues(Values));
    // Nothing to detect: Values stay untouched and no request is sent.
    if (!Query.CommInfo().NeedsProbe()) return true;
    if (!RunSnmpExchange([&Query] { return Query.ProbeAlgorithms(); })) {
        ShowErrorFmt(Translate("Could not detect the SNMPv3 algorithms on %s. Check the user name and passwords."),
                     Values.Host);
        return false;
    }
    const TCommInfo& Found = Query.CommInfo();
    // Only the level and the algorithms come back; host, user name and passwords stay as entered.
    SetSnmpAlgorithms(Values, Found.SecLevel, Found.AuthAlg, Found.PrivAlg);
    return true;
}

bool TestSnmpConnection(TSnmpSettingsValues& Values)
{
    const std::unique_ptr<TSnmpQuery> Query = NewSnmpQuery();
    if (!DetectSnmpAlgorithms(*Query, Values)) return false;
    // Values now hold the detected algorithms, so the test uses exactly what the dialog shows.
    Query->SetCommInfo(GetSnmpValues(Values));
    std::vector<std::string> Lines;
    if (!RunSnmpExchange([&] { return Query->GetSystemInfo(Lines); })) {
        ShowError(Translate("Connection error"));
        return false;
    }
    std::string Text;
    for (const std::string& Line : Lines) Text += (Text.empty() ? "" : "\r\n") + Line;
    ShowInfo(Text);
    return true;
}

// ---- The router selection ----------------------------------------------------------------------

bool QuerySnmpWanInterfaces(TSnmpQuery& Query, TCommInfo& CommInfo, const std::string& Target,
                            std::vector<std::string>& Names, const TSnmpCancelCheck& Cancel)
{
    // Set before the first try, so the target is kept on failure too. The tries change only the
    // copy, so a version that got no answer never reaches CommInfo.
    CommInfo.Host = Target;
    TCommInfo Work = CommInfo;
    std::vector<std::string> Found;
    for (bool Retried = false;; Retried = true) {
        Query.SetCommInfo(Work);
        if (RunSnmpExchange(
                Query, [&] { return Query.GetInterfaces(Found); }, Cancel))
            break;
        // With version 2 configured, a failure leads to one try with 1, and a second failure ends
        // the loop; 1 goes to 2 in the same way. SNMPv3 gives up after its first failure, and
        // Cancel is asked again so that a closed dialog starts no retry.
        if (Retried || Work.Version == 3 || (Cancel && Cancel())) return false;
        Work.Version = Work.Version == 2 ? 1 : 2;
    }
    CommInfo = Work;
    // Names that compare as equal keep the order in which they were found.
    std::stable_sort(Found.begin(), Found.end(),
                     [](const std::string& A, const std::string& B) { return NaturalCompare(A, B) < 0; });
    Names = std::move(Found);
    return true;
}

int SnmpWanSelection(const std::vector<std::string>& Names, const std::string& Wanted, bool Editing)
{
    const auto It = std::find(Names.begin(), Names.end(), Wanted);
    if (It != Names.end()) return static_cast<int>(It - Names.begin());
    // For Names {"eth0", "wan"} and Wanted "ppp0", a new router gets 0, but an edit gets -1, so
    // that it does not silently move to another interface.
    return Editing || Names.empty() ? -1 : 0;
}

TUPnPRootSource SetUPnPRootSource(TUPnPRootSource Source)
{
    std::swap(RootSource(), Source);
    return Source;
}

TUPnPServiceRoot& UPnPRoot()
{
    return RootSource() ? RootSource()() : GetUPnPDiscovery().Services();
}

bool UPnPFoundNothing(TUPnPServiceRoot& Root)
{
    // Held until the count has been read, as are the locks in the two listings below, which copy
    // the strings they return and so leave nothing that depends on the lock.
    TUPnPServiceRootLock Guard(Root);
    return Root.Count() == 0;
}

std::vector<TUPnPGateway> ListUPnPGateways(TUPnPServiceRoot& Root)
{
    std::vector<TUPnPGateway> Gateways;
    TUPnPServiceRootLock Guard(Root);
    // A UDN found under several entries is listed once for each of them.
    for (const auto& [Usn, List] : Root)
        for (const auto& [Udn, Item] : *List) Gateways.push_back({Udn, Item->FriendlyName});
    return Gateways;
}

std::vector<std::string> ListUPnPWanServices(TUPnPServiceRoot& Root, const std::string& Udn)
{
    std::vector<std::string> Services;
    TUPnPServiceRootLock Guard(Root);
    for (const auto& [Usn, List] : Root) {
        TUPnPServiceItem* Item = nullptr;
        if (!List->TryGetValue(Udn, Item)) continue;
        // "urn:upnp-org:serviceId:WANIPConn1" gives "WANIPConn1"; an identifier without a colon is
        // taken whole.
        const size_t Colon = Item->ServiceId.rfind(':');
        Services.push_back(Colon == std::string::npos ? Item->ServiceId : Item->ServiceId.substr(Colon + 1));
    }
    return Services;
}

bool GetKnownCommInfo(const TAdapterListEx& List, const std::string& Host, TCommInfo& Info)
{
    const TAdapterItemEx* Item = List.FindRouter(Host, "", LoadSnmpRouterTarget, nullptr);
    if (!Item) return false;
    TSNMPConfig Config;
    Config.Load(Item->Name);
    Info = Config.CommInfo;
    return true;
}

std::string FirstIPv4DefaultGateway()
{
    const std::unique_ptr<TIfList> List = CreateIfList();
    // The interfaces are searched in list order, and gateways of other address types are skipped.
    for (const auto& If : List->Items())
        for (const TIPAddr& Gateway : If->Gateways)
            if (Gateway.AddrType == atIPv4) return IPv4ToStr(Gateway.IPv4);
    return "";
}

void CheckRouterChoice(const TRouterChoice& Choice)
{
    if (Choice.Kind == rkSnmp) {
        // The count goes first, because an empty list has no selection either: count 0 with index
        // -1 blames the missing protocol support, count 3 with index -1 only asks for an
        // interface.
        if (Choice.SnmpWanCount == 0) RaiseNotSupported("Router interface cannot be empty", "SNMP");
        if (Choice.SnmpWanIndex < 0) RaiseAlone("Router interface cannot be empty");
    } else if (Choice.Kind == rkUPnP) {
        if (Choice.UPnPTargetCount == 0) RaiseNotSupported("Gateway name cannot be empty", "UPnP");
        if (Choice.UPnPWanCount == 0) RaiseNotSupported("Gateway WAN interface cannot be empty", "UPnP");
    }
}

// ---- The adapters --------------------------------------------------------------------------

void LoadSnmpRouterTarget(const std::string& Name, std::string& Host, std::string& WanName)
{
    TSNMPConfig Config;
    Config.Load(Name);
    Host = Config.CommInfo.Host;
    WanName = Config.WanIfName;
}

TAdapterItemEx* FindDuplicateAdapter(const TAdapterListEx& List, const std::string& Name, uint8_t Kind,
                                     const TAdapterItemEx* Exclude)
{
    // SNMP routers are compared by target, not by text: two configurations that differ only in the
    // community are duplicates if host and WAN interface agree.
    if (Kind == akSnmpRouter) {
        std::string Host, WanName;
        LoadSnmpRouterTarget(Name, Host, WanName);
        return List.FindRouter(Host, WanName, LoadSnmpRouterTarget, Exclude);
    }
    for (const auto& Item : List.Items())
        if (Item.get() != Exclude && Item->Kind == Kind && Item->Name == Name) return Item.get();
    return nullptr;
}

std::vector<TAdapterItemEx*> ListedAdapters(const TAdapterListEx& List)
{
    // The pointers refer to entries of List and do not own them.
    std::vector<TAdapterItemEx*> Listed;
    for (const auto& Item : List.Items())
        if (Item->Kind != akApplications) Listed.push_back(Item.get());
    return Listed;
}

TAdapterActionStates AdapterActionStates(const TAdapterItemEx* Selected)
{
    // Without a selection all three actions are off.
    if (!Selected) return {};
    return {Selected->Kind == akSnmpRouter, true, Selected->Kind == akSnmpRouter || Selected->Kind == akUpnpRouter};
}

std::string AdapterDetailsText(const TAdapterItemEx& Item)
{
    std::string Address;
    if (!Item.GetAddressText(Address)) {
        // A router added or edited in the dialog runs only once the dialog closes with OK; its
        // configured target is known already.
        if (Item.Kind == akSnmpRouter) {
            TSNMPConfig Config;
            Config.Load(Item.Name);
            Address = Config.CommInfo.Host.empty() ? "" : Config.ToString();
        } else if (Item.Kind == akUpnpRouter) {
            TUPnPConfig Config;
            Config.Load(Item.Name);
            Address = Config.Name;
        }
        // Reached with an empty text by a router without a configured target, and by every other
        // kind that has no address now.
        if (Address.empty()) return "";
    }
    return FormatLabelValue(Item.Kind == akInterface ? "IP address" : "Name", Address);
}

TRouterEdit ApplyRouterEdit(TAdapterListEx& List, TAdapterItemEx& Item, const std::string& NewConfig,
                            TAdapterItemEx*& Duplicate)
{
    Duplicate = nullptr;
    if (NewConfig == Item.Name) return TRouterEdit::reUnchanged;
    // Item itself is excluded; otherwise an edit that changes just the community would find its
    // own entry as the duplicate.
    Duplicate = FindDuplicateAdapter(List, NewConfig, akSnmpRouter, &Item);
    if (Duplicate) return TRouterEdit::reDuplicate;
    // This and the old configuration must be read before Rename, which replaces Item.Name.
    const bool HadGraph = Item.HasGraph();
    TSNMPConfig Old;
    Old.Load(Item.Name);
    // The name counts as automatic if it equals the text built from the old configuration; only
    // then is the description rebuilt below.
    const bool AutomaticName = Item.GetDisplayName() == Old.ToString();
    Item.Rename(NewConfig);
    if (AutomaticName) {
        TSNMPConfig New;
        New.Load(NewConfig);
        Item.Description = New.ToString();
    }
    if (HadGraph) Item.ShowGraph();
    return TRouterEdit::reChanged;
}

TAdapterItemEx& AddRouterAdapter(TAdapterListEx& List, const std::string& Config, const std::string& Description,
                                 uint8_t Kind, bool& Added)
{
    // The existing entry is returned unchanged: the new Config and Description are dropped.
    if (TAdapterItemEx* Existing = FindDuplicateAdapter(List, Config, Kind, nullptr)) {
        Added = false;
        return *Existing;
    }
    auto Item = std::make_unique<TAdapterItemEx>();
    Item->Name = Config;
    Item->Description = Description;
    Item->Kind = Kind;
    Added = true;
    // Ownership passes to List; the caller gets a reference to the stored entry.
    return List.Add(std::move(Item));
}

void DeleteAdapter(TAdapterListEx& List, TAdapterItemEx& Item)
{
    // The row goes first: a delete that fails keeps the source listed, as it is still stored.
    {
        TTallyraDB& DB = GetDatabase();
        TDBLock Guard(DB);
        // Declared after the guard and so destroyed before it, while the database is still locked;
        // both are gone before the list changes.
        TQueryCloser Closer(DB);
        DB.Prepare("DELETE FROM ADAPTER WHERE NAME = :NAME");
        DB.BindTextByName("NAME", Item.Name);
        DB.ExecuteStatement();
    }
    List.Remove(Item);
}

} // namespace tallyra

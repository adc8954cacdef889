#pragma once
// What the adapters, router and SNMP settings dialogs decide, apart from their windows: the SNMP
// settings' lists and the connection data they stand for, the algorithm detection and the
// connection test, the router's WAN interfaces with the version retry, the UPnP gateways and
// their WAN services, the router's configuration text and the refusals of OK, and the adapter
// list's rules for duplicates, edits, additions and deletions. Every SNMP exchange waits at most
// a second (the query's own time-out).

#include "Core.RemoteDevices.h"
#include "GUI.Adapters.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tallyra {

// ---- The SNMP settings -------------------------------------------------------------------------

// The items of the two algorithm lists, by position.
const std::vector<std::string>& SnmpAuthTypeItems();
const std::vector<std::string>& SnmpPrivTypeItems();
const std::vector<std::string>& SnmpSecurityLevelItems();
// The code shown at a list position, the position clamped to the list.
uint8_t AuthCodeAtPosition(int Position);
uint8_t PrivCodeAtPosition(int Position);
// The position that shows a code; -1 for a code that is in no list.
int AuthPositionOfCode(uint8_t Code);
int PrivPositionOfCode(uint8_t Code);

enum TSnmpPage : int { spV1 = 0, spV2c = 1, spV3 = 2 };

// The dialog's controls as values.
struct TSnmpSettingsValues {
    std::string Host;
    int Page = spV1;
    std::string CommunityV1, CommunityV2, UserName, AuthPass, PrivPass;
    int SecLevel = 0; // position of the security level list
    int AuthType = 0; // position of the authentication list
    int PrivType = 0; // position of the privacy list
};

void SetSnmpValues(TSnmpSettingsValues& Values, const TCommInfo& Info);
TCommInfo GetSnmpValues(const TSnmpSettingsValues& Values);
// A code in no list leaves that list's position as it was.
void SetSnmpAlgorithms(TSnmpSettingsValues& Values, uint8_t Level, uint8_t AuthCode, uint8_t PrivCode);

// Which SNMPv3 controls take input at a security level.
struct TSnmpV3Enabled {
    bool Auth = false;
    bool Priv = false;
};
TSnmpV3Enabled SnmpV3EnabledAt(int SecLevel);

// Where the dialogs get their queries; tests give one whose client reaches a local agent.
using TSnmpQueryFactory = std::function<std::unique_ptr<TSnmpQuery>()>;
TSnmpQueryFactory SetSnmpQueryFactory(TSnmpQueryFactory Factory);
std::unique_ptr<TSnmpQuery> NewSnmpQuery();

// Asked on the main thread while an exchange runs: true ends it (the dialog was closed or cancelled).
using TSnmpCancelCheck = std::function<bool()>;
// How a dialog runs a blocking exchange: by default on the calling thread; the windows run it on a
// worker while their message loop goes on. Cancel is empty or polled between messages. Returns the
// previous runner.
using TSnmpRunner = std::function<bool(const std::function<bool()>& Exchange)>;
TSnmpRunner SetSnmpRunner(TSnmpRunner Runner);
bool RunSnmpExchange(const std::function<bool()>& Exchange);
// With Cancel the window stays responsive: a true from Cancel ends the query's request at once
// (the client's cancel, soCancelled) and the exchange fails.
bool RunSnmpExchange(TSnmpQuery& Query, const std::function<bool()>& Exchange, const TSnmpCancelCheck& Cancel);
// The platform's runner: under the wait cursor; on Windows on a worker thread while the message
// loop goes on (the heartbeat included). Without Cancel the active window takes no input; with it
// the window stays usable and Cancel is polled between messages. Exceptions of the exchange reach
// the caller.
bool RunSnmpExchangeWaiting(const std::function<bool()>& Exchange, const TSnmpCancelCheck& Cancel = nullptr);
// Waits under the wait cursor; on Windows with the message loop going on.
void WaitWithMessages(uint64_t Ms);

// Resolves algorithms left on Auto; on success the detected ones are shown in Values. A failure
// has been told in an error box naming the host.
bool DetectSnmpAlgorithms(TSnmpQuery& Query, TSnmpSettingsValues& Values);
// Detection, then the router's system texts in an information box, one per line, or "Connection
// error". False when either failed.
bool TestSnmpConnection(TSnmpSettingsValues& Values);

// ---- The router selection ----------------------------------------------------------------------

// Lists the up interfaces of the router at Target, with SNMPv1 and SNMPv2c each tried once
// (SNMPv3 only as configured). On success CommInfo takes the target and the version that
// answered and Names the interfaces in natural order. On failure CommInfo keeps the target and
// Names stays as it was.
// A Cancel that holds also ends the retry.
bool QuerySnmpWanInterfaces(TSnmpQuery& Query, TCommInfo& CommInfo, const std::string& Target,
                            std::vector<std::string>& Names, const TSnmpCancelCheck& Cancel = nullptr);
// The index to select among Names: the wanted one, else the first (none when editing).
int SnmpWanSelection(const std::vector<std::string>& Names, const std::string& Wanted, bool Editing);

struct TUPnPGateway {
    std::string Udn;
    std::string Name;
};
// The discovery the router dialog lists; by default the process-wide one, started on first use.
using TUPnPRootSource = std::function<TUPnPServiceRoot&()>;
TUPnPRootSource SetUPnPRootSource(TUPnPRootSource Source);
TUPnPServiceRoot& UPnPRoot();
// How long a new router's dialog gives a discovery that has found nothing yet, from its creation.
constexpr uint64_t UPnPFirstAnswerMs = 3000;
bool UPnPFoundNothing(TUPnPServiceRoot& Root);

// Every gateway device of every discovery entry, in the discovery's order.
std::vector<TUPnPGateway> ListUPnPGateways(TUPnPServiceRoot& Root);
// The identifiers (after their last colon) of the WAN services of the gateway with that UDN.
std::vector<std::string> ListUPnPWanServices(TUPnPServiceRoot& Root, const std::string& Udn);

// The connection data of the last SNMP router of the list with that host (any, when empty).
bool GetKnownCommInfo(const TAdapterListEx& List, const std::string& Host, TCommInfo& Info);
// The first IPv4 default gateway of the computer's interfaces; empty when none.
std::string FirstIPv4DefaultGateway();

constexpr int rkNone = 0;
constexpr int rkSnmp = akSnmpRouter;
constexpr int rkUPnP = akUpnpRouter;

// What OK on the router dialog checks, raising EFormattedError with the message to show.
struct TRouterChoice {
    int Kind = rkNone;
    int SnmpWanCount = 0;
    int SnmpWanIndex = -1;
    int UPnPTargetCount = 0;
    int UPnPWanCount = 0;
};
void CheckRouterChoice(const TRouterChoice& Choice);

// ---- The adapters --------------------------------------------------------------------------

// The host and WAN interface of an SNMP router's configuration text.
void LoadSnmpRouterTarget(const std::string& Name, std::string& Host, std::string& WanName);
// Another entry that monitors the same router: for SNMP the same target and WAN interface, for
// other kinds the same Name (exactly).
TAdapterItemEx* FindDuplicateAdapter(const TAdapterListEx& List, const std::string& Name, uint8_t Kind,
                                     const TAdapterItemEx* Exclude);
// The sources the dialog lists: all but the applications, in list order.
std::vector<TAdapterItemEx*> ListedAdapters(const TAdapterListEx& List);

struct TAdapterActionStates {
    bool Edit = false;
    bool Rename = false;
    bool Delete = false;
};
TAdapterActionStates AdapterActionStates(const TAdapterItemEx* Selected);
// The details line of a selected source; empty when its address cannot be had.
std::string AdapterDetailsText(const TAdapterItemEx& Item);

enum class TRouterEdit : uint8_t { reUnchanged, reDuplicate, reChanged };
// Steps 2 to 5 of an SNMP router's edit: the new configuration replaces the item's name (in the
// database too) unless it is the same or another entry (Duplicate) monitors that router; an
// automatic description follows the new configuration, a name the user gave stays.
TRouterEdit ApplyRouterEdit(TAdapterListEx& List, TAdapterItemEx& Item, const std::string& NewConfig,
                            TAdapterItemEx*& Duplicate);
// A new router's entry, inactive, at the end of the list; an entry already monitoring that
// router is returned instead (Added false).
TAdapterItemEx& AddRouterAdapter(TAdapterListEx& List, const std::string& Config, const std::string& Description,
                                 uint8_t Kind, bool& Added);
// Removes the entry and its row of ADAPTER, whose usage rows go with it.
void DeleteAdapter(TAdapterListEx& List, TAdapterItemEx& Item);

} // namespace tallyra

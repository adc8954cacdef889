/*
 * Keeps a tree of open connections in step with a table that is read again and again. Setup has to
 * come first, since it stores the tree and installs the handlers; until then Refresh does nothing.
 * Refresh compares the new table with FNodes, which maps each connection to its node, while the
 * node's value is a pointer to a heap item holding the row and its rates. The handlers take texts
 * and icons from that item, and the free handler deletes it.
 */
#include "GUI.NetStat.List.h"

#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "Ramulo.Header.h"
#include "Rtl.Format.h"

#include <unordered_set>

namespace tallyra {

using namespace ramulo;

TRatePair ConnectionRates(const TProcessDict& Processes, const TNetStatItem& Row)
{
    // These are the IP protocol numbers, 6 for TCP and 17 for UDP, because the endpoint stores the
    // number and the row an enum.
    const uint8_t Protocol = Row.Protocol == npTCP ? 6 : 17;
    for (const auto& [Number, Process] : Processes) {
        if (Process->ProcessId != Row.ProcessId) continue;
        for (const auto& [Key, C] : Process->Connections) {
            const TConnectionEndpoint& E = C->Endpoint;
            // A tracked endpoint without a specific local address matches on the port alone; the
            // remote side has to agree in full.
            if ((E.LocalAddress.IsUnspecified() || TIPAddr::Equal(E.LocalAddress, Row.LocalAddr)) &&
                E.LocalPort == Row.LocalPort && TIPAddr::Equal(E.RemoteAddress, Row.RemoteAddr) &&
                E.RemotePort == Row.RemotePort && E.Protocol == Protocol)
                return {C->RecvRate(), C->SendRate()};
        }
        // The first process with the row's id settles the search, so a missing connection there
        // gives zero rates.
        return {};
    }
    return {};
}

std::string NetStatCellText(TNetStatColumn Column, const TNetStatItem& Row, const TRatePair& Rates)
{
    switch (Column) {
    case ncApplication:
        if (!Row.ModuleName.empty()) return Row.ModuleName;
        // Without a module name, process 420 reads "Unknown (0x1a4)" and process 0 reads "System".
        return Row.ProcessId != 0 ? platform::Format("%s (0x%x)", Translate("Unknown"), Row.ProcessId)
                                  : Translate("System");
    case ncProtocol:
        return Row.Protocol == npTCP ? "TCP" : "UDP";
    case ncLocalAddress:
        return Row.LocalText();
    case ncRemoteAddress:
        return Row.RemoteText();
    case ncState:
        return Row.StateText();
    case ncUpload:
        return GetFormatter().FormatSpeed(Rates.Send, "\u25B2", 1024);
    case ncDownload:
        return GetFormatter().FormatSpeed(Rates.Recv, "\u25BC", 1024);
    default:
        return {};
    }
}

TNetStatList::~TNetStatList()
{
    if (!FTree) return;
    // The tree may outlive the list inside its control: its rows and events go now.
    FTree->Clear();
    // This follows Clear because the items are deleted in this handler; detached earlier, they
    // would leak. The tree itself must still exist when the list is destroyed.
    FTree->OnFreeNode = nullptr;
    FTree->OnGetText = nullptr;
    FTree->OnGetImageIndex = nullptr;
}

void TNetStatList::Setup(TRamuloStringTree& Tree)
{
    FTree = &Tree;
    // Names and widths stand in the order of TNetStatColumn, since the handlers cast the tree's
    // column index straight to that enum.
    static const char* const Names[NetStatColumnCount] = {"Application", "Protocol", "Local Address", "Remote Address",
                                                          "State",       "Upload",   "Download"};
    static const int32_t Widths[NetStatColumnCount] = {132, 80, 140, 144, 96, 80, 80};
    auto& Columns = Tree.Header().Columns();
    for (int I = 0; I < NetStatColumnCount; ++I) {
        auto& Column = Columns.Add();
        Column.SetText(Translate(Names[I]));
        Column.SetWidth(Widths[I]);
    }
    Tree.Header().SetAutoSizeIndex(ncApplication);
    Tree.SetOptionFlags(55);
    Tree.OnFreeNode = [this](TRamuloBaseTree&, PRamuloNode Node) {
        delete Item(Node);
        // The value is zeroed so that a later Item call on this node returns null and not a
        // deleted pointer.
        FTree->SetNodeValue(Node, 0);
    };
    Tree.OnGetText = [this](TRamuloCustomStringTree&, PRamuloNode Node, TColumnIndex Column, TRamuloStringTextType,
                            std::string& Text) {
        if (const TNetStatItemEx* I = Item(Node); I && Column >= 0 && Column < NetStatColumnCount)
            Text = NetStatCellText(static_cast<TNetStatColumn>(Column), I->Item, I->Rates);
    };
    Tree.OnGetImageIndex = [this](TRamuloBaseTree&, PRamuloNode Node, TRamuloImageKind Kind, TColumnIndex Column, bool&,
                                  int32_t& Index) {
        const TNetStatItemEx* I = Item(Node);
        if (!I || (Kind != ikNormal && Kind != ikSelected)) return;
        if (Column == ncApplication && ProgramIcon)
            Index = ProgramIcon(I->Item.ModulePath);
        else if (Column == ncRemoteAddress)
            Index = FlagIndex(I->Item.RemoteAddr);
    };
}

TNetStatItemEx* TNetStatList::Item(PRamuloNode Node) const
{
    if (!Node || !FTree) return nullptr;
    return reinterpret_cast<TNetStatItemEx*>(static_cast<uintptr_t>(FTree->GetNodeValue(Node)));
}

int32_t TNetStatList::FlagIndex(const TIPAddr& Address)
{
    // Private and loopback addresses never reach the database.
    if (!CountryFlag || !Address.IsPublic()) return -1;
    const std::vector<uint8_t> Bytes = Address.ToBytes();
    const std::string Key(Bytes.begin(), Bytes.end());
    // Each address is looked up once and its answer kept, -1 included, so a refresh or repaint
    // costs no second lookup. ClearFlags has to run when CountryFlag could answer differently.
    auto Found = FFlags.find(Key);
    if (Found != FFlags.end()) return Found->second;
    const int32_t Index = CountryFlag(IPAddrToStr(Address));
    FFlags.emplace(Key, Index);
    return Index;
}

void TNetStatList::Refresh(const TNetStat& Table, const TRateSource& Rates)
{
    if (!FTree) return;
    FTree->BeginUpdate();
    // The new table goes into a set first, so checking each shown row below is a hash lookup and
    // not a scan of the table.
    std::unordered_set<TNetStatItem, TRowHash, TRowEqual> Seen;
    for (size_t I = 0; I < Table.Count(); ++I) Seen.insert(Table[I]);
    // Connections that ended, or changed (a new state is a new row).
    for (auto It = FNodes.begin(); It != FNodes.end();) {
        if (Seen.count(It->first)) {
            ++It;
            continue;
        }
        FTree->DeleteNode(It->second);
        // The erase returns the next valid iterator, so the loop advances either here or by the
        // increment above.
        It = FNodes.erase(It);
    }
    for (size_t I = 0; I < Table.Count(); ++I) {
        const TNetStatItem& Row = Table[I];
        const TRatePair Now = Rates ? Rates(Row) : TRatePair{};
        auto Found = FNodes.find(Row);
        if (Found != FNodes.end()) {
            TNetStatItemEx* Shown = Item(Found->second);
            // Only a row whose rates differ is repainted; idle connections cost nothing on the
            // screen.
            if (Shown && !(Shown->Rates == Now)) {
                Shown->Rates = Now;
                FTree->InvalidateNode(Found->second);
            }
            continue;
        }
        auto* Added = new TNetStatItemEx{Row, Now};
        const PRamuloNode Node = FTree->AddChild(nullptr, reinterpret_cast<uintptr_t>(Added));
        // Entering the node at once also covers equal rows within one table: the second finds this
        // node and updates it, and no duplicate appears.
        FNodes.emplace(Row, Node);
    }
    // The filter is applied again because rows added in this pass have not been through it yet.
    if (!FFilter.empty()) FTree->ApplyTextFilter(FFilter);
    FTree->EndUpdate();
}

void TNetStatList::SetFilterText(const std::string& Text)
{
    // The text is kept even without a tree, and Refresh applies it once there is one.
    FFilter = Text;
    if (FTree) FTree->ApplyTextFilter(Text);
}

const TNetStatItemEx* TNetStatList::Selected() const
{
    return FTree ? Item(FTree->GetFirstSelected()) : nullptr;
}

} // namespace tallyra

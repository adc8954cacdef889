#include "GUI.NetStat.List.h"

#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "General.NaturalSort.h"
#include "Ramulo.Header.h"
#include "Rtl.Format.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace tallyra {

using namespace ramulo;

namespace {
uint64_t RateKey(uint32_t ProcessId, uint16_t LocalPort, uint16_t RemotePort)
{
    return uint64_t(ProcessId) << 32 | uint32_t(LocalPort) << 16 | RemotePort;
}

uint64_t Mix(uint64_t H, uint64_t V)
{
    H ^= V + 0x9E3779B97F4A7C15ull + (H << 6) + (H >> 2);
    return H * 0xFF51AFD7ED558CCDull;
}

uint64_t AddrHash(uint64_t H, const TIPAddr& A)
{
    H = Mix(H, A.AddrType);
    if (A.AddrType == atIPv4) return Mix(H, A.IPv4);
    if (A.AddrType != atIPv6) return H;
    uint64_t Half[2];
    std::memcpy(Half, A.IPv6.Bytes, sizeof Half);
    return Mix(Mix(Mix(H, Half[0]), Half[1]), A.ScopeId);
}

// The list's key hash: the numbers of the row, without its texts (one process has one program)
// and without allocating, as every row is hashed every second. Equality decides, not the hash.
uint64_t RowHash(const TNetStatItem& Row)
{
    uint64_t H = Mix(0, uint64_t(Row.ProcessId) << 32 | uint32_t(Row.LocalPort) << 16 | Row.RemotePort);
    H = Mix(H, uint32_t(Row.Protocol) << 8 | Row.State);
    H = AddrHash(AddrHash(H, Row.LocalAddr), Row.RemoteAddr);
    return H ^ (H >> 29);
}
} // namespace

TConnectionRates::TConnectionRates(const TProcessDict& Processes)
{
    std::unordered_set<uint32_t> Taken;
    size_t Count = 0;
    for (const auto& [Number, Process] : Processes) Count += Process.Connections.size();
    FEntries.reserve(Count);
    for (const auto& [Number, Process] : Processes) {
        // Only the first process of an id answers for it.
        if (!Taken.insert(Process.ProcessId).second) continue;
        for (const auto& [Key, C] : Process.Connections) {
            const TConnectionEndpoint& E = C.Endpoint;
            FEntries.push_back({RateKey(Process.ProcessId, E.LocalPort, E.RemotePort),
                                0,
                                E.LocalAddress,
                                E.RemoteAddress,
                                E.Protocol,
                                {C.RecvRate(), C.SendRate()}});
        }
    }
    size_t Size = 16;
    while (Size < FEntries.size() * 2) Size *= 2;
    FSlots.assign(Size, 0);
    // From the last entry back, each put before the ones of its key: the chains keep the order.
    for (size_t I = FEntries.size(); I-- > 0;) {
        uint32_t& First = FSlots[Slot(FEntries[I].Key)];
        FEntries[I].Next = First;
        First = static_cast<uint32_t>(I + 1);
    }
}

size_t TConnectionRates::Slot(uint64_t Key) const
{
    const size_t Mask = FSlots.size() - 1;
    // The product's high half carries every bit of the key; its low bits would not.
    size_t At = size_t(Mix(0, Key) >> 32) & Mask;
    while (FSlots[At] != 0 && FEntries[FSlots[At] - 1].Key != Key) At = (At + 1) & Mask;
    return At;
}

TRatePair TConnectionRates::operator()(const TNetStatItem& Row) const
{
    const uint64_t Key = RateKey(Row.ProcessId, Row.LocalPort, Row.RemotePort);
    const uint8_t Protocol = Row.Protocol == npTCP ? 6 : 17;
    for (uint32_t At = FSlots[Slot(Key)]; At != 0; At = FEntries[At - 1].Next) {
        const TEntry& E = FEntries[At - 1];
        if ((E.Local.IsUnspecified() || TIPAddr::Equal(E.Local, Row.LocalAddr)) &&
            TIPAddr::Equal(E.Remote, Row.RemoteAddr) && E.Protocol == Protocol)
            return E.Rates;
    }
    return {};
}

std::string NetStatCellText(TNetStatColumn Column, const TNetStatItem& Row, const TRatePair& Rates)
{
    switch (Column) {
    case ncApplication:
        if (!Row.ModuleName.empty()) return Row.ModuleName;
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
    FTree->OnFreeNode = nullptr;
    FTree->OnGetText = nullptr;
    FTree->OnGetImageIndex = nullptr;
}

void TNetStatList::Setup(TRamuloStringTree& Tree)
{
    FTree = &Tree;
    static const char* const Names[NetStatColumnCount] = {"Application", "Protocol", "Local Address", "Remote Address",
                                                          "State",       "Upload",   "Download"};
    static const int32_t Widths[NetStatColumnCount] = {132, 80, 140, 144, 120, 80, 80};
    auto& Columns = Tree.Header().Columns();
    for (int I = 0; I < NetStatColumnCount; ++I) {
        auto& Column = Columns.Add();
        Column.SetText(Translate(Names[I]));
        Column.SetWidth(Widths[I]);
    }
    Tree.Header().SetAutoSizeIndex(ncApplication);
    Tree.SetOptionFlags(55);
    // The refresh sorts when its rows call for it: the tree would sort after every update.
    auto& Options = Tree.TreeOptions();
    Options.SetAutoOptions(Options.AutoOptions() - TRamuloAutoOptions{toAutoSort});
    Tree.OnFreeNode = [this](TRamuloBaseTree&, PRamuloNode Node) {
        TNetStatItemEx* I = Item(Node);
        // A node the tree frees by itself takes its key along.
        if (I) FNodes.erase(TRowKey{&I->Item, I->Hash});
        delete I;
        FOrder.clear();
        FTree->SetNodeValue(Node, 0);
    };
    Tree.OnCompareNodes = [this](TRamuloBaseTree&, PRamuloNode A, PRamuloNode B, TColumnIndex Column, int32_t& Result) {
        Result = Compare(A, B, Column);
    };
    Tree.OnGetText = [this](TRamuloCustomStringTree&, PRamuloNode Node, TColumnIndex Column, TRamuloStringTextType,
                            std::string& Text) {
        const TNetStatItemEx* I = Item(Node);
        if (!I || Column < 0 || Column >= NetStatColumnCount) return;
        Text = Column < ncUpload ? I->Texts[Column]
                                 : NetStatCellText(static_cast<TNetStatColumn>(Column), I->Item, I->Rates);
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
    auto Found = FFlags.find(Key);
    if (Found != FFlags.end()) return Found->second;
    const int32_t Index = CountryFlag(IPAddrToStr(Address));
    FFlags.emplace(Key, Index);
    return Index;
}

int32_t TNetStatList::Compare(PRamuloNode A, PRamuloNode B, TColumnIndex Column) const
{
    const TNetStatItemEx* X = Item(A);
    const TNetStatItemEx* Y = Item(B);
    return X && Y ? CompareItems(*X, *Y, Column) : 0;
}

int32_t TNetStatList::CompareItems(const TNetStatItemEx& X, const TNetStatItemEx& Y, TColumnIndex Column)
{
    if (Column < 0 || Column >= NetStatColumnCount) return 0;
    if (Column < ncUpload) return NaturalCompare(X.Texts[Column], Y.Texts[Column]);
    // Rates by their value: their texts carry units, which sort apart from the numbers.
    const uint64_t U = Column == ncUpload ? X.Rates.Send : X.Rates.Recv;
    const uint64_t V = Column == ncUpload ? Y.Rates.Send : Y.Rates.Recv;
    return U < V ? -1 : U > V ? 1 : 0;
}

void TNetStatList::Refresh(const TNetStat& Table, const TRateSource& Rates)
{
    if (!FTree) return;
    FTree->BeginUpdate();
    const uint64_t Now = ++FRefreshes;
    bool RatesChanged = false;
    size_t Kept = 0;
    std::vector<TNetStatItemEx*> Pending;
    std::vector<PRamuloNode> Order;
    Order.reserve(Table.Count());
    size_t Next = 0;
    for (size_t I = 0; I < Table.Count(); ++I) {
        const TNetStatItem& Row = Table[I];
        const TRatePair Current = Rates ? Rates(Row) : TRatePair{};
        // The table comes in much the same order every second: the row after the one last found
        // is asked before the map.
        const TNetStatItemEx* Guess = Next < FOrder.size() ? Item(FOrder[Next]) : nullptr;
        PRamuloNode Node = Guess && Guess->Item.Equals(Row) ? FOrder[Next] : nullptr;
        uint64_t Hash = 0;
        if (!Node) {
            Hash = RowHash(Row);
            if (auto Found = FNodes.find(TRowKey{&Row, Hash}); Found != FNodes.end()) {
                // A row twice in the table: its first is waiting for its node.
                if (!Found->second) continue;
                Node = Found->second;
            }
        }
        if (Node) {
            TNetStatItemEx* Shown = Item(Node);
            if (!Shown) continue;
            if (Shown->Seen != Now) ++Kept;
            Shown->Seen = Now;
            Next = size_t(Shown->Position) + 1;
            Shown->Position = static_cast<uint32_t>(Order.size());
            Order.push_back(Node);
            if (!(Shown->Rates == Current)) {
                Shown->Rates = Current;
                RatesChanged = true;
                FTree->InvalidateNode(Node);
            }
            continue;
        }
        auto* New = new TNetStatItemEx{Row, Current, Hash, Now, static_cast<uint32_t>(Order.size()), {}};
        for (int C = 0; C < ncUpload; ++C)
            New->Texts[C] = NetStatCellText(static_cast<TNetStatColumn>(C), Row, Current);
        // Its node comes once the ended rows are gone; the map knows the row meanwhile.
        FNodes.emplace(TRowKey{&New->Item, Hash}, nullptr);
        Order.push_back(nullptr);
        Pending.push_back(New);
    }
    const size_t Added = Pending.size();
    // Connections that ended, or changed (a new state is a new row, appended above).
    std::vector<PRamuloNode> Ended;
    if (Kept + Added < FNodes.size())
        for (const auto& [Key, Node] : FNodes)
            if (const TNetStatItemEx* Shown = Item(Node); Shown && Shown->Seen != Now) Ended.push_back(Node);
    // From the last row up, the rows after each renumbered once, by the first row's deletion.
    std::sort(Ended.begin(), Ended.end(), [](PRamuloNode A, PRamuloNode B) { return A->Index < B->Index; });
    for (size_t I = Ended.size(); I-- > 0;) FTree->DeleteNode(Ended[I], I == 0);
    // Rows that stay keep their texts, so the order moves only by new rows or by changed rates.
    const TColumnIndex Column = FTree->Header().SortColumn();
    const TSortDirection Direction = FTree->Header().SortDirection();
    const bool Sorted = Column >= 0 && Column < NetStatColumnCount;
    const bool Same = Column == FSortedColumn && Direction == FSortedDirection;
    const bool Ascending = Direction == sdAscending;
    // Rows in the order of a text column take their new rows in their places (as a stable sort
    // would put them, after their equals) rather than being sorted whole again.
    const bool InPlace = Sorted && Same && Column < ncUpload;
    if (InPlace)
        std::stable_sort(Pending.begin(), Pending.end(), [&](const TNetStatItemEx* A, const TNetStatItemEx* B) {
            const int32_t C = CompareItems(*A, *B, Column);
            return Ascending ? C < 0 : C > 0;
        });
    std::vector<PRamuloNode> Rows;
    if (InPlace && !Pending.empty()) {
        Rows.reserve(FTree->RootNode()->ChildCount);
        for (PRamuloNode N = FTree->GetFirstChild(nullptr); N; N = N->NextSibling) Rows.push_back(N);
    }
    auto Place = Rows.begin();
    for (TNetStatItemEx* New : Pending) {
        // The first row that the new one goes before.
        Place = std::partition_point(Place, Rows.end(), [&](PRamuloNode N) {
            const TNetStatItemEx* Shown = Item(N);
            const int32_t C = Shown ? CompareItems(*Shown, *New, Column) : 0;
            return !(Ascending ? C > 0 : C < 0);
        });
        const uintptr_t Value = reinterpret_cast<uintptr_t>(New);
        const PRamuloNode Node =
            Place != Rows.end() ? FTree->InsertNode(*Place, amInsertBefore, Value) : FTree->AddChild(nullptr, Value);
        FNodes[TRowKey{&New->Item, New->Hash}] = Node;
        Order[New->Position] = Node;
    }
    FOrder = std::move(Order);
    if (!FFilter.empty()) FTree->ApplyTextFilter(FFilter);
    if (Sorted && ((Added > 0 && !InPlace) || (Column >= ncUpload && RatesChanged) || !Same))
        FTree->SortTree(Column, Direction, true);
    FSortedColumn = Column;
    FSortedDirection = Direction;
    FTree->EndUpdate();
}

void TNetStatList::SetFilterText(const std::string& Text)
{
    FFilter = Text;
    if (FTree) FTree->ApplyTextFilter(Text);
}

const TNetStatItemEx* TNetStatList::Selected() const
{
    return FTree ? Item(FTree->GetFirstSelected()) : nullptr;
}

} // namespace tallyra

/*
 * Collects traffic from the monitored sources and carries it into the database. A refresh turns
 * interface counters into samples, polls the active remote sources and then brings the summed
 * histories up to date. A save has three stages: pending bytes are copied into a batch, the batch
 * is written in one transaction, and after the commit the written amounts are taken off the
 * pending counts, so bytes arriving meanwhile wait for the next save. The writing may run on a
 * second thread, which works from the batch without touching the items. The batch keeps raw item
 * pointers for the booking, so a save underway must end before an item is freed.
 */
#include "GUI.Adapters.h"

#include "Core.DB.h"
#include "Core.Monitoring.Env.h"
#include "Core.ProcessTrack.h"
#include "NetUtil.h"
#include "Rtl.DateTime.h"
#include "Rtl.Strings.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace tallyra {

namespace {

// Empty until SetGraphWindowFactory is called; until then ShowGraph opens nothing.
TGraphWindowFactory GGraphWindowFactory;
std::unique_ptr<TAdapterListEx> GAdapterList;

// Up to this many sources' rows a statement: each statement that updates USAGE starts the summary
// triggers' programs afresh, which cost more than the rows themselves. Rows past the bound ones
// have no bytes (unbound) and are left out.
constexpr int UsageRowsAStatement = 16;

// The placeholders are numbered from 0, so the first row reads (:ADAPTER_NAME0, :DATA_IN0,
// :DATA_OUT0) and the last ends in 15. WriteAdapterUsage builds the same names when binding. An
// hour that already has a row gets the new bytes added to it. The WHERE has a second use: without
// one, SQLite could read the ON of ON CONFLICT as a join condition of the SELECT.
std::string UpsertUsagesSql()
{
    std::string Rows;
    for (int Row = 0; Row < UsageRowsAStatement; ++Row) {
        const std::string N = std::to_string(Row);
        Rows += (Row ? ", (:ADAPTER_NAME" : "(:ADAPTER_NAME") + N + ", :DATA_IN" + N + ", :DATA_OUT" + N + ")";
    }
    return "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) SELECT (SELECT ID FROM ADAPTER WHERE "
           "ADAPTER.NAME = V.column1), (SELECT ID FROM USER WHERE USER.NAME = :USER_NAME), :DAY, :HOUR, V.column2, "
           "V.column3 FROM (VALUES " +
           Rows +
           ") AS V WHERE V.column2 IS NOT NULL ON CONFLICT(ADAPTER_ID, USER_ID, DAY, HOUR) DO UPDATE SET DATA_IN = "
           "DATA_IN + excluded.DATA_IN, DATA_OUT = DATA_OUT + excluded.DATA_OUT";
}

// Makes sure the hour's row exists, with zero bytes, so that process rows have a USAGE ID to refer
// to. A row already there keeps its values.
const char* const EnsureAppsUsageSql =
    "INSERT OR IGNORE INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES ((SELECT ID FROM ADAPTER "
    "WHERE ADAPTER.NAME = :ADAPTER_NAME),(SELECT ID FROM USER WHERE USER.NAME = :USER_NAME),:DAY, :HOUR, 0, 0)";

// The ID is looked up by key because an ignored INSERT yields no new row ID to ask for.
const char* const AppsUsageIdSql =
    "SELECT ID FROM USAGE WHERE ADAPTER_ID = (SELECT ID FROM ADAPTER WHERE ADAPTER.NAME = :ADAPTER_NAME) AND USER_ID "
    "= (SELECT ID FROM USER WHERE USER.NAME = :USER_NAME) AND DAY = :DAY AND HOUR = :HOUR";

// Sets the totals afresh from the stored process rows instead of adding to them. With processes of
// 100, 50 and 30 bytes, the second one excluded, the row gets 130. IFNULL turns the sum over no
// rows into 0.
const char* const AppsUsageSumSql =
    "UPDATE USAGE SET DATA_IN = (SELECT IFNULL(SUM(DATA_IN), 0) FROM PROCESS_USAGE JOIN PROCESS ON "
    "PROCESS_USAGE.PROCESS_ID = PROCESS.ID WHERE USAGE_ID = USAGE.ID AND EXCLUDED = 0), DATA_OUT = (SELECT "
    "IFNULL(SUM(DATA_OUT), 0) FROM PROCESS_USAGE JOIN PROCESS ON PROCESS_USAGE.PROCESS_ID = PROCESS.ID WHERE "
    "USAGE_ID = USAGE.ID AND EXCLUDED = 0) WHERE ID = :ID";

// Both separators count: "C:\Tools\app.exe" gives "app.exe". A name without a separator is
// returned whole, and one ending in a separator gives an empty string.
std::string FileBaseOf(const std::string& FileName)
{
    const size_t Pos = FileName.find_last_of("\\/");
    return Pos == std::string::npos ? FileName : FileName.substr(Pos + 1);
}

// Bytes are stored in signed 64-bit columns.
int64_t AsColumn(uint64_t Value)
{
    return static_cast<int64_t>(Value);
}

} // namespace

// Filled completely by ReadForSave before any writing starts. From then on only Committed,
// Finished and Error change, so the writing thread can read the rest without a lock. Names and
// descriptions are copies for the same reason.
struct TAdapterSaveBatch {
    struct TAdapter {
        // For BookSaved and GetPendingTotals, on the list's side; the database writers do not use
        // it.
        TAdapterItemEx* Item;
        std::string Name, Desc;
        uint8_t Kind;
        bool Active;
        // The pending counts at the moment of reading. Exactly these amounts are subtracted after
        // the commit, whatever the item has gained since.
        uint64_t In, Out;
    };
    struct TProcess {
        std::string FileName, Desc;
        uint64_t In, Out;
    };

    TTallyraDB* DB = nullptr;
    TDateTime Now = 0;
    std::string UserName;
    std::vector<TAdapter> Adapters;
    bool HasApps = false;
    std::string AppsName;
    std::vector<TProcess> Processes;
    // The amounts read from each connection, handed to PurgeAfterSave once the batch is committed.
    std::vector<TSavedPending> Taken;
    // Set under the database lock once committed; Finished once the writing has ended either way,
    // Error holding how it failed.
    std::atomic<bool> Committed{false};
    // Set after Error has been stored, as the thread's last act, so joining the thread once this
    // is true takes next to no time.
    std::atomic<bool> Finished{false};
    std::exception_ptr Error;
};

void SetGraphWindowFactory(TGraphWindowFactory Factory)
{
    GGraphWindowFactory = std::move(Factory);
}

// ---- TAdapterItemEx ---------------------------------------------------------------------------

TAdapterItemEx::~TAdapterItemEx()
{
    // The window's callbacks point back at this item and read its histories, so the window is
    // freed while the item is still whole.
    FGraph.reset();
}

void TAdapterItemEx::SetActive(bool Value)
{
    TAdapterItem::SetActive(Value);
    if (!Value) CloseGraph();
}

// An item has at most one window; asking again brings the open one to the front. When there is no
// factory, or it returns null, nothing opens and OnGraphChange is not raised.
void TAdapterItemEx::ShowGraph()
{
    if (FGraph) {
        FGraph->BringToFront();
        return;
    }
    if (!GGraphWindowFactory) return;
    FGraph = GGraphWindowFactory(Name);
    if (!FGraph) return;
    FGraph->SetCaption(GetDisplayName());
    // Both callbacks are set before Show, so a window that asks for data while it is being shown
    // already gets it. They capture this item, which must therefore outlive the window.
    FGraph->OnClose = [this] { GraphClosed(); };
    FGraph->OnGetData = [this](TTrafficHistory& Received, TTrafficHistory& Sent) { GetHistories(Received, Sent); };
    FGraph->Show();
    if (OnGraphChange) OnGraphChange(*this);
}

void TAdapterItemEx::GraphClosed()
{
    // The window frees itself once its close handler returns.
    (void)FGraph.release();
    // FGraph is already empty here, so a handler that asks HasGraph gets false.
    if (OnGraphChange) OnGraphChange(*this);
}

// Here the item still owns the window and frees it. Unlike GraphClosed, this does not raise
// OnGraphChange itself.
void TAdapterItemEx::CloseGraph()
{
    FGraph.reset();
}

bool TAdapterItemEx::GetAddressText(std::string& Text) const
{
    Text.clear();
    if (Kind == akInterface) {
        const std::unique_ptr<TIfList> List = CreateIfList();
        for (const auto& If : List->Items()) {
            if (If->Name != Name) continue;
            const auto Append = [&Text](const std::string& Addr) {
                if (!Text.empty()) Text += ", ";
                Text += Addr;
            };
            for (const uint32_t Addr : If->IPv4Addrs)
                if (Addr != 0) Append(IPv4ToStr(Addr));
            for (const TIn6_addr& Addr : If->IPv6Addrs) {
                static const TIn6_addr Zero{};
                if (std::memcmp(Addr.Bytes, Zero.Bytes, 16) != 0) Append(IPv6ToStr(Addr));
            }
            break;
        }
        return !Text.empty();
    }
    if ((Kind == akSnmpRouter || Kind == akUpnpRouter) && Active() && Device()) {
        Text = Device()->GetText();
        return true;
    }
    return false;
}

// ---- TAdapterListEx ---------------------------------------------------------------------------

TAdapterListEx::TAdapterListEx() : StartTime(platform::Now()) {}

TAdapterListEx::~TAdapterListEx()
{
    // Clear joins the saver thread. A std::thread destroyed while still joinable would terminate
    // the program.
    Clear();
}

// The handler is copied at this moment, so changing the list's OnGraphChange later does not reach
// items already added. The returned reference stays good when FItems grows, as the items live on
// the heap.
TAdapterItemEx& TAdapterListEx::Add(std::unique_ptr<TAdapterItemEx> Item)
{
    Item->OnGraphChange = OnGraphChange;
    FItems.push_back(std::move(Item));
    return *FItems.back();
}

void TAdapterListEx::Remove(TAdapterItemEx& Item)
{
    EndMinuteSave(true, true);
    const auto It = std::find_if(FItems.begin(), FItems.end(), [&Item](const auto& P) { return P.get() == &Item; });
    if (It == FItems.end()) return;
    // The item leaves the list before it is switched off, so anything SetActive sets off no longer
    // finds it there. It is freed when this method returns.
    std::unique_ptr<TAdapterItemEx> Removed = std::move(*It);
    FItems.erase(It);
    // FSummed holds raw pointers. A new item could be allocated at the freed address and pass for
    // the old one, so the next refresh has to rebuild the sums in full.
    FSummed.clear();
    FSumsValid = false;
    Removed->SetActive(false);
}

void TAdapterListEx::Clear()
{
    // The save underway refers to the items.
    EndMinuteSave(true, false);
    // Pending bytes not yet saved go with the items. The outcome of the save just ended was not
    // noted either; FinishSaving beforehand lets its error be raised.
    FItems.clear();
    FSummed.clear();
    FSumsValid = false;
}

// Replaces the whole list, so unsaved bytes must be saved first. As Clear waits for a minute save
// that may want the database lock, the caller must not hold that lock.
void TAdapterListEx::LoadFromDatabase()
{
    Clear();
    struct TRow {
        std::string Name, Desc;
        uint8_t Kind;
        bool Active;
    };
    std::vector<TRow> Rows;
    {
        TTallyraDB& DB = GetDatabase();
        TDBLock Guard(DB);
        // Declared after Guard and so destroyed before it: the query is closed while the lock is
        // still held.
        TQueryCloser Closer(DB);
        DB.Prepare("SELECT NAME, DESC, KIND, ACTIVE FROM ADAPTER ORDER BY ID");
        while (DB.Step())
            Rows.push_back(
                {DB.ColumnText(0), DB.ColumnText(1), static_cast<uint8_t>(DB.ColumnInt(2)), DB.ColumnBool(3)});
    }
    // Workers start outside the database lock: their first poll may want it.
    bool HaveApps = false;
    for (const TRow& Row : Rows) {
        auto Item = std::make_unique<TAdapterItemEx>();
        Item->Name = Row.Name;
        Item->Description = Row.Desc;
        Item->Kind = Row.Kind;
        Add(std::move(Item)).SetActive(Row.Active);
        HaveApps = HaveApps || Row.Kind == akApplications;
    }
    // The list has an applications item even when the table has no row for it. Its row is inserted
    // by WriteAdapters at the first save that finds the item active.
    if (!HaveApps) {
        auto Item = std::make_unique<TAdapterItemEx>();
        Item->Kind = akApplications;
        Item->Description = "Applications";
        Item->Name = ApplicationsAdapterName;
        Add(std::move(Item));
    }
}

// Returns FItems.size() when nothing matches. Items of other kinds are passed over even if they
// bear the same name.
size_t TAdapterListEx::FindInterfaceItem(const std::string& Name) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->Kind == akInterface && FItems[i]->Name == Name) return i;
    return FItems.size();
}

void TAdapterListEx::SyncWithInterfaces()
{
    const std::unique_ptr<TIfList> List = CreateIfList();
    SyncWithList(*List);
}

void TAdapterListEx::SyncWithList(const TIfList& List)
{
    // Books a minute save only if it has already ended, so the refresh does not wait for the disk.
    // Its error is kept in FUnreported for the next reporting call.
    if (FSaving && FSaving->Finished) EndMinuteSave(false, true);
    FSeen.assign(FItems.size(), 0);
    for (const auto& If : List.Items()) {
        size_t Index = FindInterfaceItem(If->Name);
        if (Index == FItems.size()) {
            auto New = std::make_unique<TAdapterItemEx>();
            New->Kind = akInterface;
            New->Name = If->Name;
            New->Description = If->GetDisplayName();
            // A newly found interface starts out active only if it has a gateway.
            Add(std::move(New)).SetActive(!If->Gateways.empty());
            // Index still equals the old size, which is where Add has put the new item. With three
            // items and an unknown name, Index is 3, the item becomes FItems[3] and FSeen grows to
            // 4.
            FSeen.resize(FItems.size(), 0);
        }
        TAdapterItemEx& Item = *FItems[Index];
        FSeen[Index] = 1;
        Item.IsWireless = If->IsWireless;
        if (If->CountersValid) {
            TDeviceSample Sample = MakeDeviceSample(ck64Bit, If->InOctets, If->OutOctets);
            Sample.HasPackets = true;
            Sample.PacketsIn = If->InPackets;
            Sample.PacketsOut = If->OutPackets;
            Item.AddSample(Sample);
        } else {
            // The second is recorded even without valid counters: SumsFollowPushes expects an
            // active item's histories to have moved on by one push since the last refresh.
            Item.PushZero();
        }
    }
    // A disconnected interface shows no traffic instead of its last second.
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->Kind == akInterface && !FSeen[i]) FItems[i]->PushZero();

    // One failing source must not cost the others their second: the first error is raised once
    // the refresh is complete.
    std::exception_ptr Error;
    AnyDeviceFailed = false;
    for (const auto& Item : FItems) {
        if (!Item->Active() || !Item->IsRemote()) continue;
        try {
            Item->Poll();
        } catch (...) {
            if (!Error) Error = std::current_exception();
        }
        // Asked after the catch, so an item whose Poll raised is looked at too.
        if (Item->DeviceFailed()) AnyDeviceFailed = true;
    }

    RebuildSums();
    if (Error) std::rethrow_exception(Error);
}

// True when the sums are as RebuildSums left them, the active items are the same ones in the same
// order, and each of their histories has gained one push and no edit. A history stamped at 41
// pushes must now stand at 42; 41 or 43 calls for the full rebuild.
bool TAdapterListEx::SumsFollowPushes() const
{
    if (!FSumsValid || InHistory.Edits != FSumInEdits || InHistory.Pushes != FSumInPushes ||
        OutHistory.Edits != FSumOutEdits || OutHistory.Pushes != FSumOutPushes)
        return false;
    size_t k = 0;
    for (const auto& Item : FItems) {
        if (!Item->Active()) continue;
        if (k == FSummed.size()) return false;
        // The stored pointer is only compared here, not followed.
        const TSummedItem& S = FSummed[k++];
        if (S.Item != Item.get() || Item->InHistory.Edits != S.InEdits || Item->OutHistory.Edits != S.OutEdits ||
            Item->InHistory.Pushes != S.InPushes + 1 || Item->OutHistory.Pushes != S.OutPushes + 1)
            return false;
    }
    // Fewer active items than last time also rules out the short way.
    return k == FSummed.size();
}

void TAdapterListEx::RebuildSums()
{
    if (SumsFollowPushes()) {
        uint64_t In = 0, Out = 0;
        int32_t InCount = 0, OutCount = 0;
        uint32_t InPushes = 0, OutPushes = 0;
        for (const TSummedItem& S : FSummed) {
            const TTrafficHistory &I = S.Item->InHistory, &O = S.Item->OutHistory;
            // Newest seconds of 100 and 250 bytes become a single push of 350.
            In += I.Newest();
            Out += O.Newest();
            InCount = std::max(InCount, I.Count);
            OutCount = std::max(OutCount, O.Count);
            InPushes = std::max(InPushes, I.Pushes);
            OutPushes = std::max(OutPushes, O.Pushes);
        }
        // With no active item the sums stay empty, as the full rebuild leaves them.
        if (!FSummed.empty()) {
            InHistory.Push(In);
            OutHistory.Push(Out);
            // Sources may have run for different lengths of time. The sum is as long as the
            // longest, so counts of 60 and 300 give 300, as when the histories are added up in
            // full.
            InHistory.Count = InCount;
            OutHistory.Count = OutCount;
            InHistory.Pushes = InPushes;
            OutHistory.Pushes = OutPushes;
        }
    } else {
        InHistory.Clear();
        OutHistory.Clear();
        for (const auto& Item : FItems)
            if (Item->Active()) {
                InHistory.AddFrom(Item->InHistory);
                OutHistory.AddFrom(Item->OutHistory);
            }
    }
    FSummed.clear();
    for (const auto& Item : FItems)
        if (Item->Active())
            FSummed.push_back({Item.get(), Item->InHistory.Edits, Item->InHistory.Pushes, Item->OutHistory.Edits,
                               Item->OutHistory.Pushes});
    // The sums are public members. Stamping them as well lets the next refresh notice a change
    // made from outside and rebuild them.
    FSumInEdits = InHistory.Edits;
    FSumInPushes = InHistory.Pushes;
    FSumOutEdits = OutHistory.Edits;
    FSumOutPushes = OutHistory.Pushes;
    FSumsValid = true;
}

namespace {

// Updates first and inserts only the adapters whose UPDATE matched no row. SQLite counts a matched
// row as changed even when its values stay the same, so zero changes means the name is not in the
// table. KIND is written on insertion only.
void WriteAdapters(TTallyraDB& DB, const TAdapterSaveBatch& Batch)
{
    std::vector<const TAdapterSaveBatch::TAdapter*> Missing;
    {
        TQueryCloser Closer(DB);
        DB.Prepare("UPDATE ADAPTER SET DESC = :DESC, ACTIVE = :ACTIVE, LAST_SEEN = :LAST_SEEN WHERE NAME = :NAME");
        DB.BindDateTimeByName("LAST_SEEN", Batch.Now);
        for (const auto& Item : Batch.Adapters) {
            DB.BindTextByName("NAME", Item.Name);
            DB.BindTextByName("DESC", Item.Desc);
            DB.BindBoolByName("ACTIVE", Item.Active);
            DB.ExecuteStatement();
            if (DB.Changes() == 0) Missing.push_back(&Item);
        }
    }
    if (Missing.empty()) return;
    TQueryCloser Closer(DB);
    DB.Prepare("INSERT INTO ADAPTER (NAME, DESC, KIND, ACTIVE, LAST_SEEN) VALUES (:NAME, :DESC, :KIND, :ACTIVE, "
               ":LAST_SEEN)");
    DB.BindDateTimeByName("LAST_SEEN", Batch.Now);
    for (const TAdapterSaveBatch::TAdapter* Item : Missing) {
        // An inactive adapter without a row gets none.
        if (!Item->Active) continue;
        DB.BindTextByName("NAME", Item->Name);
        DB.BindTextByName("DESC", Item->Desc);
        DB.BindIntByName("KIND", Item->Kind);
        DB.BindBoolByName("ACTIVE", true);
        DB.ExecuteStatement();
    }
}

// The applications item is left out, because WriteProcessUsage computes its row from the
// processes. Twenty rows take two statements: the first binds 16, the second binds 4 and sets the
// other 12 to null.
void WriteAdapterUsage(TTallyraDB& DB, const TAdapterSaveBatch& Batch)
{
    std::vector<const TAdapterSaveBatch::TAdapter*> Rows;
    for (const auto& Item : Batch.Adapters)
        if (Item.Active && Item.Kind != akApplications && (Item.In != 0 || Item.Out != 0)) Rows.push_back(&Item);
    if (Rows.empty()) return;
    static const std::string Sql = UpsertUsagesSql();
    TQueryCloser Closer(DB);
    DB.Prepare(Sql);
    DB.BindTextByName("USER_NAME", Batch.UserName);
    DB.BindDateByName("DAY", Batch.Now);
    // Day and hour are those of reading the batch, not of the traffic: bytes gathered before 14:00
    // but read at 14:00:20 are booked under hour 14.
    DB.BindIntByName("HOUR", platform::HourOf(Batch.Now));
    // In the batch's order, as the rows were written one by one: the same IDs and errors.
    for (size_t First = 0; First < Rows.size(); First += UsageRowsAStatement) {
        const size_t Count = std::min(Rows.size() - First, size_t(UsageRowsAStatement));
        for (size_t Row = 0; Row < size_t(UsageRowsAStatement); ++Row) {
            const std::string N = std::to_string(Row);
            if (Row < Count) {
                const TAdapterSaveBatch::TAdapter& Item = *Rows[First + Row];
                DB.BindTextByName("ADAPTER_NAME" + N, Item.Name);
                DB.BindInt64ByName("DATA_IN" + N, AsColumn(Item.In));
                DB.BindInt64ByName("DATA_OUT" + N, AsColumn(Item.Out));
            } else {
                // Bindings survive from one execution to the next. Without the null, a short last
                // statement would add rows of the one before it a second time.
                DB.BindNull(DB.ParamIndex("DATA_IN" + N));
            }
        }
        DB.ExecuteStatement();
    }
}

// Runs in a fixed order: ensure the hour's row, fetch its ID, add the processes and their shares,
// then recompute the row's totals. The ADAPTER and USER rows must exist by now, since the
// statements find them by name.
void WriteProcessUsage(TTallyraDB& DB, const TAdapterSaveBatch& Batch)
{
    if (!Batch.HasApps) return;
    const int Hour = platform::HourOf(Batch.Now);
    const auto BindRowKey = [&] {
        DB.BindTextByName("ADAPTER_NAME", Batch.AppsName);
        DB.BindTextByName("USER_NAME", Batch.UserName);
        DB.BindDateByName("DAY", Batch.Now);
        DB.BindIntByName("HOUR", Hour);
    };
    int64_t UsageId = 0;
    {
        TQueryCloser Closer(DB);
        DB.Prepare(EnsureAppsUsageSql);
        BindRowKey();
        DB.ExecuteStatement();
        DB.CloseQuery();
        DB.Prepare(AppsUsageIdSql);
        BindRowKey();
        // If either name has no row, its lookup gives NULL, which equals nothing, so no usage row
        // is found. Raising here gives up the whole batch before the commit.
        if (!DB.Step() || DB.ColumnIsNull(0)) throw platform::Exception("Failed to get USAGE.ID");
        UsageId = DB.ColumnInt64(0);
    }
    if (!Batch.Processes.empty()) {
        TQueryCloser Closer(DB);
        // A process already in the table keeps its stored row, including the earlier description.
        DB.Prepare("INSERT OR IGNORE INTO PROCESS (FILE_NAME, FILE_BASE, FILE_DESC) VALUES (:FILE_NAME, "
                   ":FILE_BASE, :FILE_DESC)");
        for (const auto& P : Batch.Processes) {
            DB.BindTextByName("FILE_NAME", P.FileName);
            DB.BindTextByName("FILE_BASE", FileBaseOf(P.FileName));
            DB.BindTextByName("FILE_DESC", P.Desc);
            DB.ExecuteStatement();
        }
        DB.CloseQuery();
        std::vector<TProcessShare> Shares;
        Shares.reserve(Batch.Processes.size());
        for (const auto& P : Batch.Processes) Shares.push_back({P.FileName, AsColumn(P.In), AsColumn(P.Out)});
        DB.AddProcessShares(UsageId, Shares);
    }
    // Done without new processes too: the totals come from the stored rows, so a changed EXCLUDED
    // mark is still taken into account.
    TQueryCloser Closer(DB);
    DB.Prepare(AppsUsageSumSql);
    DB.BindInt64ByName("ID", UsageId);
    DB.ExecuteStatement();
}

// Raises on failure; nothing of the batch is then in the file.
void WriteBatch(TAdapterSaveBatch& Batch)
{
    TTallyraDB& DB = *Batch.DB;
    TDBLock Guard(DB);
    TTransaction Transaction(DB);
    // Adapters and the user come before the usage rows, whose statements look up both IDs by name.
    WriteAdapters(DB, Batch);
    {
        TQueryCloser Closer(DB);
        DB.Prepare("INSERT OR IGNORE INTO USER (NAME) VALUES (:NAME)");
        DB.BindTextByName("NAME", Batch.UserName);
        DB.ExecuteStatement();
    }
    WriteAdapterUsage(DB, Batch);
    WriteProcessUsage(DB, Batch);
    Transaction.Commit();
    // Guard is still held, so nobody else holding the lock can find the new rows in the file while
    // this flag is false.
    Batch.Committed = true;
}

} // namespace

// Only copies; no pending count changes until BookSaved. The adapters keep the order of FItems,
// which GetPendingTotals relies on to match them by index.
std::shared_ptr<TAdapterSaveBatch> TAdapterListEx::ReadForSave() const
{
    auto Batch = std::make_shared<TAdapterSaveBatch>();
    Batch->DB = &GetDatabase();
    Batch->Now = platform::Now();
    Batch->UserName = CollectUserName();
    Batch->Adapters.reserve(FItems.size());
    for (const auto& Item : FItems) {
        Batch->Adapters.push_back({Item.get(), Item->Name, Item->GetDisplayName(), Item->Kind, Item->Active(),
                                   Item->PendingIn, Item->PendingOut});
        if (!Batch->HasApps && Item->Active() && Item->Kind == akApplications) {
            Batch->HasApps = true;
            Batch->AppsName = Item->Name;
        }
    }
    if (!Batch->HasApps) return Batch;
    // Held until the method returns, so the process sums and the amounts in Taken come from the
    // same state of the table.
    TProcessTableLock Table(ProcessTrack());
    for (const auto& [Number, P] : Table.Processes()) {
        uint64_t In = 0, Out = 0;
        // Every connection's bytes are taken, also those of applications without a file name,
        // which are not kept.
        for (const auto& [Key, Connection] : P.Connections) {
            // Connections with nothing pending are not listed. Two connections with 300 and 200
            // bytes in give two entries in Taken and one process with 500.
            if (Connection.PendingIn != 0 || Connection.PendingOut != 0)
                Batch->Taken.push_back({Number, Key, Connection.PendingIn, Connection.PendingOut});
            In += Connection.PendingIn;
            Out += Connection.PendingOut;
        }
        if (!P.FileName.empty() && !P.Connections.empty())
            Batch->Processes.push_back({P.FileName, P.Description, In, Out});
    }
    return Batch;
}

// Subtracts instead of clearing: if 700 bytes were read and the count has since grown to 1000, 300
// remain. The minimum keeps the unsigned count from wrapping when it was cleared during the save:
// 0 stays 0.
void TAdapterListEx::BookSaved(const TAdapterSaveBatch& Batch)
{
    for (const auto& Saved : Batch.Adapters) {
        TAdapterItemEx& Item = *Saved.Item;
        Item.SetPending(Item.PendingIn - std::min(Item.PendingIn, Saved.In),
                        Item.PendingOut - std::min(Item.PendingOut, Saved.Out));
    }
    if (Batch.HasApps) ProcessTrack().PurgeAfterSave(Batch.Taken);
}

// Also true when no save is underway, so true means that a new one may start.
bool TAdapterListEx::EndMinuteSave(bool Wait, bool Note)
{
    if (!FSaving) return true;
    if (!Wait && !FSaving->Finished) return false;
    FSaver.join();
    // FSaving is emptied before the booking. GetPendingTotals takes a committed batch's bytes off
    // by itself and would otherwise take them off a second time after BookSaved.
    const std::shared_ptr<TAdapterSaveBatch> Batch = std::move(FSaving);
    FSaving.reset();
    if (Batch->Committed) {
        BookSaved(*Batch);
        FMinuteSavedUntold = true;
    }
    // A success is noted as well, since it makes NoteOutcome forget the last error. An older error
    // still waiting in FUnreported is left there.
    if (Note)
        if (std::exception_ptr Error = NoteOutcome(Batch->Error)) FUnreported = Error;
    return true;
}

void TAdapterListEx::SaveToDatabase()
{
    // The minute save must be booked before the counts are read, or its bytes would still be
    // pending and be written twice.
    EndMinuteSave(true, false);
    // This save's own outcome replaces whatever the minute save had to say.
    FUnreported = nullptr;
    const std::shared_ptr<TAdapterSaveBatch> Batch = ReadForSave();
    WriteBatch(*Batch);
    BookSaved(*Batch);
}

// Compares messages, so a lasting fault is told once. For the outcomes A, A, success, A it returns
// the error, null, null and the error again.
std::exception_ptr TAdapterListEx::NoteOutcome(std::exception_ptr Error)
{
    if (!Error) {
        FLastSaveError.clear();
        return nullptr;
    }
    // The error is rethrown only to get at its text.
    std::string Message = "unknown error";
    try {
        std::rethrow_exception(Error);
    } catch (const std::exception& E) {
        Message = E.what();
    } catch (...) {
        // Not one of ours; it is still raised once.
    }
    if (Message == FLastSaveError) return nullptr;
    FLastSaveError = Message;
    return Error;
}

// The two results are separate: false with NewError null means that the save failed again with the
// message already reported.
bool TAdapterListEx::SaveNotingErrors(std::exception_ptr& NewError)
{
    NewError = nullptr;
    try {
        SaveToDatabase();
        NoteOutcome(nullptr);
        return true;
    } catch (...) {
        NewError = NoteOutcome(std::current_exception());
        return false;
    }
}

void TAdapterListEx::TellMinuteSaved()
{
    // The flag is cleared before the handler runs, so a handler that comes back here is not called
    // again. With no handler set, the notice is dropped.
    if (std::exchange(FMinuteSavedUntold, false) && OnMinuteSaved) OnMinuteSaved();
}

void TAdapterListEx::RaiseUnreported()
{
    // Emptied before raising, so the same error is not raised by the next call.
    if (std::exception_ptr Error = std::exchange(FUnreported, nullptr)) std::rethrow_exception(Error);
}

void TAdapterListEx::MinuteSave()
{
    if (EndMinuteSave(false, true)) {
        FSaving = ReadForSave();
        // The thread holds its own share of the batch and uses nothing of the list, which may go
        // on changing meanwhile.
        FSaver = std::thread([Batch = FSaving] {
            try {
                WriteBatch(*Batch);
            } catch (...) {
                // An exception leaving a thread's function would terminate the program, so it is
                // carried over in the batch.
                Batch->Error = std::current_exception();
            }
            Batch->Finished = true;
        });
    }
    // The new save is already running by now, so an older error does not cost the minute its save.
    // The notice comes first because raising leaves the method.
    TellMinuteSaved();
    RaiseUnreported();
}

void TAdapterListEx::ReportMinuteSave()
{
    EndMinuteSave(false, true);
    TellMinuteSaved();
    RaiseUnreported();
}

void TAdapterListEx::FinishSaving()
{
    EndMinuteSave(true, true);
    TellMinuteSaved();
    RaiseUnreported();
}

void TAdapterListEx::ResetActiveItems()
{
    std::exception_ptr Error;
    const bool Saved = SaveNotingErrors(Error);
    for (const auto& Item : FItems) {
        if (!Item->Active()) continue;
        // Read after the save and put back only if it failed. With 500 bytes pending and a failed
        // write, the item is reset but still has 500 for the next try.
        const uint64_t In = Item->PendingIn, Out = Item->PendingOut;
        Item->Reset();
        if (!Saved) Item->SetPending(In, Out);
    }
    // Raised last, so a failed save does not leave some items without their reset.
    if (Error) std::rethrow_exception(Error);
}

TUsageItem TAdapterListEx::GetSessionTotals() const
{
    TUsageItem Result;
    for (const auto& Item : FItems)
        if (Item->Active()) Result.AddBytes(Item->SessionIn, Item->SessionOut);
    return Result;
}

TUsageItem TAdapterListEx::GetPendingTotals() const
{
    TUsageItem Result;
    // A committed minute save not yet booked is in the file already.
    const TAdapterSaveBatch* Written = FSaving && FSaving->Committed ? FSaving.get() : nullptr;
    for (size_t i = 0; i < FItems.size(); ++i) {
        const TAdapterItemEx& Item = *FItems[i];
        if (!Item.Active()) continue;
        uint64_t In = Item.PendingIn, Out = Item.PendingOut;
        // Items added since the batch was read lie past its end and count in full. Remove ends the
        // save first, so indexes do not shift under a batch. With 900 pending and 600 in the
        // committed batch, 300 are reported.
        if (Written && i < Written->Adapters.size() && Written->Adapters[i].Item == &Item) {
            In -= std::min(In, Written->Adapters[i].In);
            Out -= std::min(Out, Written->Adapters[i].Out);
        }
        Result.AddBytes(In, Out);
    }
    return Result;
}

int TAdapterListEx::ActiveCount() const
{
    int Count = 0;
    for (const auto& Item : FItems) Count += Item->Active() ? 1 : 0;
    return Count;
}

bool TAdapterListEx::HasKind(uint8_t Kind) const
{
    for (const auto& Item : FItems)
        if (Item->Kind == Kind) return true;
    return false;
}

// Searches from the last item backwards, so the latest added match wins. An empty Host or WanName
// matches anything; hosts are compared without regard to case, WAN names exactly. A null Skip
// leaves no item out.
TAdapterItemEx* TAdapterListEx::FindRouter(const std::string& Host, const std::string& WanName,
                                           const TRouterConfigLoader& LoadConfig, const TAdapterItemEx* Skip) const
{
    for (auto It = FItems.rbegin(); It != FItems.rend(); ++It) {
        TAdapterItemEx* Item = It->get();
        if (Item == Skip || Item->Kind != akSnmpRouter) continue;
        std::string ItemHost, ItemWan;
        LoadConfig(Item->Name, ItemHost, ItemWan);
        if (!Host.empty() && !platform::SameText(ItemHost, Host)) continue;
        if (!WanName.empty() && ItemWan != WanName) continue;
        return Item;
    }
    return nullptr;
}

// Unlike ResetActiveItems, this saves nothing first and resets inactive items too.
void TAdapterListEx::ResetHistories()
{
    for (const auto& Item : FItems) Item->Reset();
    StartTime = platform::Now();
}

// A minute save underway has its own copies and still writes them; BookSaved copes with the
// lowered counts.
void TAdapterListEx::ClearPendingCounters()
{
    for (const auto& Item : FItems) Item->ClearPending();
}

bool TAdapterListEx::AnyGraphOpen() const
{
    for (const auto& Item : FItems)
        if (Item->HasGraph()) return true;
    return false;
}

TAdapterListEx& AdapterList()
{
    if (!GAdapterList) GAdapterList = std::make_unique<TAdapterListEx>();
    return *GAdapterList;
}

// Goes through Clear, so it waits for a minute save underway. Calling AdapterList afterwards
// creates a new, empty list, and references to the old one must not be kept.
void FreeAdapterList()
{
    GAdapterList.reset();
}

} // namespace tallyra

#pragma once
// The connections window's list apart from its window: one row per open endpoint, kept in step
// with the system's table once a second (rows that ended go, new rows are appended in the table's
// order, the rest keep their place and update their rates), with each row's texts, its program's
// icon and its remote country's flag.

#include "Core.ProcessTrack.h"
#include "GUI.CommonTree.h"
#include "NetUtil.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tallyra {

struct TRatePair {
    uint64_t Recv = 0;
    uint64_t Send = 0;
    bool operator==(const TRatePair&) const = default;
};

// The per-application table's rates of every connection, read once per refresh while the table is
// locked, so that the rows then ask without the lock and without a walk of the table each.
class TConnectionRates {
public:
    explicit TConnectionRates(const TProcessDict& Processes);
    // The rates of the row's connection (zero when its process or connection is not there).
    TRatePair operator()(const TNetStatItem& Row) const;

private:
    struct TEntry {
        uint64_t Key; // process id and both ports
        uint32_t Next; // the next entry of this key in the table's order, plus one; 0 ends
        TIPAddr Local, Remote;
        uint8_t Protocol;
        TRatePair Rates;
    };
    // The connections of the first process of each id, in the table's order.
    std::vector<TEntry> FEntries;
    // Open addressing over the keys: the first entry of each key, plus one; 0 is a free slot.
    std::vector<uint32_t> FSlots;
    size_t Slot(uint64_t Key) const;
};

enum TNetStatColumn : int32_t {
    ncApplication,
    ncProtocol,
    ncLocalAddress,
    ncRemoteAddress,
    ncState,
    ncUpload,
    ncDownload,
    NetStatColumnCount
};

std::string NetStatCellText(TNetStatColumn Column, const TNetStatItem& Row, const TRatePair& Rates);

// A row as the list keeps it: the connection, the rates last shown and the texts of the columns
// that stay as long as the row does (asked for by every comparison of a sort).
struct TNetStatItemEx {
    TNetStatItem Item;
    TRatePair Rates;
    uint64_t Hash = 0;
    uint64_t Seen = 0; // the refresh that last found the row in the table
    uint32_t Position = 0; // its place in the table then
    std::string Texts[ncUpload];
};

class TNetStatList {
public:
    using TRateSource = std::function<TRatePair(const TNetStatItem& Row)>;
    // The program icon's image index for a path; a flag's image index for a public address's text.
    using TImageSource = std::function<int32_t(const std::string& Key)>;

    // Adds the columns to the tree and takes over its events.
    void Setup(TRamuloStringTree& Tree);
    ~TNetStatList();

    // One refresh from the table just read.
    void Refresh(const TNetStat& Table, const TRateSource& Rates);
    void SetFilterText(const std::string& Text);
    const std::string& FilterText() const { return FFilter; }

    TImageSource ProgramIcon;
    TImageSource CountryFlag;
    // Forgets the remembered flags (a database arrived).
    void ClearFlags() { FFlags.clear(); }

    const TNetStatItemEx* Selected() const;
    size_t Count() const { return FNodes.size(); }
    TRamuloStringTree* Tree() const { return FTree; }

private:
    // A row of the table or of the list with its hash, worked out once per refresh. Equal only in
    // every field: two rows whose hashes meet stay two rows.
    struct TRowKey {
        const TNetStatItem* Row;
        uint64_t Hash;
    };
    struct TRowHash {
        size_t operator()(const TRowKey& Key) const { return Key.Hash; }
    };
    struct TRowEqual {
        bool operator()(const TRowKey& A, const TRowKey& B) const { return A.Hash == B.Hash && A.Row->Equals(*B.Row); }
    };

    TNetStatItemEx* Item(PRamuloNode Node) const;
    int32_t FlagIndex(const TIPAddr& Address);

    TRamuloStringTree* FTree = nullptr;
    int32_t Compare(PRamuloNode A, PRamuloNode B, TColumnIndex Column) const;
    static int32_t CompareItems(const TNetStatItemEx& X, const TNetStatItemEx& Y, TColumnIndex Column);

    // Keyed by the rows the nodes own.
    std::unordered_map<TRowKey, PRamuloNode, TRowHash, TRowEqual> FNodes;
    uint64_t FRefreshes = 0;
    // The nodes in the table's order at the last refresh; emptied when the tree frees a node.
    std::vector<PRamuloNode> FOrder;
    // The order the list was last put in by a refresh (the header's column and direction).
    TColumnIndex FSortedColumn = ramulo::NoColumn;
    ramulo::TSortDirection FSortedDirection = ramulo::sdAscending;
    // Remote address bytes to flag index, -1 remembered too.
    std::unordered_map<std::string, int32_t> FFlags;
    std::string FFilter;
};

} // namespace tallyra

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

namespace tallyra {

struct TRatePair {
    uint64_t Recv = 0;
    uint64_t Send = 0;
    bool operator==(const TRatePair&) const = default;
};

// The rates the per-application table has for the row's connection (zero when its process or
// connection is not there).
TRatePair ConnectionRates(const TProcessDict& Processes, const TNetStatItem& Row);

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

// A row as the list keeps it: the connection and the rates last shown.
struct TNetStatItemEx {
    TNetStatItem Item;
    TRatePair Rates;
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
    // Every field of the row: two rows whose hashes meet stay two rows.
    struct TRowHash {
        size_t operator()(const TNetStatItem& Row) const { return Row.GetHashCode(); }
    };
    struct TRowEqual {
        bool operator()(const TNetStatItem& A, const TNetStatItem& B) const { return A.Equals(B); }
    };

    TNetStatItemEx* Item(PRamuloNode Node) const;
    int32_t FlagIndex(const TIPAddr& Address);

    TRamuloStringTree* FTree = nullptr;
    std::unordered_map<TNetStatItem, PRamuloNode, TRowHash, TRowEqual> FNodes;
    // Remote address bytes to flag index, -1 remembered too.
    std::unordered_map<std::string, int32_t> FFlags;
    std::string FFilter;
};

} // namespace tallyra

#pragma once
// The program-wide list of monitored sources. Once a second it is refreshed from the interfaces
// and the remote workers (per-second deltas into every item's histories, summed histories rebuilt);
// once a minute the adapters and the hourly usage rows are written in one transaction. Each item
// may own a graph window; the window class sits above this layer and registers its factory.

#include "Core.Adapters.h"
#include "Core.Common.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tallyra {

class TIfList;
// What one save writes, read on the main thread; the writing may then run on another.
struct TAdapterSaveBatch;

// The graph window of one item, as the list sees it.
class IGraphWindow {
public:
    virtual ~IGraphWindow() = default;
    virtual void SetCaption(const std::string& Caption) = 0;
    virtual void Show() = 0;
    virtual void BringToFront() = 0;
    // Called by the window when the user closes it; the window frees itself after the call, so the
    // owner lets go of it without freeing it.
    std::function<void()> OnClose;
    std::function<void(TTrafficHistory& Received, TTrafficHistory& Sent)> OnGetData;
};

// TfmGraph.CreateForAdapter of the window layer.
using TGraphWindowFactory = std::function<std::unique_ptr<IGraphWindow>(const std::string& AdapterName)>;
void SetGraphWindowFactory(TGraphWindowFactory Factory);

class TAdapterItemEx : public TAdapterItem {
public:
    ~TAdapterItemEx() override;

    std::function<void(TAdapterItemEx& Sender)> OnGraphChange;

    void SetActive(bool Value) override;
    void ShowGraph();
    void CloseGraph();
    bool HasGraph() const { return FGraph != nullptr; }
    IGraphWindow* Graph() const { return FGraph.get(); }
    // Kind 0: the addresses of the item's interface in a new snapshot; routers: the worker's text.
    bool GetAddressText(std::string& Text) const;

private:
    void GraphClosed();

    std::unique_ptr<IGraphWindow> FGraph;
};

// The list of adapter items, owning them; TAdapterListEx adds the program's state around it.
using TAdapterList = std::vector<std::unique_ptr<TAdapterItemEx>>;

class TAdapterListEx {
public:
    using TItems = TAdapterList;

    TAdapterListEx();
    ~TAdapterListEx();
    TAdapterListEx(const TAdapterListEx&) = delete;
    TAdapterListEx& operator=(const TAdapterListEx&) = delete;

    bool AnyDeviceFailed = false;
    TTrafficHistory InHistory;
    TTrafficHistory OutHistory;
    TDateTime StartTime = 0;
    std::function<void(TAdapterItemEx& Sender)> OnGraphChange;
    // A minute save was committed and booked: the traffic it read is in the file. Called once for
    // each such save, on the calling thread, by the first of MinuteSave, ReportMinuteSave and
    // FinishSaving after it was booked (before the error of an earlier save is raised); never for a
    // save that failed.
    std::function<void()> OnMinuteSaved;

    const TItems& Items() const { return FItems; }
    size_t Count() const { return FItems.size(); }
    TAdapterItemEx& operator[](size_t Index) const { return *FItems.at(Index); }
    TAdapterItemEx& Add(std::unique_ptr<TAdapterItemEx> Item);
    // Stops the item's polling and frees it, after the minute save underway has ended (it may be
    // writing the item's bytes). An item not in the list is left alone.
    void Remove(TAdapterItemEx& Item);
    void Clear();

    void LoadFromDatabase();
    void SyncWithInterfaces();
    // The refresh over a snapshot the caller took.
    void SyncWithList(const TIfList& List);
    // Saves on the calling thread, after the minute save underway has ended. The bytes a save wrote
    // are taken off the pending counts only once its transaction is committed, so a failed save of
    // any step, COMMIT included, leaves them all for the next one. Not to be called with the
    // database lock held: the minute save underway may be waiting for it.
    void SaveToDatabase();
    // The heartbeat's minute save: reads what is pending and writes it on a thread of its own, so
    // that the main thread does not wait for the disk. Raises the error of the previous minute save
    // not told yet, unless the one before it already reported the same (the pending bytes stay for
    // the next try).
    // While the previous save is still writing, this minute's bytes wait for the next one.
    void MinuteSave();
    // Raises the error of a minute save that has ended since, as MinuteSave would; the heartbeat
    // asks every second, so that the error shows without waiting for the next minute.
    void ReportMinuteSave();
    // Waits for the minute save underway and raises its error as MinuteSave would.
    void FinishSaving();
    // Pausing collection: books what is pending first, then resets every active item. When the save
    // fails the pending bytes survive the reset; the error is raised unless already reported.
    void ResetActiveItems();

    TUsageItem GetSessionTotals() const;
    // What is not in the file yet. A minute save commits under the database lock, so a caller that
    // holds it across its query of the file and this call counts every byte once.
    TUsageItem GetPendingTotals() const;
    int ActiveCount() const;
    bool HasKind(uint8_t Kind) const;
    // Router lookup of the dialogs; LoadConfig loads an item's Name into the caller's configuration
    // object and returns its host and WAN interface name.
    using TRouterConfigLoader = std::function<void(const std::string& Name, std::string& Host, std::string& WanName)>;
    TAdapterItemEx* FindRouter(const std::string& Host, const std::string& WanName,
                               const TRouterConfigLoader& LoadConfig, const TAdapterItemEx* Skip) const;
    void ResetHistories();
    void ClearPendingCounters();
    bool AnyGraphOpen() const;

private:
    // The sums' sources as last summed: each active item with its histories' stamps.
    struct TSummedItem {
        const TAdapterItem* Item;
        uint32_t InEdits, InPushes, OutEdits, OutPushes;
    };

    size_t FindInterfaceItem(const std::string& Name) const;
    // Rebuilds InHistory and OutHistory as the sums of the active items' histories. When every
    // summed item has only been pushed once since the last time, one push of the newest second's
    // sum gives the same histories as the full rebuild.
    void RebuildSums();
    bool SumsFollowPushes() const;
    std::shared_ptr<TAdapterSaveBatch> ReadForSave() const;
    // Takes what a committed save wrote off the pending counts.
    void BookSaved(const TAdapterSaveBatch& Batch);
    // Ends the minute save underway once it has finished (Wait: waits for it) and books it; with
    // Note, its error becomes FUnreported unless already reported. False while still writing.
    bool EndMinuteSave(bool Wait, bool Note);
    // The error to raise for an outcome, or null when the previous save reported the same.
    std::exception_ptr NoteOutcome(std::exception_ptr Error);
    void RaiseUnreported();
    // OnMinuteSaved for the minute saves booked since it was last called.
    void TellMinuteSaved();
    // True when saved; NewError holds an error not reported by the previous save.
    bool SaveNotingErrors(std::exception_ptr& NewError);

    TItems FItems;
    std::string FLastSaveError;
    std::vector<TSummedItem> FSummed;
    bool FSumsValid = false;
    uint32_t FSumInEdits = 0, FSumInPushes = 0, FSumOutEdits = 0, FSumOutPushes = 0;
    std::vector<char> FSeen;
    std::shared_ptr<TAdapterSaveBatch> FSaving;
    std::thread FSaver;
    std::exception_ptr FUnreported;
    bool FMinuteSavedUntold = false;
};

// The program-wide list, created on first use.
TAdapterListEx& AdapterList();
void FreeAdapterList();

} // namespace tallyra

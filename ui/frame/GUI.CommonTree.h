#pragma once
// The list every window of the program uses: the common options in one call, an 8-byte value per
// node, a context menu that copies rows as tab-separated text or exports the shown rows through
// the report writers, natural sorting when the window compares nothing itself, and proportional
// bars and rating stars in cells.

#include "GUI.TreeFit.h"
#include "Reporting.Base.h"
#include "Rtl.Streams.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class TComponent;
class TActionList;
} // namespace platform

namespace tallyra {

using ramulo::PRamuloNode;
using ramulo::TColumnIndex;

// Bits of SetOptionFlags.
enum : uint8_t {
    ofSortingHeader = 1,
    ofCopyItems = 2,
    ofSaveItem = 4,
    ofCheckBoxes = 8,
    ofMultiSelect = 16,
    ofVisibleHeader = 32,
    ofTreeLook = 64
};

class TRamuloStringTree : public ramulo::TTreeFitStringTree {
public:
    TRamuloStringTree();
    ~TRamuloStringTree() override;
    void SetOptionFlags(uint8_t Flags);
    uint8_t OptionFlags() const { return FOptionFlags; }
    uint64_t GetNodeValue(PRamuloNode Node);
    void SetNodeValue(PRamuloNode Node, uint64_t Value);
    int32_t DoCompare(PRamuloNode Node1, PRamuloNode Node2, TColumnIndex Column) override;

    // Selected rows in tree order, or every shown row; one line per row.
    void CopyRowsToList(bool SelectedOnly, std::vector<std::string>& List);
    // The clipboard text of "Copy Row" (SelectedOnly) and "Copy All".
    std::string CopyText(bool SelectedOnly);
    void ExportRows(TReportWriter& Writer, const std::string& Caption);
    // A column's name in exports when it should differ from the header's text (a machine-readable
    // file naming the unit of its numbers); empty: the header's text.
    std::function<std::string(TColumnIndex Column, bool HumanReadable)> OnGetExportCaption;
    // Writes the shown rows to FileName in the format its extension names; the file is complete
    // or the error is raised.
    void SaveToFile(const std::string& FileName, const std::string& Caption);
    bool CopyRowEnabled() const { return SelectionCount() > 0; }
    bool CopyAllEnabled() const { return RootNodeCount() > 0; }

    // The context menu: the handler's menu, else (with the copy or save bits) the tree's own
    // menu with the list's items.
    platform::TPopupMenu* DoGetPopupMenu(PRamuloNode Node, TColumnIndex Column, ramulo::TPoint Position) override;
    // Appends "Copy Row", "Copy All" and "Save to File" (as the bits say) to Menu, once per tree.
    void AddPopupItems(platform::TPopupMenu* Menu);
    bool PopupBuilt() const { return FPopupBuilt; }
    platform::TPopupMenu* OwnPopup() const { return FOwnPopup; }
    platform::TActionList* Actions() const { return FActions; }
    // The menu items' work: the rows as text on the clipboard; the shown rows exported to a file
    // the save dialog asks for.
    void CopyRowsToClipboard(bool SelectedOnly);
    void SaveWithDialog();
    // The caption of the nearest form holding the tree's control; empty without one.
    std::string OwnerFormCaption() const;
    // The caption of the tree's own control.
    std::string ControlCaption() const;

private:
    uint8_t FOptionFlags = 0;
    bool FPopupBuilt = false;
    // Owns the tree's own menu and the actions behind the items.
    std::unique_ptr<platform::TComponent> FMenuOwner;
    platform::TPopupMenu* FOwnPopup = nullptr;
    platform::TActionList* FActions = nullptr;
};

std::unique_ptr<TReportWriter> CreateReportWriter(const std::string& FileName, platform::TStream& Stream);
// A bar proportional to Value / Maximum in the cell, scaled to PPI.
void DrawCellBar(ramulo::TTreeDrawingCanvas& Canvas, int32_t PPI, const ramulo::TRect& CellRect, uint64_t Value,
                 uint64_t Maximum, ramulo::TColor Colour);
// The rating as text (copies and human-readable exports): the star character Count times.
std::string RatingStarsText(int32_t Count);
// Up to five gold stars side by side in the cell, scaled to PPI.
void DrawRatingStars(ramulo::TTreeDrawingCanvas& Canvas, int32_t PPI, const ramulo::TRect& CellRect, int32_t Count);

} // namespace tallyra

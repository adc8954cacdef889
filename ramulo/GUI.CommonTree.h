#pragma once
// The list every window of the program uses: the common options in one call, an 8-byte value per
// node, copying rows as tab-separated text, export of the shown rows through the report writers,
// natural sorting when the window compares nothing itself, and proportional bars in cells.

#include "GUI.TreeFit.h"
#include "Reporting.Base.h"
#include "Rtl.Streams.h"

#include <memory>
#include <string>
#include <vector>

namespace tallyra {

using ramulo::PRamuloNode;
using ramulo::TColumnIndex;

// Bits of SetOptionFlags.
enum : uint8_t {
    ofSortingHeader = 1, ofCopyItems = 2, ofSaveItem = 4, ofCheckBoxes = 8, ofMultiSelect = 16,
    ofVisibleHeader = 32, ofTreeLook = 64
};

class TRamuloStringTree : public ramulo::TTreeFitStringTree {
public:
    TRamuloStringTree();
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
    // Writes the shown rows to FileName in the format its extension names; the file is complete
    // or the error is raised.
    void SaveToFile(const std::string& FileName, const std::string& Caption);
    bool CopyRowEnabled() const { return SelectionCount() > 0; }
    bool CopyAllEnabled() const { return RootNodeCount() > 0; }

private:
    uint8_t FOptionFlags = 0;
};

std::unique_ptr<TReportWriter> CreateReportWriter(const std::string& FileName, platform::TStream& Stream);
// A bar proportional to Value / Maximum in the cell, scaled to PPI.
void DrawCellBar(ramulo::TTreeDrawingCanvas& Canvas, int32_t PPI, const ramulo::TRect& CellRect, uint64_t Value,
                 uint64_t Maximum, ramulo::TColor Colour);

} // namespace tallyra

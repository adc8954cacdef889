/*
 * Shows eight values as text in a parameter and value grid and turns the texts back into values
 * when the dialog is destroyed. The rows come from HiddenRows, whose order is shared by the
 * constructor, the row test for the custom ranges and the write-back, so these must change
 * together. The caller's THidden is held by reference and must outlive the dialog.
 */
#include "GUI.HiddenSettings.h"

#include "Core.Lang.h"
#include "Core.ProcessTrack.h"
#include "Core.Settings.h"
#include "GUI.Settings.Values.h"
#include "Rtl.Format.h"

namespace tallyra {

using namespace platform;

namespace {

// Gives True or False, the same words as the pick list.
std::string BoolText(bool Value)
{
    return BoolToStr(Value, true);
}

} // namespace

TfmHiddenSettings::TfmHiddenSettings(TComponent* AOwner, THidden& Values) : TButtonDialog(AOwner), FValues(Values)
{
    SetCaption("Hidden Settings");
    SetClientSize(480, 400);
    bpModalResult->SetShowButtons(DialogButtonBit(dbClose));
    veHiddenSettings = new TValueListEditor(this);
    // The grid's titles are no property the form translator reads.
    veHiddenSettings->TitleCaptions[0] = Translate("Parameter");
    veHiddenSettings->TitleCaptions[1] = Translate("Value");
    veHiddenSettings->KeyUnique = true;
    veHiddenSettings->SetAlign(alClient);
    veHiddenSettings->BorderSpacing.Around = 12;
    veHiddenSettings->Constraints.MinWidth = 440;
    veHiddenSettings->Constraints.MinHeight = 240;
    veHiddenSettings->TabStop = true;
    veHiddenSettings->SetParent(this);
    const auto& Rows = HiddenRows();
    // One text per row of HiddenRows, in its order; the loop below indexes both alike, so more
    // than eight rows would read past the end.
    const std::string Texts[8] = {BoolText(Values.SmoothGraph),
                                  std::to_string(Values.MeanSamples),
                                  std::to_string(Values.NumberOfDecimals),
                                  BoolText(Values.ThousandSeparator),
                                  Values.GraphDataFile,
                                  std::to_string(Values.GraphDataPeriod),
                                  Values.CustomRanges,
                                  BoolText(Values.OriginAxis)};
    for (size_t I = 0; I < Rows.size(); ++I) {
        const int Row = veHiddenSettings->InsertRow(Rows[I].Parameter, Texts[I], true);
        if (Rows[I].Kind == THiddenKind::Boolean) {
            TItemProp& Props = veHiddenSettings->ItemProps(Row);
            Props.EditStyle = esPickList;
            Props.PickList = {"True", "False"};
        }
    }
    veHiddenSettings->OnGetPickList = [](TObject*, const std::string&, std::vector<std::string>& Values) {
        Values = {"True", "False"};
    };
    // Row 0 holds the titles, so row 7 is the seventh entry, the custom ranges. The parsed object
    // is discarded; the call is there for the check alone.
    veHiddenSettings->OnValidateEntry = [](TObject*, int, int ARow, const std::string&, std::string& NewValue) {
        if (ARow == 7) TCustomRanges().Parse(NewValue, true);
    };
    veHiddenSettings->OnPrepareCanvas = [this](TObject*, int, int ARow) {
        if (RowBold(ARow)) veHiddenSettings->Canvas().Font.SetStyle(fsBold);
    };
}

bool TfmHiddenSettings::RowBold(int ARow) const
{
    if (ARow < 1 || ARow > 8) return false;
    // Row 1 is entry 0. The cell's present text is compared, so the bold follows an edit before
    // anything is written back.
    return HiddenDiffers(HiddenRows()[static_cast<size_t>(ARow - 1)], veHiddenSettings->Cells(1, ARow));
}

void TfmHiddenSettings::DoShow()
{
    TButtonDialog::DoShow();
    veHiddenSettings->AutoSizeColumn(0);
}

void TfmHiddenSettings::BeforeDestruction()
{
    // Text still in the cell editor must reach the grid before the values are read, or the last
    // edit would be lost.
    veHiddenSettings->CommitEditor();
    const auto& Rows = HiddenRows();
    auto Value = [&](size_t I) { return veHiddenSettings->Values(Rows[I].Parameter); };
    FValues.SmoothGraph = HiddenBool(Value(0));
    FValues.MeanSamples = HiddenNumber(Rows[1], Value(1));
    FValues.NumberOfDecimals = HiddenNumber(Rows[2], Value(2));
    FValues.ThousandSeparator = HiddenBool(Value(3));
    FValues.GraphDataFile = Value(4);
    FValues.GraphDataPeriod = HiddenNumber(Rows[5], Value(5));
    FValues.CustomRanges = Value(6);
    FValues.OriginAxis = HiddenBool(Value(7));
    TButtonDialog::BeforeDestruction();
}

} // namespace tallyra

/*
 * Asks whether statistics are to be reset and with which received and sent amounts to start again.
 * The constructor builds a warning above a two-column group of edit and unit pairs; ValidateInput
 * turns their texts into bytes through StartingAmount and stores them in BytesIn and BytesOut.
 * RunResetInit copies these out only after OK; nothing is deleted here, that is left to the
 * caller.
 */
#include "GUI.ResetInit.h"

#include "Core.Lang.h"
#include "Core.Settings.h"
#include "Forms.Forms.h"
#include "Forms.StdCtrls.h"
#include "GUI.Adapters.h"
#include "GUI.ButtonDialog.h"
#include "GUI.Common.h"
#include "GUI.FormHtmlView.h"
#include "GUI.UsageData.h"
#include "Rtl.Format.h"

#include <memory>

namespace tallyra {

using namespace platform;

class TfmResetInit : public TButtonDialog {
public:
    TfmResetInit(TComponent* AOwner, const std::string& ScopeText) : TButtonDialog(AOwner)
    {
        SetCaption(ProductName);
        SetClientSize(440, 240);
        SetAutoSize(true);
        hvWarning = new TFormHtmlView(this);
        hvWarning->SetAlign(alTop);
        hvWarning->Font().SetStyle({fsBold});
        hvWarning->Constraints.MinWidth = 440;
        hvWarning->BorderSpacing.Around = 12;
        hvWarning->SetCaption(Format(Translate("Are you sure you want to reset all statistics for %s?"),
                                     Format(Translate("“%s”"), ScopeText)));
        hvWarning->SetParent(this);
        gbResetTo = new TGroupBox(this);
        gbResetTo->SetCaption(Translate("Reset usage data"));
        gbResetTo->SetAlign(alTop);
        // Controls aligned to the top stack by their Top, so a large value keeps the group under
        // the warning.
        gbResetTo->SetTop(200);
        gbResetTo->SetAutoSize(true);
        gbResetTo->BorderSpacing.Around = 12;
        gbResetTo->BorderSpacing.Top = 20;
        gbResetTo->ChildSizing.Layout = cclLeftToRightThenTopToBottom;
        // Two controls per line make the order of creation matter: both labels fill the first
        // line, the two panels the second.
        gbResetTo->ChildSizing.ControlsPerLine = 2;
        gbResetTo->ChildSizing.LeftRightSpacing = 12;
        gbResetTo->ChildSizing.TopBottomSpacing = 12;
        gbResetTo->ChildSizing.HorizontalSpacing = 24;
        gbResetTo->ChildSizing.VerticalSpacing = 4;
        gbResetTo->ChildSizing.EnlargeHorizontal = crsHomogenousChildResize;
        gbResetTo->SetParent(this);
        // With no active adapter the fields stay at their initial 0, which still validates, so the
        // reset can be confirmed without amounts.
        const bool Enabled = AdapterList().ActiveCount() > 0;
        for (const char* Caption : {"Received", "Sent"}) {
            auto* L = new TLabel(gbResetTo);
            L->SetCaption(Translate(Caption));
            L->SetEnabled(Enabled);
            L->SetParent(gbResetTo);
        }
        for (int I = 0; I < 2; ++I) {
            auto* P = new TPanel(gbResetTo);
            P->SetBevelOuter(bvNone);
            P->SetAutoSize(true);
            P->SetParent(gbResetTo);
            auto* E = new TEdit(P);
            E->SetText("0");
            E->Constraints.MinWidth = 80;
            E->SetAlign(alLeft);
            E->SetEnabled(Enabled);
            E->SetParent(P);
            auto* C = new TComboBox(P);
            C->SetStyle(csDropDownList);
            // The order is the Unit that StartingAmount expects: 0 for KB, 1 for MB, 2 for GB.
            for (const char* Unit : {"KB", "MB", "GB"}) C->Items.Add(Unit);
            C->SetItemIndex(1);
            C->SetAlign(alLeft);
            C->SetLeft(200);
            C->BorderSpacing.Left = 8;
            C->SetEnabled(Enabled);
            C->SetParent(P);
            (I == 0 ? edBytesIn : edBytesOut) = E;
            (I == 0 ? cmbBytesUnitIn : cmbBytesUnitOut) = C;
        }
    }

    uint64_t BytesIn = 0, BytesOut = 0;

protected:
    void ValidateInput(bool& Valid) override
    {
        std::string Error;
        // VolumeMult 1 makes a KB 1000 bytes; 0, used when Hidden is not set, gives 1024.
        const int Mult = GetSettings().Hidden ? GetSettings().Hidden->VolumeMult : 0;
        // The first bad amount ends the check, so one message appears at a time; Valid is only
        // ever lowered, which keeps an earlier refusal.
        if (!StartingAmount(edBytesIn->Text(), cmbBytesUnitIn->ItemIndex(), Mult, BytesIn, Error) ||
            !StartingAmount(edBytesOut->Text(), cmbBytesUnitOut->ItemIndex(), Mult, BytesOut, Error)) {
            ShowError(Error);
            Valid = false;
        }
    }

private:
    TFormHtmlView* hvWarning;
    TGroupBox* gbResetTo;
    TEdit *edBytesIn = nullptr, *edBytesOut = nullptr;
    TComboBox *cmbBytesUnitIn = nullptr, *cmbBytesUnitOut = nullptr;
};

bool RunResetInit(const std::string& ScopeText, uint64_t& BytesIn, uint64_t& BytesOut)
{
    std::unique_ptr<TfmResetInit> Dialog(Create<TfmResetInit>(&Application(), ScopeText));
    // On any result but OK the caller's amounts stay untouched.
    if (Dialog->ShowModal() != mrOK) return false;
    BytesIn = Dialog->BytesIn;
    BytesOut = Dialog->BytesOut;
    return true;
}

} // namespace tallyra

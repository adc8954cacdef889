#pragma once
// The base of the program's dialogs: a form with a 20-pixel inner border (at 96 DPI) that lays
// itself out once, on its first show: label and field columns aligned across its two-column
// panels, page controls and notebooks grown to their largest page, its placement by its
// designed position once its size is known, and kept inside its monitor's work area. The sizing
// steps are offered for any form too.

#include <functional>

#include "Forms.DialogFit.h"
#include "Forms.Forms.h"

namespace platform {

class TToolBar;

class TDialogBase : public TForm {
public:
    explicit TDialogBase(TComponent* AOwner);
    // Grows a page control or notebook until its largest page fits; one without an active page
    // stays as it is. Its page-change events are quiet meanwhile.
    void FitPageControl(TWinControl* Control);
    bool LaidOut() const { return FLaidOut; }

    // Which children count as the dialog's button row (a control of a higher layer): a visible
    // one widens a fixed-size dialog to its needs. Returns the previous test.
    using TButtonRowTest = std::function<bool(const TControl&)>;
    static TButtonRowTest SetButtonRowTest(TButtonRowTest Test);

protected:
    void DoShow() override;
    // After the columns and page controls are fitted and before the dialog is placed, in the
    // first-show layout of an auto-sizing dialog.
    virtual void PrepareLayout() {}

private:
    void FirstShowLayout();
    void FitFullWidthControls();
    void FitColumns();
    void FitPageControls(TWinControl* Control);
    bool FLaidOut = false;
};

// The work area of the monitor showing the form (the screen's before it has a window).
TRect FormWorkArea(TCustomForm& Form);
// The largest client size the form may take on its work area.
TSize MaxFormSize(TCustomForm& Form);
void FitFormToWorkArea(TCustomForm& Form);
void EnsureFormWidth(TCustomForm& Form, int Width);
// Widens the form so that every button of the tool bar fits on one row.
void FitFormToToolBar(TCustomForm& Form, TToolBar& ToolBar);

} // namespace platform

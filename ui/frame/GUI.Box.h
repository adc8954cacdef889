#pragma once
// The message box form: the box's icon and text as a page of the engine's view, radio buttons,
// labelled edit lines and a check box below it, and the row of buttons; sized to its content (440,
// then 560 and 720 pixels wide before the page scrolls, at most 6/10 of the work area high), kept
// open while the validator refuses, copied as text by Ctrl+C. Windows only.

#include "GUI.BoxStart.h"
#include "GUI.DialogButtonRow.h"
#include "GUI.MessageBox.h"

#include "Forms.Forms.h"
#include "Forms.StdCtrls.h"
#include "Lantra.HtmlView.h"

#include <string>
#include <vector>

namespace tallyra {

// The view of the box: a tab stop only while its page scrolls; no wheel zoom, no wheel while the
// page fits.
class TBoxView : public lantra::TLantraHtmlView {
public:
    explicit TBoxView(platform::TComponent* AOwner);
    bool Scrolls = false;

protected:
    bool DoMouseWheel(platform::TShiftState Shift, int WheelDelta, platform::TPoint MousePos) override;
};

class TfmBox : public platform::TForm {
public:
    TfmBox(platform::TComponent* AOwner, const TBoxLayout& Box, TBoxValidator Validator);
    ~TfmBox() override;

    // Lays out, shows modally and answers.
    TBoxResult Execute();
    // Sizes the box to its content; Execute does it first.
    void LayOut();

    TBoxView* View() const { return FView; }
    TDialogButtonRow* ButtonRow() const { return FRow; }
    const std::vector<platform::TButton*>& Buttons() const { return FButtons; }
    const std::vector<platform::TRadioButton*>& Options() const { return FOptions; }
    const std::vector<platform::TEdit*>& Edits() const { return FEdits; }
    platform::TCheckBox* CheckBox() const { return FCheck; }
    const std::string& Error() const { return FError; }
    const TBoxResult& Result() const { return FResult; }
    int MaxViewHeight() const { return FMaxViewHeight; }
    // The whole box as text, as Ctrl+C copies it without a selection.
    std::string CopyText();

    void KeyDown(uint16_t& Key, platform::TShiftState Shift) override;
    bool CloseQuery() override;
    void AutoAdjustLayout(int FromPPI, int ToPPI) override;
    void WndProc(platform::TMessage& Message) override;

protected:
    void Notification(platform::TComponent* AComponent, TOperation Operation) override;
    void DoShow() override;

private:
    double Scale() const { return PixelsPerInch() / 96.0; }
    int S(int Length) const;
    void ButtonClick(int32_t Index);
    void ClearError();
    TBoxResult BuildResult(int32_t Button) const;
    platform::TRect WorkArea() const;
    void ComputeMaxViewHeight();
    // Loads the page and sizes the view to it; answers the content height.
    int RenderPage();
    // The stacked controls and the button row below the view; the form's client size.
    void PlaceControls();
    void PlaceForm();

    TBoxLayout FBox;
    TBoxValidator FValidator;
    TBoxView* FView = nullptr;
    std::vector<platform::TRadioButton*> FOptions;
    std::vector<platform::TLabel*> FLabels; // nullptr for edit lines without a caption
    std::vector<platform::TEdit*> FEdits;
    platform::TCheckBox* FCheck = nullptr;
    TDialogButtonRow* FRow = nullptr;
    std::vector<platform::TButton*> FButtons;
    platform::TCustomForm* FParentForm = nullptr;
    std::string FError;
    int FIndent = 0;
    int FStackedHeight = 0;
    int FMaxViewHeight = 0;
    int FMinViewHeight = 0;
    bool FLaidOut = false;
    bool FClosedByButton = false;
    TBoxResult FResult;
};

// The SVG text of a kind's icon (512 by 512 units); empty for bkPlain.
const char* BoxIconSvg(TBoxKind Kind);

} // namespace tallyra

#pragma once
// Fields with a button of their own: a file name box that opens the open dialog, a date field
// with a drop-down calendar in the locale's date order, and a button that shows and picks a
// colour.

#include <cstdint>
#include <functional>
#include <string>

#include "Forms.Dialogs.h"
#include "Forms.StdCtrls.h"
#include "Rtl.DateTime.h"

namespace platform {

// An edit whose button (at its right end) chooses the file with the open dialog.
class TFileNameEdit : public TCustomEdit {
public:
    explicit TFileNameEdit(TComponent* AOwner);
    const std::string& FileName() const { return Text(); }
    void SetFileName(const std::string& Value) { SetText(Value); }
    std::string Filter;
    std::string DefaultExt;
    std::string DialogTitle;
    // Where the dialog opens when the field is empty (else in the file's folder).
    std::string InitialDir;
    TOpenOptions DialogOptions = ofHideReadOnly | ofEnableSizing;
    // Runs the dialog as the button does; true when a file was chosen (the text is then its path).
    bool RunDialog();
    TWindowHandle ButtonHandle() const { return FButton; }

protected:
    void CreateParams(TCreateParams& Params) override;
    void InitializeWnd() override;
    void WndProc(TMessage& Message) override;
    void DoSetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void EnabledChanged() override;
    void TranslateProperties() override;

private:
    void PlaceButton();
    TWindowHandle FButton = nullptr;
};

// A date (no time of day) in the system's date field: the locale's short date order, and a
// calendar with its month heading and day names to drop down.
class TDateEdit : public TWinControl {
public:
    explicit TDateEdit(TComponent* AOwner);
    TDateTime Date() const { return FDate; }
    // Whole days only; OnChange fires as when the user picks a date.
    void SetDate(TDateTime Value);
    TNotifyEvent OnChange;

protected:
    void CreateParams(TCreateParams& Params) override;
    void InitializeWnd() override;
    void CNNotify(TMessage& Message) override;
    void CalculatePreferredSize(int& PreferredWidth, int& PreferredHeight) override;
    TColor DefaultColor() const override { return clWindow; }

private:
    void ShowDate();
    TDateTime FDate = 0;
};

// A push button with a swatch of ButtonColor; a click picks another colour with the colour
// dialog.
class TColorButton : public TCustomControl {
public:
    explicit TColorButton(TComponent* AOwner);
    TColor ButtonColor() const { return FButtonColor; }
    // OnColorChanged fires when the colour differs.
    void SetButtonColor(TColor Value);
    TNotifyEvent OnColorChanged;
    void Click() override;
    void KeyUp(uint16_t& Key, TShiftState Shift) override;

protected:
    void Paint() override;
    void CalculatePreferredSize(int& PreferredWidth, int& PreferredHeight) override;
    void MouseEnter() override;
    void MouseLeave() override;
    void DoEnter() override;
    void DoExit() override;

private:
    TColor FButtonColor = clBlack;
    TColorDialog FDialog{nullptr};
};

} // namespace platform

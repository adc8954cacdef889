/*
 * Declares the standard form controls: wrappers around the button, edit, combo box and list box
 * windows of Windows, and a label and group box that paint themselves. A wrapper describes its
 * window in CreateParams, can hand over state set earlier once InitializeWnd runs, and hears of
 * user actions as notification codes in CNCommand. Settings such as the check state or the
 * read-only flag live in fields, so their getters work without a window. List contents sit in
 * TItems, which reports changes through its OnChange callback.
 */
#pragma once
// Standard controls: buttons, labels, edits, memos, check boxes, radio buttons, combo boxes,
// list boxes (with check boxes) and group boxes.

#include <functional>
#include <string>
#include <vector>

#include "Forms.Controls.h"

namespace platform {

// The lines of a list control; every change is passed on to the control's window.
class TItems {
public:
    int Count() const { return static_cast<int>(FLines.size()); }
    // Goes through Strings, so both ways of reading a line treat a bad index alike.
    const std::string& operator[](int Index) const { return Strings(Index); }
    const std::string& Strings(int Index) const;
    void SetStrings(int Index, std::string Value);
    int Add(std::string Value);
    void Insert(int Index, std::string Value);
    void Delete(int Index);
    void Clear();
    int IndexOf(const std::string& Value) const;
    // Takes the vector by value, so a caller done with its list can move it in, as
    // TValueListEditor::LoadEditor does with its choices.
    void Assign(std::vector<std::string> Lines);
    // Refers to the live list: a later change shows through it, and iterators taken from it may
    // end with that change. Copy the vector to keep a snapshot.
    const std::vector<std::string>& Lines() const { return FLines; }
    // Lines joined by CR LF; SetText splits at CR LF, LF or CR.
    std::string Text() const;
    void SetText(const std::string& Value);
    // Holds a single handler without a sender, so the handler has to capture the control it
    // serves. Copying a TItems object copies the handler too; to copy only the lines, pass Lines()
    // to Assign.
    std::function<void()> OnChange;

private:
    void Changed();
    std::vector<std::string> FLines;
};

// Shared base of push buttons, check boxes and radio buttons. None of the three overrides
// ExecuteAccelerator, so a change to it reaches them all.
class TButtonControl : public TWinControl {
public:
    explicit TButtonControl(TComponent* AOwner);
    // Focuses the control and presses it, as a click would (a check box toggles).
    bool ExecuteAccelerator() override;

protected:
    void CreateParams(TCreateParams& Params) override;
};

class TButton : public TButtonControl {
public:
    explicit TButton(TComponent* AOwner);
    ~TButton() override;
    bool Default() const { return FDefault; }
    void SetDefault(bool Value);
    bool Cancel() const { return FCancel; }
    void SetCancel(bool Value);
    // Pressing the button sets this as its form's modal result (closing a modal form).
    TModalResult ModalResult = mrNone;
    void Click() override;
    void SetParent(TWinControl* AParent) override;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CNCommand(uint16_t NotifyCode) override;
    void CalculatePreferredSize(int& PreferredWidth, int& PreferredHeight) override;

private:
    void UpdateDefaultStyle();
    bool FDefault = false;
    bool FCancel = false;
};

enum TCheckBoxState : uint8_t { cbUnchecked, cbChecked, cbGrayed };

class TCheckBox : public TButtonControl {
public:
    explicit TCheckBox(TComponent* AOwner);
    // False for cbGrayed as well as for cbUnchecked; code that must tell the two apart reads
    // State().
    bool Checked() const { return FState == cbChecked; }
    // Can't produce cbGrayed. Passing Checked() back in therefore turns a grayed box into an
    // unchecked one: Checked() gives false, which maps to cbUnchecked.
    void SetChecked(bool Value) { SetState(Value ? cbChecked : cbUnchecked); }
    TCheckBoxState State() const { return FState; }
    void SetState(TCheckBoxState Value);
    // A plain field: clearing it runs no code, so a box already in cbGrayed stays there.
    // SetChecked and State don't look at it.
    bool AllowGrayed = false;
    TNotifyEvent OnChange;

protected:
    void CreateParams(TCreateParams& Params) override;
    void InitializeWnd() override;
    void CNCommand(uint16_t NotifyCode) override;
    void CalculatePreferredSize(int& PreferredWidth, int& PreferredHeight) override;
    void ActionChange(const TCustomAction& Sender) override;

private:
    TCheckBoxState FState = cbUnchecked;
};

// Radio buttons with one parent form a group: checking one unchecks the others.
class TRadioButton : public TButtonControl {
public:
    explicit TRadioButton(TComponent* AOwner);
    bool Checked() const { return FChecked; }
    void SetChecked(bool Value);
    TNotifyEvent OnChange;

protected:
    void CreateParams(TCreateParams& Params) override;
    void InitializeWnd() override;
    void CNCommand(uint16_t NotifyCode) override;
    void CalculatePreferredSize(int& PreferredWidth, int& PreferredHeight) override;

private:
    // One flag per button with no record of the group, so keeping at most one of them set falls to
    // the code that changes it.
    bool FChecked = false;
};

// A graphic control has no window and can't take the focus itself, which is why a label hands it
// on to another control.
class TLabel : public TGraphicControl {
public:
    explicit TLabel(TComponent* AOwner);
    // These settings are plain fields: assigning one runs no code, so a label already on screen
    // needs a repaint, and perhaps a new layout, to show the change.
    TAlignment Alignment = taLeftJustify;
    TTextLayout Layout = tlTop;
    bool WordWrap = false;
    bool Transparent = true;
    bool ShowAccelChar = true;
    // Clicking the label (or its accelerator) focuses this control.
    TWinControl* FocusControl() const { return FFocusControl; }
    void SetFocusControl(TWinControl* Value);
    void Click() override;
    // Focuses FocusControl.
    bool ExecuteAccelerator() override;

protected:
    void Paint() override;
    void CalculatePreferredSize(int& PreferredWidth, int& PreferredHeight) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    unsigned DrawFlags() const;
    // Not owned. Notification is the hook that tells of a component being removed, and this
    // pointer must not outlive the control it names.
    TWinControl* FFocusControl = nullptr;
};

class TCustomEdit : public TWinControl {
public:
    explicit TCustomEdit(TComponent* AOwner);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int Value);
    const std::string& TextHint() const { return FTextHint; }
    void SetTextHint(const std::string& Value);
    bool NumbersOnly = false;
    // Assigning the field runs no code, so that suits an edit whose window does not exist yet;
    // after that, go through SetPasswordChar.
    char32_t PasswordChar = 0;
    // Changes the mask of a shown edit too (0 shows the text).
    void SetPasswordChar(char32_t Value);
    void SelectAll();
    // The selection has no field in this class, so unlike ReadOnly or MaxLength it can't be
    // answered from stored state.
    int SelStart() const;
    int SelLength() const;
    void SetSel(int Start, int Length);
    TNotifyEvent OnChange;

protected:
    void CreateParams(TCreateParams& Params) override;
    void InitializeWnd() override;
    void CNCommand(uint16_t NotifyCode) override;
    void CalculatePreferredSize(int& PreferredWidth, int& PreferredHeight) override;
    TColor DefaultColor() const override { return clWindow; }
    void TranslateProperties() override;
    void TextChanged() override;
    // Text of the window, read back after the user changed it.
    virtual void WindowTextChanged();
    bool FSettingText = false;

private:
    bool FReadOnly = false;
    int FMaxLength = 0;
    std::string FTextHint;
};

// All behaviour is inherited. Code meant for memos too should take a TCustomEdit, since a TMemo is
// not a TEdit.
class TEdit : public TCustomEdit {
public:
    explicit TEdit(TComponent* AOwner) : TCustomEdit(AOwner) {}
};

// An edit whose text can be hidden behind PasswordChar and shown again (passwords, community
// strings).
class TMaskEdit : public TCustomEdit {
public:
    explicit TMaskEdit(TComponent* AOwner) : TCustomEdit(AOwner) {}
};

enum TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };

class TMemo : public TCustomEdit {
public:
    explicit TMemo(TComponent* AOwner);
    TItems Lines;
    bool WantReturns = true;
    bool WantTabs = false;
    bool WordWrap = true;
    TScrollStyle ScrollBars = ssNone;
    bool WantsKey(uint16_t Key) const override;

protected:
    void CreateParams(TCreateParams& Params) override;
    void WindowTextChanged() override;
    void CalculatePreferredSize(int& PreferredWidth, int& PreferredHeight) override;

private:
    // A memo's text can be reached both as the control's text and as Lines. Without a guard, a
    // change copied from one to the other would come back as a new change.
    bool FSyncing = false;
};

// With csDropDown the user may type text that matches no item; with csDropDownList only an item
// can be chosen.
enum TComboBoxStyle : uint8_t { csDropDown, csDropDownList };

class TComboBox : public TWinControl {
public:
    explicit TComboBox(TComponent* AOwner);
    TItems Items;
    TComboBoxStyle Style() const { return FStyle; }
    void SetStyle(TComboBoxStyle Value);
    int ItemIndex() const { return FItemIndex; }
    // Selects without firing OnChange (-1: none).
    void SetItemIndex(int Value);
    int DropDownCount = 8;
    bool DroppedDown() const;
    TNotifyEvent OnChange;
    // TValueListEditor commits from this event, so a picked value is stored without waiting for
    // the focus to leave.
    TNotifyEvent OnSelect;
    bool WantsKey(uint16_t Key) const override;

protected:
    void CreateParams(TCreateParams& Params) override;
    void InitializeWnd() override;
    void CNCommand(uint16_t NotifyCode) override;
    void CalculatePreferredSize(int& PreferredWidth, int& PreferredHeight) override;
    TColor DefaultColor() const override { return clWindow; }
    void TranslateProperties() override;
    void TextChanged() override;
    // Windows counts the drop-down list into the height given to a combo box window, while a
    // form's layout deals with the closed box, so the bounds need treatment of their own.
    void UpdateWindowBoundsCombo();
    void DoSetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

private:
    void FillWindow();
    TComboBoxStyle FStyle = csDropDown;
    int FItemIndex = -1;
    bool FFilling = false;
};

class TListBox : public TWinControl {
public:
    explicit TListBox(TComponent* AOwner);
    TItems Items;
    int ItemIndex() const;
    void SetItemIndex(int Value);
    bool MultiSelect = false;
    bool Selected(int Index) const;
    void SetSelected(int Index, bool Value);
    int SelCount() const;
    int ItemHeight() const;
    int TopIndex() const;
    TNotifyEvent OnSelectionChange;

protected:
    void CreateParams(TCreateParams& Params) override;
    void InitializeWnd() override;
    void CNCommand(uint16_t NotifyCode) override;
    TColor DefaultColor() const override { return clWindow; }
    void TranslateProperties() override;
    virtual void FillWindow();
    int FItemIndex = -1;
    // One flag per row, matched to Items by index alone. TItems knows nothing of it, so after an
    // insertion or deletion the same index may mean another row.
    std::vector<bool> FSelected;
};

class TCheckListBox : public TListBox {
public:
    explicit TCheckListBox(TComponent* AOwner);
    // Being checked is separate from being selected: the two are kept in different vectors, and a
    // row can have either without the other.
    bool Checked(int Index) const;
    void SetChecked(int Index, bool Value);
    // The user toggled a check box.
    std::function<void(TObject* Sender, int Index)> OnItemClick;
    // Passes only the sender; a handler that needs the row uses OnItemClick, which passes the
    // index.
    TNotifyEvent OnClickCheck;
    void KeyDown(uint16_t& Key, TShiftState Shift) override;

protected:
    void CreateParams(TCreateParams& Params) override;
    void InitializeWnd() override;
    bool CNDrawItem(TMessage& Message) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    // Rows follow the font (and so the resolution).
    void FontChanged() override;

private:
    void UpdateItemHeight();
    void Toggle(int Index);
    int CheckWidth() const;
    // Matched to Items by index, like FSelected, and with the same care needed when rows move.
    std::vector<bool> FChecked;
};

class TGroupBox : public TCustomControl {
public:
    explicit TGroupBox(TComponent* AOwner);

protected:
    void Paint() override;
    // Aligned children are laid out within this rectangle, so the override can keep them off the
    // frame and caption that Paint draws.
    TRect AdjustedClientRect() const override;
    void TextChanged() override;
};

} // namespace platform

/*
 * Keeps a panel of four fixed buttons and a list of extras in step with what a dialog asks for.
 * The constructor makes the four once, and UpdateButtons later switches their visibility and their
 * default and cancel roles. AlignControls and CalculatePreferredSize both gather sizes through
 * Measure and leave the arithmetic to LayoutButtonRow and ButtonRowPreferredSize, so placement and
 * preferred size rest on the same figures. FButtons and FExtra decide which children count as row
 * buttons; other children are laid out as a separate group.
 */
#include "GUI.DialogButtonRow.h"

#include "GUI.FormTranslator.h"

#include <algorithm>

namespace tallyra {

using namespace platform;

namespace {

struct TStandardButton {
    const char* Name;
    const char* Caption;
    TModalResult Result;
};
// The position in this table is the button's TDialogButtonKind: UpdateButtons casts the index to
// that type and GetButton takes it, so the two orders must stay the same.
const TStandardButton StandardButtons[] = {{"OKButton", "OK", mrOK},
                                           {"CancelButton", "Cancel", mrCancel},
                                           {"CloseButton", "Close", mrClose},
                                           {"ApplyButton", "Apply", mrNone}};

double ScaleOf(const TControl& Control)
{
    // 1.0 at 96 pixels per inch, 1.5 at 144.
    return Control.CurrentPPI() / 96.0;
}

} // namespace

TDialogButtonRow::TDialogButtonRow(TComponent* AOwner) : TCustomPanel(AOwner)
{
    SetBevelOuter(bvNone);
    ShowCaption = false;
    BorderSpacing.Top = 18;
    for (int I = 0; I < 4; ++I) {
        auto* Button = new TButton(this);
        Button->SetName(StandardButtons[I].Name);
        Button->SetCaption(TranslateFormText(StandardButtons[I].Caption));
        Button->ModalResult = StandardButtons[I].Result;
        Button->SetAlign(alCustom);
        Button->SetParent(this);
        FButtons[static_cast<size_t>(I)] = Button;
    }
    SetAutoSize(true);
    UpdateButtons();
}

void TDialogButtonRow::SetShowButtons(TDialogButtonKinds Value)
{
    if (Value == FShowButtons) return;
    FShowButtons = Value;
    UpdateButtons();
}

TButton* TDialogButtonRow::AddButton(const std::string& Caption)
{
    auto* Button = new TButton(this);
    // The caption goes in as given, unlike the standard ones, which the constructor passes through
    // TranslateFormText.
    Button->SetCaption(Caption);
    Button->SetAlign(alCustom);
    Button->SetParent(this);
    // IsRowButton counts the button from here on, so the renumbering and the alignment must come
    // after this line.
    FExtra.push_back(Button);
    RenumberTabOrder();
    ReAlign();
    return Button;
}

void TDialogButtonRow::Loaded()
{
    TCustomPanel::Loaded();
    for (int I = 0; I < ControlCount(); ++I) {
        TControl* C = Controls(I);
        auto* Button = dynamic_cast<TButton*>(C);
        // Adopts buttons that a form placed here: not owned by the row, and anchored to the right
        // but not to the left. The search of FExtra keeps a button from being entered twice.
        if (Button && Button->Owner() != this && (Button->Anchors() & akRight) && !(Button->Anchors() & akLeft) &&
            std::find(FExtra.begin(), FExtra.end(), C) == FExtra.end())
            FExtra.push_back(Button);
        C->SetAlign(alCustom);
    }
    UpdateButtons();
}

void TDialogButtonRow::UpdateButtons()
{
    for (int I = 0; I < 4; ++I) {
        TButton* B = FButtons[static_cast<size_t>(I)];
        B->SetVisible((FShowButtons & DialogButtonBit(static_cast<TDialogButtonKind>(I))) != 0);
        // Both roles are cleared on each button first, so a role that moves to another button does
        // not stay on the old one.
        B->SetDefault(false);
        B->SetCancel(false);
    }
    const TDialogButtonRoles Roles = DialogButtonRoles(FShowButtons);
    // A negative role means that no shown button takes it.
    if (Roles.Default >= 0) GetButton(Roles.Default)->SetDefault(true);
    if (Roles.Cancel >= 0) GetButton(Roles.Cancel)->SetCancel(true);
    RenumberTabOrder();
    ReAlign();
    Invalidate();
}

bool TDialogButtonRow::IsRowButton(const TControl* Control) const
{
    // FButtons holds nulls while the constructor runs, so a null Control would be found there
    // without this check.
    return (Control && std::find(FButtons.begin(), FButtons.end(), Control) != FButtons.end()) ||
           std::find(FExtra.begin(), FExtra.end(), Control) != FExtra.end();
}

TControlArray TDialogButtonRow::RowButtons() const
{
    TControlArray List = FExtra;
    // While the constructor makes them, later buttons are not there yet.
    for (TButton* B : FButtons)
        if (B) List.push_back(B);
    return List;
}

// Numbers the other children first and then the row. With one check box and one extra, the check
// box gets 0, the extra 1, and OK to Apply 2 to 5, hidden ones included.
void TDialogButtonRow::RenumberTabOrder()
{
    int Order = 0;
    for (int I = 0; I < ControlCount(); ++I)
        if (auto* W = dynamic_cast<TWinControl*>(Controls(I)); W && !IsRowButton(W)) W->SetTabOrder(Order++);
    for (TControl* C : RowButtons())
        if (auto* W = dynamic_cast<TWinControl*>(C)) W->SetTabOrder(Order++);
}

void TDialogButtonRow::Measure(std::vector<TControl*>& Others, std::vector<TRowChild>& OtherSizes,
                               TControlArray& Buttons, std::vector<TRowChild>& ButtonSizes)
{
    const double Scale = ScaleOf(*this);
    auto SizeOf = [&](TControl* C, bool RowButton) {
        int W = 0, H = 0;
        C->GetPreferredSize(W, H);
        return TRowChild{RowChildWidth(W, C->Width(), RowButton, Scale), RowChildHeight(H, C->Height()), C->Visible()};
    };
    for (int I = 0; I < ControlCount(); ++I) {
        TControl* C = Controls(I);
        if (IsRowButton(C)) continue;
        Others.push_back(C);
        OtherSizes.push_back(SizeOf(C, false));
    }
    Buttons = RowButtons();
    for (TControl* C : Buttons) ButtonSizes.push_back(SizeOf(C, true));
}

void TDialogButtonRow::AlignControls()
{
    std::vector<TControl*> Others;
    std::vector<TRowChild> OtherSizes, ButtonSizes;
    TControlArray Buttons;
    Measure(Others, OtherSizes, Buttons, ButtonSizes);
    const TRowLayout Layout = LayoutButtonRow(OtherSizes, ButtonSizes, ClientWidth(), ScaleOf(*this));
    for (size_t I = 0; I < Others.size(); ++I) {
        const TRowPlace& P = Layout.Others[I];
        SetLayoutBoundsOf(Others[I], Bounds(P.Left, P.Top, P.Width, P.Height));
    }
    for (size_t I = 0; I < Buttons.size(); ++I) {
        const TRowPlace& P = Layout.Buttons[I];
        SetLayoutBoundsOf(Buttons[I], Bounds(P.Left, P.Top, P.Width, P.Height));
    }
}

void TDialogButtonRow::CalculatePreferredSize(int& PreferredWidth, int& PreferredHeight)
{
    std::vector<TControl*> Others;
    std::vector<TRowChild> OtherSizes, ButtonSizes;
    TControlArray Buttons;
    Measure(Others, OtherSizes, Buttons, ButtonSizes);
    ButtonRowPreferredSize(OtherSizes, ButtonSizes, ScaleOf(*this), PreferredWidth, PreferredHeight);
}

} // namespace tallyra

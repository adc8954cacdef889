/*
 * Builds the set-up dialog's controls in code, loads a TQuotaSetup into them and reads one back.
 * The list values are read straight from the controls, while the allowances go through FAccepted,
 * which the setters fill and ValidateInput replaces once both texts parse. The hours list drives
 * the layout: a change to it shows or hides the off-peak panel and renames the first field.
 */
#include "GUI.QuotaModify.h"

#include "Core.Lang.h"
#include "Core.Quota.h"
#include "GUI.Common.h"

namespace tallyra {

using namespace platform;

namespace {

// Design lengths at 96 DPI: two columns of 184 with 12 between, in a panel 380 wide.
constexpr int Column = 184, Gap = 12, LabelHeight = 15, FieldHeight = 24;

TPanel* AddPanel(TWinControl* Parent, const char* Name, int Left, int Top, int Width, int Height)
{
    auto* Panel = new TPanel(Parent);
    Panel->SetName(Name);
    Panel->SetBevelOuter(bvNone);
    Panel->SetCaption("");
    Panel->SetParent(Parent);
    Panel->SetBounds(Left, Top, Width, Height);
    return Panel;
}

// Focus must already exist, which is why the constructor creates each list or field before its
// label.
TLabel* AddLabel(TWinControl* Parent, const std::string& Caption, int Left, int Top, TWinControl* Focus)
{
    auto* Label = new TLabel(Parent);
    Label->SetCaption(Caption);
    Label->SetParent(Parent);
    Label->SetBounds(Left, Top, Column, LabelHeight);
    Label->SetFocusControl(Focus);
    return Label;
}

// Starts on the first item, so a new dialog has a selection in each list before any value is
// loaded.
TComboBox* AddList(TWinControl* Parent, const char* Name, int Left, int Top, std::initializer_list<const char*> Items)
{
    auto* List = new TComboBox(Parent);
    List->SetName(Name);
    List->SetStyle(csDropDownList);
    List->SetParent(Parent);
    List->SetBounds(Left, Top, Column, FieldHeight);
    for (const char* Item : Items) List->Items.Add(Translate(Item));
    List->SetItemIndex(0);
    return List;
}

} // namespace

void PlaceButtonRowBelow(TButtonDialog& Dialog, TControl& Above)
{
    TDialogButtonRow& Row = *Dialog.ButtonRow();
    int RowW = 0, RowH = 0;
    Row.GetPreferredSize(RowW, RowH);
    const int RowTop = Above.Top() + Above.Height() + Dialog.Scale96ToForm(20);
    // The form is resized before the row gets its bottom anchor and bounds; the other way round,
    // the anchor would move the row with the new bottom edge. At 96 DPI a panel at 20 with height
    // 156 gives RowTop 196 and a client height of 216 plus the row's height.
    Dialog.SetClientSize(Dialog.ClientWidth(), RowTop + RowH + Dialog.Scale96ToForm(20));
    Row.SetAlign(alNone);
    Row.SetAnchors(akLeft | akRight | akBottom);
    Row.SetBounds(Above.Left(), RowTop, Above.Width(), RowH);
}

TfmQuotaModify::TfmQuotaModify(TComponent* AOwner) : TButtonDialog(AOwner)
{
    SetName("fmQuotaModify");
    SetCaption(Translate("Set up Quota"));
    // First: the panel's right anchor keeps the distance it is placed at.
    SetClientSize(420, 288);
    pnQuota = AddPanel(this, "pnQuota", 20, 20, 380, 156);
    pnQuota->SetAnchors(akLeft | akTop | akRight);
    const int Right = Column + Gap;
    // The item order is the stored value: "Per Month" at index 2 is QuotaKind 2. Moving or
    // inserting an item changes what existing values mean, and the upper limits in the setters and
    // in Setup() have to follow.
    cmbQuotaKind =
        AddList(pnQuota, "cmbQuotaKind", 0, LabelHeight + 4, {"Per Day", "Per Week", "Per Month", "Last %d hours"});
    // Item 3 was added with its %d still in it; the quota's own text, with the hours filled in,
    // takes its place.
    cmbQuotaKind->Items.SetStrings(3, GetQuota().LastHoursText());
    cmbQuotaTraffic =
        AddList(pnQuota, "cmbQuotaTraffic", Right, LabelHeight + 4, {"Total", "Downloads only", "Uploads only"});
    AddLabel(pnQuota, Translate("Quota type"), 0, 0, cmbQuotaKind);
    AddLabel(pnQuota, Translate("Traffic"), Right, 0, cmbQuotaTraffic);
    const int Line3 = LabelHeight + 4 + FieldHeight + 12;
    cmbQuotaHours = AddList(pnQuota, "cmbQuotaHours", 0, Line3 + LabelHeight + 4, {"Flat rate", "On/Off-peak"});
    // The handler uses pnOffPeak and lbOnPeakAllowance, which are still null here. It is attached
    // after AddList has made its first selection, and the constructor calls ApplyHoursLayout
    // itself once both exist.
    cmbQuotaHours->OnChange = [this](TObject*) { ApplyHoursLayout(); };
    cmbAllowanceUnit = AddList(pnQuota, "cmbAllowanceUnit", Right, Line3 + LabelHeight + 4, {"MB", "GB", "TB"});
    AddLabel(pnQuota, Translate("Hours"), 0, Line3, cmbQuotaHours);
    AddLabel(pnQuota, Translate("Volume unit"), Right, Line3, cmbAllowanceUnit);
    // Line3 is 15 + 4 + 24 + 12 = 55 and Line5 is 110. The allowance panels are 45 high and end at
    // 155, just inside pnQuota's 156.
    const int Line5 = Line3 + LabelHeight + 4 + FieldHeight + 12;
    // Each allowance gets its own panel, so hiding the panel hides label and field together. The
    // label comes back through the reference parameter, the panel and field as a pair.
    auto AddAllowance = [&](const char* Panel, const char* Edit, int Left, TLabel*& Label) {
        TPanel* P = AddPanel(pnQuota, Panel, Left, Line5, Column, LabelHeight + 4 + FieldHeight + 2);
        auto* Field = new TEdit(P);
        Field->SetName(Edit);
        Field->SetParent(P);
        Field->SetBounds(0, LabelHeight + 4, Column, FieldHeight);
        Label = AddLabel(P, "", 0, 0, Field);
        return std::make_pair(P, Field);
    };
    TLabel* OffPeakLabel = nullptr;
    std::tie(pnOnPeak, edOnPeakAllowance) = AddAllowance("pnOnPeak", "edOnPeakAllowance", 0, lbOnPeakAllowance);
    std::tie(pnOffPeak, edOffPeakAllowance) = AddAllowance("pnOffPeak", "edOffPeakAllowance", Right, OffPeakLabel);
    lbOnPeakAllowance->SetName("lbOnPeakAllowance");
    OffPeakLabel->SetCaption(Translate("Off-peak allowance"));
    edOnPeakAllowance->SetText("0");
    edOffPeakAllowance->SetText("0");
    ApplyHoursLayout();
}

void TfmQuotaModify::DoShow()
{
    PlaceButtonRowBelow(*this, *pnQuota);
    TButtonDialog::DoShow();
}

void TfmQuotaModify::ApplyHoursLayout()
{
    const int Index = cmbQuotaHours->ItemIndex();
    // With no selection (-1) the layout stays as it is; the cast below would turn -1 into 255.
    if (Index < 0) return;
    pnOffPeak->SetVisible(Index == 1);
    lbOnPeakAllowance->SetCaption(OnPeakAllowanceCaption(static_cast<uint8_t>(Index)));
}

void TfmQuotaModify::SetQuotaKind(int32_t Value)
{
    cmbQuotaKind->SetItemIndex(SetupSelection(Value, 3, cmbQuotaKind->ItemIndex()));
}

void TfmQuotaModify::SetQuotaHours(int32_t Value)
{
    cmbQuotaHours->SetItemIndex(SetupSelection(Value, 1, cmbQuotaHours->ItemIndex()));
    // Called directly, so the layout follows the loaded value without relying on the list to raise
    // OnChange.
    ApplyHoursLayout();
}

void TfmQuotaModify::SetQuotaTraffic(int32_t Value)
{
    cmbQuotaTraffic->SetItemIndex(SetupSelection(Value, 2, cmbQuotaTraffic->ItemIndex()));
}

void TfmQuotaModify::SetQuotaUnit(int32_t Value)
{
    cmbAllowanceUnit->SetItemIndex(SetupSelection(Value, 2, cmbAllowanceUnit->ItemIndex()));
}

void TfmQuotaModify::SetOnPeakAllowance(uint32_t Value)
{
    edOnPeakAllowance->SetText(AllowanceFieldText(Value));
    // Kept beside the text so that Setup() returns the loaded allowance even before any OK.
    FAccepted.OnPeakAllowance = Value;
}

void TfmQuotaModify::SetOffPeakAllowance(uint32_t Value)
{
    edOffPeakAllowance->SetText(AllowanceFieldText(Value));
    FAccepted.OffPeakAllowance = Value;
}

void TfmQuotaModify::SetSetup(const TQuotaSetup& Setup)
{
    SetQuotaKind(Setup.Kind);
    SetQuotaHours(Setup.Hours);
    SetQuotaTraffic(Setup.Traffic);
    SetQuotaUnit(Setup.Unit);
    SetOnPeakAllowance(Setup.OnPeakAllowance);
    SetOffPeakAllowance(Setup.OffPeakAllowance);
}

TQuotaSetup TfmQuotaModify::Setup() const
{
    // Supplies the two allowances; the other four values are overwritten from the lists. Text
    // typed but not yet accepted by ValidateInput does not show up here.
    TQuotaSetup Setup = FAccepted;
    Setup.Kind = SetupValue(cmbQuotaKind->ItemIndex(), 3);
    Setup.Hours = SetupValue(cmbQuotaHours->ItemIndex(), 1);
    Setup.Traffic = SetupValue(cmbQuotaTraffic->ItemIndex(), 2);
    Setup.Unit = SetupValue(cmbAllowanceUnit->ItemIndex(), 2);
    return Setup;
}

void TfmQuotaModify::ValidateInput(bool& Valid)
{
    std::string Error;
    int32_t Field = 0;
    // A hidden off-peak field the user cannot see to mend keeps the value it was loaded with.
    std::string OffPeak = edOffPeakAllowance->Text();
    uint32_t Parsed = 0;
    std::string Ignored;
    // With "abc" in the hidden field and 100 loaded, "100" is read instead. A hidden text that
    // does parse, such as "40", is taken as typed.
    if (!pnOffPeak->Visible() && !ParseQuotaAllowance(OffPeak, Parsed, Ignored))
        OffPeak = AllowanceFieldText(FAccepted.OffPeakAllowance);
    // On success both allowances are in FAccepted and Valid keeps the value the caller gave it.
    if (ReadAllowanceFields(edOnPeakAllowance->Text(), OffPeak, FAccepted, Error, Field)) return;
    Valid = false;
    ShowError(Error);
    TEdit* Edit = Field == 0 ? edOnPeakAllowance : edOffPeakAllowance;
    if (Edit->CanFocus()) Edit->SetFocus();
    Edit->SelectAll();
}

} // namespace tallyra

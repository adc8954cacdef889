/*
 * Turns a box description into a modal form and brings back what the user chose. The registered
 * presenter creates the form, whose constructor makes the controls; Execute lays them out, sets
 * the focus and runs the modal loop. A pressed button goes through ButtonClick to PressBoxButton,
 * which lets the form close or yields an error text for the page. The order matters:
 * ComputeMaxViewHeight sets the cap that RenderPage reads, RenderPage sizes the view, and
 * PlaceControls stacks the rest below it.
 */
#include "GUI.Box.h"

#include "GUI.FormHtmlView.h"
#include "GUI.SharedStyle.h"
#include "OSUtil.h"

#include "Forms.Clipbrd.h"
#include "Rtl.Streams.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tallyra {

using namespace platform;

namespace {

constexpr int Border = 20;
constexpr char32_t PasswordMark = U'\u25CF';

int PreferredHeight(TControl& Control)
{
    int W = 0, H = 0;
    Control.GetPreferredSize(W, H);
    return H;
}

int PreferredWidth(TControl& Control)
{
    int W = 0, H = 0;
    Control.GetPreferredSize(W, H);
    return W;
}

bool UsableParent(TCustomForm* Form)
{
    return Form && Form->Visible() && Form->WindowState() != wsMinimized && !Form->Destroying();
}

} // namespace

TBoxView::TBoxView(TComponent* AOwner) : lantra::TLantraHtmlView(AOwner)
{
    SetBorderSingle(false);
    SetColor(clDefault);
    TabStop = false;
}

bool TBoxView::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos)
{
    if (!Scrolls || (Shift & ssCtrl)) return true;
    return lantra::TLantraHtmlView::DoMouseWheel(Shift, WheelDelta, MousePos);
}

TfmBox::TfmBox(TComponent* AOwner, const TBoxLayout& Box, TBoxValidator Validator)
    : TForm(AOwner), FBox(Box), FValidator(std::move(Validator))
{
    SetName("fmDialog");
    if (UsableParent(Screen().ActiveForm()))
        FParentForm = Screen().ActiveForm();
    else if (UsableParent(Application().MainForm()))
        FParentForm = Application().MainForm();
    // The parent tells this form when it is destroyed, and Notification then clears the pointer
    // that WorkArea and PlaceForm read later.
    if (FParentForm) FParentForm->FreeNotification(this);

    SetCaption(FBox.Caption);
    SetBorderStyle(bsDialog);
    // When one button is both default and cancel, CloseQuery turns a close into a press of it,
    // which the validator may refuse; the close icon is left out then.
    BorderIcons = FBox.DefaultButton == FBox.CancelButton && FValidator ? 0 : biSystemMenu;
    KeyPreview = true;
    ShowInTaskBar = FParentForm == nullptr;
    FIndent = FBox.IconHtml.empty() ? 0 : BoxIndent;

    FView = new TBoxView(this);
    FView->SetName("hvBody");
    FView->SetParent(this);
    for (int K = bkInformation; K < bkPlain; ++K) {
        const std::string Svg = BoxIconSvg(static_cast<TBoxKind>(K));
        TMemoryStream Stream;
        Stream.Write(Svg.data(), Svg.size());
        FView->AddResource(BoxIconName(static_cast<TBoxKind>(K)), Stream);
    }
    FView->SetOnAnchorClick(
        [](TObject*, lantra::TLantraElement*, const std::string& Url) { GetOSUtil().ShellOpen(Url); });

    int Tab = 0;
    for (size_t I = 0; I < FBox.Options.size(); ++I) {
        auto* Option = new TRadioButton(this);
        Option->SetName("rbOption" + std::to_string(I));
        Option->SetCaption(FBox.Options[I]);
        Option->SetParent(this);
        Option->SetChecked(static_cast<int32_t>(I) == FBox.SelectedOption);
        Option->SetTabOrder(Tab++);
        Option->OnClick = [this](TObject*) { ClearError(); };
        FOptions.push_back(Option);
    }
    for (size_t I = 0; I < FBox.Inputs.size(); ++I) {
        const TBoxInput& Input = FBox.Inputs[I];
        TLabel* Label = nullptr;
        if (!Input.Caption.empty()) {
            Label = new TLabel(this);
            Label->SetName("lbValue" + std::to_string(I));
            Label->SetCaption(Input.Caption);
            Label->SetParent(this);
        }
        auto* Edit = new TEdit(this);
        Edit->SetName(I == 0 ? std::string("edValue") : "edValue" + std::to_string(I));
        if (Input.Password) Edit->PasswordChar = PasswordMark;
        Edit->SetParent(this);
        Edit->SetText(Input.Value);
        Edit->TabStop = true;
        Edit->SetTabOrder(Tab++);
        Edit->OnChange = [this](TObject*) { ClearError(); };
        if (Label) Label->SetFocusControl(Edit);
        // Pushed even when null, so that a label and its edit line share one index in both lists.
        FLabels.push_back(Label);
        FEdits.push_back(Edit);
    }
    if (!FBox.CheckCaption.empty()) {
        FCheck = new TCheckBox(this);
        FCheck->SetName("cbCheck");
        FCheck->SetCaption(FBox.CheckCaption);
        FCheck->SetParent(this);
        FCheck->SetChecked(FBox.Checked);
        FCheck->SetTabOrder(Tab++);
    }

    FRow = new TDialogButtonRow(this);
    FRow->SetParent(this);
    FRow->SetShowButtons(0);
    FRow->SetAutoSize(false);
    for (size_t I = 0; I < FBox.Buttons.size(); ++I) {
        TButton* Button = FRow->AddButton(FBox.Buttons[I]);
        Button->SetName("btChoice" + std::to_string(I));
        Button->SetDefault(static_cast<int32_t>(I) == FBox.DefaultButton);
        Button->SetCancel(static_cast<int32_t>(I) == FBox.CancelButton);
        Button->OnClick = [this, I](TObject*) { ButtonClick(static_cast<int32_t>(I)); };
        FButtons.push_back(Button);
    }
    FRow->SetTabOrder(Tab++);
    FView->SetTabOrder(Tab++);
    // Stays the answer if the form closes without PressBoxButton having changed it, since Execute
    // returns this field whatever the modal result was.
    FResult = InitialBoxResult(FBox);
}

TfmBox::~TfmBox()
{
    if (FParentForm) FParentForm->RemoveFreeNotification(this);
}

void TfmBox::Notification(TComponent* AComponent, TOperation Operation)
{
    TForm::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FParentForm) FParentForm = nullptr;
}

// Converts a length at 96 pixels per inch to the form's resolution: at 120 the scale is 1.25, so
// S(20) is 25 and S(38) is 47.5, rounded to 48.
int TfmBox::S(int Length) const
{
    return static_cast<int>(std::lround(Length * Scale()));
}

TRect TfmBox::WorkArea() const
{
    if (FParentForm && FParentForm->HandleAllocated()) return FParentForm->Monitor().WorkareaRect;
    POINT P{};
    if (GetCursorPos(&P)) return Screen().MonitorFromPoint(TPoint{P.x, P.y}).WorkareaRect;
    return Screen().PrimaryMonitor().WorkareaRect;
}

// Adds up the controls stacked under the view, then asks BoxMaxViewHeight for the page's cap. The
// gaps of 12 and 4 mirror those in PlaceControls and must change together with them. Two options
// 17 high at 96 pixels per inch give 12 + 17 + 4 + 17 = 50, and the fixed 38 makes 88.
void TfmBox::ComputeMaxViewHeight()
{
    FStackedHeight = 0;
    for (size_t I = 0; I < FOptions.size(); ++I) FStackedHeight += S(I == 0 ? 12 : 4) + PreferredHeight(*FOptions[I]);
    for (size_t I = 0; I < FEdits.size(); ++I) {
        if (FLabels[I])
            FStackedHeight += S(12) + PreferredHeight(*FLabels[I]) + S(4);
        else
            FStackedHeight += S(12);
        FStackedHeight += PreferredHeight(*FEdits[I]);
    }
    if (FCheck) FStackedHeight += S(12) + PreferredHeight(*FCheck);
    FStackedHeight += S(38);
    FMaxViewHeight = BoxMaxViewHeight(WorkArea().Height(), FStackedHeight, PreferredHeight(*FRow), Scale());
}

int TfmBox::RenderPage()
{
    const double Scale = this->Scale();
    FView->SetColorScheme(PreferredColorScheme());
    const std::string FontRule = BodyFontRule(FontPixelHeight(FView->Font()), Scale, FView->Font().Name(), clBtnText);
    LoadViewHtml(*FView, BoxPageHtml(FBox, FontRule, FError), "");
    int Content = 0;
    if (lantra::TLantraDocument* Document = FView->GetDocument()) {
        // The document is laid out in units of 96 per inch, so the width is divided by the scale
        // and the height multiplied back: at scale 1.5 a client width of 660 is rendered as 440,
        // and a height of 100.4 becomes 151 pixels.
        Document->Render(static_cast<float>(FView->ClientWidth() / Scale));
        Content = static_cast<int>(std::ceil(Document->ContentHeight * Scale));
        FView->Core().NeedsLayout = true;
    }
    FView->Scrolls = FMaxViewHeight > 0 && Content > FMaxViewHeight;
    FView->TabStop = FView->Scrolls;
    // With a cap of 300, content of 450 gives a scrolling view of 300 and content of 120 a view of
    // 120; after a refusal at height 150 the floor keeps that last one at 150.
    FView->SetHeight(std::max(FMinViewHeight, FView->Scrolls ? FMaxViewHeight : Content));
    FView->Invalidate();
    return Content;
}

void TfmBox::LayOut()
{
    const double Scale = this->Scale();
    int A = 0, RowHeight = 0;
    FRow->GetPreferredSize(A, RowHeight);
    int B = 0;
    for (TRadioButton* Option : FOptions) B = std::max(B, PreferredWidth(*Option));
    if (FCheck) B = std::max(B, PreferredWidth(*FCheck));
    const TRect Work = WorkArea();
    const int Limit = Work.Width() - S(56);
    ComputeMaxViewHeight();

    FView->SetBounds(S(Border), S(Border), BoxInitialViewWidth(A, B, S(FIndent), Limit, Scale), FView->Height());
    int Content = RenderPage();
    // Text usually gets shorter as the view widens, so each new width needs a new render before
    // the next question; a 0 from BoxWiderViewWidth ends the loop.
    while (const int Wider = BoxWiderViewWidth(FView->Width(), Content, Limit, Scale)) {
        FView->SetWidth(Wider);
        Content = RenderPage();
    }
    if (lantra::TLantraDocument* Document = FView->GetDocument()) {
        const int Needed = static_cast<int>(std::ceil(Document->ContentWidth * Scale));
        if (Needed > FView->ClientWidth()) {
            // Content that cannot wrap, such as a long word, widens the view by what is lacking,
            // up to Limit. The inner max keeps a view already past Limit from shrinking: at width
            // 440, limit 400 and 60 pixels lacking, min(500, 440) leaves 440.
            FView->SetWidth(std::min(FView->Width() + Needed - FView->ClientWidth(), std::max(FView->Width(), Limit)));
            RenderPage();
        }
    }
    // Set before PlaceForm, because moving the form to another monitor can change its resolution,
    // and AutoAdjustLayout and WndProc place the controls only once this is true.
    FLaidOut = true;
    PlaceControls();
    PlaceForm();
}

void TfmBox::PlaceControls()
{
    const int Left = FView->Left() + S(FIndent), Width = FView->Width() - S(FIndent);
    int Y = FView->Top() + FView->Height();
    auto Stack = [&](TControl& Control, int Gap) {
        Y += S(Gap);
        const int Height = PreferredHeight(Control);
        Control.SetBounds(Left, Y, Width, Height);
        Y += Height;
    };
    for (size_t I = 0; I < FOptions.size(); ++I) Stack(*FOptions[I], I == 0 ? 12 : 4);
    for (size_t I = 0; I < FEdits.size(); ++I) {
        if (FLabels[I]) Stack(*FLabels[I], 12);
        Stack(*FEdits[I], FLabels[I] ? 4 : 12);
    }
    if (FCheck) Stack(*FCheck, 12);
    Y += S(Border);
    FRow->SetBounds(FView->Left(), Y, FView->Width(), PreferredHeight(*FRow));
    FRow->ReAlign();
    SetClientSize(FView->Width() + 2 * S(Border), Y + FRow->Height() + S(Border));
}

void TfmBox::PlaceForm()
{
    HandleNeeded();
    RECT Outer{};
    GetWindowRect(static_cast<HWND>(Handle()), &Outer);
    const int W = Outer.right - Outer.left, H = Outer.bottom - Outer.top;
    const TRect Work = WorkArea();
    TRect Around = Work;
    if (FParentForm && FParentForm->HandleAllocated()) {
        RECT P{};
        GetWindowRect(static_cast<HWND>(FParentForm->Handle()), &P);
        Around = TRect{P.left, P.top, P.right, P.bottom};
    }
    int L = Around.Left + (Around.Width() - W) / 2, T = Around.Top + (Around.Height() - H) / 2;
    // The max comes last, so a form larger than the work area keeps its left and top edges
    // visible. With a work area from 0 to 1920 and a form 500 wide centred at 1800, L goes from
    // 1550 to 1420.
    L = std::max(Work.Left, std::min(L, Work.Right - W));
    T = std::max(Work.Top, std::min(T, Work.Bottom - H));
    Position = poDesigned;
    SetBounds(L, T, Width(), Height());
}

void TfmBox::AutoAdjustLayout(int FromPPI, int ToPPI)
{
    TForm::AutoAdjustLayout(FromPPI, ToPPI);
    if (!FLaidOut) return;
    ComputeMaxViewHeight();
    RenderPage();
    PlaceControls();
}

void TfmBox::WndProc(TMessage& Message)
{
    TForm::WndProc(Message);
    // The system's suggested size for the new resolution is a guess; the box knows its own.
    if (Message.Msg == WM_DPICHANGED && FLaidOut) PlaceControls();
}

void TfmBox::DoShow()
{
    TForm::DoShow();
    if (!FParentForm && HandleAllocated()) SetForegroundWindow(static_cast<HWND>(Handle()));
}

TBoxResult TfmBox::Execute()
{
    LayOut();
    // Each SetActiveControl overrides the one before, so the first edit line wins over a checked
    // option, and that over the default button.
    if (FBox.DefaultButton >= 0 && FBox.DefaultButton < static_cast<int32_t>(FButtons.size()))
        SetActiveControl(FButtons[static_cast<size_t>(FBox.DefaultButton)]);
    for (TRadioButton* Option : FOptions)
        if (Option->Checked()) {
            SetActiveControl(Option);
            break;
        }
    if (!FEdits.empty()) SetActiveControl(FEdits.front());
    ShowModal();
    return FResult;
}

TBoxResult TfmBox::BuildResult(int32_t Button) const
{
    TBoxResult Result;
    Result.Button = Button;
    for (size_t I = 0; I < FOptions.size(); ++I)
        if (FOptions[I]->Checked()) {
            Result.Option = static_cast<int32_t>(I);
            break;
        }
    for (TEdit* Edit : FEdits) Result.Values.push_back(Edit->Text());
    Result.Checked = FCheck && FCheck->Checked();
    return Result;
}

void TfmBox::ButtonClick(int32_t Index)
{
    // Set before the modal result, so that CloseQuery lets this close through instead of pressing
    // the button a second time; a refusal takes it back below.
    FClosedByButton = true;
    std::string Error;
    int32_t Focus = -1;
    switch (PressBoxButton(FBox, FValidator, BuildResult(Index), FResult, Error, Focus)) {
    case TBoxPress::bpCancelled:
        SetModalResult(mrCancel);
        return;
    case TBoxPress::bpAccepted:
        SetModalResult(mrOK);
        return;
    case TBoxPress::bpRefused:
        break;
    }
    FClosedByButton = false;
    FError = Error;
    // The current height becomes the floor, so the box does not shrink below it when ClearError
    // takes the message away.
    FMinViewHeight = FView->Height();
    RenderPage();
    PlaceControls();
    if (!FEdits.empty()) {
        TEdit* Edit = FEdits[static_cast<size_t>(Focus)];
        SetActiveControl(Edit);
        if (Edit->HandleAllocated() && Edit->CanFocus()) Edit->SetFocus();
        Edit->SelectAll();
    }
}

void TfmBox::ClearError()
{
    if (FError.empty()) return;
    FError.clear();
    RenderPage();
    PlaceControls();
}

bool TfmBox::CloseQuery()
{
    // A close that no button started counts as pressing the shared button. If the validator
    // refuses, ButtonClick has reset the flag and the box stays open; with different default and
    // cancel buttons the close goes on without asking the validator.
    if (!FClosedByButton && FBox.CancelButton == FBox.DefaultButton) {
        ButtonClick(FBox.DefaultButton);
        if (!FClosedByButton) return false;
    }
    return TForm::CloseQuery();
}

std::string TfmBox::CopyText()
{
    std::string PageText;
    if (lantra::TLantraDocument* Document = FView->GetDocument()) {
        Document->SelectAll();
        PageText = Document->GetSelectedText();
        Document->ClearSelection();
        FView->Invalidate();
    }
    return BoxCopyText(FBox, PageText);
}

void TfmBox::KeyDown(uint16_t& Key, TShiftState Shift)
{
    const bool Meta = GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0;
    // Alt is excluded because AltGr arrives as Ctrl+Alt on many keyboard layouts.
    if (Key == 'C' && ((Shift & ssCtrl) || Meta) && !(Shift & ssAlt)) {
        const auto* Edit = dynamic_cast<const TCustomEdit*>(ActiveControl());
        // An edit line with selected text keeps its own copy; otherwise a selection in the page is
        // taken, and failing that the whole box.
        if (!Edit || Edit->SelLength() == 0) {
            lantra::TLantraDocument* Document = FView->GetDocument();
            Clipboard().SetAsText(Document && Document->HasSelection() ? Document->GetSelectedText() : CopyText());
            Key = 0;
            return;
        }
    }
    TForm::KeyDown(Key, Shift);
}

void RegisterHtmlBoxPresenter()
{
    SetBoxPresenter([](const TBoxLayout& Box, const TBoxValidator& Validator, TBoxResult& Result) {
        // The form has no owner to free it, so the pointer does, through Free and not delete, once
        // the result has been assigned.
        std::unique_ptr<TfmBox, void (*)(TfmBox*)> Form(Create<TfmBox>(nullptr, Box, Validator),
                                                        [](TfmBox* F) { F->Free(); });
        Result = Form->Execute();
    });
}

} // namespace tallyra

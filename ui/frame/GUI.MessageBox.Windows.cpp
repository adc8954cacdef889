/*
 * Shows a message box as an ordinary dialog form with one wrapped label above a row of push
 * buttons. RegisterPlainBox hands two callbacks to SetPlainBox; the one that runs a box is
 * ShowPlainBox, which builds a TPlainBox from the layout, shows it modally and turns the modal
 * result back into a button index. The form's constructor measures the texts first, because the
 * label, the button row and the client size are all placed from those measures.
 */
#include "GUI.BoxStart.h"

#include "Forms.Forms.h"
#include "GUI.MessageBox.h"
#include "Forms.StdCtrls.h"
#include "Rtl.Unicode.h"

#include <windows.h>

#include <algorithm>
#include <memory>

namespace tallyra {

using namespace platform;

namespace {

constexpr int BoxBorder = 20;
constexpr int TextWidth = 440;
constexpr int ButtonGap = 8;
constexpr int ButtonHeight = 25;
constexpr int ButtonMinWidth = 80;
// Button results start at 100 so that they stay apart from smaller modal results: anything below
// it turns negative in ShowPlainBox and counts as no button.
constexpr TModalResult FirstButtonResult = 100;

// Pixel size of the text in the dialog font at 96 DPI, wrapped at Width (0: unwrapped).
SIZE MeasureBoxText(const std::string& Text, int Width)
{
    NONCLIENTMETRICSW Metrics{};
    Metrics.cbSize = sizeof(Metrics);
    HFONT Font = nullptr;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(Metrics), &Metrics, 0))
        Font = CreateFontIndirectW(&Metrics.lfMessageFont);
    HDC DC = GetDC(nullptr);
    HGDIOBJ Old = Font ? SelectObject(DC, Font) : nullptr;
    // An empty text is measured as one space, so that the height is still that of a line.
    const std::wstring Wide = Utf8ToWideLossy(Text.empty() ? std::string(" ") : Text);
    RECT R{0, 0, Width > 0 ? Width : 10000, 0};
    DrawTextW(DC, Wide.c_str(), static_cast<int>(Wide.size()), &R,
              DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | (Width > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    // GDI must not delete a font that is still selected into a DC, so the old one goes back first.
    if (Old) SelectObject(DC, Old);
    ReleaseDC(nullptr, DC);
    if (Font) DeleteObject(Font);
    return SIZE{R.right - R.left, R.bottom - R.top};
}

// The stand-in box: the page's text as a wrapped label above a row of buttons, right-aligned.
class TPlainBox : public TForm {
public:
    TPlainBox(TComponent* AOwner, const TBoxLayout& Box) : TForm(AOwner)
    {
        SetCaption(Box.Caption);
        SetBorderStyle(bsDialog);
        BorderIcons = biSystemMenu;
        Position = poScreenCenter;
        KeyPreview = true;
        ShowInTaskBar = !Application().MainForm() || !Application().MainForm()->Visible();

        const std::string Text = BoxHtmlToPlainText(Box.Html);
        const SIZE TextSize = MeasureBoxText(Text, TextWidth);
        auto* Label = new TLabel(this);
        Label->SetParent(this);
        Label->WordWrap = true;
        Label->ShowAccelChar = false;
        Label->SetCaption(Text);
        Label->SetBounds(BoxBorder, BoxBorder, TextWidth, TextSize.cy + 4);

        std::vector<int> Widths;
        int RowWidth = 0;
        for (const auto& Caption : Box.Buttons) {
            Widths.push_back(std::max<int>(ButtonMinWidth, MeasureBoxText(Caption, 0).cx + 24));
            // The gap counts from the second button on. Two buttons of 80 give 80 + 88 = 168; the
            // client width is then 440 + 40 = 480, the row starts at 480 - 20 - 168 = 292 and ends
            // at 460, one border from the edge.
            RowWidth += Widths.back() + (RowWidth ? ButtonGap : 0);
        }
        const int ClientWidth = std::max(TextWidth, RowWidth) + 2 * BoxBorder;
        const int Top = BoxBorder + TextSize.cy + 4 + 18;
        int Left = ClientWidth - BoxBorder - RowWidth;
        for (size_t I = 0; I < Box.Buttons.size(); ++I) {
            auto* Button = new TButton(this);
            Button->SetParent(this);
            Button->SetCaption(Box.Buttons[I]);
            Button->ModalResult = FirstButtonResult + static_cast<TModalResult>(I);
            Button->SetBounds(Left, Top, Widths[I], ButtonHeight);
            Button->SetDefault(static_cast<int32_t>(I) == Box.DefaultButton);
            Button->SetCancel(static_cast<int32_t>(I) == Box.CancelButton);
            if (static_cast<int32_t>(I) == Box.DefaultButton) SetActiveControl(Button);
            Left += Widths[I] + ButtonGap;
        }
        SetClientSize(ClientWidth, Top + ButtonHeight + BoxBorder);
    }
};

// Only what start-up shows before the HTML box is registered: text and buttons. A box with
// options or edit lines keeps their initial values.
void ShowPlainBox(const TBoxLayout& Box, TBoxResult& Result)
{
    std::unique_ptr<TPlainBox> Form(Create<TPlainBox>(nullptr, Box));
    const int32_t Button = Form->ShowModal() - FirstButtonResult;
    // A result outside the button range, or a button that does not validate, leaves Result as the
    // caller filled it in.
    if (Button < 0 || Button >= static_cast<int32_t>(Box.Buttons.size()) || !BoxButtonValidates(Box, Button)) return;
    Result.Button = Button;
}

std::string ApplicationTitle()
{
    return Application().Title();
}

} // namespace

void RegisterPlainBox()
{
    SetPlainBox({ShowPlainBox, ApplicationTitle});
}

} // namespace tallyra

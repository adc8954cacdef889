// One form holding every kind of control, painted at 96 and at 144 DPI and saved as pictures
// (forms-gallery-96.png and forms-gallery-144.png in the build folder) to be looked at.

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "Forms.ActnList.h"
#include "Forms.ComCtrls.h"
#include "Forms.EditButtons.h"
#include "Forms.ExtCtrls.h"
#include "Forms.Forms.h"
#include "Forms.GuiTest.h"
#include "Forms.StdCtrls.h"
#include "Forms.ToolBar.h"
#include "Forms.ValueList.h"

using namespace platform;
using namespace platform::test;

namespace {

// The constructor builds the whole form, so creating a TGallery is enough to get a finished one.
// Each control is created with the form as owner, while SetParent decides where it shows: on the
// form itself, or inside a bar, group, panel or page. The public pointers let a test reach single
// controls after construction.
class TGallery : public TForm {
public:
    // A member and not a heap object, so it exists before the constructor body runs and its
    // address can be handed to the toolbar. The toolbar is given that address, so the list has to
    // stay in place while the bar uses it.
    TImageList Images{this, 16, 16};
    TToolBar* Bar;
    TPageControl* Pages;
    TCheckListBox* CheckList;

    explicit TGallery(TComponent* AOwner) : TForm(AOwner)
    {
        SetCaption("Every control");
        SetBounds(20, 20, 760, 520);
        // Each picture is a 12 by 12 square with a margin of 2 on every side of its 16 by 16
        // bitmap. The order of adding matters, because the toolbar buttons below refer to the
        // pictures by index: 0 is red, 1 green, 2 blue.
        for (TColor C : {clRed, clGreen, clBlue}) {
            TBitmap B(16, 16);
            B.Canvas().Brush.Color = C;
            B.Canvas().FillRect(Bounds(2, 2, 12, 12));
            B.MakeOpaque();
            Images.Add(B);
        }
        Bar = new TToolBar(this);
        Bar->SetParent(this);
        Bar->SetImages(&Images);
        Bar->SetButtonSize(48, 40);
        Bar->SetShowCaptions(true);
        Bar->SetAutoSize(true);
        for (const char* C : {"Start", "Save", "Refresh"}) {
            auto* B = new TToolButton(this);
            B->SetParent(Bar);
            B->SetCaption(C);
            // Relies on SetParent having already counted this button in: for "Start" the count is
            // 1 and the index 0, for "Refresh" 3 and 2. Setting the index before the parent would
            // shift every picture by one.
            B->SetImageIndex(Bar->ButtonCount() - 1);
        }

        // Column one: labels and fields.
        Add<TLabel>(10, 60, 0, 0)->SetCaption("Plain label");
        // Width without height: Add fixes the 220 and leaves the label the height it has at that
        // moment, before the long caption is set.
        auto* Wrap = Add<TLabel>(10, 80, 220, 0);
        Wrap->WordWrap = true;
        Wrap->SetCaption("A label that wraps its words onto a second line when it is narrow.");
        auto* Link = Add<TLabel>(10, 118, 0, 0);
        Link->SetCaption("Download the database");
        Link->Font().SetStyle(fsBold | fsUnderline);
        Link->Font().SetColor(RGBToColor(0, 102, 204));
        Link->SetCursor(crHandPoint);
        Add<TEdit>(10, 140, 220, 23)->SetTextHint("Search");
        auto* Secret = Add<TMaskEdit>(10, 170, 220, 23);
        Secret->SetText("community");
        Secret->PasswordChar = U'*';
        auto* Combo = Add<TComboBox>(10, 200, 220, 23);
        // This style accepts only listed entries, so the choice is made by index, here "STARTTLS".
        // The editable combo box further down is filled through its text instead.
        Combo->SetStyle(csDropDownList);
        Combo->Items.Assign({"Regular", "STARTTLS", "TLS"});
        Combo->SetItemIndex(1);
        auto* Spin = Add<TSpinEdit>(10, 230, 80, 23);
        Spin->SetValue(90);
        auto* UpEdit = Add<TEdit>(100, 230, 60, 23);
        auto* Arrows = Add<TUpDown>(0, 0, 17, 23);
        Arrows->SetAssociate(UpEdit);
        Arrows->SetPosition(5);
        Add<TDateEdit>(10, 260, 135, 23)->SetDate(EncodeDate(2024, 2, 29));
        auto* Colour = Add<TColorButton>(155, 260, 85, 25);
        Colour->SetCaption("Data in");
        Colour->SetButtonColor(RGBToColor(0, 120, 215));
        Add<TFileNameEdit>(10, 290, 220, 23)->SetText("C:\\notify.exe");
        auto* Track = Add<TTrackBar>(10, 320, 220, 30);
        // The range comes first so that position 4 is set against 1 to 10 and not against the
        // control's initial range.
        Track->SetRange(1, 10);
        Track->SetPosition(4);
        auto* Progress = Add<TProgressBar>(10, 356, 220, 18);
        Progress->SetPosition(60);
        auto* Check = Add<TCheckBox>(10, 380, 0, 0);
        Check->SetCaption("Check box");
        Check->SetChecked(true);
        Add<TRadioButton>(10, 402, 0, 0)->SetCaption("Radio one");
        Add<TRadioButton>(110, 402, 0, 0)->SetCaption("Radio two");
        Add<TButton>(10, 430, 75, 25)->SetCaption("Button");
        auto* Editable = Add<TComboBox>(10, 465, 220, 23);
        Editable->Items.Assign({"True", "False"});
        Editable->SetText("True");

        // Column two: groups and lists.
        auto* Radios = Add<TRadioGroup>(250, 60, 240, 80);
        Radios->SetCaption("Monitor usage in");
        Radios->Items.Assign({"All networks", "Only selected networks"});
        Radios->SetItemIndex(0);
        // One button is disabled so that the picture shows both states side by side. The items
        // must be assigned before this, since they are what gives the group a button 1.
        Radios->Buttons(1)->SetEnabled(false);
        auto* Checks = Add<TCheckGroup>(250, 145, 240, 80);
        Checks->SetCaption("Content");
        Checks->SetColumns(2);
        Checks->Items.Assign({"Usage", "Applications", "Speed", "Uptime"});
        Checks->SetChecked(0, true);
        CheckList = Add<TCheckListBox>(250, 230, 240, 70);
        CheckList->Items.Assign({"Ethernet", "Wireless", "Router"});
        CheckList->SetChecked(0, true);
        auto* Grid = Add<TValueListEditor>(250, 305, 240, 110);
        Grid->TitleCaptions[0] = "Parameter";
        Grid->TitleCaptions[1] = "Value";
        Grid->InsertRow("Smooth graph", "True", true);
        Grid->InsertRow("Mean samples", "5", true);
        Grid->InsertRow("Graph data period", "1", true);
        Grid->ItemProps(1).EditStyle = esPickList;
        auto* Memo = Add<TMemo>(250, 420, 240, 60);
        Memo->Lines.Assign({"A memo", "with two lines"});

        // Column three: containers.
        auto* Group = Add<TGroupBox>(510, 60, 230, 70);
        Group->SetCaption("Group box");
        auto* Inner = new TListBox(this);
        Inner->SetParent(Group);
        Inner->SetAlign(alClient);
        Inner->Items.Assign({"List box item", "Second item"});
        auto* Lowered = Add<TPanel>(510, 140, 110, 60);
        Lowered->SetBevelOuter(bvLowered);
        Lowered->SetCaption("Lowered");
        auto* Raised = Add<TPanel>(630, 140, 110, 60);
        Raised->SetBevelOuter(bvRaised);
        Raised->SetBevelInner(bvLowered);
        Raised->SetCaption("Raised");
        // The children of this panel are stacked in the order they are created: 40 for the top
        // panel, 6 for the splitter, and the client-aligned panel takes the remaining 44 of the
        // 90. The splitter has to come between the two panels to divide them.
        auto* Split = Add<TPanel>(510, 210, 230, 90);
        Split->SetBevelOuter(bvNone);
        auto* Top = new TPanel(this);
        Top->SetParent(Split);
        Top->SetAlign(alTop);
        Top->SetHeight(40);
        Top->SetCaption("Above the splitter");
        auto* Splitter = new TSplitter(this);
        Splitter->SetParent(Split);
        Splitter->SetAlign(alTop);
        Splitter->SetHeight(6);
        auto* Bottom = new TPanel(this);
        Bottom->SetParent(Split);
        Bottom->SetAlign(alClient);
        Bottom->SetCaption("Below");
        Pages = Add<TPageControl>(510, 310, 230, 90);
        for (const char* C : {"SNMPv1", "SNMPv2c", "SNMPv3"}) {
            TTabSheet* S = Pages->AddTabSheet();
            S->SetCaption(C);
            auto* L = new TLabel(this);
            // The label belongs to the sheet and not to the form, so it shows only while its own
            // page is the active one.
            L->SetParent(S);
            L->SetBounds(8, 8, 0, 0);
            L->SetCaption(std::string("Community string of ") + C);
        }
        Pages->SetActivePageIndex(0);
        auto* Book = Add<TNotebook>(510, 410, 230, 60);
        TPage* P = Book->AddPage("One");
        auto* L = new TLabel(this);
        L->SetParent(P);
        L->SetBounds(4, 4, 0, 0);
        L->SetCaption("Notebook page");
        Book->SetPageIndex(0);
    }

private:
    // Creates a control owned by and placed on the form. A zero size means "keep the control's
    // own": 220 by 0 fixes the width only, 0 by 0 keeps both. A height given with a zero width is
    // ignored, as the last branch takes both sizes from the control.
    template <class T> T* Add(int L, int T_, int W, int H)
    {
        auto* C = new T(this);
        // Set before the sizes are read, so that Width and Height below are those of a control
        // already on its form.
        C->SetParent(this);
        if (W && H)
            C->SetBounds(L, T_, W, H);
        else if (W)
            C->SetBounds(L, T_, W, C->Height());
        else
            C->SetBounds(L, T_, C->Width(), C->Height());
        return C;
    }
};

// Counts the distinct pixel values on a grid of every third column and row, which is enough to
// tell a painted form from a blank one. Colours that fall between the sampled points are missed,
// so the result is a lower bound; an empty bitmap gives 0.
size_t Colours(const TBitmap& B)
{
    std::set<uint32_t> Seen;
    for (int y = 0; y < B.Height(); y += 3)
        for (int x = 0; x < B.Width(); x += 3) Seen.insert(B.ScanLine(y)[x]);
    return Seen.size();
}

// Falls back to the current directory when the variable is not set, giving
// "./forms-gallery-96.png" for the first picture.
std::string OutFile(const char* Name)
{
    const char* Dir = std::getenv("TALLYRA_BUILD_DIR");
    return std::string(Dir ? Dir : ".") + "/" + Name;
}

} // namespace

TEST(Gallery, EveryControlKindPaintsAt96And144Dpi)
{
    Application().Initialize();
    ParkPointer();
    std::unique_ptr<TGallery> F(Create<TGallery>(nullptr));
    F->Show();
    F->BringToFront();
    // Windows paints in answer to messages, so the queue gets time to run before the capture.
    Pump(150);
    const auto At96 = CaptureClient(*F);
    // Saved ahead of the colour check, so the picture is there to look at even when the check
    // fails.
    At96->SaveToPngFile(OutFile("forms-gallery-96.png"));
    EXPECT_GT(Colours(*At96), 20u);
    // Both heights are read before the DPI change, as the baselines for the comparisons at 144.
    const int BarHeight96 = F->Bar->Height();
    const LRESULT ItemHeight96 = SendMessageW(F->CheckList->Handle(), LB_GETITEMHEIGHT, 0, 0);

    RECT W;
    GetWindowRect(F->Handle(), &W);
    // 144 / 96 is 3 / 2, so a width of 760 becomes 1140. The left and top edges stay where they
    // are.
    W.right = W.left + (W.right - W.left) * 3 / 2;
    W.bottom = W.top + (W.bottom - W.top) * 3 / 2;
    // Sent by hand, so the test needs no monitor at 144 DPI. Both words of the first parameter
    // carry the new DPI, and the second points to the suggested window rectangle. SendMessageW
    // returns only after the message is handled, so the local W outlives its use.
    SendMessageW(F->Handle(), 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&W));
    Pump(150);
    // Stops the test here if the form did not take the new DPI, since the sizes below would mean
    // nothing.
    ASSERT_EQ(F->PixelsPerInch(), 144);
    // The 40 given to SetButtonSize, scaled: 40 * 144 / 96 = 60.
    EXPECT_EQ(F->Bar->ButtonHeight(), 60);
    EXPECT_EQ(F->Bar->Height(), BarHeight96 * 3 / 2);
    // Allows 2 either way because a row's height need not scale exactly: 17 would give 17 * 3 / 2
    // = 25 in whole numbers, and 23 to 27 would pass.
    EXPECT_NEAR(SendMessageW(F->CheckList->Handle(), LB_GETITEMHEIGHT, 0, 0), ItemHeight96 * 3 / 2, 2);
    const auto At144 = CaptureClient(*F);
    At144->SaveToPngFile(OutFile("forms-gallery-144.png"));
    EXPECT_GT(Colours(*At144), 20u);
}

// The message box form under Wine, driven by real key and mouse messages inside its modal loop:
// Enter, Escape, Tab, clicks on buttons, options and the check box, typing into edit lines, a
// refusing validator, the close box, Ctrl+C, the widths and heights, the registered presenter,
// and (with TALLYRA_BOX_PICTURES naming a folder) pictures of boxes light and dark at the display's
// resolution (ui/frame/tests/box-pictures.sh takes them at 96 and 144 dpi).

#include <gtest/gtest.h>

#include "GUI.Box.h"
#include "GUI.HtmlError.h"

#include "Forms.Clipbrd.h"
#include "Forms.Forms.h"
#include "Lantra.Canvas.h"
#include "Rtl.Streams.h"

#include <windows.h>

#include "Forms.GuiTest.h"
#include "GUI.BoxDrive.h"
#include "Testkit.Window.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>

// Start-up registers it; its header clashes with the style headers the view brings.
namespace lantra {
void RegisterSvgCanvasRenderer();
}

using namespace tallyra;
using namespace platform;
using namespace platform::test;
using namespace tallyra::test;

namespace {

// The tests start from what InitBoxSpec fills in for the kind and then override single fields, so
// expectations such as the number of buttons rest on those defaults.
TBoxSpec Spec(TBoxKind Kind, const std::string& Html)
{
    TBoxSpec S;
    InitBoxSpec(S, Kind, "Box test", Html);
    return S;
}

// HoldKeys({}) runs both before and after each test, so that a key held by one test cannot change
// how the next one reads its keys.
class BoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ParkPointer();
        HoldKeys({});
        Application().Initialize();
        lantra::RegisterSvgCanvasRenderer();
    }
    void TearDown() override { HoldKeys({}); }
};

} // namespace

// The callback given to RunBox works on the shown box, and RunBox returns the result once the box
// has ended. With a single button there is no separate cancel index, so both keys and the close
// box must give 0.
TEST_F(BoxTest, OneButtonIsDefaultAndCancelEnterEscapeAndTheCloseBoxAnswerIt)
{
    const TBoxSpec S = Spec(bkInformation, "Saved.");
    for (const WPARAM K : {VK_RETURN, VK_ESCAPE}) {
        SCOPED_TRACE(K);
        // Without this flag the test could pass with none of the checks in the callback having
        // run.
        bool Seen = false;
        const TBoxResult R = RunBox(S, {}, [&](TfmBox& B) {
            Seen = true;
            EXPECT_EQ(B.Caption(), "Box test");
            ASSERT_EQ(B.Buttons().size(), 1u);
            EXPECT_EQ(B.Buttons()[0]->Caption(), "OK");
            EXPECT_TRUE(B.Buttons()[0]->Default());
            EXPECT_EQ(B.ActiveControl(), B.Buttons()[0]);
            EXPECT_TRUE(GetWindowLongW(Wnd(&B), GWL_STYLE) & WS_SYSMENU);
            Key(K);
        });
        EXPECT_TRUE(Seen);
        EXPECT_EQ(R.Button, 0);
    }
    const TBoxResult R = RunBox(S, {}, [](TfmBox& B) {
        // Posted rather than sent, so the close arrives through the message queue; Pump gives it
        // time to be handled.
        PostMessageW(Wnd(&B), WM_CLOSE, 0, 0);
        Pump(40);
    });
    EXPECT_EQ(R.Button, 0);
}

// Three runs of one spec tell the ways out apart: Escape gives button 1 and drops the typed text,
// Enter gives button 0 and keeps it, and the close box counts as Escape does.
TEST_F(BoxTest, EditLineTypedIntoAndCancelledKeepsTheInitialValue)
{
    TBoxSpec S = Spec(bkQuestion, "Name of the source:");
    S.Inputs = {{"", "start", false}};
    TBoxResult R = RunBox(S, {}, [](TfmBox& B) {
        ASSERT_EQ(B.Edits().size(), 1u);
        EXPECT_EQ(B.Edits()[0]->Name(), "edValue");
        EXPECT_EQ(B.ActiveControl(), B.Edits()[0]);
        Type(B.Edits()[0], "xy");
        Key(VK_ESCAPE);
    });
    EXPECT_EQ(R.Button, 1);
    EXPECT_EQ(R.Values, TBoxStrings{"start"});

    R = RunBox(S, {}, [](TfmBox& B) {
        // The line is emptied first so that the initial "start" cannot become part of the expected
        // value.
        B.Edits()[0]->SetText("");
        Type(B.Edits()[0], "typed");
        Key(VK_RETURN);
    });
    EXPECT_EQ(R.Button, 0);
    EXPECT_EQ(R.Values, TBoxStrings{"typed"});

    R = RunBox(S, {}, [](TfmBox& B) {
        PostMessageW(Wnd(&B), WM_CLOSE, 0, 0);
        Pump(40);
    });
    EXPECT_EQ(R.Button, 1);
}

TEST_F(BoxTest, RefusingValidatorKeepsTheBoxOpenWithTheErrorAndTheFocusOnTheRow)
{
    TBoxSpec S = Spec(bkPassword, "Enter it twice");
    S.Inputs = {{"Password", "", true}, {"Confirm", "", true}};
    int Calls = 0;
    // The focus row is set before the comparison, so it is 1 on success too. Error is filled just
    // on refusal, and its angle brackets check that the message is treated as text, not as markup.
    const TBoxValidator Same = [&](const TBoxResult& R, std::string& Error, int32_t& Focus) {
        ++Calls;
        Focus = 1;
        if (R.Values[0] == R.Values[1]) return true;
        Error = "The entries <differ>";
        return false;
    };
    const TBoxResult R = RunBox(S, Same, [&](TfmBox& B) {
        ASSERT_EQ(B.Edits().size(), 2u);
        EXPECT_TRUE(GetWindowLongW(Wnd(B.Edits()[0]), GWL_STYLE) & ES_PASSWORD);
        EXPECT_EQ(B.Edits()[1]->Name(), "edValue1");
        Type(B.Edits()[0], "abc");
        Key(VK_TAB);
        EXPECT_EQ(B.ActiveControl(), B.Edits()[1]);
        Type(B.Edits()[1], "abd");
        // Taken before Enter, to compare with the height once the error is shown: the view may
        // grow for it but must not shrink.
        const int Height = B.View()->Height();
        Key(VK_RETURN);
        EXPECT_TRUE(B.Visible());
        EXPECT_EQ(B.Error(), "The entries <differ>");
        EXPECT_EQ(B.ActiveControl(), B.Edits()[1]);
        EXPECT_GE(B.View()->Height(), Height);
        const std::string Text = B.CopyText();
        EXPECT_NE(Text.find("The entries <differ>"), std::string::npos);
        // While the error stands it takes the place of the page's text in the copy; further down,
        // typing brings the text back.
        EXPECT_EQ(Text.find("Enter it twice"), std::string::npos);
        EXPECT_EQ(Text.find("abc"), std::string::npos); // never the entries
        B.Edits()[1]->SetText("");
        Type(B.Edits()[1], "abc");
        EXPECT_EQ(B.Error(), ""); // typing took the message away
        EXPECT_NE(B.CopyText().find("Enter it twice"), std::string::npos);
        Click(B.Buttons()[0]);
    });
    // One call for the refused Enter and one for the accepted click. Tab and typing must not run
    // the validator.
    EXPECT_EQ(Calls, 2);
    EXPECT_EQ(R.Button, 0);
    EXPECT_EQ(R.Values, (TBoxStrings{"abc", "abc"}));
}

TEST_F(BoxTest, ValidatedOneButtonBoxHasNoCloseBoxAndRefusesToClose)
{
    TBoxSpec S = Spec(bkWarning, "Only the right value closes this box.");
    S.Inputs = {{"", "", false}};
    S.Buttons = {"Go"};
    // The validator reads this variable by reference, so setting it inside the callback changes
    // the answer for the box already open.
    bool Accept = false;
    const TBoxResult R = RunBox(
        S, [&](const TBoxResult&, std::string&, int32_t&) { return Accept; },
        [&](TfmBox& B) {
            // Closing would have to pass the validator here, as the one button is default and
            // cancel at once, so the window style must lack the system menu.
            EXPECT_FALSE(GetWindowLongW(Wnd(&B), GWL_STYLE) & WS_SYSMENU);
            PostMessageW(Wnd(&B), WM_CLOSE, 0, 0);
            Pump(40);
            // The modal loop asks the form whether it may close once this call returns.
            Later([&B, &Accept] {
                EXPECT_TRUE(B.Visible());
                // The validator refuses without setting Error, so this text is the box's own
                // fallback.
                EXPECT_EQ(B.Error(), "This value cannot be used.");
                Key(VK_ESCAPE); // the cancel button is the default one: validated too
                EXPECT_TRUE(B.Visible());
                Accept = true;
                Key(VK_ESCAPE);
            });
        });
    EXPECT_EQ(R.Button, 0);
}

// The box starts with option 1 selected and button 0 as default, and the test clicks others. The
// results 2 and 1 can therefore come from the clicks alone, not from the initial state.
TEST_F(BoxTest, OptionsCheckBoxAndAClickedButton)
{
    TBoxSpec S = Spec(bkQuestion, "Which one?");
    S.Options = {"First", "Second", "Third"};
    S.SelectedOption = 1;
    S.CheckCaption = "Do not ask again";
    S.Buttons = {"&Take", "Skip", "Cancel"};
    S.DefaultButton = 0;
    S.CancelButton = 2;
    const TBoxResult R = RunBox(S, {}, [](TfmBox& B) {
        ASSERT_EQ(B.Options().size(), 3u);
        EXPECT_EQ(B.Options()[2]->Name(), "rbOption2");
        EXPECT_EQ(B.ActiveControl(), B.Options()[1]);
        // Stacked below the view, indented past the icon.
        EXPECT_EQ(B.Options()[0]->Left(), B.View()->Left() + B.Scale96ToForm(BoxIndent));
        EXPECT_GT(B.Options()[0]->Top(), B.View()->Top() + B.View()->Height());
        EXPECT_GT(B.CheckBox()->Top(), B.Options()[2]->Top());
        EXPECT_GT(B.ButtonRow()->Top(), B.CheckBox()->Top());
        // The buttons read left to right, right-aligned with the view.
        EXPECT_LT(B.Buttons()[0]->Left(), B.Buttons()[1]->Left());
        // The last button's right edge must meet the row's client width, which is what
        // right-aligned means here.
        EXPECT_EQ(B.Buttons()[2]->Left() + B.Buttons()[2]->Width(), B.ButtonRow()->ClientWidth());
        Click(B.Options()[2]);
        Click(B.CheckBox());
        // Skip is neither the default nor the cancel button, so a key could not have given index
        // 1.
        Click(B.Buttons()[1]);
    });
    EXPECT_EQ(R.Button, 1);
    EXPECT_EQ(R.Option, 2);
    EXPECT_TRUE(R.Checked);
}

TEST_F(BoxTest, CtrlCCopiesTheBoxAsText)
{
    TBoxSpec S = Spec(bkError, "Unable to write <b>C:\\a.txt</b>.");
    S.Options = {"Retry"};
    S.Buttons = {"&Retry", "Cancel"};
    RunBox(S, {}, [](TfmBox& B) {
        // A known text goes in first, so that old clipboard content cannot pass for a copy.
        Clipboard().SetAsText("before");
        Key('C', {VK_CONTROL});
        // The bold tags are gone from the page's text and the ampersand from "&Retry", while the
        // parts keep their order: title, page, options, then the buttons in brackets on one line.
        EXPECT_EQ(Clipboard().AsText(),
                  "Box test\r\n\r\nUnable to write C:\\a.txt.\r\n\r\nRetry\r\n[Retry]  [Cancel]\r\n");
        Key(VK_ESCAPE);
    });
}

// Four pages walk through the sizing: a short one keeps the base width, a longer one widens the
// view, a very tall one scrolls, and one with a wide table goes past the usual widths.
TEST_F(BoxTest, WidthsGrowBeforeThePageScrolls)
{
    const double Scale = Screen().PixelsPerInch() / 96.0;
    // Scales a length given at 96 dpi and rounds it to the nearest pixel: at 144 dpi, 440 becomes
    // 660 and 720 becomes 1080.
    auto Width = [](double Px, double Scale) { return static_cast<int>(std::lround(Px * Scale)); };
    RunBox(Spec(bkPlain, "Short."), {}, [&](TfmBox& B) {
        EXPECT_EQ(B.View()->Width(), Width(440, Scale));
        EXPECT_EQ(B.View()->Left(), Width(20, Scale));
        Wheel(B.View(), -120); // the page fits: nothing to scroll
        EXPECT_EQ(B.View()->Core().ScrollY, 0.0f);
        Key(VK_RETURN);
    });
    std::string Long;
    for (int I = 0; I < 40; ++I) Long += "A sentence that makes the page long enough to need more room. ";
    RunBox(Spec(bkInformation, Long), {}, [&](TfmBox& B) {
        EXPECT_EQ(B.View()->Width(), Width(720, Scale));
        // At the larger width this page still fits, so the view must neither scroll nor take a
        // place in the Tab order.
        EXPECT_FALSE(B.View()->Scrolls);
        EXPECT_FALSE(B.View()->TabStop);
        Key(VK_RETURN);
    });
    std::string Tall;
    for (int I = 0; I < 200; ++I) Tall += "Line " + std::to_string(I) + "<br>";
    RunBox(Spec(bkInformation, Tall), {}, [&](TfmBox& B) {
        EXPECT_TRUE(B.View()->Scrolls);
        // A scrolling view becomes a Tab stop, so that the keyboard can reach it.
        EXPECT_TRUE(B.View()->TabStop);
        EXPECT_EQ(B.View()->Height(), B.MaxViewHeight());
        EXPECT_LE(B.Height(), B.Monitor().WorkareaRect.Height());
        // The same notch is sent twice, first with Ctrl, which must change neither zoom nor
        // position, then plain, which must scroll. The first check needs the position still at 0,
        // so the order matters.
        Wheel(B.View(), -120, MK_CONTROL); // no zoom in boxes
        EXPECT_EQ(B.View()->Zoom(), 1.0);
        EXPECT_EQ(B.View()->Core().ScrollY, 0.0f);
        Wheel(B.View(), -120);
        EXPECT_GT(B.View()->Core().ScrollY, 0.0f);
        Key(VK_RETURN);
    });
    RunBox(Spec(bkInformation, "<table><tr><td style='width:1000px'>wide</td></tr></table>"), {}, [&](TfmBox& B) {
        // The table's width is wanted only as far as the work area allows. At 96 dpi a work area
        // 1920 wide gives min(1000, 1864) = 1000, one 1024 wide gives min(1000, 968) = 968.
        EXPECT_GE(B.View()->Width(), std::min(Width(1000, Scale), B.Monitor().WorkareaRect.Width() - Width(56, Scale)));
        Key(VK_RETURN);
    });
}

TEST_F(BoxTest, ANewResolutionLaysTheShownBoxOutAgain)
{
    TBoxSpec S = Spec(bkQuestion, "Short.");
    S.Inputs = {{"Name", "", false}};
    RunBox(S, {}, [](TfmBox& B) {
        // One and a half times the current resolution: from 96 to 144 the view becomes 660 wide
        // and the client area 660 + 2 * 30 = 720.
        const int PPI = B.PixelsPerInch(), To = PPI * 3 / 2;
        RECT Outer{};
        GetWindowRect(Wnd(&B), &Outer);
        // Sent, not posted, because the message carries a pointer to the local rectangle, which
        // must stay valid while it is handled. The rectangle is the old one, so the new size has
        // to come from the box's own layout.
        SendMessageW(Wnd(&B), WM_DPICHANGED, MAKEWPARAM(To, To), reinterpret_cast<LPARAM>(&Outer));
        Pump(40);
        EXPECT_EQ(B.PixelsPerInch(), To);
        EXPECT_EQ(B.View()->Width(), static_cast<int>(std::lround(440.0 * To / 96)));
        EXPECT_EQ(B.ClientWidth(), B.View()->Width() + 2 * B.Scale96ToForm(20));
        EXPECT_GT(B.Edits()[0]->Top(), B.View()->Top() + B.View()->Height());
        // Wine's frame at a resolution the monitor does not have may leave a few pixels more.
        EXPECT_GE(B.ClientHeight(), B.ButtonRow()->Top() + B.ButtonRow()->Height() + B.Scale96ToForm(20));
        Key(VK_ESCAPE);
    });
}

TEST_F(BoxTest, ABoxOverABoxCentresOnIt)
{
    // SetBoxPresenter returns the presenter it replaces; the last line puts it back so that other
    // tests are not affected.
    const TBoxPresenter Saved = SetBoxPresenter({});
    RegisterHtmlBoxPresenter();
    std::string Long;
    for (int I = 0; I < 12; ++I) Long += "The outer box is the larger one of the two. ";
    RunBox(Spec(bkQuestion, Long), {}, [](TfmBox& Outer) {
        bool Inner = false;
        // Queued before BoxMessage, because that call does not return until the inner box is
        // answered. The queued code runs inside the inner modal loop, and the locals it captures
        // live on while BoxMessage blocks.
        Application().QueueAsyncCall([&] {
            PumpUntil([&] { return Screen().ActiveForm() != &Outer && dynamic_cast<TfmBox*>(Screen().ActiveForm()); });
            Pump(60);
            auto* B = dynamic_cast<TfmBox*>(Screen().ActiveForm());
            // A failed ASSERT leaves just this lambda, so Inner stays false and the check after
            // BoxMessage reports it as well.
            ASSERT_NE(B, nullptr);
            Inner = true;
            RECT O{}, I{};
            GetWindowRect(Wnd(&Outer), &O);
            GetWindowRect(Wnd(B), &I);
            // Halving integer edges can lose half a pixel on either side, hence the tolerance of
            // 1.
            EXPECT_NEAR((O.left + O.right) / 2, (I.left + I.right) / 2, 1);
            EXPECT_NEAR((O.top + O.bottom) / 2, (I.top + I.bottom) / 2, 1);
            EXPECT_FALSE(B->ShowInTaskBar);
            Key(VK_RETURN);
        });
        BoxMessage("Inner", "");
        EXPECT_TRUE(Inner);
        Key(VK_ESCAPE);
    });
    SetBoxPresenter(Saved);
}

TEST_F(BoxTest, RegisteredPresenterShowsEveryBoxOfTheProgram)
{
    const TBoxPresenter Saved = SetBoxPresenter({});
    RegisterHtmlBoxPresenter();
    // As BoxInput blocks until its box is answered, the answer has to be queued beforehand: it
    // waits for the box, types into it and presses Enter.
    Application().QueueAsyncCall([] {
        PumpUntil([] { return dynamic_cast<TfmBox*>(Screen().ActiveForm()) != nullptr; });
        Pump(60);
        auto* B = dynamic_cast<TfmBox*>(Screen().ActiveForm());
        ASSERT_NE(B, nullptr);
        EXPECT_EQ(B->Buttons().size(), 2u);
        EXPECT_EQ(B->Edits().size(), 1u);
        Type(B->Edits()[0], "42");
        Key(VK_RETURN);
    });
    std::string Value;
    EXPECT_TRUE(BoxInput("Input", "A number:", Value, nullptr, false));
    EXPECT_EQ(Value, "42");
    SetBoxPresenter(Saved);
}

namespace {

// The client area as it is on the screen, as PNG.
void SaveClientPng(TfmBox& Box, const std::string& Path)
{
    const HWND Window = Wnd(&Box);
    RECT Client;
    GetClientRect(Window, &Client);
    TBitmap Section(Client.right, Client.bottom);
    HDC Screen = GetDC(Window);
    BitBlt(static_cast<HDC>(Section.Canvas().Handle()), 0, 0, Client.right, Client.bottom, Screen, 0, 0, SRCCOPY);
    ReleaseDC(Window, Screen);
    // GDI may hold drawing calls back in a batch; they must be carried out before the bitmap's
    // memory is read directly.
    GdiFlush();
    std::vector<uint8_t> Rgba;
    for (int Y = 0; Y < Client.bottom; ++Y) {
        const uint32_t* Row = Section.ScanLine(Y);
        // Each pixel is a 32-bit value with red in bits 16 to 23: 0x00336699 becomes the bytes 33
        // 66 99 FF. Alpha is set to 255 because BitBlt from a window gives no meaningful one.
        for (int X = 0; X < Client.right; ++X)
            Rgba.insert(Rgba.end(), {static_cast<uint8_t>(Row[X] >> 16), static_cast<uint8_t>(Row[X] >> 8),
                                     static_cast<uint8_t>(Row[X]), 255});
    }
    std::ofstream(Path, std::ios::binary) << lantra::EncodePngRgba(Rgba.data(), Client.right, Client.bottom);
}

} // namespace

// Takes pictures rather than checking anything, so it is skipped unless the environment variable
// names a folder.
TEST_F(BoxTest, Pictures)
{
    const char* Folder = std::getenv("TALLYRA_BOX_PICTURES");
    if (!Folder || !*Folder) GTEST_SKIP() << "TALLYRA_BOX_PICTURES names no folder for the pictures";
    std::vector<std::pair<std::string, TBoxSpec>> Boxes;
    Boxes.push_back(
        {"error", Spec(bkError, FormatHtmlBold("Unable to write %s.", std::string("C:\\Data\\usage <1>.db3")) +
                                    "<div class=\"detail\">The disk is full.</div>")});
    TBoxSpec Question = Spec(bkQuestion, "Your changes will take effect after a restart. Restart now?");
    Question.Buttons = {"Restart Now", "Later"};
    Boxes.push_back({"question", Question});
    TBoxSpec Password = Spec(bkPassword, "Enter a password to set");
    Password.Inputs = {{"Password", "", true}, {"Confirm the password", "", true}};
    Boxes.push_back({"password", Password});
    TBoxSpec Choice = Spec(bkWarning, "The database of the previous version was found. What should happen to it?");
    Choice.Options = {"Import its usage and keep it", "Import its usage and delete it", "Leave it alone"};
    Choice.CheckCaption = "Do not ask again";
    Boxes.push_back({"options", Choice});
    std::string Long;
    for (int I = 0; I < 30; ++I) Long += "A long explanation that makes the box grow wider before it scrolls. ";
    Boxes.push_back({"long", Spec(bkInformation, Long)});
    // Adds one box for each kind from bkSuccess up to, but not including, bkPlain. The password
    // kind is left out, as it already has its own entry above.
    for (int K = bkSuccess; K < bkPlain; ++K)
        if (K != bkPassword)
            Boxes.push_back(
                {std::string(BoxIconName(static_cast<TBoxKind>(K))), Spec(static_cast<TBoxKind>(K), "Icon.")});
    for (const bool Dark : {false, true}) {
        // The object lives to the end of this pass, so its colours hold for each box of the dark
        // pass; the light pass goes first without one.
        std::unique_ptr<testkit::TDarkSystemColors> Colors;
        if (Dark) Colors = std::make_unique<testkit::TDarkSystemColors>();
        {
            for (const auto& [Name, S] : Boxes) {
                const bool Refuse = Name == "password";
                // Refuses whatever is typed, so that Enter leaves the password box open with its
                // error, ready for the picture.
                const TBoxValidator Validator = [&](const TBoxResult&, std::string& Error, int32_t& Focus) {
                    Error = "The passwords do not match!";
                    Focus = 1;
                    return false;
                };
                RunBox(S, Refuse ? Validator : TBoxValidator(), [&](TfmBox& B) {
                    // At 144 dpi the dark question box is saved as question-dark-144.png, so runs
                    // at different resolutions do not overwrite each other.
                    const std::string Base = std::string(Folder) + "/" + Name + (Dark ? "-dark" : "-light") + "-" +
                                             std::to_string(B.PixelsPerInch());
                    if (Refuse) {
                        Type(B.Edits()[0], "abc");
                        Key(VK_RETURN);
                    }
                    // The picture is copied from the window itself, so the box must have finished
                    // painting before SaveClientPng reads it.
                    B.Repaint();
                    Pump(150);
                    SaveClientPng(B, Base + ".png");
                    B.SetModalResult(mrCancel);
                    if (Refuse) B.Buttons().back()->Click();
                });
            }
        }
    }
}

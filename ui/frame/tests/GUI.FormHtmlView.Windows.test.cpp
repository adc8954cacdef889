// The forms' HTML view: the caption as a styled paragraph, pages with the palette, the height of
// its content, no reload when only the height changes, the empty caption loaded once.

#include <gtest/gtest.h>

#include "GUI.FormHtmlView.h"
#include "GUI.SharedStyle.h"

#include "Forms.Forms.h"

#include <windows.h>

#include "Forms.GuiTest.h"

using namespace tallyra;
using namespace platform;
using namespace platform::test;

TEST(FormHtmlViewTest, CaptionParagraphRules)
{
    EXPECT_EQ(CaptionParagraphCss(taLeftJustify, clNone, 0), "margin:0;text-align:left");
    EXPECT_EQ(CaptionParagraphCss(taCenter, clRed, fsBold | fsItalic),
              "margin:0;text-align:center;color:#ff0000;font-weight:bold;font-style:italic");
    EXPECT_EQ(CaptionParagraphCss(taRightJustify, clNone, fsUnderline | fsStrikeOut),
              "margin:0;text-align:right;text-decoration: underline line-through");
}

TEST(FormHtmlViewTest, CaptionPagesHeightsAndReloads)
{
    Application().Initialize();
    std::unique_ptr<TForm> F(Create<TForm>(nullptr));
    F->SetBounds(0, 0, 400, 300);
    auto* View = new TFormHtmlView(F.get());
    View->SetParent(F.get());
    View->SetBounds(10, 10, 300, 40);
    View->SetCaption("Line one\nLine two & more");
    F->Show();
    Pump(30);
    ASSERT_NE(View->GetDocument(), nullptr);
    EXPECT_EQ(View->CaptionWidth(), View->ClientWidth());
    EXPECT_TRUE(View->FromContent());
    EXPECT_FALSE(View->TabStop);
    EXPECT_FALSE(View->BorderSingle());
    // Not anchored at both top and bottom: the view takes the height of its two lines.
    const int TwoLines = View->Height();
    EXPECT_GT(TwoLines, 20);
    EXPECT_EQ(View->MeasureHeight(), TwoLines);

    // A width change renders the caption again; a height change alone does not.
    const int Loads = View->PageLoads();
    View->SetBounds(10, 10, 300, TwoLines + 50);
    Pump(10);
    EXPECT_EQ(View->PageLoads(), Loads);
    View->SetWidth(60); // narrower: the words wrap onto more lines
    Pump(10);
    EXPECT_EQ(View->PageLoads(), Loads + 1);
    EXPECT_GT(View->Height(), TwoLines);

    View->SetCaption("");
    const int Emptied = View->PageLoads();
    EXPECT_EQ(View->CaptionWidth(), 0);
    View->SetWidth(200);
    View->SetWidth(220);
    Pump(10);
    EXPECT_EQ(View->PageLoads(), Emptied); // the empty page is loaded once

    View->SetContent("<p>scaled</p>", "");
    const int Before = View->PageLoads();
    View->AutoAdjustLayout(F->PixelsPerInch(), F->PixelsPerInch() * 2); // the form scaled to a new resolution
    EXPECT_EQ(View->ScaleFactor(), F->PixelsPerInch() * 2 / 96.0f);
    EXPECT_EQ(View->PageLoads(), Before + 1); // the page built again for the new scale
    View->AutoAdjustLayout(F->PixelsPerInch() * 2, F->PixelsPerInch());

    View->SetContent("<div style='width:900px'>wide</div>", "");
    EXPECT_GE(View->PreferredContentWidth(), 900);
    EXPECT_EQ(View->ColorScheme(), IsBtnFaceDark() ? lantra::lcsDark : lantra::lcsLight);
    // The wheel neither scrolls nor zooms.
    SendMessageW(static_cast<HWND>(View->Handle()), WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, static_cast<WORD>(-120)), 0);
    EXPECT_EQ(View->Zoom(), 1.0);
}

/*
 * Checks how texts are turned into HTML and back, and how a box specification becomes the layout
 * that is shown. The text tests compare whole result strings, so a changed blank or entity shows
 * up at once. The box tests pass a TBoxSpec through LayoutBox, or register a presenter that stands
 * in for the window and put the former one back at the end.
 */
#include "GUI.HtmlError.h"
#include "GUI.MessageBox.h"

#include "Rtl.Threads.h"
#include "Testkit.Throw.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tallyra;

TEST(HtmlTextTest, EscapeAndPlainTextLayout)
{
    EXPECT_EQ(HtmlEscape("&<>\"'"), "&amp;&lt;&gt;&quot;'");
    EXPECT_EQ(TextToHtml("a   b"), "a &nbsp; b"); // three blanks: a pair, then one
    // A tab counts as four blanks, written as two pairs of a plain and a non-breaking space.
    EXPECT_EQ(TextToHtml("\t"), " &nbsp; &nbsp;");
    EXPECT_EQ(TextToHtml("a\r\nb\rc\nd"), "a<br>b<br>c<br>d");
    EXPECT_EQ(TextToHtml("x&y"), "x&amp;y");
}

TEST(HtmlTextTest, FormatHtmlBoldEscapesLiteralsAndValues)
{
    EXPECT_EQ(FormatHtmlBold("Unable to write %s.", std::string("a<b>.txt")), "Unable to write <b>a&lt;b&gt;.txt</b>.");
    EXPECT_EQ(FormatHtmlBold("%1:s before %0:s", std::string("B"), std::string("A")), "<b>A</b> before <b>B</b>");
    EXPECT_EQ(FormatHtmlBold("100%% & %d%%", 5), "100% &amp; <b>5</b>%");
    // 2.25 is exact in binary, so this is a true tie: it goes up to 2.3, where rounding half to
    // even would give 2.2.
    EXPECT_EQ(FormatHtmlBold("%.1f  x", 2.25), "<b>2.3</b> &nbsp;x");
    const EFormattedError E =
        EFormattedError::CreateFmt("Your router probably does not support the %s protocol.", std::string("<SNMP>"));
    EXPECT_STREQ(E.what(), "Your router probably does not support the <SNMP> protocol.");
    EXPECT_EQ(E.HtmlMessage(), "Your router probably does not support the <b>&lt;SNMP&gt;</b> protocol.");
    EXPECT_ANY_THROW(FormatHtmlBold("%d and %d", 1));
    // Indexes from a language file that no argument list has: the standard format error.
    for (const char* Fmt : {"%99999999999:s", "a %99999999999999999999999:s b", "%100001:s"})
        EXPECT_THROW_MSG(FormatHtmlBold(Fmt, std::string("x")), platform::EConvertError,
                         "Format '" + std::string(Fmt) + "' invalid or incompatible with argument");
    EXPECT_THROW(FormatHtmlBold("%3:s", std::string("x")), platform::EConvertError);
}

TEST(MessageBoxTest, ButtonsAndIndexesAreResolvedAsTheBoxShowsThem)
{
    TBoxSpec Spec;
    InitBoxSpec(Spec, bkPlain, "", "x");
    TBoxLayout Box = LayoutBox(Spec);
    EXPECT_EQ(Box.Buttons, TBoxStrings{"OK"}); // one button, default and cancel
    EXPECT_EQ(Box.DefaultButton, 0);
    EXPECT_EQ(Box.CancelButton, 0);

    Spec.Buttons = {"A", "B"};
    // Index 5 lies beyond the two buttons, so the default falls back to 0, while the cancel index
    // resolves to the last button.
    Spec.DefaultButton = 5;
    Box = LayoutBox(Spec);
    EXPECT_EQ(Box.DefaultButton, 0);
    EXPECT_EQ(Box.CancelButton, 1);
    Spec.Buttons = {"A", "B", "C"};
    Spec.DefaultButton = 1;
    Spec.CancelButton = -1;
    EXPECT_EQ(LayoutBox(Spec).CancelButton, 2);
    Spec.Title = "T";
    EXPECT_EQ(LayoutBox(Spec).Caption, "T");
}

TEST(MessageBoxTest, OnlyTheMainThreadShowsABoxAndAClosedBoxCountsAsCancel)
{
    // This presenter leaves the result untouched, so the callers get the initial one, whose button
    // is the cancel button.
    TBoxPresenter Saved = SetBoxPresenter([](const TBoxLayout&, const TBoxValidator&, TBoxResult&) {});
    EXPECT_EQ(BoxChoice(bkQuestion, "", "q", {"Yes", "No", "Maybe"}, 0, 1), 1);
    EXPECT_FALSE(BoxQuestionHtml("", "q", "", ""));
    std::string Error;
    // The exception must be caught inside the thread, since one that leaves the thread function
    // would end the program.
    std::thread Worker([&] {
        try {
            BoxMessage("from a worker", "");
        } catch (const platform::EInvalidOperation& E) {
            Error = E.what();
        }
    });
    Worker.join();
    EXPECT_EQ(Error, "A message box can be shown from the main thread only");
    SetBoxPresenter(std::move(Saved));
}

TEST(MessageBoxTest, PlainTextOfAPage)
{
    EXPECT_EQ(BoxHtmlToPlainText("Cannot save.<div class=\"detail\">disk &lt;full&gt;<br>really</div>"),
              "Cannot save.\ndisk <full>\nreally");
    // The end of one block and the start of the next give a single line break, and none is left at
    // either end of the text.
    EXPECT_EQ(BoxHtmlToPlainText("<div>one</div><P class=x>two</p>three<div>"), "one\ntwo\nthree");
    EXPECT_EQ(BoxHtmlToPlainText("a<br><br>b &amp; &nbsp;c"), "a\n\nb &  c");
    EXPECT_EQ(BoxHtmlToPlainText("<b>bold</b> &unknown;"), "bold &unknown;");
}

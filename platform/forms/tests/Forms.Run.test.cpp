// The application's own message loop, in a process of its own: Run ends when the main form
// closes, and an exception from a handler does not end it.

#include <gtest/gtest.h>

#include "Forms.ExtCtrls.h"
#include "Forms.Forms.h"
#include "Rtl.Exception.h"

using namespace platform;

TEST(ApplicationRun, RunsUntilTheMainFormClosesAndSurvivesFailingHandlers)
{
    Application().Initialize();
    std::vector<std::string> Errors;
    Application().OnException = [&](TObject*, const std::exception& E) { Errors.push_back(E.what()); };
    TForm* Main = Application().CreateForm<TForm>();
    EXPECT_EQ(Application().MainForm(), Main);
    Main->SetBounds(0, 0, 120, 60);
    auto* Timer = new TTimer(Main);
    Timer->SetInterval(20);
    int Ticks = 0;
    Timer->OnTimer = [&](TObject*) {
        ++Ticks;
        if (Ticks == 1) throw EInvalidOperation("tick failed");
        if (Ticks == 3) Application().QueueAsyncCall([Main] { Main->Close(); });
    };
    bool Shown = false;
    Main->OnShow = [&](TObject*) { Shown = true; };
    Application().Run();
    EXPECT_TRUE(Shown);
    EXPECT_TRUE(Application().Terminated());
    EXPECT_GE(Ticks, 3);
    EXPECT_EQ(Errors, (std::vector<std::string>{"tick failed"}));
    Application().DestroyComponents(); // as the program does before a restart
    EXPECT_EQ(Application().MainForm(), nullptr);
}

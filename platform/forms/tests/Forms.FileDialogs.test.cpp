// The open and save dialogs run by the system, answered through their own controls from a
// timer that the dialog's loop runs.

#include <gtest/gtest.h>

#include <windows.h>
#include <commdlg.h>

#include <fstream>

#include "Forms.Dialogs.h"
#include "Forms.Forms.h"
#include "Forms.GuiTest.h"
#include "Forms.Win32.h"

using namespace platform;

namespace {

// Answers the next file dialog with a file name typed into its name box, then OK; or Cancel
// when Typed is empty.
bool Answered(TOpenDialog& Dialog, const std::wstring& Typed)
{
    test::AnswerNextDialog([Typed](HWND D) {
        if (Typed.empty()) {
            PostMessageW(D, WM_COMMAND, IDCANCEL, 0);
            return;
        }
        constexpr int FileNameBox = 0x47C; // the explorer-style dialog's file name combo box
        SendMessageW(D, CDM_SETCONTROLTEXT, FileNameBox, reinterpret_cast<LPARAM>(Typed.c_str()));
        PostMessageW(D, WM_COMMAND, IDOK, 0);
    });
    return Dialog.Execute();
}

std::string TempFolder()
{
    wchar_t Buf[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, Buf);
    return win32::Narrow(Buf);
}

} // namespace

TEST(FileDialogs, SaveAddsTheDefaultExtensionAndCancelKeepsTheName)
{
    Application().Initialize();
    TSaveDialog D(nullptr);
    D.InitialDir = TempFolder();
    D.Filter = "CSV|*.csv|Plain text|*.txt";
    D.DefaultExt = "csv";
    ASSERT_TRUE(Answered(D, L"report"));
    EXPECT_EQ(D.FileName, D.InitialDir + "report.csv");
    EXPECT_EQ(D.Files, (std::vector<std::string>{D.FileName}));
    EXPECT_EQ(D.FilterIndex, 1);

    EXPECT_FALSE(Answered(D, L""));
    EXPECT_EQ(D.FileName, D.InitialDir + "report.csv");
}

TEST(FileDialogs, OpenWithMultipleSelectionListsEveryChosenFile)
{
    Application().Initialize();
    // A folder and a drive's root: the system reports the one without its separator, the other
    // with it.
    for (const std::string& Dir : {TempFolder(), std::string("C:\\")}) {
        SCOPED_TRACE(Dir);
        for (const char* Name : {"forms-one.txt", "forms-two.txt"})
            std::ofstream(win32::Wide(Dir + Name).c_str()) << "x";
        TOpenDialog D(nullptr);
        D.InitialDir = Dir;
        D.Options |= ofAllowMultiSelect | ofFileMustExist;
        const bool Chosen = Answered(D, L"\"forms-one.txt\" \"forms-two.txt\"");
        for (const char* Name : {"forms-one.txt", "forms-two.txt"}) DeleteFileW(win32::Wide(Dir + Name).c_str());
        ASSERT_TRUE(Chosen);
        ASSERT_EQ(D.Files.size(), 2u);
        EXPECT_EQ(D.Files[0], Dir + "forms-one.txt");
        EXPECT_EQ(D.Files[1], Dir + "forms-two.txt");
        EXPECT_EQ(D.FileName, D.Files[0]);
    }
    MessageBeep(TBeepKind::Information); // no sound device needed: a missed beep is no error
}

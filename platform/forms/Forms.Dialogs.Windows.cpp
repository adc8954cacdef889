/*
 * Runs the system's colour and file dialogs and copies the outcome back into the dialog objects.
 * Both Execute methods fill the system structure from the fields, make the active form the owner
 * if it has a window, and block until the dialog closes. Color, FileName, Files and FilterIndex
 * change only after the user accepts.
 */
#include "Forms.Dialogs.h"

#include <algorithm>

#include "Forms.Forms.h"
#include "Forms.Graphics.h"
#include "Forms.Win32.h"
#include <commdlg.h>

namespace platform {

using namespace win32;

void MessageBeep(TBeepKind Kind)
{
    ::MessageBeep(static_cast<UINT>(Kind)); // a missed beep is no failure worth reporting
}

bool TColorDialog::Execute()
{
    static_assert(sizeof(COLORREF) == sizeof(uint32_t));
    CHOOSECOLORW C{};
    C.lStructSize = sizeof(C);
    TCustomForm* Active = Screen().ActiveForm();
    C.hwndOwner = Active && Active->HandleAllocated() ? Active->Handle() : nullptr;
    C.rgbResult = static_cast<COLORREF>(ColorToRGB(static_cast<TColor>(Color)));
    // The dialog works directly on this array, which must hold 16 entries; the size check above
    // keeps the cast valid.
    C.lpCustColors = reinterpret_cast<COLORREF*>(CustomColors);
    // CC_RGBINIT makes the dialog start on the colour in rgbResult.
    C.Flags = CC_RGBINIT | CC_FULLOPEN;
    if (!ChooseColorW(&C)) {
        // A false result also means that the user cancelled; only a nonzero error code tells a
        // failure apart.
        if (const DWORD Err = CommDlgExtendedError())
            throw EOSError("Colour dialog failed (error " + std::to_string(Err) + ")", Err);
        return false;
    }
    Color = static_cast<uint32_t>(C.rgbResult);
    return true;
}

void TOpenDialog::TranslateProperties()
{
    TranslateString("Title", Title);
}

bool TOpenDialog::Execute()
{
    const std::wstring WFilter = Wide(FilterToSystem(Filter));
    std::wstring Buffer = Wide(FileName);
    // Room for a long multiple selection, and always a terminator after the given name.
    Buffer.resize(std::max<size_t>(32768, Buffer.size() + 1), L'\0');
    // Named variables because the structure keeps bare pointers to their text, which must stay
    // alive until the dialog returns.
    const std::wstring WTitle = Wide(Title), WDir = Wide(InitialDir), WExt = Wide(DefaultExt);
    OPENFILENAMEW O{};
    O.lStructSize = sizeof(O);
    TCustomForm* Active = Screen().ActiveForm();
    O.hwndOwner = Active && Active->HandleAllocated() ? Active->Handle() : nullptr;
    O.lpstrFilter = Filter.empty() ? nullptr : WFilter.c_str();
    O.nFilterIndex = static_cast<DWORD>(FilterIndex);
    O.lpstrFile = Buffer.data();
    O.nMaxFile = static_cast<DWORD>(Buffer.size());
    O.lpstrTitle = WTitle.empty() ? nullptr : WTitle.c_str();
    O.lpstrInitialDir = WDir.empty() ? nullptr : WDir.c_str();
    O.lpstrDefExt = WExt.empty() ? nullptr : WExt.c_str();
    // The Explorer style separates multiple names with null characters, which the parsing below
    // relies on; the old style uses spaces.
    O.Flags = OFN_EXPLORER;
    if (Options & ofOverwritePrompt) O.Flags |= OFN_OVERWRITEPROMPT;
    if (Options & ofHideReadOnly) O.Flags |= OFN_HIDEREADONLY;
    if (Options & ofPathMustExist) O.Flags |= OFN_PATHMUSTEXIST;
    if (Options & ofFileMustExist) O.Flags |= OFN_FILEMUSTEXIST;
    if (Options & ofAllowMultiSelect) O.Flags |= OFN_ALLOWMULTISELECT;
    if (Options & ofNoChangeDir) O.Flags |= OFN_NOCHANGEDIR;
    if (Options & ofEnableSizing) O.Flags |= OFN_ENABLESIZING;
    const BOOL Ok = IsSave() ? GetSaveFileNameW(&O) : GetOpenFileNameW(&O);
    if (!Ok) {
        if (const DWORD Err = CommDlgExtendedError())
            throw EOSError("File dialog failed (error " + std::to_string(Err) + ")", Err);
        return false;
    }
    FilterIndex = static_cast<int>(O.nFilterIndex);
    Files.clear();
    // With multiple selection the buffer holds the folder, then each name, each terminated.
    const wchar_t* P = Buffer.c_str();
    std::wstring First = P;
    P += First.size() + 1;
    // A folder comes without its separator, except a drive's root ("C:\").
    const std::wstring Folder = !First.empty() && First.back() == L'\\' ? First : First + L"\\";
    // Picking one file yields its full path even with multiple selection on, so nothing follows
    // the first string and the other branch takes it. For two files the buffer holds "C:\docs",
    // "a.txt" and "b.txt", and an empty string ends the list.
    if ((Options & ofAllowMultiSelect) && *P) {
        while (*P) {
            std::wstring Name = P;
            Files.push_back(Narrow(Folder + Name));
            P += Name.size() + 1;
        }
    } else {
        Files.push_back(Narrow(First));
    }
    // Either branch has added at least one entry, so front is valid.
    FileName = Files.front();
    return true;
}

} // namespace platform

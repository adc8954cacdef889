// The tour's stand-in for forms the program has no menu path to: the dialog bases' layout form, an
// auto-sizing button dialog with two two-column panels whose columns the first show aligns and a
// page control grown to its larger page. It starts as the program does (the seeded database's
// language and dark mode) and ends when its form closes.

#include "Core.Lang.h"
#include "Core.Settings.h"
#include "Forms.ComCtrls.h"
#include "Forms.ExtCtrls.h"
#include "Forms.Forms.h"
#include "Forms.StdCtrls.h"
#include "GUI.AppStart.h"
#include "GUI.ButtonDialog.h"
#include "GUI.Common.h"
#include "GUI.DialogFields.h"
#include "Windows.DarkMode.h"

#include <objbase.h>

#include <cstdio>
#include <exception>

namespace lantra {
void RegisterSvgCanvasRenderer();
}

namespace {

using namespace platform;
using namespace tallyra;

class TfmDialogBases : public TButtonDialog {
public:
    explicit TfmDialogBases(TComponent* AOwner) : TButtonDialog(AOwner)
    {
        SetCaption(Translate("Details"));
        SetAutoSize(true);
        Position = poScreenCenter;
        // Labels of different widths in the two panels: the first show gives both the same columns.
        TPanel* General = Panel(Translate("General"));
        Field<TEdit>(General, "Name");
        auto* Type = Field<TComboBox>(General, "Type");
        Type->SetStyle(csDropDownList);
        Type->Items.Assign({Translate("Email")});
        Type->SetItemIndex(0);
        TPanel* Server = Panel(Translate("Connection"));
        Field<TEdit>(Server, "SMTP server");
        Field<TEdit>(Server, "Password")->SetPasswordChar('*');
        auto* Pages = new TPageControl(this);
        StackTop(Pages);
        Pages->BorderSpacing.Top = 12;
        Pages->SetParent(this);
        TTabSheet* Small = Pages->AddTabSheet();
        Small->SetCaption(Translate("Format"));
        auto* Check = new TCheckBox(this);
        Check->SetCaption(Translate("Content"));
        Check->SetBounds(12, 12, 200, 20);
        Check->SetParent(Small);
        // The larger page decides the control's size, though the smaller one is shown.
        TTabSheet* Large = Pages->AddTabSheet();
        Large->SetCaption(Translate("Advanced"));
        auto* Notes = new TMemo(this);
        Notes->SetBounds(12, 12, 320, 110);
        Notes->SetParent(Large);
        Pages->SetActivePageIndex(0);
    }

private:
    TPanel* Panel(const std::string& Caption)
    {
        auto* Heading = new TLabel(this);
        Heading->SetCaption(Caption);
        Heading->Font().SetStyle(fsBold);
        StackTop(Heading);
        Heading->BorderSpacing.Top = ++FPanels > 1 ? 12 : 0;
        Heading->BorderSpacing.Bottom = 6;
        Heading->SetParent(this);
        auto* P = new TPanel(this);
        P->SetBevelOuter(bvNone);
        P->ShowCaption = false;
        P->SetAutoSize(true);
        StackTop(P);
        P->ChildSizing.Layout = cclLeftToRightThenTopToBottom;
        P->ChildSizing.ControlsPerLine = 2;
        P->ChildSizing.HorizontalSpacing = 12;
        P->ChildSizing.VerticalSpacing = 8;
        P->SetParent(this);
        return P;
    }
    template <class T> T* Field(TPanel* P, const char* Key)
    {
        auto* L = new TLabel(this);
        L->SetCaption(Translate(Key));
        L->BorderSpacing.CellAlignVertical = ccaCenter;
        L->SetParent(P);
        auto* C = new T(this);
        C->Constraints.MinWidth = 160;
        C->TabStop = true;
        C->SetParent(P);
        L->SetFocusControl(C);
        return C;
    }
    int FPanels = 0;
};

} // namespace

int wmain()
{
    const HRESULT Com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int Code = 0;
    try {
        Lang();
        InitializeCommon();
        lantra::RegisterSvgCanvasRenderer();
        Application().Initialize();
        RegisterDialogButtonRow();
        GetSettings().Load();
        LoadStartupLanguage();
        TDarkMode Dark(nullptr);
        if (GetSettings().DarkMode) Dark.Apply();
        Application().CreateForm<TfmDialogBases>()->Show();
        Application().Run();
    } catch (const std::exception& E) {
        std::fprintf(stderr, "tallyra_tour_forms: %s\n", E.what());
        Code = 1;
    }
    if (SUCCEEDED(Com)) CoUninitialize();
    return Code;
}

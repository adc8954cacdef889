#pragma once
// A field of a dialog with its label above it, the pair one cell of the dialog's grid. Used by
// the e-mail settings dialog and the report editor. Windows only.

#include "Forms.ExtCtrls.h"
#include "Forms.Forms.h"
#include "Forms.StdCtrls.h"

#include <string>

namespace tallyra {

// Top-aligned controls stack in the order of their position: each new one goes last.
inline void StackTop(platform::TControl* C)
{
    static int Order = 100000;
    C->SetAlign(platform::alTop);
    C->SetTop(++Order);
}

// Makes the cell (a borderless panel in Grid), the label with Caption and the field of type T
// under it, the label focusing the field; Cell and Label are set, the field is returned.
template <class T>
T* LabelledField(platform::TCustomForm* Form, platform::TWinControl* Grid, platform::TPanel*& Cell,
                 platform::TLabel*& Label, const std::string& Caption)
{
    Cell = new platform::TPanel(Form);
    Cell->SetBevelOuter(platform::bvNone);
    Cell->ShowCaption = false;
    Cell->SetAutoSize(true);
    Cell->SetParent(Grid);
    Label = new platform::TLabel(Form);
    Label->SetCaption(Caption);
    StackTop(Label);
    Label->BorderSpacing.Bottom = 3;
    Label->SetParent(Cell);
    T* Edit = new T(Form);
    StackTop(Edit);
    Edit->TabStop = true;
    Edit->SetParent(Cell);
    Label->SetFocusControl(Edit);
    return Edit;
}

} // namespace tallyra

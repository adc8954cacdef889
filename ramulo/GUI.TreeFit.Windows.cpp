// Growing the form that holds the tree's control so that every visible column shows.

#include "GUI.TreeFit.h"
#include "Ramulo.Control.h"

#include "Forms.Forms.h"

#include <windows.h>

namespace ramulo {

void TTreeFitStringTree::GrowFormToFit()
{
    auto* Control = dynamic_cast<TRamuloTreeControl*>(Window());
    platform::TCustomForm* Form = nullptr;
    for (platform::TWinControl* p = Control ? Control->Parent() : nullptr; p; p = p->Parent())
        if (auto* f = dynamic_cast<platform::TCustomForm*>(p)) Form = f;
    if (!Form) return;
    RECT Outer{};
    GetWindowRect(Form->Handle(), &Outer);
    const platform::TRect Work = Form->Monitor().WorkareaRect;
    int32_t Left = 0;
    const int32_t Need = FormGrowth(TotalColumnsWidth(), ClientWidthOf(), Outer.left, Outer.right - Outer.left,
                                    Work.Left, Work.Right, Left);
    if (Need == 0) return;
    TRamuloHeader& h = Header();
    const bool Spring = h.Options().Has(hoAutoSpring);
    if (Spring) h.SetOptions(h.Options() - TRamuloHeaderOptions{hoAutoSpring});
    Form->SetBounds(Left, Form->Top(), Form->Width() + Need, Form->Height());
    // The controls between the tree and the form grow along, unless their parent sizes them.
    for (platform::TControl* c = Control; c && c != Form; c = c->Parent()) {
        const platform::TAlign a = c->Align();
        if (a == platform::alTop || a == platform::alBottom || a == platform::alClient) continue;
        if (a == platform::alNone && (c->Anchors() & platform::akLeft) && (c->Anchors() & platform::akRight)) continue;
        c->SetWidth(c->Width() + Need);
    }
    if (Spring) h.SetOptions(h.Options() + TRamuloHeaderOptions{hoAutoSpring});
}

} // namespace ramulo

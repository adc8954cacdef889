// Growing the form that holds the tree's control so that every visible column shows.

#include "GUI.TreeFit.h"
#include "Ramulo.Control.h"

#include "Forms.Forms.h"

#include <windows.h>

namespace ramulo {

void TTreeFitStringTree::GrowFormToFit()
{
    auto* control = dynamic_cast<TRamuloTreeControl*>(Window());
    platform::TCustomForm* form = nullptr;
    for (platform::TWinControl* p = control ? control->Parent() : nullptr; p; p = p->Parent())
        if (auto* f = dynamic_cast<platform::TCustomForm*>(p)) form = f;
    if (!form) return;
    RECT outer{};
    GetWindowRect(form->Handle(), &outer);
    const platform::TRect work = form->Monitor().WorkareaRect;
    int32_t left = 0;
    const int32_t need = FormGrowth(TotalColumnsWidth(), ClientWidthOf(), outer.left, outer.right - outer.left,
                                    work.Left, work.Right, left);
    if (need == 0) return;
    TRamuloHeader& h = Header();
    const bool spring = h.Options().Has(hoAutoSpring);
    if (spring) h.SetOptions(h.Options() - TRamuloHeaderOptions{hoAutoSpring});
    form->SetBounds(left, form->Top(), form->Width() + need, form->Height());
    // The controls between the tree and the form grow along, unless their parent sizes them.
    for (platform::TControl* c = control; c && c != form; c = c->Parent()) {
        const platform::TAlign a = c->Align();
        if (a == platform::alTop || a == platform::alBottom || a == platform::alClient) continue;
        if (a == platform::alNone && (c->Anchors() & platform::akLeft) && (c->Anchors() & platform::akRight)) continue;
        c->SetWidth(c->Width() + need);
    }
    if (spring) h.SetOptions(h.Options() + TRamuloHeaderOptions{hoAutoSpring});
}

} // namespace ramulo

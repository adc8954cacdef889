#pragma once
// Driving message boxes in the window tests: keys and clicks as the system posts them, and a box
// shown modally with a step that runs inside its modal loop.

#include "GUI.Box.h"

#include "Forms.Forms.h"

#include <windows.h>

#include "Forms.GuiTest.h"

#include <functional>
#include <memory>
#include <string>

namespace tallyra::test {

using namespace platform;
using namespace platform::test;

inline void HoldKeys(std::initializer_list<int> Keys)
{
    BYTE State[256] = {};
    for (int K : Keys) State[K] = 0x80;
    SetKeyboardState(State);
}

inline HWND Wnd(TWinControl* C)
{
    return static_cast<HWND>(C->Handle());
}

// The window keys go to: the focus, or, when a window of another test has taken the activation,
// the control the box keeps as its active one.
inline HWND FocusedWindow()
{
    if (HWND Focus = GetFocus()) return Focus;
    TCustomForm* Form = Screen().ActiveForm();
    for (int I = 0; !Form && I < Screen().FormCount(); ++I)
        if (Screen().Forms(I)->Visible()) Form = Screen().Forms(I);
    if (!Form) return nullptr;
    TWinControl* Active = Form->ActiveControl();
    return static_cast<HWND>(Active ? Active->Handle() : Form->Handle());
}

inline void Key(WPARAM K, std::initializer_list<int> Held = {})
{
    HoldKeys(Held);
    PostKey(FocusedWindow(), K);
    Pump(40);
    HoldKeys({});
}

inline void Type(TWinControl* Edit, const std::string& Text)
{
    for (char C : Text) PostMessageW(Wnd(Edit), WM_CHAR, static_cast<WPARAM>(C), 1);
    Pump(40);
}

inline void Wheel(TWinControl* C, int Delta, WPARAM Keys = 0)
{
    POINT P{10, 10};
    ClientToScreen(Wnd(C), &P);
    SendMessageW(Wnd(C), WM_MOUSEWHEEL, MAKEWPARAM(Keys, static_cast<WORD>(static_cast<short>(Delta))),
                 MAKELPARAM(P.x, P.y));
    Pump(20);
}

inline void Click(TWinControl* C)
{
    PostClick(Wnd(C), 4, 4);
    Pump(40);
}

// Runs Step from a thread timer: after the modal loop's own turn, unlike a queued call made from a
// queued call, which runs in the same turn.
inline void Later(std::function<void()> Step)
{
    static std::function<void()> Pending;
    Pending = std::move(Step);
    SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR Id, DWORD) {
        KillTimer(nullptr, Id);
        auto Run = std::move(Pending);
        if (Run) Run();
    });
}

using TDrive = std::function<void(TfmBox& Box)>;

// Shows the box modally and runs Drive inside its modal loop once it is on the screen.
inline TBoxResult RunBox(const TBoxSpec& Spec, const TBoxValidator& Validator, TDrive Drive)
{
    std::unique_ptr<TfmBox, void (*)(TfmBox*)> Form(Create<TfmBox>(nullptr, LayoutBox(Spec), Validator),
                                                    [](TfmBox* F) { F->Free(); });
    TfmBox* F = Form.get();
    Application().QueueAsyncCall([F, Drive] {
        PumpUntil([F] { return F->Visible() && F->View()->Showing(); });
        Pump(60);
        Drive(*F);
    });
    return Form->Execute();
}

} // namespace tallyra::test

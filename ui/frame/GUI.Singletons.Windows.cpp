/*
 * Finds, raises or creates the single window of a class. The overloads by class and by menu entry
 * look up the registration and end in the one that takes a factory, which creates a form only if
 * none is open.
 */
#include "GUI.Singletons.h"

#include "Forms.Forms.h"

#include <typeinfo>

namespace tallyra {

using namespace platform;

TCustomForm* FindSingletonForm(TFormKey Key)
{
    for (int I = 0; I < Screen().FormCount(); ++I) {
        TCustomForm* Form = Screen().Forms(I);
        // typeid gives the form's run-time class, so a form of a derived class does not match.
        if (TFormKey(typeid(*Form)) == Key) return Form;
    }
    return nullptr;
}

TCustomForm* ShowSingletonForm(TFormKey Key, const TFormFactory& Factory, bool CheckPassword)
{
    if (TCustomForm* Open = FindSingletonForm(Key)) {
        Open->BringToFront();
        if (Open->CanFocus()) Open->SetFocus();
        return Open;
    }
    // An open form was already returned above, so bringing it forward asks for no password.
    if (CheckPassword && !PasswordAccepted()) return nullptr;
    TCustomForm* Form = Factory(&Application());
    Form->ShowInTaskBar = true;
    Form->Show();
    return Form;
}

TCustomForm* ShowSingletonForm(TFormKey Key, bool CheckPassword)
{
    const TSingletonForm* Registered = FindSingletonRegistration(Key);
    if (!Registered && !FindSingletonForm(Key))
        throw EProgramAction(std::string("No window is registered for the class ") + Key.name());
    // The empty factory is passed only when a form is already open, and then it is not called.
    return ShowSingletonForm(Key, Registered ? Registered->Create : TFormFactory(), CheckPassword);
}

TCustomForm* ShowSingletonForm(TMenuWindow Entry, bool CheckPassword)
{
    const TSingletonForm* Registered = FindSingletonRegistration(Entry);
    if (!Registered) throw EProgramAction("No window is registered for this menu entry");
    return ShowSingletonForm(Registered->Key, Registered->Create, CheckPassword);
}

} // namespace tallyra

#pragma once
// One window of a kind: single-instance windows are shown through one registry keyed by the form
// class. A window registers its class (with the tray menu entry it stands for, if any); the shell
// opens the registered ones by their entry, windows open one another by class, and the tour walks
// the list.

#include "GUI.ProgramActions.h"

#include <functional>
#include <string>
#include <typeindex>
#include <vector>

namespace platform {
class TComponent;
class TCustomForm;
template <class T, class... TArgs> T* Create(TArgs&&... Args);
} // namespace platform

namespace tallyra {

using TFormKey = std::type_index;
template <class T> TFormKey FormKey()
{
    return TFormKey(typeid(T));
}

// Creates the window owned by Owner (not shown yet).
using TFormFactory = std::function<platform::TCustomForm*(platform::TComponent* Owner)>;

// The windows the tray menu opens; Other for the rest.
enum class TMenuWindow : uint8_t { Other, SpeedTest, UsageReport, Quota, Settings, ConnectionMonitor, NetStat };

struct TSingletonForm {
    TFormKey Key = TFormKey(typeid(void));
    std::string Name; // the class name, for errors and the tour's pictures
    TMenuWindow Entry = TMenuWindow::Other;
    TFormFactory Create;
};

// A second registration of a class replaces the first; so does one of the same menu entry.
void RegisterSingletonForm(TSingletonForm Form);
template <class T> void RegisterSingletonForm(const std::string& Name, TMenuWindow Entry = TMenuWindow::Other)
{
    RegisterSingletonForm(TSingletonForm{FormKey<T>(), Name, Entry, [](platform::TComponent* Owner) {
                                             return static_cast<platform::TCustomForm*>(platform::Create<T>(Owner));
                                         }});
}
const TSingletonForm* FindSingletonRegistration(TFormKey Key);
const TSingletonForm* FindSingletonRegistration(TMenuWindow Entry);
bool IsMenuWindowRegistered(TMenuWindow Entry);
// In the order of registration.
const std::vector<TSingletonForm>& SingletonForms();
void ClearSingletonForms();

// Windows half.
// The open form of exactly that class, else nullptr.
platform::TCustomForm* FindSingletonForm(TFormKey Key);
// Brings an open form of the class to the front; otherwise, when asked, runs the password check
// first (a refusal ends the request: nullptr), then creates the form owned by the application,
// with a taskbar button of its own, and shows it modeless. EProgramAction for a class that is
// neither open nor registered.
platform::TCustomForm* ShowSingletonForm(TFormKey Key, bool CheckPassword);
platform::TCustomForm* ShowSingletonForm(TMenuWindow Entry, bool CheckPassword);
// The same for a class the caller knows, registered or not.
platform::TCustomForm* ShowSingletonForm(TFormKey Key, const TFormFactory& Factory, bool CheckPassword);
template <class T> T* ShowSingletonForm(bool CheckPassword)
{
    return dynamic_cast<T*>(ShowSingletonForm(
        FormKey<T>(),
        [](platform::TComponent* Owner) { return static_cast<platform::TCustomForm*>(platform::Create<T>(Owner)); },
        CheckPassword));
}

} // namespace tallyra

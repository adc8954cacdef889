/*
 * Holds the registered window kinds in one list, looked up by form class or by menu entry.
 */
#include "GUI.Singletons.h"

#include <algorithm>

namespace tallyra {

namespace {

std::vector<TSingletonForm>& Registry()
{
    static std::vector<TSingletonForm> Forms;
    return Forms;
}

} // namespace

void RegisterSingletonForm(TSingletonForm Form)
{
    std::vector<TSingletonForm>& Forms = Registry();
    // One registration can remove two: with A under Quota and B under Settings, registering A for
    // Settings drops both. Other is exempt, since many classes may share it.
    std::erase_if(Forms, [&](const TSingletonForm& Old) {
        return Old.Key == Form.Key || (Form.Entry != TMenuWindow::Other && Old.Entry == Form.Entry);
    });
    Forms.push_back(std::move(Form));
}

const TSingletonForm* FindSingletonRegistration(TFormKey Key)
{
    const std::vector<TSingletonForm>& Forms = Registry();
    const auto It = std::find_if(Forms.begin(), Forms.end(), [&](const TSingletonForm& F) { return F.Key == Key; });
    // Points into the vector, so a later registration or clear makes it invalid.
    return It == Forms.end() ? nullptr : &*It;
}

const TSingletonForm* FindSingletonRegistration(TMenuWindow Entry)
{
    // Matching Other would return whichever class without a menu entry registered first.
    if (Entry == TMenuWindow::Other) return nullptr;
    const std::vector<TSingletonForm>& Forms = Registry();
    const auto It = std::find_if(Forms.begin(), Forms.end(), [&](const TSingletonForm& F) { return F.Entry == Entry; });
    return It == Forms.end() ? nullptr : &*It;
}

bool IsMenuWindowRegistered(TMenuWindow Entry)
{
    return FindSingletonRegistration(Entry) != nullptr;
}

const std::vector<TSingletonForm>& SingletonForms()
{
    return Registry();
}

void ClearSingletonForms()
{
    Registry().clear();
}

} // namespace tallyra

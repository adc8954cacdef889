#pragma once
// The small "Properties" window of an application: name/value rows in the program's list, the
// first column fitted to the longest name and the window widened for the values, within the work
// area. Windows only.

#include "GUI.DialogBase.h"

#include <string>
#include <vector>

namespace ramulo {
class TRamuloTreeControl;
}

namespace tallyra {

class TRamuloStringTree;

struct TProcessProperty {
    std::string Name, Value;
};

class TfmProcessProperties : public platform::TDialogBase {
public:
    explicit TfmProcessProperties(platform::TComponent* AOwner);

    // Appends a row; call before the window is shown.
    void AddProperty(const std::string& Name, const std::string& Value);
    const std::vector<TProcessProperty>& Properties() const { return FProperties; }
    TRamuloStringTree& List() { return *FList; }

protected:
    void DoShow() override;

private:
    ramulo::TRamuloTreeControl* stProperties = nullptr;
    TRamuloStringTree* FList = nullptr;
    std::vector<TProcessProperty> FProperties;
    std::vector<std::string> NameSamples;
};

} // namespace tallyra

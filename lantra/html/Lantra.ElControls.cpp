#include "Lantra.ElControls.h"

namespace lantra {

std::unique_ptr<TLantraElement> NewControlElement(const std::string&, const std::map<std::string, std::string>*,
                                                  TLantraDocument*)
{
    return nullptr;
}

} // namespace lantra

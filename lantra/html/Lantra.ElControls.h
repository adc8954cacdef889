#pragma once
// Form controls: check boxes, radio buttons, labels, buttons, editable text fields, range input,
// progress and meter. Each draws itself on the host canvas and handles its own keys and clicks.

#include <map>
#include <memory>
#include <string>

#include "Lantra.HtmlTag.h"

namespace lantra {

// The control class for a tag (input by its type), or null for any other tag.
std::unique_ptr<TLantraElement> NewControlElement(const std::string& Tag, const std::map<std::string, std::string>* Attributes,
                                                  TLantraDocument* Document);

} // namespace lantra

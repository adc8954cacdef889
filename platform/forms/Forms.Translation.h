#pragma once
// The form translation hook: while a form loads, every translatable string property of every
// component passes through the installed hook, which may replace it. The program's translator
// installs itself here; without a hook texts stay as written.

#include <string>

namespace platform {

class TPersistent;

enum class TTranslatedKind {
    String, // a string property (Caption, Hint, TextHint, Text of a collection item ...)
    ListLine, // one line of a list property (Items, Tabs)
};

// Instance is the component or collection item; PropName the property's name.
using TFormTranslateHook = void (*)(TPersistent* Instance, const char* PropName, TTranslatedKind Kind,
                                    std::string& Content);

// Installs Hook (nullptr removes it); returns the previous one.
TFormTranslateHook SetFormTranslateHook(TFormTranslateHook Hook);
TFormTranslateHook GetFormTranslateHook();

} // namespace platform

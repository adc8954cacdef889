#pragma once
// Plugs the translator into the component layer's form loading, so that captions, hints and list
// items are translated as every form is built; and the user-interface font of the language.

#include <functional>
#include <string>
#include <string_view>

namespace platform {
class TPersistent;
enum class TTranslatedKind;
} // namespace platform

namespace tallyra {

using TTranslateFunc = std::function<std::string(const std::string&)>;

class TFormTranslator {
public:
    explicit TFormTranslator(TTranslateFunc Func) : FFunc(std::move(Func)) {}
    std::string TranslateText(const std::string& Text) const { return FFunc ? FFunc(Text) : Text; }
    // One string property of a loading form; may replace Content.
    void TranslateProperty(platform::TPersistent* Instance, const char* PropName, platform::TTranslatedKind Kind,
                           std::string& Content) const;

private:
    TTranslateFunc FFunc;
};

// Raises EInvalidOperation "A form translator is installed already" when one is.
void InstallFormTranslator(TTranslateFunc Func);
// Removes and frees the translator, but only while it is still the component layer's hook.
void UninstallFormTranslator();
// The installed function applied to Text; Text unchanged when none is installed.
std::string TranslateFormText(const std::string& Text);

// The face for a language ("" for the system's default), and setting it as the default font.
std::string LanguageFontName(std::string_view LanguageName);
void SelectLanguageFont(std::string_view LanguageName);

} // namespace tallyra

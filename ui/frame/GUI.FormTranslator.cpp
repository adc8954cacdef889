/*
 * Sends form texts through one installed translator. InstallFormTranslator stores it and registers
 * Hook; the component layer calls Hook with a string property, and TranslateProperty decides
 * whether that property is translated. TranslateFormText serves texts set in code.
 */
#include "GUI.FormTranslator.h"

#include "Forms.Classes.h"
#include "Forms.Translation.h"
#include "GUI.MessageBox.h"
#include "Rtl.Exception.h"
#include "Rtl.Strings.h"

#include <memory>
#include <mutex>

namespace tallyra {

namespace {

std::mutex TranslatorLock;
std::unique_ptr<TFormTranslator> Installed;

void Hook(platform::TPersistent* Instance, const char* PropName, platform::TTranslatedKind Kind, std::string& Content)
{
    // The component layer calls this while it loads a form; an exception must not end the load.
    try {
        const TFormTranslator* Translator;
        {
            std::lock_guard Guard(TranslatorLock);
            Translator = Installed.get();
        }
        if (Translator) Translator->TranslateProperty(Instance, PropName, Kind, Content);
    } catch (...) {
        // The text stays as stored.
    }
}

} // namespace

void TFormTranslator::TranslateProperty(platform::TPersistent* Instance, const char* PropName,
                                        platform::TTranslatedKind Kind, std::string& Content) const
{
    const std::string_view Name = PropName ? PropName : "";
    // List lines are translated for Items and Tabs, and other lists keep their text.
    if (Kind == platform::TTranslatedKind::ListLine) {
        if ((platform::SameText(Name, "Items") || platform::SameText(Name, "Tabs")) && !Content.empty())
            Content = TranslateText(Content);
        return;
    }
    if (platform::SameText(Name, "Caption") || platform::SameText(Name, "Hint") ||
        platform::SameText(Name, "TextHint")) {
        // The look-up key has no accelerator marks or outer blanks, so "&Save" is looked up as
        // "Save". When the translation equals the key, Content keeps its stored form, accelerator
        // included.
        const std::string Key = StripAccelerators(platform::Trim(Content));
        if (Key.empty()) return;
        std::string Translated = TranslateText(Key);
        if (Translated != Key) Content = std::move(Translated);
        return;
    }
    // Text is translated on collection items alone, so what a control holds as its Text stays
    // untouched.
    if (platform::SameText(Name, "Text") && dynamic_cast<platform::TCollectionItem*>(Instance) && !Content.empty())
        Content = TranslateText(Content);
}

void InstallFormTranslator(TTranslateFunc Func)
{
    std::lock_guard Guard(TranslatorLock);
    if (Installed) throw platform::EInvalidOperation("A form translator is installed already");
    Installed = std::make_unique<TFormTranslator>(std::move(Func));
    platform::SetFormTranslateHook(&Hook);
}

void UninstallFormTranslator()
{
    std::lock_guard Guard(TranslatorLock);
    // If another hook has taken the place, both it and the translator are left alone.
    if (!Installed || platform::GetFormTranslateHook() != &Hook) return;
    platform::SetFormTranslateHook(nullptr);
    Installed.reset();
}

std::string TranslateFormText(const std::string& Text)
{
    // The translate function runs under this lock, which is not recursive, so it must not call
    // back into TranslateFormText or the install functions.
    std::lock_guard Guard(TranslatorLock);
    return Installed ? Installed->TranslateText(Text) : Text;
}

// Names must match exactly; others give an empty name.
std::string LanguageFontName(std::string_view LanguageName)
{
    if (LanguageName == "Chinese (Simplified)") return "Microsoft YaHei UI";
    if (LanguageName == "Chinese (Traditional)") return "Microsoft JhengHei UI";
    return {};
}

} // namespace tallyra

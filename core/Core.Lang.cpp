/*
 * Keeps one shared translator and the choice of where its text comes from. The first call of
 * Lang() builds the translator from LoadLanguagesFile(), so a source set later has no effect until
 * the current translator is dropped. The two states have separate locks, and Lang() holds LangLock
 * while the load takes SourceLock, so code that holds SourceLock must not call Lang().
 */
#include "Core.Lang.h"

#include "Rtl.Exception.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace tallyra {

namespace {

std::mutex LangLock;
std::unique_ptr<TLanguage> Instance;

std::mutex SourceLock;
enum class TSource { lsDefault, lsText, lsFile } Source = TSource::lsDefault;
std::string SourceValue;

// Both failures raise, so no caller gets partial text; binary mode keeps the bytes and line ends
// as stored.
std::string ReadWholeFile(const std::string& Path)
{
    std::ifstream In(Path, std::ios::binary);
    if (!In) throw platform::EFOpenError("Cannot open the language file \"" + Path + "\"");
    std::ostringstream Content;
    Content << In.rdbuf();
    if (In.bad()) throw platform::EReadError("Cannot read the language file \"" + Path + "\"");
    return Content.str();
}

} // namespace

TLanguage& Lang()
{
    std::lock_guard Guard(LangLock);
    // If loading raises, Instance stays empty and the next call tries again.
    if (!Instance) Instance = std::make_unique<TLanguage>(LoadLanguagesFile());
    return *Instance;
}

bool HasLang()
{
    std::lock_guard Guard(LangLock);
    return Instance != nullptr;
}

std::unique_ptr<TLanguage> ReplaceLang(std::unique_ptr<TLanguage> Language)
{
    std::lock_guard Guard(LangLock);
    // After the swap Language holds the previous translator, or null when there was none, and
    // ownership passes to the caller.
    std::swap(Instance, Language);
    return Language;
}

void FreeLang()
{
    std::lock_guard Guard(LangLock);
    Instance.reset();
}

std::string Translate(std::string_view Text)
{
    return Lang().Translate(Text);
}

std::string TranslatePlural(std::string_view Singular, std::string_view Plural, int64_t Count)
{
    return Lang().TranslatePlural(Singular, Plural, Count);
}

std::string LoadLanguagesFile()
{
    TSource Kind;
    std::string Value;
    {
        // Copying under the lock lets the slower file read below run without it.
        std::lock_guard Guard(SourceLock);
        Kind = Source;
        Value = SourceValue;
    }
    if (Kind == TSource::lsText) return Value;
    if (Kind == TSource::lsFile) return ReadWholeFile(Value);
    std::string Text;
    if (ReadLanguagesResource(Text)) return Text;
    if (const char* Path = std::getenv("TALLYRA_LANGUAGES_FILE"); Path && *Path) return ReadWholeFile(Path);
    throw platform::EFOpenError("Resource LANGUAGES not found");
}

void SetLanguagesText(std::string Text)
{
    std::lock_guard Guard(SourceLock);
    Source = TSource::lsText;
    SourceValue = std::move(Text);
}

void SetLanguagesFile(std::string Path)
{
    std::lock_guard Guard(SourceLock);
    Source = TSource::lsFile;
    SourceValue = std::move(Path);
}

void ResetLanguagesSource()
{
    std::lock_guard Guard(SourceLock);
    Source = TSource::lsDefault;
    SourceValue.clear();
}

} // namespace tallyra

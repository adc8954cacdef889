#pragma once
// The program's one translator and where its language file comes from: the LANGUAGES resource of
// the program on Windows; a file or text given at start-up (tests, the host build) otherwise.

#include "General.Lang.h"

#include <memory>
#include <string>
#include <string_view>

namespace tallyra {

// The translator, created on first use from LoadLanguagesFile(); a missing or broken file raises,
// and the program cannot start without one.
TLanguage& Lang();
// True while a translator exists.
bool HasLang();
// Installs a translator (tests); returns the previous one.
std::unique_ptr<TLanguage> ReplaceLang(std::unique_ptr<TLanguage> Language);
void FreeLang();

// Lang().Translate and its plural form.
std::string Translate(std::string_view Text);
std::string TranslatePlural(std::string_view Singular, std::string_view Plural, int64_t Count);

// The language file's text: what SetLanguagesText or SetLanguagesFile gave; else, on Windows, the
// RCDATA resource "LANGUAGES" of the program, and elsewhere the file named by the environment
// variable TALLYRA_LANGUAGES_FILE. Raises platform::EFOpenError "Resource LANGUAGES not found"
// when there is none.
std::string LoadLanguagesFile();
void SetLanguagesText(std::string Text);
void SetLanguagesFile(std::string Path);
void ResetLanguagesSource();

// The platform half: the resource's bytes, false when the program has none.
bool ReadLanguagesResource(std::string& Text);

} // namespace tallyra

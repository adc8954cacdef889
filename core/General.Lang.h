#pragma once
// The translator: one table per language of the language file, lookup by the English text,
// plural forms by each language's grammatical number rule (CLDR plural categories), lists, and
// upper case by language.

#include "Rtl.Exception.h"
#include "Rtl.Format.h"
#include "Rtl.StringList.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tallyra {

class ELanguageError : public platform::Exception {
public:
    using Exception::Exception;
};

// Key to value of one language; open addressing with linear probing.
class TLanguageTable {
public:
    // False when the key is present already.
    bool Add(std::string Key, std::string Value);
    // nullptr when absent.
    const std::string* Find(std::string_view Key) const;
    size_t Count() const { return FCount; }

private:
    struct TSlot {
        std::string Key;
        std::string Value;
        bool Used = false;
    };
    void Grow();
    size_t FCount = 0;
    std::vector<TSlot> FSlots;
};

enum class TPluralCategory : uint8_t { pcZero, pcOne, pcTwo, pcFew, pcMany, pcOther };

// The rule number (0 to 9) of a language name; 1 for names outside the table.
uint8_t PluralRuleOf(std::string_view LanguageName);
TPluralCategory PluralCategory(uint8_t Rule, int64_t Count);
// "{zero}" ... "{many}", "{other}".
const char* PluralSuffix(TPluralCategory Category);
// The language name of a Windows user-interface language id.
std::string LanguageNameOfLangId(uint16_t LangId);

class TLanguage {
public:
    using TTables = std::map<std::string, std::unique_ptr<TLanguageTable>>;

    // Parses the language file text and selects the language of the user interface.
    explicit TLanguage(std::string_view FileText);

    // Parses the file text again (raises ELanguageError on a duplicate section or key).
    void LoadFromText(std::string_view FileText);

    std::string Translate(std::string_view Text) const;
    std::string TranslatePlural(std::string_view Singular, std::string_view Plural, int64_t Count) const;
    std::string FormatPlural(std::string_view Singular, std::string_view Plural, int64_t Count) const;
    std::string FormatPluralArgs(std::string_view Singular, std::string_view Plural, int64_t Count,
                                 std::span<const platform::TFormatArg> Args) const;
    std::string TranslateList(std::string_view Text, char Delimiter) const;
    void SetLanguage(const std::string& Name);
    bool IsEnglish() const { return FCurrentName == "English"; }
    void GetLanguageNames(platform::TStringList& Names) const;
    // The interface language of the user (platform half).
    static std::string DetectUserLanguage();
    std::string UpperCase(std::string_view Text) const;

    const std::string& CurrentName() const { return FCurrentName; }
    const TLanguageTable* CurrentTable() const { return FCurrentTable; }
    uint8_t PluralRule() const { return FPluralRule; }
    const TTables& Tables() const { return FTables; }
    bool HasLanguage(const std::string& Name) const { return FTables.count(Name) != 0; }

private:
    const std::string* Lookup(std::string_view Key) const;

    TTables FTables;
    std::string FCurrentName;
    const TLanguageTable* FCurrentTable = nullptr;
    uint8_t FPluralRule = 1;
};

} // namespace tallyra

#pragma once
// Checks of the language file: the texts the program's code hands the translator (found by reading
// the sources), and the other sections against the English one. Each check returns its faults as
// readable lines naming the section and the key.

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace tallyra::test {

struct TLangEntry {
    std::string Key;
    std::string Value;
};

struct TLangSection {
    std::string Name;
    std::vector<TLangEntry> Entries;
    const std::string* Find(std::string_view Key) const;
};

// The sections in file order, parsed as the translator does (comments and lines without "=" skipped).
std::vector<TLangSection> ParseLanguageFile(std::string_view Text);
const TLangSection* FindSection(const std::vector<TLangSection>& File, std::string_view Name);

// What the sources ask the translator for.
struct TSourceTexts {
    // Key (as looked up: "..." dropped, accelerator marks of captions removed) to the files using it.
    std::map<std::string, std::set<std::string>> Keys;
    // The plural texts of plural calls; the English section need not list them.
    std::set<std::string> Plurals;
    // Captions written with an accelerator mark: the source file (a form or menu) to its captions.
    std::map<std::string, std::vector<std::string>> AcceleratedCaptions;
    // Tables of literals (arrays, initialiser lists, the list of a range-for) by name, and the names
    // the translator is handed an element of; FinishScan turns them into keys.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> Tables;
    struct TTableUse {
        std::string Table, File;
        bool Member; // an element's field: the table may live in another file
        bool operator<(const TTableUse& O) const
        {
            return std::tie(Table, File, Member) < std::tie(O.Table, O.File, O.Member);
        }
    };
    std::set<TTableUse> TranslatedTables;
};

// Adds the texts of one source file (C++), Name being how faults name it.
void ScanSource(std::string_view Code, const std::string& Name, TSourceTexts& Texts);
// Adds the literals of the tables the translator reads from to the keys.
void FinishScan(TSourceTexts& Texts);
// The program's own sources under Root (no tests, tools, third-party code or platform layer).
TSourceTexts ScanProgramSources(const std::string& Root);

// The English keys no code asks for, outside Allowed.
std::vector<std::string> UnusedEnglishKeys(const TLangSection& English, const TSourceTexts& Texts,
                                           const std::set<std::string>& Allowed);

// Faults of the other sections. MissingKeys asks for every English key and every plural text in each
// category of the section's plural rule.
std::set<std::string> NeededSuffixes(std::string_view Language); // "{one}", "{few}" ...
std::vector<std::string> MissingKeys(const std::vector<TLangSection>& File, const std::set<std::string>& Plurals);
std::vector<std::string> PlaceholderFaults(const std::vector<TLangSection>& File);
std::vector<std::string> PluralFaults(const std::vector<TLangSection>& File, const std::set<std::string>& Plurals);
std::vector<std::string> FormatterDataFaults(const std::vector<TLangSection>& File);
std::vector<std::string> AcceleratorFaults(const std::vector<TLangSection>& File,
                                           const std::map<std::string, std::vector<std::string>>& Captions);

} // namespace tallyra::test

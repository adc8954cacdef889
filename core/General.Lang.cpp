/*
 * Parses a language file into one hash table per section and answers lookups from the table of the
 * current language. LoadFromText fills the tables and SetLanguage then picks one, together with
 * the plural rule that belongs to its name. The translating methods go through Lookup and fall
 * back to the English text they were given, so a missing key or language still yields usable text.
 * Lists and formatted plurals are built on top of the single-text methods.
 */
#include "General.Lang.h"

#include "General.UnicodeText.h"
#include "Rtl.Strings.h"

#include <algorithm>
#include <cstdlib>

namespace tallyra {

// ---- table -------------------------------------------------------------------------------------

namespace {

// FNV-1a, 64 bit.
size_t HashKey(std::string_view Key)
{
    uint64_t Hash = 14695981039346656037ULL;
    for (unsigned char C : Key) {
        Hash ^= C;
        Hash *= 1099511628211ULL;
    }
    // Where size_t has 32 bits the cast keeps the low half, which is enough: the table masks out
    // low bits anyway.
    return static_cast<size_t>(Hash);
}

} // namespace

// Doubles the slots, starting at 64, and adds the old entries again, since their places depend on
// the mask. The size has to stay a power of two for the mask to work. With 64 slots, 32 keys fit
// and the 33rd makes it 128.
void TLanguageTable::Grow()
{
    std::vector<TSlot> Old = std::move(FSlots);
    FSlots.assign(Old.empty() ? 64 : Old.size() * 2, TSlot());
    // Add counts the entries again. It does not come back into Grow from here, because the doubled
    // table has room for them.
    FCount = 0;
    for (TSlot& Slot : Old)
        if (Slot.Used) Add(std::move(Slot.Key), std::move(Slot.Value));
}

// Takes the first free slot from the key's hash onwards, or stops at an equal key and leaves its
// value unchanged. Growing moves the strings, so pointers obtained from Find must not be kept
// across an Add.
bool TLanguageTable::Add(std::string Key, std::string Value)
{
    // A load factor of at most one half keeps the probe runs short.
    if ((FCount + 1) * 2 > FSlots.size()) Grow();
    const size_t Mask = FSlots.size() - 1;
    // The loop ends because at least half of the slots are free.
    for (size_t i = HashKey(Key) & Mask;; i = (i + 1) & Mask) {
        TSlot& Slot = FSlots[i];
        if (!Slot.Used) {
            Slot.Key = std::move(Key);
            Slot.Value = std::move(Value);
            Slot.Used = true;
            ++FCount;
            return true;
        }
        if (Slot.Key == Key) return false;
    }
}

// Follows the same probe path as Add. A free slot proves the key absent, which holds as long as
// entries are never removed from the table.
const std::string* TLanguageTable::Find(std::string_view Key) const
{
    // Without slots the mask would wrap round to all ones and the index would reach outside the
    // vector.
    if (FSlots.empty()) return nullptr;
    const size_t Mask = FSlots.size() - 1;
    for (size_t i = HashKey(Key) & Mask;; i = (i + 1) & Mask) {
        const TSlot& Slot = FSlots[i];
        if (!Slot.Used) return nullptr;
        if (Slot.Key == Key) return &Slot.Value;
    }
}

// ---- plural rules ------------------------------------------------------------------------------

uint8_t PluralRuleOf(std::string_view Name)
{
    struct TEntry {
        const char* Name;
        uint8_t Rule;
    };
    static const TEntry Rules[] = {
        {"Japanese", 0},
        {"Chinese (Simplified)", 0},
        {"Chinese (Traditional)", 0},
        {"Korean", 0},
        {"Indonesian", 0},
        {"Thai", 0},
        {"Vietnamese", 0},
        {"English", 1},
        {"German", 1},
        {"Dutch", 1},
        {"Danish", 1},
        {"Italian", 1},
        {"Spanish", 1},
        {"Swedish", 1},
        {"Norwegian", 1},
        {"Finnish", 1},
        {"Greek", 1},
        {"Turkish", 1},
        {"Hungarian", 1},
        {"Bulgarian", 1},
        {"Estonian", 1},
        {"French", 2},
        {"Portuguese", 2},
        {"Russian", 3},
        {"Ukrainian", 3},
        {"Croatian", 3},
        {"Polish", 4},
        {"Czech", 5},
        {"Slovak", 5},
        {"Romanian", 6},
        {"Slovenian", 7},
        {"Lithuanian", 8},
        {"Latvian", 9},
    };
    for (const TEntry& Entry : Rules)
        if (Name == Entry.Name) return Entry.Rule;
    return 1;
}

TPluralCategory PluralCategory(uint8_t Rule, int64_t Count)
{
    // Negating in unsigned arithmetic also covers the smallest int64_t, whose positive value does
    // not fit the signed type. The rules therefore see -1 as 1.
    const uint64_t N = Count < 0 ? 0 - static_cast<uint64_t>(Count) : static_cast<uint64_t>(Count);
    const uint64_t D = N % 10, H = N % 100;
    using C = TPluralCategory;
    switch (Rule) {
    case 1:
        return N == 1 ? C::pcOne : C::pcOther;
    case 2:
        return N <= 1 ? C::pcOne : C::pcOther;
    case 3:
        // The last two digits make the exception: 21 is one and 23 few, but 11 and 13 are many.
        if (D == 1 && H != 11) return C::pcOne;
        if (D >= 2 && D <= 4 && (H < 12 || H > 14)) return C::pcFew;
        return C::pcMany;
    case 4:
        // Here just 1 itself is one: 22 is few, while 21 is many.
        if (N == 1) return C::pcOne;
        if (D >= 2 && D <= 4 && (H < 12 || H > 14)) return C::pcFew;
        return C::pcMany;
    case 5:
        if (N == 1) return C::pcOne;
        return N >= 2 && N <= 4 ? C::pcFew : C::pcOther;
    case 6:
        if (N == 1) return C::pcOne;
        // Looks at the last two digits: 0, 19 and 101 are few, 20 and 100 are other.
        return N == 0 || (H >= 1 && H <= 19) ? C::pcFew : C::pcOther;
    case 7:
        // Repeats by hundreds: 1 and 101 are one, 102 is two, 103 and 104 are few, 5 is other.
        if (H == 1) return C::pcOne;
        if (H == 2) return C::pcTwo;
        return H == 3 || H == 4 ? C::pcFew : C::pcOther;
    case 8:
        // The teens are taken out first, so that 11 is other although 21 is one and 22 few.
        if (H >= 11 && H <= 19) return C::pcOther;
        if (D == 1) return C::pcOne;
        return D >= 2 ? C::pcFew : C::pcOther;
    case 9:
        // Zero also covers round tens and the teens: 0, 10, 11 and 30; then 21 is one and 22
        // other.
        if (D == 0 || (H >= 11 && H <= 19)) return C::pcZero;
        return D == 1 ? C::pcOne : C::pcOther;
    default:
        return C::pcOther;
    }
}

const char* PluralSuffix(TPluralCategory Category)
{
    // Indexed by the enum value, so the order must stay that of TPluralCategory.
    static const char* const Suffixes[] = {"{zero}", "{one}", "{two}", "{few}", "{many}", "{other}"};
    return Suffixes[static_cast<size_t>(Category)];
}

std::string LanguageNameOfLangId(uint16_t LangId)
{
    // A language id holds the primary language in its low ten bits and the sublanguage above:
    // 0x0C04 splits into 4 and 3, which selects Traditional Chinese.
    const unsigned Primary = LangId & 0x3FF, Sub = LangId >> 10;
    switch (Primary) {
    case 0x02:
        return "Bulgarian";
    case 0x04:
        return Sub == 1 || Sub == 3 || Sub == 5 || Sub == 31 ? "Chinese (Traditional)" : "Chinese (Simplified)";
    case 0x05:
        return "Czech";
    case 0x06:
        return "Danish";
    case 0x07:
        return "German";
    case 0x08:
        return "Greek";
    case 0x0A:
        return "Spanish";
    case 0x0B:
        return "Finnish";
    case 0x0C:
        return "French";
    case 0x0E:
        return "Hungarian";
    case 0x10:
        return "Italian";
    case 0x11:
        return "Japanese";
    case 0x12:
        return "Korean";
    case 0x13:
        return "Dutch";
    case 0x14:
        return "Norwegian";
    case 0x15:
        return "Polish";
    case 0x16:
        return "Portuguese";
    case 0x18:
        return "Romanian";
    case 0x19:
        return "Russian";
    case 0x1A:
        // Serbian and Bosnian in Cyrillic script share the primary id with Croatian.
        switch (Sub) {
        case 3:
        case 7:
        case 8:
        case 10:
        case 12:
        case 25:
        case 27:
            return "English";
        default:
            return "Croatian";
        }
    case 0x1B:
        return "Slovak";
    case 0x1D:
        return "Swedish";
    case 0x1E:
        return "Thai";
    case 0x1F:
        return "Turkish";
    case 0x21:
        return "Indonesian";
    case 0x22:
        return "Ukrainian";
    case 0x24:
        return "Slovenian";
    case 0x25:
        return "Estonian";
    case 0x26:
        return "Latvian";
    case 0x27:
        return "Lithuanian";
    case 0x2A:
        return "Vietnamese";
    default:
        return "English";
    }
}

// ---- the translator ----------------------------------------------------------------------------

TLanguage::TLanguage(std::string_view FileText)
{
    // Loading comes first, since SetLanguage can choose only among tables that exist.
    LoadFromText(FileText);
    SetLanguage(DetectUserLanguage());
}

// Replaces the tables, so pointers to the old ones or their values end here. If a duplicate raises
// an exception, no language is current until SetLanguage succeeds, and lookups find nothing
// meanwhile.
void TLanguage::LoadFromText(std::string_view Text)
{
    if (Text.substr(0, 3) == "\xEF\xBB\xBF") Text.remove_prefix(3);
    // The name is copied and then cleared, because SetLanguage returns at once for the name
    // already current and would leave the table pointer null.
    const std::string Remembered = FCurrentName;
    FCurrentName.clear();
    FCurrentTable = nullptr;
    FTables.clear();
    TLanguageTable* Open = nullptr;
    std::string OpenName;
    int LineNumber = 0;
    size_t Pos = 0;
    while (Pos < Text.size()) {
        size_t End = Text.find_first_of("\r\n", Pos);
        if (End == std::string_view::npos) End = Text.size();
        const std::string_view Line = Text.substr(Pos, End - Pos);
        Pos = End;
        // A CR LF pair counts as one line end, a lone CR or LF as one too, so the line numbers in
        // the errors match the file.
        if (Pos < Text.size()) Pos += Text[Pos] == '\r' && Pos + 1 < Text.size() && Text[Pos + 1] == '\n' ? 2 : 1;
        ++LineNumber;
        if (Line.empty() || Line[0] == ';') continue;
        if (Line[0] == '[') {
            // Cuts off the first and last character, so the closing bracket must end the line. A
            // lone bracket gives an empty name.
            const std::string Name(Line.size() >= 2 ? Line.substr(1, Line.size() - 2) : std::string_view());
            auto [It, Inserted] = FTables.emplace(Name, std::make_unique<TLanguageTable>());
            if (!Inserted)
                throw ELanguageError(
                    platform::Format("Duplicate language section \"%s\" at line %d", Name, LineNumber));
            // The table lives behind a unique_ptr, so this pointer stays good when further
            // sections are added to the map.
            Open = It->second.get();
            OpenName = Name;
            continue;
        }
        // The first equals sign splits the line: a value may contain more of them, a key none.
        // Lines ahead of the first section are ignored.
        const size_t Equals = Line.find('=');
        if (Equals == std::string_view::npos || !Open) continue;
        std::string Key = platform::Trim(Line.substr(0, Equals));
        // Key is passed as a copy, because the message below still needs it.
        if (!Open->Add(Key, platform::Trim(Line.substr(Equals + 1))))
            throw ELanguageError(platform::Format("Duplicate key \"%s\" in language section \"%s\" at line %d", Key,
                                                  OpenName, LineNumber));
    }
    if (!Remembered.empty()) SetLanguage(Remembered);
}

// Falls back to English for an unknown name. If that is missing as well, the current table stays,
// and the plural rule is taken from the name really in effect, not from the one asked for.
void TLanguage::SetLanguage(const std::string& Name)
{
    if (Name == FCurrentName) return;
    auto It = FTables.find(Name);
    if (It == FTables.end()) It = FTables.find("English");
    if (It != FTables.end()) {
        FCurrentName = It->first;
        FCurrentTable = It->second.get();
    }
    FPluralRule = PluralRuleOf(FCurrentName);
}

const std::string* TLanguage::Lookup(std::string_view Key) const
{
    return FCurrentTable ? FCurrentTable->Find(Key) : nullptr;
}

// Keys in the language file stand without a trailing ellipsis: "Open..." is looked up as "Open"
// and gets its dots back afterwards. The result is trimmed whether it was found or not.
std::string TLanguage::Translate(std::string_view Text) const
{
    const bool Ellipsis = Text.size() >= 3 && Text.substr(Text.size() - 3) == "...";
    const std::string_view Key = Ellipsis ? Text.substr(0, Text.size() - 3) : Text;
    const std::string* Found = Lookup(Key);
    std::string Result = platform::Trim(Found ? std::string_view(*Found) : Key);
    if (Ellipsis) Result += "...";
    return Result;
}

// Tries the most specific key first. For "%d files" and 3 in Russian these are "%d files{3}", "%d
// files{few}" and "%d files"; if none exists, the English singular or plural is returned.
std::string TLanguage::TranslatePlural(std::string_view Singular, std::string_view Plural, int64_t Count) const
{
    const std::string Base(Plural);
    if (const std::string* Exact = Lookup(Base + "{" + platform::IntToStr(Count) + "}")) return *Exact;
    // English needs no category or base lookup, as its forms are the arguments themselves; just an
    // exact count can override them.
    if (!IsEnglish()) {
        const TPluralCategory Category = PluralCategory(FPluralRule, Count);
        if (Category != TPluralCategory::pcOther)
            if (const std::string* Form = Lookup(Base + PluralSuffix(Category))) return *Form;
        if (const std::string* Other = Lookup(Base)) return *Other;
    }
    return Count == 1 || Count == -1 ? std::string(Singular) : Base;
}

std::string TLanguage::FormatPlural(std::string_view Singular, std::string_view Plural, int64_t Count) const
{
    return platform::Format(TranslatePlural(Singular, Plural, Count), Count);
}

std::string TLanguage::FormatPluralArgs(std::string_view Singular, std::string_view Plural, int64_t Count,
                                        std::span<const platform::TFormatArg> Args) const
{
    // Count only chooses the form here. A text that shows the number needs it among Args too.
    return platform::FormatArgs(TranslatePlural(Singular, Plural, Count), Args);
}

std::string TLanguage::TranslateList(std::string_view Text, char Delimiter) const
{
    platform::TStringList List;
    List.SetDelimiter(Delimiter);
    List.SetStrictDelimiter(true);
    List.SetDelimitedText(Text);
    platform::TStringList Result;
    Result.SetDelimiter(Delimiter);
    Result.SetStrictDelimiter(true);
    // Items are translated one by one, so a missing key or an ellipsis affects its own item alone.
    for (const std::string& Item : List) Result.Add(Translate(Item));
    return Result.DelimitedText();
}

void TLanguage::GetLanguageNames(platform::TStringList& Names) const
{
    Names.Clear();
    for (const auto& Entry : FTables) Names.Add(Entry.first);
    Names.Sort();
}

std::string TLanguage::UpperCase(std::string_view Text) const
{
    if (FCurrentName == "Turkish") {
        // Small dotted i keeps its dot in upper case, small dotless i loses none.
        const std::string Dotted = platform::StringReplace(Text, "i", "\xC4\xB0", platform::rfReplaceAll);
        return UnicodeUpperCase(platform::StringReplace(Dotted, "\xC4\xB1", "I", platform::rfReplaceAll));
    }
    std::string Result = UnicodeUpperCase(Text);
    if (FCurrentName == "Greek") {
        static const char* const Accents[][2] = {
            {"\xCE\x86", "\xCE\x91"}, {"\xCE\x88", "\xCE\x95"}, {"\xCE\x89", "\xCE\x97"}, {"\xCE\x8A", "\xCE\x99"},
            {"\xCE\x8C", "\xCE\x9F"}, {"\xCE\x8E", "\xCE\xA5"}, {"\xCE\x8F", "\xCE\xA9"}, {"\xCE\x90", "\xCE\xAA"},
            {"\xCE\xB0", "\xCE\xAB"}, {"\xCC\x81", ""},
        };
        // Runs on text already in upper case, so the pairs need to cover just what the
        // upper-casing leaves behind.
        for (const auto& Pair : Accents)
            Result = platform::StringReplace(Result, Pair[0], Pair[1], platform::rfReplaceAll);
    }
    return Result;
}

} // namespace tallyra

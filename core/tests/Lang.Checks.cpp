/*
 * Checks a language file against the texts the program's own sources use and against the rules its
 * translations must keep. ParseLanguageFile yields the sections, while ScanProgramSources breaks
 * each source into tokens and gathers lookup keys, plural texts, tables and marked captions in one
 * shared TSourceTexts. Tables are turned into keys by FinishScan only after the last source is
 * read, since a table and its use may stand in different files. The check functions then compare
 * both results and return readable lists, empty when nothing is amiss. The scan goes by token
 * patterns and lists of call names and does not parse C++, so a new helper that takes texts has to
 * be added to those lists.
 */
#include "Lang.Checks.h"

#include "GUI.MessageBox.h"
#include "General.Lang.h"
#include "Rtl.Strings.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

namespace tallyra::test {

// Returns a pointer into Entries, so it holds only while the section is unchanged. Null tells a
// missing key from one with an empty value, and of duplicate keys the first wins.
const std::string* TLangSection::Find(std::string_view Key) const
{
    for (const TLangEntry& E : Entries)
        if (E.Key == Key) return &E.Value;
    return nullptr;
}

// Keeps sections and entries in file order, duplicates included. Comment lines, lines without "="
// and entries ahead of the first section header are dropped without a report.
std::vector<TLangSection> ParseLanguageFile(std::string_view Text)
{
    std::vector<TLangSection> File;
    for (std::string Line : platform::Split(Text, "\n")) {
        if (!Line.empty() && Line.back() == '\r') Line.pop_back();
        if (!Line.empty() && Line[0] == '[') {
            // The first and last characters are cut off as the brackets: "[German]" has 8, so 6
            // are kept from position 1. A lone "[" gives an empty name.
            File.push_back({Line.substr(1, Line.size() >= 2 ? Line.size() - 2 : 0), {}});
            continue;
        }
        // The first "=" divides the line, so a value may contain further ones but a key cannot.
        const size_t Eq = Line.find('=');
        if (Line.empty() || Line[0] == ';' || Eq == std::string::npos || File.empty()) continue;
        File.back().Entries.push_back({platform::Trim(Line.substr(0, Eq)), platform::Trim(Line.substr(Eq + 1))});
    }
    return File;
}

const TLangSection* FindSection(const std::vector<TLangSection>& File, std::string_view Name)
{
    for (const TLangSection& S : File)
        if (S.Name == Name) return &S;
    return nullptr;
}

// ---- reading the sources ----------------------------------------------------------------------

namespace {

// Other stands for numbers, character literals and raw strings. They carry no text to translate
// but must keep their place between their neighbours.
enum class TTok { Ident, Text, Punct, Other };

struct TToken {
    TTok Kind;
    std::string Text;
    bool HasAccelerator = false;
};

void AppendUtf8(std::string& Out, unsigned Code)
{
    if (Code < 0x80) {
        Out += char(Code);
    } else if (Code < 0x800) {
        Out += char(0xC0 | (Code >> 6));
        Out += char(0x80 | (Code & 0x3F));
    } else {
        Out += char(0xE0 | (Code >> 12));
        Out += char(0x80 | ((Code >> 6) & 0x3F));
        Out += char(0x80 | (Code & 0x3F));
    }
}

// Turns the inside of a literal into the text the running program would see, so that it can be
// compared with the language file's keys. Escapes without a case of their own yield the character
// after the backslash, which covers quotes and the backslash itself.
std::string Unescape(std::string_view S)
{
    std::string Out;
    for (size_t I = 0; I < S.size(); ++I) {
        if (S[I] != '\\' || I + 1 >= S.size()) {
            Out += S[I];
            continue;
        }
        const char N = S[++I];
        auto Hex = [&](size_t Max) {
            unsigned V = 0;
            size_t Used = 0;
            while (Used < Max && I + 1 < S.size() && std::isxdigit(static_cast<unsigned char>(S[I + 1]))) {
                V = V * 16 + unsigned(std::stoi(std::string(1, S[++I]), nullptr, 16));
                ++Used;
            }
            return V;
        };
        switch (N) {
        case 'n':
            Out += '\n';
            break;
        case 't':
            Out += '\t';
            break;
        case 'r':
            Out += '\r';
            break;
        case 'x':
            Out += char(Hex(2));
            break;
        case 'u':
            AppendUtf8(Out, Hex(4));
            break;
        default:
            Out += N;
        }
    }
    return Out;
}

// Comments and white space leave no token, so callers can look at direct neighbours. Punctuation
// comes one character at a time: "->" is "-" then ">", and "::" is two colons, which ScanSource
// relies on.
std::vector<TToken> Tokenize(std::string_view C)
{
    std::vector<TToken> Tokens;
    size_t I = 0;
    auto IsIdent = [](char Ch) { return std::isalnum(static_cast<unsigned char>(Ch)) || Ch == '_'; };
    while (I < C.size()) {
        const char Ch = C[I];
        if (C.substr(I, 2) == "//") {
            I = C.find('\n', I);
            if (I == std::string_view::npos) break;
        } else if (C.substr(I, 2) == "/*") {
            const size_t End = C.find("*/", I + 2);
            I = End == std::string_view::npos ? C.size() : End + 2;
        } else if (Ch == 'R' && C.substr(I, 2) == "R\"" && (I == 0 || !IsIdent(C[I - 1]))) {
            // The delimiter between the quote and "(" is needed to find the true end, as the body
            // may hold quotes and brackets of its own. The empty token keeps literals on either
            // side from being joined.
            const size_t Open = C.find('(', I);
            const std::string Close = ")" + std::string(C.substr(I + 2, Open - I - 2)) + "\"";
            const size_t End = C.find(Close, Open);
            Tokens.push_back({TTok::Other, ""});
            I = End == std::string_view::npos ? C.size() : End + Close.size();
        } else if (Ch == '"' || Ch == '\'') {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // literal.
            size_t J = I + 1;
            while (J < C.size() && C[J] != Ch) J += C[J] == '\\' ? 2 : 1;
            if (Ch == '"') {
                const std::string Text = Unescape(C.substr(I + 1, J - I - 1));
                if (!Tokens.empty() && Tokens.back().Kind == TTok::Text)
                    Tokens.back().Text += Text; // adjacent literals are one text
                else
                    Tokens.push_back({TTok::Text, Text});
            } else {
                Tokens.push_back({TTok::Other, ""});
            }
            I = J + 1;
        } else if (IsIdent(Ch)) {
            size_t J = I;
            while (J < C.size() && IsIdent(C[J])) ++J;
            const std::string_view Word = C.substr(I, J - I);
            // A prefix of a literal (L"", u8"") is no identifier.
            if (J < C.size() && C[J] == '"' && (Word == "L" || Word == "u8" || Word == "u" || Word == "U")) {
                // Only the prefix is passed over. The next round reads the literal itself, which
                // can still join a text just before it.
                I = J;
                continue;
            }
            // A word that starts with a digit is a number and must not pass for a name in front of
            // "(" or "=".
            Tokens.push_back(
                {std::isdigit(static_cast<unsigned char>(Ch)) ? TTok::Other : TTok::Ident, std::string(Word)});
            I = J;
        } else if (std::isspace(static_cast<unsigned char>(Ch))) {
            ++I;
        } else {
            Tokens.push_back({TTok::Punct, std::string(1, Ch)});
            ++I;
        }
    }
    return Tokens;
}

// Calls whose literal arguments reach the translator as they stand.
const std::set<std::string> TranslatorCalls = {"Translate", "CollectTranslate", "TranslateFormText", "BoxTranslate",
                                               "TranslateList"};
// Of these calls ScanSource takes the second literal as the plural text, not the first.
const std::set<std::string> PluralCalls = {"TranslatePlural", "FormatPlural", "FormatPluralArgs"};
// Calls that give a control, action, menu item, page or list its caption, hint or lines, which the
// form translator translates as the form loads (accelerator marks removed for the lookup), and
// the windows' own helpers that hand their text to those or to Translate.
const std::set<std::string> CaptionCalls = {
    // clang-format off
    "SetCaption", "SetHint", "SetTextHint", "SetText", "SetItems", "AddButton", "AddAction", "AddMenuItem",
    "AddPage", "AddLabel", "AddRadio", "AddList", "AddColumnLabel", "Label", "Heading", "Button", "Colour",
    "Combo", "NewLabel", "Field", "LabelledField", "Window", "add", "RaiseAlone", "RaiseNotSupported",
    "PeriodCard", "Caption", "T", "FormatLabelValue", "ListMonthName", "TranslatedList",
    // clang-format on
};
// Helpers of which one literal argument is the text: its position among the call's literals
// ("Name@file" for a helper of one file).
const std::map<std::string, size_t> OneTextCalls = {
    {"Section@Core.AutoReports.cpp", 1}, {"Pair@Core.AutoReports.cpp", 0}, {"FormatValue@Core.Formatter.cpp", 0}};
// Helpers called as members only (a plain Check( is an error check elsewhere).
const std::set<std::string> MemberCaptionCalls = {"Check"};
// Member calls on a control's list of lines.
const std::set<std::string> LineCalls = {"Add", "Assign", "Insert"};

// Matches names such as "btnOk" or "lbl1": one to four small letters, then a capital or a digit.
// The whole string has to match, so a text with a blank is never taken for a name.
bool IsComponentName(const std::string& S)
{
    static const std::regex Name("[a-z]{1,4}[A-Z0-9][A-Za-z0-9_]*");
    return std::regex_match(S, Name);
}

// Two adjacent letters make a word. Formats such as "%d: %s" and single letters thus count as
// nothing to translate.
bool HasWord(const std::string& S)
{
    for (size_t I = 0; I + 1 < S.size(); ++I)
        if (std::isalpha(static_cast<unsigned char>(S[I])) && std::isalpha(static_cast<unsigned char>(S[I + 1])))
            return true;
    return false;
}

// Removes one group of three dots at the very end. The same cut is made on scanned texts and on
// language keys, so both sides agree on "Settings".
std::string DropEllipsis(std::string Key)
{
    if (Key.size() >= 3 && Key.compare(Key.size() - 3, 3, "...") == 0) Key.resize(Key.size() - 3);
    return Key;
}

// "&&" shows a plain ampersand and is stepped over as a pair. "Save && Close" therefore has no
// mark, while "Save && &Close" has one.
bool HasMark(std::string_view Text)
{
    for (size_t I = 0; I < Text.size(); ++I) {
        if (Text[I] != '&') continue;
        if (I + 1 < Text.size() && Text[I + 1] == '&') {
            ++I;
            continue;
        }
        return true;
    }
    return false;
}

// The literals among a call's own arguments (and their initialiser lists), not those of nested calls
// or lambda bodies; Open is the index of the call's "(".
std::vector<std::string> CallLiterals(const std::vector<TToken>& T, size_t Open)
{
    // For AddButton("Save", Foo("x"), {"a"}) the result is "Save" and "a". The "x" belongs to Foo,
    // which ScanSource meets later as a call of its own.
    std::vector<std::string> Out;
    std::vector<bool> Skipped; // per open bracket: its content belongs to something else
    for (size_t J = Open; J < T.size(); ++J) {
        const TToken& K = T[J];
        if (K.Kind == TTok::Punct && (K.Text == "(" || K.Text == "{")) {
            // Every "(" after the call's own one starts a nested call or a bracketed expression,
            // and its literals are left out.
            bool Skip = J != Open && K.Text == "(";
            // A "{" after a parameter list, a capture or "mutable" opens a lambda body; elsewhere
            // it is taken for an initialiser list, whose literals still count.
            if (K.Text == "{" && J > 0)
                Skip = T[J - 1].Text == ")" || T[J - 1].Text == "]" || T[J - 1].Text == "mutable";
            Skipped.push_back(Skip);
        } else if (K.Kind == TTok::Punct && (K.Text == ")" || K.Text == "}")) {
            Skipped.pop_back();
            // The stack runs empty exactly at the bracket that closes the call.
            if (Skipped.empty()) break;
        } else if (K.Kind == TTok::Text && std::none_of(Skipped.begin(), Skipped.end(), [](bool B) { return B; })) {
            Out.push_back(K.Text);
        }
    }
    return Out;
}

} // namespace

// Walks the tokens once and tests each identifier as the start of a table, a caption assignment or
// a call. It advances one token at a time even after a match, which is how nested calls get their
// turn. Results are added to Texts under Name, so one object can collect many files.
void ScanSource(std::string_view Code, const std::string& Name, TSourceTexts& Texts)
{
    const std::vector<TToken> T = Tokenize(Code);
    // Explicit lookups count whatever the text; captions and list lines only when they hold a word.
    auto AddLookup = [&](const std::string& Key) {
        if (!Key.empty() && Key[0] != '*') Texts.Keys[Key].insert(Name);
    };
    // An example address or URL in a hint needs no translation.
    auto AddKey = [&](const std::string& Key) {
        // A blank marks a sentence, which needs translating even when it mentions an address.
        const bool Example = Key.find(' ') == std::string::npos &&
                             (Key.find('@') != std::string::npos || Key.find("://") != std::string::npos);
        if (HasWord(Key) && !IsComponentName(Key) && !Example) AddLookup(Key);
    };
    // "&Open..." is looked up as "Open", but kept with its mark and dots in AcceleratedCaptions,
    // because AcceleratorFaults needs the caption as shown. The mark is only worth keeping when
    // the key holds a word.
    auto AddCaption = [&](const std::string& Raw) {
        const std::string Trimmed = platform::Trim(Raw);
        const std::string Key = DropEllipsis(StripAccelerators(Trimmed));
        AddKey(Key);
        if (HasMark(Trimmed) && HasWord(Key)) Texts.AcceleratedCaptions[Name].push_back(Trimmed);
    };
    std::map<std::string, std::string> Aliases; // range-for variable -> the table it walks
    // Without a separator find_last_of gives npos, and adding 1 wraps to 0, so a bare file name
    // stays whole.
    const std::string BaseName = Name.substr(Name.find_last_of("/\\") + 1);
    // Collects every literal up to the brace that matches the one at Open, nested rows included.
    // The check for Punct matters because a literal may itself be the text "{" or "}".
    auto AddTable = [&](const std::string& Table, size_t Open) {
        int Depth = 0;
        for (size_t J = Open; J < T.size(); ++J) {
            if (T[J].Text == "{" && T[J].Kind == TTok::Punct) ++Depth;
            if (T[J].Text == "}" && T[J].Kind == TTok::Punct && --Depth == 0) break;
            if (T[J].Kind == TTok::Text) Texts.Tables[Table].emplace_back(T[J].Text, Name);
        }
    };
    for (size_t I = 0; I < T.size(); ++I) {
        // The last token is passed over too, so T[I + 1] may be read without a check from here on.
        if (T[I].Kind != TTok::Ident || I + 1 >= T.size()) continue;
        const std::string& Word = T[I].Text;
        // Name[...] = {, Name = {, Name{: a table; for (... Var : {...}) and for (... Var : Table).
        {
            // For "Names[] = {" J moves over the brackets and the "=" to the brace. It must have
            // moved for a table to be recorded, so a name directly before "{", as in a struct's
            // head, opens none.
            size_t J = I + 1;
            if (T[J].Text == "[")
                while (J < T.size() && T[J].Text != "]") ++J;
            if (J < T.size() && T[J].Text == "]") ++J;
            if (J < T.size() && T[J].Text == "=") ++J;
            if (J < T.size() && T[J].Text == "{" && J > I + 1) AddTable(Word, J);
            // A colon also follows names in "std::", labels and conditional expressions. The walk
            // back to the enclosing "(" and the "for" before it sorts those out; inside a for,
            // "std::" fails as well, since its second colon is neither a brace nor a name.
            if (T[I + 1].Text == ":" && I >= 2 && (I + 2 < T.size())) {
                size_t K = I;
                int Depth = 0;
                while (K > 0 && !(T[K].Text == "(" && Depth == 0)) {
                    if (T[K].Text == ")") ++Depth;
                    if (T[K].Text == "(") --Depth;
                    --K;
                }
                if (K > 0 && T[K - 1].Text == "for") {
                    // A braced list has no name of its own, so it gets one from file and variable,
                    // such as "Main.cpp#S". A named table is only remembered as the alias of the
                    // loop variable.
                    if (T[I + 2].Text == "{")
                        AddTable(Name + "#" + Word, I + 2);
                    else if (T[I + 2].Kind == TTok::Ident)
                        Aliases[Word] = T[I + 2].Text;
                }
            }
        }
        // Caption = "..." and the like.
        if (I + 2 < T.size() && T[I + 1].Text == "=" && T[I + 2].Kind == TTok::Text &&
            (Word == "Hint" || (Word.size() >= 7 && Word.compare(Word.size() - 7, 7, "Caption") == 0))) {
            AddCaption(T[I + 2].Text);
            continue;
        }
        // Name(...) or Name<...>(...).
        size_t Open = I + 1;
        // Finds the "(" behind template arguments, as in Add<int>(...). A ";" or "{" ends the
        // search, since the "<" was then no bracket but, for instance, a comparison.
        if (T[Open].Text == "<") {
            int Depth = 0;
            for (; Open < T.size(); ++Open) {
                if (T[Open].Text == "<") ++Depth;
                if (T[Open].Text == ">" && --Depth == 0) break;
                if (T[Open].Text == ";" || T[Open].Text == "{") break;
            }
            ++Open;
        }
        if (Open >= T.size() || T[Open].Text != "(") continue;
        // The ">" is the second half of "->", which the tokenizer delivers as two tokens.
        const bool Member = I >= 2 && (T[I - 1].Text == "." || T[I - 1].Text == ">");
        // Accepts Items.Add, Tabs.Add and Items->Add. In the last the tokens before the name are
        // "Items", "-" and ">", hence the look three places back.
        const bool OnLines =
            Member && I >= 3 &&
            (T[I - 2].Text == "Items" || T[I - 2].Text == "Tabs" || (T[I - 2].Text == "-" && T[I - 3].Text == "Items"));
        if (TranslatorCalls.count(Word)) {
            // A name as first argument may be a table or a loop variable over one. It is noted
            // here and resolved by FinishScan, when all tables are known.
            if (Open + 1 < T.size() && T[Open + 1].Kind == TTok::Ident) {
                const std::string& Arg = T[Open + 1].Text;
                size_t After = Open + 2;
                if (After < T.size() && T[After].Text == "[")
                    while (After < T.size() && T[After].Text != "]") ++After, (void)0;
                if (After < T.size() && T[After].Text == "]") ++After;
                // True for uses such as Translate(Rows[I].Text), where a field of the entry is
                // translated. FinishScan lets only these reach a table defined in another file.
                const bool Member = After < T.size() && T[After].Text == ".";
                const auto Alias = Aliases.find(Arg);
                Texts.TranslatedTables.insert({Alias != Aliases.end() ? Alias->second : Arg, Name, Member});
                // Covers a loop over a braced list, whose table AddTable stored under this
                // composed name. If there is none, FinishScan finds no such table and passes on.
                Texts.TranslatedTables.insert({Name + "#" + Arg, Name, false});
            }
            for (const std::string& S : CallLiterals(T, Open)) {
                // A list is one literal with "|" between its items, and each item is a key of its
                // own.
                if (Word == "TranslateList") {
                    for (const std::string& Item : platform::Split(S, "|")) AddLookup(Item);
                } else {
                    AddLookup(DropEllipsis(S));
                }
            }
        } else if (PluralCalls.count(Word)) {
            const std::vector<std::string> S = CallLiterals(T, Open);
            // With fewer than two literals the plural text is not written at the call, so there is
            // nothing to record.
            if (S.size() >= 2) Texts.Plurals.insert(S[1]);
        } else if (const auto One = OneTextCalls.find(Word + "@" + BaseName); One != OneTextCalls.end()) {
            const std::vector<std::string> S = CallLiterals(T, Open);
            // The position counts literals and not arguments: position 1 is the second literal,
            // whatever stands between them.
            if (S.size() > One->second) AddKey(DropEllipsis(S[One->second]));
        } else if (CaptionCalls.count(Word) || (Member && MemberCaptionCalls.count(Word)) ||
                   (OnLines && LineCalls.count(Word))) {
            for (const std::string& S : CallLiterals(T, Open)) AddCaption(S);
        }
    }
}

// Turns the noted table uses into keys. It has to run once all sources are scanned, because a file
// may use a table that is only read later.
void FinishScan(TSourceTexts& Texts)
{
    // Beside the texts such tables hold resource, component and style names and templates.
    static const std::regex NotText(
        R"([A-Z][A-Z0-9]*_[A-Z0-9_]*|[a-z0-9]+(-[a-z0-9]+)+|%[A-Z]+%|\S*([a-z][A-Z]|[A-Z]{2}[a-z])\S*)");
    for (const TSourceTexts::TTableUse& Use : Texts.TranslatedTables) {
        const auto It = Texts.Tables.find(Use.Table);
        // Most often the argument was an ordinary variable, not a table.
        if (It == Texts.Tables.end()) continue;
        // A table in the using file takes precedence, and then only that file's entries count.
        // This keeps equal table names in separate files apart.
        const bool Local = std::any_of(It->second.begin(), It->second.end(),
                                       [&](const auto& Entry) { return Entry.second == Use.File; });
        if (!Local && !Use.Member) continue;
        for (const auto& [Text, File] : It->second)
            if ((!Local || File == Use.File) && !std::regex_match(Text, NotText) && !IsComponentName(Text) &&
                HasWord(Text))
                Texts.Keys[DropEllipsis(Text)].insert(File);
    }
}

// Reads every .cpp and .h file under Root except those named below, then resolves the tables. The
// result depends only on the files found, not on the order the directory walk returns them in.
TSourceTexts ScanProgramSources(const std::string& Root)
{
    namespace fs = std::filesystem;
    // The HTML engine and the platform layer know no translator; the update check carries its own
    // texts in every language.
    const std::set<std::string> Skipped = {"build",   "deps",   "platform", "tests",  "fuzz", "bench",
                                           "testkit", "lantra", "struvel",  "wirrel", ".git"};
    const std::set<std::string> OwnTexts = {"General.OnlineUpdate.cpp"};
    TSourceTexts Texts;
    for (auto It = fs::recursive_directory_iterator(Root); It != fs::recursive_directory_iterator(); ++It) {
        const fs::path& Path = It->path();
        if (It->is_directory()) {
            // Leaves out the whole tree below the directory. The match is by name alone, so it
            // applies at any depth.
            if (Skipped.count(Path.filename().string())) It.disable_recursion_pending();
            continue;
        }
        if ((Path.extension() != ".cpp" && Path.extension() != ".h") || OwnTexts.count(Path.filename().string()))
            continue;
        std::ifstream In(Path, std::ios::binary);
        const std::string Code((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
        // The relative path identifies the file in the results and in fault messages, and it
        // groups the captions whose accelerators must differ.
        ScanSource(Code, Path.lexically_relative(Root).string(), Texts);
    }
    // Only now are all tables known.
    FinishScan(Texts);
    return Texts;
}

// Returns the keys in file order. Allowed holds the caller's exceptions, for keys that the scan
// cannot see in use.
std::vector<std::string> UnusedEnglishKeys(const TLangSection& English, const TSourceTexts& Texts,
                                           const std::set<std::string>& Allowed)
{
    std::vector<std::string> Unused;
    for (const TLangEntry& E : English.Entries) {
        // The translator looks "Settings..." up as "Settings": such a key is never found.
        if (DropEllipsis(E.Key) != E.Key) {
            Unused.push_back(E.Key);
            continue;
        }
        const bool Used = Texts.Keys.count(E.Key) || Texts.Plurals.count(E.Key) || Allowed.count(E.Key);
        if (!Used) Unused.push_back(E.Key);
    }
    return Unused;
}

// ---- the other sections -----------------------------------------------------------------------

namespace {

// A plural key's text and suffix: "Last %d hours{few}" -> "Last %d hours", "few".
bool SplitPluralKey(const std::string& Key, std::string& Base, std::string& Suffix)
{
    if (Key.empty() || Key.back() != '}') return false;
    const size_t Open = Key.rfind('{');
    // A key that is nothing but "{...}" has no text in front and is treated as an ordinary key.
    if (Open == std::string::npos || Open == 0) return false;
    Base = Key.substr(0, Open);
    // In "Last %d hours{few}" the brace is at 13 of 18 characters, so 18 - 13 - 2 = 3 are taken
    // from position 14.
    Suffix = Key.substr(Open + 1, Key.size() - Open - 2);
    return true;
}

// Accepts "0", "12" and "-1", but neither an empty string nor a lone "-". Such a suffix names one
// exact count instead of a category.
bool IsCount(const std::string& S)
{
    const size_t From = !S.empty() && S[0] == '-' ? 1 : 0;
    return S.size() > From && std::all_of(S.begin() + long(From), S.end(), [](char C) { return std::isdigit(C); });
}

// Whether 1 is the only count the language's rule puts in the plural category of Suffix.
bool OnlyCountOne(std::string_view Language, const std::string& Suffix)
{
    const uint8_t Rule = PluralRuleOf(Language);
    // Tries the counts up to 999. If the rule also puts 21 into the category, the answer is false,
    // as a form without the number could then not tell 1 from 21.
    for (int64_t N = 0; N < 1000; ++N)
        if (N != 1 && PluralSuffix(PluralCategory(Rule, N)) == "{" + Suffix + "}") return false;
    return PluralSuffix(PluralCategory(Rule, 1)) == "{" + Suffix + "}";
}

// The format arguments a text uses, as "index:kind" sorted, "%%" as "%"; Error set when a "%" opens
// no valid placeholder.
std::vector<std::string> Placeholders(const std::string& Text, bool& Error)
{
    // Optional index with a colon, "-" for alignment, width and precision, then the type letter.
    // Only the index and the letter are captured.
    static const std::regex Spec(R"(^%(?:(\d+|\*):)?-?(?:\d+|\*)?(?:\.(?:\d+|\*))?([dueEfgGnmpsxX]))");
    std::vector<std::string> Out;
    int Next = 0;
    for (size_t I = 0; I < Text.size(); ++I) {
        if (Text[I] != '%') continue;
        if (I + 1 < Text.size() && Text[I + 1] == '%') {
            Out.push_back("%");
            ++I;
            continue;
        }
        std::smatch M;
        const std::string Rest = Text.substr(I);
        if (!std::regex_search(Rest, M, Spec)) {
            Error = true;
            continue;
        }
        // A placeholder without an index takes the one after its predecessor, and an explicit
        // index restarts the count. "%s %0:s %d" thus gives 0:s, 0:s and 1:d.
        int Index = Next;
        if (M[1].matched && M[1] != "*") Index = std::stoi(M[1]);
        Next = Index + 1;
        // Width, precision and the letter's case are left out, so a translation may differ in
        // those.
        Out.push_back(std::to_string(Index) + ":" + char(std::tolower(static_cast<unsigned char>(M[2].str()[0]))));
        // The loop's own step adds the last character.
        I += size_t(M.length(0)) - 1;
    }
    // Sorting lets a translation put its arguments in another order, and std::includes in
    // PlaceholderFaults requires sorted ranges.
    std::sort(Out.begin(), Out.end());
    return Out;
}

std::string Joined(const std::vector<std::string>& V)
{
    std::string S;
    for (const std::string& P : V) S += (S.empty() ? "" : " ") + P;
    return "[" + S + "]";
}

std::string Where(const TLangSection& S, const std::string& Key)
{
    return S.Name + ": \"" + Key + "\"";
}

// Keys whose value is a list of names, with the number of names required. The number is text
// because it is compared with a string and put into the message.
const char* const NameLists[][2] = {{"Month names", "12"},
                                    {"Short month names", "12"},
                                    {"Short month names after a day", "12"},
                                    {"Short day names", "7"}};
const char* const DateTemplates[] = {"Month %0:s of year %1:d", "Day %0:d of month %1:s",
                                     "Day %0:d of month %1:s, year %2:d", "From %0:s to %1:s"};

} // namespace

// Finds the categories by trying the counts 0 to 999. The category pcOther is left out because its
// form stands under the plain key. The suffixes include their braces, so they can be appended to a
// text as they are.
std::set<std::string> NeededSuffixes(std::string_view Language)
{
    const uint8_t Rule = PluralRuleOf(Language);
    std::set<std::string> Needed;
    for (int64_t N = 0; N < 1000; ++N) {
        const TPluralCategory C = PluralCategory(Rule, N);
        if (C != TPluralCategory::pcOther) Needed.insert(PluralSuffix(C));
    }
    return Needed;
}

// Every other section must have each English key, and each plural text with all suffixes its own
// language needs. Without an English section there is nothing to compare with, and that is the
// only fault returned.
std::vector<std::string> MissingKeys(const std::vector<TLangSection>& File, const std::set<std::string>& Plurals)
{
    std::vector<std::string> Faults;
    const TLangSection* English = FindSection(File, "English");
    if (!English) return {"no English section"};
    for (const TLangSection& S : File) {
        if (&S == English) continue;
        for (const TLangEntry& E : English->Entries)
            if (!S.Find(E.Key)) Faults.push_back(Where(S, E.Key) + " is missing");
        for (const std::string& Text : Plurals) {
            // A text that English lists was already checked by the loop above; testing it again
            // would report it twice.
            if (!English->Find(Text) && !S.Find(Text)) Faults.push_back(Where(S, Text) + " is missing");
            for (const std::string& Suffix : NeededSuffixes(S.Name))
                if (!S.Find(Text + Suffix)) Faults.push_back(Where(S, Text + Suffix) + " is missing");
        }
    }
    return Faults;
}

// Compares each translation with the text it stands for: the base text for a plural form,
// otherwise the English value, or the key itself if English has none.
std::vector<std::string> PlaceholderFaults(const std::vector<TLangSection>& File)
{
    std::vector<std::string> Faults;
    const TLangSection* English = FindSection(File, "English");
    for (const TLangSection& S : File) {
        if (&S == English) continue;
        for (const TLangEntry& E : S.Entries) {
            std::string Base, Suffix, Reference = E.Key;
            const bool IsPlural = SplitPluralKey(E.Key, Base, Suffix);
            if (IsPlural) {
                Reference = Base;
            } else if (const std::string* V = English ? English->Find(E.Key) : nullptr) {
                Reference = *V;
            }
            // Literal is the error flag for the reference text, Error the one for the translation.
            // Only the second leads to a fault.
            bool Literal = false, Error = false;
            const std::vector<std::string> Want = Placeholders(Reference, Literal);
            // An English text that is no format (a caption ending in "%") is not formatted in any
            // language either.
            if (Literal) continue;
            // Where the number may be spelled out, the translation's placeholders need only be a
            // subset of the reference's. An empty set then passes against 0:d, but an added
            // placeholder is still a fault.
            const std::vector<std::string> Have = Placeholders(E.Value, Error);
            // A form for one exact count may spell the number out, and so may a category that holds
            // the count 1 alone ("Letzte Stunde").
            const bool Ok = IsPlural && (IsCount(Suffix) || OnlyCountOne(S.Name, Suffix))
                                ? std::includes(Want.begin(), Want.end(), Have.begin(), Have.end())
                                : Want == Have;
            if (Error)
                Faults.push_back(Where(S, E.Key) + " has a \"%\" that opens no placeholder: \"" + E.Value + "\"");
            else if (!Ok)
                Faults.push_back(Where(S, E.Key) + " has placeholders " + Joined(Have) + ", the English text " +
                                 Joined(Want));
        }
    }
    return Faults;
}

// Looks at each section by itself, where MissingKeys starts from the English keys and the scanned
// plurals. One form of a text is enough to demand the plain key and all needed suffixes.
std::vector<std::string> PluralFaults(const std::vector<TLangSection>& File, const std::set<std::string>& Plurals)
{
    std::vector<std::string> Faults;
    for (const TLangSection& S : File) {
        if (S.Name == "English") continue;
        const std::set<std::string> Needed = NeededSuffixes(S.Name);
        // A set, so that a text with several forms is checked once.
        std::set<std::string> Texts;
        for (const TLangEntry& E : S.Entries) {
            std::string Base, Suffix;
            if (!SplitPluralKey(E.Key, Base, Suffix)) {
                if (Plurals.count(E.Key)) Texts.insert(E.Key);
                continue;
            }
            Texts.insert(Base);
            // Forms for an exact count are allowed in every language; a category has to be one the
            // language's rule can yield.
            if (!IsCount(Suffix) && !Needed.count("{" + Suffix + "}"))
                Faults.push_back(Where(S, E.Key) + ": its plural rule has no category \"" + Suffix + "\"");
        }
        for (const std::string& Text : Texts) {
            if (!S.Find(Text)) Faults.push_back(Where(S, Text) + " (the form for other counts) is missing");
            for (const std::string& Suffix : Needed)
                if (!S.Find(Text + Suffix)) Faults.push_back(Where(S, Text + Suffix) + " is missing");
        }
    }
    return Faults;
}

// Checks the values that must have a fixed structure. English is checked too, since its name lists
// need the right length as well. An absent key is no fault here.
std::vector<std::string> FormatterDataFaults(const std::vector<TLangSection>& File)
{
    std::vector<std::string> Faults;
    const TLangSection* English = FindSection(File, "English");
    for (const TLangSection& S : File) {
        for (const auto& [Key, Count] : NameLists) {
            const std::string* V = S.Find(Key);
            if (!V) continue;
            const std::vector<std::string> Names = platform::Split(*V, "|");
            // Split keeps the length test honest only together with this one: a stray "|" can make
            // up the number with an empty name.
            const bool Blank =
                std::any_of(Names.begin(), Names.end(), [](const std::string& N) { return platform::Trim(N).empty(); });
            if (std::to_string(Names.size()) != Count || Blank)
                Faults.push_back(Where(S, Key) + " needs " + Count + " non-empty names separated by \"|\", has \"" +
                                 *V + "\"");
        }
        for (const char* Key : DateTemplates) {
            const std::string* V = S.Find(Key);
            const std::string* Reference = English ? English->Find(Key) : nullptr;
            if (!V || !Reference) continue;
            bool Error = false;
            const std::vector<std::string> Have = Placeholders(*V, Error);
            const std::vector<std::string> Want = Placeholders(*Reference, Error);
            // The placeholders must be the same ones, but their order in the text is free because
            // both lists are sorted.
            if (Error || Have != Want)
                Faults.push_back(Where(S, Key) + " must use the placeholders " + Joined(Want) + ", has \"" + *V + "\"");
        }
    }
    return Faults;
}

// Reports translations that lost their mark and captions of one group that share a letter, for
// every section including English. Captions maps a group, the source file in ScanSource's results,
// to its marked English captions.
std::vector<std::string> AcceleratorFaults(const std::vector<TLangSection>& File,
                                           const std::map<std::string, std::vector<std::string>>& Captions)
{
    std::vector<std::string> Faults;
    for (const TLangSection& S : File) {
        for (const auto& [Group, List] : Captions) {
            std::map<std::string, std::string> Taken; // accelerator letter -> caption
            for (const std::string& Caption : List) {
                // The key has to be formed as in ScanSource, or the translation would not be
                // found.
                const std::string Key = DropEllipsis(StripAccelerators(Caption));
                std::string Shown = Caption;
                const std::string* T = S.Name == "English" ? nullptr : S.Find(Key);
                // Without a translation, or with one equal to the key, the English caption stays
                // in place and its own mark counts.
                if (T && *T != Key) {
                    Shown = *T;
                    if (!HasMark(Shown)) {
                        Faults.push_back(Where(S, Key) + " lacks the accelerator mark \"&\" that the English \"" +
                                         Caption + "\" has (" + Group + ")");
                        continue;
                    }
                }
                size_t At = 0;
                // Steps over "&&" pairs to the first real mark. In "A && &B" the pair at 2 moves
                // At to 4, and the next find stops at 5, in front of "B".
                while ((At = Shown.find('&', At)) != std::string::npos && At + 1 < Shown.size() && Shown[At + 1] == '&')
                    At += 2;
                // No mark, or an "&" with nothing behind it, gives no letter to compare.
                if (At == std::string::npos || At + 1 >= Shown.size()) continue;
                // The marked character: one UTF-8 sequence, ASCII letters folded.
                size_t Len = 1;
                // Bytes of the form 10xxxxxx continue a UTF-8 character. An "Ö" is C3 96, so Len
                // becomes 2 and the whole character is compared.
                while (At + 1 + Len < Shown.size() && (static_cast<unsigned char>(Shown[At + 1 + Len]) & 0xC0) == 0x80)
                    ++Len;
                std::string Letter = Shown.substr(At + 1, Len);
                if (Len == 1) Letter[0] = char(std::tolower(static_cast<unsigned char>(Letter[0])));
                // emplace leaves an existing entry alone, so each later clash is reported against
                // the first caption that took the letter.
                const auto [It, Fresh] = Taken.emplace(Letter, Shown);
                if (!Fresh)
                    Faults.push_back(S.Name + ": \"" + Shown + "\" and \"" + It->second +
                                     "\" share the accelerator \"" + Letter + "\" (" + Group + ")");
            }
        }
    }
    return Faults;
}

} // namespace tallyra::test

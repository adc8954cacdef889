#pragma once
// TStringList: an ordered list of strings with an optional object pointer each, sorting,
// name=value access and the delimited text forms of the Pascal class library.

#include "Rtl.Exception.h"
#include "Rtl.Streams.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
public:
    TStringList() = default;
    TStringList(const TStringList&) = default;
    TStringList& operator=(const TStringList&) = default;
    virtual ~TStringList() = default;

    int Count() const { return static_cast<int>(FItems.size()); }
    bool Empty() const { return FItems.empty(); }

    // Index out of range: EArgumentOutOfRange "List index out of bounds (<i>)".
    const std::string& Strings(int Index) const;
    const std::string& operator[](int Index) const { return Strings(Index); }
    // Not allowed on a sorted list (EInvalidOperation).
    void SetStrings(int Index, std::string Value);
    void* Objects(int Index) const;
    void SetObjects(int Index, void* Object);

    // Appends (or inserts at the sorted place); returns the index. On a sorted list a duplicate
    // is ignored (returns the existing index), accepted, or raises EInvalidOperation
    // "String list does not allow duplicates", as Duplicates says.
    int Add(std::string Value);
    int AddObject(std::string Value, void* Object);
    void AddStrings(const TStringList& Other);
    // Not allowed on a sorted list (EInvalidOperation "Operation not allowed on sorted list").
    void Insert(int Index, std::string Value);
    void InsertObject(int Index, std::string Value, void* Object);
    void Delete(int Index);
    void Clear();
    void Exchange(int A, int B);
    void Move(int CurIndex, int NewIndex);

    // Index of the string (CaseSensitive decides the comparison), or -1.
    int IndexOf(std::string_view Value) const;
    int IndexOfObject(const void* Object) const;
    // Binary search on a sorted list: true and the index when found, else false and the index
    // where it would be inserted. On an unsorted list it searches linearly.
    bool Find(std::string_view Value, int& Index) const;

    bool Sorted() const { return FSorted; }
    void SetSorted(bool Value);
    // Sorts in place (stable: equal strings keep their order).
    void Sort();
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
    // ASCII case folding when false (the default, as in Pascal).
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool Value);

    // Delimited text (Pascal rules): items are joined with Delimiter; an item is quoted with
    // QuoteChar (doubling the quote inside) when it contains the delimiter, the quote char, or -
    // unless StrictDelimiter - a character <= ' '; a list of one empty item is two quote chars.
    // Reading splits at the delimiter, and, unless StrictDelimiter, at characters <= ' ' too
    // (blanks around items are dropped); quoted parts keep everything, a delimiter at the very
    // end adds an empty item.
    char Delimiter() const { return FDelimiter; }
    void SetDelimiter(char Value) { FDelimiter = Value; }
    char QuoteChar() const { return FQuoteChar; }
    void SetQuoteChar(char Value) { FQuoteChar = Value; }
    bool StrictDelimiter() const { return FStrictDelimiter; }
    void SetStrictDelimiter(bool Value) { FStrictDelimiter = Value; }
    std::string DelimitedText() const;
    void SetDelimitedText(std::string_view Value);
    // DelimitedText with ',' and '"' (and StrictDelimiter off), whatever the properties say.
    std::string CommaText() const;
    void SetCommaText(std::string_view Value);

    // Every item followed by LineBreak. Setting splits at CR LF, LF or CR; a final line break
    // does not make an empty last item.
    std::string Text() const;
    void SetText(std::string_view Value);
    std::string LineBreak() const { return FLineBreak; }
    void SetLineBreak(std::string Value) { FLineBreak = std::move(Value); }

    // "name=value" access with NameValueSeparator. An item without the separator has no name
    // (Names gives "", Values of its text is "").
    char NameValueSeparator() const { return FNameValueSeparator; }
    void SetNameValueSeparator(char Value) { FNameValueSeparator = Value; }
    std::string Names(int Index) const;
    std::string ValueFromIndex(int Index) const;
    // Value of the first item with this name (CaseSensitive decides), or "".
    std::string Values(std::string_view Name) const;
    // Sets the value; an empty value deletes the item (Pascal), an unknown name appends (on a
    // sorted list the changed item moves to its sorted place).
    void SetValues(std::string_view Name, std::string_view Value);
    int IndexOfName(std::string_view Name) const;

    // Text through a stream (UTF-8; a leading UTF-8 byte order mark is skipped when loading;
    // loading reads from the stream's position to its end). SaveToFile replaces the file in one
    // piece (WriteFileAtomically).
    void LoadFromStream(TStream& Stream);
    void SaveToStream(TStream& Stream) const;
    void LoadFromFile(const std::string& FileName);
    void SaveToFile(const std::string& FileName) const;

    std::vector<std::string> ToVector() const;

    // Range-for over the strings.
    class const_iterator;
    const_iterator begin() const;
    const_iterator end() const;

private:
    struct TItem {
        std::string Text;
        void* Object = nullptr;
    };
    int Compare(std::string_view A, std::string_view B) const;
    void CheckIndex(int Index, bool AllowEnd = false) const;
    void CheckUnsorted() const;
    int InsertSorted(std::string Value, void* Object);

    std::vector<TItem> FItems;
    bool FSorted = false;
    bool FCaseSensitive = false;
    bool FStrictDelimiter = false;
    TDuplicates FDuplicates = TDuplicates::dupIgnore;
    char FDelimiter = ',';
    char FQuoteChar = '"';
    char FNameValueSeparator = '=';
    std::string FLineBreak = "\r\n";
};

class TStringList::const_iterator {
public:
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    explicit const_iterator(std::vector<TItem>::const_iterator It) : FIt(It) {}
    const std::string& operator*() const { return FIt->Text; }
    const std::string* operator->() const { return &FIt->Text; }
    const_iterator& operator++()
    {
        ++FIt;
        return *this;
    }
    const_iterator operator++(int)
    {
        const_iterator Old = *this;
        ++FIt;
        return Old;
    }
    bool operator==(const const_iterator& Other) const { return FIt == Other.FIt; }

private:
    std::vector<TItem>::const_iterator FIt;
};

inline TStringList::const_iterator TStringList::begin() const
{
    return const_iterator(FItems.begin());
}
inline TStringList::const_iterator TStringList::end() const
{
    return const_iterator(FItems.end());
}

} // namespace platform

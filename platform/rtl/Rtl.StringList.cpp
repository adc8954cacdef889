/*
 * Keeps strings, with an optional object pointer each, in one vector and converts the list to and
 * from delimited text, line text and streams. In sorted mode the vector stays in Compare order:
 * Find searches it by halving, InsertSorted takes its place from Find, and CheckUnsorted refuses
 * the calls that would place or overwrite text directly. The text readers clear the list first and
 * then feed items through Add, so the sorted place and the duplicate rule apply to loaded text
 * too. Streams and files go through Text and SetText.
 */
#include "Rtl.StringList.h"

#include "Rtl.Strings.h"

#include <algorithm>

namespace platform {

// The one ordering behind sorting, searching and name lookup. A sorted list is only searchable
// while its items are in this order, so a change of FCaseSensitive has to be followed by a new
// sort.
int TStringList::Compare(std::string_view A, std::string_view B) const
{
    return FCaseSensitive ? CompareStr(A, B) : CompareText(A, B);
}

void TStringList::CheckIndex(int Index, bool AllowEnd) const
{
    // AllowEnd admits Count() itself, the position just past the last item, for insertion. On an
    // empty list the limit is otherwise -1, so any index is refused.
    const int Limit = AllowEnd ? Count() : Count() - 1;
    if (Index < 0 || Index > Limit)
        throw EArgumentOutOfRange("List index out of bounds (" + std::to_string(Index) + ")");
}

void TStringList::CheckUnsorted() const
{
    if (FSorted) throw EInvalidOperation("Operation not allowed on sorted list");
}

const std::string& TStringList::Strings(int Index) const
{
    CheckIndex(Index);
    return FItems[Index].Text;
}

void TStringList::SetStrings(int Index, std::string Value)
{
    CheckUnsorted();
    CheckIndex(Index);
    FItems[Index].Text = std::move(Value);
}

void* TStringList::Objects(int Index) const
{
    CheckIndex(Index);
    return FItems[Index].Object;
}

void TStringList::SetObjects(int Index, void* Object)
{
    // No sorted check here: the object takes no part in the order.
    CheckIndex(Index);
    FItems[Index].Object = Object;
}

int TStringList::InsertSorted(std::string Value, void* Object)
{
    int Index;
    // Find gives the first equal item, or the place to insert when there is none. With dupIgnore
    // the existing item keeps its own object and the new one is dropped. With dupAccept, adding
    // "b" to a, b, b, c starts at 1, steps over both equals and inserts at 3.
    if (Find(Value, Index)) {
        if (FDuplicates == TDuplicates::dupIgnore) return Index;
        if (FDuplicates == TDuplicates::dupError) throw EInvalidOperation("String list does not allow duplicates");
        // Accepted duplicates go after their equals, keeping the order they came in.
        while (Index < Count() && Compare(FItems[Index].Text, Value) == 0) ++Index;
    }
    FItems.insert(FItems.begin() + Index, TItem{std::move(Value), Object});
    return Index;
}

int TStringList::Add(std::string Value)
{
    return AddObject(std::move(Value), nullptr);
}

int TStringList::AddObject(std::string Value, void* Object)
{
    if (FSorted) return InsertSorted(std::move(Value), Object);
    // FDuplicates is not consulted on an unsorted list, so equal strings simply pile up.
    FItems.push_back(TItem{std::move(Value), Object});
    return Count() - 1;
}

void TStringList::AddStrings(const TStringList& Other)
{
    // A copy first: Other may be this list.
    const std::vector<TItem> Items = Other.FItems;
    // Going through AddObject applies this list's sorting and duplicate rule. If dupError raises
    // midway, the items added before it stay.
    for (const TItem& Item : Items) AddObject(Item.Text, Item.Object);
}

void TStringList::Insert(int Index, std::string Value)
{
    InsertObject(Index, std::move(Value), nullptr);
}

void TStringList::InsertObject(int Index, std::string Value, void* Object)
{
    CheckUnsorted();
    CheckIndex(Index, true);
    FItems.insert(FItems.begin() + Index, TItem{std::move(Value), Object});
}

void TStringList::Delete(int Index)
{
    CheckIndex(Index);
    // Removing an item cannot disturb the order, so this is allowed on a sorted list. Only the
    // pointer goes; the object it points to is not freed.
    FItems.erase(FItems.begin() + Index);
}

void TStringList::Clear()
{
    FItems.clear();
}

void TStringList::Exchange(int A, int B)
{
    CheckUnsorted();
    CheckIndex(A);
    CheckIndex(B);
    std::swap(FItems[A], FItems[B]);
}

void TStringList::Move(int CurIndex, int NewIndex)
{
    CheckUnsorted();
    CheckIndex(CurIndex);
    CheckIndex(NewIndex);
    // NewIndex is the item's final index, counted after the removal: Move(0, 2) on a, b, c, d
    // leaves b, c, d and then gives b, c, a, d. The last valid NewIndex equals the shortened size,
    // which inserts at the end.
    TItem Item = std::move(FItems[CurIndex]);
    FItems.erase(FItems.begin() + CurIndex);
    FItems.insert(FItems.begin() + NewIndex, std::move(Item));
}

int TStringList::IndexOf(std::string_view Value) const
{
    if (FSorted) {
        int Index;
        return Find(Value, Index) ? Index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (Compare(FItems[i].Text, Value) == 0) return i;
    return -1;
}

int TStringList::IndexOfObject(const void* Object) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[i].Object == Object) return i;
    return -1;
}

bool TStringList::Find(std::string_view Value, int& Index) const
{
    if (!FSorted) {
        for (int i = 0; i < Count(); ++i) {
            if (Compare(FItems[i].Text, Value) == 0) {
                Index = i;
                return true;
            }
        }
        // On an unsorted list a miss reports the append position.
        Index = Count();
        return false;
    }
    // The first of equal items, so duplicates are found from their start.
    int Low = 0, High = Count();
    // Everything before Low is less than Value and everything from High on is not. In a, c, c, e a
    // search for "c" narrows High to 2, then 1, then Low to 1: found at 1. A search for "d" ends
    // at 3, its insertion place, with false.
    while (Low < High) {
        const int Mid = Low + (High - Low) / 2;
        if (Compare(FItems[Mid].Text, Value) < 0)
            Low = Mid + 1;
        else
            High = Mid;
    }
    Index = Low;
    return Low < Count() && Compare(FItems[Low].Text, Value) == 0;
}

void TStringList::SetSorted(bool Value)
{
    // The items must be in order before the flag is set, since Find trusts it. Switching it off
    // leaves the items where they are.
    if (Value && !FSorted) Sort();
    FSorted = Value;
}

void TStringList::Sort()
{
    // Neither needs nor sets FSorted, so an unsorted list can be sorted once and still accept
    // positional changes afterwards. Equal strings are kept whatever FDuplicates says.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [this](const TItem& A, const TItem& B) { return Compare(A.Text, B.Text) < 0; });
}

void TStringList::SetCaseSensitive(bool Value)
{
    if (Value == FCaseSensitive) return;
    FCaseSensitive = Value;
    // The two orders differ: "a", "B" is right without case, but by bytes "B" comes first. Without
    // the new sort Find would miss items.
    if (FSorted) Sort();
}

std::string TStringList::DelimitedText() const
{
    // A lone empty item would otherwise give an empty string, which reads back as an empty list.
    if (Count() == 1 && FItems[0].Text.empty()) return std::string(2, FQuoteChar);
    std::string Result;
    for (int i = 0; i < Count(); ++i) {
        const std::string& Item = FItems[i].Text;
        // Quotes go around whatever the reader would split or drop. In strict mode blanks are
        // ordinary text there, so they need none.
        const bool NeedsQuotes = std::any_of(Item.begin(), Item.end(), [this](char c) {
            return c == FQuoteChar || c == FDelimiter || (!FStrictDelimiter && static_cast<unsigned char>(c) <= ' ');
        });
        if (i > 0) Result.push_back(FDelimiter);
        Result += NeedsQuotes ? QuotedStr(Item, FQuoteChar) : Item;
    }
    return Result;
}

void TStringList::SetDelimitedText(std::string_view Value)
{
    auto IsBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    // Value is read after this, so it must not point into the list's own items.
    Clear();
    size_t i = 0;
    const size_t n = Value.size();
    if (!FStrictDelimiter)
        while (i < n && IsBlank(Value[i])) ++i;
    while (i < n) {
        std::string Item;
        if (Value[i] == FQuoteChar) {
            // Doubled quotes stand for one; an unclosed quote runs to the end.
            ++i;
            while (i < n) {
                if (Value[i] == FQuoteChar) {
                    if (i + 1 < n && Value[i + 1] == FQuoteChar) {
                        Item.push_back(FQuoteChar);
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                Item.push_back(Value[i++]);
            }
        } else {
            const size_t Start = i;
            while (i < n && Value[i] != FDelimiter && (FStrictDelimiter || !IsBlank(Value[i]))) ++i;
            Item.assign(Value.substr(Start, i - Start));
        }
        // An item may end without a delimiter: outside strict mode "a b" gives two items, the
        // second pass starting at "b". For "a,,b" the second pass starts on a delimiter and adds
        // an empty item.
        Add(std::move(Item));
        if (!FStrictDelimiter)
            while (i < n && IsBlank(Value[i])) ++i;
        if (i < n && Value[i] == FDelimiter) {
            // The loop would end after a final delimiter, so its empty item is added here: "a,"
            // gives "a" and "".
            if (i + 1 == n) Add(std::string());
            ++i;
            if (!FStrictDelimiter)
                while (i < n && IsBlank(Value[i])) ++i;
        }
    }
}

std::string TStringList::CommaText() const
{
    // A fresh list carries just the defaults that comma text needs, so this list's own settings
    // are neither used nor touched.
    TStringList Copy;
    Copy.FItems = FItems;
    return Copy.DelimitedText();
}

void TStringList::SetCommaText(std::string_view Value)
{
    // The parser reads its settings from the fields, so they are swapped for the call and put back
    // on both ways out. Add can raise, for one on a duplicate under dupError.
    const char OldDelimiter = FDelimiter, OldQuote = FQuoteChar;
    const bool OldStrict = FStrictDelimiter;
    FDelimiter = ',';
    FQuoteChar = '"';
    FStrictDelimiter = false;
    try {
        SetDelimitedText(Value);
    } catch (...) {
        FDelimiter = OldDelimiter;
        FQuoteChar = OldQuote;
        FStrictDelimiter = OldStrict;
        throw;
    }
    FDelimiter = OldDelimiter;
    FQuoteChar = OldQuote;
    FStrictDelimiter = OldStrict;
}

std::string TStringList::Text() const
{
    std::string Result;
    for (const TItem& Item : FItems) {
        Result += Item.Text;
        Result += FLineBreak;
    }
    return Result;
}

void TStringList::SetText(std::string_view Value)
{
    Clear();
    size_t Start = 0;
    const size_t n = Value.size();
    while (Start < n) {
        size_t End = Start;
        while (End < n && Value[End] != '\r' && Value[End] != '\n') ++End;
        Add(std::string(Value.substr(Start, End - Start)));
        // CR LF counts as one break, while two breaks in a row give an empty item: "a", CR LF, LF,
        // "b" yields a, "" and b.
        if (End < n && Value[End] == '\r') {
            ++End;
            if (End < n && Value[End] == '\n') ++End;
        } else if (End < n) {
            ++End;
        }
        Start = End;
    }
}

std::string TStringList::Names(int Index) const
{
    const std::string& Item = Strings(Index);
    // The first separator splits, so "a=b=c" has the name "a" and ValueFromIndex gives "b=c".
    const size_t Pos = Item.find(FNameValueSeparator);
    return Pos == std::string::npos ? std::string() : Item.substr(0, Pos);
}

std::string TStringList::ValueFromIndex(int Index) const
{
    const std::string& Item = Strings(Index);
    const size_t Pos = Item.find(FNameValueSeparator);
    return Pos == std::string::npos ? std::string() : Item.substr(Pos + 1);
}

int TStringList::IndexOfName(std::string_view Name) const
{
    // Linear even on a sorted list, whose order covers the whole text and not just the name.
    for (int i = 0; i < Count(); ++i) {
        const std::string& Item = FItems[i].Text;
        const size_t Pos = Item.find(FNameValueSeparator);
        if (Pos != std::string::npos && Compare(std::string_view(Item).substr(0, Pos), Name) == 0) return i;
    }
    return -1;
}

std::string TStringList::Values(std::string_view Name) const
{
    const int Index = IndexOfName(Name);
    return Index < 0 ? std::string() : ValueFromIndex(Index);
}

void TStringList::SetValues(std::string_view Name, std::string_view Value)
{
    const int Index = IndexOfName(Name);
    if (Value.empty()) {
        if (Index >= 0) Delete(Index);
        return;
    }
    // Built before the list changes, so Name and Value may point into its items.
    std::string Item = std::string(Name) + FNameValueSeparator + std::string(Value);
    if (Index < 0) {
        Add(std::move(Item));
    } else if (FSorted) {
        // The new text may belong elsewhere in the order, so the item is taken out and added
        // again. Its object is saved first, because Delete erases it with the item.
        void* Object = FItems[Index].Object;
        Delete(Index);
        AddObject(std::move(Item), Object);
    } else {
        FItems[Index].Text = std::move(Item);
    }
}

void TStringList::LoadFromStream(TStream& Stream)
{
    std::string Content = Stream.ReadAllText();
    std::string_view View = Content;
    // Otherwise the mark would become part of the first item's text. The view is shortened without
    // copying, and substr copes with content under three bytes.
    if (View.substr(0, 3) == "\xEF\xBB\xBF") View.remove_prefix(3);
    SetText(View);
}

void TStringList::SaveToStream(TStream& Stream) const
{
    Stream.WriteText(Text());
}

void TStringList::LoadFromFile(const std::string& FileName)
{
    TFileStream File(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(File);
}

void TStringList::SaveToFile(const std::string& FileName) const
{
    WriteFileAtomically(FileName, Text());
}

std::vector<std::string> TStringList::ToVector() const
{
    std::vector<std::string> Result;
    Result.reserve(FItems.size());
    for (const TItem& Item : FItems) Result.push_back(Item.Text);
    return Result;
}

} // namespace platform

// The ASN.1 schema compiler and DER matcher (X.690, distinguished encoding rules).

#include "Wirrel.Crypto.Asn1.h"

#include <limits>
#include <mutex>

#include "Rtl.ByteReader.h"
#include "Wirrel.Crypto.Functions.h"

namespace wirrel {

using platform::TByteReader;

namespace {

// Compares without regard to case for ASCII letters only; other bytes must be equal, so the result
// does not depend on the locale.
bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

[[noreturn]] void NotFound(const std::string& Name)
{
    throw EWirrelCryptoError::CreateFmtCode("ASN.1 element '%s' was not found", {Name}, seElementNotFound);
}

// Covers both forms of CHOICE: dtChoice keeps its alternatives as children, while dtSimpleChoice
// is a leaf with a bit mask of types. A matched simple CHOICE stops counting as one, because
// MatchChoice overwrites its DataType.
bool IsChoice(const TWirrelCryptoLexemInfo& e)
{
    return e.Data.DataType == dtChoice || e.Data.DataType == dtSimpleChoice;
}
// The top two bits of an identifier octet hold the tag class, and zero means universal. The 0xFF
// given to ANY therefore counts as not universal, which is why the matcher tests for dtAny
// separately.
bool IsUniversal(uint8_t Tag)
{
    return (Tag & 0xC0) == 0;
}

} // namespace

// ---------------------------------------------------------------- element classes

TWirrelCryptoLexemInfo::~TWirrelCryptoLexemInfo()
{
    WipeBytes(Data.Content);
}

// The base class has no items, so indexing and resizing both throw; the array class overrides
// them.
TWirrelCryptoLexemInfo* TWirrelCryptoLexemInfo::GetItem(int32_t)
{
    throw EWirrelCryptoError(seInvalidInputArgs);
}
void TWirrelCryptoLexemInfo::SetItemCount(int32_t)
{
    throw EWirrelCryptoError(seCannotConvert);
}

// Copies the element's own fields but neither Parent nor children, which Clone handles. The old
// content is wiped first because the assignment below would otherwise drop it unwiped. Overrides
// call this version and then copy their extra field if the target's class has it.
void TWirrelCryptoLexemInfo::AssignTo(TWirrelCryptoLexemInfo& d) const
{
    WipeBytes(d.Data.Content);
    d.Data = Data;
    d.Name = Name;
    d.Flags = Flags;
    d.TagByte = TagByte;
    d.AllowedTypes = AllowedTypes;
}

std::unique_ptr<TWirrelCryptoLexemInfo> TWirrelCryptoLexemInfo::Create() const
{
    return std::make_unique<TWirrelCryptoLexemInfo>();
}

namespace {

// Lets Clone build a copy in a class other than the source's, as the matcher does when it makes
// Complex items from an Array.
std::unique_ptr<TWirrelCryptoLexemInfo> NewOfClass(TLexemClass c)
{
    switch (c) {
    case TLexemClass::Base:
        return std::make_unique<TWirrelCryptoLexemInfo>();
    case TLexemClass::Oid:
        return std::make_unique<TWirrelCryptoOidLexemInfo>();
    case TLexemClass::Complex:
        return std::make_unique<TWirrelCryptoComplexLexemInfo>();
    case TLexemClass::Array:
        return std::make_unique<TWirrelCryptoArrayLexemInfo>();
    case TLexemClass::Root:
        return std::make_unique<TWirrelCryptoRootLexemInfo>();
    }
    return nullptr;
}

} // namespace

// Without a class the copy gets the source's own class through Create. Its Parent is the source
// itself, which suits array items: they hang under their array and can reach the root from there.
// A caller that wants a separate tree must reset Parent, as Load does.
std::unique_ptr<TWirrelCryptoLexemInfo> TWirrelCryptoLexemInfo::Clone(const TLexemClass* Class) const
{
    auto e = Class ? NewOfClass(*Class) : Create();
    AssignTo(*e);
    e->Parent = const_cast<TWirrelCryptoLexemInfo*>(this);
    return e;
}

TWirrelCryptoLexemInfo* TWirrelCryptoLexemInfo::FindElement(const std::string& Name)
{
    NotFound(Name);
}
void TWirrelCryptoLexemInfo::SelectAlternative(const std::string&)
{
    throw EWirrelCryptoError(seInvalidInputArgs);
}

// Swaps a CHOICE for its selected alternative, so the caller gets the element that holds the
// value. With nothing selected, the CHOICE itself comes back. An unknown name throws in
// FindElement.
TWirrelCryptoLexemInfo* TWirrelCryptoLexemInfo::GetElement(const std::string& Name)
{
    TWirrelCryptoLexemInfo* e = FindElement(Name);
    if (e->Data.DataType == dtChoice) e = e->Resolve();
    return e;
}

// Climbs the Parent links to the top, which must be a Root because that class alone carries
// Source. A detached element throws here.
const TWirrelCryptoMemoryStream* TWirrelCryptoLexemInfo::FindSource() const
{
    const TWirrelCryptoLexemInfo* e = this;
    while (e->Parent != nullptr) e = e->Parent;
    if (e->ClassKind() != TLexemClass::Root) throw EWirrelCryptoError(seInvalidInputArgs);
    return static_cast<const TWirrelCryptoRootLexemInfo*>(e)->Source;
}

// A null result tells the getters below to decode Data.Content instead of the stream. A value of
// zero octets looks the same as one not loaded, so it takes the stream path and still needs a Root
// above it.
const TWirrelCryptoMemoryStream* TWirrelCryptoLexemInfo::ValueSource() const
{
    return Data.Content.empty() ? FindSource() : nullptr;
}

TBytes TWirrelCryptoLexemInfo::GetBytes() const
{
    return TWirrelCryptoASN1Reader::GetContentBytes(ValueSource(), Data);
}
std::string TWirrelCryptoLexemInfo::GetText() const
{
    return TWirrelCryptoASN1Reader::GetValueText(ValueSource(), Data);
}
std::u16string TWirrelCryptoLexemInfo::GetUnicodeText() const
{
    return TWirrelCryptoASN1Reader::GetUnicodeText(ValueSource(), Data);
}
TBytes TWirrelCryptoLexemInfo::GetUnsignedInteger() const
{
    return TWirrelCryptoASN1Reader::GetUnsignedIntegerBytes(ValueSource(), Data);
}
std::string TWirrelCryptoLexemInfo::GetObjectIdentifier() const
{
    return TWirrelCryptoASN1Reader::GetOidText(ValueSource(), Data);
}
double TWirrelCryptoLexemInfo::GetDateTime() const
{
    return TWirrelCryptoASN1Reader::GetDateTime(ValueSource(), Data);
}

// Flags this element and its ancestors up to the top, so a change deep in the tree can be seen
// from the root.
void TWirrelCryptoLexemInfo::MarkModified()
{
    for (TWirrelCryptoLexemInfo* e = this; e != nullptr; e = e->Parent) e->Flags |= lfModified;
}

// Starts at the parent, unlike MarkModified; callers clear the element's own flag themselves.
void TWirrelCryptoLexemInfo::ClearEmptyUpwards()
{
    for (TWirrelCryptoLexemInfo* e = Parent; e != nullptr; e = e->Parent) e->Flags &= static_cast<uint8_t>(~lfEmpty);
}

// Carries the expected OID into clones, so a tree cloned from the cached schema still enforces it
// during matching.
void TWirrelCryptoOidLexemInfo::AssignTo(TWirrelCryptoLexemInfo& d) const
{
    TWirrelCryptoLexemInfo::AssignTo(d);
    if (auto* o = dynamic_cast<TWirrelCryptoOidLexemInfo*>(&d)) o->ExpectedOid = ExpectedOid;
}

std::unique_ptr<TWirrelCryptoLexemInfo> TWirrelCryptoOidLexemInfo::Create() const
{
    return std::make_unique<TWirrelCryptoOidLexemInfo>();
}

void TWirrelCryptoComplexLexemInfo::AssignTo(TWirrelCryptoLexemInfo& d) const
{
    TWirrelCryptoLexemInfo::AssignTo(d);
    if (auto* c = dynamic_cast<TWirrelCryptoComplexLexemInfo*>(&d)) c->SelectedIndex = SelectedIndex;
}

// Adds a deep copy of the children to the base copy. Each child's clone first points at its
// original as Parent and is then moved under the new element; otherwise it would climb into the
// source tree. If the requested class cannot hold children, they are left out.
std::unique_ptr<TWirrelCryptoLexemInfo> TWirrelCryptoComplexLexemInfo::Clone(const TLexemClass* Class) const
{
    auto e = TWirrelCryptoLexemInfo::Clone(Class);
    if (auto* c = dynamic_cast<TWirrelCryptoComplexLexemInfo*>(e.get())) {
        for (const auto& Child : Children) {
            auto Copy = Child->Clone();
            Copy->Parent = c;
            c->Children.push_back(std::move(Copy));
        }
    }
    return e;
}

std::unique_ptr<TWirrelCryptoLexemInfo> TWirrelCryptoComplexLexemInfo::Create() const
{
    return std::make_unique<TWirrelCryptoComplexLexemInfo>();
}

// Returns the chosen alternative of a CHOICE, or the element itself if it is no CHOICE or the
// index is outside the children.
TWirrelCryptoLexemInfo* TWirrelCryptoComplexLexemInfo::Resolve()
{
    if (Data.DataType == dtChoice && SelectedIndex >= 0 && SelectedIndex < static_cast<int32_t>(Children.size()))
        return Children[SelectedIndex].get();
    return this;
}

// Chooses an alternative by name when a value is being built. The lfEmpty flag must go from the
// alternative, the CHOICE and its ancestors, because LoadValues skips whatever still carries it. A
// simple CHOICE has no named children and ends in the base version, which throws.
void TWirrelCryptoComplexLexemInfo::SelectAlternative(const std::string& Name)
{
    if (Data.DataType != dtChoice) throw EWirrelCryptoError(seInvalidInputArgs);
    for (size_t i = 0; i < Children.size(); ++i)
        if (SameName(Children[i]->Name, Name)) {
            SelectedIndex = static_cast<int32_t>(i);
            Flags &= static_cast<uint8_t>(~lfEmpty);
            Children[i]->Flags &= static_cast<uint8_t>(~lfEmpty);
            ClearEmptyUpwards();
            MarkModified();
            return;
        }
    throw EWirrelCryptoError(seInvalidInputArgs);
}

// Picks the class from the type, and later static_casts rely on this mapping: types that may hold
// children become Complex, an OID gets the class with ExpectedOid, and an array wins over both.
// The returned pointer stays owned by Children.
TWirrelCryptoLexemInfo* TWirrelCryptoComplexLexemInfo::AddChild(TWirrelCryptoASN1DataType Type, bool Array)
{
    std::unique_ptr<TWirrelCryptoLexemInfo> e;
    if (Array)
        e = std::make_unique<TWirrelCryptoArrayLexemInfo>();
    else if (Type == dtAny || Type == dtImplicitArray || Type == dtChoice || Type == dtBit || Type == dtOctetString ||
             Type == dtSequence || Type == dtSet)
        e = std::make_unique<TWirrelCryptoComplexLexemInfo>();
    else if (Type == dtObjectIdentifier)
        e = std::make_unique<TWirrelCryptoOidLexemInfo>();
    else
        e = std::make_unique<TWirrelCryptoLexemInfo>();
    e->Data.DataType = Type;
    e->Data.DeclaredType = Type;
    e->Parent = this;
    Children.push_back(std::move(e));
    return Children.back().get();
}

// Looks at the direct children first and then goes down depth first, so a nearer name beats a
// deeper one and the first of two equal names wins. In the certificate schema, "Attrs" is found
// under "Issuer" before "Subject". Returns null when nothing fits.
TWirrelCryptoLexemInfo* TWirrelCryptoComplexLexemInfo::Search(const std::string& Name)
{
    for (const auto& c : Children)
        if (SameName(c->Name, Name)) return c.get();
    for (const auto& c : Children) {
        const TLexemClass k = c->ClassKind();
        if (k != TLexemClass::Complex && k != TLexemClass::Array && k != TLexemClass::Root) continue;
        auto* cc = static_cast<TWirrelCryptoComplexLexemInfo*>(c.get());
        // Once an alternative is selected, the others are hidden from the search. An unselected
        // CHOICE goes to the branch below, where its alternatives are searched like ordinary
        // children.
        if (cc->Data.DataType == dtChoice && cc->SelectedIndex >= 0) {
            TWirrelCryptoLexemInfo* Alt = cc->Children[cc->SelectedIndex].get();
            if (SameName(Alt->Name, Name)) return Alt;
            const TLexemClass ak = Alt->ClassKind();
            if (ak == TLexemClass::Complex || ak == TLexemClass::Array || ak == TLexemClass::Root)
                if (auto* Hit = static_cast<TWirrelCryptoComplexLexemInfo*>(Alt)->Search(Name)) return Hit;
        } else if (!cc->Children.empty() || (k == TLexemClass::Array && cc->ItemCount() > 0)) {
            if (auto* Hit = cc->Search(Name)) return Hit;
        }
    }
    return nullptr;
}

TWirrelCryptoLexemInfo* TWirrelCryptoComplexLexemInfo::FindElement(const std::string& Name)
{
    if (auto* e = Search(Name)) return e;
    NotFound(Name);
}

TWirrelCryptoLexemInfo* TWirrelCryptoArrayLexemInfo::GetItem(int32_t Index)
{
    if (!Items || Index < 0 || Index >= Items->Count()) throw EWirrelCryptoError(seInvalidInputArgs);
    return (*Items)[Index];
}

// A count below 1 drops the list altogether, after which Search sees the schema children again.
// Otherwise items are removed from the end or added as clones of the array, whose Parent is the
// array. Array types other than these three are refused.
void TWirrelCryptoArrayLexemInfo::SetItemCount(int32_t Count)
{
    if (Data.DataType != dtImplicitArray && Data.DataType != dtSequence && Data.DataType != dtSet)
        throw EWirrelCryptoError(seCannotConvert);
    if (Count < 1) {
        Items.reset();
    } else {
        if (!Items) Items = std::make_unique<TWirrelCryptoObjectList<TWirrelCryptoLexemInfo>>();
        while (Items->Count() > Count) Items->Delete(Items->Count() - 1);
        while (Items->Count() < Count) Items->Add(Clone());
    }
    MarkModified();
}

std::unique_ptr<TWirrelCryptoLexemInfo> TWirrelCryptoArrayLexemInfo::Create() const
{
    return std::make_unique<TWirrelCryptoArrayLexemInfo>();
}

// Once Items exists, the array's own children serve just as a template and are not searched; the
// first item that contains the name supplies the hit. Without Items, the template answers, so a
// name can be looked up before items are made.
TWirrelCryptoLexemInfo* TWirrelCryptoArrayLexemInfo::Search(const std::string& Name)
{
    if (Items) {
        for (int32_t i = 0; i < Items->Count(); ++i) {
            TWirrelCryptoLexemInfo* Item = (*Items)[i];
            const TLexemClass k = Item->ClassKind();
            if (k == TLexemClass::Complex || k == TLexemClass::Array || k == TLexemClass::Root)
                if (auto* Hit = static_cast<TWirrelCryptoComplexLexemInfo*>(Item)->Search(Name)) return Hit;
        }
        return nullptr;
    }
    return TWirrelCryptoComplexLexemInfo::Search(Name);
}

std::unique_ptr<TWirrelCryptoLexemInfo> TWirrelCryptoRootLexemInfo::Create() const
{
    return std::make_unique<TWirrelCryptoRootLexemInfo>();
}

// ---------------------------------------------------------------- description compiler

namespace {

[[noreturn]] void SyntaxError()
{
    throw EWirrelCryptoError(seInvalidDataFormat);
}

// A cursor over the half-open range from Pos to End of a text it does not own. Nested lists get
// their own parser over the same text with a narrower range, so positions stay comparable between
// them.
struct TDescriptionParser {
    const std::string& Text;
    size_t Pos;
    size_t End; // exclusive

    bool AtEnd() const { return Pos >= End; }
    // Yields a zero character at the end of the range, so callers can compare without a bounds
    // check of their own.
    char Peek() const { return AtEnd() ? '\0' : Text[Pos]; }
    void SkipSpaces()
    {
        while (!AtEnd() && Text[Pos] == ' ') ++Pos;
    }
    // A plain prefix test that moves past the word on a match. It asks for no space after the word
    // and leaves Pos alone on failure.
    bool Accept(const char* Word)
    {
        const size_t n = std::strlen(Word);
        if (Pos + n <= End && Text.compare(Pos, n, Word) == 0) {
            Pos += n;
            return true;
        }
        return false;
    }
    // Open must be the index of an opening brace. For "{a{b}c}" the depth goes 1, 2, 1, 0, and the
    // index of the last brace is returned. Running out of range is a syntax error, so the function
    // never returns a bad index.
    size_t MatchingBrace(size_t Open) const
    {
        int Depth = 0;
        for (size_t i = Open; i < End; ++i) {
            if (Text[i] == '{')
                ++Depth;
            else if (Text[i] == '}' && --Depth == 0)
                return i;
        }
        SyntaxError();
    }
};

// Types that a leaf can hold without children or extra fields. The string test relies on the enum
// keeping dtUTF8String to dtBMPString as one unbroken run.
bool IsSimpleAlternative(TWirrelCryptoASN1DataType t)
{
    return t == dtBoolean || t == dtInteger || t == dtNull || t == dtEnumerated ||
           (t >= dtUTF8String && t <= dtBMPString) || t == dtUTCTime || t == dtGeneralizedTime;
}

int32_t StrToInt(const std::string& s)
{
    if (s.empty()) throw platform::EConvertError("'" + s + "' is not a valid integer value");
    size_t i = 0;
    bool Neg = false;
    if (s[0] == '-' || s[0] == '+') {
        Neg = s[0] == '-';
        i = 1;
    }
    if (i >= s.size()) throw platform::EConvertError("'" + s + "' is not a valid integer value");
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9' || v > 2147483647)
            throw platform::EConvertError("'" + s + "' is not a valid integer value");
        v = v * 10 + (s[i] - '0');
    }
    return static_cast<int32_t>(Neg ? -v : v);
}

void CompileList(TDescriptionParser& p, TWirrelCryptoComplexLexemInfo& Parent);

// Reads one element in a fixed order: quoted name, OPTIONAL, tag in brackets, IMPLICIT, type
// keyword, "[]" for an array, then a child list in braces or an OID in parentheses. The parts
// before the keyword may be absent. For example, "Version" OPTIONAL [0] INT becomes an optional
// element with tag byte 0xA0.
void CompileElement(TDescriptionParser& p, TWirrelCryptoComplexLexemInfo& Parent)
{
    std::string Name;
    if (p.Peek() == '"') {
        const size_t Close = p.Text.find('"', p.Pos + 1);
        if (Close == std::string::npos || Close >= p.End) SyntaxError();
        Name = p.Text.substr(p.Pos + 1, Close - p.Pos - 1);
        p.Pos = Close + 1;
    }
    p.SkipSpaces();
    const bool Optional = p.Accept("OPTIONAL");
    p.SkipSpaces();
    int32_t Tag = -1;
    if (p.Peek() == '[') {
        const size_t Close = p.Text.find(']', p.Pos);
        if (Close == std::string::npos || Close >= p.End) SyntaxError();
        Tag = StrToInt(p.Text.substr(p.Pos + 1, Close - p.Pos - 1));
        // Tag numbers of 31 and more would need the high-tag-number form, which the reader refuses.
        if (Tag < 0 || Tag >= 31) SyntaxError();
        p.Pos = Close + 1;
    }
    p.SkipSpaces();
    const bool Implicit = p.Accept("IMPLICIT");
    p.SkipSpaces();
    // Keywords are capitals and digits, so the scan stops by itself at a space, bracket, brace or
    // parenthesis, and UTF8STR is read whole.
    const size_t KeyStart = p.Pos;
    while (!p.AtEnd() && ((p.Peek() >= '0' && p.Peek() <= '9') || (p.Peek() >= 'A' && p.Peek() <= 'Z'))) ++p.Pos;
    const TWirrelCryptoASN1DataType Type = KeywordToType(p.Text.substr(KeyStart, p.Pos - KeyStart));
    bool Array = false;
    if (p.Peek() == '[') {
        if (p.Pos + 1 >= p.End || p.Text[p.Pos + 1] != ']') SyntaxError();
        Array = true;
        p.Pos += 2;
    }
    // IMPLICIT replaces a type's own tag, so it needs a tag number and a type that has a tag of
    // its own; ANY, an implicit array and CHOICE have none.
    if (Implicit && (Tag < 0 || Type == dtAny || Type == dtImplicitArray || Type == dtChoice)) SyntaxError();
    TWirrelCryptoLexemInfo* e = Parent.AddChild(Type, Array);
    e->Name = Name;
    if (Implicit) e->Flags |= lfImplicit;
    if (Optional) e->Flags |= lfOptional;
    // The matcher compares this byte with the identifier octet. 0x80 marks a context tag and 0x20
    // constructed content, so [1] IMPLICIT BIT becomes 0x81, while an explicit tag or a tagged SEQ
    // becomes 0xA0 plus its number, such as 0xA3 for [3].
    if (Tag < 0)
        e->TagByte = Type == dtAny ? 0xFF : ASN1ClassInfos[Type].Tag;
    else if (Implicit && Type != dtImplicitArray && Type != dtSequence && Type != dtSet)
        e->TagByte = static_cast<uint8_t>(0x80 + Tag);
    else
        e->TagByte = static_cast<uint8_t>(0xA0 + Tag);
    p.SkipSpaces();
    // Bit and octet strings may wrap further encoded elements, so a child list is allowed there
    // but not required. CHOICE, SEQ and SET without one are syntax errors.
    const bool MayHaveChildren = Type == dtImplicitArray || Type == dtChoice || Type == dtBit ||
                                 Type == dtOctetString || Type == dtSequence || Type == dtSet;
    if (MayHaveChildren && p.Peek() == '{') {
        const size_t Close = p.MatchingBrace(p.Pos);
        TDescriptionParser Inner{p.Text, p.Pos + 1, Close};
        CompileList(Inner, *static_cast<TWirrelCryptoComplexLexemInfo*>(e));
        p.Pos = Close + 1;
    } else if (Type == dtChoice || Type == dtSequence || Type == dtSet) {
        SyntaxError();
    }
    // A preset OID is a known value before anything is parsed, so the element and its ancestors no
    // longer count as empty.
    if (Type == dtObjectIdentifier && p.Peek() == '(') {
        const size_t Close = p.Text.find(')', p.Pos);
        if (Close == std::string::npos || Close >= p.End) SyntaxError();
        static_cast<TWirrelCryptoOidLexemInfo*>(e)->ExpectedOid = p.Text.substr(p.Pos + 1, Close - p.Pos - 1);
        p.Pos = Close + 1;
        e->Flags &= static_cast<uint8_t>(~lfEmpty);
        e->ClearEmptyUpwards();
    }
    // NULL has no content that could be lacking, so it does not count as empty.
    if (Type == dtNull) e->Flags &= static_cast<uint8_t>(~lfEmpty);
    // A CHOICE made up of plain leaf types is folded into one leaf that accepts several types.
    // CHOICE {UTCTIME, GENTIME} becomes a dtSimpleChoice with two bits in AllowedTypes and no
    // children. A SEQ or ANY among the alternatives, or an IMPLICIT one, keeps the full form.
    if (Type == dtChoice && !Array) {
        auto* c = static_cast<TWirrelCryptoComplexLexemInfo*>(e);
        bool Simple = !c->Children.empty();
        uint32_t Allowed = 0;
        for (const auto& Alt : c->Children) {
            if (!IsSimpleAlternative(Alt->Data.DataType) || (Alt->Flags & lfImplicit)) Simple = false;
            // The type's enum value is the bit number, which MatchChoice uses in the same way. The
            // mask is discarded if the CHOICE turns out not to be simple.
            Allowed |= 1u << Alt->Data.DataType;
        }
        if (Simple) {
            auto Replacement = std::make_unique<TWirrelCryptoLexemInfo>();
            // Copies name, flags and tag byte, so an optional or tagged CHOICE stays so after the
            // swap. Both types are then set by hand because the copy brought dtChoice along.
            c->AssignTo(*Replacement);
            Replacement->AllowedTypes = Allowed;
            Replacement->Data.DataType = dtSimpleChoice;
            Replacement->Data.DeclaredType = dtSimpleChoice;
            Replacement->Parent = &Parent;
            // The element is still the last child, since its own alternatives went into its list
            // and not the parent's. This assignment destroys it, so e and c must not be used
            // afterwards.
            Parent.Children.back() = std::move(Replacement);
        }
    }
}

// Spaces and commas separate elements alike, and repeated ones are skipped. A closing brace ends
// the list without being consumed, so Compile can report it as leftover text.
void CompileList(TDescriptionParser& p, TWirrelCryptoComplexLexemInfo& Parent)
{
    for (;;) {
        while (!p.AtEnd() && (p.Peek() == ' ' || p.Peek() == ',')) ++p.Pos;
        if (p.AtEnd() || p.Peek() == '}') return;
        CompileElement(p, Parent);
    }
}

} // namespace

// First and Last are both inclusive, while the parser's End is exclusive, hence the added 1. Brace
// balance is checked before parsing, and text left over after the list is an error. New elements
// are appended to Parent.
void TWirrelCryptoASN1Compiler::Compile(const std::string& Text, size_t First, size_t Last,
                                        TWirrelCryptoComplexLexemInfo& Parent)
{
    if (Text.find('{') != std::string::npos || Text.find('}') != std::string::npos) {
        int Depth = 0;
        for (size_t i = First; i <= Last && i < Text.size(); ++i) {
            Depth += Text[i] == '{' ? 1 : Text[i] == '}' ? -1 : 0;
            // Rejects a closing brace that comes before its opening one, as in "}{", which the
            // final sum alone would let through.
            if (Depth < 0) SyntaxError();
        }
        if (Depth != 0) SyntaxError();
    }
    TDescriptionParser p{Text, First, std::min(Last + 1, Text.size())};
    CompileList(p, Parent);
    if (!p.AtEnd()) SyntaxError();
}

// ---------------------------------------------------------------- DER matching

namespace {

// Walks the schema tree and the DER octets side by side and writes positions, sizes, types and
// flags into the elements. The methods return false where data does not fit the schema and throw
// for broken encodings. Elements reached before a failure keep what was written to them.
struct TMatcher {
    const TWirrelCryptoMemoryStream& Stream;

    // Turns an offset within E's content into a stream position. Negative parts and sums beyond
    // int64_t throw instead of wrapping.
    int64_t Absolute(const TWirrelCryptoLexemInfo& E, int64_t Offset) const
    {
        auto Add = [](int64_t a, int64_t b) {
            if (a < 0 || b < 0 || a > std::numeric_limits<int64_t>::max() - b)
                throw EWirrelCryptoError("ASN.1 data size exceeds the supported range");
            return a + b;
        };
        return Add(Add(E.Data.Position, E.Data.HeaderSize), Offset);
    }

    // A reader over E's content octets, with offsets counted from the stream's start.
    TByteReader Content(const TWirrelCryptoLexemInfo& E) const
    {
        const int64_t At = Absolute(E, 0);
        // Subtracts instead of adding the size to the position, so a huge ContentSize cannot
        // overflow the test.
        if (E.Data.ContentSize < 0 || At > Stream.Size() || Stream.Size() - At < E.Data.ContentSize)
            throw EWirrelCryptoError(seInvalidDataFormat);
        return TByteReader(Stream.Data().data() + At, static_cast<size_t>(E.Data.ContentSize), static_cast<size_t>(At));
    }

    static uint8_t NextOctet(TByteReader& In)
    {
        if (In.AtEnd()) throw EWirrelCryptoError(seInvalidDataFormat);
        return In.ReadU8();
    }

    // A first octet whose low five bits are all set announces a tag number in the following
    // octets, seven bits in each, with the high bit meaning that more follow. These are checked
    // and consumed, but just the first octet is returned.
    static uint8_t ReadIdentifier(TByteReader& In)
    {
        const uint8_t First = NextOctet(In);
        if ((First & 0x1F) == 0x1F) {
            int Count = 0;
            for (;;) {
                const uint8_t b = NextOctet(In);
                // 0x80 as the first of these octets would be a leading zero digit, which the
                // shortest form forbids.
                if (Count == 0 && b == 0x80) throw EWirrelCryptoError(seInvalidDataFormat);
                ++Count;
                if ((b & 0x80) == 0) {
                    // Numbers below 31 fit in the identifier octet itself, so 1F 1E is refused
                    // while 1F 1F is accepted.
                    if (Count == 1 && b < 0x1F) throw EWirrelCryptoError(seInvalidDataFormat);
                    break;
                }
            }
        }
        return First;
    }

    // Below 0x80 the octet is the length itself; otherwise its low bits count the length octets,
    // so 82 01 00 means 256. The indefinite form 0x80 is refused, as are longer encodings than
    // needed, such as 81 7F or 82 00 FF.
    static int64_t ReadLength(TByteReader& In)
    {
        const uint8_t First = NextOctet(In);
        if (First < 0x80) return First;
        const size_t n = First & 0x7F;
        if (n == 0 || n > 8 || !In.Has(n)) throw EWirrelCryptoError(seInvalidDataFormat);
        const uint8_t Lead = In.PeekU8();
        // With eight octets the top bit must be clear, so the cast to int64_t below cannot turn
        // negative.
        if (Lead == 0 || (n == 8 && (Lead & 0x80))) throw EWirrelCryptoError(seInvalidDataFormat);
        const uint64_t v = In.ReadUBe(n);
        if (v < 0x80) throw EWirrelCryptoError(seInvalidDataFormat);
        return static_cast<int64_t>(v);
    }

    // Reads the element inside an explicit tag whose content is the next L octets; it must fill
    // them exactly. Lengths are compared with what remains, never added to a position.
    static bool Unwrap(TByteReader& In, uint8_t& T, int64_t& L)
    {
        // On entry T and L describe the outer tag, and on success the inner element. For A0 03 02
        // 01 02, L goes from 3 to 1 and T from A0 to 02, and the single octet left ends exactly at
        // OuterEnd.
        if (L < 0 || static_cast<uint64_t>(L) > In.Remaining()) return false;
        const size_t OuterEnd = In.Position() + static_cast<size_t>(L);
        T = ReadIdentifier(In);
        L = ReadLength(In);
        return In.Position() <= OuterEnd && static_cast<uint64_t>(L) == OuterEnd - In.Position();
    }

    // Decides whether content may end at child i. If no children remain, the answer is true.
    static bool AllOptionalFrom(const TWirrelCryptoComplexLexemInfo& E, size_t i)
    {
        for (; i < E.Children.size(); ++i)
            if (!(E.Children[i]->Flags & lfOptional)) return false;
        return true;
    }

    // A tagged CHOICE unwraps its explicit tag; a complex CHOICE then picks its alternative.
    static TWirrelCryptoLexemInfo* MatchChoice(TWirrelCryptoLexemInfo& C, uint8_t& T, int64_t& L, TByteReader& In)
    {
        if (!IsUniversal(C.TagByte)) {
            if (T != C.TagByte || !Unwrap(In, T, L)) return nullptr;
        }
        TWirrelCryptoLexemInfo* Chosen = nullptr;
        // A zero mask marks the full form with children, so the cast is valid. The first
        // alternative that fits wins, and since ANY fits everything, alternatives placed after it
        // can never be chosen.
        if (C.AllowedTypes == 0) {
            auto& cc = static_cast<TWirrelCryptoComplexLexemInfo&>(C);
            for (size_t k = 0; k < cc.Children.size(); ++k)
                if (cc.Children[k]->TagByte == T || cc.Children[k]->Data.DataType == dtAny) {
                    cc.SelectedIndex = static_cast<int32_t>(k);
                    Chosen = cc.Children[k].get();
                    break;
                }
            if (Chosen == nullptr) return nullptr;
        } else {
            const TWirrelCryptoASN1DataType Type = TagToType(T);
            if ((C.AllowedTypes & (1u << Type)) == 0) return nullptr;
            // The leaf takes on the type found in the data, while DeclaredType still says
            // dtSimpleChoice. Returning C itself tells the caller that there is nothing further to
            // resolve.
            C.Data.DataType = Type;
            Chosen = &C;
        }
        C.Flags &= static_cast<uint8_t>(~lfEmpty);
        return Chosen;
    }

    // Checks the content against the rules for its type and goes down into children. Position,
    // HeaderSize and ContentSize of C must already be set, because Content reads through them.
    bool CheckValue(TWirrelCryptoLexemInfo& C, TWirrelCryptoASN1DataType Actual, int64_t L) const
    {
        switch (Actual) {
        case dtSequence:
        case dtSet:
        case dtOctetString:
        case dtImplicitArray: {
            const TLexemClass k = C.ClassKind();
            // Leaf classes and elements without a child list accept the content without looking
            // inside, as with a SEQ found for ANY.
            if (k != TLexemClass::Complex && k != TLexemClass::Array && k != TLexemClass::Root) return true;
            auto& cc = static_cast<TWirrelCryptoComplexLexemInfo&>(C);
            if (cc.Children.empty()) return true;
            if (k == TLexemClass::Array) {
                auto& a = static_cast<TWirrelCryptoArrayLexemInfo&>(C);
                // An empty array keeps Items unset, so later searches still reach its template
                // children.
                if (L > 0) a.Items = std::make_unique<TWirrelCryptoObjectList<TWirrelCryptoLexemInfo>>();
                int64_t Sum = 0;
                const TLexemClass AsComplex = TLexemClass::Complex;
                while (Sum < L) {
                    // One item is one pass through the template children. With "First" INT and
                    // "Second" INT, the content 02 01 05 02 01 07 forms one item of 6 octets.
                    // Cloning gives each item fresh children, so matching leaves the template
                    // untouched.
                    auto Item = a.Clone(&AsComplex);
                    Item->Data.Position = a.Data.Position + a.Data.HeaderSize + Sum;
                    Item->Data.HeaderSize = 0;
                    // The item has no header, and its size is unknown until its children have been
                    // matched. It first spans the rest of the array and is then cut down to the j
                    // octets used.
                    Item->Data.ContentSize = L - Sum;
                    auto* ItemPtr = static_cast<TWirrelCryptoComplexLexemInfo*>(Item.get());
                    a.Items->Add(std::move(Item));
                    int64_t j = 0;
                    // A pass that uses no octets must fail, or Sum would never grow and the loop
                    // would not end.
                    if (!MatchChildren(*ItemPtr, j) || j < 1 || j > L - Sum) return false;
                    ItemPtr->Data.ContentSize = j;
                    ItemPtr->Flags &= static_cast<uint8_t>(~lfEmpty);
                    Sum += j;
                }
                return true;
            }
            int64_t j = 0;
            return MatchChildren(cc, j) && j == L;
        }
        // The caller replaces a CHOICE with its chosen alternative or type first, so arriving here
        // with one means the data could not be resolved.
        case dtChoice:
        case dtSimpleChoice:
            throw EWirrelCryptoError(seInvalidDataFormat);
        case dtBoolean: {
            if (L != 1) return false;
            const uint8_t b = Content(C).ReadU8();
            // DER allows just these two octets for false and true.
            return b == 0x00 || b == 0xFF;
        }
        case dtInteger:
        case dtEnumerated: {
            if (L < 1) return false;
            if (L > 1) {
                TByteReader In = Content(C);
                const uint8_t a = In.ReadU8(), b = In.ReadU8();
                // Refuses a redundant sign octet: 00 7F must be written 7F, but 00 80 is needed to
                // keep 128 positive. Likewise FF 80 is too long, while FF 7F is valid.
                if ((a == 0x00 && b < 0x80) || (a == 0xFF && b >= 0x80)) return false;
            }
            return true;
        }
        case dtBit: {
            if (L < 1) return false;
            TByteReader In = Content(C);
            const uint8_t Unused = In.ReadU8();
            // The first octet counts the unused bits at the end, 0 to 7, and an empty bit string
            // has none.
            if (Unused > 7 || (L == 1 && Unused != 0)) return false;
            if (Unused > 0) {
                // Unused bits must be zero; a count of 3 gives the mask 0x07 for the last octet. L
                // is at least 2 here because of the test above, so the subtraction cannot wrap.
                In.Skip(static_cast<size_t>(L) - 2);
                if ((In.ReadU8() & ((1u << Unused) - 1)) != 0) return false;
            }
            const TLexemClass k = C.ClassKind();
            if ((k == TLexemClass::Complex || k == TLexemClass::Array) &&
                !static_cast<TWirrelCryptoComplexLexemInfo&>(C).Children.empty()) {
                // Nested elements occupy whole octets, so no unused bits are allowed, and matching
                // starts at offset 1, behind the count octet.
                if (Unused != 0) return false;
                int64_t j = 1;
                return MatchChildren(static_cast<TWirrelCryptoComplexLexemInfo&>(C), j) && j == L;
            }
            return true;
        }
        case dtNull:
            return L == 0;
        case dtObjectIdentifier: {
            if (L < 1) return false;
            // Decodes a copy that carries its own octets, so no source stream is needed and C is
            // not given content during matching. An empty ExpectedOid accepts any OID.
            TWirrelCryptoLexemData d = C.Data;
            d.DataType = dtObjectIdentifier;
            d.Content = Content(C).ReadVector(static_cast<size_t>(L));
            const std::string Oid = TWirrelCryptoASN1Reader::GetOidText(nullptr, d);
            WipeBytes(d.Content);
            if (C.ClassKind() == TLexemClass::Oid) {
                const std::string& Expected = static_cast<TWirrelCryptoOidLexemInfo&>(C).ExpectedOid;
                if (!Expected.empty() && Expected != Oid) return false;
            }
            return true;
        }
        case dtUniversalString:
        case dtUTCTime:
        case dtGeneralizedTime: {
            // A time needs at least one octet, whereas an empty UniversalString is accepted
            // without being decoded. The decoded results are dropped, because LoadValues stores
            // the raw octets later.
            if (Actual != dtUniversalString && L < 1) return false;
            TWirrelCryptoLexemData d = C.Data;
            d.DataType = Actual;
            d.Content = Content(C).ReadVector(static_cast<size_t>(L));
            if (Actual == dtUniversalString) {
                if (L == 0) return true;
                TWirrelCryptoASN1Reader::DecodeUniversalString(nullptr, d);
            } else {
                TWirrelCryptoASN1Reader::GetDateTime(nullptr, d);
            }
            WipeBytes(d.Content);
            return true;
        }
        default: {
            TBytes o = Content(C).ReadVector(static_cast<size_t>(L));
            const bool Ok = TWirrelCryptoASN1Reader::IsValidStringContent(Actual, o);
            WipeBytes(o);
            return Ok;
        }
        }
    }

    // Matches E's children from content offset Pos, which is left past the last one matched.
    bool MatchChildren(TWirrelCryptoComplexLexemInfo& E, int64_t& Pos) const
    {
        TByteReader In = Content(E);
        // Pos is usually 0, but a bit string passes 1 to step over its count octet.
        In.Skip(static_cast<size_t>(Pos));
        const bool Matched = MatchChildren(E, In);
        Pos = static_cast<int64_t>(In.Position());
        return Matched;
    }

    // Here i runs over the schema children and In over the content. Leftover octets do not fail
    // the match at this level; callers compare the end position with the length, or start the next
    // array item there.
    bool MatchChildren(TWirrelCryptoComplexLexemInfo& E, TByteReader& In) const
    {
        size_t i = 0;
        while (i < E.Children.size()) {
            // An element needs at least an identifier and a length octet. With less left, the
            // match succeeds if the remaining children are optional.
            if (In.Remaining() < 2) return AllOptionalFrom(E, i);
            TWirrelCryptoLexemInfo* C = E.Children[i].get();
            size_t Start = In.Position();
            int64_t L;
            uint8_t T = 0;
            TWirrelCryptoASN1DataType Actual;
            TWirrelCryptoLexemInfo* Target = C;
            bool Raw = false;
            // An implicit array has no tag or length of its own: it takes over the parent's whole
            // content, so reading restarts at offset 0 and its header size comes out as 0.
            if (C->Data.DataType == dtImplicitArray) {
                In = Content(E);
                Start = 0;
                L = E.Data.ContentSize;
                Actual = dtImplicitArray;
            } else {
                T = ReadIdentifier(In);
                L = ReadLength(In);
                if (static_cast<uint64_t>(L) > In.Remaining()) return false;
                // Moves on to the next child while keeping the identifier already read. It fails
                // when the child is required, or when no child is left for the element at hand.
                auto SkipOptional = [&]() {
                    if (!(C->Flags & lfOptional) || ++i >= E.Children.size()) return false;
                    C = E.Children[i].get();
                    return true;
                };
                // Skips optional tagged children that are absent. In a certificate without
                // "Version", the tag 02 does not equal 0xA0, so the integer goes to
                // "SerialNumber". ANY stops the skipping because it takes whatever comes.
                while (C->TagByte != T && !IsUniversal(C->TagByte) && C->Data.DataType != dtAny)
                    if (!SkipOptional()) return false;
                // Untagged children are skipped by the same rule, but a CHOICE stops the loop,
                // since its alternatives have to be compared by MatchChoice.
                if (!IsChoice(*C))
                    while (C->TagByte != T && C->Data.DataType != dtAny && !IsChoice(*C))
                        if (!SkipOptional()) return false;
                Target = C;
                // Repeats because an alternative may itself be a CHOICE. A simple CHOICE returns
                // itself and ends the loop.
                while (IsChoice(*Target)) {
                    TWirrelCryptoLexemInfo* Chosen = MatchChoice(*Target, T, L, In);
                    if (Chosen == nullptr) return false;
                    if (Chosen == Target) break;
                    Target = Chosen;
                }
                // An implicit tag hides the type's own tag, so the type can come only from the
                // schema. Otherwise an explicit tag is unwrapped, and the universal tag inside
                // must agree with the schema.
                if (Target->Flags & lfImplicit) {
                    Actual = Target->Data.DataType;
                } else if (Target->Data.DataType != dtAny) {
                    if (!IsUniversal(T) && !Unwrap(In, T, L)) return false;
                    Actual = TagToType(T);
                    if (Actual != Target->Data.DataType) return false;
                } else if (IsUniversal(T)) {
                    Actual = TagToType(T);
                    // ANY takes on the type found, so the getters can decode it by its actual
                    // type. DeclaredType remains dtAny.
                    Target->Data.DataType = Actual;
                } else {
                    // A context or other non-universal tag says nothing about the type, so the
                    // element is kept as raw octets, header included.
                    Actual = dtAny;
                    Raw = true;
                }
            }
            // Start is the offset of the first identifier octet, before any explicit tag was
            // unwrapped. The header therefore covers both layers: A0 03 02 01 02 gets HeaderSize 4
            // and ContentSize 1.
            Target->Data.Position = Absolute(E, static_cast<int64_t>(Start));
            Target->Data.HeaderSize = static_cast<int32_t>(In.Position() - Start);
            Target->Data.ContentSize = L;
            // Must come before the raw case, which measures the whole encoding from the position
            // after the content. CheckValue is not affected, because it opens a reader of its own.
            In.Skip(static_cast<size_t>(L));
            Target->Flags &= static_cast<uint8_t>(~lfEmpty);
            if (Raw) {
                Target->Data.HeaderSize = 0;
                Target->Data.ContentSize = static_cast<int64_t>(In.Position() - Start);
                Target->Flags |= lfRaw;
            } else if (!CheckValue(*Target, Actual, L)) {
                return false;
            }
            ++i;
        }
        return true;
    }
};

// Copies leaf contents from the stream into the tree. Containers pass the call on to their items
// or children and keep no octets themselves. An array with items loads those and not its template.
// Load calls this after the whole match has succeeded, so a failed match copies nothing.
void LoadValues(TWirrelCryptoLexemInfo& e, const TWirrelCryptoMemoryStream& Source)
{
    if (e.Flags & lfEmpty) return;
    const TLexemClass k = e.ClassKind();
    if (k == TLexemClass::Array && static_cast<TWirrelCryptoArrayLexemInfo&>(e).Items) {
        auto& Items = *static_cast<TWirrelCryptoArrayLexemInfo&>(e).Items;
        for (int32_t i = 0; i < Items.Count(); ++i) LoadValues(*Items[i], Source);
        return;
    }
    if ((k == TLexemClass::Complex || k == TLexemClass::Array || k == TLexemClass::Root) &&
        !static_cast<TWirrelCryptoComplexLexemInfo&>(e).Children.empty()) {
        for (auto& c : static_cast<TWirrelCryptoComplexLexemInfo&>(e).Children) LoadValues(*c, Source);
        return;
    }
    WipeBytes(e.Data.Content);
    if (e.Data.ContentSize < 0) throw EWirrelCryptoError("ASN.1 value is too large for this platform");
    // The octets go into a local buffer that is moved in at the end, so an exception while reading
    // leaves no half-filled value in the element.
    TBytes Content(static_cast<size_t>(e.Data.ContentSize));
    TWirrelCryptoLexemData d = e.Data;
    d.Content.clear();
    TWirrelCryptoASN1Reader::ReadContent(&Source, d, 0, Content.data(), e.Data.ContentSize);
    e.Data.Content = std::move(Content);
    e.Flags |= lfLoaded;
}

// ---------------------------------------------------------------- schema cache

struct TSchemaCache {
    // Must be held while a slot in Roots is tested, filled or cloned.
    std::mutex SchemaLock;
    // One compiled tree for each description, made on first use. Loaded data never goes into these
    // trees; Load matches against a clone.
    std::unique_ptr<TWirrelCryptoRootLexemInfo> Roots[12];
};

// The function-local static is built on the first call, and the language makes that safe when
// several threads arrive at once.
TSchemaCache& SchemaCache()
{
    static TSchemaCache Cache;
    return Cache;
}

} // namespace

// Indexed by the description value that Load receives, so the order here must follow that enum,
// and the size must agree with Roots. The quoted names are what GetElement looks up, so renaming
// one affects its callers.
const char* const DescriptionTexts[12] = {
    "SEQ {\"TBSCertificate\" SEQ {\"Version\" OPTIONAL [0] INT,\"SerialNumber\" INT,\"Signature\" SEQ "
    "{\"TbsSignatureAlgorithm\" OID, \"TbsSignatureParameters\" OPTIONAL ANY},\"Issuer\" SEQ[] {\"Attrs\" SET[] "
    "{\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}},\"Validity\" SEQ {\"NotBefore\" CHOICE {UTCTIME, GENTIME}, "
    "\"NotAfter\" CHOICE {UTCTIME, GENTIME}},\"Subject\" SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, "
    "\"AttrValue\" ANY}}},\"SubjectPublicKeyInfo\" SEQ {\"Algorithm\" SEQ {\"PublicKeyAlgorithm\" OID, "
    "\"PublicKeyParameters\" OPTIONAL ANY}, \"SubjectPublicKey\" BIT},\"IssuerUniqueID\" OPTIONAL [1] IMPLICIT "
    "BIT,\"SubjectUniqueID\" OPTIONAL [2] IMPLICIT BIT,\"Extensions\" OPTIONAL [3] SEQ[] {SEQ {\"ExtnID\" OID, "
    "\"Critical\" OPTIONAL BOOL, \"ExtnValue\" OCTSTR}}},\"SignatureAlgorithm\" SEQ {\"OuterSignatureAlgorithm\" "
    "OID, \"OuterSignatureParameters\" OPTIONAL ANY},\"SignatureValue\" BIT}",
    "SEQ {\"R\" INT, \"S\" INT}",
    "SEQ {\"PubMod\" INT, \"PubExp\" INT}",
    "SEQ {\"Version\" INT, \"PubMod\" INT, \"PubExp\" INT, \"D\" INT, \"P\" INT, \"Q\" INT, \"DP\" INT, \"DQ\" INT, "
    "\"U\" INT}",
    "SEQ {\"PssHashAlgorithm\" OPTIONAL [0] SEQ {\"PssHashOid\" OID, \"PssHashParameters\" OPTIONAL "
    "ANY},\"PssMaskGenAlgorithm\" OPTIONAL [1] SEQ {\"PssMaskGenOid\" OID, \"PssMaskGenParameters\" OPTIONAL SEQ "
    "{\"PssMaskHashOid\" OID, \"PssMaskHashParameters\" OPTIONAL ANY}},\"PssSaltLength\" OPTIONAL [2] "
    "INT,\"PssTrailerField\" OPTIONAL [3] INT}",
    "SEQ {\"Value\" ENUM}",
    "SEQ {\"Value\" UNIVERSALSTR}",
    "SEQ {\"Value\" UTCTIME}",
    "SEQ {\"Value\" CHOICE {UTF8STR, NUMERICSTR, PRINTABLESTR, TELETEXSTR, VIDEOTEXSTR, IA5STR, GRAPHICSTR, "
    "VISIBLESTR, GENERALSTR, BMPSTR}}",
    "SEQ {\"Value\" CHOICE {\"NullValue\" NULL, \"EmptyValue\" SEQ {\"OptionalNumber\" OPTIONAL INT}, "
    "\"IntegerValue\" INT, \"OpaqueValue\" ANY}}",
    "\"Items\" SEQ[] {\"First\" INT, \"Second\" INT}",
    "SEQ {\"Value\" [0] CHOICE {\"IntegerValue\" INT, \"OpaqueValue\" ANY}}",
};

// ---------------------------------------------------------------- compiler object

TWirrelCryptoASN1Compiler::TWirrelCryptoASN1Compiler() = default;

// The tree goes first because its Source points at the stream.
TWirrelCryptoASN1Compiler::~TWirrelCryptoASN1Compiler()
{
    FRoot.reset();
    ReleaseStream();
}

void TWirrelCryptoASN1Compiler::ReleaseStream()
{
    WipeMemoryStream(FStream.get());
    FStream.reset();
}

// The new stream is built before the old state is dropped, so if building it throws, the former
// tree and stream stay as they were. Load then sees its own stream and matches it without another
// copy.
bool TWirrelCryptoASN1Compiler::Parse(TWirrelCryptoASN1Description Description, const TBytes& Bytes)
{
    auto NewStream = std::make_unique<TWirrelCryptoMemoryStream>(Bytes);
    FRoot.reset();
    ReleaseStream();
    FStream = std::move(NewStream);
    return Load(Description, FStream.get());
}

// Works in three ways. A null stream yields an empty schema tree for building a value. A caller's
// stream is copied from its current position onward and comes back through Parse. The object's own
// stream is matched directly. False means the data did not fit the schema; malformed data throws.
bool TWirrelCryptoASN1Compiler::Load(TWirrelCryptoASN1Description Description, TWirrelCryptoMemoryStream* Stream)
{
    if (Stream != nullptr && Stream != FStream.get()) {
        if (Stream->Position() < 0 || Stream->Position() > Stream->Size())
            throw EWirrelCryptoError("ASN.1 input stream position is out of bounds");
        TBytes Rest(Stream->Data().begin() + Stream->Position(), Stream->Data().end());
        // Wipes the temporary copy on leaving the block, also when Parse throws.
        TBytesWiper Wipe(Rest);
        return Parse(Description, Rest);
    }
    FRoot.reset();
    if (Stream == nullptr) ReleaseStream();
    // Keeps the index within DescriptionTexts and Roots. The old tree is already gone by now, so a
    // bad description leaves the object without one.
    if (Description > asn1_WRAPPED_CHOICE_DESC) throw EWirrelCryptoError(seInvalidInputArgs);
    {
        TSchemaCache& Cache = SchemaCache();
        // Covers both compiling and cloning, so a thread cannot see a slot being filled. If
        // compiling throws, the slot stays empty and the next call tries again.
        std::lock_guard<std::mutex> Guard(Cache.SchemaLock);
        auto& Cached = Cache.Roots[Description];
        if (!Cached) {
            auto Root = std::make_unique<TWirrelCryptoRootLexemInfo>();
            const std::string Text = DescriptionTexts[Description];
            Compile(Text, 0, Text.size() - 1, *Root);
            Cached = std::move(Root);
        }
        auto Clone = Cached->Clone();
        // The cast holds because Clone builds the copy through the Root class's Create.
        FRoot.reset(static_cast<TWirrelCryptoRootLexemInfo*>(Clone.release()));
    }
    // Clone pointed Parent at the cached tree. Left that way, MarkModified would write into the
    // shared schema, and FindSource would end at its root instead of this one.
    FRoot->Parent = nullptr;
    if (Stream == nullptr) return true;
    // The root has no header and stands for the rest of the stream. Source is a borrowed pointer
    // to FStream, which must outlive the tree.
    FRoot->Data.Position = Stream->Position();
    FRoot->Data.HeaderSize = 0;
    FRoot->Data.ContentSize = Stream->Size() - Stream->Position();
    FRoot->Source = Stream;
    const TMatcher Matcher{*Stream};
    int64_t Pos = 0;
    try {
        // Octets left over after the last element also make the result false. FRoot then remains
        // with whatever the match had filled in, so callers must go by the return value.
        if (!Matcher.MatchChildren(*FRoot, Pos) || Pos < FRoot->Data.ContentSize) return false;
    } catch (const platform::ETruncated&) {
        // Gives a reader that runs out of data the same error as other malformed input.
        throw EWirrelCryptoError(seInvalidDataFormat);
    }
    FRoot->Flags &= static_cast<uint8_t>(~lfEmpty);
    LoadValues(*FRoot, *Stream);
    return true;
}

// Gives null if no tree is loaded, but throws for a name the tree does not contain. The returned
// element belongs to the tree and is gone after the next Load or Parse.
TWirrelCryptoLexemInfo* TWirrelCryptoASN1Compiler::GetElement(const std::string& Name)
{
    if (!FRoot) return nullptr;
    return FRoot->GetElement(Name);
}

} // namespace wirrel

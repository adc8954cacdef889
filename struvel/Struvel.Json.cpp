/*
 * Holds JSON as a tree of linked nodes, parses text into it and writes it back. Loading runs from
 * TJsonDocument through TJsonReader, a recursive descent that links each finished value into its
 * container; saving walks the same tree recursively and quotes strings on the way out. A parent
 * owns its children and the document owns the root. Numbers and Booleans are stored as their JSON
 * text, so the writer copies them unchanged and numeric conversion happens only when a caller asks
 * for it.
 */
#include "Struvel.Json.h"

#include "Rtl.Format.h"
#include "Struvel.Common.h"

#include <cstring>
#include <limits>

namespace tallyra {

using platform::Format;

// ---- number texts ------------------------------------------------------------------------------

bool IsJsonNumber(std::string_view Text)
{
    size_t i = 0;
    const size_t n = Text.size();
    // Tests the bound itself, so it can be called at or past the end of Text.
    auto Digit = [&](size_t At) { return At < n && Text[At] >= '0' && Text[At] <= '9'; };
    if (i < n && Text[i] == '-') ++i;
    // A leading zero must stand alone: for "01" the scan stops at index 1 and the final comparison
    // rejects the text.
    if (i < n && Text[i] == '0') {
        ++i;
    } else if (i < n && Text[i] >= '1' && Text[i] <= '9') {
        while (Digit(i)) ++i;
    } else {
        return false;
    }
    if (i < n && Text[i] == '.') {
        ++i;
        if (!Digit(i)) return false;
        while (Digit(i)) ++i;
    }
    if (i < n && (Text[i] == 'e' || Text[i] == 'E')) {
        ++i;
        if (i < n && (Text[i] == '+' || Text[i] == '-')) ++i;
        if (!Digit(i)) return false;
        while (Digit(i)) ++i;
    }
    // Anything left over, such as a trailing space, makes the text invalid.
    return i == n;
}

// ---- string quoting ----------------------------------------------------------------------------

namespace {

// A UTF-8-encoded surrogate (ED A0..BF xx): high when the second byte is below B0.
bool EncodedSurrogateAt(std::string_view Text, size_t i, bool& High)
{
    // High is set only when the result is true.
    if (i + 2 < Text.size() && static_cast<uint8_t>(Text[i]) == 0xED) {
        const uint8_t Second = static_cast<uint8_t>(Text[i + 1]);
        const uint8_t Third = static_cast<uint8_t>(Text[i + 2]);
        if (Second >= 0xA0 && Second <= 0xBF && Third >= 0x80 && Third <= 0xBF) {
            // Second bytes A0 to AF cover D800 to DBFF, and B0 to BF cover DC00 to DFFF.
            High = Second < 0xB0;
            return true;
        }
    }
    return false;
}

// Length of the well-formed UTF-8 sequence at i, or 0.
size_t SequenceAt(std::string_view Text, size_t i)
{
    const auto* Data = reinterpret_cast<const uint8_t*>(Text.data());
    const size_t n = Text.size();
    // Read without a bound check, so i must be below Text.size(); both callers test that first.
    // The ranges below refuse overlong forms, surrogates and values above 0x10FFFF.
    const uint8_t Lead = Data[i];
    auto Cont = [&](size_t At, uint8_t Lo, uint8_t Hi) { return At < n && Data[At] >= Lo && Data[At] <= Hi; };
    if (Lead < 0x80) return 1;
    if (Lead >= 0xC2 && Lead <= 0xDF) return Cont(i + 1, 0x80, 0xBF) ? 2 : 0;
    if (Lead >= 0xE0 && Lead <= 0xEF) {
        const uint8_t Lo = Lead == 0xE0 ? 0xA0 : 0x80, Hi = Lead == 0xED ? 0x9F : 0xBF;
        return Cont(i + 1, Lo, Hi) && Cont(i + 2, 0x80, 0xBF) ? 3 : 0;
    }
    if (Lead >= 0xF0 && Lead <= 0xF4) {
        const uint8_t Lo = Lead == 0xF0 ? 0x90 : 0x80, Hi = Lead == 0xF4 ? 0x8F : 0xBF;
        return Cont(i + 1, Lo, Hi) && Cont(i + 2, 0x80, 0xBF) && Cont(i + 3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// Writes the four-byte form only, so C must lie between 0x10000 and 0x10FFFF. 0x1F600 gives F0 9F
// 98 80.
void AppendCodePoint(std::string& Out, char32_t C)
{
    Out += static_cast<char>(0xF0 | (C >> 18));
    Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
}

// Call it only where EncodedSurrogateAt returned true. The lead byte ED accounts for the 0xD000:
// ED A0 BD gives 0xD000 + 0x800 + 0x3D = 0xD83D.
char32_t SurrogateValue(std::string_view Text, size_t i)
{
    return 0xD000 | ((static_cast<uint8_t>(Text[i + 1]) & 0x3F) << 6) | (static_cast<uint8_t>(Text[i + 2]) & 0x3F);
}

} // namespace

// Texts are UTF-8 here; a surrogate can reach a string only in its (ill-formed) three-byte
// encoding. A high one followed by a low one is the pair and is written as the one character it
// stands for; any other is unpaired.
std::string QuoteJsonString(std::string_view Text)
{
    static const char Hex[] = "0123456789ABCDEF";
    std::string Out;
    Out.reserve(Text.size() + 2);
    Out += '"';
    for (size_t i = 0; i < Text.size();) {
        const uint8_t C = static_cast<uint8_t>(Text[i]);
        // The continue statements go on with the for loop, while default falls out to the checks
        // below. Bytes of multi-byte sequences are 0x80 or more and match no case here.
        switch (C) {
        case '\b':
            Out += "\\b";
            ++i;
            continue;
        case '\t':
            Out += "\\t";
            ++i;
            continue;
        case '\n':
            Out += "\\n";
            ++i;
            continue;
        case '\f':
            Out += "\\f";
            ++i;
            continue;
        case '\r':
            Out += "\\r";
            ++i;
            continue;
        case '"':
            Out += "\\\"";
            ++i;
            continue;
        case '\\':
            Out += "\\\\";
            ++i;
            continue;
        default:
            break;
        }
        if (C < 0x20) {
            Out += "\\u00";
            Out += Hex[C >> 4];
            Out += Hex[C & 15];
            ++i;
            continue;
        }
        bool High = false;
        // Must come before SequenceAt, which returns 0 for an encoded surrogate and would turn a
        // valid pair into an invalid UTF-8 error.
        if (EncodedSurrogateAt(Text, i, High)) {
            bool NextHigh = true;
            if (High && EncodedSurrogateAt(Text, i + 3, NextHigh) && !NextHigh) {
                const char32_t Hi = SurrogateValue(Text, i), Lo = SurrogateValue(Text, i + 3);
                // ED A0 BD ED B8 80 holds D83D and DE00, which make 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                AppendCodePoint(Out, 0x10000 + ((Hi - 0xD800) << 10) + (Lo - 0xDC00));
                i += 6;
                continue;
            }
            throw EJsonError("String contains an unpaired UTF-16 surrogate");
        }
        const size_t Len = SequenceAt(Text, i);
        // The offset counts from the start of this string, not from the start of the document.
        if (Len == 0) throw EJsonError(Format("Invalid UTF-8 at byte %d", static_cast<int64_t>(i)));
        Out.append(Text.substr(i, Len));
        i += Len;
    }
    Out += '"';
    return Out;
}

// ---- nodes -------------------------------------------------------------------------------------

TJsonNode::TJsonNode(TJsonNodeKind Kind) : FKind(Kind)
{
    // The writer copies the text of a Boolean as it is, so a new node needs a valid one from the
    // start.
    if (Kind == TJsonNodeKind::jkBoolean) FText = "false";
}

TJsonNode::~TJsonNode()
{
    TJsonNode* Child = FFirstChild;
    while (Child) {
        // Taken before the delete, because the link lives in the node being freed. Deleting a
        // child runs this destructor for its own children, so recursion goes as deep as the tree.
        TJsonNode* Next = Child->FNextSibling;
        Child->FParent = nullptr;
        delete Child;
        Child = Next;
    }
}

// A member is named by a non-empty text; an element has no name.
TJsonNode* TJsonNode::AddChild(const std::string& Name, TJsonNode* Node)
{
    // The checks all run before any link is changed, so a refused call leaves both nodes as they
    // were and Node still belongs to the caller. After success this node owns it and frees it with
    // delete, so Node must come from new.
    const bool HasName = !Name.empty();
    if (!Node) throw EJsonError("Child is not assigned");
    // A node with two owners would be deleted twice. A root has no parent, hence the separate
    // flag.
    if (Node->FParent || Node->FIsRoot) throw EJsonError("Child already has a parent");
    if (FKind == TJsonNodeKind::jkObject && !HasName) throw EJsonError("Object values require a member name");
    if (FKind == TJsonNodeKind::jkArray && HasName) throw EJsonError("Array values cannot have a member name");
    if (FKind != TJsonNodeKind::jkObject && FKind != TJsonNodeKind::jkArray)
        throw EJsonError("Values can only be added to arrays or objects");
    // A node placed inside itself would own itself and write forever.
    for (const TJsonNode* P = this; P; P = P->FParent)
        if (P == Node) throw EJsonError("Child cannot contain its parent");
    // Existing members are not searched, so a repeated name is kept as a second member; both are
    // written, and Find returns the earlier one.
    Node->FName = Name;
    Node->FParent = this;
    Node->FPrevSibling = FLastChild;
    Node->FNextSibling = nullptr;
    if (FLastChild)
        FLastChild->FNextSibling = Node;
    else
        FFirstChild = Node;
    FLastChild = Node;
    ++FCount;
    return Node;
}

TJsonNode* TJsonNode::AddNew(const std::string& Name, std::unique_ptr<TJsonNode> Node)
{
    // The pointer is released only after AddChild has succeeded; if it throws, the unique_ptr
    // still frees the node.
    AddChild(Name, Node.get());
    return Node.release();
}

// Passes no name, so only an array accepts the node; an object refuses it.
TJsonNode* TJsonNode::Append(TJsonNode* Node)
{
    return AddChild({}, Node);
}
// Meant for objects; an array takes the node only when Name is empty.
TJsonNode* TJsonNode::Put(const std::string& Name, TJsonNode* Node)
{
    return AddChild(Name, Node);
}

TJsonNode* TJsonNode::AddArray(const std::string& Name)
{
    return AddNew(Name, std::make_unique<TJsonNode>(TJsonNodeKind::jkArray));
}

TJsonNode* TJsonNode::AddObject(const std::string& Name)
{
    return AddNew(Name, std::make_unique<TJsonNode>(TJsonNodeKind::jkObject));
}

// Text is not checked here. Ill-formed UTF-8 or an unpaired surrogate shows up as an error when
// the tree is written.
TJsonNode* TJsonNode::AddString(const std::string& Name, const std::string& Text)
{
    auto Node = std::make_unique<TJsonNode>(TJsonNodeKind::jkString);
    Node->FText = Text;
    return AddNew(Name, std::move(Node));
}

TJsonNode* TJsonNode::AppendObject()
{
    return AddNew({}, std::make_unique<TJsonNode>(TJsonNodeKind::jkObject));
}

// The text is checked before the node is added, so a bad number adds nothing.
TJsonNode* TJsonNode::AppendNumber(const std::string& Text)
{
    auto Node = std::make_unique<TJsonNode>(TJsonNodeKind::jkNumber);
    Node->SetNumberText(Text);
    return AddNew({}, std::move(Node));
}

// Scans the children in order and compares names byte for byte, so the cost grows with the number
// of members. A missing name gives nullptr, but asking a node that is not an object throws.
TJsonNode* TJsonNode::Find(std::string_view Name) const
{
    if (FKind != TJsonNodeKind::jkObject) throw EJsonError("Member lookup requires an object");
    for (TJsonNode* Child = FFirstChild; Child; Child = Child->FNextSibling)
        if (Child->FName == Name) return Child;
    return nullptr;
}

// Still throws for a node that is not an object; false means only that the name is missing, and
// Node is then null.
bool TJsonNode::TryFind(std::string_view Name, TJsonNode*& Node) const
{
    Node = Find(Name);
    return Node != nullptr;
}

// Returns a reference to the node's own text, which a later SetAsString changes and deleting the
// node invalidates.
const std::string& TJsonNode::GetAsString() const
{
    if (FKind != TJsonNodeKind::jkString) throw EJsonError("Value is not a string");
    return FText;
}

void TJsonNode::SetAsString(const std::string& Text)
{
    if (FKind != TJsonNodeKind::jkString) throw EJsonError("Value is not a string");
    FText = Text;
}

void TJsonNode::SetNumberText(const std::string& Text)
{
    if (FKind != TJsonNodeKind::jkNumber) throw EJsonError("Value is not a number");
    // Checked before the assignment, so a bad text leaves the old number in place. A good one is
    // kept as spelled: 1.50 stays 1.50.
    if (!IsJsonNumber(Text)) throw EJsonError("Invalid JSON number");
    FText = Text;
}

void TJsonNode::SetAsBoolean(bool Value)
{
    if (FKind != TJsonNodeKind::jkBoolean) throw EJsonError("Value is not a Boolean");
    FText = Value ? "true" : "false";
}

namespace {

// Decimal digits only (after an optional "-" when Signed), within 64 bits.
bool ParseInteger(const std::string& Text, bool Signed, uint64_t& Magnitude, bool& Negative)
{
    size_t i = 0;
    Negative = false;
    if (Signed && i < Text.size() && Text[i] == '-') {
        Negative = true;
        ++i;
    }
    // Refuses an empty text and a lone "-".
    if (i == Text.size()) return false;
    Magnitude = 0;
    for (; i < Text.size(); ++i) {
        const char C = Text[i];
        if (C < '0' || C > '9') return false;
        const uint64_t Digit = static_cast<uint64_t>(C - '0');
        // Tests for overflow before multiplying. After 1844674407370955161 a digit 5 still fits
        // and gives the largest uint64_t, while a 6 is refused.
        if (Magnitude > (std::numeric_limits<uint64_t>::max() - Digit) / 10) return false;
        Magnitude = Magnitude * 10 + Digit;
    }
    return true;
}

} // namespace

int64_t TJsonNode::GetAsInt64() const
{
    uint64_t Magnitude;
    bool Negative;
    // Only plain digits count as an integer, so 1.0 and 1e3 are refused although their values are
    // whole.
    if (FKind != TJsonNodeKind::jkNumber || !ParseInteger(FText, true, Magnitude, Negative))
        throw EJsonError("Value is not an Int64");
    // The negative side reaches one further: 9223372036854775808 is allowed only with a minus
    // sign.
    const uint64_t Limit = Negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    if (Magnitude > Limit) throw EJsonError("Value is not an Int64");
    // Negated while still unsigned, because 2^63 has no positive int64_t to negate.
    return Negative ? static_cast<int64_t>(0 - Magnitude) : static_cast<int64_t>(Magnitude);
}

uint64_t TJsonNode::GetAsUInt64() const
{
    uint64_t Magnitude;
    bool Negative;
    // With Signed false a minus sign is just a character that is not a digit, so even -0 is
    // refused.
    if (FKind != TJsonNodeKind::jkNumber || !ParseInteger(FText, false, Magnitude, Negative))
        throw EJsonError("Value is not a UInt64");
    return Magnitude;
}

void TJsonNode::SetAsUInt64(uint64_t Value)
{
    if (FKind != TJsonNodeKind::jkNumber) throw EJsonError("Value is not a number");
    // Decimal digits are always a valid JSON number, so no check is needed. GetAsInt64 will refuse
    // values above INT64_MAX.
    FText = std::to_string(Value);
}

void TJsonNode::SetAsFloat(double Value)
{
    if (FKind != TJsonNodeKind::jkNumber) throw EJsonError("Value is not a number");
    const std::string Text = platform::FloatToStrF(Value, platform::TFloatFormat::ffGeneral, 15, 0);
    // JSON has no spelling for infinity or NaN, so they fail here and the node keeps its old text.
    if (!IsJsonNumber(Text)) throw EJsonError("Value cannot be represented as a JSON number");
    FText = Text;
}

// ---- the document and its writer ---------------------------------------------------------------

TJsonDocument::~TJsonDocument() = default;

TJsonNode* TJsonDocument::NewRoot(TJsonNodeKind Kind)
{
    // Frees the previous tree, so pointers to its nodes are no longer valid. The returned pointer
    // is borrowed; the document keeps ownership.
    FRoot = std::make_unique<TJsonNode>(Kind);
    // Makes AddChild refuse this node, which would otherwise look free because it has no parent.
    FRoot->FIsRoot = true;
    return FRoot.get();
}

namespace {

// Depth is the level of Node itself, 0 for the root. With a two-space Indent, the 1 in {"a":[1]}
// is written at level 2, behind four spaces, and the closing bracket of its array at level 1.
void WriteValue(std::string& Out, const TJsonNode& Node, int Depth, bool Pretty, const std::string& Indent,
                const std::string& LineBreak)
{
    auto NewLine = [&](int Level) {
        Out += LineBreak;
        for (int i = 0; i < Level; ++i) Out += Indent;
    };
    switch (Node.Kind()) {
    case TJsonNodeKind::jkNull:
        Out += "null";
        return;
    case TJsonNodeKind::jkBoolean:
    case TJsonNodeKind::jkNumber:
        Out += Node.Text();
        return;
    case TJsonNodeKind::jkString:
        Out += QuoteJsonString(Node.Text());
        return;
    case TJsonNodeKind::jkArray:
    case TJsonNodeKind::jkObject:
        break;
    }
    const bool IsObject = Node.Kind() == TJsonNodeKind::jkObject;
    Out += IsObject ? '{' : '[';
    for (const TJsonNode* Child = Node.FirstChild(); Child; Child = Child->NextSibling()) {
        if (Child != Node.FirstChild()) Out += ',';
        if (Pretty) NewLine(Depth + 1);
        if (IsObject) {
            Out += QuoteJsonString(Child->Name());
            Out += Pretty ? ": " : ":";
        }
        WriteValue(Out, *Child, Depth + 1, Pretty, Indent, LineBreak);
    }
    // An empty container gets no line break, so it stays {} or [] even in pretty output.
    if (Pretty && Node.FirstChild()) NewLine(Depth);
    Out += IsObject ? '}' : ']';
}

} // namespace

std::string TJsonDocument::ToText(bool Pretty, const std::string& Indent, const std::string& LineBreak) const
{
    if (!FRoot) throw EJsonError("Document has no root value");
    std::string Out;
    WriteValue(Out, *FRoot, 0, Pretty, Indent, LineBreak);
    return Out;
}

void TJsonDocument::SaveToStream(platform::TStream* Stream, bool Pretty) const
{
    // The whole text is built before the stream is touched, so a string that cannot be quoted
    // throws with nothing written.
    const std::string Text = ToText(Pretty, "  ", "\n");
    WriteStreamBytes(Stream, TBytes(Text.begin(), Text.end()));
}

} // namespace tallyra

// ---- the reader --------------------------------------------------------------------------------

namespace tallyra {

// RFC 8259's grammar, one function per rule; positions in errors are 0-based byte offsets.
class TJsonReader {
public:
    explicit TJsonReader(std::string_view Text) : FText(Text) {}

    std::unique_ptr<TJsonNode> ReadText()
    {
        SkipWhitespace();
        // Tested here so that a blank text gets its own message and not the one for a value cut
        // short.
        if (AtEnd()) Fail("Empty JSON text");
        std::unique_ptr<TJsonNode> Root = ReadValue(0);
        SkipWhitespace();
        // For "1 2" this reports byte 2, the start of the second value.
        if (!AtEnd()) Fail("Unexpected data after the JSON value");
        return Root;
    }

private:
    [[noreturn]] void Fail(const char* Reason) const { Fail(Reason, FPos); }
    [[noreturn]] void Fail(const char* Reason, size_t At) const
    {
        throw EJsonError(Format("%s at byte %d", Reason, static_cast<int64_t>(At)));
    }

    bool AtEnd() const { return FPos >= FText.size(); }
    // Returns NUL at the end, and a real NUL in the text looks the same, so code that must tell
    // them apart asks AtEnd.
    char Peek() const { return AtEnd() ? '\0' : FText[FPos]; }

    void SkipWhitespace()
    {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) ++FPos;
    }

    void Expect(char C, const char* Reason)
    {
        if (AtEnd()) Fail("Unexpected end of JSON text");
        if (Peek() != C) Fail(Reason);
        ++FPos;
    }

    // FPos must be on the value's first character, with whitespace already skipped. Depth counts
    // the containers open around the value.
    std::unique_ptr<TJsonNode> ReadValue(int32_t Depth)
    {
        if (AtEnd()) Fail("Unexpected end of JSON text");
        switch (Peek()) {
        case '{':
            return ReadContainer(TJsonNodeKind::jkObject, Depth + 1);
        case '[':
            return ReadContainer(TJsonNodeKind::jkArray, Depth + 1);
        case '"': {
            auto Node = std::make_unique<TJsonNode>(TJsonNodeKind::jkString);
            Node->FText = ReadString();
            return Node;
        }
        case 't':
            return ReadLiteral("true", TJsonNodeKind::jkBoolean);
        case 'f':
            return ReadLiteral("false", TJsonNodeKind::jkBoolean);
        case 'n':
            return ReadLiteral("null", TJsonNodeKind::jkNull);
        default:
            break;
        }
        if (Peek() == '-' || (Peek() >= '0' && Peek() <= '9')) return ReadNumber();
        Fail("Unexpected character");
    }

    std::unique_ptr<TJsonNode> ReadLiteral(std::string_view Word, TJsonNodeKind Kind)
    {
        // substr stops at the end of the text, so a cut-off "tru" simply compares unequal. Letters
        // after the word are left for the caller to reject.
        if (FText.substr(FPos, Word.size()) != Word) Fail("Invalid literal");
        FPos += Word.size();
        auto Node = std::make_unique<TJsonNode>(Kind);
        if (Kind == TJsonNodeKind::jkBoolean) Node->FText = std::string(Word);
        return Node;
    }

    // RFC 8259, section 6: [ minus ] int [ frac ] [ exp ].
    std::unique_ptr<TJsonNode> ReadNumber()
    {
        const size_t Start = FPos;
        auto Digits = [&] {
            const size_t From = FPos;
            while (!AtEnd() && Peek() >= '0' && Peek() <= '9') ++FPos;
            if (FPos == From) Fail("Invalid number", Start);
        };
        if (Peek() == '-') ++FPos;
        // A zero ends the integer part. In "01" the 1 is left unread, and the caller reports it as
        // unexpected.
        if (Peek() == '0')
            ++FPos;
        else
            Digits();
        if (Peek() == '.') {
            ++FPos;
            Digits();
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++FPos;
            if (Peek() == '+' || Peek() == '-') ++FPos;
            Digits();
        }
        auto Node = std::make_unique<TJsonNode>(TJsonNodeKind::jkNumber);
        // The source spelling is kept, so a number too long for 64 bits or for a double survives
        // loading and saving unchanged.
        Node->FText = std::string(FText.substr(Start, FPos - Start));
        return Node;
    }

    std::unique_ptr<TJsonNode> ReadContainer(TJsonNodeKind Kind, int32_t Depth)
    {
        // Tested while FPos is still on the opening bracket, so the error points at it, and before
        // any recursion, which bounds the stack use.
        if (Depth > JsonMaxDepth) Fail("JSON nesting is too deep");
        const bool IsObject = Kind == TJsonNodeKind::jkObject;
        const char Close = IsObject ? '}' : ']';
        auto Node = std::make_unique<TJsonNode>(Kind);
        ++FPos;
        SkipWhitespace();
        // The one place where a container may close without a value before it. In "[1,]" the
        // bracket after the comma goes to ReadValue and is an unexpected character.
        if (!AtEnd() && Peek() == Close) {
            ++FPos;
            return Node;
        }
        for (;;) {
            std::string Name;
            if (IsObject) {
                SkipWhitespace();
                if (AtEnd()) Fail("Unexpected end of JSON text");
                if (Peek() != '"') Fail("Expected a member name");
                Name = ReadString();
                SkipWhitespace();
                Expect(':', "Expected ':' after a member name");
            }
            SkipWhitespace();
            // The child is complete before Link runs. If reading it fails, Node still owns the
            // earlier siblings and frees them as the exception passes.
            Link(*Node, std::move(Name), ReadValue(Depth));
            SkipWhitespace();
            if (AtEnd()) Fail("Unexpected end of JSON text");
            if (Peek() == Close) {
                ++FPos;
                return Node;
            }
            Expect(',', IsObject ? "Expected ',' or '}'" : "Expected ',' or ']'");
        }
    }

    // The model's own adding refuses empty member names, which JSON allows.
    static void Link(TJsonNode& Parent, std::string Name, std::unique_ptr<TJsonNode> Child)
    {
        // From here the parent's child list owns the node, and its destructor deletes it. The
        // checks of AddChild are not needed, as a node just parsed has no parent and cannot
        // contain Parent.
        TJsonNode* Node = Child.release();
        Node->FName = std::move(Name);
        Node->FParent = &Parent;
        Node->FPrevSibling = Parent.FLastChild;
        if (Parent.FLastChild)
            Parent.FLastChild->FNextSibling = Node;
        else
            Parent.FFirstChild = Node;
        Parent.FLastChild = Node;
        ++Parent.FCount;
    }

    int32_t ReadHex4()
    {
        int32_t Value = 0;
        // FPos moves along with i, so an error names the exact bad digit. At the end of the text
        // Peek gives NUL, which matches no range and reaches the last branch.
        for (int i = 0; i < 4; ++i, ++FPos) {
            const char C = Peek();
            int32_t Digit;
            if (C >= '0' && C <= '9')
                Digit = C - '0';
            else if (C >= 'a' && C <= 'f')
                Digit = C - 'a' + 10;
            else if (C >= 'A' && C <= 'F')
                Digit = C - 'A' + 10;
            else
                Fail(AtEnd() ? "Unexpected end of JSON text" : "Invalid \\u escape");
            Value = Value * 16 + Digit;
        }
        return Value;
    }

    // 0xE9 becomes C3 A9. Surrogates do not arrive here, because ReadUnicodeEscape replaces
    // unpaired ones.
    static void AppendUtf8(std::string& Out, char32_t C)
    {
        if (C < 0x80) {
            Out += static_cast<char>(C);
        } else if (C < 0x800) {
            Out += static_cast<char>(0xC0 | (C >> 6));
            Out += static_cast<char>(0x80 | (C & 0x3F));
        } else if (C < 0x10000) {
            Out += static_cast<char>(0xE0 | (C >> 12));
            Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
            Out += static_cast<char>(0x80 | (C & 0x3F));
        } else {
            AppendCodePoint(Out, C);
        }
    }

    // After the backslash and the "u": one escape, or the pair of a high and a low surrogate.
    char32_t ReadUnicodeEscape()
    {
        const int32_t First = ReadHex4();
        if (First < 0xD800 || First > 0xDFFF) return static_cast<char32_t>(First);
        // A low surrogate in first place fails this test and goes straight to the replacement.
        if (First <= 0xDBFF && FText.substr(FPos, 2) == "\\u") {
            const size_t Back = FPos;
            FPos += 2;
            const int32_t Second = ReadHex4();
            if (Second >= 0xDC00 && Second <= 0xDFFF)
                return static_cast<char32_t>(0x10000 + ((First - 0xD800) << 10) + (Second - 0xDC00));
            FPos = Back; // the next escape stands on its own
        }
        return 0xFFFD;
    }

    // RFC 8259, section 7; FPos is at the opening quote.
    std::string ReadString()
    {
        std::string Out;
        ++FPos;
        for (;;) {
            if (AtEnd()) Fail("Unterminated string");
            const uint8_t C = static_cast<uint8_t>(FText[FPos]);
            if (C == '"') {
                ++FPos;
                return Out;
            }
            // Raw line breaks and tabs are refused inside a string and must be escaped.
            if (C < 0x20) Fail("Control character in a string");
            if (C == '\\') {
                // Keeps the position of the backslash, because FPos is already past the letter
                // when an unknown escape is reported.
                const size_t Start = FPos++;
                if (AtEnd()) Fail("Unterminated string");
                // Steps over the letter as well, so for "u" FPos is on the first hex digit, where
                // ReadHex4 starts.
                switch (FText[FPos++]) {
                case '"':
                    Out += '"';
                    break;
                case '\\':
                    Out += '\\';
                    break;
                case '/':
                    Out += '/';
                    break;
                case 'b':
                    Out += '\b';
                    break;
                case 'f':
                    Out += '\f';
                    break;
                case 'n':
                    Out += '\n';
                    break;
                case 'r':
                    Out += '\r';
                    break;
                case 't':
                    Out += '\t';
                    break;
                case 'u':
                    AppendUtf8(Out, ReadUnicodeEscape());
                    break;
                default:
                    Fail("Invalid escape", Start);
                }
                continue;
            }
            // Copies one whole character at a time after checking it, so a surrogate encoded
            // directly as bytes is an error here, unlike an escaped one.
            const size_t Len = SequenceAt(FText, FPos);
            if (Len == 0) Fail("Invalid UTF-8");
            Out.append(FText.substr(FPos, Len));
            FPos += Len;
        }
    }

    // Only a view: the text must outlive the reader. The nodes hold their own copies.
    std::string_view FText;
    size_t FPos = 0;
};

void TJsonDocument::LoadFromText(std::string_view Text)
{
    // FRoot is replaced only once ReadText has returned, so a failed load leaves the previous tree
    // in place.
    FRoot = TJsonReader(Text).ReadText();
    FRoot->FIsRoot = true;
}

void TJsonDocument::LoadFromBytes(const uint8_t* Data, size_t Size)
{
    // A byte-order mark is not skipped; its first byte is reported as an unexpected character at
    // byte 0.
    LoadFromText(std::string_view(reinterpret_cast<const char*>(Data), Size));
}

} // namespace tallyra

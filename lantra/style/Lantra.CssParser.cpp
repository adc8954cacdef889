/*
 * Turns CSS tokens into rules, declarations and nested component values, and supplies the list
 * helpers that work on the result. One recursive parser reads a borrowed span, a list it may
 * empty, or a source that scans on demand; the free functions and the rule reader choose which.
 * Rules and declarations are assembled from component values, which gather on one shared stack
 * until the list they belong to is complete. The remaining functions group, thin, trim, split,
 * clone, validate and cut token lists.
 */
#include "Lantra.CssParser.h"

#include "Lantra.Types.h"

namespace lantra {

namespace {

// Blocks and functions nest at most this deep; deeper input is skipped (hostile input).
constexpr int MaxDepth = 256;

// Reading is a cursor with one token of pushback: a method looks at a token with Next(), then
// either takes it or calls Back() so that the method it delegates to reads it again.
class TLantraCssParser {
public:
    explicit TLantraCssParser(TLantraCssTokenSpan Tokens) : FTokens(Tokens) {}
    // Over a list the caller gives up: tokens move into the result instead of being copied.
    explicit TLantraCssParser(TLantraCssTokenList& Owned) : FTokens(Owned), FOwned(&Owned) {}
    // Over tokens scanned as they are needed: a token not taken is gone after the next Next().
    explicit TLantraCssParser(TLantraCssTokenSource& Source) : FSource(&Source) {}

    // Returns null at the end. The index still advances there, so a Back() after it stays
    // balanced: with 3 tokens it goes from 3 to 4 and back to 3.
    const TLantraCssToken* Next()
    {
        if (FSource) {
            // A pushed-back token is answered again without touching the source; otherwise
            // assigning FLast frees the previous token, and pointers to it die.
            if (FBacked)
                FBacked = false;
            else
                FLast = FSource->Next();
            return FLast.get();
        }
        return FIndex < FTokens.size() ? FTokens[FIndex++].get() : (++FIndex, nullptr);
    }
    // Over a source this really reads the token and marks it as pushed back, so the following
    // Next() answers the same pointer.
    const TLantraCssToken* Peek()
    {
        if (FSource) {
            const TLantraCssToken* T = Next();
            FBacked = true;
            return T;
        }
        return FIndex < FTokens.size() ? FTokens[FIndex].get() : nullptr;
    }
    // Over a source there is one step of pushback; a second call in a row changes nothing.
    void Back()
    {
        if (FSource)
            FBacked = true;
        else
            --FIndex;
    }
    // Lets callers switch on the kind without a null test. A delimiter's kind is its character,
    // hence the comparisons with ';' and '&' further down.
    static int32_t KindOf(const TLantraCssToken* T) { return T ? T->Kind : ctEof; }

    TLantraCssRawRuleList ConsumeListOfRules(bool TopLevel);
    // The next rule of the list, null at its end.
    TLantraCssRawRulePtr ConsumeNextRule(bool TopLevel);
    TLantraCssRawRulePtr ConsumeAtRule();
    TLantraCssRawRulePtr ConsumeQualifiedRule();
    TLantraCssTokenPtr ConsumeComponentValue();
    void ConsumeDeclarations(TLantraCssRawDeclarationList& Decls, TLantraCssRawRuleList& Rules);

private:
    TLantraCssTokenSpan FTokens;
    // Null when the tokens are merely borrowed. Otherwise it is the list FTokens views; entries
    // are moved out of it but its size stays, so the span remains valid.
    TLantraCssTokenList* FOwned = nullptr;
    // The next entry to read. It can run past the size, because Next() counts on at the end.
    size_t FIndex = 0;
    TLantraCssTokenSource* FSource = nullptr;
    TLantraCssTokenPtr FLast;
    // True when FLast is to be answered again by the next Next().
    bool FBacked = false;
    // Counts the blocks and functions entered through ConsumeComponentValue; a rule's own block is
    // read directly and is not counted.
    int FDepth = 0;
    // Component values of the lists being read, innermost last: each list is moved out whole at its
    // end, so it takes one allocation rather than one per doubling.
    TLantraCssTokenList FPending;

    // Moves the entries from Mark upwards to Target and drops the stack back to Mark. If an outer
    // list has pushed 2 values and an inner one 3 more, the inner Mark is 2: entries 2 to 4 move
    // out and the outer 2 stay.
    void TakePending(size_t Mark, TLantraCssTokenList& Target)
    {
        Target.reserve(Target.size() + (FPending.size() - Mark));
        for (size_t i = Mark; i < FPending.size(); ++i) Target.push_back(std::move(FPending[i]));
        FPending.resize(Mark);
    }

    // The token Next() answered last, for the result. A moved-out entry is never read again: the
    // parser only goes back over tokens it has not taken.
    TLantraCssTokenPtr TakeLast()
    {
        // FLast is null afterwards, so this must directly follow a Next() that answered a token,
        // with no Back() after it.
        if (FSource) return std::move(FLast);
        // Next() has already stepped past the token, hence the minus one. Borrowed tokens belong
        // to the caller and are deep-copied.
        return FOwned ? std::move((*FOwned)[FIndex - 1]) : CloneToken(FTokens[FIndex - 1].get());
    }

    TLantraCssTokenPtr ConsumeSimpleBlock(char Opener);
    TLantraCssTokenPtr ConsumeFunction(const std::string& Name);
    void SkipBalanced(char Opener);
};

// Matches raw brackets. A block that is already grouped has a kind of its own and passes through
// as a single token.
bool IsOpener(const TLantraCssToken* T)
{
    return T && (T->IsDelim('(') || T->IsDelim('[') || T->IsDelim('{'));
}

// CSS Syntax 3, 5.4.1 consume a list of rules.
TLantraCssRawRuleList TLantraCssParser::ConsumeListOfRules(bool TopLevel)
{
    TLantraCssRawRuleList Rules;
    while (TLantraCssRawRulePtr R = ConsumeNextRule(TopLevel)) Rules.push_back(std::move(R));
    return Rules;
}

TLantraCssRawRulePtr TLantraCssParser::ConsumeNextRule(bool TopLevel)
{
    while (true) {
        const TLantraCssToken* T = Next();
        const int32_t K = KindOf(T);
        if (K == ctWhitespace) continue;
        if (K == ctEof) return nullptr;
        if (K == ctAtKeyword) {
            // ConsumeAtRule reads the keyword itself to get the name.
            Back();
            return ConsumeAtRule();
        }
        // Inside a block these tokens are not skipped but begin the prelude of a qualified rule.
        if ((K == ctCdo || K == ctCdc) && TopLevel) continue;
        Back();
        // Null only at the end: a rule cut off before its block.
        return ConsumeQualifiedRule();
    }
}

// CSS Syntax 3, 5.4.2 consume an at-rule.
TLantraCssRawRulePtr TLantraCssParser::ConsumeAtRule()
{
    auto Rule = std::make_unique<TLantraCssRawRule>();
    Rule->IsAtRule = true;
    // Relies on the caller having made sure that the next token is the at-keyword; there is no
    // null test.
    Rule->Name = Next()->Text;
    const size_t Mark = FPending.size();
    while (true) {
        const TLantraCssToken* T = Next();
        // A semicolon or the end of input finishes the rule without a block, and it is still
        // returned, unlike a qualified rule.
        if (!T || T->IsDelim(';')) break;
        if (T->IsDelim('{')) {
            Rule->Block = ConsumeSimpleBlock('{');
            break;
        }
        // In grouped input the block arrives as one finished token and is taken whole.
        if (T->Kind == ctCurlyBlock) {
            Rule->Block = TakeLast();
            break;
        }
        Back();
        FPending.push_back(ConsumeComponentValue());
    }
    // Reading the block in between does no harm to the prelude: each nested list leaves the stack
    // at the height it found.
    TakePending(Mark, Rule->Prelude);
    return Rule;
}

// CSS Syntax 3, 5.4.3 consume a qualified rule; a rule cut off before its block is dropped.
TLantraCssRawRulePtr TLantraCssParser::ConsumeQualifiedRule()
{
    auto Rule = std::make_unique<TLantraCssRawRule>();
    const size_t Mark = FPending.size();
    while (true) {
        const TLantraCssToken* T = Next();
        if (!T) {
            // The abandoned prelude must leave the stack, or its tokens would end up in the list
            // being read around this rule.
            FPending.resize(Mark);
            return nullptr;
        }
        if (T->IsDelim('{')) {
            TakePending(Mark, Rule->Prelude);
            Rule->Block = ConsumeSimpleBlock('{');
            return Rule;
        }
        if (T->Kind == ctCurlyBlock) {
            TakePending(Mark, Rule->Prelude);
            Rule->Block = TakeLast();
            return Rule;
        }
        Back();
        // A semicolon is no terminator here: in "a; b {}" it becomes part of the prelude.
        FPending.push_back(ConsumeComponentValue());
    }
}

// CSS Syntax 3, 5.4.7 consume a component value, bounded in depth.
TLantraCssTokenPtr TLantraCssParser::ConsumeComponentValue()
{
    // Null means the end of input, which callers use as their loop condition. An unmatched closing
    // bracket comes back as an ordinary token.
    const TLantraCssToken* T = Next();
    if (!T) return nullptr;
    if (IsOpener(T) || T->Kind == ctFunction) {
        const char Opener = T->Kind == ctFunction ? '(' : static_cast<char>(T->Kind);
        // With 300 nested "(" the first 256 are entered and the 257th is skipped to its closer,
        // leaving an empty block in its place; what follows that closer is still read.
        if (FDepth < MaxDepth) {
            ++FDepth;
            TLantraCssTokenPtr R = T->Kind == ctFunction ? ConsumeFunction(T->Text) : ConsumeSimpleBlock(Opener);
            --FDepth;
            return R;
        }
        // T does not outlive the skip over tokens scanned as needed.
        TLantraCssTokenPtr Skipped = T->Kind == ctFunction ? std::make_unique<TLantraCssToken>(ctFunctionValue, T->Text)
                                                           : std::make_unique<TLantraCssToken>(BlockKindOf(Opener));
        SkipBalanced(Opener);
        return Skipped;
    }
    return TakeLast();
}

// CSS Syntax 3, 5.4.8 consume a simple block.
TLantraCssTokenPtr TLantraCssParser::ConsumeSimpleBlock(char Opener)
{
    auto Block = std::make_unique<TLantraCssToken>(BlockKindOf(Opener));
    const char Closer = ClosingBracketOf(Opener);
    const size_t Mark = FPending.size();
    while (true) {
        const TLantraCssToken* T = Next();
        // Just the matching closer or the end of input finishes the block; in "( ] )" the "]"
        // becomes a child.
        if (!T || T->IsDelim(Closer)) break;
        Back();
        FPending.push_back(ConsumeComponentValue());
    }
    TakePending(Mark, Block->Children);
    return Block;
}

// CSS Syntax 3, 5.4.9 consume a function.
TLantraCssTokenPtr TLantraCssParser::ConsumeFunction(const std::string& Name)
{
    // Name refers to text inside the token last read, which the next read may free, so it is used
    // before the loop starts.
    auto F = std::make_unique<TLantraCssToken>(ctFunctionValue, Name);
    const size_t Mark = FPending.size();
    while (true) {
        const TLantraCssToken* T = Next();
        if (!T || T->IsDelim(')')) break;
        Back();
        FPending.push_back(ConsumeComponentValue());
    }
    TakePending(Mark, F->Children);
    return F;
}

// Called with the opener already read. It keeps the awaited closers in a vector instead of
// recursing, so the depth of the input does not use up the call stack. A closer that is not the
// awaited one is ignored: after "(", the input "[ ) ] )" ends at the last ")".
void TLantraCssParser::SkipBalanced(char Opener)
{
    std::vector<char> Expected;
    Expected.reserve(16);
    Expected.push_back(ClosingBracketOf(Opener));
    while (!Expected.empty()) {
        const TLantraCssToken* T = Next();
        if (!T) return;
        if (T->Kind == ctFunction)
            Expected.push_back(')');
        else if (IsOpener(T))
            Expected.push_back(ClosingBracketOf(static_cast<char>(T->Kind)));
        else if ((T->IsDelim(')') || T->IsDelim(']') || T->IsDelim('}')) && T->Kind == Expected.back())
            Expected.pop_back();
    }
}

// CSS Syntax 3, 5.4.6 consume a declaration, from a list that starts with an identifier.
TLantraCssRawDeclaration ConsumeDeclaration(TLantraCssTokenList& Tokens)
{
    TLantraCssRawDeclaration D;
    const std::string& Raw = Tokens[0]->Text;
    // Custom property names are case-sensitive and stay as written; others are lower-cased. The
    // name is a copy, since Raw's token is erased below.
    D.Name = Raw.size() >= 2 && Raw[0] == '-' && Raw[1] == '-' ? Raw : LowerCaseAscii(Raw);
    size_t i = 1;
    SkipWhitespace(Tokens, i);
    if (i >= Tokens.size() || !Tokens[i]->IsDelim(':')) {
        // An empty name tells the caller that this was no declaration.
        D.Name.clear();
        return D;
    }
    ++i;
    SkipWhitespace(Tokens, i);
    // For "color : red" the index is 4 here, so the name, the colon and both spaces go and "red"
    // is left. Nothing after the colon gives a declaration with an empty value.
    Tokens.erase(Tokens.begin(), Tokens.begin() + static_cast<std::ptrdiff_t>(i));
    D.Value = std::move(Tokens);
    TrimWhitespace(D.Value);
    // The flag takes two tokens, "!" and the word, so a shorter value cannot hold it.
    if (D.Value.size() > 1) {
        const TLantraCssToken& Last = *D.Value.back();
        if (Last.Kind == ctIdent && Last.Text.size() == 9 && SameTextAscii(Last.Text, "important")) {
            // Signed, so that the backward scan can stop at -1. For "red ! important" it starts at
            // 3 and stops at the "!" at 2; without a "!" the word stays part of the value.
            int64_t j = static_cast<int64_t>(D.Value.size()) - 2;
            while (j >= 0 && D.Value[j]->Kind == ctWhitespace) --j;
            if (j >= 0 && D.Value[j]->IsDelim('!')) {
                D.Value.erase(D.Value.begin() + j, D.Value.end());
                D.Important = true;
                // The space that stood before the "!" is now at the end of the value.
                TrimWhitespace(D.Value);
            }
        }
    }
    return D;
}

// CSS Syntax 3, 5.4.5 consume a list of declarations, with nested "&" rules.
void TLantraCssParser::ConsumeDeclarations(TLantraCssRawDeclarationList& Decls, TLantraCssRawRuleList& Rules)
{
    while (true) {
        const TLantraCssToken* T = Next();
        const int32_t K = KindOf(T);
        if (K == ctEof) return;
        if (K == ctWhitespace || K == ';') continue;
        if (K == '&') {
            Back();
            // Null here means the input ended before a block, and the rule is dropped.
            if (TLantraCssRawRulePtr R = ConsumeQualifiedRule()) Rules.push_back(std::move(R));
            continue;
        }
        if (K == ctAtKeyword) {
            Back();
            Rules.push_back(ConsumeAtRule());
            continue;
        }
        if (K == ctIdent) {
            // The declaration runs to the next semicolon at this level; one inside brackets
            // belongs to a component value and does not end it.
            const size_t Mark = FPending.size();
            FPending.push_back(TakeLast());
            while (Peek() && !Peek()->IsDelim(';')) FPending.push_back(ConsumeComponentValue());
            TLantraCssTokenList Temp;
            TakePending(Mark, Temp);
            TLantraCssRawDeclaration D = ConsumeDeclaration(Temp);
            if (!D.Name.empty()) Decls.push_back(std::move(D));
            continue;
        }
        // Anything else cannot start a declaration: component values are read and discarded up to
        // the next semicolon, so "*a: 1; color: red" still yields the color.
        Back();
        while (Peek() && !Peek()->IsDelim(';')) ConsumeComponentValue();
    }
}

} // namespace

// Leaves the caller's tokens untouched; the result holds copies.
TLantraCssRawRuleList ParseListOfRules(TLantraCssTokenSpan Tokens, bool TopLevel)
{
    TLantraCssParser P(Tokens);
    return P.ConsumeListOfRules(TopLevel);
}

// Afterwards the list has its old size but null entries where tokens were moved out, so it must
// not be read.
TLantraCssRawRuleList ParseListOfRules(TLantraCssTokenList&& Tokens, bool TopLevel)
{
    TLantraCssParser P(Tokens);
    return P.ConsumeListOfRules(TopLevel);
}

struct TLantraCssRuleReader::TState {
    // Declared before Parser, which keeps its address: members are built in this order and
    // destroyed in reverse.
    TLantraCssTokenSource Source;
    TLantraCssParser Parser;
    explicit TState(std::string_view Text) : Source(Text), Parser(Source) {}
};

TLantraCssRuleReader::TLantraCssRuleReader(std::string_view Text, bool TopLevel)
    : FState(std::make_unique<TState>(Text)), FTopLevel(TopLevel)
{}

// Defined here because destroying the unique_ptr needs the complete TState.
TLantraCssRuleReader::~TLantraCssRuleReader() = default;

TLantraCssRawRulePtr TLantraCssRuleReader::Next()
{
    return FState->Parser.ConsumeNextRule(FTopLevel);
}

void ParseListOfDeclarations(TLantraCssTokenSpan Tokens, TLantraCssRawDeclarationList& Declarations,
                             TLantraCssRawRuleList& Rules)
{
    TLantraCssParser P(Tokens);
    P.ConsumeDeclarations(Declarations, Rules);
}

void ParseListOfDeclarations(TLantraCssTokenList&& Tokens, TLantraCssRawDeclarationList& Declarations,
                             TLantraCssRawRuleList& Rules)
{
    TLantraCssParser P(Tokens);
    P.ConsumeDeclarations(Declarations, Rules);
}

TLantraCssTokenList TokenizeNormalized(std::string_view Text, int Flags, const TLantraKeepWhitespace& Keep)
{
    TLantraCssTokenList L = Tokenize(Text);
    NormalizeTokens(L, Flags, Keep);
    return L;
}

TLantraCssTokenList& NormalizeTokens(TLantraCssTokenList& Tokens, int Flags, const TLantraKeepWhitespace& Keep)
{
    // Grouping goes first, so that whitespace inside brackets is handled within its own block and
    // Keep sees whole blocks as neighbours.
    if (Flags & ntGroup) GroupComponentValues(Tokens);
    if (Flags & ntRemoveWhitespace) RemoveWhitespace(Tokens, Keep);
    return Tokens;
}

void GroupComponentValues(TLantraCssTokenList& Tokens)
{
    TLantraCssTokenList Grouped;
    {
        // The parser views Tokens, so the result is built in a separate list and assigned once the
        // parser is gone.
        TLantraCssParser P(Tokens);
        while (TLantraCssTokenPtr T = P.ConsumeComponentValue()) Grouped.push_back(std::move(T));
    }
    Tokens = std::move(Grouped);
}

void RemoveWhitespace(TLantraCssTokenList& Tokens, const TLantraKeepWhitespace& Keep)
{
    for (auto& T : Tokens)
        if (T->IsBlock()) RemoveWhitespace(T->Children, Keep);
    // With no callback neighbours do not matter, and whitespace is removed outright.
    if (!Keep) {
        std::erase_if(Tokens, [](const TLantraCssTokenPtr& T) { return T->Kind == ctWhitespace; });
        return;
    }
    // A whitespace token's left neighbour: up to 50 entries the last token kept so far (the list is
    // thinned from the front), in a longer list the entry before it as the list was. The dropped
    // tokens live on in Tokens until the end, so Before always points at a live token.
    const bool Thinned = Tokens.size() <= 50;
    TLantraCssTokenList Kept;
    Kept.reserve(Tokens.size());
    const TLantraCssToken* Before = nullptr;
    for (size_t i = 0; i < Tokens.size(); ++i) {
        const TLantraCssToken* T = Tokens[i].get();
        // The entry that follows in the original list, which may itself be whitespace.
        const TLantraCssToken* After = i + 1 < Tokens.size() ? Tokens[i + 1].get() : nullptr;
        const bool Stays = T->Kind != ctWhitespace || (Keep && Keep(Before, After));
        if (Stays) Kept.push_back(std::move(Tokens[i]));
        // Take "a", two spaces, "b", with the first space dropped: for the second space Before is
        // "a" in a short list but the first space in a long one. Moving the owner into Kept does
        // not move the token, so T stays valid.
        if (Stays || !Thinned) Before = T;
    }
    Tokens = std::move(Kept);
}

// Works on the outer ends of this list; whitespace inside blocks stays.
void TrimWhitespace(TLantraCssTokenList& Tokens)
{
    while (!Tokens.empty() && Tokens.back()->Kind == ctWhitespace) Tokens.pop_back();
    size_t i = 0;
    while (i < Tokens.size() && Tokens[i]->Kind == ctWhitespace) ++i;
    Tokens.erase(Tokens.begin(), Tokens.begin() + static_cast<std::ptrdiff_t>(i));
}

// Gives one piece more than there are commas, empty ones included: "a,,b" gives three and an empty
// list gives one. The pieces are views into the caller's tokens and must not outlive them. Commas
// inside grouped blocks do not split.
std::vector<TLantraCssTokenSpan> SplitByComma(TLantraCssTokenSpan Tokens)
{
    std::vector<TLantraCssTokenSpan> Pieces;
    size_t Start = 0;
    for (size_t i = 0; i < Tokens.size(); ++i) {
        if (Tokens[i]->IsDelim(',')) {
            Pieces.push_back(Tokens.subspan(Start, i - Start));
            Start = i + 1;
        }
    }
    Pieces.push_back(Tokens.subspan(Start));
    return Pieces;
}

// Copies the whole tree below the token, so the clone shares no children with it.
TLantraCssTokenPtr CloneToken(const TLantraCssToken* T)
{
    if (!T) return nullptr;
    auto C = std::make_unique<TLantraCssToken>(T->Kind, T->Number, T->NumberIsReal, T->Text);
    C->HashIsId = T->HashIsId;
    C->Source = T->Source;
    CloneTokens(T->Children, C->Children);
    return C;
}

// Appends to Target. Source must not view Target itself, as reserving may move its storage.
void CloneTokens(TLantraCssTokenSpan Source, TLantraCssTokenList& Target)
{
    Target.reserve(Target.size() + Source.size());
    for (const auto& T : Source) Target.push_back(CloneToken(T.get()));
}

TLantraCssTokenList CloneTokens(TLantraCssTokenSpan Source)
{
    TLantraCssTokenList L;
    CloneTokens(Source, L);
    return L;
}

namespace {

// Grouping consumes matched closers, so one left in a grouped list has no opener.
bool IsStrayCloser(const TLantraCssToken& T)
{
    return T.IsDelim(')') || T.IsDelim(']') || T.IsDelim('}');
}

} // namespace

bool IsValidComponentList(TLantraCssTokenSpan Tokens)
{
    // Applies to nested lists as well, so a block without children makes the list around it
    // invalid.
    if (Tokens.empty()) return false;
    for (const auto& T : Tokens) {
        if (IsStrayCloser(*T) || T->Kind == ctBadString || T->Kind == ctBadUrl) return false;
        if (T->IsBlock() && !IsValidComponentList(T->Children)) return false;
    }
    return true;
}

// "!" and ";" are refused at this level but allowed inside blocks, whose contents go through
// IsValidComponentList. A Start at or past the end is invalid too.
bool IsValidDeclarationValue(TLantraCssTokenSpan Tokens, size_t Start)
{
    if (Start >= Tokens.size()) return false;
    for (size_t i = Start; i < Tokens.size(); ++i) {
        const TLantraCssToken& T = *Tokens[i];
        if (T.IsDelim('!') || T.IsDelim(';') || IsStrayCloser(T) || T.Kind == ctBadString || T.Kind == ctBadUrl)
            return false;
        if (T.IsBlock() && !IsValidComponentList(T.Children)) return false;
    }
    return true;
}

// Tells whether it moved Index, which may end up equal to the size.
bool SkipWhitespace(TLantraCssTokenSpan Tokens, size_t& Index)
{
    const size_t Start = Index;
    while (Index < Tokens.size() && Tokens[Index]->Kind == ctWhitespace) ++Index;
    return Index != Start;
}

const TLantraCssToken* ListItemOrNil(TLantraCssTokenSpan Tokens, int64_t Index)
{
    // Negative indexes count from the end: of 3 tokens, -1 is the last, and -4 is still negative
    // after the addition and gives null.
    if (Index < 0) Index += static_cast<int64_t>(Tokens.size());
    if (Index < 0 || Index >= static_cast<int64_t>(Tokens.size())) return nullptr;
    return Tokens[static_cast<size_t>(Index)].get();
}

void DeleteRange(TLantraCssTokenList& Tokens, int64_t Start, int64_t Count)
{
    const int64_t N = static_cast<int64_t>(Tokens.size());
    if (Start < 0) Start += N;
    if (Start < 0 || Start >= N || Count <= 0) return;
    // Compares with what is left rather than adding Start and Count, which could overflow. With 4
    // tokens, Start -2 and Count 5, it deletes the last 2.
    if (Count > N - Start) Count = N - Start;
    Tokens.erase(Tokens.begin() + Start, Tokens.begin() + Start + Count);
}

} // namespace lantra

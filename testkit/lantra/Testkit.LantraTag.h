#pragma once
// A small tag element for tests: the matching operations the element classes provide, enough to
// run selectors, counters and style computation on hand-built trees.

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Lantra.CssCompute.h"
#include "Lantra.CssProperties.h"
#include "Lantra.CssSelector.h"
#include "Lantra.Document.h"
#include "Lantra.Element.h"
#include "Lantra.StringId.h"
#include "Lantra.Style.h"
#include "Lantra.Types.h"

namespace lantra::test {

class TTestTag : public TLantraElement {
public:
    TTestTag(TLantraDocument* Doc, const std::string& Tag) : TLantraElement(Doc), FTag(Tag), FStyle(std::make_unique<TLantraStyle>()) {}

    bool Replaced = false;
    std::set<int32_t> Pseudo;

    bool AppendChild(TLantraElement* Child) override
    {
        Child->SetParent(this);
        ChildList().push_back(Child);
        return true;
    }
    bool InsertChildBefore(TLantraElement* Child, TLantraElement* Before) override
    {
        auto& L = ChildList();
        auto It = std::find(L.begin(), L.end(), Before);
        Child->SetParent(this);
        L.insert(It, Child);
        return true;
    }
    int32_t TagId() const override { return FTag.empty() ? -1 : StringIdOf(FTag); }
    std::string TagName() const override { return FTag; }
    int32_t IdAtom() const override
    {
        const auto It = FAttrs.find("id");
        return It == FAttrs.end() ? -1 : InternStringId(It->second);
    }
    void SetAttr(const std::string& Name, const std::string& Value) override { FAttrs[Name] = Value; }
    std::string GetAttr(const std::string& Name, const std::string& Default) const override
    {
        const auto It = FAttrs.find(Name);
        return It == FAttrs.end() ? Default : It->second;
    }
    bool IsReplaced() const override { return Replaced; }
    TLantraStyle* DeclaredStyle() const override { return FStyle.get(); }
    bool SetPseudoClass(int32_t Id, bool Add) override { return Add ? Pseudo.insert(Id).second : Pseudo.erase(Id) > 0; }
    void GetText(std::string& Text) const override
    {
        for (const TLantraElement* C : Children()) C->GetText(Text);
    }

    int32_t Select(const TLantraCssSelector& S, bool Eval) override
    {
        int32_t R = SelectCompound(*S.Compound, Eval);
        if (R == 0 || !S.Left) return R;
        TLantraElement* P = Parent();
        if (!P) return 0;
        bool Flag = false;
        TLantraElement* Found = nullptr;
        switch (S.Combinator) {
        case 32: Found = FindAncestor(*S.Left, Eval, &Flag); break;
        case 62: {
            const int32_t M = P->Select(*S.Left, Eval);
            if (M) { Found = P; Flag = (M & 2) != 0; }
            break;
        }
        case 43: Found = P->FindAdjacentSibling(this, *S.Left, Eval, &Flag); break;
        case 126: Found = P->FindSibling(this, *S.Left, Eval, &Flag); break;
        default: return 0;
        }
        if (!Found) return 0;
        return Flag ? (R | 2) : R;
    }

    TLantraElement* FindAncestor(const TLantraCssSelector& S, bool Eval, bool* Flag) override
    {
        for (TLantraElement* E = Parent(); E; E = E->Parent()) {
            const int32_t M = E->Select(S, Eval);
            if (M) {
                if (Flag) *Flag = (M & 2) != 0;
                return E;
            }
        }
        return nullptr;
    }
    TLantraElement* FindAdjacentSibling(TLantraElement* Child, const TLantraCssSelector& S, bool Eval, bool* Flag) override
    {
        TLantraElement* Prev = nullptr;
        for (TLantraElement* C : Children()) {
            if (C == Child) break;
            if (!C->IsText()) Prev = C;
        }
        if (!Prev) return nullptr;
        const int32_t M = Prev->Select(S, Eval);
        if (!M) return nullptr;
        if (Flag) *Flag = (M & 2) != 0;
        return Prev;
    }
    TLantraElement* FindSibling(TLantraElement* Child, const TLantraCssSelector& S, bool Eval, bool* Flag) override
    {
        for (TLantraElement* C : Children()) {
            if (C == Child) break;
            if (C->IsText()) continue;
            const int32_t M = C->Select(S, Eval);
            if (M) {
                if (Flag) *Flag = (M & 2) != 0;
                return C;
            }
        }
        return nullptr;
    }

    int32_t SelectCompound(const TLantraCompoundSelector& C, bool Eval) override
    {
        if (C.Tag != LantraUniversalId && C.Tag != TagId()) return 0;
        int32_t R = 1;
        for (const auto& A : C.Simple) {
            switch (A->Kind) {
            case skClass: {
                if (!HasClass(A->Value)) return 0;
                break;
            }
            case skId:
                if (GetAttr("id", "\x01") != A->Value) return 0;
                break;
            case skAttribute:
                if (!MatchAttribute(*A)) return 0;
                break;
            case skPseudoElement:
                R |= A->Name == lsid_before ? 0x10 : 0x20;
                break;
            case skPseudoClass:
                if (!Eval) {
                    R |= 2;
                    break;
                }
                if (!MatchPseudoClass(*A)) return 0;
                break;
            }
        }
        return R;
    }

private:
    std::string FTag;
    std::map<std::string, std::string> FAttrs;
    std::unique_ptr<TLantraStyle> FStyle;

    bool HasClass(const std::string& Name) const
    {
        std::vector<std::string> Words;
        SplitQuoted(GetAttr("class", ""), Words, WhiteSpaceChars, "", "");
        return std::find(Words.begin(), Words.end(), Name) != Words.end();
    }

    bool MatchAttribute(const TLantraAttrSelector& A) const
    {
        const auto It = FAttrs.find(StringIdName(A.Name));
        if (It == FAttrs.end()) return false;
        const std::string V = A.CaseInsensitive ? LowerCaseAscii(It->second) : It->second;
        const std::string& W = A.Value;
        switch (A.Op) {
        case 0: return true;
        case '=': return V == W;
        case '^': return !W.empty() && V.compare(0, W.size(), W) == 0;
        case '$': return !W.empty() && V.size() >= W.size() && V.compare(V.size() - W.size(), W.size(), W) == 0;
        case '*': return !W.empty() && V.find(W) != std::string::npos;
        case '|': return V == W || V.compare(0, W.size() + 1, W + "-") == 0;
        case '~': {
            std::vector<std::string> Words;
            SplitQuoted(V, Words, WhiteSpaceChars, "", "");
            return std::find(Words.begin(), Words.end(), W) != Words.end();
        }
        default: return false;
        }
    }

    std::vector<TLantraElement*> Siblings(bool OfType, const TLantraSelectorList* Of)
    {
        std::vector<TLantraElement*> R;
        if (!Parent()) return {this};
        for (TLantraElement* C : Parent()->Children()) {
            if (C->IsText() || C->TagId() == lsid__tag_before || C->TagId() == lsid__tag_after) continue;
            if (OfType && C->TagId() != TagId()) continue;
            if (Of && !Of->empty() && !C->SelectAny(*Of, true)) continue;
            R.push_back(C);
        }
        return R;
    }

    static bool NthMatches(int32_t A, int32_t B, int32_t Index)
    {
        if (A == 0) return Index == B;
        const int32_t D = Index - B;
        return D % A == 0 && D / A >= 0;
    }

    bool MatchPseudoClass(const TLantraAttrSelector& A)
    {
        const int32_t N = A.Name;
        if (N == lsid_root) return Parent() == nullptr;
        if (N == lsid_empty) return Children().empty();
        if (N == lsid_first_child || N == lsid_last_child || N == lsid_only_child || N == lsid_first_of_type ||
            N == lsid_last_of_type || N == lsid_only_of_type) {
            const bool OfType = N == lsid_first_of_type || N == lsid_last_of_type || N == lsid_only_of_type;
            const auto S = Siblings(OfType, nullptr);
            const bool First = !S.empty() && S.front() == this, Last = !S.empty() && S.back() == this;
            if (N == lsid_first_child || N == lsid_first_of_type) return First;
            if (N == lsid_last_child || N == lsid_last_of_type) return Last;
            return First && Last;
        }
        if (N == lsid_nth_child || N == lsid_nth_of_type || N == lsid_nth_last_child || N == lsid_nth_last_of_type) {
            const bool OfType = N == lsid_nth_of_type || N == lsid_nth_last_of_type;
            auto S = Siblings(OfType, A.Selectors.get());
            if (N == lsid_nth_last_child || N == lsid_nth_last_of_type) std::reverse(S.begin(), S.end());
            const auto It = std::find(S.begin(), S.end(), this);
            if (It == S.end()) return false;
            return NthMatches(A.NthA, A.NthB, static_cast<int32_t>(It - S.begin()) + 1);
        }
        if (N == lsid_is) return A.Selectors && SelectAny(*A.Selectors, true) != 0;
        if (N == lsid_not) return A.Selectors && SelectAny(*A.Selectors, true) == 0;
        if (N == lsid_lang) return GetAttr("lang", "") == A.Value;
        return Pseudo.count(N) > 0;
    }

public:
    int32_t SelectAny(const TLantraSelectorList& L, bool Eval) override
    {
        for (const auto& S : L)
            if (const int32_t M = Select(*S, Eval)) return M;
        return 0;
    }
};

class TTestText : public TLantraElement {
public:
    TTestText(TLantraDocument* Doc, std::string Text) : TLantraElement(Doc), FText(std::move(Text)) {}
    bool IsText() const override { return true; }
    void GetText(std::string& Text) const override { Text += FText; }

private:
    std::string FText;
};

// Builds elements owned by a document.
struct TTreeBuilder {
    explicit TTreeBuilder(TLantraContainer* Container = nullptr) : Doc(Container) {}
    TLantraDocument Doc;

    TTestTag* Tag(const std::string& Name, TLantraElement* Parent = nullptr, std::map<std::string, std::string> Attrs = {})
    {
        auto* E = static_cast<TTestTag*>(Doc.AddElement(std::make_unique<TTestTag>(&Doc, Name)));
        for (const auto& A : Attrs) E->SetAttr(A.first, A.second);
        if (Parent) Parent->AppendChild(E);
        return E;
    }
    TTestText* Text(const std::string& T, TLantraElement* Parent)
    {
        auto* E = static_cast<TTestText*>(Doc.AddElement(std::make_unique<TTestText>(&Doc, T)));
        Parent->AppendChild(E);
        return E;
    }
};

} // namespace lantra::test

#include "Lantra.Stylesheet.h"

namespace lantra::test {

// The cascade the element classes perform: matching rules of each sheet in cascade order merged
// into the element's block, then its style attribute, var() substitution and computation,
// parent before child.
inline void CascadeAndCompute(TLantraElement* E, const std::vector<const TLantraStylesheet*>& Sheets)
{
    if (E->IsText()) {
        ComputeCssProperties(E->CssWritable(), *E, E->Document());
        E->CssWritable().Display = dispInlineText;
        return;
    }
    TLantraStyle& S = *E->DeclaredStyle();
    S.Clear();
    for (const TLantraStylesheet* Sheet : Sheets) {
        TLantraCssSelectorRefs Candidates;
        for (TLantraCssSelector* Sel : Sheet->Selectors)
            if ((!Sel->Media || Sel->Media->Matches()) && E->Select(*Sel, true) == 1) Candidates.push_back(Sel);
        SortSelectors(Candidates);
        for (TLantraCssSelector* Sel : Candidates) S.AddStyle(*Sel->Style);
    }
    S.AddDeclarations(E->GetAttr("style", ""), "");
    S.ResolveVariables(*E);
    ComputeCssProperties(E->CssWritable(), *E, E->Document());
    for (TLantraElement* C : E->Children()) CascadeAndCompute(C, Sheets);
}

} // namespace lantra::test

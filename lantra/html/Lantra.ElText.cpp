#include "Lantra.ElText.h"

#include "Lantra.Container.h"
#include "Lantra.CssProperties.h"
#include "Lantra.HtmlTag.h"
#include "Lantra.TextSegmentation.h"

namespace lantra {

namespace {

enum : uint8_t { WsNormal, WsNowrap, WsPre, WsPreLine, WsPreWrap };

std::string Escaped(const std::string& Text)
{
    std::string R;
    for (const char C : Text) {
        if (C == '\n') R += "\\n";
        else if (C == '\r') R += "\\r";
        else if (C == '\t') R += "\\t";
        else R += C;
    }
    return R;
}

bool RemoveAll(std::string& S, char C)
{
    const size_t N = S.size();
    std::erase(S, C);
    return S.size() != N;
}

} // namespace

TLantraElText::TLantraElText(const std::string& Text, TLantraDocument* Document) : TLantraElement(Document), FText(Text)
{
    CssWritable().Display = dispInlineText;
    size_t Pos = 0;
    const uint32_t First = DecodeUtf8At(FText, Pos);
    FFirstClass = IdeographicClass(First);
    FFirstNoBreakBefore = IsNoBreakBefore(First);
    Pos = FText.size();
    StepBackUtf8(FText, Pos);
    const uint32_t Last = DecodeUtf8At(FText, Pos);
    FLastClass = IdeographicClass(Last);
    FLastOpening = IsOpeningPunctuation(Last);
}

void TLantraElText::ComputeStyles(bool)
{
    TLantraElement* P = Parent();
    if (!P) return;
    const TLantraCssProperties& Pc = P->Css();
    TLantraCssProperties& C = CssWritable();
    // A closed details element may have hidden the run; it shows again once its parent is computed.
    C.Display = dispInlineText;
    C.LineHeight = Pc.LineHeight;
    C.LineHeightPx = Pc.LineHeightPx;
    C.Font = Pc.Font;
    C.FontMetrics = Pc.FontMetrics;
    C.WhiteSpace = Pc.WhiteSpace;
    C.OverflowWrap = Pc.OverflowWrap;
    C.TextTransform = Pc.TextTransform;
    C.SetFontSizePx(Pc.FontSizePx());
    C.UserSelect = Pc.UserSelect;
    auto* Tag = dynamic_cast<TLantraHtmlTag*>(P);
    TLantraContainer* Container = Tag ? Tag->GetContainer() : nullptr;

    if (C.TextTransform != 0) {
        FDisplayText = FText;
        if (Container) Container->TransformText(FDisplayText, C.TextTransform);
        FUseDisplayText = true;
    } else {
        FUseDisplayText = false;
    }
    if (IsWhiteSpace()) {
        FDisplayText = " ";
        FUseDisplayText = true;
    } else {
        if (!FUseDisplayText) FDisplayText = FText;
        if (FDisplayText.find('\t') != std::string::npos) {
            std::string R;
            for (const char Ch : FDisplayText) R += Ch == '\t' ? std::string("    ") : std::string(1, Ch);
            FDisplayText = R;
            FUseDisplayText = true;
        }
        if (C.WhiteSpace == WsNormal) {
            if (RemoveAll(FDisplayText, '\n')) FUseDisplayText = true;
            if (RemoveAll(FDisplayText, '\r')) FUseDisplayText = true;
        }
    }
    if (Pc.Position == posRelative) {
        C.Position = posRelative;
        C.Left = Pc.Left;
        C.Top = Pc.Top;
        C.Right = Pc.Right;
        C.Bottom = Pc.Bottom;
    } else {
        C.Position = posStatic;
    }
    FWidth = FHeight = 0;
    if (!IsBreak() && C.Font) {
        FHeight = C.FontMetrics.Height;
        const std::string Shown = GetOwnText();
        if (!Shown.empty() && Container) FWidth = Container->TextWidth(Shown, C.Font);
    }
    FDrawSpaces = C.FontMetrics.Valid;
}

bool TLantraElText::ContinuesWord(const TLantraElement* Previous) const
{
    const auto* P = dynamic_cast<const TLantraElText*>(Previous);
    if (!P || P->IsSpace() || IsSpace()) return false;
    return FFirstNoBreakBefore || P->FLastOpening || (FFirstClass != 1 && P->FLastClass != 1);
}

std::string TLantraElText::DumpName() const { return "text: \"" + Escaped(FText) + "\""; }

bool TLantraElSpace::IsWhiteSpace() const
{
    const uint8_t W = Css().WhiteSpace;
    return W == WsNormal || W == WsNowrap || W == WsPreLine;
}

bool TLantraElSpace::IsBreak() const
{
    const uint8_t W = Css().WhiteSpace;
    return (W == WsPre || W == WsPreLine || W == WsPreWrap) && FText == "\n";
}

std::string TLantraElSpace::DumpName() const { return "space: \"" + Escaped(FText) + "\""; }

} // namespace lantra

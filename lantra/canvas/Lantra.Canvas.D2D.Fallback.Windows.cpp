// Per-character font fallback past the system's: a text never shows the missing-glyph box while
// any installed face has the glyph (Wine's system fallback, and an older Windows's, leave symbols
// such as U+25BE and U+22EF to the base face, which lacks them).

#include <atomic>
#include <unordered_map>

#include "Lantra.Canvas.D2D.Internal.h"

namespace lantra::d2d {

namespace {

// Characters no face is asked for: controls, joiners, direction marks and variation selectors
// stay with the run around them.
bool Ignorable(UINT32 C)
{
    return C < 0x20 || (C >= 0x7F && C < 0xA0) || (C >= 0x200B && C <= 0x200F) || (C >= 0x2028 && C <= 0x202E) ||
           (C >= 0x2060 && C <= 0x206F) || (C >= 0xFE00 && C <= 0xFE0F) || C == 0xFEFF ||
           (C >= 0xE0000 && C <= 0xE01EF);
}

// The code point at I of Text and its length in UTF-16 units (a lone surrogate stands alone).
UINT32 CodePointAt(const std::wstring& Text, size_t I, size_t& Units)
{
    const UINT32 C = Text[I];
    Units = 1;
    if (C >= 0xD800 && C < 0xDC00 && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] < 0xE000) {
        Units = 2;
        // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        return 0x10000 + ((C - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
    }
    return C;
}

// No face, or a failed query, counts as not having the glyph, so the result of a failed lookup can
// be passed straight in.
bool Holds(IDWriteFont* Font, UINT32 C)
{
    BOOL Has = FALSE;
    return Font != nullptr && SUCCEEDED(Font->HasCharacter(C, &Has)) && Has;
}

// Empty when the family is not in the collection. Otherwise the family's closest face, which may
// differ from the weight and style asked for.
TComRef<IDWriteFont> MatchingFont(IDWriteFontCollection* Collection, const wchar_t* Family, DWRITE_FONT_WEIGHT Weight,
                                  DWRITE_FONT_STYLE Style, DWRITE_FONT_STRETCH Stretch)
{
    TComRef<IDWriteFont> Font;
    UINT32 Index = 0;
    BOOL Exists = FALSE;
    TComRef<IDWriteFontFamily> Found;
    if (Collection == nullptr || Family == nullptr || FAILED(Collection->FindFamilyName(Family, &Index, &Exists)) ||
        !Exists || FAILED(Collection->GetFontFamily(Index, Found.Out())))
        return Font;
    Found->GetFirstMatchingFont(Weight, Stretch, Style, Font.Out());
    return Font;
}

// Lets the system's fallback answer first and then checks that answer character by character: the
// run is either kept, cut before the first character its face lacks, or started with a face from
// FaceFor. Reference counted, and it deletes itself, so it must be made with new.
class TGlyphFallback final : public IDWriteFontFallback {
public:
    TGlyphFallback(IDWriteFontCollection* Collection, IDWriteFontFallback* System)
    {
        // The member gets a reference of its own to hold; the caller keeps the one it had.
        Collection->AddRef();
        FCollection.Attach(Collection);
        if (System) {
            System->AddRef();
            FSystem.Attach(System);
        }
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID Id, void** Out) override
    {
        if (Out == nullptr) return E_POINTER;
        if (Id == __uuidof(IUnknown) || Id == __uuidof(IDWriteFontFallback)) {
            *Out = static_cast<IDWriteFontFallback*>(this);
            AddRef();
            return S_OK;
        }
        *Out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++FRefs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is taken from the decrement itself: after it another thread may release the
        // last reference, and FRefs must not be read again.
        const ULONG Left = --FRefs;
        if (Left == 0) delete this;
        return Left;
    }

    // Maps only the start of the range; DirectWrite calls again for what lies behind MappedLength.
    // For a Length above 0 the length given back on success is at least 1, as otherwise the caller
    // would not get any further. The font handed out carries a reference for the caller.
    HRESULT STDMETHODCALLTYPE MapCharacters(IDWriteTextAnalysisSource* Source, UINT32 Position, UINT32 Length,
                                            IDWriteFontCollection* BaseCollection, const WCHAR* BaseFamily,
                                            DWRITE_FONT_WEIGHT Weight, DWRITE_FONT_STYLE Style,
                                            DWRITE_FONT_STRETCH Stretch, UINT32* MappedLength, IDWriteFont** MappedFont,
                                            FLOAT* Scale) override
    {
        if (Source == nullptr || MappedLength == nullptr || MappedFont == nullptr || Scale == nullptr)
            return E_INVALIDARG;
        *MappedLength = 0;
        *MappedFont = nullptr;
        *Scale = 1;
        if (Length == 0) return S_OK;
        // A missing, failed, empty or overlong answer is replaced by the whole range without a
        // font, which is then checked against the base face.
        if (!FSystem ||
            FAILED(FSystem->MapCharacters(Source, Position, Length, BaseCollection, BaseFamily, Weight, Style, Stretch,
                                          MappedLength, MappedFont, Scale)) ||
            *MappedLength == 0 || *MappedLength > Length) {
            if (*MappedFont) (*MappedFont)->Release();
            *MappedFont = nullptr;
            *MappedLength = Length;
            *Scale = 1;
        }
        const std::wstring Text = ReadText(Source, Position, *MappedLength);
        if (Text.empty()) return S_OK;
        // The face the run is drawn in: the system's answer, else the base face.
        TComRef<IDWriteFont> Base;
        // Covering is borrowed: from MappedFont, or from Base, which holds the base face until the
        // method returns.
        IDWriteFont* Covering = *MappedFont;
        if (Covering == nullptr) {
            Base =
                MatchingFont(BaseCollection ? BaseCollection : FCollection.Get(), BaseFamily, Weight, Style, Stretch);
            Covering = Base.Get();
        }
        if (Covering == nullptr) return S_OK;
        size_t I = 0, Units = 1;
        while (I < Text.size()) {
            const UINT32 C = CodePointAt(Text, I, Units);
            if (!Ignorable(C) && !Holds(Covering, C)) break;
            I += Units;
        }
        if (I > 0) {
            // The run's face holds its start: it keeps that much, the rest is asked for again.
            if (I < Text.size()) *MappedLength = static_cast<UINT32>(I);
            return S_OK;
        }
        // Only reached when the first character is neither ignorable nor in the run's face. Units
        // is set again here, so that J starts behind a whole surrogate pair.
        TComRef<IDWriteFont> Own = FaceFor(CodePointAt(Text, 0, Units), Weight, Style, Stretch);
        // No installed face has the character: the answer found above stands.
        if (!Own) return S_OK;
        // The own face takes the characters that follow while it holds them and the run's face
        // does not.
        size_t J = Units;
        while (J < Text.size()) {
            const UINT32 C = CodePointAt(Text, J, Units);
            if (Ignorable(C) || Holds(Covering, C) || !Holds(Own.Get(), C)) break;
            J += Units;
        }
        // Released only now, as Covering may be this very font and the loop above still asks it.
        // Detach passes the new font's reference on to the caller.
        if (*MappedFont) (*MappedFont)->Release();
        *MappedFont = Own.Detach();
        *MappedLength = static_cast<UINT32>(J);
        *Scale = 1;
        return S_OK;
    }

private:
    ~TGlyphFallback() = default;

    static std::wstring ReadText(IDWriteTextAnalysisSource* Source, UINT32 Position, UINT32 Length)
    {
        std::wstring Out;
        // The source may hand out its text in pieces, and a piece may reach past the range, hence
        // the loop and the cut to Length. A failure ends the text early.
        while (Out.size() < Length) {
            const WCHAR* Chunk = nullptr;
            UINT32 Got = 0;
            if (FAILED(Source->GetTextAtPosition(Position + static_cast<UINT32>(Out.size()), &Chunk, &Got)) ||
                Chunk == nullptr || Got == 0)
                break;
            Out.append(Chunk, std::min<size_t>(Got, Length - Out.size()));
        }
        return Out;
    }

    // A face that has C: the faces Windows keeps for symbols first, then every installed family.
    // The family found (or that none has it) is remembered per character.
    TComRef<IDWriteFont> FaceFor(UINT32 C, DWRITE_FONT_WEIGHT Weight, DWRITE_FONT_STYLE Style,
                                 DWRITE_FONT_STRETCH Stretch)
    {
        // Held to the end of the search, because Family refers to an entry of FFound that another
        // thread's clear would destroy.
        std::lock_guard<std::mutex> Guard(FLock);
        const auto Known = FFound.find(C);
        if (Known != FFound.end()) {
            // An empty name is an answer too: it saves walking through the installed families
            // again for a character none of them has.
            if (Known->second.empty()) return {};
            TComRef<IDWriteFont> F = MatchingFont(FCollection.Get(), Known->second.c_str(), Weight, Style, Stretch);
            // The remembered family was found with some other weight or style perhaps; when the
            // face matched now lacks C, the search below runs afresh and replaces the entry.
            if (Holds(F.Get(), C)) return F;
        }
        // Bounds the memory. It has to come before the reference into the map is taken, which
        // clear would leave dangling.
        if (FFound.size() >= 4096) FFound.clear();
        std::wstring& Family = FFound[C];
        // Stands for "none" until a family is found, also over an older name that no longer
        // served.
        Family.clear();
        for (const wchar_t* Name :
             {L"Segoe UI Symbol", L"Segoe UI Emoji", L"Cambria Math", L"Segoe UI Historic", L"Arial Unicode MS"}) {
            TComRef<IDWriteFont> F = MatchingFont(FCollection.Get(), Name, Weight, Style, Stretch);
            if (Holds(F.Get(), C)) {
                Family = Name;
                return F;
            }
        }
        const UINT32 Count = FCollection->GetFontFamilyCount();
        for (UINT32 I = 0; I < Count; I++) {
            TComRef<IDWriteFontFamily> Candidate;
            TComRef<IDWriteFont> F;
            if (FAILED(FCollection->GetFontFamily(I, Candidate.Out())) ||
                FAILED(Candidate->GetFirstMatchingFont(Weight, Stretch, Style, F.Out())) || !Holds(F.Get(), C))
                continue;
            TComRef<IDWriteLocalizedStrings> Names;
            UINT32 Length = 0;
            if (SUCCEEDED(Candidate->GetFamilyNames(Names.Out())) && SUCCEEDED(Names->GetStringLength(0, &Length))) {
                // GetString also writes the terminating null, which the length does not count;
                // resize takes it off again so that the name compares and looks up cleanly.
                std::wstring Name(Length + 1, L'\0');
                if (SUCCEEDED(Names->GetString(0, &Name[0], Length + 1))) {
                    Name.resize(Length);
                    Family = Name;
                }
            }
            return F;
        }
        return {};
    }

    // Starts at 1 for the creator, whose reference MakeGlyphFallback gives to Attach.
    std::atomic<ULONG> FRefs{1};
    TComRef<IDWriteFontCollection> FCollection;
    TComRef<IDWriteFontFallback> FSystem;
    std::mutex FLock;
    std::unordered_map<UINT32, std::wstring> FFound; // "" when no installed face has it
};

} // namespace

// Empty when the factory has no IDWriteFactory2 interface or no system font collection.
TComRef<IDWriteFontFallback> MakeGlyphFallback(IDWriteFactory* Factory)
{
    TComRef<IDWriteFontFallback> Out;
    TComRef<IDWriteFactory2> Second;
    TComRef<IDWriteFontCollection> Collection;
    if (Factory == nullptr || FAILED(Factory->QueryInterface(__uuidof(IDWriteFactory2), Second.OutVoid())) ||
        FAILED(Factory->GetSystemFontCollection(Collection.Out(), FALSE)) || !Collection)
        return Out;
    TComRef<IDWriteFontFallback> System;
    // May leave System empty; TGlyphFallback then checks the base face and looks for own faces
    // only.
    Second->GetSystemFontFallback(System.Out());
    Out.Attach(new TGlyphFallback(Collection.Get(), System.Get()));
    return Out;
}

} // namespace lantra::d2d

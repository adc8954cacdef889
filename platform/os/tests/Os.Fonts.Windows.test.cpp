// The HTML engine draws all text through DirectWrite's system font collection; without a single
// family in it no text renders. This checks the machine (or the test prefix) provides one.

#include <windows.h>
#include <dwrite.h>

#include <gtest/gtest.h>

#include <string>

namespace {

template <class T> struct TComPtr {
    T* P = nullptr;
    ~TComPtr()
    {
        if (P) P->Release();
    }
    T** operator&() { return &P; }
    T* operator->() const { return P; }
};

std::wstring FamilyName(IDWriteFontFamily* Family)
{
    TComPtr<IDWriteLocalizedStrings> Names;
    if (FAILED(Family->GetFamilyNames(&Names)) || Names->GetCount() == 0) return {};
    UINT32 Length = 0;
    if (FAILED(Names->GetStringLength(0, &Length))) return {};
    std::wstring Name(Length + 1, L'\0');
    if (FAILED(Names->GetString(0, Name.data(), Length + 1))) return {};
    Name.resize(Length);
    return Name;
}

} // namespace

TEST(SystemFonts, DirectWriteFindsAFontFamily)
{
    TComPtr<IDWriteFactory> Factory;
    ASSERT_EQ(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                  reinterpret_cast<IUnknown**>(&Factory)),
              S_OK);
    TComPtr<IDWriteFontCollection> Fonts;
    ASSERT_EQ(Factory->GetSystemFontCollection(&Fonts, FALSE), S_OK);
    const UINT32 Count = Fonts->GetFontFamilyCount();
    ASSERT_GT(Count, 0u) << "DirectWrite's system font collection is empty";

    TComPtr<IDWriteFontFamily> First;
    ASSERT_EQ(Fonts->GetFontFamily(0, &First), S_OK);
    EXPECT_FALSE(FamilyName(First.P).empty());
}

// The resources of the three delivered files, read the way Windows and the update check read them.

#include "Testkit.Globals.h"
#include "Testkit.Process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Makes the full path of a built file from the build directory in the environment. An unset
// variable is reported as a failure, and the path is then made from an empty directory, so the
// caller's own load check fails too. Each byte becomes one wide character, which holds for ASCII
// paths.
std::wstring Built(const std::string& Relative)
{
    const auto Dir = testkit::GetEnvironment("TALLYRA_BUILD_DIR");
    EXPECT_TRUE(Dir.has_value());
    const std::string Path = testkit::LocalPath(Dir.value_or("") + "/" + Relative);
    return std::wstring(Path.begin(), Path.end());
}

std::wstring VersionString(const std::vector<BYTE>& Info, const wchar_t* Name)
{
    wchar_t* Value = nullptr;
    UINT Length = 0;
    // The block is named by language and code page in hexadecimal: 0409 is US English and 04B0 is
    // Unicode (1200). Strings stored under another pair are not found.
    const std::wstring Key = std::wstring(L"\\StringFileInfo\\040904B0\\") + Name;
    if (!VerQueryValueW(Info.data(), Key.c_str(), reinterpret_cast<void**>(&Value), &Length) || !Value)
        return L"<none>";
    return Value;
}

TEST(Resources, EveryDeliveredFileCarriesItsVersion)
{
    struct {
        const char* File;
        const wchar_t* Original;
        DWORD Type;
    } Files[] = {{"bin/tallyra.exe", L"tallyra.exe", VFT_APP},
                 {"bin/tallyra.dll", L"tallyra.dll", VFT_DLL},
                 {"driver/sys/tallyra.sys", L"tallyra.sys", VFT_DRV}};
    for (const auto& F : Files) {
        SCOPED_TRACE(F.File);
        const std::wstring Path = Built(F.File);
        DWORD Handle = 0;
        const DWORD Size = GetFileVersionInfoSizeW(Path.c_str(), &Handle);
        // Zero means that the file is missing or has no version resource; stopping here keeps the
        // later calls from working on an empty buffer.
        ASSERT_NE(0u, Size) << GetLastError();
        std::vector<BYTE> Info(Size);
        ASSERT_TRUE(GetFileVersionInfoW(Path.c_str(), 0, Size, Info.data()));
        VS_FIXEDFILEINFO* Fixed = nullptr;
        UINT Length = 0;
        // The root block is the fixed binary part. Fixed points into Info and is valid as long as
        // that buffer is.
        ASSERT_TRUE(VerQueryValueW(Info.data(), L"\\", reinterpret_cast<void**>(&Fixed), &Length));
        EXPECT_EQ(VS_FFI_SIGNATURE, Fixed->dwSignature);
        EXPECT_EQ(F.Type, Fixed->dwFileType);
        EXPECT_EQ(Fixed->dwFileVersionMS, Fixed->dwProductVersionMS);
        EXPECT_NE(0u, Fixed->dwFileVersionMS);
        const std::wstring Version = std::to_wstring(HIWORD(Fixed->dwFileVersionMS)) + L"." +
                                     std::to_wstring(LOWORD(Fixed->dwFileVersionMS)) + L"." +
                                     std::to_wstring(HIWORD(Fixed->dwFileVersionLS)) + L"." +
                                     std::to_wstring(LOWORD(Fixed->dwFileVersionLS));
        EXPECT_EQ(Version, VersionString(Info, L"FileVersion"));
        EXPECT_EQ(Version, VersionString(Info, L"ProductVersion"));
        EXPECT_EQ(L"Brindlecomb", VersionString(Info, L"CompanyName"));
        EXPECT_EQ(L"Tallyra", VersionString(Info, L"ProductName"));
        EXPECT_EQ(F.Original, VersionString(Info, L"OriginalFilename"));
        EXPECT_NE(std::wstring::npos, VersionString(Info, L"FileDescription").find(L"Tallyra"));
    }
}

// Owns a module mapped as data, so its resources can be read without running any of its code or
// loading its imports. Handle is null if the load fails and must be tested before use. Resource
// pointers end with the module.
struct TModule {
    HMODULE Handle;
    explicit TModule(const std::wstring& Path)
        : Handle(LoadLibraryExW(Path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE))
    {}
    ~TModule() { FreeLibrary(Handle); }
};

#pragma pack(push, 2)
// Packed to 2 bytes to match the resource layout: an entry takes 14 bytes and the first starts at
// offset 6. Natural alignment would make that 16 and 8, and the fields would be read from the
// wrong places.
struct TGroupIconEntry {
    BYTE Width, Height, Colors, Reserved;
    WORD Planes, BitCount;
    DWORD Bytes;
    WORD Id;
};
// Count entries follow the header; the array bound of 1 merely names the first of them.
struct TGroupIcon {
    WORD Reserved, Type, Count;
    TGroupIconEntry Entries[1];
};
#pragma pack(pop)

TEST(Resources, TheProgramCarriesItsIconsImagesAndManifest)
{
    const TModule Exe(Built("bin/tallyra.exe"));
    ASSERT_NE(nullptr, Exe.Handle) << GetLastError();
    for (const wchar_t* Name :
         {L"MAINICON", L"MAIN_ICON", L"MAIN_ICON_MONO_DARK", L"MAIN_ICON_MONO_LIGHT", L"OVERLAY_CLOSE", L"SERVICE"}) {
        SCOPED_TRACE(std::string(Name, Name + wcslen(Name)));
        HRSRC Group = FindResourceW(Exe.Handle, Name, RT_GROUP_ICON);
        ASSERT_NE(nullptr, Group);
        const auto* Dir = static_cast<const TGroupIcon*>(LockResource(LoadResource(Exe.Handle, Group)));
        std::set<int> Sizes;
        for (int i = 0; i < Dir->Count; ++i) {
            const TGroupIconEntry& E = Dir->Entries[i];
            // The width is one byte, so 256 does not fit and is stored as 0.
            Sizes.insert(E.Width == 0 ? 256 : E.Width);
            EXPECT_EQ(E.Width, E.Height);
            EXPECT_EQ(32, E.BitCount);
        }
        // Comparing whole sets finds a missing size as well as an extra one.
        EXPECT_EQ((std::set<int>{16, 20, 24, 32, 48, 256}), Sizes);
        // The system picks the picture of the size asked for.
        for (int Size : {16, 32}) {
            // Loaded without sharing, so the test owns the icon and destroys it below. GetIconInfo
            // likewise hands over new colour and mask bitmaps that the caller must delete.
            HICON Icon = static_cast<HICON>(LoadImageW(Exe.Handle, Name, IMAGE_ICON, Size, Size, 0));
            ASSERT_NE(nullptr, Icon);
            ICONINFO II{};
            ASSERT_TRUE(GetIconInfo(Icon, &II));
            BITMAP BM{};
            GetObjectW(II.hbmColor, sizeof(BM), &BM);
            EXPECT_EQ(Size, BM.bmWidth);
            DeleteObject(II.hbmColor);
            DeleteObject(II.hbmMask);
            DestroyIcon(Icon);
        }
    }
    // The shell shows the first icon group as the program file's icon (the connections window
    // too): the program's own, not the failed tray icon's mark.
    std::wstring First;
    // The callback gets the address of First through its parameter, since a lambda with a capture
    // cannot be passed as a Windows callback. Returning FALSE ends the enumeration after the first
    // name. A numeric id is not a string pointer and is recorded as "#".
    EnumResourceNamesW(
        Exe.Handle, RT_GROUP_ICON,
        [](HMODULE, LPCWSTR, LPWSTR Name, LONG_PTR Out) -> BOOL {
            *reinterpret_cast<std::wstring*>(Out) = IS_INTRESOURCE(Name) ? L"#" : Name;
            return FALSE;
        },
        reinterpret_cast<LONG_PTR>(&First));
    EXPECT_TRUE(First == L"MAINICON") << std::string(First.begin(), First.end());
    // SVG pictures and PNG images as raw data.
    for (const wchar_t* Name : {L"MAIN_ICON", L"CLOSE", L"SERVICE", L"STATS_TRAFFIC", L"STATS_APPS", L"STATS_SPEED",
                                L"STATS_UPTIME", L"STATS_RECEIVED", L"STATS_SENT"}) {
        HRSRC R = FindResourceW(Exe.Handle, Name, RT_RCDATA);
        ASSERT_NE(nullptr, R);
        // Raw resource data has no terminating zero, so the length comes from SizeofResource.
        const std::string Text(static_cast<const char*>(LockResource(LoadResource(Exe.Handle, R))),
                               SizeofResource(Exe.Handle, R));
        // Position 0 means that the text begins with the tag; a byte order mark or an XML
        // declaration in front would fail.
        EXPECT_EQ(0u, Text.find("<svg")) << Text.substr(0, 20);
    }
    for (const char* Prefix : {"CHECK_ON_", "CHECK_OFF_", "RADIO_ON_", "RADIO_OFF_"})
        for (int Size : {16, 20, 24, 28, 32}) {
            const std::string Name = Prefix + std::to_string(Size);
            // Type 10 is RT_RCDATA, written in its narrow form for the narrow function.
            HRSRC R = FindResourceA(Exe.Handle, Name.c_str(), MAKEINTRESOURCEA(10));
            ASSERT_NE(nullptr, R) << Name;
            const auto* Png = static_cast<const BYTE*>(LockResource(LoadResource(Exe.Handle, R)));
            EXPECT_EQ(0, memcmp(Png, "\x89PNG", 4)) << Name;
            // The width in the header chunk.
            EXPECT_EQ(Size, (Png[16] << 24) | (Png[17] << 16) | (Png[18] << 8) | Png[19]) << Name;
        }
    // Resource type 24 is the manifest type, and id 1 is the one Windows reads for a program.
    HRSRC Manifest = FindResourceW(Exe.Handle, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(nullptr, Manifest);
    const std::string Text(static_cast<const char*>(LockResource(LoadResource(Exe.Handle, Manifest))),
                           SizeofResource(Exe.Handle, Manifest));
    for (const char* Part :
         {"PerMonitorV2", "Microsoft.Windows.Common-Controls", "asInvoker", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        EXPECT_NE(std::string::npos, Text.find(Part)) << Part;
}

} // namespace

// The control device's security descriptor, read back by the system's own security functions.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "Driver.Security.h"

namespace {

// A protected access list: full access for local system and administrators, read for interactive
// users. It serves as the expected text in one test and as the source of the expected bytes in the
// next.
constexpr wchar_t Expected[] = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;IU)";

PSECURITY_DESCRIPTOR Descriptor()
{
    // The system functions take a non-const pointer even where they only read, hence the cast.
    return const_cast<PSECURITY_DESCRIPTOR>(static_cast<const void*>(tallyra::ControlDeviceSecurity));
}

TEST(ControlDeviceSecurity, ReadsAsItsText)
{
    ASSERT_TRUE(IsValidSecurityDescriptor(Descriptor()));
    // The length is worked out from the descriptor's own contents, so stray bytes at the end of
    // the array would fail here.
    EXPECT_EQ(GetSecurityDescriptorLength(Descriptor()), sizeof(tallyra::ControlDeviceSecurity));
    LPWSTR text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(Descriptor(), SDDL_REVISION_1,
                                                                     DACL_SECURITY_INFORMATION, &text, nullptr));
    EXPECT_EQ(std::wstring(text), Expected);
    LocalFree(text);
}

TEST(ControlDeviceSecurity, IsTheSystemsDescriptorOfThatText)
{
    PSECURITY_DESCRIPTOR parsed = nullptr;
    ULONG size = 0;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(Expected, SDDL_REVISION_1, &parsed, &size));
    const auto* bytes = static_cast<const uint8_t*>(parsed);
    // Stricter than comparing text: layout, control flags and the absence of an owner and group
    // must match too.
    EXPECT_EQ(
        std::vector<uint8_t>(bytes, bytes + size),
        std::vector<uint8_t>(std::begin(tallyra::ControlDeviceSecurity), std::end(tallyra::ControlDeviceSecurity)));
    LocalFree(parsed);
}

// Only the interactive logon reads: a service or network logon that is merely authenticated does
// not, and nobody but local system and administrators may write or change the descriptor.
TEST(ControlDeviceSecurity, GrantsReadToInteractiveUsersOnly)
{
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(Descriptor(), &present, &dacl, &defaulted));
    // Without a list present the call leaves dacl null, and the loop below would read through it.
    ASSERT_TRUE(present);
    struct TCase {
        WELL_KNOWN_SID_TYPE Sid;
        DWORD Access;
    };
    const TCase cases[] = {
        {WinLocalSystemSid, FILE_ALL_ACCESS},
        {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS},
        {WinInteractiveSid, FILE_GENERIC_READ},
        {WinAuthenticatedUserSid, 0},
        {WinWorldSid, 0},
        {WinServiceSid, 0},
        {WinNetworkSid, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sid);
        BYTE sid[SECURITY_MAX_SID_SIZE];
        DWORD sidSize = sizeof(sid);
        ASSERT_TRUE(CreateWellKnownSid(c.Sid, nullptr, sid, &sidSize));
        // Adds up the masks of entries naming exactly this SID. Group membership is not
        // considered, so 0 means that no entry names it.
        DWORD granted = 0;
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void* ace = nullptr;
            ASSERT_TRUE(GetAce(dacl, i, &ace));
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
            EXPECT_EQ(allowed->Header.AceFlags, 0); // nothing inherited or inheritable
            // SidStart is the first part of the SID stored inside the entry, so its address serves
            // as the SID pointer. This holds for the plain allow type asserted above.
            if (EqualSid(&allowed->SidStart, sid)) granted |= allowed->Mask;
        }
        // Compared for equality, so an extra right fails the test just as a missing one does.
        EXPECT_EQ(granted, c.Access);
    }
}

} // namespace

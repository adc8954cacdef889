/*
 * Checks the system services around the sockets: error texts and errno mapping, random bytes,
 * clocks with time zone conversion, and the common application data folder. Expected values are
 * Windows ones, on POSIX builds too, so that callers see the same codes and messages on both. The
 * tests are independent of each other; those that change the time zone or the folder put the
 * earlier state back.
 */
#include "Os.Error.h"
#include "Os.Folders.h"
#include "Os.Random.h"
#include "Os.Socket.h"
#include "Os.Time.h"

#include "Testkit.Globals.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

using namespace platform;

TEST(OsError, MessagesHaveNoTrailingLineBreak)
{
    // Every Winsock code a socket call reports has a text, also where the system has none (Wine).
    for (int32_t Code : {2, 5, 10022, 10048, 10054, 10060, 10061, 11001}) {
        SCOPED_TRACE(Code);
        const std::string Text = SystemErrorMessage(Code);
        ASSERT_FALSE(Text.empty());
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_NE(Text.rfind("Unknown error", 0), 0u) << Text;
        EXPECT_NE(Text.back(), '\n');
        EXPECT_NE(Text.back(), '\r');
    }
#ifndef _WIN32
    // The POSIX half gives the texts Windows gives, so messages match in both builds.
    EXPECT_EQ(SystemErrorMessage(10061), "No connection could be made because the target machine actively refused it.");
    EXPECT_EQ(SystemErrorMessage(10022), "An invalid argument was supplied.");
    EXPECT_EQ(SystemErrorMessage(12345678), "Unknown error 12345678");
#endif
}

TEST(OsError, ErrnoMapsOntoWinsockAndWin32Codes)
{
    EXPECT_EQ(MapErrnoToWsa(0), 0);
    EXPECT_EQ(MapErrnoToWsa(ECONNREFUSED), weConnRefused);
    EXPECT_EQ(MapErrnoToWsa(ECONNRESET), weConnReset);
    EXPECT_EQ(MapErrnoToWsa(EPIPE), weConnReset);
    EXPECT_EQ(MapErrnoToWsa(ETIMEDOUT), weTimedOut);
    EXPECT_EQ(MapErrnoToWsa(EWOULDBLOCK), weWouldBlock);
    // Winsock reports a non-blocking connect under way as "would block", so EINPROGRESS shares the
    // code of EWOULDBLOCK.
    EXPECT_EQ(MapErrnoToWsa(EINPROGRESS), weWouldBlock);
    EXPECT_EQ(MapErrnoToWsa(EADDRINUSE), weAddrInUse);
    EXPECT_EQ(MapErrnoToWin32(ENOENT), 2);
    EXPECT_EQ(MapErrnoToWin32(EACCES), 5);
    EXPECT_EQ(MapErrnoToWin32(EEXIST), 80);

    // An errno without a counterpart travels in the application-defined range and reads as strerror.
    const int32_t Carried = MapErrnoToWin32(EDOM);
    // The errno stays readable in the low bits, which lets SystemErrorMessage recover it.
    EXPECT_EQ(Carried, ErrnoCarrierBit | EDOM);
    EXPECT_EQ(SystemErrorMessage(Carried), std::strerror(EDOM));
}

TEST(OsRandom, BytesAreNotConstant)
{
    uint8_t A[32] = {}, B[32] = {};
    ASSERT_TRUE(SystemRandomFill(A, sizeof A));
    ASSERT_TRUE(SystemRandomFill(B, sizeof B));
    // Two honest 32-byte fills are equal with a chance of 1 in 2^256.
    EXPECT_NE(std::memcmp(A, B, sizeof A), 0);
    int Distinct = 0;
    for (size_t i = 1; i < sizeof A; ++i) Distinct += A[i] != A[0];
    EXPECT_GT(Distinct, 0);
    EXPECT_TRUE(SystemRandomFill(A, 0));

    // More than one system call's worth (1 MiB a call on Windows) fills to the last byte.
    std::vector<uint8_t> Large((1 << 20) + 5, 0);
    ASSERT_TRUE(SystemRandomFill(Large.data(), Large.size()));
    bool TailTouched = false;
    // The buffer starts as zeros and the last 5 bytes lie beyond the first 1 MiB. They stay zero
    // by chance only once in 2^40 runs.
    for (size_t i = Large.size() - 5; i < Large.size(); ++i) TailTouched |= Large[i] != 0;
    EXPECT_TRUE(TailTouched);
}

TEST(OsTime, ClocksAndLocalConversionAgree)
{
    const uint64_t T0 = MonotonicMs();
    const uint64_t T1 = MonotonicMs();
    EXPECT_LE(T0, T1);

    const int64_t Now = UtcNowMs() / 1000;
    EXPECT_GT(Now, 1700000000); // after November 2023
    // Both clocks are read one after the other, so a second may turn in between.
    EXPECT_LE(std::llabs(Now - int64_t(std::time(nullptr))), 2);

    const int32_t Offset = UtcOffsetAt(Now);
    EXPECT_LE(std::abs(Offset), 14 * 3600);
    EXPECT_EQ(UtcToLocalSeconds(Now), Now + Offset);
    EXPECT_EQ(LocalToUtcSeconds(UtcToLocalSeconds(Now)), Now);
    // The bias has the opposite sign of the offset and counts minutes: an offset of 7200 seconds
    // gives -120.
    EXPECT_EQ(TimeZoneBiasMinutes(), -UtcOffsetAt(int64_t(std::time(nullptr))) / 60);
}

#ifndef _WIN32
TEST(OsTime, DaylightSavingFollowsTheZoneRules)
{
    // POSIX zone strings count westwards, so CET-1 is one hour ahead of UTC; summer time runs from
    // the last Sunday of March to the last Sunday of October.
    testkit::TTimeZoneGuard Zone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(UtcOffsetAt(1719835200), 7200); // 2024-07-01 12:00 UTC
    EXPECT_EQ(UtcOffsetAt(1704110400), 3600); // 2024-01-01 12:00 UTC
    EXPECT_EQ(LocalToUtcSeconds(1719835200 + 7200), 1719835200);
    EXPECT_EQ(TimeZoneBiasMinutes() % 60, 0);
}
#endif

TEST(OsFolders, CommonAppDataHasAStandInAndAnOverride)
{
    const std::string System = CommonAppDataFolder();
    ASSERT_FALSE(System.empty());
    EXPECT_NE(System.back(), PathSeparator());
#ifdef _WIN32
    EXPECT_NE(System.find("ProgramData"), std::string::npos) << System;
#endif
    // The trailing slash must be dropped, as callers append the separator themselves.
    SetCommonAppDataFolder("/srv/tallyra-test/");
    EXPECT_EQ(CommonAppDataFolder(), "/srv/tallyra-test");
    // The override outlasts the call, so it is taken back here, and the folder read at the start
    // must return.
    SetCommonAppDataFolder("");
    EXPECT_EQ(CommonAppDataFolder(), System);
}

// The settings store: defaults, the round trip of every key through a restarted database layer,
// stored forms, bad stored values, concurrent instances, rollback, periods and scales.

#include "Core.SettingsTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace tallyra {
namespace {

using test::TSettingsEnvironment;

// Every field with its CONFIG key, by owner.
// clang-format off
#define SETTINGS_FIELDS(X)                                                                                     \
    X(DisplayFormat) X(VolumeUnit) X(DisplayUnit) X(DisplayOrder) X(BackColor) X(RecvColor) X(SendColor)       \
    X(TextColor) X(LeftToRight) X(MinuteTicks) X(LineType) X(LogScale) X(FixedScale) X(FixedScaleUnit)         \
    X(FixedScaleValue) X(BackImageFileName) X(EnableBackImage) X(EnableGradient) X(GradientColor)              \
    X(GraphLineStep) X(FontName) X(FontSize) X(UseDock) X(MenuBar) X(TaskBar) X(TaskMonitor) X(Transparent)   \
    X(DarkMode) X(CurrLang) X(TaskWidth) X(TaskHeight) X(TaskAnchor) X(TaskShowRates) X(TaskShowGraph)         \
    X(TaskShowLabels) X(AlwaysOnTop) X(GraphHotkey) X(UsageHotkey) X(GraphTitleBar) X(DisplayAnibars)          \
    X(GraphOpacity) X(ClickThrough) X(EnableOpacity) X(GraphIconShow) X(GraphIconKind) X(ColorScheme)          \
    X(SmtpAuto) X(SmtpAddr) X(SmtpPass) X(SmtpHost) X(SmtpUser) X(SmtpConn) X(GraphToolbar) X(EnableUptime)   \
    X(MonthStartsOn) X(ShowUsageChart) X(UsageChartType) X(EnablePeerSync) X(NotificationEnabled)             \
    X(NotifyCondition) X(NotifyComparison) X(NotifyHours) X(NotifyActions) X(NotifyExecFile) X(NotifyMessage) \
    X(NotifyShutdown) X(NotifyTimeValue) X(NotifyTimeUnit) X(NotifySizeValue) X(NotifySizeUnit)               \
    X(QuotaNextNotify) X(QuotaNotifyEnabled) X(QuotaNotifyThreshold) X(QuotaReminderType)                     \
    X(SlidingWindowHours) X(TrackMode) X(TrayClick) X(TrayHover) X(UserPass) X(WeekStartsOn) X(NetSelection)  \
    X(CustomDateFrom) X(CustomDateTo) X(EnableAutoSpeedTest) X(AutoSpeedTestMinutes) X(EnableUpdateAutoCheck) \
    X(UpdateLastAutoCheck)
// These fields live in the object behind S.Hidden, so the test macros must reach them through that
// pointer and not through S itself.
#define HIDDEN_FIELDS(X)                                                                                       \
    X(SmoothGraph) X(MeanSamples) X(NumberOfDecimals) X(ThousandSeparator) X(VolumeMult) X(OriginAxis)          \
    X(GraphDataPeriod) X(GraphDataFile) X(CustomRanges)
// These fields are reached through S.Quota(), which can refer to an outside holder once
// SetQuotaHolder has been called.
#define QUOTA_FIELDS(X)                                                                                        \
    X(QuotaKind) X(QuotaHours) X(QuotaTraffic) X(QuotaUnit) X(QuotaOffPeakAllowance) X(QuotaOnPeakAllowance)
// clang-format on

// A value different from the one given, and from the other fields' (by Salt).
bool Changed(bool V, int)
{
    // A bool has just one other value, so Salt cannot matter here.
    return !V;
}
// The suffix makes even an empty string non-empty, which matters because an empty string is stored
// as NULL and would load back as the default. With Salt 21, "default" becomes "default-x21".
std::string Changed(const std::string& V, int Salt)
{
    return V + "-x" + std::to_string(Salt);
}
// Truncating first drops a time of day that could be finer than the whole seconds of the stored
// text. The added 0.5 is exact in binary and is noon for a date, so the value can be compared for
// equality after the round trip.
double Changed(double V, int Salt)
{
    return std::trunc(V) + Salt + 0.5;
}
// Takes the integer types; the plain overloads above win for bool, double and std::string. The
// step lies between 1 and 50 (Salt 49 adds 50, Salt 50 adds 1), so the result differs from V even
// if a one-byte field wraps.
template <class T> T Changed(T V, int Salt)
{
    return static_cast<T>(V + 1 + Salt % 50);
}

// Counts the entries of the three lists by expanding each one to an increment, so a field added to
// a list changes the result without an edit here.
int CountFields()
{
    int N = 0;
#define COUNT(F) ++N;
    SETTINGS_FIELDS(COUNT)
    HIDDEN_FIELDS(COUNT)
    QUOTA_FIELDS(COUNT)
#undef COUNT
    return N;
}

// Loads from a CONFIG without rows, so each value checked comes from the code's defaults, the fake
// system or the clock.
TEST_F(TSettingsEnvironment, EmptyConfigGivesTheDefaults)
{
    // Must be set before Load, which takes the default of WeekStartsOn from the system. The fake
    // answers 1 unless told otherwise, so 7 cannot appear by chance.
    Os.FirstDayOfWeek = 7;
    TSettings& S = GetSettings();
    S.Load();
    EXPECT_TRUE(S.FirstStart);
    EXPECT_EQ(S.ColorScheme, "Citrus");
    EXPECT_EQ(S.BackColor, 8421504u);
    EXPECT_EQ(S.RecvColor, 42495u);
    EXPECT_EQ(S.SendColor, 3329434u);
    EXPECT_EQ(S.TextColor, 16777215u);
    // The gradient colour has no constant of its own: it is derived from the default BackColor.
    EXPECT_EQ(S.GradientColor, GradientColorOf(8421504));
    EXPECT_FALSE(S.DarkMode);
    EXPECT_EQ(S.DisplayFormat, 2);
    EXPECT_EQ(S.DisplayUnit, 1);
    EXPECT_EQ(S.LineType, 4);
    EXPECT_EQ(S.FixedScaleUnit, 3);
    EXPECT_EQ(S.FontName, "default");
    EXPECT_TRUE(S.TaskBar);
    EXPECT_EQ(S.TaskAnchor, 2);
    EXPECT_EQ(S.GraphOpacity, 50);
    EXPECT_TRUE(S.SmtpAuto);
    EXPECT_EQ(S.MonthStartsOn, 1);
    EXPECT_EQ(S.WeekStartsOn, 7);
    EXPECT_EQ(S.NotifyHours, 2);
    EXPECT_EQ(S.QuotaNotifyThreshold, 75);
    EXPECT_EQ(S.QuotaReminderType, 1);
    EXPECT_EQ(S.SlidingWindowHours, 24);
    EXPECT_EQ(S.AutoSpeedTestMinutes, 60);
    EXPECT_EQ(S.CustomDateFrom, platform::EncodeDate(2026, 3, 4));
    EXPECT_EQ(S.CustomDateTo, platform::EncodeDate(2026, 3, 4));
    // Exact equality with a second call of Now() needs a clock that stands still during the test;
    // the dates above show it at 4 March 2026.
    EXPECT_EQ(S.QuotaNextNotify, platform::Now());
    // This field keeps whole days only, so the expected date is cut to an integer.
    EXPECT_EQ(S.UpdateLastAutoCheck, static_cast<int32_t>(platform::EncodeDate(2026, 3, 4)));
    EXPECT_TRUE(S.Hidden->SmoothGraph);
    EXPECT_EQ(S.Hidden->MeanSamples, 5);
    EXPECT_TRUE(S.Hidden->ThousandSeparator);
    EXPECT_TRUE(S.Hidden->OriginAxis);
    EXPECT_EQ(S.Hidden->GraphDataPeriod, 1);
    EXPECT_EQ(S.Quota().QuotaKind, 0);
    int X = 0, Y = 0;
    GetScreenDpi(X, Y);
    // The default widget size is given for 96 dpi and scaled with integer division, per axis. At
    // 144 dpi, 180 by 100 becomes 270 by 150.
    EXPECT_EQ(S.TaskWidth, 180 * X / 96);
    EXPECT_EQ(S.TaskHeight, 100 * Y / 96);
}

// With nothing stored, the system's dark mode decides both the DarkMode flag and the scheme, and
// the colours then follow that scheme.
TEST_F(TSettingsEnvironment, DarkSystemChoosesSunset)
{
    Os.DarkMode = true;
    TSettings& S = GetSettings();
    S.Load();
    EXPECT_TRUE(S.DarkMode);
    EXPECT_EQ(S.ColorScheme, "Sunset");
    EXPECT_EQ(S.BackColor, 0u);
}

// Even values that still equal their defaults must be written by the first save, so that the table
// is complete afterwards.
TEST_F(TSettingsEnvironment, FirstSaveStoresEveryKeyAndTheMarker)
{
    GetSettings().Load();
    GetSettings().Save();
    {
        TTallyraDB& DB = GetDatabase();
        // The inner block ends the query and then releases the lock, in reverse order of
        // declaration, before the calls below use the database again.
        TDBLock Guard(DB);
        DB.Prepare("SELECT count(*) FROM CONFIG");
        TQueryCloser Closer(DB);
        ASSERT_TRUE(DB.Step());
        // The fixed number guards the lists themselves: a field added to a list must be counted
        // here too. The table holds one row more than the 102 fields, the first-start marker.
        EXPECT_EQ(CountFields(), 102);
        EXPECT_EQ(DB.ColumnInt(0), 103);
    }
    EXPECT_EQ(Stored(FirstStartMarkerKey), "integer:1");
    // Dropping the instance makes the next GetSettings build a new one, so FirstStart has to come
    // from the stored marker and not from memory.
    FreeSettings();
    GetSettings().Load();
    EXPECT_FALSE(GetSettings().FirstStart);
}

// Changes each listed field, saves, tears down both layers and compares field by field. A key that
// is not saved, not loaded or mixed up with another shows as a difference from the copy.
TEST_F(TSettingsEnvironment, EveryKeySurvivesARestartOfTheDatabaseLayer)
{
    TSettings& S = GetSettings();
    S.Load();
    int Salt = 0;
// Salt keeps counting through all three lists, so that neighbouring fields of one type tend to get
// different values and a swapped pair of keys is noticed.
#define MUTATE(F) S.F = Changed(S.F, ++Salt);
    SETTINGS_FIELDS(MUTATE)
#undef MUTATE
#define MUTATE(F) S.Hidden->F = Changed(S.Hidden->F, ++Salt);
    HIDDEN_FIELDS(MUTATE)
#undef MUTATE
#define MUTATE(F) S.Quota().F = Changed(S.Quota().F, ++Salt);
    QUOTA_FIELDS(MUTATE)
#undef MUTATE
    S.Save();

    // A plain carrier for the expected values that is never loaded or saved. The copies must be
    // made now, because S refers to the instance that FreeSettings destroys.
    TSettings Expected;
#define COPY(F) Expected.F = S.F;
    SETTINGS_FIELDS(COPY)
#undef COPY
    const THidden ExpectedHidden = *S.Hidden;
    // Copied by value for the same reason: Quota() returns a reference into an object that may not
    // outlive S.
    const TQuotaOptions ExpectedQuota = S.Quota();

    // The settings go first and the database after them; S must not be used from here on.
    FreeSettings();
    FreeDatabase();
    TSettings& R = GetSettings();
    R.Load();
// The field's name is added to the message, since each expansion reports the same source line.
#define CHECK(F) EXPECT_EQ(R.F, Expected.F) << #F;
    SETTINGS_FIELDS(CHECK)
#undef CHECK
#define CHECK(F) EXPECT_EQ(R.Hidden->F, ExpectedHidden.F) << #F;
    HIDDEN_FIELDS(CHECK)
#undef CHECK
#define CHECK(F) EXPECT_EQ(R.Quota().F, ExpectedQuota.F) << #F;
    QUOTA_FIELDS(CHECK)
#undef CHECK
}

// Pins the type and text of the stored values, which databases already in use depend on.
TEST_F(TSettingsEnvironment, StoredForms)
{
    TSettings& S = GetSettings();
    S.Load();
    // An empty string is stored as NULL, and NULL loads as the default. An emptied FontName
    // therefore comes back as "default", not as "".
    S.FontName = "";
    // A date without a time of day is stored as the date alone; the next field has a time and gets
    // the longer form.
    S.CustomDateFrom = platform::EncodeDate(2026, 2, 1);
    S.QuotaNextNotify = platform::EncodeDateTime(2026, 2, 1, 13, 5, 9, 0);
    S.DarkMode = true;
    // The top bit is set, so the value exceeds a signed 32-bit integer. It must be stored as
    // 2147483653 and not as a negative number.
    S.BackColor = 0x80000005u;
    S.Save();
    EXPECT_EQ(Stored("FontName"), "null");
    EXPECT_EQ(Stored("CustomDateFrom"), "text:2026-02-01");
    EXPECT_EQ(Stored("QuotaNextNotify"), "text:2026-02-01 13:05:09");
    EXPECT_EQ(Stored("DarkMode"), "integer:1");
    EXPECT_EQ(Stored("BackColor"), "integer:2147483653");
    EXPECT_EQ(Stored("DisplayFormat"), "integer:2");
    FreeSettings();
    GetSettings().Load();
    EXPECT_EQ(GetSettings().FontName, "default");
    EXPECT_EQ(GetSettings().BackColor, 0x80000005u);
}

TEST_F(TSettingsEnvironment, SchemeColoursFollowTheStoredScheme)
{
    // Only the scheme's name is stored. The colours have no rows, so their defaults must come from
    // Ocean and not from the default scheme.
    Exec("INSERT INTO CONFIG VALUES ('ColorScheme', 'Ocean')");
    TSettings& S = GetSettings();
    S.Load();
    EXPECT_EQ(S.RecvColor, 12893721u);
    EXPECT_EQ(S.SendColor, 8115403u);
    EXPECT_EQ(S.BackColor, 7094335u);
    EXPECT_EQ(S.TextColor, 11189196u);
    EXPECT_EQ(S.GradientColor, GradientColorOf(7094335));

    // A name of no scheme does not stop the load; the default scheme's colours apply.
    Exec("UPDATE CONFIG SET PARAM_VALUE = 'Moonlight' WHERE PARAM_NAME = 'ColorScheme';"
         "INSERT INTO CONFIG VALUES ('GraphOpacity', 70)");
    // Loading again into the same instance must replace the Ocean colours, which were never saved.
    // GraphOpacity shows that the load goes on past the unknown name.
    S.Load();
    EXPECT_EQ(S.ColorScheme, "Moonlight");
    EXPECT_EQ(S.BackColor, 8421504u);
    EXPECT_EQ(S.GraphOpacity, 70);
}

// Each row holds a value its field cannot take as it is. Load must not throw, and one bad row must
// not keep the others from loading.
TEST_F(TSettingsEnvironment, BadStoredValuesLoadWithoutStoppingTheRest)
{
    Exec("INSERT INTO CONFIG VALUES ('GraphOpacity', 'abc'), ('FontSize', '12pt'), ('CustomDateFrom', '2026-13-45'),"
         " ('QuotaNextNotify', 'soon'), ('TaskAnchor', 300), ('ShowUsageChart', 'yes'), ('MeanSamples', NULL),"
         " ('GraphLineStep', 2.75), ('CustomDateTo', 46000.5)");
    TSettings& S = GetSettings();
    S.Load();
    EXPECT_EQ(S.GraphOpacity, 0); // SQLite: a text without a number is 0
    EXPECT_EQ(S.FontSize, 12); // its leading number
    EXPECT_EQ(S.CustomDateFrom, platform::Date()); // damaged date: the default
    EXPECT_EQ(S.QuotaNextNotify, platform::Now()); // no date text at all: the default
    EXPECT_EQ(S.CustomDateTo, platform::Date()); // a number is no date text either
    // The conversion keeps the low eight bits: 300 - 256 = 44.
    EXPECT_EQ(S.TaskAnchor, static_cast<uint8_t>(300)); // loaded unchanged into its byte
    // Text without a leading number reads as 0, which is false for a switch.
    EXPECT_FALSE(S.ShowUsageChart);
    EXPECT_EQ(S.Hidden->MeanSamples, 5); // NULL: the default
    // A fraction is cut off, not rounded: 2.75 gives 2.
    EXPECT_EQ(S.GraphLineStep, 2);
}

// The forced value is not saved with other changes; a change the user makes to it is.
TEST_F(TSettingsEnvironment, NoWidgetSwitchTurnsTheWidgetOffForThisRun)
{
    // A stored 1 lets the test tell the value forced for this run from the one the user saved.
    Exec("INSERT INTO CONFIG VALUES ('TaskBar', 1)");
    // Load applies the switch, so the arguments must be set before it.
    SetProgramArguments({"auto", "/nowidget"});
    TSettings& S = GetSettings();
    S.Load();
    EXPECT_FALSE(S.TaskBar);
    S.FontSize = 9;
    S.Save();
    // Save must not take the forced false for a change, although it differs from the row; the
    // FontSize change is written in the same call.
    EXPECT_EQ(Stored("TaskBar"), "integer:1");
    EXPECT_EQ(Stored("FontSize"), "integer:9");
    // The field is already false, so assigning false alone would be no change. Going through true,
    // with a save between, makes the later false a real change that reaches the row.
    S.TaskBar = true;
    S.Save();
    S.TaskBar = false;
    S.Save();
    EXPECT_EQ(Stored("TaskBar"), "integer:0");

    // Without a stored value the first save leaves the row out, so the default applies later.
    Exec("DELETE FROM CONFIG WHERE PARAM_NAME = 'TaskBar'");
    // The switch is still among the arguments, so this load forces the value again, now with no
    // row behind it.
    S.Load();
    EXPECT_FALSE(S.TaskBar);
    S.Save();
    EXPECT_EQ(Stored("TaskBar"), "absent");

    SetProgramArguments({"-NoWidget"}); // switch names are case-sensitive
    S.Load();
    // The row is still missing and this spelling is not recognised, so the default, true, applies.
    EXPECT_TRUE(S.TaskBar);
}

// Two instances (two users) share CONFIG: each one's save must keep the other's change.
TEST_F(TSettingsEnvironment, SavesOfTwoInstancesDoNotRevertEachOther)
{
    // Separate objects instead of the shared GetSettings instance play the two users.
    TSettings A, B;
    A.Load();
    // Writes the full set of rows, so that B loads stored values and not defaults.
    A.Save();
    B.Load();
    A.GraphOpacity = 80;
    A.Save();
    // B still holds the opacity from before A's change. Its save may write only what differs from
    // what B loaded, or it would put the old opacity back.
    B.FontSize = 12;
    B.Save();
    // The same in the other direction: A has never seen the font size 12 and must leave it alone.
    A.CurrLang = "German";
    A.Save();
    TSettings C;
    C.Load();
    EXPECT_EQ(C.GraphOpacity, 80);
    EXPECT_EQ(C.FontSize, 12);
    EXPECT_EQ(C.CurrLang, "German");

    // Keys one instance never stored yet do not overwrite what another stored meanwhile.
    Exec("DELETE FROM CONFIG WHERE PARAM_NAME = 'LineType'");
    TSettings D;
    D.Load();
    // D loaded without this row and holds the default, 4. Its save fills in missing keys, but
    // finds the row present by then and must leave the 1 in place.
    Exec("INSERT INTO CONFIG VALUES ('LineType', 1)");
    D.Save();
    EXPECT_EQ(Stored("LineType"), "integer:1");
    // ...but a change this instance made to such a key is written.
    Exec("DELETE FROM CONFIG WHERE PARAM_NAME = 'LineType'");
    TSettings E;
    E.Load();
    // Unlike D, E differs from what it loaded, so its 3 replaces the 1 inserted after the load.
    E.LineType = 3;
    Exec("INSERT INTO CONFIG VALUES ('LineType', 1)");
    E.Save();
    EXPECT_EQ(Stored("LineType"), "integer:3");
}

// A save is all or nothing: if one row is refused, no other change may stay in the file, and all
// of them must still count as unsaved.
TEST_F(TSettingsEnvironment, FailedSaveRollsBackAndKeepsTheChangePending)
{
    TSettings& S = GetSettings();
    S.Load();
    // Stores the complete set first, so that the FontSize of 0 checked after the failure is a
    // committed value.
    S.Save();
    // ABORT undoes only the refused statement and leaves the transaction open, so changes written
    // before it disappear only if Save itself rolls back. The trigger fires for a row that exists
    // already, so Save has to write through an INSERT.
    Exec("CREATE TRIGGER NO_SMTP BEFORE INSERT ON CONFIG WHEN NEW.PARAM_NAME = 'SmtpConn'"
         " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    S.FontSize = 14;
    S.SmtpConn = 2;
    try {
        S.Save();
        FAIL() << "Save must fail";
    } catch (const ESQLiteException& E) {
        EXPECT_NE(std::string(E.what()).find("refused"), std::string::npos) << E.what();
    }
    EXPECT_EQ(Stored("FontSize"), "integer:0");
    // The lock must be released on the way out of the exception too, or later users of the
    // database would be shut out.
    EXPECT_EQ(GetDatabase().LockCount(), 0);
    Exec("DROP TRIGGER NO_SMTP");
    // No field is touched between the two saves. Both values arrive only if the failed save did
    // not mark them as stored.
    S.Save();
    EXPECT_EQ(Stored("FontSize"), "integer:14");
    EXPECT_EQ(Stored("SmtpConn"), "integer:2");
}

// ReadLanguage fetches the one row by itself, without a Load. The second call sees the row
// inserted after the first, so the answer is not kept from the earlier call.
TEST_F(TSettingsEnvironment, ReadLanguage)
{
    EXPECT_EQ(GetSettings().ReadLanguage(), "");
    Exec("INSERT INTO CONFIG VALUES ('CurrLang', 'German')");
    EXPECT_EQ(GetSettings().ReadLanguage(), "German");
    EXPECT_EQ(GetSettings().CurrLang, ""); // the fields stay untouched
}

TEST_F(TSettingsEnvironment, SecretsNeverReachTheFileInClearText)
{
    TSettings& S = GetSettings();
    S.Load();
    S.SetUserPassword("Guard-Pass-1");
    S.SmtpHost = "mail.example.org:2525";
    S.SmtpUser = "alice";
    S.SmtpConn = 1;
    S.SmtpAuto = false;
    S.SetSmtpPassword("Smtp-Secret-9");
    // Kept to compare twice: with the same password set again now, and with a different one after
    // the restart.
    const std::string Protected = S.SmtpPass;
    S.SetSmtpPassword("Smtp-Secret-9");
    EXPECT_EQ(S.SmtpPass, Protected); // unchanged clear value: unchanged stored text
    S.Save();

    FreeSettings();
    FreeDatabase();
    TSettings& R = GetSettings();
    R.Load();
    EXPECT_TRUE(R.CheckUserPassword("Guard-Pass-1"));
    EXPECT_FALSE(R.CheckUserPassword("guard-pass-1"));
    EXPECT_FALSE(R.CheckUserPassword(""));
    // rfind with position 0 tests for a prefix: the stored text begins with the name of its
    // scheme.
    EXPECT_EQ(R.UserPass.rfind("pbkdf2-sha256$", 0), 0u);
    TEmailSettings Mail;
    // A value that must be overwritten by the port found in SmtpHost, so that a port left
    // untouched is noticed.
    Mail.Port = 99;
    R.GetEmailSettings(Mail);
    EXPECT_FALSE(Mail.Automatic);
    EXPECT_EQ(Mail.Host, "mail.example.org");
    EXPECT_EQ(Mail.Port, 2525);
    EXPECT_EQ(Mail.Security, 1);
    EXPECT_EQ(Mail.User, "alice");
    EXPECT_EQ(Mail.Password, "Smtp-Secret-9");
    R.SetSmtpPassword("Other-Secret");
    EXPECT_NE(R.SmtpPass, Protected);
    // Closes the database before its file is read directly. The password set just above was not
    // saved and plays no part in the search.
    FreeDatabase();

    std::ifstream In(DbFile(), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    // Without this, an unreadable file would pass the searches below, since nothing is found in an
    // empty string.
    ASSERT_FALSE(Bytes.empty());
    EXPECT_EQ(Bytes.find("Guard-Pass-1"), std::string::npos);
    EXPECT_EQ(Bytes.find("Smtp-Secret-9"), std::string::npos);
#ifndef _WIN32
    const std::string Dump = test::Sqlite3(DbFile(), "SELECT PARAM_NAME, PARAM_VALUE FROM CONFIG;\n");
    // Finding a value that is stored in clear proves that the dump really lists the rows, which
    // gives the two negative checks their meaning.
    EXPECT_NE(Dump.find("SmtpUser|alice"), std::string::npos) << Dump;
    EXPECT_EQ(Dump.find("Guard-Pass-1"), std::string::npos);
    EXPECT_EQ(Dump.find("Smtp-Secret-9"), std::string::npos);
#endif
}

// An empty password means none is set: it is kept as an empty string, without a hash, and then
// only the empty input matches.
TEST_F(TSettingsEnvironment, EmptyPasswordsStayEmpty)
{
    TSettings& S = GetSettings();
    S.Load();
    S.SetUserPassword("");
    S.SetSmtpPassword("");
    EXPECT_EQ(S.UserPass, "");
    EXPECT_EQ(S.SmtpPass, "");
    EXPECT_TRUE(S.CheckUserPassword(""));
    EXPECT_FALSE(S.CheckUserPassword("x"));
    // Text that is not in the protected form reads as an empty password; it is neither passed on
    // as the password nor raised as an error.
    S.SmtpPass = "not protected text";
    EXPECT_EQ(S.GetSmtpPassword(), "");
}

TEST_F(TSettingsEnvironment, QuotaOptionsMoveThroughTheQuotaHolder)
{
    // 3000000000 is above the signed 32-bit limit of 2147483647, so the allowance must be read as
    // a wider or unsigned number.
    Exec("INSERT INTO CONFIG VALUES ('QuotaKind', 2), ('QuotaOnPeakAllowance', 3000000000)");
    TSettings& S = GetSettings();
    S.Load();
    EXPECT_EQ(S.Quota().QuotaKind, 2);
    EXPECT_EQ(S.Quota().QuotaOnPeakAllowance, 3000000000u);
    struct TQuota : TQuotaOptions {
    } Quota;
    // From here on Quota() refers to this local object, and both Save and Load work on it
    // directly.
    S.SetQuotaHolder(&Quota);
    EXPECT_EQ(&S.Quota(), &Quota);
    EXPECT_EQ(Quota.QuotaKind, 2); // the loaded values moved over
    Quota.QuotaUnit = 1;
    S.Save();
    EXPECT_EQ(Stored("QuotaUnit"), "integer:1");
    EXPECT_EQ(Stored("QuotaKind"), "integer:2");
    S.Load();
    EXPECT_EQ(Quota.QuotaUnit, 1);
    // Must happen before the local holder goes out of scope, or the settings would keep a dangling
    // pointer. The values move back, so QuotaUnit is still 1.
    S.SetQuotaHolder(nullptr);
    EXPECT_EQ(S.Quota().QuotaUnit, 1);
}

TEST(TEmailSettings, SetServer)
{
    struct TCase {
        const char* Server;
        const char* Host;
        int32_t Port;
    };
    // Without a colon the port stays as it was, here 7. With one, the host ends at the first colon
    // and the rest must be a whole number up to 65535, else the port is 0: "h:25:26" leaves
    // "25:26", which is no number.
    const TCase Cases[] = {
        {"smtp.example.org", "smtp.example.org", 7},
        {"smtp.example.org:587", "smtp.example.org", 587},
        {"smtp.example.org:", "smtp.example.org", 0},
        {"h:abc", "h", 0},
        {"h:25:26", "h", 0},
        {"", "", 7},
        {"h:65535", "h", 65535},
        {"h:65536", "h", 0},
        {"h:-25", "h", 0},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Server);
        TEmailSettings E;
        E.Port = 7;
        E.SetServer(C.Server);
        EXPECT_EQ(E.Host, C.Host);
        EXPECT_EQ(E.Port, C.Port);
    }
}

TEST_F(TSettingsEnvironment, Periods)
{
    using platform::EncodeDate;
    TSettings& S = GetSettings();
    S.Load();
    struct TCase {
        int Kind;
        TDateTime Date;
        int WeekStartsOn, MonthStartsOn;
        TDateTime Start, End;
        const char* Text;
    };
    // Today is Wednesday, 4 March 2026, and weekdays count from 1 for Monday. Day and yesterday
    // ignore the date passed in. A month start beyond the month's length moves to its last day:
    // with 31, 15 February lies before the 28th, so its period runs from 31 January to 27 February
    // and is named after January. A start of 0 acts as 1. Only the year ends at the last moment of
    // its final day.
    const TCase Cases[] = {
        {pkDay, 0, 1, 1, EncodeDate(2026, 3, 4), EncodeDate(2026, 3, 4), "03/04/2026"},
        {pkYesterday, EncodeDate(2020, 1, 1), 1, 1, EncodeDate(2026, 3, 3), EncodeDate(2026, 3, 3), "03/03/2026"},
        {pkWeek, EncodeDate(2026, 3, 4), 1, 1, EncodeDate(2026, 3, 2), EncodeDate(2026, 3, 8),
         "Mar 02, 2026 \xE2\x80\x93 Mar 08, 2026"},
        {pkWeek, EncodeDate(2026, 3, 4), 7, 1, EncodeDate(2026, 3, 1), EncodeDate(2026, 3, 7),
         "Mar 01, 2026 \xE2\x80\x93 Mar 07, 2026"},
        {pkWeek, EncodeDate(2026, 3, 1), 3, 1, EncodeDate(2026, 2, 25), EncodeDate(2026, 3, 3),
         "Feb 25, 2026 \xE2\x80\x93 Mar 03, 2026"},
        {pkMonth, EncodeDate(2026, 2, 15), 1, 31, EncodeDate(2026, 1, 31), EncodeDate(2026, 2, 27), "January 2026"},
        {pkMonth, EncodeDate(2026, 2, 28), 1, 31, EncodeDate(2026, 2, 28), EncodeDate(2026, 3, 30), "February 2026"},
        {pkMonth, EncodeDate(2026, 1, 10), 1, 15, EncodeDate(2025, 12, 15), EncodeDate(2026, 1, 14), "December 2025"},
        {pkMonth, EncodeDate(2026, 3, 4), 1, 1, EncodeDate(2026, 3, 1), EncodeDate(2026, 3, 31), "March 2026"},
        {pkMonth, EncodeDate(2026, 3, 4), 1, 0, EncodeDate(2026, 3, 1), EncodeDate(2026, 3, 31), "March 2026"},
        {pkYear, EncodeDate(2026, 7, 9), 1, 1, EncodeDate(2026, 1, 1), platform::EndOfTheDay(EncodeDate(2026, 12, 31)),
         "2026"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << "kind " << C.Kind << " text " << C.Text);
        S.WeekStartsOn = C.WeekStartsOn;
        S.MonthStartsOn = C.MonthStartsOn;
        // Values no case expects, so a bound that GetPeriod fails to set is noticed.
        TDateTime Start = -1, End = -1;
        EXPECT_EQ(S.GetPeriod(C.Kind, C.Date, Start, End), C.Text);
        EXPECT_EQ(Start, C.Start);
        EXPECT_EQ(End, C.End);
    }
}

TEST_F(TSettingsEnvironment, FixedScales)
{
    TSettings& S = GetSettings();
    S.Load();
    struct TCase {
        bool On;
        int32_t Value;
        uint8_t Unit, DisplayUnit;
        int64_t Max, BytesPerSec;
    };
    // Max is in the display's unit, bits for DisplayUnit 1 and bytes for 0; the other result is in
    // bytes. Value 10 with unit 3 is 10 * 1000000 / 8 = 1250000 bytes, or 10000000 bits. Units 0
    // and 1 count bytes in steps of 1024, so 10 with unit 0 is 10240 bytes or 81920 bits.
    // Switching the scale off clears Max only, an unknown unit gives 0 for both, and 5000 with
    // unit 1 needs 64 bits.
    const TCase Cases[] = {
        {true, 10, 3, 0, 1250000, 1250000},
        {true, 10, 3, 1, 10000000, 1250000},
        {true, 10, 0, 1, 81920, 10240},
        {true, 10, 1, 0, 10485760, 10485760},
        {true, 9, 2, 0, 1125, 1125},
        {false, 10, 3, 1, 0, 1250000},
        {true, 5000, 1, 1, 41943040000, 5242880000},
        {true, 10, 4, 1, 0, 0},
    };
    for (const TCase& C : Cases) {
        // The casts print the one-byte units as numbers; a stream would show them as characters.
        SCOPED_TRACE(testing::Message() << C.Value << " unit " << int(C.Unit) << " display " << int(C.DisplayUnit));
        S.FixedScale = C.On;
        S.FixedScaleValue = C.Value;
        S.FixedScaleUnit = C.Unit;
        S.DisplayUnit = C.DisplayUnit;
        EXPECT_EQ(S.FixedScaleMax(), C.Max);
        EXPECT_EQ(S.FixedScaleBytesPerSec(), C.BytesPerSec);
    }
}

TEST_F(TSettingsEnvironment, RecentUsageTotalsReadTheSlidingWindow)
{
    // The amounts are different powers of ten, so the sum tells which rows were counted: 110 is 10
    // + 100, without the row of 1 March.
    Exec("INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth', 0, 'eth', 1);"
         "INSERT INTO USER (ID, NAME) VALUES (1, 'u');"
         "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES"
         " (1, 1, '2026-03-04', 9, 10, 1), (1, 1, '2026-03-03', 12, 100, 2), (1, 1, '2026-03-01', 12, 1000, 3)");
    TSettings& S = GetSettings();
    S.Load();
    S.SlidingWindowHours = 24;
    EXPECT_EQ(GetDatabase().GetRecentUsageTotals(sfAll, "", "").DataIn, 110u);
    // Neither saved nor loaded again: the query takes the window from the live settings object.
    S.SlidingWindowHours = 2;
    EXPECT_EQ(GetDatabase().GetRecentUsageTotals(sfAll, "", "").DataIn, 10u);
}

// The order of the names is part of the check, and Find matches case exactly, returning null for a
// name it does not know.
TEST(TColorSchemes, TheSevenSchemes)
{
    EXPECT_EQ(ColorSchemes().Names(),
              (std::vector<std::string>{"Citrus", "Springtime", "Retro", "Frost", "Cranberry", "Ocean", "Sunset"}));
    const TColorScheme* Retro = ColorSchemes().Find("Retro");
    ASSERT_NE(Retro, nullptr);
    EXPECT_EQ(Retro->RecvColor, 9467905u);
    EXPECT_EQ(Retro->SendColor, 2252265u);
    EXPECT_EQ(Retro->BackColor, 14149095u);
    EXPECT_EQ(Retro->TextColor, 4276288u);
    EXPECT_EQ(ColorSchemes().Find("retro"), nullptr);
}

} // namespace
} // namespace tallyra

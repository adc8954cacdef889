// The mail message: address texts, header encodings, quoted-printable and base64 bodies, and the
// rendered RFC 5322 / MIME text against golden files (tests/golden/*.eml).
// WIRREL_NET_REWRITE_GOLDEN=1 rewrites the golden files instead of comparing.
#include "Wirrel.Smtp.Protocol.h"

#include "Testkit.Golden.h"
#include "Testkit.Process.h"

#include "Rtl.Clock.h"
#include "Rtl.DateTime.h"

#include "ErrorText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

using namespace wirrel;
using namespace wirrel::test;

namespace {

// Copies the bytes that Render returns into a string, so that find, substr and the golden
// comparison can work on them. Nothing is cached: two calls render twice, and
// GeneratedPartsAndRejects counts on that to see two different ids.
std::string Rendered(const TWirrelMailMessage& M)
{
    const TWirrelBytes B = M.Render();
    return std::string(B.begin(), B.end());
}

// Name is a bare file name below golden in the test directory. The testkit:: qualifier is needed
// because this wrapper has the same name, and an unqualified call would find the wrapper itself.
void ExpectGolden(const std::string& Name, const std::string& Text)
{
    testkit::ExpectGolden(testkit::LocalPath(std::string(TALLYRA_TEST_DIR) + "/golden/" + Name), Text);
}

// A message whose generated parts are fixed, so that its rendering is stable.
void Fix(TWirrelMailMessage& M)
{
    // One-digit hour, minute and second, and a leap day, so the golden Date line also covers zero
    // padding.
    M.Date = platform::EncodeDateTime(2024, 2, 29, 7, 5, 9, 0);
    // With an empty MessageId, Render makes a fresh random one per call, and no stored file could
    // match it.
    M.MessageId = "<fixed-id@tallyra.test>";
    M.Boundary = "----wirrel-fixed";
}

TEST(MailAddresses, ParsingAndText)
{
    TWirrelMailAddressItem A;
    // Outer blanks are trimmed, the quotes are taken off the name, and whatever follows the
    // closing angle bracket is dropped. The comma is part of the name here, so Text has to put the
    // quotes back.
    A.SetText("  \"Doe, Jane\" <jane@example.org> trailing");
    EXPECT_EQ(A.DisplayName, "Doe, Jane");
    EXPECT_EQ(A.Address, "jane@example.org");
    EXPECT_EQ(A.Text(), "\"Doe, Jane\" <jane@example.org>");
    A.SetText("bare@example.org ");
    // A still held the name from the first SetText, so this shows that a bare address clears it.
    EXPECT_EQ(A.DisplayName, "");
    EXPECT_EQ(A.Text(), "bare@example.org");
    A.DisplayName = "Ren\xC3\xA9";
    // A name outside ASCII becomes an encoded word without quotes: the bytes 52 65 6E C3 A9 give
    // UmVuw6k=.
    EXPECT_EQ(A.Text(), "=?UTF-8?B?UmVuw6k=?= <bare@example.org>");
    A.DisplayName = "Say \"hi\" \\o/";
    // Inside the quotes a backslash goes before each quote and each backslash, so \o/ comes out as
    // \\o/.
    EXPECT_EQ(A.Text(), "\"Say \\\"hi\\\" \\\\o/\" <bare@example.org>");

    TWirrelMailAddressList L;
    // This entry must be gone after the next call: despite its name, AddText replaces the list,
    // which is why the count is 3 and not 4.
    L.Add().Address = "old@example.org";
    // Both comma and semicolon separate addresses, but not inside quotes or angle brackets, and
    // empty pieces such as the final " ,;" add no item.
    L.AddText("\"Doe, Jane\" <jane@example.org>; bob@example.org, <x,y@example.org> ,;");
    ASSERT_EQ(L.Count(), 3);
    EXPECT_EQ(L.Items(0).DisplayName, "Doe, Jane");
    EXPECT_EQ(L.Items(1).Address, "bob@example.org");
    EXPECT_EQ(L.Items(2).Address, "x,y@example.org");
    EXPECT_EQ(L.Text(), "\"Doe, Jane\" <jane@example.org>, bob@example.org, x,y@example.org");
    // Text with nothing but separators still replaces the old items, so the list ends up empty.
    L.AddText(" , ; ");
    EXPECT_EQ(L.Count(), 0);
    // A line break let through here would end the header line and turn "Bcc: c@d" into a header of
    // its own. A trailing one is refused too, although trailing blanks are merely trimmed.
    EXPECT_EQ(MessageOf([&] { L.AddText("a@b\r\nBcc: c@d"); }), "mail address list contains a line break");
    EXPECT_EQ(MessageOf([&] { A.SetText("a@b\n"); }), "mail address contains a line break");
}

TEST(MailEncodings, HeaderAndBodyTransforms)
{
    EXPECT_EQ(EncodeHeaderValue("Plain subject"), "Plain subject");
    EXPECT_EQ(EncodeHeaderValue(""), "");
    EXPECT_EQ(EncodeHeaderValue("Caf\xC3\xA9"), "=?UTF-8?B?Q2Fmw6k=?=");
    // Spaces and tabs are encoded even in mid-line, and E9 is taken as a plain byte, not checked
    // as UTF-8. A final CR LF is added if the text lacks one.
    EXPECT_EQ(QuotedPrintableEncode("a=b c\t\xE9"), "a=3Db=20c=09=E9\r\n");
    EXPECT_EQ(QuotedPrintableEncode(""), "\r\n");
    // A lone CR and a lone LF both become CR LF, and text that already ends in CR LF gets no
    // second one.
    EXPECT_EQ(QuotedPrintableEncode("x\ry\nz\r\n"), "x\r\ny\r\nz\r\n");
    const std::string Long = QuotedPrintableEncode(std::string(100, 'L'));
    // 75 characters plus the soft break's "=" make 76, the longest line quoted-printable allows;
    // the other 25 follow.
    EXPECT_EQ(Long, std::string(75, 'L') + "=\r\n" + std::string(25, 'L') + "\r\n");
    // A three-byte token that would pass column 75 moves to the next line whole.
    EXPECT_EQ(QuotedPrintableEncode(std::string(73, 'a') + "="), std::string(73, 'a') + "=\r\n=3D\r\n");
    EXPECT_EQ(Base64Lines({}), "\r\n");
    // 57 bytes fill a line exactly (57 / 3 * 4 = 76) and leave no empty line after it; byte 58
    // starts a new one.
    EXPECT_EQ(Base64Lines(TWirrelBytes(57, 0)), std::string(76, 'A') + "\r\n");
    EXPECT_EQ(Base64Lines(TWirrelBytes(58, 0)), std::string(76, 'A') + "\r\nAA==\r\n");
    EXPECT_EQ(FormatMailDate(platform::EncodeDateTime(1999, 12, 31, 23, 59, 58, 0)), "Fri, 31 Dec 1999 23:59:58 +0000");
    EXPECT_EQ(QuoteMimeParameter("a\"b\\c"), "a\\\"b\\\\c");
    const std::string Token = RandomToken("p-");
    // Two characters of prefix and 32 hex digits. The next check starts at index 2 because "p-" is
    // not hex.
    EXPECT_EQ(Token.size(), 34u);
    EXPECT_EQ(Token.find_first_not_of("0123456789abcdef", 2), std::string::npos);
    EXPECT_NE(RandomToken("p-"), Token);
}

TEST(MailMessage, PlainTextGolden)
{
    TWirrelMailMessage M;
    Fix(M);
    M.From().DisplayName = "Tallyra";
    M.From().Address = "monitor@example.org";
    M.To().AddText("Anna <anna@example.org>, bob@example.org");
    M.Cc().AddText("carol@example.org");
    M.Bcc().AddText("hidden@example.org");
    M.ReplyTo().AddText("replies@example.org");
    M.Subject = "Traffic report \xE2\x80\x93 February";
    M.Headers().push_back("X-Mailer: Tallyra");
    // The encoder meets an equals sign, a line with a single dot and an overlong line here. Render
    // leaves the dot alone, as dot-stuffing belongs to sending.
    M.Body = "Hello Anna,\r\n\r\nyou used 12.5 GB = 80% of your quota.\r\n.\r\nA line that is long enough to need a "
             "soft line break somewhere after column 75.";
    const std::string Text = Rendered(M);
    ExpectGolden("plain.eml", Text);
    EXPECT_EQ(Text.find("hidden"), std::string::npos) << "Bcc is never written";
    EXPECT_EQ(M.MessageId, "<fixed-id@tallyra.test>");
}

TEST(MailMessage, MultipartGolden)
{
    TWirrelMailMessage M;
    Fix(M);
    M.From().Address = "monitor@example.org";
    M.Sender().SetText("Robot <robot@example.org>");
    M.To().AddText("anna@example.org");
    M.ContentType = "text/html";
    M.Body = "<p>See the attachments.</p>";
    // Csv and Logo are last used before the next Add, so the test does not depend on the
    // references outliving it.
    TWirrelMailAttachment& Csv = M.Attachments().Add();
    Csv.FileName = "usage \"2024\".csv";
    Csv.ContentType = "text/csv";
    const std::string Data = "day;bytes\r\n2024-02-29;123456789\r\n";
    Csv.SetContent(TWirrelBytes(Data.begin(), Data.end()));
    TWirrelMailAttachment& Logo = M.Attachments().Add();
    Logo.Disposition = "inline";
    Logo.ContentId = "<logo@tallyra.test>";
    Logo.SetContent(TWirrelBytes(60, 0xA5));
    M.Attachments().Add(); // empty, no name: octet-stream attachment
    const std::string Text = Rendered(M);
    ExpectGolden("multipart.eml", Text);
    EXPECT_EQ(M.EnvelopeSender(), "robot@example.org") << "Sender wins over From";
}

TEST(MailMessage, GeneratedPartsAndRejects)
{
    platform::TFakeClock Clock;
    // Use is declared after Clock and so destroyed before it; the override never outlives the
    // clock it was given. M has no Date, so Render takes the time from here.
    platform::TClockOverride Use(Clock);
    Clock.SetNowUtc(platform::EncodeDateTime(2030, 6, 1, 10, 20, 30, 0));
    TWirrelMailMessage M;
    M.From().Address = "a@example.org";
    M.Bcc().AddText("only@example.org");
    const std::string First = Rendered(M), Second = Rendered(M);
    EXPECT_NE(First.find("Date: Sat, 01 Jun 2030 10:20:30 +0000\r\n"), std::string::npos);
    EXPECT_NE(First.find("Subject: \r\n"), std::string::npos) << "an empty subject is still written";
    EXPECT_EQ(First.find("\r\nTo:"), std::string::npos);
    const size_t At = First.find("Message-ID: <wirrel-");
    ASSERT_NE(At, std::string::npos);
    // The offset skips 12 characters of "Message-ID: ", 8 of "<wirrel-" (the 7 and the 1) and 32
    // hex digits.
    EXPECT_EQ(First.substr(At + 12 + 7 + 32 + 1, 12), "@localhost>\r") << First.substr(At, 70);
    // 60 characters reach past the random digits, which end at 52, so the difference must lie in
    // them.
    EXPECT_NE(First.substr(At, 60), Second.substr(Second.find("Message-ID: "), 60)) << "a fresh id each time";
    EXPECT_TRUE(M.MessageId.empty()) << "rendering does not change the message";
    std::vector<std::string> Recipients;
    M.GetRecipients(Recipients);
    EXPECT_EQ(Recipients, std::vector<std::string>{"only@example.org"});

    struct TCase {
        const char* Why;
        std::function<void(TWirrelMailMessage&)> Spoil;
        const char* Error;
    };
    const TCase Cases[] = {
        {"no recipient", [](TWirrelMailMessage& X) { X.To().Clear(); }, "mail message has no recipients"},
        {"no sender", [](TWirrelMailMessage& X) { X.From().Address = " "; }, "SMTP address is empty"},
        {"angle bracket", [](TWirrelMailMessage& X) { X.From().Address = "a>@b"; },
         "SMTP address contains an angle bracket"},
        {"header injection through an address", [](TWirrelMailMessage& X) { X.To().Add().Address = "x@y\r\nBcc: z@w"; },
         "SMTP address contains a line break"},
        {"custom header without a colon", [](TWirrelMailMessage& X) { X.Headers().push_back("X-Bad"); },
         "invalid custom mail header"},
        {"custom header starting with a colon", [](TWirrelMailMessage& X) { X.Headers().push_back(": v"); },
         "invalid custom mail header"},
        {"subject with a line break", [](TWirrelMailMessage& X) { X.Subject = "a\nBcc: b"; },
         "mail header contains a line break"},
        {"boundary with a line break",
         [](TWirrelMailMessage& X) {
             // The attachment makes the message multipart, the form in which a boundary separates
             // the parts.
             X.Boundary = "b\r";
             X.Attachments().Add();
         },
         "MIME boundary contains a line break"},
        {"file name with a line break", [](TWirrelMailMessage& X) { X.Attachments().Add().FileName = "a\r\n.csv"; },
         "attachment filename contains a line break"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Why);
        TWirrelMailMessage X;
        X.From().Address = "a@example.org";
        X.To().AddText("b@example.org");
        C.Spoil(X);
        // X is valid until Spoil runs, and the first of the three calls to throw supplies the
        // error, so a case passes whichever of them holds the check.
        EXPECT_EQ(MessageOf([&] {
                      std::vector<std::string> R;
                      X.GetRecipients(R);
                      X.EnvelopeSender();
                      X.Render();
                  }),
                  C.Error);
    }
}

} // namespace

// The SMTP pieces that hold no connection: the reply parser and its limits, EHLO capabilities,
// the SASL exchanges, base64 as AUTH uses it, command framing and dot-stuffing.
#include "Wirrel.Smtp.Protocol.h"

#include "Wirrel.Crypto.h"

#include "ErrorText.h"

#include <gtest/gtest.h>

#include <functional>

using namespace wirrel;
using namespace wirrel::test;

namespace {

// Feeds Text in one piece and collects the replies it completes.
std::vector<std::unique_ptr<TWirrelSmtpReply>> Parse(TWirrelSmtpReplyParser& P, const std::string& Text)
{
    // Errors from Feed or TryReadReply pass straight through to the caller, which the Rejects test
    // uses. An unfinished reply stays in P, so a later call can complete it.
    P.Feed(Text.data(), int32_t(Text.size()));
    std::vector<std::unique_ptr<TWirrelSmtpReply>> Replies;
    std::unique_ptr<TWirrelSmtpReply> R;
    while (P.TryReadReply(R)) Replies.push_back(std::move(R));
    return Replies;
}

TEST(SmtpReplyParser, LinesAndCodes)
{
    struct TCase {
        const char* Why;
        std::string Input;
        int32_t Code;
        std::vector<std::string> Lines;
    };
    // The first line sets the pending code, and the reply ends at a line with that code followed
    // by a space or by nothing. Lines in between that do not fit are kept whole: after "250-a",
    // "251 c" is text including its digits, while "250 d" ends the reply and loses its code.
    const TCase Cases[] = {
        {"one line", "250 OK\r\n", 250, {"OK"}},
        {"the bare code", "250\r\n", 250, {""}},
        {"bare LF endings", "250-a\n250 b\n", 250, {"a", "b"}},
        {"foreign lines are text", "250-a\r\nxyz\r\n251 c\r\n250 d\r\n", 250, {"a", "xyz", "251 c", "d"}},
        {"pending code with another separator", "250-a\r\n250xb\r\n250 c\r\n", 250, {"a", "250xb", "c"}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Why);
        TWirrelSmtpReplyParser P;
        auto Replies = Parse(P, C.Input);
        ASSERT_EQ(Replies.size(), 1u);
        EXPECT_EQ(Replies[0]->Code, C.Code);
        EXPECT_EQ(Replies[0]->Lines, C.Lines);
        EXPECT_EQ(P.BufferedCount(), 0);
    }
    TWirrelSmtpReplyParser P;
    // The final "2" belongs to a third reply that has not arrived yet, hence the one buffered byte
    // below.
    auto Two = Parse(P, "250 one\r\n354 two\r\n2");
    ASSERT_EQ(Two.size(), 2u) << "pipelined replies come out one by one";
    EXPECT_EQ(Two[1]->Code, 354);
    // Text drops the codes and ends each line with CR LF.
    EXPECT_EQ(Two[1]->Text(), "two\r\n");
    EXPECT_EQ(P.BufferedCount(), 1);

    // Byte by byte gives the same reply.
    TWirrelSmtpReplyParser Slow;
    const std::string Text = "220-hello\r\n220 there\r\n";
    std::unique_ptr<TWirrelSmtpReply> R;
    for (size_t i = 0; i < Text.size(); ++i) {
        // Asked before each byte is fed, so even the complete line "220-hello" yields nothing; the
        // reply comes out after the very last LF.
        EXPECT_FALSE(Slow.TryReadReply(R));
        Slow.Feed(&Text[i], 1);
    }
    ASSERT_TRUE(Slow.TryReadReply(R));
    EXPECT_EQ(R->Lines, (std::vector<std::string>{"hello", "there"}));
}

TEST(SmtpReplyParser, Rejects)
{
    struct TCase {
        const char* Why;
        std::string Input;
        const char* Error;
    };
    std::string Lines257, Lines256;
    for (int i = 0; i < 256; ++i) Lines257 += "250-x\r\n";
    // Has to run before Lines257 gets its last line. Cutting one 7-byte "250-x" line leaves 255,
    // and the final line makes 256, the most that is accepted.
    Lines256 = Lines257.substr(7) + "250 x\r\n";
    Lines257 += "250 x\r\n";
    // A line may hold 8192 bytes before its CR LF, and "250 " counts: 4 + 8189 is one too many.
    // Without an LF the parser gives up at 8194, since at most 8192 bytes and a CR can precede
    // one.
    const TCase Cases[] = {
        {"four digits", "2500 x\r\n", "SMTP reply has an invalid separator"},
        {"code below 100", "099 x\r\n", "SMTP reply has an invalid code"},
        {"no code", "abc\r\n", "SMTP reply has an invalid code"},
        {"257 lines", Lines257, "SMTP reply has too many lines"},
        {"8193 bytes before CR LF", "250 " + std::string(8189, 'a') + "\r\n", "SMTP reply line is too long"},
        {"8194 bytes and no LF yet", "250-" + std::string(8190, 'a'), "SMTP reply line is too long"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Why);
        TWirrelSmtpReplyParser P;
        EXPECT_EQ(MessageOf([&] { Parse(P, C.Input); }), C.Error);
    }
    TWirrelSmtpReplyParser P;
    // P takes 256 lines here and another reply next, so the line count must start afresh with each
    // reply.
    EXPECT_EQ(Parse(P, Lines256).size(), 1u);
    EXPECT_EQ(Parse(P, "250 " + std::string(8188, 'a') + "\r\n").size(), 1u) << "8192 bytes are accepted";

    // A reply of more than 64 KiB, fed in pieces that each stay under the buffer limit.
    TWirrelSmtpReplyParser Big;
    // 1006 bytes per line, 70420 in all, but just 70 lines, so the size limit strikes and not the
    // line limit. Each Parse call empties the buffer, so the total must be kept across calls.
    const std::string Line = "250-" + std::string(1000, 'b') + "\r\n";
    EXPECT_EQ(MessageOf([&] {
                  for (int i = 0; i < 70; ++i) Parse(Big, Line);
              }),
              "SMTP reply exceeds its size limit");
    TWirrelSmtpReplyParser Full;
    // Exactly the buffer limit, which is still accepted. The chunk is far longer than a legal
    // line, but Feed merely stores bytes; line checks wait for TryReadReply.
    const std::string Chunk(73728, '2');
    Full.Feed(Chunk.data(), 73728);
    EXPECT_EQ(MessageOf([&] { Full.Feed("5", 1); }), "SMTP reply exceeds its size limit");
    EXPECT_EQ(Full.BufferedCount(), 73728) << "nothing appended";
    // A null pointer with a positive count is an argument error, even while the buffer is full.
    EXPECT_THROW(Full.Feed(nullptr, 1), platform::EArgumentException);
}

TWirrelSmtpReply Ehlo(std::vector<std::string> Lines)
{
    return TWirrelSmtpReply(250, std::move(Lines));
}

TEST(SmtpCapabilities, KeywordsAndAuth)
{
    TWirrelSmtpCapabilities C;
    // The first line is the greeting and is skipped, the others are trimmed, and blank ones are
    // dropped. "AUTH=" is an older spelling that must count like "AUTH ".
    const TWirrelSmtpReply R = Ehlo({"mail.test greets you", "  PIPELINING ", "", "SIZE 1000", "AUTH=LOGIN PLAIN"});
    C.LoadFromEhlo(&R);
    EXPECT_EQ(C.Lines(), (std::vector<std::string>{"PIPELINING", "SIZE 1000", "AUTH=LOGIN PLAIN"}));
    // Keywords match in any letter case, and SIZE matches without its parameter.
    EXPECT_TRUE(C.Has("pipelining"));
    EXPECT_TRUE(C.Has("SIZE"));
    EXPECT_FALSE(C.Has("mail.test")) << "the greeting line is no capability";
    EXPECT_TRUE(C.SupportsAuth(samLogin));
    EXPECT_FALSE(C.SupportsAuth(samCramMd5));
    // samAuto is a request to choose, not a mechanism that a server can advertise.
    EXPECT_FALSE(C.SupportsAuth(samAuto));

    const TWirrelSmtpReply Lower = Ehlo({"x", "auth cram-md5  login"});
    // Loading replaces the earlier capabilities: PLAIN came from the first reply, and asking for
    // it below gives samNone.
    C.LoadFromEhlo(&Lower);
    EXPECT_TRUE(C.SupportsAuth(samLogin));
    // Both mechanisms are on offer here, and the automatic choice prefers CRAM-MD5 to LOGIN.
    EXPECT_EQ(C.ChooseMechanism(DefaultAuthMechanisms, samAuto), samCramMd5);
    EXPECT_EQ(C.ChooseMechanism(AuthSet(samLogin), samAuto), samLogin);
    EXPECT_EQ(C.ChooseMechanism(DefaultAuthMechanisms, samPlain), samNone) << "not advertised";
    EXPECT_EQ(C.ChooseMechanism(AuthSet(samPlain), samLogin), samNone) << "not enabled";

    // AUTHX merely starts with AUTH, so its LOGIN must not be taken for a mechanism.
    const TWirrelSmtpReply Other = Ehlo({"x", "AUTHX LOGIN", "AUTH XOAUTH2"});
    C.LoadFromEhlo(&Other);
    EXPECT_FALSE(C.SupportsAuth(samLogin));
    EXPECT_EQ(C.ChooseMechanism(DefaultAuthMechanisms, samAuto), samNone) << "XOAUTH2 only by name";
    EXPECT_EQ(C.ChooseMechanism(DefaultAuthMechanisms, samXOAuth2), samXOAuth2);
    C.LoadFromEhlo(nullptr);
    EXPECT_TRUE(C.Lines().empty());
}

TEST(SmtpSasl, Responses)
{
    // RFC 2195, 2.
    const std::string Challenge = SmtpBase64EncodeText("<1896.697170952@postoffice.reston.mci.net>");
    // The challenge is decoded and signed with HMAC-MD5 under the password; the answer is the user
    // name, a space and the digest in lower-case hex, all in base64. The second argument counts
    // challenges from 0, and CRAM allows just one.
    EXPECT_EQ(ChallengeResponse(samCramMd5, 0, Challenge, "tim", "tanstaaftanstaaf"),
              "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
    EXPECT_EQ(MessageOf([&] { ChallengeResponse(samCramMd5, 1, Challenge, "tim", "x"); }),
              "SMTP CRAM sent too many challenges");
    EXPECT_EQ(ChallengeResponse(samCramSha1, 0, SmtpBase64EncodeText("abc"), "u", "key"),
              SmtpBase64EncodeText("u " + HexLower(HmacBytes(whSHA1, {'k', 'e', 'y'}, {'a', 'b', 'c'}))));

    // LOGIN goes by the step number and ignores the prompt: 0 sends the user, 1 the password, and
    // 2 is an error.
    EXPECT_EQ(ChallengeResponse(samLogin, 0, "whatever", "user", "pw"), SmtpBase64EncodeText("user"));
    EXPECT_EQ(ChallengeResponse(samLogin, 1, "", "user", "pw"), SmtpBase64EncodeText("pw"));
    EXPECT_EQ(MessageOf([] { ChallengeResponse(samLogin, 2, "", "user", "pw"); }),
              "SMTP LOGIN sent too many challenges");

    // The explicit length 8 (1 + 4 + 1 + 2) is needed because a plain C string would end at the
    // leading NUL.
    EXPECT_EQ(InitialResponse(samPlain, "user", "pw"), SmtpBase64EncodeText(std::string("\0user\0pw", 8)));
    EXPECT_EQ(ChallengeResponse(samPlain, 0, "", "user", "pw"), InitialResponse(samPlain, "user", "pw"));
    // The literal is split after \x01 because the "a" of "auth" is a hex digit and would be read
    // as part of the escape.
    EXPECT_EQ(InitialResponse(samXOAuth2, "u@x", "tok"), SmtpBase64EncodeText("user=u@x\x01"
                                                                              "auth=Bearer tok\x01\x01"));
    // In XOAUTH2 a challenge carries the server's error, and an empty answer lets it finish with
    // the final refusal.
    EXPECT_EQ(ChallengeResponse(samXOAuth2, 0, "eyJ9", "u", "t"), "");
    EXPECT_EQ(MessageOf([] { ChallengeResponse(samXOAuth2, 1, "", "u", "t"); }), "SMTP AUTH sent too many challenges");
    EXPECT_EQ(InitialResponse(samLogin, "u", "p"), "");
    // samAuto has to be resolved by ChooseMechanism before any response can be built.
    EXPECT_EQ(MessageOf([] { ChallengeResponse(samAuto, 0, "", "u", "p"); }),
              "SMTP authentication mechanism is invalid");

    EXPECT_EQ(MessageOf([] { InitialResponse(samPlain, "us\rer", "p"); }), "SMTP username contains a line break");
    // NUL is refused under the same message as a line break. The length 2 keeps it in the string.
    EXPECT_EQ(MessageOf([] { ChallengeResponse(samLogin, 0, "", "u", std::string("p\0", 2)); }),
              "SMTP password contains a line break");
}

TEST(SmtpBase64, DecodeIsStrict)
{
    // Blanks around the text are trimmed, but one inside, as in "YW Jj" below, is an error.
    EXPECT_EQ(SmtpBase64Decode(" YQ== "), (TWirrelBytes{'a'}));
    EXPECT_EQ(SmtpBase64Decode("YWI="), (TWirrelBytes{'a', 'b'}));
    EXPECT_EQ(SmtpBase64Decode("YWJj"), (TWirrelBytes{'a', 'b', 'c'}));
    EXPECT_TRUE(SmtpBase64Decode("").empty());
    struct TCase {
        const char* Text;
        const char* Error;
    };
    // TCase is spelled out because a loop over a braced list has to deduce the element type from
    // its items.
    for (const TCase& C :
         {TCase{"YQ=a", "invalid SMTP base64 padding"}, TCase{"YQ==YWJj", "invalid SMTP base64 padding"},
          TCase{"YWJ", "invalid SMTP base64 challenge"}, TCase{"YW Jj", "invalid SMTP base64 challenge"},
          TCase{"YW*j", "invalid SMTP base64 challenge"}}) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(MessageOf([&] { SmtpBase64Decode(C.Text); }), C.Error);
    }
    EXPECT_EQ(SmtpBase64Encode({}), "");
    // These bytes give the 6-bit values 62, 63 and 60, which shows the standard alphabet with +
    // and /, not the URL-safe one.
    EXPECT_EQ(SmtpBase64Encode({0xFB, 0xFF}), "+/8=");
}

TEST(SmtpFraming, CommandsAndDotStuffing)
{
    EXPECT_EQ(FormatCommand("NOOP"), (TWirrelBytes{'N', 'O', 'O', 'P', '\r', '\n'}));
    // FormatCommand adds the line ending itself; one inside the text would smuggle in a second
    // command.
    EXPECT_EQ(MessageOf([] { FormatCommand("RCPT TO:<a>\r\nDATA"); }), "SMTP command contains a line break");
    auto Text = [](const std::string& S) { return TWirrelBytes(S.begin(), S.end()); };
    // A dot is doubled at the start of a line and nowhere else, so "three." stays as it is.
    EXPECT_EQ(DotStuff(Text(".one\r\n..two\r\nthree.\r\n")), Text("..one\r\n...two\r\nthree.\r\n"));
    // A bare LF also starts a new line for stuffing but is not turned into CR LF. The missing
    // final CR LF is added; the closing dot line is not part of the result.
    EXPECT_EQ(DotStuff(Text("a\n.b")), Text("a\n..b\r\n"));
    EXPECT_EQ(DotStuff({}), Text("\r\n"));
    EXPECT_EQ(DotStuff(Text("end\r\n")), Text("end\r\n"));
}

} // namespace

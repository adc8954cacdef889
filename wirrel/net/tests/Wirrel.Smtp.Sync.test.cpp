// The SMTP client against a scripted server on 127.0.0.1: greeting and HELO fallback, STARTTLS
// decisions, the SASL walk, recipients, pipelining, 421, time-outs and QUIT.
#include "Wirrel.Smtp.Sync.h"

#include "Testkit.ScriptedServer.h"

#include "Rtl.Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using namespace wirrel;
using namespace wirrel::test;

namespace {

// With a start position of 0, rfind can match only at index 0, so this is a prefix test that does
// not scan the rest. A Text shorter than Prefix gives false.
bool Starts(const std::string& Text, const char* Prefix)
{
    return Text.rfind(Prefix, 0) == 0;
}

// The replies of a well-behaved server; a test overrides what it needs.
std::string Standard(const std::string& Line, const std::string& Ehlo)
{
    // Verbs that take arguments are matched by prefix and bare ones as whole lines. Ehlo comes
    // back unchanged, which is how a test chooses the extensions on offer. AUTH and STARTTLS have
    // no answer here and fall to the 500.
    if (Starts(Line, "EHLO")) return Ehlo;
    if (Starts(Line, "HELO")) return "250 hello\r\n";
    if (Starts(Line, "MAIL") || Starts(Line, "RCPT") || Starts(Line, "RSET")) return "250 ok\r\n";
    if (Line == "DATA") return "354 go ahead\r\n";
    if (Line == ".") return "250 queued\r\n";
    if (Line == "QUIT") return "221 bye\r\n";
    return "500 unknown command\r\n";
}

// A hyphen after the code means that the reply goes on and a space marks its last line, so this is
// one reply of two lines offering SIZE and nothing else.
const char* const PlainEhlo = "250-mail.test\r\n250 SIZE 1000000\r\n";

// A server that answers each command line as Reply says. The lines of DATA are gathered until
// the lone dot and recorded as one entry "DATA:" + content. Reply may return "" to stay silent.
class TSmtpServer {
public:
    using TReply = std::function<std::string(const std::string& Line)>;

    // With HangUp the handler returns right after the greeting and reads no command, so an
    // unfinished greeting becomes a reply cut short.
    explicit TSmtpServer(TReply Reply, std::string Greeting = "220 mail.test ready\r\n", bool HangUp = false)
        : FReply(std::move(Reply)), FGreeting(std::move(Greeting)), FHangUp(HangUp),
          FServer([this](TWirrelTcpSocket& C, int) { Serve(C); })
    {}

    uint16_t Port() const { return FServer.Port(); }
    std::vector<std::string> Lines() { return FServer.Requests(); }

private:
    // Reads one byte at a time up to CRLF. Pipelined commands can arrive in one piece, and a
    // larger read would swallow the start of the next line, which nothing here keeps. Returns
    // false when the peer closes, dropping a line already begun.
    static bool ReadLine(TWirrelTcpSocket& C, std::string& Line)
    {
        Line.clear();
        char c;
        // The size test has to come first: below two characters size() - 2 wraps round, and
        // compare throws when its start lies past the end.
        while (Line.size() < 2 || Line.compare(Line.size() - 2, 2, "\r\n") != 0) {
            if (C.Receive(&c, 1) == 0) return false;
            Line += c;
        }
        Line.resize(Line.size() - 2);
        return true;
    }

    // FInData decides whether a line is a command or mail content, so a content line reading
    // "QUIT" is gathered like the others and gets no reply.
    void Serve(TWirrelTcpSocket& C)
    {
        SendText(C, FGreeting);
        if (FHangUp) return;
        std::string Line;
        while (ReadLine(C, Line)) {
            if (FInData) {
                if (Line != ".") {
                    // Kept as it came over the wire, with a stuffed dot still doubled, so that a
                    // test can compare it with the output of DotStuff.
                    FData += Line + "\r\n";
                    continue;
                }
                // The content is stored first, then the dot falls through to be recorded and
                // answered like a command. The log therefore reads "DATA", "DATA:" + content, ".".
                FInData = false;
                FServer.Record("DATA:" + FData);
                FData.clear();
            }
            // Recorded before the reply goes out: once the client has its reply the command is
            // already in the log, and a test can compare the list as soon as the call returns.
            FServer.Record(Line);
            const std::string Answer = FReply(Line);
            // Content follows only if Reply granted it. After a refusal such as 554 the next line
            // is a command again.
            if (Line == "DATA" && Starts(Answer, "354")) FInData = true;
            SendText(C, Answer);
            // Both codes announce that the server is closing, so the handler ends here and reads
            // no further command.
            if (Starts(Answer, "221") || Starts(Answer, "421")) return;
        }
    }

    TReply FReply;
    std::string FGreeting;
    bool FHangUp;
    // Belongs to the server object, not to a connection; the tests connect once per server, so it
    // starts out false for them.
    bool FInData = false;
    std::string FData;
    // Declared last because members are initialised in declaration order: the reply function, the
    // greeting and the DATA state exist before the server can call Serve, and they are destroyed
    // after it.
    TScriptedServer FServer;
};

// Security, AuthMechanism and the credentials keep their defaults; a test that needs others sets
// them before Connect. S must already be running, since its port is read here.
std::unique_ptr<TWirrelSmtpClient> ClientFor(TSmtpServer& S)
{
    auto C = std::make_unique<TWirrelSmtpClient>();
    C->Host = "127.0.0.1";
    C->Port = S.Port();
    C->ClientName = "client.test";
    C->Timeout = 5000;
    return C;
}

// To may hold several addresses separated by commas. The fixed MessageId and Date let two messages
// built here render alike, and the body opens with a dot so that dot-stuffing has something to
// change.
std::unique_ptr<TWirrelMailMessage> Mail(const std::string& To = "b@example.org")
{
    auto M = std::make_unique<TWirrelMailMessage>();
    M->From().Address = "a@example.org";
    M->To().AddText(To);
    M->Subject = "s";
    M->Body = ".dot first\r\nsecond";
    M->MessageId = "<id@test>";
    M->Date = 45000;
    return M;
}

// Runs F and returns the message of what it threw, or "" if it threw nothing. An EWirrelSmtpError
// is caught whatever E is; an exception that is neither that nor an E passes through and fails the
// test.
template <class E = EWirrelException> std::string ErrorOf(const std::function<void()>& F, int32_t* ReplyCode = nullptr)
{
    try {
        F();
    } catch (const EWirrelSmtpError& Error) {
        // Other exceptions carry no reply code and leave the caller's variable as it was, which is
        // why callers start it at 0.
        if (ReplyCode) *ReplyCode = Error.ReplyCode();
        return Error.Message();
    } catch (const E& Error) {
        return Error.Message();
    }
    return "";
}

// The log without the mail content. The command "DATA" has no colon, so it stays in the list.
std::vector<std::string> Commands(TSmtpServer& S)
{
    std::vector<std::string> R;
    for (const std::string& L : S.Lines())
        if (!Starts(L, "DATA:")) R.push_back(L);
    return R;
}

TEST(SmtpClient, PlainExchangeAndQuit)
{
    TSmtpServer S([](const std::string& L) { return Standard(L, PlainEhlo); });
    auto C = ClientFor(S);
    C->Security = secStartTlsOptional; // not advertised: goes on in plain text
    C->Connect();
    EXPECT_TRUE(C->Connected());
    EXPECT_FALSE(C->IsSecure());
    EXPECT_TRUE(C->Capabilities().Has("SIZE"));
    C->SendMessage(Mail().get());
    // The test never calls Authenticate, so it is SendMessage that brought the session to this
    // state.
    EXPECT_TRUE(C->Authenticated()) << "no credentials: no AUTH";
    C->Quit();
    EXPECT_FALSE(C->Connected());
    EXPECT_EQ(Commands(S), (std::vector<std::string>{"EHLO client.test", "MAIL FROM:<a@example.org>",
                                                     "RCPT TO:<b@example.org>", "DATA", ".", "QUIT"}));
    const std::vector<std::string> Lines = S.Lines();
    // Index 4 is the content: EHLO, MAIL, RCPT and DATA take 0 to 3, and the server stores the
    // content ahead of the dot.
    const std::string Data = Lines[4];
    // The blank line ends the headers. The body's first line, ".dot first", arrives with its dot
    // doubled and its space encoded as =20, and the last line has gained a CRLF.
    EXPECT_NE(Data.find("\r\n\r\n..dot=20first\r\nsecond\r\n"), std::string::npos) << Data;
    // A second, equal message is rendered for the comparison. The server leaves the closing dot
    // out of the entry, so it has to match DotStuff's result byte for byte.
    const TWirrelBytes Sent = DotStuff(Mail()->Render());
    EXPECT_EQ(Data, "DATA:" + std::string(Sent.begin(), Sent.end()));

    EXPECT_EQ(TWirrelSmtpClient::DefaultPort(secNone), 25);
    EXPECT_EQ(TWirrelSmtpClient::DefaultPort(secStartTlsOptional), 587);
    EXPECT_EQ(TWirrelSmtpClient::DefaultPort(secStartTlsRequired), 587);
    EXPECT_EQ(TWirrelSmtpClient::DefaultPort(secImplicitTls), 465);
}

TEST(SmtpClient, OrderAndArgumentErrors)
{
    TWirrelSmtpClient C;
    EXPECT_EQ(ErrorOf([&] { C.Connect(); }), "SMTP host name is empty");
    EXPECT_EQ(ErrorOf([&] { C.Authenticate(); }), "SMTP client is not connected");
    EXPECT_EQ(ErrorOf([&] { C.SendMessage(Mail().get()); }), "SMTP client is not connected");
    // The client is still unconnected here, so the argument check must come before the connection
    // check for this type to be thrown.
    EXPECT_THROW(C.SendMessage(nullptr), platform::EArgumentException);
    C.Quit(); // nothing to do

    TSmtpServer S([](const std::string& L) { return Standard(L, PlainEhlo); });
    auto Client = ClientFor(S);
    Client->Connect();
    EXPECT_EQ(ErrorOf([&] { Client->Connect(); }), "SMTP client is already connected");
}

TEST(SmtpClient, EhloRefusedFallsBackToHelo)
{
    // Only EHLO is refused, so the HELO that follows gets its 250 from Standard.
    TSmtpServer S([](const std::string& L) { return Starts(L, "EHLO") ? "502 no\r\n" : Standard(L, PlainEhlo); });
    auto C = ClientFor(S);
    C->Security = secStartTlsRequired;
    C->Connect();
    // HELO brings no extension list. Connect itself still succeeds; the required STARTTLS is
    // missed only when Authenticate looks for it, and the client then closes without sending
    // another command.
    EXPECT_TRUE(C->Capabilities().Lines().empty());
    EXPECT_EQ(ErrorOf([&] { C->Authenticate(); }), "SMTP server does not advertise required STARTTLS");
    EXPECT_FALSE(C->Connected());
    EXPECT_EQ(Commands(S), (std::vector<std::string>{"EHLO client.test", "HELO client.test"}));
}

TEST(SmtpClient, StartTlsDecisions)
{
    const std::string Ehlo = "250-mail.test\r\n250 STARTTLS\r\n";
    {
        SCOPED_TRACE("a 220 that brings more bytes along");
        // Both lines go out in one send. The second was sent in plain text before any handshake,
        // so the client must not carry it over into the encrypted session as a reply.
        TSmtpServer S(
            [&](const std::string& L) { return L == "STARTTLS" ? "220 go\r\n250 injected\r\n" : Standard(L, Ehlo); });
        auto C = ClientFor(S);
        // Even the optional setting ends the session here, although it goes on in plain text when
        // STARTTLS is merely refused, as the next block shows.
        C->Security = secStartTlsOptional;
        C->Connect();
        EXPECT_EQ(ErrorOf([&] { C->Authenticate(); }), "SMTP server sent plaintext after accepting STARTTLS");
        EXPECT_FALSE(C->Connected());
    }
    for (const TWirrelSmtpSecurity Security : {secStartTlsRequired, secStartTlsOptional}) {
        SCOPED_TRACE(int(Security));
        TSmtpServer S([&](const std::string& L) { return L == "STARTTLS" ? "454 not now\r\n" : Standard(L, Ehlo); });
        auto C = ClientFor(S);
        C->Security = Security;
        C->Connect();
        int32_t Code = 0;
        // The same 454 is fatal when TLS is required and harmless when it is optional. In the
        // second case there are no credentials either, so Authenticate succeeds without an AUTH
        // line.
        if (Security == secStartTlsRequired) {
            EXPECT_EQ(ErrorOf([&] { C->Authenticate(); }, &Code), "SMTP 454: not now\r\n");
            EXPECT_EQ(Code, 454);
            EXPECT_FALSE(C->Connected());
        } else {
            EXPECT_TRUE(C->Authenticate());
            EXPECT_FALSE(C->IsSecure());
        }
    }
    {
        SCOPED_TRACE("secNone never asks");
        TSmtpServer S([&](const std::string& L) { return Standard(L, Ehlo); });
        auto C = ClientFor(S);
        // Security is left at its default, so the STARTTLS on offer goes unused and the log holds
        // just EHLO and QUIT.
        C->Connect();
        C->Authenticate();
        C->Quit();
        EXPECT_EQ(Commands(S), (std::vector<std::string>{"EHLO client.test", "QUIT"}));
    }
}

// A server that offers Mechanisms and answers AUTH as Auth says (by mechanism name).
struct TAuthCase {
    const char* Why;
    const char* Mechanisms;
    // Gets each line from the first AUTH onwards except QUIT, including bare responses and the "*"
    // that cancels.
    std::function<std::string(const std::string& Line)> Auth;
    TWirrelSmtpAuthMechanism Requested;
    const char* Error; // "" for success
    std::vector<std::string> Expected; // the AUTH dialogue as the server saw it
};

TEST(SmtpClient, AuthenticationWalk)
{
    // What the server sees in the LOGIN dialogue: each credential on a line of its own, in base64.
    const std::string U = SmtpBase64EncodeText("user"), P = SmtpBase64EncodeText("pw");
    const std::string Plain = InitialResponse(samPlain, "user", "pw");
    // Computed with the library's own ChallengeResponse, so the cases below check which lines are
    // sent and when, not the digest itself.
    const std::string Cram = ChallengeResponse(samCramMd5, 0, SmtpBase64EncodeText("<1@x>"), "user", "pw");
    // Prompts for the name and then for the password. Any other line, the password included, gets
    // the 535.
    auto LoginRefused = [](const std::string& L) -> std::string {
        if (L == "AUTH LOGIN") return "334 VXNlcm5hbWU6\r\n";
        if (L == SmtpBase64EncodeText("user")) return "334 UGFzc3dvcmQ6\r\n";
        return "535 5.7.8 bad credentials\r\n";
    };
    // With samAuto the order of the AUTH lines in Expected is the order of the walk. A 535 stops
    // it, while other refusals move it on to the next mechanism. XOAUTH2 is passed over by samAuto
    // and used only when asked for by name.
    const TAuthCase Cases[] = {
        {"auto takes LOGIN before PLAIN; a 535 ends the walk",
         "LOGIN PLAIN",
         LoginRefused,
         samAuto,
         "SMTP 535: 5.7.8 bad credentials\r\n",
         {"AUTH LOGIN", U, P}},
        {"a refused CRAM goes on; the later 535 to LOGIN is reported",
         "CRAM-SHA1 CRAM-MD5 LOGIN",
         [&](const std::string& L) -> std::string {
             // Both CRAM variants match this prefix and get 504. The walk reaches LOGIN, whose 535
             // is reported in place of the earlier 504.
             if (Starts(L, "AUTH CRAM")) return "504 not that one\r\n";
             return LoginRefused(L);
         },
         samAuto,
         "SMTP 535: 5.7.8 bad credentials\r\n",
         {"AUTH CRAM-SHA1", "AUTH CRAM-MD5", "AUTH LOGIN", U, P}},
        {"every refusal other than 535: the first is reported",
         "CRAM-MD5 PLAIN",
         [&](const std::string& L) -> std::string {
             // CRAM-MD5 gets 504 and PLAIN 454. Neither ends the walk, so it runs out of
             // mechanisms and reports the 504, which came first.
             return Starts(L, "AUTH CRAM") ? "504 no cram\r\n" : "454 try later\r\n";
         },
         samAuto,
         "SMTP 504: no cram\r\n",
         {"AUTH CRAM-MD5", "AUTH PLAIN " + Plain}},
        {"CRAM-MD5 accepted",
         "CRAM-MD5",
         [&](const std::string& L) -> std::string {
             // The AUTH line gets the challenge and the next line, the client's digest, gets the
             // 235.
             return L == "AUTH CRAM-MD5" ? "334 " + SmtpBase64EncodeText("<1@x>") + "\r\n" : "235 ok\r\n";
         },
         samAuto,
         "",
         {"AUTH CRAM-MD5", Cram}},
        {"a second CRAM challenge is cancelled",
         "CRAM-MD5",
         [&](const std::string& L) -> std::string {
             // The digest is answered with another challenge, so the client sends "*" to cancel.
             // The server's 501 to that is not reported; the error names the cause.
             return L == "*" ? "501 cancelled\r\n" : "334 " + SmtpBase64EncodeText("<1@x>") + "\r\n";
         },
         samAuto,
         "SMTP CRAM sent too many challenges",
         {"AUTH CRAM-MD5", Cram, "*"}},
        {"only XOAUTH2 offered",
         "XOAUTH2",
         [](const std::string&) { return std::string("235 ok\r\n"); },
         samAuto,
         "SMTP server advertises no supported authentication mechanism",
         {}},
        {"XOAUTH2 by name",
         "XOAUTH2",
         [](const std::string&) { return std::string("235 ok\r\n"); },
         samXOAuth2,
         "",
         {"AUTH XOAUTH2 " + InitialResponse(samXOAuth2, "user", "pw")}},
        {"a requested mechanism that is not offered",
         "LOGIN",
         [](const std::string&) { return std::string("235 ok\r\n"); },
         samPlain,
         "requested SMTP AUTH mechanism is not advertised",
         {}},
        {"PLAIN refused by name",
         "PLAIN",
         [](const std::string&) { return std::string("535 no\r\n"); },
         samPlain,
         "SMTP 535: no\r\n",
         {"AUTH PLAIN " + Plain}},
    };
    for (const TAuthCase& Case : Cases) {
        SCOPED_TRACE(Case.Why);
        const std::string Ehlo = std::string("250-mail.test\r\n250 AUTH ") + Case.Mechanisms + "\r\n";
        // Responses such as the base64 password do not start with AUTH, so a flag has to remember
        // that the dialogue has begun. It is declared before S because the reply function refers
        // to it until S is gone.
        std::atomic<bool> InAuth{false};
        TSmtpServer S([&](const std::string& L) {
            if (Starts(L, "AUTH")) InAuth = true;
            if (InAuth && L != "QUIT") return Case.Auth(L);
            return Standard(L, Ehlo);
        });
        auto C = ClientFor(S);
        C->UserName = "user";
        C->Password = "pw";
        C->AuthMechanism = Case.Requested;
        C->Connect();
        EXPECT_EQ(ErrorOf([&] { C->Authenticate(); }), Case.Error);
        // An empty Error means success: its first character is the terminating zero, so the
        // expected value becomes true.
        EXPECT_EQ(C->Authenticated(), !*Case.Error);
        C->Quit();
        std::vector<std::string> Dialogue = Commands(S);
        // Connect has succeeded by now, so the log has at least the EHLO to erase.
        Dialogue.erase(Dialogue.begin()); // EHLO
        // QUIT is taken off only if it was sent, so the comparison holds whether or not the
        // failure closed the connection.
        if (!Dialogue.empty() && Dialogue.back() == "QUIT") Dialogue.pop_back();
        EXPECT_EQ(Dialogue, Case.Expected);
    }
}

TEST(SmtpClient, CredentialsWithLineBreaksNeverLeave)
{
    TSmtpServer S([](const std::string& L) { return Standard(L, "250-mail.test\r\n250 AUTH PLAIN\r\n"); });
    auto C = ClientFor(S);
    // The name is checked before an AUTH line is built. The log shows that nothing of it was sent,
    // and that the connection still carries a QUIT.
    C->UserName = "user\r\nRCPT TO:<x@y>";
    C->Password = "pw";
    C->Connect();
    EXPECT_EQ(ErrorOf([&] { C->Authenticate(); }), "SMTP username contains a line break");
    C->Quit();
    EXPECT_EQ(Commands(S), (std::vector<std::string>{"EHLO client.test", "QUIT"}));
}

TEST(SmtpClient, RecipientRefusals)
{
    // Returns a reply function that refuses one recipient. Who is captured by value because the
    // inner lambda outlives this call.
    auto Refuse = [](const std::string& Who) {
        return [Who](const std::string& L) {
            return L == "RCPT TO:<" + Who + ">" ? std::string("550 no such user\r\n") : Standard(L, PlainEhlo);
        };
    };
    {
        SCOPED_TRACE("all or nothing");
        TSmtpServer S(Refuse("b@x.org"));
        auto C = ClientFor(S);
        C->Connect();
        int32_t Code = 0;
        // The client adds the refused address to the server's text, since the reply alone does not
        // say which of the three was meant.
        EXPECT_EQ(ErrorOf([&] { C->SendMessage(Mail("a@x.org, b@x.org, c@x.org").get()); }, &Code),
                  "SMTP 550: b@x.org: no such user\r\n");
        EXPECT_EQ(Code, 550);
        EXPECT_EQ(C->FailedRecipients(), std::vector<std::string>{"b@x.org=550 no such user"});
        EXPECT_TRUE(C->Connected());
        EXPECT_TRUE(C->Authenticated()) << "a failed transaction leaves the session";
        EXPECT_EQ(Commands(S), (std::vector<std::string>{"EHLO client.test", "MAIL FROM:<a@example.org>",
                                                         "RCPT TO:<a@x.org>", "RCPT TO:<b@x.org>", "RSET"}));
    }
    {
        SCOPED_TRACE("partial delivery allowed");
        TSmtpServer S(Refuse("b@x.org"));
        auto C = ClientFor(S);
        C->AllowPartialRecipients = true;
        C->Connect();
        C->SendMessage(Mail("a@x.org, b@x.org").get());
        EXPECT_EQ(C->FailedRecipients().size(), 1u);
        EXPECT_EQ(Commands(S).back(), ".");
    }
    {
        SCOPED_TRACE("partial delivery allowed, nobody accepted");
        TSmtpServer S(Refuse("b@x.org"));
        auto C = ClientFor(S);
        C->AllowPartialRecipients = true;
        C->Connect();
        // With no recipient left there is nothing to deliver to, so the refusal is raised even
        // here, this time without the address in front.
        EXPECT_EQ(ErrorOf([&] { C->SendMessage(Mail("b@x.org").get()); }), "SMTP 550: no such user\r\n");
    }
}

TEST(SmtpClient, PipelinedTransactions)
{
    const std::string Ehlo = "250-mail.test\r\n250 PIPELINING\r\n";
    {
        SCOPED_TRACE("accepted");
        TSmtpServer S([&](const std::string& L) { return Standard(L, Ehlo); });
        auto C = ClientFor(S);
        C->Pipelining = true;
        C->Connect();
        C->SendMessage(Mail("a@x.org, c@x.org").get());
        // The server takes the commands line by line, so the log has the same order as without
        // pipelining.
        EXPECT_EQ(Commands(S), (std::vector<std::string>{"EHLO client.test", "MAIL FROM:<a@example.org>",
                                                         "RCPT TO:<a@x.org>", "RCPT TO:<c@x.org>", "DATA", "."}));
    }
    {
        SCOPED_TRACE("a refused MAIL FROM with DATA accepted abandons the connection");
        // DATA was sent along with MAIL, and Standard grants it with 354 although MAIL was
        // refused. The server now takes whatever comes as content, an RSET too, so closing is the
        // only way out.
        TSmtpServer S([&](const std::string& L) { return Starts(L, "MAIL") ? "550 not you\r\n" : Standard(L, Ehlo); });
        auto C = ClientFor(S);
        C->Pipelining = true;
        C->Connect();
        int32_t Code = 0;
        EXPECT_EQ(ErrorOf([&] { C->SendMessage(Mail().get()); }, &Code), "SMTP 550: not you\r\n");
        EXPECT_EQ(Code, 550);
        EXPECT_FALSE(C->Connected());
        // The server adds such an entry when the lone dot arrives, so a finished message would
        // show up here.
        for (const std::string& L : S.Lines()) EXPECT_FALSE(Starts(L, "DATA:")) << "no body was sent";
    }
    {
        SCOPED_TRACE("every recipient refused, partial allowed: the recipient prefixes the text");
        // DATA again gets its 354 with no recipient accepted, so the client closes as it does
        // after a refused MAIL.
        TSmtpServer S([&](const std::string& L) { return Starts(L, "RCPT") ? "550 gone\r\n" : Standard(L, Ehlo); });
        auto C = ClientFor(S);
        C->Pipelining = true;
        C->AllowPartialRecipients = true;
        C->Connect();
        EXPECT_EQ(ErrorOf([&] { C->SendMessage(Mail("b@x.org").get()); }), "SMTP 550: b@x.org: gone\r\n");
        EXPECT_FALSE(C->Connected());
    }
    {
        SCOPED_TRACE("DATA refused");
        TSmtpServer S([&](const std::string& L) { return L == "DATA" ? "554 no data\r\n" : Standard(L, Ehlo); });
        auto C = ClientFor(S);
        C->Pipelining = true;
        C->Connect();
        EXPECT_EQ(ErrorOf([&] { C->SendMessage(Mail().get()); }), "SMTP 554: no data\r\n");
        // After the 554 the server still reads commands, so RSET can end the transaction and the
        // connection need not be dropped.
        EXPECT_EQ(Commands(S).back(), "RSET");
    }
}

TEST(SmtpClient, ReplyBeforeItsCommandIsAProtocolError)
{
    const char* const Early = "SMTP server sent a reply before its command";
    {
        SCOPED_TRACE("with the greeting");
        // The extra 250 is there before EHLO is sent. Taken as a reply, it would pass for the
        // answer to EHLO and shift every later reply by one.
        TSmtpServer S([](const std::string& L) { return Standard(L, PlainEhlo); }, "220 ready\r\n250 early\r\n");
        auto C = ClientFor(S);
        EXPECT_EQ(ErrorOf([&] { C->Connect(); }), Early);
        EXPECT_FALSE(C->Connected());
    }
    for (const bool Pipelined : {false, true}) {
        SCOPED_TRACE(Pipelined ? "after DATA's 354, pipelined" : "after MAIL's 250");
        const std::string Ehlo = Pipelined ? "250-mail.test\r\n250 PIPELINING\r\n" : PlainEhlo;
        TSmtpServer S([&](const std::string& L) -> std::string {
            // The second 250 would otherwise be read as the answer to RCPT, and a recipient would
            // count as accepted unasked.
            if (!Pipelined && Starts(L, "MAIL")) return "250 ok\r\n250 ok\r\n";
            // Here the early 250 would pass for the acceptance of a message whose body has not
            // been sent.
            if (Pipelined && L == "DATA") return "354 go ahead\r\n250 queued\r\n";
            return Standard(L, Ehlo);
        });
        auto C = ClientFor(S);
        C->Pipelining = Pipelined;
        C->Connect();
        EXPECT_EQ(ErrorOf([&] { C->SendMessage(Mail().get()); }), Early);
        EXPECT_FALSE(C->Connected());
        for (const std::string& L : S.Lines()) EXPECT_FALSE(Starts(L, "DATA:")) << "no body was sent";
    }
}

TEST(SmtpClient, ServiceClosing421)
{
    TSmtpServer S(
        [](const std::string& L) { return Starts(L, "MAIL") ? "421 shutting down\r\n" : Standard(L, PlainEhlo); });
    auto C = ClientFor(S);
    C->Connect();
    int32_t Code = 0;
    EXPECT_EQ(ErrorOf([&] { C->SendMessage(Mail().get()); }, &Code), "SMTP 421: shutting down\r\n");
    EXPECT_EQ(Code, 421);
    EXPECT_FALSE(C->Connected());
    // The client closed on the 421, so this call finds no connection and sends nothing.
    C->Quit();
    EXPECT_EQ(Commands(S), (std::vector<std::string>{"EHLO client.test", "MAIL FROM:<a@example.org>"}))
        << "neither RSET nor QUIT after a 421";
}

TEST(SmtpClient, GreetingAndClosingServers)
{
    {
        TSmtpServer S([](const std::string& L) { return Standard(L, PlainEhlo); }, "554 go away\r\n");
        auto C = ClientFor(S);
        EXPECT_EQ(ErrorOf([&] { C->Connect(); }), "SMTP 554: go away\r\n");
        EXPECT_FALSE(C->Connected());
    }
    {
        // The reply is cut off by the server closing.
        TSmtpServer S([](const std::string& L) { return Standard(L, PlainEhlo); }, "220-first line only\r\n", true);
        // The hyphen in "220-" promises another line, but the server hangs up. That counts as a
        // lost connection, not as an SMTP reply, hence the other exception type.
        auto C = ClientFor(S);
        EXPECT_EQ(ErrorOf<EWirrelDisconnected>([&] { C->Connect(); }),
                  "SMTP server closed before completing its reply");
        EXPECT_FALSE(C->Connected());
    }
    {
        TSmtpServer S([](const std::string& L) { return L == "QUIT" ? "500 what\r\n" : Standard(L, PlainEhlo); });
        auto C = ClientFor(S);
        C->Connect();
        // The answer to QUIT does not matter: a 500 raises nothing and the connection is closed
        // all the same.
        C->Quit();
        EXPECT_FALSE(C->Connected());
    }
}

TEST(SmtpClient, TotalTimeout)
{
    {
        SCOPED_TRACE("a silent server is bounded by the total time, not the I/O time-out");
        // An empty reply means silence: the server keeps the connection open, so only a time-out
        // can end the wait.
        TSmtpServer S([](const std::string& L) { return Starts(L, "EHLO") ? std::string() : Standard(L, PlainEhlo); });
        auto C = ClientFor(S);
        C->Timeout = 10000;
        C->TotalTimeout = 300;
        const uint64_t Start = platform::GetTickCount64Ms();
        try {
            C->Connect();
            ADD_FAILURE() << "connected";
        } catch (const EWirrelTimeoutError& E) {
            EXPECT_TRUE(Starts(E.Message(), "recv timed out")) << E.Message();
        }
        // The bound lies well above the 300 ms total and well below the 10000 ms I/O time-out, so
        // it tells which of them ended the wait.
        EXPECT_LT(platform::GetTickCount64Ms() - Start, 5000u);
        EXPECT_FALSE(C->Connected());
    }
    {
        SCOPED_TRACE("past the deadline nothing more goes out");
        platform::TFakeClock Clock;
        platform::TClockOverride Use(Clock);
        TSmtpServer S([&](const std::string& L) {
            // The clock moves before the reply is sent, so when the client reads the 250 it is
            // already 2000 ms on, past its limit of 1000.
            if (Starts(L, "MAIL")) Clock.Advance(2000);
            return Standard(L, PlainEhlo);
        });
        auto C = ClientFor(S);
        C->TotalTimeout = 1000;
        C->Connect();
        EXPECT_EQ(ErrorOf<EWirrelTimeoutError>([&] { C->SendMessage(Mail().get()); }),
                  "SMTP operation exceeded its total timeout");
        // Quit sends nothing once the deadline has passed, as the command list confirms.
        C->Quit();
        EXPECT_EQ(Commands(S), (std::vector<std::string>{"EHLO client.test", "MAIL FROM:<a@example.org>"}));
    }
    {
        SCOPED_TRACE("steps each within the total time still end at the session's deadline");
        platform::TFakeClock Clock;
        platform::TClockOverride Use(Clock);
        TSmtpServer S([&](const std::string& L) {
            // Connect and SendMessage each use 800 of their own 1000 ms, but together they reach
            // 1600, past the session's 1500. The RCPT is therefore not sent.
            if (Starts(L, "EHLO") || Starts(L, "MAIL")) Clock.Advance(800);
            return Standard(L, PlainEhlo);
        });
        auto C = ClientFor(S);
        C->TotalTimeout = 1000;
        C->SessionTimeout = 1500;
        C->Connect();
        EXPECT_EQ(ErrorOf<EWirrelTimeoutError>([&] { C->SendMessage(Mail().get()); }),
                  "SMTP session exceeded its total timeout");
        C->Quit();
        EXPECT_EQ(Commands(S), (std::vector<std::string>{"EHLO client.test", "MAIL FROM:<a@example.org>"}))
            << "no RSET or QUIT past the deadline";
    }
}

} // namespace

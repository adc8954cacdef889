// The e-mail service: the hourly limit, the sender's name, background sends, the relay's request
// and answers (tests/http_peer.py), and SMTP against aiosmtpd with the message parsed back by
// Python's email package.
#include "General.Email.h"

#include "Core.Notify.h"
#include "Net.DripServer.h"
#include "Services.TestUtil.h"

#include "Testkit.ScriptedServer.h"
#include "Testkit.Throw.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// Counts what reaches the transport, sends nothing. Background sends record on their own thread.
struct TRecordingTransport {
    struct TLog {
        std::mutex Lock;
        std::vector<std::string> Lines;
    };
    // Shared with each sender the factory makes, so the log lives as long as any of them, even
    // past this object.
    std::shared_ptr<TLog> Log = std::make_shared<TLog>();
    // Returns a copy made under the lock, so callers can look at the lines while a background send
    // adds another.
    std::vector<std::string> Sent() const
    {
        std::lock_guard Guard(Log->Lock);
        return Log->Lines;
    }
    TEmailTransportFactory Factory()
    {
        // The factory captures the log and not this object, for it is handed to the global service
        // and may be called from other threads. Each call makes a new sender, and all of them
        // write to the same log.
        auto List = Log;
        struct TFake : TCustomEmailSender {
            std::shared_ptr<TLog> List;
            bool Send(const TEmailSettings&, const TEmailMessage& M, std::string&) override
            {
                std::lock_guard Guard(List->Lock);
                List->Lines.push_back(M.FromName + "|" + M.Subject);
                return true;
            }
        };
        return [List](const TEmailSettings&) {
            auto T = std::make_unique<TFake>();
            T->List = List;
            return std::unique_ptr<TCustomEmailSender>(std::move(T));
        };
    }
};

// Tests the shared EmailSender() with its transport swapped for the recording one. Since that
// object outlives each test, SetUp clears the hourly counters, and TearDown puts back both the old
// factory and the limit that some tests change.
class EmailTest : public TServicesTest {
protected:
    void SetUp() override
    {
        TServicesTest::SetUp();
        Previous = EmailSender().SetTransportFactory(Transport.Factory());
        EmailSender().LastHour = 0;
        EmailSender().SentThisHour = 0;
    }
    void TearDown() override
    {
        EmailSender().SetTransportFactory(Previous);
        EmailSender().MaxPerHour = uint32_t(EmailHourlyLimit);
        TServicesTest::TearDown();
    }
    // Sends at a chosen minute in March 2024. Empty settings will do, as the recording transport
    // does not read them.
    bool SendAt(int Day, int Hour, int Minute, std::string& Error)
    {
        Clock.SetNow(platform::EncodeDateTime(2024, 3, Day, Hour, Minute, 0, 0));
        TEmailMessage M;
        M.Subject = "s";
        return EmailSender().Send(TEmailSettings(), M, Error);
    }
    TRecordingTransport Transport;
    TEmailTransportFactory Previous;
};

TEST_F(EmailTest, HourlyLimitCountsAttemptsWithinTheHourOfTheDay)
{
    std::string Error;
    // Twelve sends from 10:00 to 10:44 fill the limit. The one at 10:59 is refused before it
    // reaches the transport, so the log stays at twelve, and 11:00 begins a new count.
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(SendAt(4, 10, i * 4, Error)) << i << " " << Error;
    EXPECT_FALSE(SendAt(4, 10, 59, Error));
    EXPECT_EQ(Error, "Too many emails sent per hour (12 max)");
    EXPECT_EQ(Transport.Sent().size(), 12u);
    EXPECT_TRUE(SendAt(4, 11, 0, Error)) << Error;
    EXPECT_EQ(Error, "");

    // The window is the hour of the day: 10:05 today and 10:30 tomorrow share one.
    EmailSender().SentThisHour = 0;
    EmailSender().LastHour = 0;
    EmailSender().MaxPerHour = 2;
    // Only the hour is compared, not the date: 10:05 on the 5th counts 1, 10:30 on the 6th counts
    // 2, and 10:31 is one too many.
    EXPECT_TRUE(SendAt(5, 10, 5, Error));
    EXPECT_TRUE(SendAt(6, 10, 30, Error));
    EXPECT_FALSE(SendAt(6, 10, 31, Error));
    EXPECT_EQ(Error, "Too many emails sent per hour (2 max)");

    // Zero switches the limit off: thirty sends in the same minute go through.
    EmailSender().MaxPerHour = 0;
    for (int i = 0; i < 30; ++i) EXPECT_TRUE(SendAt(7, 9, 0, Error));
}

TEST_F(EmailTest, SenderNameDefaultsToTheProduct)
{
    std::string Error;
    TEmailMessage Plain;
    // The name is empty here but "Tallyra" when the transport records it, so the service fills it
    // in before the transport sees the message. Nothing follows the bar because the subject is
    // empty.
    ASSERT_TRUE(EmailSender().Send(TEmailSettings(), Plain, Error));
    TEmailMessage Named;
    Named.FromName = "Office monitor";
    ASSERT_TRUE(EmailSender().Send(TEmailSettings(), Named, Error));
    EXPECT_EQ(Transport.Sent(), (std::vector<std::string>{"Tallyra|", "Office monitor|"}));
}

TEST_F(EmailTest, BackgroundSendCallsBackOnTheMainThreadAndFreesItsMessage)
{
    bool Called = false, OnMain = false;
    auto M = std::make_unique<TEmailMessage>();
    M->Subject = "with call";
    EmailSender().SendInBackground(
        TEmailSettings(), std::move(M),
        [&](bool Success, const std::string& Error, intptr_t Tag) {
            // True only if success, empty error and tag all arrive as expected, so a wrong one
            // shows up as a wait that does not end well. The locals are captured by reference, and
            // the test must wait for the call before it returns.
            Called = Success && Error.empty() && Tag == 42;
            OnMain = platform::IsMainThread();
        },
        42);
    ASSERT_TRUE(ServeMainThreadUntil([&] { return Called; }));
    EXPECT_TRUE(OnMain);

    auto Silent = std::make_unique<TEmailMessage>();
    Silent->Subject = "no call";
    EmailSender().SendInBackground(TEmailSettings(), std::move(Silent), nullptr, 0);
    // Without a callback the log is the only sign that the send is done. Two lines, because the
    // first message is in it as well.
    ASSERT_TRUE(ServeMainThreadUntil([&] { return Transport.Sent().size() == 2; }));
    EXPECT_EQ(Transport.Sent().back(), "Tallyra|no call");
}

TEST_F(EmailTest, NotificationsSendThroughTheService)
{
    ConnectNotifyEmail();
    // A value that is neither "sent" nor empty, so that a failure with an empty error text would
    // still end the wait below.
    std::string Result = "none";
    GetNotifyHandler().Services.SendEmail(
        TEmailSettings(), "a@example.org", "[PC] Tallyra Notification", "body",
        [&](bool Success, const std::string& Error) { Result = Success ? "sent" : Error; });
    ASSERT_TRUE(ServeMainThreadUntil([&] { return Result != "none"; }));
    EXPECT_EQ(Result, "sent");
    EXPECT_EQ(Transport.Sent().back(), "Tallyra|[PC] Tallyra Notification");
    // The handler is shared by the whole program, so the connection made above is taken out again.
    GetNotifyHandler().Services.SendEmail = nullptr;
}

TEST(EmailAttachments, OnlyOneNonEmptyTextAttachmentIsTheBody)
{
    struct TCase {
        std::vector<std::pair<std::string, std::string>> Items; // type, content
        bool Body;
    };
    // The type is compared without regard to case, and CSV does not count as a body although it is
    // text. An empty attachment or a second one rules the body out, and an empty list has none.
    const TCase Cases[] = {
        {{{"text/html", "<p>x</p>"}}, true},
        {{{"TEXT/Plain", "x"}}, true},
        {{{"text/csv", "a;b"}}, false},
        {{{"text/html", ""}}, false},
        {{{"text/html", "a"}, {"text/plain", "b"}}, false},
        {{}, false},
    };
    for (const TCase& Case : Cases) {
        TEmailAttachmentList List;
        for (const auto& [Type, Content] : Case.Items)
            List.Add(
                std::make_unique<TEmailAttachment>("f", Type, std::vector<uint8_t>(Content.begin(), Content.end())));
        // Starts as null and must stay so when the answer is false; a pointer comes back just when
        // there is a body.
        const TEmailAttachment* Item = nullptr;
        EXPECT_EQ(List.TryGetTextBody(Item), Case.Body) << (Case.Items.empty() ? "none" : Case.Items[0].first);
        EXPECT_EQ(Item != nullptr, Case.Body);
    }
}

TEST(EmailRelay, RequestDescribesTheMessage)
{
    TEmailMessage M;
    M.FromName = "Tallyra";
    M.Subject = "Report \"1\"";
    M.Body = "body";
    // The relay gets semicolons as part of an address; pieces blank after trimming are left out.
    M.Recipients = " anna@example.org;bob@example.org , , carl@example.org";
    M.Attachments.Add(
        std::make_unique<TEmailAttachment>("Tallyra.csv", "text/csv", std::vector<uint8_t>{'a', ';', 'b'}));
    // An attachment without content leaves no trace in the expected request, not even its name.
    M.Attachments.Add(
        std::make_unique<TEmailAttachment>("empty.bin", "application/octet-stream", std::vector<uint8_t>{}));
    // Compared as exact text, so the order of the keys counts too. Of four comma-separated pieces
    // two are blank and go, which leaves two recipients, the first with its semicolon. The quotes
    // in the subject are escaped, and the CSV bytes "a;b" travel in Base64 as "YTti".
    EXPECT_EQ(
        THttpEmailSender::RequestText(M),
        R"({"from":{"email":"no-reply@brindlecomb.com","name":"Tallyra"},)"
        R"("personalizations":[{"to":[{"email":"anna@example.org;bob@example.org"},{"email":"carl@example.org"}],)"
        R"("subject":"Report \"1\""}],"content":[{"type":"text/plain","value":"body"}],)"
        R"("attachments":[{"content":"YTti","filename":"Tallyra.csv","type":"text/csv","disposition":"attachment"}]})");

    TEmailMessage Html;
    Html.Recipients = "a@example.org";
    // A lone HTML attachment becomes the content itself and there is no "attachments" key. The
    // name stays empty because the default name comes from the service, which is not used here.
    Html.Attachments.Add(
        std::make_unique<TEmailAttachment>("Tallyra.htm", "text/html", std::vector<uint8_t>{'<', 'p', '>'}));
    EXPECT_EQ(THttpEmailSender::RequestText(Html),
              R"({"from":{"email":"no-reply@brindlecomb.com","name":""},)"
              R"("personalizations":[{"to":[{"email":"a@example.org"}],"subject":""}],)"
              R"("content":[{"type":"text/html","value":"<p>"}]})");
}

// Runs the real HTTP sender against one peer shared by the whole suite. The path chosen in Send
// decides how the peer answers; the message is the same each time.
class EmailRelayPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Peer = std::make_unique<THttpPeer>(); }
    static void TearDownTestSuite() { Peer.reset(); }
    // A fatal failure in SetUp keeps the test body from running, so a peer that did not start is
    // reported with its own text and not as a failed send.
    void SetUp() override { ASSERT_TRUE(Peer->Error.empty()) << Peer->Error; }
    void TearDown() override { SetRelayUrl(PreviousUrl); }
    bool Send(const std::string& Path, std::string& Error)
    {
        PreviousUrl = SetRelayUrl(Peer->Url(Path));
        TEmailMessage M;
        M.FromName = "Tallyra";
        M.Recipients = "anna@example.org";
        M.Subject = "Über";
        M.Body = "Grüße";
        M.Attachments.Add(std::make_unique<TEmailAttachment>("data.bin", "application/octet-stream",
                                                             std::vector<uint8_t>{0, 1, 2, 0xFF}));
        return THttpEmailSender().Send(TEmailSettings(), M, Error);
    }
    static inline std::unique_ptr<THttpPeer> Peer;
    std::string PreviousUrl;
};

TEST_F(EmailRelayPeer, AnswersOfTheRelay)
{
    struct TCase {
        const char* Path;
        bool Ok;
        const char* Error; // prefix
    };
    // Any answer of 200 or 202 is a success. An error page is reported as status, reason and body.
    // Where the failure is in the protocol, the case leaves the text empty and the check below
    // asks only that there is some.
    const TCase Cases[] = {
        {"/status/200", true, ""},
        {"/status/202", true, ""},
        {"/status/400", false, "400 Bad Request: error page 400"},
        {"/status/503", false, "503 Service Unavailable: error page 503"},
        {"/garbage", false, ""},
        {"/short", false, ""},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Path);
        std::string Error;
        EXPECT_EQ(Send(Case.Path, Error), Case.Ok) << Error;
        if (Case.Ok)
            EXPECT_EQ(Error, "");
        else if (*Case.Error)
            EXPECT_EQ(Error, Case.Error);
        else
            EXPECT_FALSE(Error.empty());
    }
    std::string Error;
    ASSERT_TRUE(Send("/status/202", Error)) << Error;
    EXPECT_NE(Peer->Head("status").find("Content-Type: application/json"), std::string::npos) << Peer->Head("status");
    // Reads what the peer stored for the last "/status/" request. The blanks after colons and
    // commas come from reading it back, as RequestText writes none. Umlauts must survive
    // unchanged, and "AAEC/w==" is the attachment's bytes 0, 1, 2 and 255, so zero and high bytes
    // get through.
    EXPECT_EQ(
        ReadBack("relay", Peer->Dir + "/req-status.body"),
        R"({"from": {"email": "no-reply@brindlecomb.com", "name": "Tallyra"}, )"
        R"("personalizations": [{"to": [{"email": "anna@example.org"}], "subject": "Über"}], )"
        R"("content": [{"type": "text/plain", "value": "Grüße"}], )"
        R"("attachments": [{"content": "AAEC/w==", "filename": "data.bin", "type": "application/octet-stream", "disposition": "attachment"}]})"
        "\n");
}

TEST(EmailRelay, LongErrorBodiesAreCutWithAMark)
{
    const std::string Mark = "\xE2\x80\xA6";
    const std::string Short(RelayErrorTextLimit, 'e');
    EXPECT_EQ(RelayErrorText(Short), Short);
    // The mark comes on top of the limit: the cut text keeps its full RelayErrorTextLimit bytes
    // and then gets the mark's three.
    EXPECT_EQ(RelayErrorText(Short + "f"), Short + Mark);
    // A character across the limit goes whole.
    const std::string Straddling = std::string(RelayErrorTextLimit - 1, 'e') + "\xC3\xBC" + "tail";
    // The two-byte character starts on the last byte allowed. Cutting at the limit would leave
    // half of it and break the UTF-8, so the text ends one byte earlier.
    EXPECT_EQ(RelayErrorText(Straddling), std::string(RelayErrorTextLimit - 1, 'e') + Mark);

    wirrel::test::TScriptedServer Server([](wirrel::TWirrelTcpSocket& Connection, int) {
        if (wirrel::test::ReadRequest(Connection).empty()) return;
        // One MiB, announced in full by Content-Length, to show that the limit also holds for a
        // body that really comes over the network.
        const std::string Body(1 << 20, 'x');
        wirrel::test::SendText(Connection, "HTTP/1.1 400 Bad Request\r\nContent-Length: " +
                                               std::to_string(Body.size()) + "\r\nConnection: close\r\n\r\n" + Body);
    });
    const std::string Previous = SetRelayUrl(Server.Url("/"));
    std::string Error;
    // A check that does not end the test, so the old relay address is put back below even when it
    // fails.
    EXPECT_FALSE(THttpEmailSender().Send(TEmailSettings(), TEmailMessage(), Error));
    EXPECT_EQ(Error, "400 Bad Request: " + std::string(RelayErrorTextLimit, 'x') + Mark);
    SetRelayUrl(Previous);
}

TEST(EmailRelayDown, NoServerGivesTheClientsError)
{
    const std::string Previous = SetRelayUrl("http://127.0.0.1:" + std::to_string(wirrel::test::ClosedPort()) + "/");
    TEmailMessage M;
    std::string Error;
    EXPECT_FALSE(THttpEmailSender().Send(TEmailSettings(), M, Error));
    // The text comes from the client, so only its presence is checked.
    EXPECT_FALSE(Error.empty());
    SetRelayUrl(Previous);
}

// Runs the real SMTP sender against one peer for the whole suite. The peer keeps each message it
// accepts in a numbered file, which SendAndRead hands to ReadBack to be compared as text.
class EmailSmtpPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Peer = std::make_unique<TSmtpPeer>(); }
    static void TearDownTestSuite() { Peer.reset(); }
    void SetUp() override { ASSERT_TRUE(Peer->Error.empty()) << Peer->Error; }

    // Listener picks one of the peer's ports. Security is 0 for plain, 1 for STARTTLS and 2 for
    // TLS from the first byte.
    static TEmailSettings Settings(int Listener, uint8_t Security, const std::string& User, const std::string& Password)
    {
        TEmailSettings S;
        S.SetServer("localhost:" + std::to_string(Peer->Port(size_t(Listener))));
        S.Security = Security;
        S.User = User;
        S.Password = Password;
        return S;
    }
    // Sends and returns the n-th message the server got, as read back.
    std::string SendAndRead(const TEmailSettings& S, TEmailMessage& M)
    {
        std::string Error;
        if (!TSmtpEmailSender().Send(S, M, Error)) return "send failed: " + Error;
        // Count goes up only after a successful send, which keeps it in step with the peer's
        // files. It is static because the peer goes on numbering from one test to the next; a test
        // that delivers mail without this method would put the two out of step.
        return ReadBack("mail", Peer->MailFile(++Count));
    }
    static inline std::unique_ptr<TSmtpPeer> Peer;
    static inline int Count = 0;
};

TEST_F(EmailSmtpPeer, EachSecurityModeDeliversAndTheMessageReadsBack)
{
    struct TCase {
        const char* Why;
        int Listener;
        uint8_t Security;
        const char* User;
        const char* Password;
        const char* Sender;
    };
    // The user name serves as the sender's address when there is one; without it the first
    // recipient takes that place.
    const TCase Cases[] = {
        {"plain, no AUTH: the first recipient sends", 0, 0, "", "", "anna@example.org"},
        {"STARTTLS with AUTH", 0, 1, "alice", "s3cret", "alice"},
        {"TLS from the first byte with AUTH", 1, 2, "alice", "s3cret", "alice"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Why);
        TEmailMessage M;
        M.FromName = "Tallyra";
        // Here a semicolon separates addresses, while the relay's request keeps it as part of one.
        M.Recipients = "anna@example.org; bob@example.org";
        M.Subject = "Daily report ▲";
        // A line with a single dot ends the data in SMTP, so the sender must double that dot and
        // the server take it away again; otherwise the message would stop before "end". The 21
        // below counts 13 + 2 + 1 + 2 + 3 bytes, line ends included.
        M.Body = "Usage: 1.2 GB\r\n.\r\nend";
        M.Attachments.Add(std::make_unique<TEmailAttachment>("Tallyra.csv", "text/csv",
                                                             std::vector<uint8_t>{'d', ';', 'b', '\r', '\n'}));
        EXPECT_EQ(SendAndRead(Settings(Case.Listener, Case.Security, Case.User, Case.Password), M),
                  std::string("envelope from ") + Case.Sender +
                      "\nenvelope to anna@example.org\nenvelope to bob@example.org\n"
                      "from Tallyra <" +
                      Case.Sender +
                      ">\nto anna@example.org, bob@example.org\n"
                      "subject Daily report ▲\nmultipart multipart/mixed\n"
                      "part text/plain utf-8 None 21\ntext Usage: 1.2 GB\\n.\\nend\n"
                      "part text/csv None Tallyra.csv 5\ntext d;b\\n\n");
    }
}

TEST_F(EmailSmtpPeer, SingleTextAttachmentTravelsAsTheBody)
{
    TEmailMessage M;
    M.FromName = "Tallyra";
    M.Recipients = "anna@example.org";
    M.Subject = "HTML report";
    M.Body = "HTML report";
    const std::string Html = "<html><body><p>Grüße</p></body></html>";
    // The only attachment and made of text, so it replaces Body, and the message has one part
    // instead of a multipart.
    M.Attachments.Add(
        std::make_unique<TEmailAttachment>("Tallyra.htm", "text/html", std::vector<uint8_t>(Html.begin(), Html.end())));
    const std::string Got = SendAndRead(Settings(0, 0, "", ""), M);
    EXPECT_NE(Got.find("part text/html utf-8 None"), std::string::npos) << Got;
    EXPECT_NE(Got.find("text <html><body><p>Grüße</p></body></html>"), std::string::npos) << Got;
    EXPECT_EQ(Got.find("multipart"), std::string::npos) << Got;
}

TEST_F(EmailSmtpPeer, FailuresComeBackAsText)
{
    std::string Error;
    TEmailMessage M;
    M.Recipients = "anna@example.org";
    TEmailSettings Wrong = Settings(0, 1, "alice", "wrong");
    EXPECT_FALSE(TSmtpEmailSender().Send(Wrong, M, Error));
    EXPECT_FALSE(Error.empty());

    TEmailSettings Far = Settings(0, 2, "", "");
    // Above 65535, the highest TCP port. It must be refused by number and not cut to 16 bits,
    // which would connect to port 4464.
    Far.Port = 70000;
    EXPECT_FALSE(TSmtpEmailSender().Send(Far, M, Error));
    EXPECT_EQ(Error, "Invalid SMTP port: 70000");

    // The third listener's certificate is not accepted, and the error has to say so, since the
    // user can act on that.
    TEmailSettings Rogue = Settings(2, 1, "alice", "s3cret");
    EXPECT_FALSE(TSmtpEmailSender().Send(Rogue, M, Error));
    EXPECT_NE(Error.find("certificate"), std::string::npos) << Error;

    TEmailSettings NoHost;
    EXPECT_FALSE(TSmtpEmailSender().Send(NoHost, M, Error));
    EXPECT_FALSE(Error.empty());
}

TEST(EmailSmtpDrop, ServerDroppingTheConnectionGivesAnError)
{
    wirrel::test::TScriptedServer Server([](wirrel::TWirrelTcpSocket& Connection, int) {
        wirrel::test::SendText(Connection, "220 smtp.test ready\r\n");
        char C;
        // Reads one line from the client and returns without a reply; the end of the handler drops
        // the connection.
        while (Connection.Receive(&C, 1) == 1 && C != '\n') {}
    });
    TEmailSettings S;
    S.Host = "127.0.0.1";
    S.Port = Server.Port();
    TEmailMessage M;
    M.Recipients = "anna@example.org";
    std::string Error;
    EXPECT_FALSE(TSmtpEmailSender().Send(S, M, Error));
    EXPECT_FALSE(Error.empty());
}

TEST(EmailSmtpScripted, StartTlsMissingFailsBeforeAnyPassword)
{
    std::mutex Lock;
    // Filled by the server's thread and read by the test, hence the lock. It collects each full
    // line the client sends.
    std::string Heard;
    wirrel::test::TScriptedServer Server([&](wirrel::TWirrelTcpSocket& Connection, int) {
        wirrel::test::SendText(Connection, "220 smtp.test ready\r\n");
        std::string Line;
        char C;
        while (Connection.Receive(&C, 1) == 1) {
            Line += C;
            if (C != '\n') continue;
            {
                std::lock_guard<std::mutex> Guard(Lock);
                Heard += Line;
            }
            // Offers AUTH but not STARTTLS. With Security 1 the client has to stop here, although
            // it could log in over the open connection.
            if (Line.rfind("EHLO", 0) == 0)
                wirrel::test::SendText(Connection, "250-smtp.test\r\n250 AUTH PLAIN LOGIN\r\n");
            else if (Line.rfind("QUIT", 0) == 0)
                wirrel::test::SendText(Connection, "221 bye\r\n");
            else
                wirrel::test::SendText(Connection, "250 ok\r\n");
            Line.clear();
        }
    });
    TEmailSettings S;
    S.Host = "127.0.0.1";
    S.Port = Server.Port();
    S.Security = 1;
    S.User = "alice";
    S.Password = "s3cret";
    TEmailMessage M;
    M.Recipients = "anna@example.org";
    std::string Error;
    EXPECT_FALSE(TSmtpEmailSender().Send(S, M, Error));
    EXPECT_EQ(Error, "SMTP server does not advertise required STARTTLS");
    // Declared after Server and so released before it is destroyed; the server's thread cannot be
    // left waiting for this lock while Server shuts down.
    std::lock_guard<std::mutex> Guard(Lock);
    EXPECT_EQ(Heard.find("AUTH"), std::string::npos) << Heard;
    EXPECT_EQ(Heard.find("czNjcmV0"), std::string::npos) << Heard;
}

// Several bounds run side by side, and which of them ends a slow exchange depends on timing, so
// each of their texts is accepted. The receive text is compared only at its start, as more may
// follow it.
bool IsDeadlineError(const std::string& Error)
{
    return Error == "SMTP operation exceeded its total timeout" || Error == "SMTP session exceeded its total timeout" ||
           Error == "exchange exceeded its total timeout" || Error.rfind("recv timed out", 0) == 0;
}

// An SMTP server that answers normally up to the point named, and from there drips.
TDripServer::TScript SmtpDripAt(const std::string& Point, const std::string& Pattern)
{
    // Captured by value, because the script runs later on a connection, when the arguments may be
    // gone.
    return [Point, Pattern](TDripServer& Server, wirrel::TWirrelTcpSocket& Connection) {
        if (Point == "greeting") return Server.Drip(Connection, "", Pattern);
        wirrel::test::SendText(Connection, "220 smtp.test ready\r\n");
        std::string Line;
        bool InData = false;
        char C;
        while (Connection.Receive(&C, 1) == 1) {
            Line += C;
            if (C != '\n') continue;
            // Within the data, lines are not commands: a text line that begins with "EHLO" must
            // get no reply. Only the single dot ends the message. Any point other than "greeting"
            // and "ehlo" drips there, and that is how "data" works.
            if (InData) {
                if (Line == ".\r\n") return Server.Drip(Connection, "", Pattern);
            } else if (Line.rfind("EHLO", 0) == 0) {
                if (Point == "ehlo") return Server.Drip(Connection, "", Pattern);
                wirrel::test::SendText(Connection, "250 smtp.test\r\n");
            } else if (Line.rfind("DATA", 0) == 0) {
                InData = true;
                wirrel::test::SendText(Connection, "354 go on\r\n");
            } else {
                wirrel::test::SendText(Connection, "250 ok\r\n");
            }
            Line.clear();
        }
    };
}

TEST(EmailDrip, SmtpServerTricklingItsRepliesEndsAtTheDeadline)
{
    // Two ways never to finish a reply. "220 slow" has no line end, so not even one line is
    // complete. The others send whole lines, but the hyphen after the code says that more follow,
    // so each line arrives in time and the reply goes on. A time-out per read or per line would
    // not end them.
    const struct {
        const char* Point;
        const char* Pattern;
    } Cases[] = {
        {"greeting", "220 slow"},
        {"greeting", "220-line\r\n"},
        {"ehlo", "250-SIZE 1\r\n"},
        {"data", "250-queued\r\n"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Point) + " " + Case.Pattern);
        TDripServer Server(SmtpDripAt(Case.Point, Case.Pattern));
        TEmailSettings S;
        S.Host = "127.0.0.1";
        S.Port = Server.Port();
        TEmailMessage M;
        M.Recipients = "anna@example.org";
        TSmtpEmailSender Sender;
        Sender.TotalTimeout = 500;
        std::string Error;
        EXPECT_FALSE(Sender.Send(S, M, Error));
        EXPECT_TRUE(IsDeadlineError(Error)) << Error;
        EXPECT_FALSE(Server.Exhausted());
    }
}

// Each step answered well within the time-out, the greeting and the reply to the message's data
// each late by most of it: the send as a whole is over time and fails, where a bound per step
// let it through.
TEST(EmailPaced, ServerPacingEveryStepEndsAtTheSendsDeadline)
{
    wirrel::test::TScriptedServer Server([](wirrel::TWirrelTcpSocket& Connection, int) {
        // Nothing comes from the client while it waits, so readable means it hung up.
        auto Late = [&](const std::string& Reply) {
            // Waits up to 700 ms and answers only if nothing came in. If the client gives up
            // during the wait, the handler does not write to a closed connection.
            if (!Connection.WaitReadable(700)) wirrel::test::SendText(Connection, Reply);
        };
        Late("220 smtp.test ready\r\n");
        std::string Line;
        bool InData = false;
        char C;
        while (Connection.Receive(&C, 1) == 1) {
            Line += C;
            if (C != '\n') continue;
            if (InData) {
                if (Line == ".\r\n") Late("250 queued\r\n");
            } else if (Line.rfind("DATA", 0) == 0) {
                InData = true;
                wirrel::test::SendText(Connection, "354 go on\r\n");
            } else {
                // The other commands are answered at once, so the two late replies alone make up
                // the delay.
                wirrel::test::SendText(Connection, Line.rfind("QUIT", 0) == 0 ? "221 bye\r\n" : "250 ok\r\n");
            }
            Line.clear();
        }
    });
    TEmailSettings S;
    S.Host = "127.0.0.1";
    S.Port = Server.Port();
    TEmailMessage M;
    M.Recipients = "anna@example.org";
    TSmtpEmailSender Sender;
    // Each pause of 700 ms is within this limit, but two make 1400. The greeting leaves about 300
    // ms, and the deadline passes while the client waits for the reply to its data.
    Sender.TotalTimeout = 1000;
    std::string Error;
    EXPECT_FALSE(Sender.Send(S, M, Error));
    EXPECT_TRUE(IsDeadlineError(Error)) << Error;
}

TEST(EmailDrip, RelayTricklingItsAnswerEndsAtTheDeadline)
{
    // The first answer never gets out of a header line. The second has complete headers but no
    // length, so its body ends only when the connection closes, which the drip puts off. A 400
    // reads its body for the error text and must keep to the deadline there as well.
    for (const char* Before : {"HTTP/1.1 200 OK\r\nX-Pad: ", "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n"}) {
        SCOPED_TRACE(Before);
        TDripServer Server(TDripServer::Http(Before, "e"));
        const std::string Previous = SetRelayUrl(Server.Url("/"));
        THttpEmailSender Sender;
        Sender.TotalTimeout = 500;
        std::string Error;
        EXPECT_FALSE(Sender.Send(TEmailSettings(), TEmailMessage(), Error));
        EXPECT_TRUE(IsDeadlineError(Error)) << Error;
        EXPECT_FALSE(Server.Exhausted());
        // Put back in each round, before the server it points to is destroyed. The checks above do
        // not end the test, so this line is reached.
        SetRelayUrl(Previous);
    }
}

} // namespace

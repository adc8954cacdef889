/*
 * Sends e-mail through the user's SMTP server or an HTTP relay and turns exceptions into an error
 * text. TEmailSender::Send is the common gate: it applies the hourly limit, picks the transport
 * and fills in a missing sender name. SendInBackground takes the same path on a thread that frees
 * itself and reports through Synchronize. Both transports read the same TEmailMessage and let
 * TryGetTextBody decide whether a lone text attachment replaces the body. Send threads share the
 * relay address, which has a lock, and the atomic counters of the hourly limit.
 */
#include "General.Email.h"

#include "Core.Notify.h"
#include "Core.Secrets.h"
#include "Core.Settings.h"
#include "Online.Endpoints.h"
#include "Rtl.DateTime.h"
#include "Rtl.Format.h"
#include "Rtl.Strings.h"
#include "Rtl.Threads.h"
#include "Struvel.Json.h"
#include "Wirrel.Http.Tls.h"
#include "Wirrel.Smtp.Sync.h"

#include <mutex>

namespace tallyra {

namespace {

constexpr size_t EmailThreadStackSize = 4 * 1024 * 1024;

// Guards GRelayUrl, which send threads read through RelayUrl while SetRelayUrl may be replacing
// it.
std::mutex GRelayLock;
std::string GRelayUrl = endpoints::RelayUrl;

std::string ContentText(const TEmailAttachment& Item)
{
    return std::string(Item.Content.begin(), Item.Content.end());
}

// Pieces of a recipient text split at any of the separators, trimmed, empty ones dropped.
std::vector<std::string> SplitRecipients(const std::string& Text, std::string_view Separators)
{
    std::vector<std::string> Result;
    for (const std::string& Piece : platform::SplitAny(Text, Separators)) {
        std::string Address = platform::Trim(Piece);
        if (!Address.empty()) Result.push_back(std::move(Address));
    }
    return Result;
}

// Holds its own copy of the settings and owns the message, so the caller's objects may go as soon
// as SendInBackground returns.
class TEmailSendThread : public platform::TThread {
public:
    TEmailSendThread(const TEmailSettings& Settings, std::unique_ptr<TEmailMessage> Message, TEmailSentEvent Done,
                     intptr_t Tag)
        : TThread(true, EmailThreadStackSize), FSettings(Settings), FMessage(std::move(Message)),
          FDone(std::move(Done)), FTag(Tag)
    {
        // The thread is created suspended, so this is set before it can end. After Start it may
        // delete itself at any moment, and no pointer to it may be kept.
        SetFreeOnTerminate(true);
    }

protected:
    void Execute() override
    {
        // This goes through the program-wide sender, so that object's limit and factory apply
        // whichever TEmailSender started the thread.
        FSuccess = EmailSender().Send(FSettings, *FMessage, FError);
        // Synchronize returns only after the handler has run, which keeps FError and the other
        // members alive for it.
        if (FDone) Synchronize([this] { FDone(FSuccess, FError, FTag); });
        FMessage.reset();
    }

private:
    TEmailSettings FSettings;
    std::unique_ptr<TEmailMessage> FMessage;
    TEmailSentEvent FDone;
    intptr_t FTag;
    bool FSuccess = false;
    std::string FError;
};

} // namespace

TEmailAttachment::TEmailAttachment(std::string FileName, std::string ContentType, platform::TStream& Stream)
    : FileName(std::move(FileName)), ContentType(std::move(ContentType))
{
    // An empty stream leaves Content empty, and both transports leave out such an attachment. The
    // stream's earlier position is not restored.
    Content.resize(size_t(Stream.Size()));
    Stream.SetPosition(0);
    if (!Content.empty()) Stream.ReadBuffer(Content.data(), int64_t(Content.size()));
}

TEmailAttachment::TEmailAttachment(std::string FileName, std::string ContentType, std::vector<uint8_t> Content)
    : Content(std::move(Content)), FileName(std::move(FileName)), ContentType(std::move(ContentType))
{}

TEmailAttachment& TEmailAttachmentList::Add(std::unique_ptr<TEmailAttachment> Item)
{
    FItems.push_back(std::move(Item));
    // The list stores pointers, so this reference stays valid when later additions make the vector
    // grow.
    return *FItems.back();
}

// A single text/html report becomes the body, while two such reports both stay attachments. Letter
// case is ignored but the whole type is compared, so one with a charset parameter does not match.
// Item points into the list, and is null when the result is false.
bool TEmailAttachmentList::TryGetTextBody(const TEmailAttachment*& Item) const
{
    Item = nullptr;
    if (FItems.size() != 1 || FItems[0]->Content.empty()) return false;
    const std::string& Type = FItems[0]->ContentType;
    if (!platform::SameText(Type, "text/plain") && !platform::SameText(Type, "text/html")) return false;
    Item = FItems[0].get();
    return true;
}

std::string RelayUrl()
{
    // The address is copied under the lock, so the caller's text is unaffected by a later change.
    std::lock_guard<std::mutex> Guard(GRelayLock);
    return GRelayUrl;
}

std::string SetRelayUrl(const std::string& Url)
{
    std::lock_guard<std::mutex> Guard(GRelayLock);
    // The old address is handed back so that the caller can restore it afterwards.
    std::string Previous = GRelayUrl;
    GRelayUrl = Url;
    return Previous;
}

std::string RelaySenderAddress()
{
    return endpoints::RelaySender;
}

bool TSmtpEmailSender::Send(const TEmailSettings& Settings, const TEmailMessage& Message, std::string& Error)
{
    Error.clear();
    try {
        wirrel::TWirrelSmtpClient Client;
        Client.Host = Settings.Host;
        Client.UserName = Settings.User;
        Client.Password = Settings.Password;
        Client.TotalTimeout = TotalTimeout;
        Client.SessionTimeout = TotalTimeout;
        // Both parts are needed to log in; if either is empty, the session goes on without
        // authentication.
        if (Settings.User.empty() || Settings.Password.empty()) Client.AuthMechanism = wirrel::samNone;
        int32_t Port = Settings.Port;
        // Port 0 asks for the usual port of the chosen security, while another number such as 2525
        // is kept. A Security value other than 1 and 2 means an unencrypted connection.
        switch (Settings.Security) {
        case 1:
            Client.Security = wirrel::secStartTlsRequired;
            if (Port == 0) Port = 587;
            break;
        case 2:
            Client.Security = wirrel::secImplicitTls;
            if (Port == 0) Port = 465;
            break;
        default:
            Client.Security = wirrel::secNone;
            if (Port == 0) Port = 25;
            break;
        }
        // The check must precede the cast to 16 bits, which would turn 65537 into port 1.
        if (Port < 1 || Port > 65535) throw ESendError(platform::Format("Invalid SMTP port: %d", Port));
        Client.Port = uint16_t(Port);

        // The client's destructor quits a connection that still stands, whatever failed.
        Client.Connect();
        if (!Client.Authenticate()) throw ESendError("SMTP authentication failed");

        wirrel::TWirrelMailMessage Mail;
        Mail.From().DisplayName = Message.FromName;
        // The user name doubles as the sender's address. Without one, the first recipient stands
        // in: for "one; two" that is "one".
        if (!Settings.User.empty()) {
            Mail.From().Address = Settings.User;
        } else {
            const std::vector<std::string> First = SplitRecipients(Message.Recipients, ",;");
            Mail.From().Address = First.empty() ? std::string() : First.front();
        }
        Mail.To().AddText(Message.Recipients);
        Mail.Subject = Message.Subject;
        Mail.ContentType = "text/plain";
        Mail.Charset = "UTF-8";
        Mail.Body = Message.Body;
        const TEmailAttachment* TextBody = nullptr;
        if (Message.Attachments.TryGetTextBody(TextBody)) {
            // The attachment takes the place of Message.Body, which is not sent in this case. Its
            // bytes go out unconverted under the UTF-8 charset set above, so they have to be
            // UTF-8.
            Mail.Body = ContentText(*TextBody);
            Mail.ContentType = TextBody->ContentType;
        } else {
            for (int32_t i = 0; i < Message.Attachments.Count(); ++i) {
                const TEmailAttachment& Item = Message.Attachments.Items(i);
                if (Item.Content.empty()) continue;
                wirrel::TWirrelMailAttachment& A = Mail.Attachments().Add();
                A.FileName = Item.FileName;
                A.ContentType = Item.ContentType;
                A.SetContent(Item.Content);
            }
        }
        Client.SendMessage(&Mail);
        Client.Quit();
        return true;
    } catch (const std::exception& E) {
        Error = E.what();
        return false;
    }
}

std::string THttpEmailSender::RequestText(const TEmailMessage& Message)
{
    TJsonDocument Doc;
    TJsonNode* Root = Doc.NewRoot(TJsonNodeKind::jkObject);
    TJsonNode* From = Root->AddObject("from");
    From->AddString("email", RelaySenderAddress());
    From->AddString("name", Message.FromName);
    // One entry holds all recipients, so the relay gets a single message with a shared list and
    // subject.
    TJsonNode* Personal = Root->AddArray("personalizations")->AppendObject();
    TJsonNode* To = Personal->AddArray("to");
    // Commas only: the relay takes a semicolon as part of an address.
    for (const std::string& Address : SplitRecipients(Message.Recipients, ","))
        To->AppendObject()->AddString("email", Address);
    Personal->AddString("subject", Message.Subject);
    TJsonNode* Content = Root->AddArray("content")->AppendObject();
    const TEmailAttachment* TextBody = nullptr;
    // The same rule as for SMTP: a lone text attachment becomes the content, and Message.Body is
    // then left out.
    if (Message.Attachments.TryGetTextBody(TextBody)) {
        Content->AddString("type", TextBody->ContentType);
        Content->AddString("value", ContentText(*TextBody));
    } else {
        Content->AddString("type", "text/plain");
        Content->AddString("value", Message.Body);
        if (Message.Attachments.Count() > 0) {
            TJsonNode* List = Root->AddArray("attachments");
            for (int32_t i = 0; i < Message.Attachments.Count(); ++i) {
                const TEmailAttachment& Item = Message.Attachments.Items(i);
                if (Item.Content.empty()) continue;
                TJsonNode* A = List->AppendObject();
                // JSON strings cannot carry raw bytes. Base64 makes four characters of every three
                // bytes, so 3 MB of content becomes about 4 MB of request.
                A->AddString("content", Base64Encode(Item.Content.data(), Item.Content.size()));
                A->AddString("filename", Item.FileName);
                A->AddString("type", Item.ContentType);
                A->AddString("disposition", "attachment");
            }
        }
    }
    return Doc.ToText(false);
}

std::string RelayErrorText(std::string Body)
{
    if (Body.size() <= RelayErrorTextLimit) return Body;
    // Body[Cut] is the first byte to be dropped. If it continues a UTF-8 character (binary
    // 10xxxxxx), the cut moves back to that character's first byte. A three-byte character at
    // offsets 1022 to 1024 moves it from 1024 to 1022, so the character goes entirely. The size
    // test above guarantees that offset 1024 exists.
    size_t Cut = RelayErrorTextLimit;
    while (Cut > 0 && (uint8_t(Body[Cut]) & 0xC0) == 0x80) --Cut;
    Body.resize(Cut);
    // These three bytes are the ellipsis in UTF-8; they come on top of the limit, so the result
    // can reach 1027 bytes.
    return Body + "\xE2\x80\xA6";
}

// Settings plays no part here, because the relay's address and sender are fixed by the program.
bool THttpEmailSender::Send(const TEmailSettings& Settings, const TEmailMessage& Message, std::string& Error)
{
    Error.clear();
    try {
        const std::string Request = RequestText(Message);
        wirrel::TWirrelHttpsClient Client;
        Client.ContentType = "application/json";
        Client.TotalTimeout = TotalTimeout;
        Client.Body().WriteBuffer(Request.data(), int64_t(Request.size()));
        // Writing moved the position to the end, so it is set back to the start of the request
        // before the exchange.
        Client.Body().SetPosition(0);
        if (!Client.Execute("POST", RelayUrl()))
            throw ESendError(Client.LastError().empty() ? std::string("HTTP request failed") : Client.LastError());
        const int32_t Status = Client.StatusCode();
        // Only 200, 201 and 202 count as accepted; another success code such as 204 ends up as an
        // error text.
        if (Status >= 200 && Status <= 202) return true;
        // After the exchange the stream that carried the request holds the relay's answer.
        const auto& Bytes = Client.Body().Bytes();
        throw ESendError(platform::Format("%d %s: %s", Status, Client.GetReasonPhrase(),
                                          RelayErrorText(std::string(Bytes.begin(), Bytes.end()))));
    } catch (const std::exception& E) {
        Error = E.what();
        return false;
    }
}

TEmailTransportFactory TEmailSender::SetTransportFactory(TEmailTransportFactory Factory)
{
    // After the swap the parameter holds the earlier factory, which is returned so that the caller
    // can put it back.
    std::swap(Factory, FFactory);
    return Factory;
}

std::unique_ptr<TCustomEmailSender> TEmailSender::CreateTransport(const TEmailSettings& Settings)
{
    // An installed factory wins over the settings, so neither real transport is created while one
    // is set.
    if (FFactory) return FFactory(Settings);
    if (Settings.Automatic) return std::make_unique<THttpEmailSender>();
    return std::make_unique<TSmtpEmailSender>();
}

bool TEmailSender::Send(const TEmailSettings& Settings, TEmailMessage& Message, std::string& Error)
{
    Error.clear();
    try {
        if (MaxPerHour != 0) {
            // The window is the hour of the day alone; a refused attempt counts too.
            const int32_t Hour = platform::HourOf(platform::Now());
            // The first send in a new hour restarts the count. With a limit of 10, an eleventh
            // attempt at 14:50 is refused, and one at 15:00 goes through as the first of hour 15.
            if (LastHour.exchange(Hour) != Hour) SentThisHour = 0;
            if (uint32_t(++SentThisHour) > MaxPerHour) {
                Error = platform::Format("Too many emails sent per hour (%d max)", int64_t(MaxPerHour));
                return false;
            }
        }
        std::unique_ptr<TCustomEmailSender> Transport = CreateTransport(Settings);
        // The name must be filled in before the transport runs, since that takes the message as
        // const. The change stays in the caller's message.
        if (Message.FromName.empty()) Message.FromName = FromName;
        return Transport->Send(Settings, Message, Error);
    } catch (const std::exception& E) {
        Error = E.what();
        return false;
    }
}

// Returns without waiting for the result. The hourly limit is checked on the thread, so a refusal
// arrives through Done like a failed transfer, and an empty Done leaves the outcome unreported.
void TEmailSender::SendInBackground(const TEmailSettings& Settings, std::unique_ptr<TEmailMessage> Message,
                                    TEmailSentEvent Done, intptr_t Tag)
{
    (new TEmailSendThread(Settings, std::move(Message), std::move(Done), Tag))->Start();
}

TEmailSender& EmailSender()
{
    // C++ runs this initialiser once even when several threads arrive together. The object is
    // never deleted, so a send thread still running at program exit does not meet a destroyed
    // sender.
    static TEmailSender* Sender = [] {
        auto* S = new TEmailSender;
        S->MaxPerHour = uint32_t(EmailHourlyLimit);
        S->FromName = ProductName;
        return S;
    }();
    return *Sender;
}

void ConnectNotifyEmail()
{
    // The message gets no FromName, so the sender's default is used. Done is captured by value
    // because it runs long after this function has returned.
    GetNotifyHandler().Services.SendEmail = [](const TEmailSettings& Settings, const std::string& Address,
                                               const std::string& Subject, const std::string& Body,
                                               TNotifyServices::TDone Done) {
        auto Message = std::make_unique<TEmailMessage>();
        Message->Recipients = Address;
        Message->Subject = Subject;
        Message->Body = Body;
        EmailSender().SendInBackground(
            Settings, std::move(Message),
            [Done](bool Success, const std::string& Error, intptr_t) {
                if (Done) Done(Success, Error);
            },
            0);
    };
}

} // namespace tallyra

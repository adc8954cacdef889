/*
 * Runs a blocking SMTP session over one transport: connect, greet, switch to TLS, authenticate,
 * send messages, quit. Commands are framed, written by SendBytes and answered through ReadReply,
 * which feeds transport bytes to the parser until a reply is complete; CheckReply then turns an
 * unwanted code into an exception. The steps share the transport, the parser, the capabilities of
 * the latest EHLO, the last reply and one deadline. Connect must come first; SendMessage calls
 * Authenticate itself, which in turn runs StartTls. A failure that leaves the dialogue unusable
 * ends in DropConnection, after which Connect can start again.
 */
#include "Wirrel.Smtp.Sync.h"

#include "Wirrel.Transport.Tls.h"

#include "Wirrel.Crypto.Functions.h"

#include "Rtl.Clock.h"
#include "Rtl.Strings.h"

#include <algorithm>
#include <climits>

namespace wirrel {

namespace {

constexpr size_t ReceiveBufferSize = 16384;
// A SASL exchange that is still asking after this many answers is refused.
constexpr int32_t MaxChallengeResponses = 4;

// Used for RCPT replies: 250, 251 (will forward) and 252 (cannot verify, but will try) all mean
// that the server took the recipient.
bool IsAccepted(int32_t Code)
{
    return Code >= 250 && Code <= 252;
}

} // namespace

TWirrelSmtpClient::TWirrelSmtpClient()
    : FParser(std::make_unique<TWirrelSmtpReplyParser>()), FCapabilities(std::make_unique<TWirrelSmtpCapabilities>()),
      FBuffer(ReceiveBufferSize)
{}

// Can block while QUIT is exchanged, within the time-outs that Quit applies. Quit swallows the
// errors of that exchange, so they do not leave the destructor.
TWirrelSmtpClient::~TWirrelSmtpClient()
{
    Quit();
}

uint16_t TWirrelSmtpClient::DefaultPort(TWirrelSmtpSecurity Security)
{
    switch (Security) {
    case secStartTlsOptional:
    case secStartTlsRequired:
        return 587;
    case secImplicitTls:
        return 465;
    default:
        return 25;
    }
}

bool TWirrelSmtpClient::Connected() const
{
    return FTransport && FTransport->Connected();
}

bool TWirrelSmtpClient::IsSecure() const
{
    return FTransport && FTransport->IsSecure();
}

// ---- time-outs ------------------------------------------------------------------------------

void TWirrelSmtpClient::StartTotalTimer()
{
    // A deadline of 0 means no limit, and the tighter of the two limits wins. At tick 1000000 with
    // TotalTimeout 60000 the deadline is 1060000; a session deadline of 1020000 would lower it to
    // 1020000.
    FDeadline = TotalTimeout > 0 ? platform::GetTickCount64Ms() + uint64_t(TotalTimeout) : 0;
    if (FSessionDeadline != 0 && (FDeadline == 0 || FSessionDeadline < FDeadline)) FDeadline = FSessionDeadline;
}

int32_t TWirrelSmtpClient::RemainingTime() const
{
    // 0 stands for "no deadline" and never for "no time left": an expired deadline raises instead,
    // so with a deadline set the result is at least 1.
    if (FDeadline == 0) return 0;
    const uint64_t Now = platform::GetTickCount64Ms();
    if (Now >= FDeadline) RaiseTotalTimeout();
    return int32_t(std::min<uint64_t>(FDeadline - Now, INT32_MAX));
}

void TWirrelSmtpClient::RaiseTotalTimeout() const
{
    // StartTotalTimer copies the session deadline when it is the nearer one, so equality tells
    // which of the two limits ran out.
    if (FDeadline == FSessionDeadline) throw EWirrelTimeoutError("SMTP session exceeded its total timeout", 0);
    throw EWirrelTimeoutError("SMTP operation exceeded its total timeout", 0);
}

// Has to run before each blocking transport call, because the time left shrinks from call to call.
// The smaller of Timeout and the remaining time is set: with Timeout 30000 and 12000 left it is
// 12000. A Timeout of 0 sets no limit of its own, so the remaining time is used alone.
void TWirrelSmtpClient::ApplyTimeout()
{
    if (!FTransport) return;
    int32_t Value = std::max(Timeout, 0);
    if (FDeadline != 0) {
        const int32_t Remaining = RemainingTime();
        if (!(Value > 0 && Value < Remaining)) Value = Remaining;
    }
    FTransport->SetTimeout(Value);
}

// ---- replies and commands -------------------------------------------------------------------

std::unique_ptr<TWirrelSmtpReply> TWirrelSmtpClient::ReadReply()
{
    std::unique_ptr<TWirrelSmtpReply> Reply;
    // The parser is asked before the transport is read: one read may bring several pipelined
    // replies, and waiting for more input while a complete one is buffered could block for
    // nothing.
    while (!FParser->TryReadReply(Reply)) {
        if (!Connected()) throw EWirrelDisconnected("SMTP connection is not active", 0);
        ApplyTimeout();
        const uint64_t Count = FTransport->Read(FBuffer.data(), FBuffer.size());
        if (Count == 0) {
            DropConnection();
            throw EWirrelDisconnected("SMTP server closed before completing its reply", 0);
        }
        FParser->Feed(FBuffer.data(), int32_t(Count));
    }
    return Reply;
}

// 421 means the server is closing the channel, whatever the command was (RFC 5321, 3.8).
void TWirrelSmtpClient::CheckReply(const TWirrelSmtpReply& Reply, std::initializer_list<int32_t> Expected)
{
    // An empty list accepts every code except 421, which leaves the judgement to the caller.
    const bool Listed =
        Expected.size() == 0 || std::find(Expected.begin(), Expected.end(), Reply.Code) != Expected.end();
    if (Reply.Code != 421 && Listed) return;
    // Reply usually refers to *FLastReply. DropConnection leaves FLastReply alone, so the code and
    // text can still be read for the exception.
    if (Reply.Code == 421) DropConnection();
    throw EWirrelSmtpError(Reply.Code, Reply.Text());
}

int32_t TWirrelSmtpClient::SendCommand(const std::string& Text, std::initializer_list<int32_t> Expected)
{
    // Commands may carry credentials (AUTH PLAIN, LOGIN answers); their bytes do not outlive the send.
    TWirrelBytes Bytes = FormatCommand(Text);
    {
        // The inner block ends the wiper's life before the wait for the reply, and the wiper also
        // runs when SendBytes throws.
        const TBytesWiper Wipe(Bytes);
        SendBytes(Bytes);
    }
    FLastReply = ReadReply();
    CheckReply(*FLastReply, Expected);
    return FLastReply->Code;
}

void TWirrelSmtpClient::SendBytes(const TWirrelBytes& Bytes)
{
    if (!Connected()) throw EWirrelDisconnected("SMTP connection is not active", 0);
    // Every reply due was read before anything is sent, pipelined or not; a byte waiting now came
    // before its command, and taking it as the next answer would put every later one out of step.
    if (FParser->BufferedCount() != 0) {
        DropConnection();
        throw EWirrelException("SMTP server sent a reply before its command", 0);
    }
    if (Bytes.empty()) return;
    ApplyTimeout();
    FTransport->Write(Bytes.data(), Bytes.size());
}

// Brings the session back to its unconnected state. Parser bytes, capabilities and the
// authenticated flag belong to the lost connection and must not reach the next one; FLastReply is
// kept so that callers can still report it.
void TWirrelSmtpClient::DropConnection() noexcept
{
    FTransport.reset();
    FParser->Reset();
    FCapabilities->Clear();
    FAuthenticated = false;
}

// ---- connection -----------------------------------------------------------------------------

void TWirrelSmtpClient::Hello()
{
    // What the server announced before is void, above all after a TLS handshake. If only HELO
    // succeeds the set stays empty, so STARTTLS, AUTH and PIPELINING count as not offered.
    FCapabilities->Clear();
    std::string Name = platform::Trim(ClientName);
    if (Name.empty()) {
        std::string Local;
        if (GetLocalHostName(Local) == ssOk) Name = platform::Trim(Local);
        if (Name.empty()) Name = "localhost";
    }
    // Any refusal of EHLO other than 421 falls through to HELO; 421 has already thrown inside
    // SendCommand.
    if (UseEhlo && SendCommand("EHLO " + Name, {}) == 250) {
        FCapabilities->LoadFromEhlo(FLastReply.get());
        return;
    }
    SendCommand("HELO " + Name, {250});
}

void TWirrelSmtpClient::WrapInTls()
{
    // The plain transport moves into the TLS one, which owns it from here on. The time-out is
    // applied again because FTransport is now a different object, and the handshake is already
    // bound by it.
    FTransport = std::make_unique<TWirrelTlsTransport>(std::move(FTransport), Host);
    ApplyTimeout();
    static_cast<TWirrelTlsTransport&>(*FTransport).Handshake();
}

void TWirrelSmtpClient::Connect()
{
    if (Connected()) throw EWirrelException("SMTP client is already connected", 0);
    DropConnection();
    if (platform::Trim(Host).empty()) throw EWirrelException("SMTP host name is empty", 0);
    // Must be set before StartTotalTimer, which caps the operation deadline with it. The session
    // deadline then stays fixed until the next Connect, while the operation deadline is renewed by
    // later calls.
    FSessionDeadline = SessionTimeout > 0 ? platform::GetTickCount64Ms() + uint64_t(SessionTimeout) : 0;
    StartTotalTimer();
    const uint16_t TargetPort = Port != 0 ? Port : DefaultPort(Security);
    try {
        const uint64_t Remaining = FDeadline != 0 ? uint64_t(RemainingTime()) : 0;
        FTransport = std::make_unique<TWirrelSocketTransport>(
            ConnectTcpSocket(Host, TargetPort, Timeout, ConnectTimeout, Remaining));
        // With implicit TLS the server speaks only after the handshake, so the greeting must be
        // read through the wrapped transport.
        if (Security == secImplicitTls) WrapInTls();
        FLastReply = ReadReply();
        CheckReply(*FLastReply, {220});
        Hello();
        FAuthenticated = false;
    } catch (...) {
        DropConnection();
        throw;
    }
}

void TWirrelSmtpClient::StartTls()
{
    // An already secure connection returns here, which makes repeated calls from Authenticate
    // harmless.
    if (IsSecure() || Security == secNone || Security == secImplicitTls) return;
    if (!FCapabilities->Has("STARTTLS")) {
        // Optional mode goes on without TLS when STARTTLS is not advertised or is refused. Once
        // the server has answered 220 there is no way back: a failed handshake drops the
        // connection in this mode too.
        if (Security == secStartTlsOptional) return;
        DropConnection();
        throw EWirrelException("SMTP server does not advertise required STARTTLS", 0);
    }
    const int32_t Code = SendCommand("STARTTLS", {});
    if (Code != 220) {
        if (Security == secStartTlsOptional) return;
        const std::string Text = LastReplyText();
        DropConnection();
        throw EWirrelSmtpError(Code, Text);
    }
    // Bytes that came with the 220 were sent before the handshake; reading them as if they had
    // come under TLS would let anyone on the path inject replies (RFC 3207, 4.2).
    if (FParser->BufferedCount() != 0) {
        DropConnection();
        throw EWirrelException("SMTP server sent plaintext after accepting STARTTLS", 0);
    }
    try {
        WrapInTls();
        // The server forgets the earlier greeting after the handshake, and its capabilities may
        // differ under TLS, often in the AUTH line, so EHLO is sent again.
        Hello();
    } catch (...) {
        DropConnection();
        throw;
    }
}

// ---- authentication -------------------------------------------------------------------------

bool TWirrelSmtpClient::AuthExchange(TWirrelSmtpAuthMechanism Mechanism)
{
    const std::string Initial = InitialResponse(Mechanism, UserName, Password);
    // The empty list lets a refusal come back as a code, so that Authenticate can try another
    // mechanism. 235 means success and 334 carries the next challenge.
    int32_t Code = SendCommand("AUTH " + MechanismName(Mechanism) + (Initial.empty() ? "" : " " + Initial), {});
    if (Code == 235) return true;
    for (int32_t Step = 0; Code == 334 && Step < MaxChallengeResponses; ++Step) {
        const std::string Challenge = FLastReply->Lines.empty() ? std::string() : platform::Trim(FLastReply->Lines[0]);
        std::string Response;
        try {
            Response = ChallengeResponse(Mechanism, Step, Challenge, UserName, Password);
        } catch (...) {
            try {
                SendCommand("*", {}); // RFC 4954, 4: the client cancels the exchange
            } catch (...) {
                // The error of the challenge is the one to report.
            }
            // Rethrows the challenge error, since the inner handler has already finished with its
            // own.
            throw;
        }
        Code = SendCommand(Response, {});
        if (Code == 235) return true;
    }
    return false;
}

bool TWirrelSmtpClient::Authenticate()
{
    if (!Connected()) throw EWirrelDisconnected("SMTP client is not connected", 0);
    // Comes before the early return on purpose: SendMessage relies on this call for its deadline,
    // so every message gets a fresh one even when the session is already authenticated.
    StartTotalTimer();
    if (FAuthenticated) return true;
    // TLS has to be settled before any credentials are sent, and the EHLO after it supplies the
    // AUTH list used below.
    StartTls();
    if ((UserName.empty() && Password.empty()) || AuthMechanism == samNone) {
        // The flag means "ready to send mail", not that an AUTH command succeeded.
        FAuthenticated = true;
        return true;
    }
    if (AuthMechanism != samAuto) {
        // A mechanism asked for by name has no fallback: it is used or the call fails.
        const auto Mechanism = TWirrelSmtpAuthMechanism(FCapabilities->ChooseMechanism(AuthMechanisms, AuthMechanism));
        if (Mechanism == samNone) throw EWirrelException("requested SMTP AUTH mechanism is not advertised", 0);
        FAuthenticated = AuthExchange(Mechanism);
        if (!FAuthenticated) {
            if (LastReplyCode() != 0) throw EWirrelSmtpError(LastReplyCode(), LastReplyText());
            throw EWirrelException("SMTP authentication failed", 0);
        }
        return true;
    }
    int32_t FirstCode = 0;
    std::string FirstText;
    for (TWirrelSmtpAuthMechanism Mechanism : AutoAuthOrder) {
        if (!InAuthSet(AuthMechanisms, Mechanism) || !FCapabilities->SupportsAuth(Mechanism)) continue;
        if (AuthExchange(Mechanism)) {
            FAuthenticated = true;
            break;
        }
        if (FirstCode == 0) {
            FirstCode = LastReplyCode();
            FirstText = LastReplyText();
        }
        if (!Connected()) break;
        // Bad credentials: the plain mechanisms would only be refused the same way.
        if (LastReplyCode() == 535 && (Mechanism == samLogin || Mechanism == samPlain)) {
            // Overrides an earlier failure, because the rejected password is the more useful
            // report. After 504 for CRAM-MD5 and 535 for LOGIN the caller sees 535, and PLAIN is
            // not tried.
            FirstCode = 535;
            FirstText = LastReplyText();
            break;
        }
    }
    if (!FAuthenticated) {
        if (FirstCode != 0) throw EWirrelSmtpError(FirstCode, FirstText);
        throw EWirrelException("SMTP server advertises no supported authentication mechanism", 0);
    }
    return true;
}

// ---- mail transaction -----------------------------------------------------------------------

void TWirrelSmtpClient::AddFailedRecipient(const std::string& Recipient)
{
    FFailedRecipients.push_back(Recipient + "=" + std::to_string(LastReplyCode()) + " " +
                                platform::Trim(LastReplyText()));
}

void TWirrelSmtpClient::SendMessage(const TWirrelMailMessage* Message)
{
    if (!Message) throw platform::EArgumentException("message");
    if (!Connected()) throw EWirrelDisconnected("SMTP client is not connected", 0);
    Authenticate();
    std::vector<std::string> Recipients;
    Message->GetRecipients(Recipients);
    if (Recipients.empty()) throw EWirrelException("mail message has no recipients", 0);
    const std::string Sender = Message->EnvelopeSender();
    // Rendered before MAIL is sent, so a message that cannot be rendered leaves no transaction
    // open.
    const TWirrelBytes Data = Message->Render();
    FFailedRecipients.clear();
    try {
        if (Pipelining && FCapabilities->Has("PIPELINING"))
            SendTransactionPipelined(Sender, Recipients, Data);
        else
            SendTransaction(Sender, Recipients, Data);
    } catch (...) {
        // RSET replaces the last reply, so the rethrown exception is what carries the cause of the
        // failure.
        Reset();
        throw;
    }
}

void TWirrelSmtpClient::SendTransaction(const std::string& Sender, const std::vector<std::string>& Recipients,
                                        const TWirrelBytes& Data)
{
    SendCommand("MAIL FROM:<" + Sender + ">", {250});
    int32_t FirstCode = 0;
    std::string FirstText;
    bool AnyAccepted = false;
    for (const std::string& Recipient : Recipients) {
        const int32_t Code = SendCommand("RCPT TO:<" + Recipient + ">", {});
        if (IsAccepted(Code)) {
            AnyAccepted = true;
            continue;
        }
        AddFailedRecipient(Recipient);
        if (FirstCode == 0) {
            FirstCode = Code;
            FirstText = LastReplyText();
        }
        // Without AllowPartialRecipients the first refusal ends the loop: for replies 250, 550,
        // 250 the third recipient is never sent. With it, the message goes to the first and third.
        if (!AllowPartialRecipients) throw EWirrelSmtpError(Code, Recipient + ": " + LastReplyText());
    }
    if (!AnyAccepted) throw EWirrelSmtpError(FirstCode, FirstText);
    SendCommand("DATA", {354});
    // No reply is due between the text and the final dot. DotStuff ends the data with CR LF, which
    // puts the dot on a line of its own.
    SendBytes(DotStuff(Data));
    SendCommand(".", {250});
}

void TWirrelSmtpClient::SendTransactionPipelined(const std::string& Sender, const std::vector<std::string>& Recipients,
                                                 const TWirrelBytes& Data)
{
    TWirrelBytes Batch = FormatCommand("MAIL FROM:<" + Sender + ">");
    for (const std::string& Recipient : Recipients) {
        const TWirrelBytes Line = FormatCommand("RCPT TO:<" + Recipient + ">");
        Batch.insert(Batch.end(), Line.begin(), Line.end());
    }
    const TWirrelBytes DataLine = FormatCommand("DATA");
    Batch.insert(Batch.end(), DataLine.begin(), DataLine.end());
    SendBytes(Batch);

    // The first failure in command order is the one reported.
    int32_t ErrorCode = 0;
    std::string ErrorText;
    auto NoteError = [&](int32_t Code, const std::string& Text) {
        if (ErrorCode != 0) return;
        ErrorCode = Code;
        ErrorText = Text;
    };
    // Replies come in command order, MAIL, one per recipient, then DATA, so two recipients give
    // four. All are read even after a refusal, or the next command would meet a leftover reply;
    // only 421 stops the reading.
    auto Next = [&]() {
        FLastReply = ReadReply();
        CheckReply(*FLastReply, {});
        return FLastReply->Code;
    };

    const bool MailOk = Next() == 250;
    if (!MailOk) NoteError(LastReplyCode(), LastReplyText());
    bool AnyAccepted = false, AnyRefused = false;
    for (const std::string& Recipient : Recipients) {
        const int32_t Code = Next();
        if (IsAccepted(Code)) {
            AnyAccepted = true;
            continue;
        }
        AnyRefused = true;
        AddFailedRecipient(Recipient);
        NoteError(Code, Recipient + ": " + LastReplyText());
    }
    const bool DataOk = Next() == 354;
    bool FinalOk = false;
    if (DataOk) {
        if (!MailOk || !AnyAccepted || (AnyRefused && !AllowPartialRecipients)) {
            // The server waits for the message; abandoning the connection is the only way not to send it.
            DropConnection();
            // Each condition that leads here has already noted an error, so ErrorCode is not 0.
            // The Reset in SendMessage then finds no connection and does nothing.
            throw EWirrelSmtpError(ErrorCode, ErrorText);
        }
        SendBytes(DotStuff(Data));
        FinalOk = SendCommand(".", {}) == 250;
    }
    // Only counts when nothing failed earlier: for MAIL 250, RCPT 550, DATA 503 the reported error
    // stays 550.
    if (!DataOk || !FinalOk) NoteError(LastReplyCode(), LastReplyText());
    if (!(MailOk && AnyAccepted && (!AnyRefused || AllowPartialRecipients) && DataOk && FinalOk))
        throw EWirrelSmtpError(ErrorCode, ErrorText);
}

void TWirrelSmtpClient::Reset()
{
    if (!Connected() || LastReplyCode() == 421) return;
    try {
        SendCommand("RSET", {});
    } catch (...) {
        // If RSET gets no usable answer the state of the transaction is unknown, and dropping the
        // connection keeps it from running into the next message.
        DropConnection();
    }
}

void TWirrelSmtpClient::Quit()
{
    if (Connected()) {
        try {
            // QUIT gets its own time allowance, as the previous operation may have used up its
            // deadline; the session deadline still caps it.
            StartTotalTimer();
            SendCommand("QUIT", {221});
        } catch (...) {
            // Closing goes on whatever the server answered.
        }
    }
    DropConnection();
}

} // namespace wirrel

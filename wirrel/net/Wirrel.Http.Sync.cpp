/*
 * Runs one HTTP exchange at a time over a transport that may outlive it. Execute checks the URL,
 * picks the cached connection or opens one, then SendRequest writes the head and body and
 * ReceiveResponse feeds what arrives to the parser until it reports an end. FBody serves both
 * directions: it holds the request until the first response byte arrives and the response from
 * then on. FBuffer, between FBufferStart and FBufferEnd, holds received bytes not yet parsed and
 * belongs to the current connection. FDeadline is set once per Execute and shared by connecting,
 * writing and reading.
 */
#include "Wirrel.Http.Sync.h"

#include "Os.Time.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace wirrel {

namespace {

constexpr size_t InitialBufferSize = 32768;
// A body of 1 to 8192 bytes is appended to the head and leaves in one Write; one of 8193 bytes
// takes a second Write.
constexpr int64_t JoinedBodyLimit = 8192;

// RFC 9110, 9.2.2: only these may be repeated without asking; a POST sent again after a lost
// connection may be delivered twice.
bool IsIdempotent(const std::string& Method)
{
    // The match ignores ASCII case, so "get" counts too. A method not in the list, such as PATCH,
    // counts as not repeatable.
    for (const char* m : {"GET", "HEAD", "OPTIONS", "TRACE", "PUT", "DELETE"})
        if (SameTextAscii(Method, m)) return true;
    return false;
}

} // namespace

TWirrelHttpClient::TWirrelHttpClient()
    : FRequest(std::make_unique<TWirrelHttpRequest>()), FParser(std::make_unique<TWirrelHttpResponseParser>()),
      FBody(std::make_unique<platform::TMemoryStream>()), FBuffer(InitialBufferSize)
{}

TWirrelHttpClient::~TWirrelHttpClient() = default;

void TWirrelHttpClient::Reset()
{
    FRequest->Headers().Clear();
    FParser->Reset("");
    FBody->Clear();
    FLastError.clear();
    FLastErrorCode = 0;
}

void TWirrelHttpClient::SetError(const std::string& Text, int32_t Code)
{
    FLastError = Text;
    FLastErrorCode = Code;
}

bool TWirrelHttpClient::SameConnection(const TWirrelUrl& Url) const
{
    // After DropConnection the host is empty and the port 0. The port is compared exactly, the two
    // names without regard to ASCII case.
    return FConnPort == Url.Port && SameTextAscii(FConnHost, Url.Host) && SameTextAscii(FConnScheme, Url.Scheme);
}

void TWirrelHttpClient::DropConnection()
{
    FTransport.reset();
    // Unparsed bytes came from the old connection and must go with it, or the next response would
    // begin with them.
    FBufferStart = 0;
    FBufferEnd = 0;
    FConnScheme.clear();
    FConnHost.clear();
    FConnPort = 0;
}

uint64_t TWirrelHttpClient::RemainingTime() const
{
    const uint64_t Now = platform::MonotonicMs();
    // The test comes first because the subtraction is unsigned: with a deadline of 5000, a time of
    // 4200 leaves 800, while 5001 would wrap to a huge value instead of giving 0.
    return Now >= FDeadline ? 0 : FDeadline - Now;
}

bool TWirrelHttpClient::ApplyIoTimeout()
{
    // Without a total limit each operation gets IoTimeout. With one, the time left replaces
    // IoTimeout, so it has to be set again before each read as the deadline comes nearer. False
    // means the deadline has passed, and the transport is left as it was.
    if (TotalTimeout <= 0) {
        FTransport->SetTimeout(IoTimeout);
        return true;
    }
    const uint64_t Remaining = RemainingTime();
    if (Remaining == 0) return false;
    FTransport->SetTimeout(int32_t(std::min<uint64_t>(Remaining, INT32_MAX)));
    return true;
}

std::unique_ptr<TWirrelTcpSocket> TWirrelHttpClient::ConnectSocket(const TWirrelUrl& Url)
{
    const uint64_t Remaining = TotalTimeout > 0 ? RemainingTime() : 0;
    // Zero is also what is passed below when there is no total limit, so an expired deadline has
    // to throw here and not reach the connect call as 0.
    if (TotalTimeout > 0 && Remaining == 0) throw EWirrelTimeoutError("exchange exceeded its total timeout", 0);
    return ConnectTcpSocket(Url.Host, Url.Port, IoTimeout, ConnectTimeout, Remaining);
}

std::unique_ptr<TWirrelStreamTransport> TWirrelHttpClient::CreateTransport(const TWirrelUrl& Url)
{
    // TWirrelHttpsClient handles "https" in its override and hands other schemes down to this
    // check.
    if (Url.Scheme != "http") throw EWirrelException(Url.Scheme + " is not supported by this client", 0);
    return std::make_unique<TWirrelSocketTransport>(ConnectSocket(Url));
}

bool TWirrelHttpClient::Execute(const std::string& Method, const std::string& UrlText)
{
    FLastError.clear();
    FLastErrorCode = 0;
    // Cleared before the URL is looked at, so an early refusal does not leave the previous
    // response's status behind.
    FParser->Reset(Method);

    TWirrelUrl Url;
    if (!ParseUrl(UrlText, Url)) {
        SetError("malformed or unsupported URL: " + UrlText);
        return false;
    }
    // Basic credentials are the password in clear text; over plain http anyone on the path reads
    // them. Refuse rather than leak them or drop them silently (which would read as a 401).
    const bool SendsCredentials =
        !(Url.UserName.empty() ? UserName : Url.UserName).empty() && !RequestHeaders().Has("Authorization");
    // The user name in the URL wins over the UserName field, the same choice SendRequest makes. An
    // Authorization field set by the caller makes SendsCredentials false.
    if (SendsCredentials && !SameTextAscii(Url.Scheme, "https")) {
        SetError("credentials are not sent over plain http");
        return false;
    }
    // Set once, outside the loop, so a second attempt gets only what the first one left over.
    if (TotalTimeout > 0) FDeadline = platform::MonotonicMs() + uint64_t(TotalTimeout);

    // The second pass runs only after a reused connection failed. By then DropConnection has
    // emptied FTransport, so Reused stays false and there can be no third try.
    for (int Attempt = 0; Attempt < 2; ++Attempt) {
        bool Reused = false;
        if (FTransport && FTransport->Connected() && SameConnection(Url))
            Reused = true;
        else
            DropConnection();
        FResponseStarted = false;

        bool Ok = false;
        try {
            if (!FTransport) {
                FTransport = CreateTransport(Url);
                // Recorded only after CreateTransport has returned; if it throws, no identity is
                // kept for a connection that does not exist.
                FConnScheme = Url.Scheme;
                FConnHost = Url.Host;
                FConnPort = Url.Port;
            }
            if (ApplyIoTimeout()) {
                SendRequest(Method, Url);
                Ok = ReceiveResponse(Method);
            } else {
                SetError("exchange exceeded its total timeout");
            }
        } catch (const EWirrelException& E) {
            SetError(E.Message(), E.Code());
        }

        if (Ok) {
            // The connection is kept only when this client wants it and the parser says the
            // response allows it.
            if (!(KeepAlive && FParser->KeepAlive())) DropConnection();
            FBody->SetPosition(0);
            return true;
        }
        DropConnection();
        // A kept connection the server had already closed fails before any answer; the request
        // goes once more on a fresh connection, but only when sending it twice is harmless.
        if (!(Reused && !FResponseStarted && IsIdempotent(Method))) return false;
        // The first attempt's error must not remain if the second one succeeds.
        FLastError.clear();
        FLastErrorCode = 0;
    }
    return false;
}

void TWirrelHttpClient::SendRequest(const std::string& Method, const TWirrelUrl& Url)
{
    TWirrelHttpRequest& Request = *FRequest;
    Request.Method = Method;
    Request.Url = Url;
    // Taken from the stream at each attempt. This holds for a retry because FBody is not cleared
    // until response bytes arrive.
    Request.ContentLength = FBody->Size();
    Request.KeepAlive = KeepAlive;
    Request.UserAgent = UserAgent;
    Request.ContentType = ContentType;
    if (!Url.UserName.empty()) {
        Request.UserName = Url.UserName;
        Request.Password = Url.Password;
    } else {
        Request.UserName = UserName;
        Request.Password = Password;
    }
    std::vector<uint8_t> Head = Request.WriteHead();
    Request.Password.clear();

    const int64_t Size = FBody->Size();
    if (Size >= 1 && Size <= JoinedBodyLimit) {
        Head.insert(Head.end(), FBody->Memory(), FBody->Memory() + Size);
        FTransport->Write(Head.data(), Head.size());
    } else {
        FTransport->Write(Head.data(), Head.size());
        if (Size > 0) FTransport->Write(FBody->Memory(), uint64_t(Size));
    }
}

bool TWirrelHttpClient::ReceiveResponse(const std::string& Method)
{
    TWirrelHttpResponseParser& Parser = *FParser;
    Parser.Reset(Method);
    Parser.MaxBodyBytes = MaxBodySize;
    int64_t Expected = -1;

    for (;;) {
        // The first received byte ends the chance of a retry, and only now may the request body be
        // discarded. Clearing it earlier would make the second attempt send an empty body.
        if (FBufferEnd > FBufferStart && !FResponseStarted) {
            FResponseStarted = true;
            FBody->Clear();
        }
        size_t Consumed = 0;
        const TWirrelHttpFeedResult Result =
            Parser.Feed(FBuffer.data() + FBufferStart, size_t(FBufferEnd - FBufferStart), Consumed);
        FBufferStart += int32_t(Consumed);
        // An emptied buffer starts again at 0, which gives the next read its full size without
        // moving anything.
        if (FBufferStart == FBufferEnd) FBufferStart = FBufferEnd = 0;

        switch (Result) {
        case frHead:
            // The length is taken when the head is done, before body bytes lower the remaining
            // count; other framings report -1 to OnProgress.
            Expected = Parser.BodyMode() == bmLength ? Parser.Remaining() : -1;
            // In this switch "continue" goes back to the parser, so buffered bytes are used up
            // before the network is touched. Only frNeedMore leaves the switch and reads.
            continue;
        case frBody: {
            FBody->WriteBuffer(Parser.ChunkData(), size_t(Parser.ChunkLength()));
            if (OnProgress) {
                bool Cancel = false;
                OnProgress(*this, Expected, FBody->Size(), Cancel);
                if (Cancel) {
                    // The rest of the cancelled body is still on its way, so the connection cannot
                    // carry another request.
                    DropConnection();
                    SetError("request cancelled");
                    return false;
                }
            }
            continue;
        }
        case frComplete:
            return true;
        case frFailed:
            SetError(Parser.ErrorText());
            return false;
        case frNeedMore:
            break;
        }

        if (FBufferStart > 0) {
            std::memmove(FBuffer.data(), FBuffer.data() + FBufferStart, size_t(FBufferEnd - FBufferStart));
            FBufferEnd -= FBufferStart;
            FBufferStart = 0;
        }
        // The unread bytes now start at 0, so an end equal to the size means the parser needs more
        // than a full buffer. It doubles, from 32768 to 65536 at first, because a read into no
        // space could not make progress.
        if (size_t(FBufferEnd) == FBuffer.size()) FBuffer.resize(FBuffer.size() * 2);
        if (TotalTimeout > 0 && !ApplyIoTimeout()) {
            SetError("exchange exceeded its total timeout");
            return false;
        }
        const uint64_t Read = FTransport->Read(FBuffer.data() + FBufferEnd, FBuffer.size() - size_t(FBufferEnd));
        if (Read > 0) {
            FBufferEnd += int32_t(Read);
            continue;
        }
        // A read of 0 bytes is the end of the stream. The parser decides whether the response may
        // end here or was cut short.
        if (Parser.Finish() != frComplete) {
            SetError(Parser.ErrorText());
            return false;
        }
        // Here only the close framed the message (RFC 9110 8.6): a cut one is incomplete.
        if (FTransport->Truncated()) {
            SetError("connection closed without TLS close_notify; the response may be incomplete");
            return false;
        }
        return true;
    }
}

} // namespace wirrel

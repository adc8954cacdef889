#pragma once
// A synchronous HTTP/1.1 client: one request at a time over a connection kept for reuse. Every
// network failure becomes a false result of Execute with a text; nothing of the EWirrelException
// family escapes it.

#include "Wirrel.Http.Protocol.h"
#include "Wirrel.Transport.Sync.h"

#include "Rtl.Streams.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wirrel {

class TWirrelHttpClient;

// Called after every piece of response body: the expected length (-1 unless framed by
// Content-Length), the body bytes received so far, and a flag that cancels the request.
using TWirrelHttpProgressEvent =
    std::function<void(TWirrelHttpClient& Sender, int64_t ExpectedLength, int64_t Received, bool& Cancel)>;

class TWirrelHttpClient {
public:
    TWirrelHttpClient();
    virtual ~TWirrelHttpClient();
    TWirrelHttpClient(const TWirrelHttpClient&) = delete;
    TWirrelHttpClient& operator=(const TWirrelHttpClient&) = delete;

    // Fields added here go out with every request until Reset and win over the default fields.
    TWirrelHttpHeaders& RequestHeaders() { return FRequest->Headers(); }
    // Clears the request fields, the response state, the body and the last error; the cached
    // connection stays.
    void Reset();
    // True when a complete response arrived, whatever its status code.
    bool Execute(const std::string& Method, const std::string& Url);

    int32_t StatusCode() const { return FParser->StatusCode(); }
    std::string GetReasonPhrase() const { return FParser->ReasonPhrase(); }
    const std::string& LastError() const { return FLastError; }
    int32_t LastErrorCode() const { return FLastErrorCode; }
    // The request body before Execute, the response body (at position 0) after it.
    platform::TMemoryStream& Body() { return *FBody; }
    platform::TMemoryStream& BodyStream() { return *FBody; }
    // The last response's head (status, fields).
    const TWirrelHttpResponseParser& Response() const { return *FParser; }

    int32_t IoTimeout = 10000;
    int32_t ConnectTimeout = 10000; // 0: the platform's blocking connect
    bool KeepAlive = false;
    std::string UserAgent = "Wirrel";
    std::string ContentType;
    // Basic credentials for URLs that carry none.
    std::string UserName;
    std::string Password;
    int64_t MaxBodySize = 16777216; // 0 or less: no limit
    int32_t TotalTimeout = 0; // one whole Execute; 0 or less: no limit
    TWirrelHttpProgressEvent OnProgress;

protected:
    // A new connected transport for the URL; the HTTPS client adds "https" here.
    virtual std::unique_ptr<TWirrelStreamTransport> CreateTransport(const TWirrelUrl& Url);
    // A TCP socket connected to the URL's host within the connect and total time-outs.
    std::unique_ptr<TWirrelTcpSocket> ConnectSocket(const TWirrelUrl& Url);

private:
    bool SameConnection(const TWirrelUrl& Url) const;
    void DropConnection();
    uint64_t RemainingTime() const;
    bool ApplyIoTimeout();
    void SendRequest(const std::string& Method, const TWirrelUrl& Url);
    bool ReceiveResponse(const std::string& Method);
    void SetError(const std::string& Text, int32_t Code = 0);

    std::unique_ptr<TWirrelHttpRequest> FRequest;
    std::unique_ptr<TWirrelHttpResponseParser> FParser;
    std::unique_ptr<TWirrelStreamTransport> FTransport;
    std::unique_ptr<platform::TMemoryStream> FBody;
    std::vector<uint8_t> FBuffer;
    int32_t FBufferStart = 0;
    int32_t FBufferEnd = 0;
    std::string FConnScheme;
    std::string FConnHost;
    uint16_t FConnPort = 0;
    std::string FLastError;
    int32_t FLastErrorCode = 0;
    uint64_t FDeadline = 0;
    bool FResponseStarted = false;
};

} // namespace wirrel

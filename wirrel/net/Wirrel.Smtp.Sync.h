#pragma once
// A synchronous SMTP client (RFC 5321): plain, STARTTLS (RFC 3207) or implicit TLS, SASL
// authentication (RFC 4954), one message per SendMessage with or without PIPELINING (RFC 2920).

#include "Wirrel.Smtp.Protocol.h"
#include "Wirrel.Transport.Sync.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace wirrel {

enum TWirrelSmtpSecurity : uint8_t {
    secNone = 0,
    secStartTlsOptional = 1,
    secStartTlsRequired = 2,
    secImplicitTls = 3,
};

class TWirrelSmtpClient {
public:
    TWirrelSmtpClient();
    // Quits (and so closes) a connection that is still open.
    virtual ~TWirrelSmtpClient();
    TWirrelSmtpClient(const TWirrelSmtpClient&) = delete;
    TWirrelSmtpClient& operator=(const TWirrelSmtpClient&) = delete;

    // Connects, reads the greeting and says EHLO (HELO as fallback); no STARTTLS here.
    void Connect();
    // STARTTLS as Security asks, then AUTH, once per connection; true or raises.
    bool Authenticate();
    // One mail transaction; authenticates first when that has not happened.
    void SendMessage(const TWirrelMailMessage* Message);
    void Reset();
    // QUIT, then closes in every case; errors of the QUIT itself are not reported.
    void Quit();

    bool Connected() const;
    bool IsSecure() const;
    int32_t LastReplyCode() const { return FLastReply ? FLastReply->Code : 0; }
    std::string LastReplyText() const { return FLastReply ? FLastReply->Text() : std::string(); }
    const TWirrelSmtpCapabilities& Capabilities() const { return *FCapabilities; }
    // Refused recipients of the last SendMessage: address "=" code " " reply text.
    const std::vector<std::string>& FailedRecipients() const { return FFailedRecipients; }
    bool Authenticated() const { return FAuthenticated; }

    std::string Host;
    uint16_t Port = 0; // 0: the default port of Security
    TWirrelSmtpSecurity Security = secNone;
    int32_t Timeout = 10000; // each read and write; 0: none
    int32_t ConnectTimeout = 10000; // the TCP connect; 0: none
    int32_t TotalTimeout = 0; // one whole operation; 0: none
    // Connect to the end of Quit, every operation together: a server that paces each step within
    // TotalTimeout still cannot hold a session longer. 0: none.
    int32_t SessionTimeout = 0;
    std::string ClientName; // empty: the local host name
    std::string UserName;
    std::string Password; // for XOAUTH2 the access token
    bool UseEhlo = true;
    bool Pipelining = false;
    bool AllowPartialRecipients = false;
    TWirrelSmtpAuthMechanisms AuthMechanisms = DefaultAuthMechanisms;
    TWirrelSmtpAuthMechanism AuthMechanism = samAuto;

    static uint16_t DefaultPort(TWirrelSmtpSecurity Security);

private:
    void StartTotalTimer();
    int32_t RemainingTime() const;
    [[noreturn]] void RaiseTotalTimeout() const;
    void ApplyTimeout();
    std::unique_ptr<TWirrelSmtpReply> ReadReply();
    void CheckReply(const TWirrelSmtpReply& Reply, std::initializer_list<int32_t> Expected);
    int32_t SendCommand(const std::string& Text, std::initializer_list<int32_t> Expected);
    void SendBytes(const TWirrelBytes& Bytes);
    void DropConnection() noexcept;
    void Hello();
    void WrapInTls();
    void StartTls();
    bool AuthExchange(TWirrelSmtpAuthMechanism Mechanism);
    void SendTransaction(const std::string& Sender, const std::vector<std::string>& Recipients,
                         const TWirrelBytes& Data);
    void SendTransactionPipelined(const std::string& Sender, const std::vector<std::string>& Recipients,
                                  const TWirrelBytes& Data);
    void AddFailedRecipient(const std::string& Recipient);

    std::unique_ptr<TWirrelStreamTransport> FTransport;
    std::unique_ptr<TWirrelSmtpReplyParser> FParser;
    std::unique_ptr<TWirrelSmtpCapabilities> FCapabilities;
    std::vector<std::string> FFailedRecipients;
    std::unique_ptr<TWirrelSmtpReply> FLastReply;
    std::vector<uint8_t> FBuffer;
    uint64_t FDeadline = 0;
    uint64_t FSessionDeadline = 0;
    bool FAuthenticated = false;
};

} // namespace wirrel

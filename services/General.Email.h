#pragma once
// The program's one way to send e-mail (notifications, scheduled reports, the settings dialog's
// test): a message, the program-wide sender with its hourly limit, and two transports, the user's
// SMTP server and the maker's HTTP relay. Sending fails with a text, never with an exception.

#include "Core.EmailSettings.h"
#include "Rtl.Exception.h"
#include "Rtl.Streams.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tallyra {

class ESendError : public platform::Exception {
public:
    using platform::Exception::Exception;
};

class TEmailAttachment {
public:
    // Copies the whole stream, from position 0.
    TEmailAttachment(std::string FileName, std::string ContentType, platform::TStream& Stream);
    TEmailAttachment(std::string FileName, std::string ContentType, std::vector<uint8_t> Content);

    std::vector<uint8_t> Content;
    std::string FileName;
    std::string ContentType;
};

class TEmailAttachmentList {
public:
    TEmailAttachment& Add(std::unique_ptr<TEmailAttachment> Item);
    int32_t Count() const { return int32_t(FItems.size()); }
    const TEmailAttachment& Items(int32_t Index) const { return *FItems.at(size_t(Index)); }
    // The one attachment that travels as the message's body: the only one, not empty, text/plain
    // or text/html.
    bool TryGetTextBody(const TEmailAttachment*& Item) const;

private:
    std::vector<std::unique_ptr<TEmailAttachment>> FItems;
};

class TEmailMessage {
public:
    std::string Body;
    std::string Subject;
    std::string FromName; // empty: the sender's default
    std::string Recipients; // separated by commas (and, for SMTP, semicolons)
    TEmailAttachmentList Attachments;
};

class TCustomEmailSender {
public:
    virtual ~TCustomEmailSender() = default;
    virtual bool Send(const TEmailSettings& Settings, const TEmailMessage& Message, std::string& Error) = 0;
};

// Either transport ends within its total time-out (ms) even when the server answers a byte at a
// time or paces every step: the SMTP one for its whole session (connect and greeting, sending the
// message, QUIT), the relay for its whole exchange. Two minutes carry a report with attachments
// over a slow line.
constexpr int32_t EmailTotalTimeout = 120000;

class TSmtpEmailSender : public TCustomEmailSender {
public:
    bool Send(const TEmailSettings& Settings, const TEmailMessage& Message, std::string& Error) override;
    int32_t TotalTimeout = EmailTotalTimeout;
};

class THttpEmailSender : public TCustomEmailSender {
public:
    bool Send(const TEmailSettings& Settings, const TEmailMessage& Message, std::string& Error) override;
    // The relay's JSON request for the message, as posted.
    static std::string RequestText(const TEmailMessage& Message);
    int32_t TotalTimeout = EmailTotalTimeout;
};

// The relay's error body as it goes into the error text: an error page of any size would be kept,
// logged and shown whole, so it is cut at a character's start and marked with an ellipsis.
constexpr size_t RelayErrorTextLimit = 1024;
std::string RelayErrorText(std::string Body);

// The relay's address and its fixed sender; tests point it at a local server.
std::string RelayUrl();
std::string SetRelayUrl(const std::string& Url);
std::string RelaySenderAddress();

using TEmailSentEvent = std::function<void(bool Success, const std::string& Error, intptr_t Tag)>;
using TEmailTransportFactory = std::function<std::unique_ptr<TCustomEmailSender>(const TEmailSettings& Settings)>;

class TEmailSender {
public:
    std::string FromName;
    std::atomic<int32_t> LastHour{0};
    std::atomic<int32_t> SentThisHour{0};
    uint32_t MaxPerHour = 0; // 0: no limit

    // Synchronous; the caller keeps the message. May fill its FromName.
    bool Send(const TEmailSettings& Settings, TEmailMessage& Message, std::string& Error);
    // On a thread of its own, which frees the message; Done (may be empty) runs on the main thread.
    void SendInBackground(const TEmailSettings& Settings, std::unique_ptr<TEmailMessage> Message, TEmailSentEvent Done,
                          intptr_t Tag);

    // The transport for the settings; the relay or SMTP unless a test installed another.
    TEmailTransportFactory SetTransportFactory(TEmailTransportFactory Factory);

private:
    std::unique_ptr<TCustomEmailSender> CreateTransport(const TEmailSettings& Settings);
    TEmailTransportFactory FFactory;
};

// Created on first use with the program's hourly limit and product name.
TEmailSender& EmailSender();

// Gives the notification handler's e-mail action this service.
void ConnectNotifyEmail();

} // namespace tallyra

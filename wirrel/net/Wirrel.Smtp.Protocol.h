#pragma once
// The wire-level pieces of SMTP that hold no connection: replies and their incremental parser,
// EHLO capabilities, SASL mechanisms, base64, command framing, dot-stuffing, and the mail message
// with its RFC 5322 / MIME renderer. Texts are byte strings carrying UTF-8; every character test
// is made on single bytes.

#include "Wirrel.Sys.Types.h"

#include "Rtl.Clock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wirrel {

using TWirrelBytes = std::vector<uint8_t>;

// An unexpected SMTP reply; the message reads "SMTP <code>: <text>".
class EWirrelSmtpError : public EWirrelException {
public:
    EWirrelSmtpError(int32_t ReplyCode, const std::string& Text);
    int32_t ReplyCode() const noexcept { return FReplyCode; }

private:
    int32_t FReplyCode;
};

class TWirrelSmtpReply {
public:
    TWirrelSmtpReply(int32_t Code, std::vector<std::string> Lines) : Code(Code), Lines(std::move(Lines)) {}
    // Every line followed by CR LF.
    std::string Text() const;

    int32_t Code;
    std::vector<std::string> Lines;
};

class TWirrelSmtpReplyParser {
public:
    static constexpr int32_t MaxLineLength = 8192;
    static constexpr int32_t MaxPendingWithoutLf = 8193;
    static constexpr int32_t MaxReplySize = 65536;
    static constexpr int32_t MaxBuffered = 73728;
    static constexpr int32_t MaxLines = 256;

    // A null buffer with a non-zero count raises platform::EArgumentException "SMTP input".
    void Feed(const void* Bytes, int32_t Count);
    // True with the next complete reply; false when more input is needed. Later bytes stay buffered.
    bool TryReadReply(std::unique_ptr<TWirrelSmtpReply>& Reply);
    void Reset();
    int32_t BufferedCount() const { return FBufferedCount; }

private:
    bool ReadLine(std::string& Line);
    bool ProcessLine(const std::string& Line);
    void Consume(int32_t Count);

    std::vector<uint8_t> FBuffer;
    int32_t FBufferedCount = 0;
    int32_t FPendingCode = 0;
    int32_t FReplyByteCount = 0;
    std::vector<std::string> FPendingLines;
};

class TWirrelSmtpCapabilities {
public:
    void Clear() { FLines.clear(); }
    // Every line but the first (the server's greeting line); null leaves the set empty.
    void LoadFromEhlo(const TWirrelSmtpReply* Reply);
    bool Has(const std::string& Keyword) const;
    const std::vector<std::string>& Lines() const { return FLines; }

    bool SupportsAuth(uint8_t Mechanism) const;
    uint8_t ChooseMechanism(uint16_t Enabled, uint8_t Requested) const;

private:
    std::vector<std::string> FLines;
};

enum TWirrelSmtpAuthMechanism : uint8_t {
    samAuto = 0,
    samNone = 1,
    samXOAuth2 = 2,
    samCramSha1 = 3,
    samCramMd5 = 4,
    samLogin = 5,
    samPlain = 6,
};

// A set of TWirrelSmtpAuthMechanism, one bit per value.
using TWirrelSmtpAuthMechanisms = uint16_t;
constexpr TWirrelSmtpAuthMechanisms AuthSet(TWirrelSmtpAuthMechanism m)
{
    return uint16_t(1u << m);
}
constexpr bool InAuthSet(TWirrelSmtpAuthMechanisms Set, uint8_t m)
{
    return m < 16 && (Set & (1u << m)) != 0;
}
constexpr TWirrelSmtpAuthMechanisms DefaultAuthMechanisms =
    AuthSet(samXOAuth2) | AuthSet(samCramSha1) | AuthSet(samCramMd5) | AuthSet(samLogin) | AuthSet(samPlain);
// The order samAuto walks; XOAUTH2 is used only when asked for by name.
constexpr TWirrelSmtpAuthMechanism AutoAuthOrder[] = {samCramSha1, samCramMd5, samLogin, samPlain};

std::string MechanismName(uint8_t Mechanism);
std::string InitialResponse(uint8_t Mechanism, const std::string& UserName, const std::string& Password);
std::string ChallengeResponse(uint8_t Mechanism, int32_t Step, const std::string& Challenge,
                              const std::string& UserName, const std::string& Password);

std::string SmtpBase64Encode(const TWirrelBytes& Bytes);
std::string SmtpBase64EncodeText(const std::string& Text);
TWirrelBytes SmtpBase64Decode(const std::string& Text);
std::string HexLower(const TWirrelBytes& Bytes);
// Raises EWirrelException "<What> contains a line break" for a NUL, CR or LF byte.
void CheckNoLineBreak(const std::string& Text, const std::string& What);
TWirrelBytes FormatCommand(const std::string& Command);
// RFC 5321, 4.5.2: a dot that starts a line is doubled; the result ends with CR LF.
TWirrelBytes DotStuff(const TWirrelBytes& Data);

// ---- Mail message -------------------------------------------------------------------------

class TWirrelMailAddressItem {
public:
    std::string Address;
    std::string DisplayName;

    std::string Text() const;
    // Parses one address: "Name <addr>", "\"Name\" <addr>" or a bare address.
    void SetText(const std::string& Value);
    void Assign(const TWirrelMailAddressItem& Source);
};

class TWirrelMailAddressList {
public:
    TWirrelMailAddressItem& Add();
    TWirrelMailAddressItem& Items(int32_t Index);
    const TWirrelMailAddressItem& Items(int32_t Index) const;
    int32_t Count() const { return int32_t(FItems.size()); }
    void Clear() { FItems.clear(); }
    // Replaces the content with the addresses of a text separated by "," or ";".
    void AddText(const std::string& Value);
    std::string Text() const;

private:
    std::vector<std::unique_ptr<TWirrelMailAddressItem>> FItems;
};

class TWirrelMailAttachment {
public:
    std::string FileName;
    std::string ContentType; // empty: application/octet-stream
    std::string Disposition; // empty: attachment
    std::string ContentId;
    TWirrelBytes Content;

    void SetContent(const TWirrelBytes& Bytes) { Content = Bytes; }
    void Assign(const TWirrelMailAttachment& Source);
};

class TWirrelMailAttachmentList {
public:
    TWirrelMailAttachment& Add();
    TWirrelMailAttachment& Items(int32_t Index);
    const TWirrelMailAttachment& Items(int32_t Index) const;
    int32_t Count() const { return int32_t(FItems.size()); }

private:
    std::vector<std::unique_ptr<TWirrelMailAttachment>> FItems;
};

class TWirrelMailMessage {
public:
    TWirrelMailMessage();
    virtual ~TWirrelMailMessage();
    TWirrelMailMessage(const TWirrelMailMessage&) = delete;
    TWirrelMailMessage& operator=(const TWirrelMailMessage&) = delete;

    TWirrelMailAddressItem& From() { return *FFrom; }
    TWirrelMailAddressItem& Sender() { return *FSender; }
    TWirrelMailAddressList& To() { return *FTo; }
    TWirrelMailAddressList& Cc() { return *FCc; }
    TWirrelMailAddressList& Bcc() { return *FBcc; }
    TWirrelMailAddressList& ReplyTo() { return *FReplyTo; }
    TWirrelMailAttachmentList& Attachments() { return *FAttachments; }
    std::vector<std::string>& Headers() { return *FHeaders; }
    const TWirrelMailAddressItem& From() const { return *FFrom; }
    const TWirrelMailAddressItem& Sender() const { return *FSender; }
    const TWirrelMailAddressList& To() const { return *FTo; }
    const TWirrelMailAddressList& Cc() const { return *FCc; }
    const TWirrelMailAddressList& Bcc() const { return *FBcc; }
    const TWirrelMailAddressList& ReplyTo() const { return *FReplyTo; }
    const TWirrelMailAttachmentList& Attachments() const { return *FAttachments; }
    const std::vector<std::string>& Headers() const { return *FHeaders; }

    std::string Subject;
    std::string Body;
    std::string ContentType = "text/plain";
    std::string Charset = "UTF-8";
    std::string MessageId; // empty: generated at rendering
    std::string Boundary; // empty: generated at rendering
    platform::TDateTime Date = 0; // UTC; 0: the time of rendering

    std::string EnvelopeSender() const;
    // Appends the envelope recipients: To, then Cc, then Bcc.
    void GetRecipients(std::vector<std::string>& List) const;
    // The bytes that go after DATA (before dot-stuffing). Never changes the message.
    TWirrelBytes Render() const;

private:
    void RenderAttachments(std::string& Out, const std::string& Type, const std::string& Charset) const;

    std::unique_ptr<TWirrelMailAddressItem> FFrom, FSender;
    std::unique_ptr<TWirrelMailAddressList> FTo, FCc, FBcc, FReplyTo;
    std::unique_ptr<TWirrelMailAttachmentList> FAttachments;
    std::unique_ptr<std::vector<std::string>> FHeaders;
};

void CheckSmtpAddress(const std::string& Address);
std::string EncodeDisplayName(const std::string& Text);
std::string EncodeHeaderValue(const std::string& Text);
std::string FormatMailDate(platform::TDateTime Date);
std::string RandomToken(const std::string& Prefix);
// RFC 2045, 6.7.
std::string QuotedPrintableEncode(const std::string& Text);
std::string Base64Lines(const TWirrelBytes& Bytes);
std::string QuoteMimeParameter(const std::string& Text);
void WriteHeader(std::string& Out, const std::string& Name, const std::string& Value);

} // namespace wirrel

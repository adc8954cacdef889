/*
 * Turns server bytes into SMTP replies, reads the EHLO capabilities from them, and builds the SASL
 * answers and the bytes to send. Input is pushed with Feed and taken out with TryReadReply, which
 * cuts lines from the buffer and gathers them until one closes the reply; partial input stays for
 * the next call. LoadFromEhlo keeps the capability lines of such a reply, and ChooseMechanism
 * weighs them against what the caller enabled. Broken rules and exceeded limits end in an
 * exception, not an error result.
 */
#include "Wirrel.Smtp.Protocol.h"

#include "Wirrel.Crypto.h"
#include "Wirrel.Http.Protocol.h"

#include "Rtl.Strings.h"

#include <cstring>
#include <limits>

namespace wirrel {

namespace {

constexpr char Base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

[[noreturn]] void Fail(const std::string& Text)
{
    throw EWirrelException(Text, 0);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// 0 unless the line starts with three digits forming 100..599.
int32_t LineCode(const std::string& Line)
{
    if (Line.size() < 3 || !IsDigit(Line[0]) || !IsDigit(Line[1]) || !IsDigit(Line[2])) return 0;
    const int32_t Value = (Line[0] - '0') * 100 + (Line[1] - '0') * 10 + (Line[2] - '0');
    // "250" gives 250, while "099" and "600" give 0, the value the parser uses for no code.
    return Value >= 100 && Value <= 599 ? Value : 0;
}

bool HasSeparator(const std::string& Line)
{
    return Line.size() > 3 && (Line[3] == ' ' || Line[3] == '-');
}

bool IsFinalLine(const std::string& Line)
{
    // A bare "250" or "250 " with text closes a reply; "250-" announces more lines.
    return Line.size() == 3 || (Line.size() > 3 && Line[3] == ' ');
}

std::string StrippedText(const std::string& Line)
{
    // "250-SIZE 100" becomes "SIZE 100" and a bare "250" an empty text; a line without a separator
    // stays whole.
    if (HasSeparator(Line)) return Line.substr(4);
    if (Line.size() == 3) return {};
    return Line;
}

std::string LineKeyword(const std::string& Line)
{
    // Stopping at '=' as well as at a space makes "AUTH LOGIN" and "AUTH=LOGIN" both yield AUTH.
    const size_t End = Line.find_first_of(" =");
    return End == std::string::npos ? Line : Line.substr(0, End);
}

int Base64Value(char c)
{
    // strchr also finds the terminating zero of the alphabet, so a NUL character has to be caught
    // first or it would get the value 64.
    const char* At = c ? std::strchr(Base64Alphabet, c) : nullptr;
    return At ? int(At - Base64Alphabet) : -1;
}

void CheckCredentials(const std::string& UserName, const std::string& Password)
{
    CheckNoLineBreak(UserName, "SMTP username");
    CheckNoLineBreak(Password, "SMTP password");
}

} // namespace

EWirrelSmtpError::EWirrelSmtpError(int32_t ReplyCode, const std::string& Text)
    : EWirrelException("SMTP " + std::to_string(ReplyCode) + ": " + Text, 0), FReplyCode(ReplyCode)
{}

std::string TWirrelSmtpReply::Text() const
{
    std::string Result;
    for (const std::string& Line : Lines) Result += Line + "\r\n";
    return Result;
}

// ---- Reply parser ---------------------------------------------------------------------------

void TWirrelSmtpReplyParser::Feed(const void* Bytes, int32_t Count)
{
    // A count of 0 is accepted even with a null pointer, which is why this test precedes the
    // others.
    if (Count == 0) return;
    if (Count < 0) throw platform::EArgumentOutOfRange("SMTP input count");
    if (!Bytes) throw platform::EArgumentException("SMTP input");
    // Added in 64 bits so that the sum cannot overflow before it is compared with the limit.
    const int64_t Total = int64_t(FBufferedCount) + Count;
    if (Total > MaxBuffered) Fail("SMTP reply exceeds its size limit");
    // The vector only grows here. FBufferedCount, not its size, tells how many bytes are valid.
    if (FBuffer.size() < size_t(Total)) FBuffer.resize(size_t(Total));
    std::memcpy(FBuffer.data() + FBufferedCount, Bytes, size_t(Count));
    FBufferedCount = int32_t(Total);
}

void TWirrelSmtpReplyParser::Consume(int32_t Count)
{
    if (Count < 0 || Count > FBufferedCount) Fail("SMTP parser consumed out of bounds");
    std::memmove(FBuffer.data(), FBuffer.data() + Count, size_t(FBufferedCount - Count));
    FBufferedCount -= Count;
}

bool TWirrelSmtpReplyParser::ReadLine(std::string& Line)
{
    const uint8_t* Data = FBuffer.data();
    // An empty buffer may have a null data pointer, so memchr is called only when there are bytes.
    const void* Lf = FBufferedCount ? std::memchr(Data, '\n', size_t(FBufferedCount)) : nullptr;
    if (!Lf) {
        // Bounds what a server can pile up by never sending LF; below the limit the bytes wait for
        // the next Feed.
        if (FBufferedCount > MaxPendingWithoutLf) Fail("SMTP reply line is too long");
        return false;
    }
    const int32_t N = int32_t(static_cast<const uint8_t*>(Lf) - Data);
    // A bare LF ends a line as well as CR LF does.
    const int32_t Length = N > 0 && Data[N - 1] == '\r' ? N - 1 : N;
    if (Length > MaxLineLength) Fail("SMTP reply line is too long");
    // Copied before Consume, which moves the remaining bytes over this line. For "250 OK" with CR
    // LF, N is 7, the text is 6 long and 8 bytes are consumed.
    Line.assign(reinterpret_cast<const char*>(Data), size_t(Length));
    Consume(N + 1);
    FReplyByteCount += N + 1;
    // Counts all lines of one reply with their line endings, so many short lines run into the
    // limit as well. TryReadReply resets it after each reply.
    if (FReplyByteCount > MaxReplySize) Fail("SMTP reply exceeds its size limit");
    return true;
}

// RFC 5321, 4.2.1: every line but the last carries "code-", the last "code " (or the bare code).
// Lines inside a multi-line reply that do not carry its code are kept whole as text.
bool TWirrelSmtpReplyParser::ProcessLine(const std::string& Line)
{
    const int32_t Code = LineCode(Line);
    bool Ends;
    // A pending code of 0 means that no reply is open. Only the first line must have a valid code
    // and separator; it sets the code that later lines are compared with.
    if (FPendingCode == 0) {
        if (Code == 0) Fail("SMTP reply has an invalid code");
        if (Line.size() > 3 && !HasSeparator(Line)) Fail("SMTP reply has an invalid separator");
        FPendingCode = Code;
        FPendingLines.push_back(StrippedText(Line));
        Ends = IsFinalLine(Line);
    } else {
        const bool Same = Code == FPendingCode;
        FPendingLines.push_back(Same ? StrippedText(Line) : Line);
        // A line with another code cannot end the reply: after "250-A", the line "550 B" is kept
        // whole as text and reading goes on.
        Ends = Same && IsFinalLine(Line);
    }
    if (int32_t(FPendingLines.size()) > MaxLines) Fail("SMTP reply has too many lines");
    return Ends;
}

bool TWirrelSmtpReplyParser::TryReadReply(std::unique_ptr<TWirrelSmtpReply>& Reply)
{
    std::string Line;
    for (;;) {
        // False means more input is needed. Lines gathered so far stay pending and Reply is
        // untouched, so the caller can feed more bytes and call again.
        if (!ReadLine(Line)) return false;
        if (ProcessLine(Line)) break;
    }
    Reply = std::make_unique<TWirrelSmtpReply>(FPendingCode, std::move(FPendingLines));
    FPendingCode = 0;
    FReplyByteCount = 0;
    // The vector was moved from above; clear gives it a known empty state. Bytes after the reply
    // stay in the buffer for the next one.
    FPendingLines.clear();
    return true;
}

void TWirrelSmtpReplyParser::Reset()
{
    // Drops unread bytes along with the half-read reply, so nothing from an earlier stream can
    // join the next one.
    FBufferedCount = 0;
    FPendingCode = 0;
    FReplyByteCount = 0;
    FPendingLines.clear();
}

// ---- Capabilities ---------------------------------------------------------------------------

void TWirrelSmtpCapabilities::LoadFromEhlo(const TWirrelSmtpReply* Reply)
{
    Clear();
    if (!Reply) return;
    // Starts at 1 because the first EHLO line is the server's greeting, not a capability. A null
    // reply just leaves the list empty.
    for (size_t i = 1; i < Reply->Lines.size(); ++i) {
        std::string Line = platform::Trim(Reply->Lines[i]);
        if (!Line.empty()) FLines.push_back(std::move(Line));
    }
}

bool TWirrelSmtpCapabilities::Has(const std::string& Keyword) const
{
    for (const std::string& Line : FLines)
        if (platform::SameText(LineKeyword(Line), Keyword)) return true;
    return false;
}

bool TWirrelSmtpCapabilities::SupportsAuth(uint8_t Mechanism) const
{
    const std::string Name = MechanismName(Mechanism);
    // Values without a name, such as samAuto, are never supported.
    if (Name.empty()) return false;
    for (const std::string& Line : FLines) {
        if (!platform::SameText(LineKeyword(Line), "AUTH")) continue;
        // "AUTH=LOGIN PLAIN" is the form some older servers send.
        const size_t Start = Line.size() > 4 && Line[4] == '=' ? 5 : 4;
        // A bare "AUTH" line lists nothing. For "AUTH LOGIN PLAIN" the text starts at index 4 with
        // the space, and the empty token this gives is skipped below.
        if (Start >= Line.size()) continue;
        for (const std::string& Token : platform::Split(std::string_view(Line).substr(Start), " "))
            if (!Token.empty() && platform::SameText(Token, Name)) return true;
    }
    return false;
}

uint8_t TWirrelSmtpCapabilities::ChooseMechanism(uint16_t Enabled, uint8_t Requested) const
{
    // A mechanism asked for by name is either usable or gives samNone; another one is not put in
    // its place.
    if (Requested != samAuto && Requested != samNone)
        return InAuthSet(Enabled, Requested) && SupportsAuth(Requested) ? Requested : uint8_t(samNone);
    // The order of AutoAuthOrder decides, not the order in which the server lists its mechanisms.
    for (TWirrelSmtpAuthMechanism m : AutoAuthOrder)
        if (InAuthSet(Enabled, m) && SupportsAuth(m)) return m;
    return samNone;
}

// ---- SASL -----------------------------------------------------------------------------------

std::string MechanismName(uint8_t Mechanism)
{
    switch (Mechanism) {
    case samXOAuth2:
        return "XOAUTH2";
    case samCramSha1:
        return "CRAM-SHA1";
    case samCramMd5:
        return "CRAM-MD5";
    case samLogin:
        return "LOGIN";
    case samPlain:
        return "PLAIN";
    default:
        return {};
    }
}

std::string InitialResponse(uint8_t Mechanism, const std::string& UserName, const std::string& Password)
{
    // A NUL separates the fields of PLAIN, so one inside a user name or password would shift them;
    // the check refuses it along with CR and LF.
    CheckCredentials(UserName, Password);
    switch (Mechanism) {
    case samXOAuth2:
        // The password carries the bearer token here. "\x01" is a literal of its own because a hex
        // escape takes in following hex digits, and the "a" of "auth" is one.
        return SmtpBase64EncodeText("user=" + UserName + "\x01" + "auth=Bearer " + Password + "\x01\x01");
    case samPlain: // RFC 4616 with an empty authorisation identity
        // The NULs are built with a count because the literal "\0" would convert to an empty
        // string.
        return SmtpBase64EncodeText(std::string(1, '\0') + UserName + std::string(1, '\0') + Password);
    default:
        // An empty result means the mechanism has no initial response and waits for a challenge.
        return {};
    }
}

std::string ChallengeResponse(uint8_t Mechanism, int32_t Step, const std::string& Challenge,
                              const std::string& UserName, const std::string& Password)
{
    CheckCredentials(UserName, Password);
    switch (Mechanism) {
    case samXOAuth2:
        // The challenge is the server's error report; an empty line asks for the final reply.
        if (Step != 0) Fail("SMTP AUTH sent too many challenges");
        return {};
    case samCramSha1:
    case samCramMd5: {
        // RFC 2195
        if (Step != 0) Fail("SMTP CRAM sent too many challenges");
        // The password is the HMAC key and the decoded challenge the message, so the password
        // itself is not sent.
        const TWirrelBytes Digest =
            HmacBytes(Mechanism == samCramSha1 ? whSHA1 : whMD5, TextToBytes(Password), SmtpBase64Decode(Challenge));
        return SmtpBase64EncodeText(UserName + " " + HexLower(Digest));
    }
    case samLogin:
        // The step number alone selects the answer, user name first and then password; the
        // server's prompt text is not read.
        if (Step == 0) return SmtpBase64EncodeText(UserName);
        if (Step == 1) return SmtpBase64EncodeText(Password);
        // Fail does not return, so control cannot run on into the next case.
        Fail("SMTP LOGIN sent too many challenges");
    case samPlain:
        if (Step != 0) Fail("SMTP AUTH sent too many challenges");
        // Used when the server asks for the PLAIN data with a challenge; the content is the same
        // as in an initial response.
        return InitialResponse(samPlain, UserName, Password);
    default:
        Fail("SMTP authentication mechanism is invalid");
    }
}

// ---- Encoding and framing -------------------------------------------------------------------

std::string SmtpBase64Encode(const TWirrelBytes& Bytes)
{
    return Base64EncodeBytes(Bytes.data(), Bytes.size());
}

std::string SmtpBase64EncodeText(const std::string& Text)
{
    return Base64EncodeBytes(Text.data(), Text.size());
}

TWirrelBytes SmtpBase64Decode(const std::string& Text)
{
    const std::string t = platform::Trim(Text);
    TWirrelBytes Out;
    if (t.empty()) return Out;
    if (t.size() % 4 != 0) Fail("invalid SMTP base64 challenge");
    Out.reserve(t.size() / 4 * 3);
    for (size_t g = 0; g < t.size(); g += 4) {
        const int a = Base64Value(t[g]), b = Base64Value(t[g + 1]);
        const char c3 = t[g + 2], c4 = t[g + 3];
        const int c = Base64Value(c3), d = Base64Value(c4);
        // '=' has no value in the alphabet and is allowed only in the last two places of a group.
        if (a < 0 || b < 0 || (c < 0 && c3 != '=') || (d < 0 && c4 != '=')) Fail("invalid SMTP base64 challenge");
        if (c3 == '=' && c4 != '=') Fail("invalid SMTP base64 padding");
        // Padding may stand only in the final group, so data after it is refused.
        if ((c3 == '=' || c4 == '=') && g + 4 != t.size()) Fail("invalid SMTP base64 padding");
        // Four 6-bit values make 24 bits, and each '=' takes one byte off the result: "TWFu" gives
        // "Man", "TWE=" gives "Ma" and "TQ==" gives "M".
        const uint32_t v =
            uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c < 0 ? 0 : c) << 6 | uint32_t(d < 0 ? 0 : d);
        Out.push_back(uint8_t(v >> 16));
        if (c3 != '=') Out.push_back(uint8_t(v >> 8));
        if (c4 != '=') Out.push_back(uint8_t(v));
    }
    return Out;
}

std::string HexLower(const TWirrelBytes& Bytes)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string Out;
    Out.reserve(Bytes.size() * 2);
    for (uint8_t b : Bytes) {
        Out += Digits[b >> 4];
        Out += Digits[b & 15];
    }
    return Out;
}

void CheckNoLineBreak(const std::string& Text, const std::string& What)
{
    // The length 3 is needed because the set begins with NUL; without it the view would end there
    // and be empty. NUL is thus refused with the same message.
    if (Text.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos) Fail(What + " contains a line break");
}

TWirrelBytes FormatCommand(const std::string& Command)
{
    // A line break inside the text would reach the server as the start of a second command.
    CheckNoLineBreak(Command, "SMTP command");
    TWirrelBytes Out(Command.begin(), Command.end());
    Out.push_back('\r');
    Out.push_back('\n');
    return Out;
}

TWirrelBytes DotStuff(const TWirrelBytes& Data)
{
    int64_t Dots = 0;
    for (size_t i = 0; i < Data.size(); ++i)
        if (Data[i] == '.' && (i == 0 || Data[i - 1] == '\n')) ++Dots;
    // The limit leaves room for the two bytes that may be added at the end: 2147483645 + 2 is the
    // largest 32-bit signed value.
    if (int64_t(Data.size()) + Dots > 2147483645) Fail("SMTP message is too large");
    TWirrelBytes Out;
    Out.reserve(Data.size() + size_t(Dots) + 2);
    for (size_t i = 0; i < Data.size(); ++i) {
        // A line of the message that is a lone dot would end the mail early, so a dot at the start
        // of a line is doubled: ".x" becomes "..x", while "a.x" stays.
        if (Data[i] == '.' && (i == 0 || Data[i - 1] == '\n')) Out.push_back('.');
        Out.push_back(Data[i]);
    }
    const size_t n = Out.size();
    // Ensures a final CR LF, also for empty data, so that what is sent next starts a new line. The
    // closing dot line is not added here.
    if (n < 2 || Out[n - 2] != '\r' || Out[n - 1] != '\n') {
        Out.push_back('\r');
        Out.push_back('\n');
    }
    return Out;
}

} // namespace wirrel

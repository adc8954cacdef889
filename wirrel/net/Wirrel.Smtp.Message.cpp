// The mail message of the SMTP client and its rendering as RFC 5322 / MIME text.
#include "Wirrel.Smtp.Protocol.h"

#include "Wirrel.Crypto.h"

#include "Rtl.DateTime.h"
#include "Rtl.Strings.h"

#include <cstdio>

namespace wirrel {

namespace {

[[noreturn]] void Fail(const std::string& Text)
{
    throw EWirrelException(Text, 0);
}

const std::string CrLf = "\r\n";

bool NeedsEncodedWord(const std::string& Text)
{
    // Tests bytes, not characters: the bytes of a multi-byte UTF-8 character are all above 126, so
    // one such character is enough.
    for (unsigned char c : Text)
        if (c < 32 || c > 126) return true;
    return false;
}

// RFC 2047, 4.1: one "B" encoded word; the charset is UTF-8 whatever the text part's is.
std::string EncodedWord(const std::string& Text)
{
    return "=?UTF-8?B?" + SmtpBase64EncodeText(Text) + "?=";
}

std::string Escaped(const std::string& Text)
{
    std::string Out;
    Out.reserve(Text.size());
    for (char c : Text) {
        // A quote or backslash gets a backslash before it, so a"b becomes a\"b. The surrounding
        // quotes are left to the caller.
        if (c == '"' || c == '\\') Out += '\\';
        Out += c;
    }
    return Out;
}

} // namespace

// ---- Addresses ------------------------------------------------------------------------------

std::string TWirrelMailAddressItem::Text() const
{
    // A bare address goes out without brackets. With a display name the address stands in angle
    // brackets after the quoted or encoded name.
    if (DisplayName.empty()) return Address;
    return EncodeDisplayName(DisplayName) + " <" + Address + ">";
}

void TWirrelMailAddressItem::SetText(const std::string& Value)
{
    CheckNoLineBreak(Value, "mail address");
    const size_t Lt = Value.find('<'), Gt = Value.find('>');
    // Both brackets must be there in the right order; otherwise the whole trimmed value is the
    // address. "Sales" <x> gives the display name Sales, without its quotes, and the address x.
    if (Lt != std::string::npos && Gt != std::string::npos && Lt < Gt) {
        std::string Display = platform::Trim(std::string_view(Value).substr(0, Lt));
        if (Display.size() > 1 && Display.front() == '"' && Display.back() == '"')
            Display = Display.substr(1, Display.size() - 2);
        DisplayName = Display;
        Address = platform::Trim(std::string_view(Value).substr(Lt + 1, Gt - Lt - 1));
    } else {
        DisplayName.clear();
        Address = platform::Trim(Value);
    }
}

void TWirrelMailAddressItem::Assign(const TWirrelMailAddressItem& Source)
{
    Address = Source.Address;
    DisplayName = Source.DisplayName;
}

TWirrelMailAddressItem& TWirrelMailAddressList::Add()
{
    // Each item has its own allocation, so a reference returned by an earlier Add stays valid when
    // the list grows.
    FItems.push_back(std::make_unique<TWirrelMailAddressItem>());
    return *FItems.back();
}

TWirrelMailAddressItem& TWirrelMailAddressList::Items(int32_t Index)
{
    // Count() is the first index refused. The cast to size_t below relies on negative values
    // having been turned away here.
    if (Index < 0 || Index >= Count()) throw platform::EArgumentOutOfRange("mail address index out of range");
    return *FItems[size_t(Index)];
}

const TWirrelMailAddressItem& TWirrelMailAddressList::Items(int32_t Index) const
{
    // Casting away const only shares the range check; the other overload changes nothing and the
    // result is const again.
    return const_cast<TWirrelMailAddressList*>(this)->Items(Index);
}

void TWirrelMailAddressList::AddText(const std::string& Value)
{
    // Despite its name the method replaces the list. The clearing comes before the check, so a
    // value with a line break throws and leaves the list empty.
    Clear();
    CheckNoLineBreak(Value, "mail address list");
    bool Quoted = false;
    int Depth = 0;
    size_t Start = 0;
    // Runs one step past the last character, so the final piece is closed without a separator
    // after it.
    for (size_t i = 0; i <= Value.size(); ++i) {
        const char c = i < Value.size() ? Value[i] : '\0';
        if (i < Value.size()) {
            if (c == '"')
                Quoted = !Quoted;
            else if (!Quoted && c == '<')
                ++Depth;
            else if (!Quoted && c == '>' && Depth > 0)
                --Depth;
        }
        // Commas and semicolons split only outside quotes and angle brackets: "Sales, EU" <x>; y
        // gives two items, not three. The end of the text closes a piece even while a quote is
        // still open.
        const bool Ends = i == Value.size() || (!Quoted && Depth == 0 && (c == ',' || c == ';'));
        if (!Ends) continue;
        const std::string Piece = platform::Trim(std::string_view(Value).substr(Start, i - Start));
        // Empty pieces are dropped, so "x,,y;" gives two items.
        if (!Piece.empty()) Add().SetText(Piece);
        Start = i + 1;
    }
}

std::string TWirrelMailAddressList::Text() const
{
    std::string Out;
    for (const auto& Item : FItems) {
        if (!Out.empty()) Out += ", ";
        Out += Item->Text();
    }
    return Out;
}

// ---- Attachments ----------------------------------------------------------------------------

void TWirrelMailAttachment::Assign(const TWirrelMailAttachment& Source)
{
    FileName = Source.FileName;
    ContentType = Source.ContentType;
    Disposition = Source.Disposition;
    ContentId = Source.ContentId;
    Content = Source.Content;
}

TWirrelMailAttachment& TWirrelMailAttachmentList::Add()
{
    // As with addresses, a separate allocation keeps earlier references valid while the list
    // grows.
    FItems.push_back(std::make_unique<TWirrelMailAttachment>());
    return *FItems.back();
}

TWirrelMailAttachment& TWirrelMailAttachmentList::Items(int32_t Index)
{
    if (Index < 0 || Index >= Count()) throw platform::EArgumentOutOfRange("attachment index out of range");
    return *FItems[size_t(Index)];
}

const TWirrelMailAttachment& TWirrelMailAttachmentList::Items(int32_t Index) const
{
    return const_cast<TWirrelMailAttachmentList*>(this)->Items(Index);
}

// ---- Encoding routines ----------------------------------------------------------------------

void CheckSmtpAddress(const std::string& Address)
{
    // Refuses blank addresses, line breaks and angle brackets by throwing; the rest of the address
    // syntax is not examined. Brackets are refused because the address itself is written between a
    // pair of them.
    if (platform::Trim(Address).empty()) Fail("SMTP address is empty");
    CheckNoLineBreak(Address, "SMTP address");
    if (Address.find_first_of("<>") != std::string::npos) Fail("SMTP address contains an angle bracket");
}

std::string EncodeDisplayName(const std::string& Text)
{
    // Has to come before the encoding test. A CR or LF counts as a character that needs encoding
    // and would otherwise disappear into the base64 text unnoticed.
    CheckNoLineBreak(Text, "mail display name");
    if (NeedsEncodedWord(Text)) return EncodedWord(Text);
    return "\"" + Escaped(Text) + "\"";
}

std::string EncodeHeaderValue(const std::string& Text)
{
    CheckNoLineBreak(Text, "mail header");
    // Printable ASCII passes through unchanged, without the quotes that a display name gets.
    return NeedsEncodedWord(Text) ? EncodedWord(Text) : Text;
}

// RFC 5322, 3.3, always in UTC.
std::string FormatMailDate(platform::TDateTime Date)
{
    static const char* const Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int Year, Month, Day, Hour, Min, Sec, MSec;
    // No time zone conversion happens here: the value is stamped +0000 as it stands, so the
    // caller's date must already be in UTC.
    platform::DecodeDateTime(Date, Year, Month, Day, Hour, Min, Sec, MSec);
    char Text[64];
    // The tables keep the names English whatever the locale. DayOfWeek and Month both count from
    // 1, hence the two subtractions, and %.2d pads day 4 to "04".
    std::snprintf(Text, sizeof Text, "%s, %.2d %s %.4d %.2d:%.2d:%.2d +0000", Days[platform::DayOfWeek(Date) - 1], Day,
                  Months[Month - 1], Year, Hour, Min, Sec);
    return Text;
}

std::string RandomToken(const std::string& Prefix)
{
    // Sixteen random bytes become 32 hex digits. With the 11 characters of "----wirrel-" a
    // generated boundary is 43 characters long.
    return Prefix + HexLower(RandomBytes(16));
}

std::string QuotedPrintableEncode(const std::string& Text)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string Out;
    Out.reserve(Text.size() * 3 / 2 + 2);
    size_t LineLength = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
        const unsigned char c = uint8_t(Text[i]);
        if (c == '\r' || c == '\n') {
            // CR LF, a lone CR and a lone LF each become one CR LF. Skipping the LF of a pair
            // keeps it from counting as a second break.
            if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
            Out += CrLf;
            LineLength = 0;
            continue;
        }
        // Space and tab are always escaped, so no encoded line can end in white space.
        const bool Literal = (c >= 33 && c <= 60) || (c >= 62 && c <= 126);
        // An escape takes three characters: '=' itself, code 61 and left out of the literal
        // ranges, becomes =3D.
        const size_t TokenLength = Literal ? 1 : 3;
        // Leaves room for the soft break's "=", so a line has at most 76 characters. At length 73
        // an escape would reach 76, so the break comes first and the escape is never split.
        if (LineLength + TokenLength > 75) {
            Out += "=\r\n";
            LineLength = 0;
        }
        if (Literal) {
            Out += char(c);
        } else {
            Out += '=';
            Out += Hex[c >> 4];
            Out += Hex[c & 15];
        }
        LineLength += TokenLength;
    }
    // The result always ends in CR LF, even for empty text, because RenderAttachments writes the
    // next boundary straight after it and a boundary must start a line.
    if (Out.size() < 2 || Out.compare(Out.size() - 2, 2, CrLf) != 0) Out += CrLf;
    return Out;
}

std::string Base64Lines(const TWirrelBytes& Bytes)
{
    const std::string Encoded = SmtpBase64Encode(Bytes);
    // An empty attachment still yields a line break, so the boundary that follows starts its own
    // line.
    if (Encoded.empty()) return CrLf;
    std::string Out;
    Out.reserve(Encoded.size() + Encoded.size() / 76 * 2 + 2);
    // 76 characters carry 57 bytes. An attachment of 60 bytes encodes to 80 characters and gives
    // lines of 76 and 4.
    for (size_t i = 0; i < Encoded.size(); i += 76) Out += Encoded.substr(i, 76) + CrLf;
    return Out;
}

std::string QuoteMimeParameter(const std::string& Text)
{
    CheckNoLineBreak(Text, "MIME parameter");
    return Escaped(Text);
}

void WriteHeader(std::string& Out, const std::string& Name, const std::string& Value)
{
    CheckNoLineBreak(Name, "mail header name");
    CheckNoLineBreak(Value, "mail header value");
    // A colon inside the name would end it early and turn the remainder into part of the value.
    if (Name.empty() || Name.find(':') != std::string::npos) Fail("invalid mail header name");
    Out += Name + ": " + Value + CrLf;
}

// ---- Message --------------------------------------------------------------------------------

TWirrelMailMessage::TWirrelMailMessage()
    : FFrom(std::make_unique<TWirrelMailAddressItem>()), FSender(std::make_unique<TWirrelMailAddressItem>()),
      FTo(std::make_unique<TWirrelMailAddressList>()), FCc(std::make_unique<TWirrelMailAddressList>()),
      FBcc(std::make_unique<TWirrelMailAddressList>()), FReplyTo(std::make_unique<TWirrelMailAddressList>()),
      FAttachments(std::make_unique<TWirrelMailAttachmentList>()),
      FHeaders(std::make_unique<std::vector<std::string>>())
{}

TWirrelMailMessage::~TWirrelMailMessage() = default;

std::string TWirrelMailMessage::EnvelopeSender() const
{
    std::string a = platform::Trim(FSender->Address);
    // Sender wins over From. If both are blank, the check below throws, so an empty envelope
    // sender is never returned.
    if (a.empty()) a = platform::Trim(FFrom->Address);
    CheckSmtpAddress(a);
    return a;
}

void TWirrelMailMessage::GetRecipients(std::vector<std::string>& List) const
{
    // Appends in the order To, Cc, Bcc, without clearing List or removing duplicates. A bad
    // address throws, and the ones before it stay in List.
    for (const TWirrelMailAddressList* Source : {FTo.get(), FCc.get(), FBcc.get()})
        for (int32_t i = 0; i < Source->Count(); ++i) {
            std::string a = platform::Trim(Source->Items(i).Address);
            CheckSmtpAddress(a);
            List.push_back(std::move(a));
        }
}

TWirrelBytes TWirrelMailMessage::Render() const
{
    CheckSmtpAddress(FFrom->Address);
    // Bcc recipients count here although no Bcc header is written below; they appear only in the
    // list from GetRecipients.
    if (FTo->Count() + FCc->Count() + FBcc->Count() == 0) Fail("mail message has no recipients");
    // A Date of 0 means not set. The time and id chosen here are not stored in the message, so
    // rendering it twice gives different ones unless the caller sets them.
    const platform::TDateTime When = Date != 0 ? Date : platform::NowUtc();
    // An id from the caller is used as it stands, so it must bring its own angle brackets.
    const std::string Id = MessageId.empty() ? "<" + RandomToken("wirrel-") + "@localhost>" : MessageId;
    CheckNoLineBreak(Id, "mail message id");
    const std::string Type = ContentType.empty() ? "text/plain" : ContentType;
    CheckNoLineBreak(Type, "mail content type");
    // This only labels the text. Body is encoded byte by byte without conversion and must already
    // be in this charset.
    const std::string TextCharset = Charset.empty() ? "UTF-8" : Charset;
    CheckNoLineBreak(TextCharset, "mail charset");

    std::string Out;
    WriteHeader(Out, "Date", FormatMailDate(When));
    WriteHeader(Out, "From", FFrom->Text());
    if (!FSender->Address.empty()) WriteHeader(Out, "Sender", FSender->Text());
    if (FTo->Count()) WriteHeader(Out, "To", FTo->Text());
    if (FCc->Count()) WriteHeader(Out, "Cc", FCc->Text());
    if (FReplyTo->Count()) WriteHeader(Out, "Reply-To", FReplyTo->Text());
    WriteHeader(Out, "Subject", EncodeHeaderValue(Subject));
    WriteHeader(Out, "Message-ID", Id);
    WriteHeader(Out, "MIME-Version", "1.0");
    for (const std::string& Line : *FHeaders) {
        CheckNoLineBreak(Line, "custom mail header");
        const size_t Colon = Line.find(':');
        // A custom header is one whole "Name: value" line; the colon must be there and cannot come
        // first.
        if (Colon == std::string::npos || Colon == 0) Fail("invalid custom mail header");
        Out += Line + CrLf;
    }
    if (FAttachments->Count() == 0) {
        WriteHeader(Out, "Content-Type", Type + "; charset=" + TextCharset);
        WriteHeader(Out, "Content-Transfer-Encoding", "quoted-printable");
        // The blank line ends the headers; anything written after it is body.
        Out += CrLf;
        Out += QuotedPrintableEncode(Body);
    } else {
        RenderAttachments(Out, Type, TextCharset);
    }
    return TWirrelBytes(Out.begin(), Out.end());
}

// RFC 2046, 5.1: multipart/mixed with the text part first.
void TWirrelMailMessage::RenderAttachments(std::string& Out, const std::string& Type,
                                           const std::string& TextCharset) const
{
    // A generated boundary differs from one rendering to the next, while a caller's is used
    // unchanged.
    const std::string b = Boundary.empty() ? RandomToken("----wirrel-") : Boundary;
    CheckNoLineBreak(b, "MIME boundary");
    WriteHeader(Out, "Content-Type", "multipart/mixed; boundary=\"" + QuoteMimeParameter(b) + "\"");
    // The leading break closes the header block. The sentence stands before the first boundary,
    // where MIME readers ignore it.
    Out += CrLf + "This is a multipart message in MIME format." + CrLf + CrLf;

    Out += "--" + b + CrLf;
    WriteHeader(Out, "Content-Type", Type + "; charset=" + TextCharset);
    WriteHeader(Out, "Content-Transfer-Encoding", "quoted-printable");
    Out += CrLf;
    Out += QuotedPrintableEncode(Body);

    for (int32_t i = 0; i < FAttachments->Count(); ++i) {
        const TWirrelMailAttachment& a = FAttachments->Items(i);
        Out += "--" + b + CrLf;
        const std::string PartType = a.ContentType.empty() ? "application/octet-stream" : a.ContentType;
        CheckNoLineBreak(PartType, "attachment content type");
        CheckNoLineBreak(a.FileName, "attachment filename");
        // The quotes are part of Name, so an empty Name means no file name was given and leaves
        // out both the name and the filename parameter.
        const std::string Name = a.FileName.empty() ? "" : "\"" + QuoteMimeParameter(a.FileName) + "\"";
        WriteHeader(Out, "Content-Type", PartType + (Name.empty() ? "" : "; name=" + Name));
        WriteHeader(Out, "Content-Transfer-Encoding", "base64");
        const std::string Disposition = a.Disposition.empty() ? "attachment" : a.Disposition;
        CheckNoLineBreak(Disposition, "attachment disposition");
        WriteHeader(Out, "Content-Disposition", Disposition + (Name.empty() ? "" : "; filename=" + Name));
        if (!a.ContentId.empty()) WriteHeader(Out, "Content-ID", a.ContentId);
        Out += CrLf;
        Out += Base64Lines(a.Content);
    }
    // The trailing "--" marks the end of the last part. It starts a line because Base64Lines ends
    // its output with a break.
    Out += "--" + b + "--" + CrLf;
}

} // namespace wirrel

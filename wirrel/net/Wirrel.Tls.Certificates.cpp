// Certificate path validation (RFC 5280, 6.1, as a TLS client needs it: signatures, validity
// periods, CA flags, key usage, path lengths, critical extensions, the server purpose) and
// host-name matching (RFC 6125, 6.4) against the trusted roots.

#include "Wirrel.Tls.Keys.h"

#include "Wirrel.Sys.h"

#include "Os.Time.h"
#include "Rtl.ByteReader.h"
#include "Rtl.Strings.h"

#include <algorithm>
#include <mutex>

namespace wirrel {

namespace {

// Parses X.509 certificates out of DER and decides whether the list a server sent leads from its
// own certificate to a trusted root. ParseCertificate walks each encoding with TDerReader and
// flattens what matters into a TParsedCertificate. ValidateCertificateChain then checks the first
// certificate against time, name and purpose and climbs issuer by issuer, with SignatureVerifies
// proving each link. Nothing is returned on success; a refusal leaves through Reject as an
// exception with the bad-certificate alert. The roots come from a process-wide store, guarded by
// one mutex, that joins the platform's list with those added at run time.
[[noreturn]] void Reject(const std::string& Reason)
{
    throw EWirrelTlsError("Invalid server certificate: " + Reason, taBadCertificate);
}

// One DER element: its tag, its content, and the whole encoding.
struct TDerItem {
    uint8_t Tag = 0;
    TBytes Content;
    // Tag and length bytes included: signatures cover this form, and names are compared in it.
    TBytes Encoded;
};

// Steps through the elements at one nesting level; to descend, a new reader is built on an
// element's Content. Each reader owns its bytes, so it may be built from a temporary item.
class TDerReader {
public:
    explicit TDerReader(TBytes Data) : FData(std::move(Data)), FIn(FData) {}
    TDerReader(const TDerReader&) = delete;
    TDerReader& operator=(const TDerReader&) = delete;
    bool AtEnd() const { return FIn.AtEnd(); }
    // Lets callers test for an optional element without consuming it. Running out of input is a
    // rejection here, so callers for whom the end is legal ask AtEnd first.
    uint8_t PeekTag() const
    {
        if (AtEnd()) Reject("malformed certificate");
        return FIn.PeekU8();
    }
    TDerItem Read()
    {
        // A copy of the reader marks where the element starts; once the content has been read, the
        // distance between the two positions is the size of the whole encoding.
        platform::TByteReader Whole = FIn;
        if (!FIn.Has(2)) Reject("malformed certificate");
        TDerItem Item;
        Item.Tag = FIn.ReadU8();
        size_t Length = FIn.ReadU8();
        // Long form: the low seven bits count the length bytes that follow. 82 01 0A gives N = 2
        // and a length of 266. N = 0 is the indefinite form, which DER forbids, and more than four
        // bytes is refused.
        if (Length & 0x80) {
            const size_t N = Length & 0x7F;
            if (N == 0 || N > 4 || !FIn.Has(N)) Reject("malformed certificate");
            Length = static_cast<size_t>(FIn.ReadUBe(N));
        }
        if (!FIn.Has(Length)) Reject("malformed certificate");
        Item.Content = FIn.ReadVector(Length);
        Item.Encoded = Whole.ReadVector(FIn.Position() - Whole.Position());
        return Item;
    }
    TDerItem Expect(uint8_t Tag)
    {
        TDerItem Item = Read();
        if (Item.Tag != Tag) Reject("malformed certificate");
        return Item;
    }

private:
    // Declared before FIn because members are initialised in declaration order and FIn is built
    // from FData.
    TBytes FData;
    platform::TByteReader FIn;
};

struct TParsedCertificate {
    TBytes Der;
    TBytes Tbs;
    TBytes SignatureAlgorithm; // OID content
    TBytes Signature;
    // Issuer and Subject hold the whole encoded name, so a link in the chain needs the two to
    // agree byte for byte.
    TBytes Issuer;
    TBytes Subject;
    int64_t NotBefore = 0;
    int64_t NotAfter = 0;
    bool IsCa = false;
    int32_t PathLength = -1; // -1: no limit
    // Kept apart from the permission itself: a certificate without the extension is not
    // restricted, while one that has it must grant the right. The extended key usage pair works
    // the same way.
    bool HasKeyUsage = false;
    bool CanSignCertificates = false;
    bool HasExtendedKeyUsage = false;
    bool ForServers = false;
    bool UnknownCritical = false;
    std::vector<std::string> DnsNames;
    std::vector<TBytes> IpAddresses;
};

// Days since 1970-01-01 in the Gregorian calendar. The year is made to start in March, so the leap
// day falls at its end and the month lengths follow one formula. 1970-01-01 becomes year 1969, era
// 4, year of era 369, day of year 306, day of era 135080; 4 * 146097 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t Y, int64_t M, int64_t D)
{
    Y -= M <= 2;
    const int64_t Era = (Y >= 0 ? Y : Y - 399) / 400;
    const int64_t Yoe = Y - Era * 400;
    const int64_t Doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
    const int64_t Doe = Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
    return Era * 146097 + Doe - 719468;
}

// UTCTime (RFC 5280, 4.1.2.5.1) or GeneralizedTime (4.1.2.5.2), always in Z form.
int64_t ParseTime(const TDerItem& Item)
{
    const std::string T(Item.Content.begin(), Item.Content.end());
    size_t YearDigits = Item.Tag == 0x17 ? 2 : Item.Tag == 0x18 ? 4 : 0;
    // Ten digits for month to second plus the Z make the 11, so UTCTime has 13 characters and
    // GeneralizedTime 15. Fractions and zone offsets fail on the length or the Z.
    if (YearDigits == 0 || T.size() != YearDigits + 11 || T.back() != 'Z') Reject("malformed validity time");
    // With digits everywhere before the Z, the stoll calls below cannot fail.
    for (size_t i = 0; i + 1 < T.size(); ++i)
        if (T[i] < '0' || T[i] > '9') Reject("malformed validity time");
    auto Num = [&](size_t At, size_t N) { return std::stoll(T.substr(At, N)); };
    int64_t Year = Num(0, YearDigits);
    // Two-digit years pivot at 50: 49 is 2049 and 50 is 1950.
    if (YearDigits == 2) Year += Year >= 50 ? 1900 : 2000;
    const size_t P = YearDigits;
    return DaysFromCivil(Year, Num(P, 2), Num(P + 2, 2)) * 86400 + Num(P + 4, 2) * 3600 + Num(P + 6, 2) * 60 +
           Num(P + 8, 2);
}

// The OID constants are content bytes without tag and length, so they compare directly with
// Expect(0x06).Content.
const TBytes OidBasicConstraints{0x55, 0x1D, 0x13};
const TBytes OidKeyUsage{0x55, 0x1D, 0x0F};
const TBytes OidSubjectAltName{0x55, 0x1D, 0x11};
const TBytes OidExtendedKeyUsage{0x55, 0x1D, 0x25};
const TBytes OidServerAuth{0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x01};
const TBytes OidAnyExtendedKeyUsage{0x55, 0x1D, 0x25, 0x00};

bool IsTrue(const TDerItem& Flag)
{
    return !Flag.Content.empty() && Flag.Content[0] != 0;
}

// RFC 5280, 4.2.1.9.
void ParseBasicConstraints(const TBytes& Value, TParsedCertificate& C)
{
    TDerReader Bc(Value);
    TDerReader Seq(Bc.Expect(0x30).Content);
    // Both fields are optional. An absent flag leaves IsCa false, and ValidateCertificateChain
    // then refuses the certificate as an issuer.
    if (!Seq.AtEnd() && Seq.PeekTag() == 0x01) C.IsCa = IsTrue(Seq.Read());
    if (!Seq.AtEnd() && Seq.PeekTag() == 0x02) {
        const TBytes Length = Seq.Read().Content;
        // A set top bit would make the INTEGER negative. Two bytes at most keep the value within 0
        // to 32767, so it can't collide with the -1 that means no limit.
        if (Length.empty() || Length.size() > 2 || (Length[0] & 0x80)) Reject("malformed certificate");
        C.PathLength = 0;
        for (const uint8_t B : Length) C.PathLength = C.PathLength << 8 | B;
    }
}

// RFC 5280, 4.2.1.3: keyCertSign is bit 5 of the BIT STRING.
void ParseKeyUsage(const TBytes& Value, TParsedCertificate& C)
{
    TDerReader Ku(Value);
    const TBytes Bits = Ku.Expect(0x03).Content;
    if (Bits.empty()) Reject("malformed certificate");
    C.HasKeyUsage = true;
    // Byte 0 counts the unused bits and the flags start in byte 1, numbered from the top: bit 5 is
    // 0x80 >> 5 = 0x04. A string with no flag byte grants nothing.
    C.CanSignCertificates = Bits.size() > 1 && (Bits[1] & 0x04) != 0;
}

// RFC 5280, 4.2.1.12.
void ParseExtendedKeyUsage(const TBytes& Value, TParsedCertificate& C)
{
    TDerReader Eku(Value);
    TDerReader Purposes(Eku.Expect(0x30).Content);
    C.HasExtendedKeyUsage = true;
    while (!Purposes.AtEnd()) {
        const TBytes Oid = Purposes.Expect(0x06).Content;
        // One matching purpose is enough; others in the list are passed over.
        if (Oid == OidServerAuth || Oid == OidAnyExtendedKeyUsage) C.ForServers = true;
    }
}

void ParseExtensions(const TBytes& Content, TParsedCertificate& C)
{
    TDerReader Outer(Content);
    TDerReader List(Outer.Expect(0x30).Content);
    while (!List.AtEnd()) {
        TDerReader Ext(List.Expect(0x30).Content);
        const TBytes Oid = Ext.Expect(0x06).Content;
        // The flag is optional and defaults to false. The short circuit consumes the element only
        // if it is a BOOLEAN, so the next Expect meets the OCTET STRING either way.
        const bool Critical = !Ext.AtEnd() && Ext.PeekTag() == 0x01 && IsTrue(Ext.Read());
        // The OCTET STRING wraps a DER value of its own, which each branch opens with a fresh
        // reader.
        const TBytes Value = Ext.Expect(0x04).Content;
        if (Oid == OidBasicConstraints) {
            ParseBasicConstraints(Value, C);
        } else if (Oid == OidKeyUsage) {
            ParseKeyUsage(Value, C);
        } else if (Oid == OidExtendedKeyUsage) {
            ParseExtendedKeyUsage(Value, C);
        } else if (Oid == OidSubjectAltName) {
            TDerReader San(Value);
            TDerReader Names(San.Expect(0x30).Content);
            while (!Names.AtEnd()) {
                const TDerItem Name = Names.Read();
                // Context tags 2 and 7 are the DNS and IP-address forms of a name; other forms are
                // skipped.
                if (Name.Tag == 0x82) C.DnsNames.emplace_back(Name.Content.begin(), Name.Content.end());
                if (Name.Tag == 0x87) C.IpAddresses.push_back(Name.Content);
            }
        } else if (Critical) {
            // RFC 5280, 4.2: a constraint we cannot apply (name constraints, policies) must not pass.
            C.UnknownCritical = true;
        }
    }
}

// Reads the fields in their fixed order, so each Expect is also a check of the structure. Throws
// on malformed input; the caller decides whether that is fatal.
TParsedCertificate ParseCertificate(const TBytes& Der)
{
    TParsedCertificate C;
    C.Der = Der;
    TDerReader Top(Der);
    TDerReader Cert(Top.Expect(0x30).Content);
    const TDerItem Tbs = Cert.Expect(0x30);
    // The signature was made over the whole encoding, header included, so Content would not
    // verify.
    C.Tbs = Tbs.Encoded;
    TDerReader Alg(Cert.Expect(0x30).Content);
    C.SignatureAlgorithm = Alg.Expect(0x06).Content;
    const TBytes Bits = Cert.Expect(0x03).Content;
    // The first byte of a BIT STRING counts unused bits; a signature is whole bytes, so it must be
    // 0.
    if (Bits.empty() || Bits[0] != 0) Reject("malformed signature");
    C.Signature.assign(Bits.begin() + 1, Bits.end());

    TDerReader T(Tbs.Content);
    // The version is optional. The serial number and the inner algorithm are only stepped over, to
    // reach the issuer.
    if (T.PeekTag() == 0xA0) T.Read();
    T.Expect(0x02);
    T.Expect(0x30);
    C.Issuer = T.Expect(0x30).Encoded;
    TDerReader Validity(T.Expect(0x30).Content);
    C.NotBefore = ParseTime(Validity.Read());
    C.NotAfter = ParseTime(Validity.Read());
    C.Subject = T.Expect(0x30).Encoded;
    T.Expect(0x30);
    while (!T.AtEnd()) {
        const TDerItem Item = T.Read();
        if (Item.Tag == 0xA3) ParseExtensions(Item.Content, C);
    }
    return C;
}

// The signature of Child under the key of Issuer's certificate.
bool SignatureVerifies(const TParsedCertificate& Child, const TParsedCertificate& Issuer)
{
    struct TAlg {
        TBytes Oid;
        TWirrelTlsKeyKind Kind;
        TWirrelCryptoHashId Hash;
    };
    static const TAlg Algs[] = {
        {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x05}, kkRsa, whSHA1},
        {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B}, kkRsa, whSHA256},
        {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0C}, kkRsa, whSHA384},
        {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0D}, kkRsa, whSHA512},
        {{0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x01}, kkEc, whSHA1},
        {{0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02}, kkEc, whSHA256},
        {{0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x03}, kkEc, whSHA384},
        {{0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x04}, kkEc, whSHA512},
    };
    const TAlg* Alg = nullptr;
    for (const TAlg& A : Algs)
        if (A.Oid == Child.SignatureAlgorithm) Alg = &A;
    if (!Alg) return false;
    try {
        const auto Key = TWirrelTlsPeerKey::FromCertificate(Issuer.Der);
        if (Key->Kind != Alg->Kind) return false;
        const TBytes Digest = HashBytes(Alg->Hash, Child.Tbs);
        if (Key->Kind == kkRsa)
            return RsaVerify(Alg->Hash, wrPkcs1v15, Digest, Child.Signature, Key->Modulus, Key->Exponent, -1);
        return EcdsaVerify(Key->Curve, Digest, Child.Signature, Key->Point);
    } catch (const platform::Exception&) {
        return false;
    }
}

// A host that is an address literal is matched against the IP-address names only (RFC 6125, 6.2).
bool ParseIpLiteral(const std::string& Host, TBytes& Out)
{
    for (const bool IPv6 : {false, true}) {
        Out.assign(IPv6 ? 16 : 4, 0);
        if (ParseAddress(IPv6, Host, Out.data())) return true;
    }
    Out.clear();
    return false;
}

bool DnsNameMatches(const std::string& Pattern, const std::string& Host)
{
    const std::string P = platform::LowerCase(Pattern), H = platform::LowerCase(Host);
    if (P.empty() || H.empty()) return false;
    if (P.compare(0, 2, "*.") != 0) return P == H;
    // The wildcard stands for exactly one whole label.
    const size_t Dot = H.find('.');
    if (Dot == std::string::npos || Dot == 0) return false;
    const std::string Domain = P.substr(2);
    return Domain.find('.') != std::string::npos && H.substr(Dot + 1) == Domain;
}

// Only the alternative names count; the subject is not consulted, so a certificate without such
// names is rejected for every host.
void CheckHostName(const TParsedCertificate& Leaf, const std::string& ServerName)
{
    TBytes Ip;
    if (ParseIpLiteral(ServerName, Ip)) {
        for (const TBytes& A : Leaf.IpAddresses)
            if (A == Ip) return;
        Reject("the certificate does not name " + ServerName);
    }
    for (const std::string& Name : Leaf.DnsNames)
        if (DnsNameMatches(Name, ServerName)) return;
    Reject("the certificate does not name " + ServerName);
}

} // namespace

void ValidateCertificateChain(const std::vector<TBytes>& Certificates, const std::string& ServerName,
                              const std::vector<TBytes>& Roots, int64_t NowSeconds)
{
    if (Certificates.empty()) Reject("no certificate");
    std::vector<TParsedCertificate> Sent;
    // One malformed certificate from the server fails the whole validation, unlike a malformed
    // root below.
    for (const TBytes& Der : Certificates) Sent.push_back(ParseCertificate(Der));
    std::vector<TParsedCertificate> Anchors;
    for (const TBytes& Der : Roots) {
        try {
            Anchors.push_back(ParseCertificate(Der));
        } catch (const EWirrelTlsError&) {
            // An unreadable entry of the store is no anchor.
        }
    }
    // Both ends of the period are inclusive.
    auto CheckTime = [&](const TParsedCertificate& C, const char* What) {
        if (NowSeconds < C.NotBefore) Reject(std::string(What) + " is not yet valid");
        if (NowSeconds > C.NotAfter) Reject(std::string(What) + " has expired");
    };

    // Current and Next point into Sent, which must not grow from here on.
    const TParsedCertificate* Current = &Sent[0];
    CheckTime(*Current, "the server certificate");
    CheckHostName(*Current, ServerName);
    if (Current->UnknownCritical) Reject("the server certificate has an unsupported critical extension");
    if (Current->HasExtendedKeyUsage && !Current->ForServers) Reject("the server certificate is not for servers");
    // A certificate is climbed to at most once, so certificates that name each other as issuer
    // cannot form a loop.
    std::vector<bool> Used(Sent.size(), false);
    Used[0] = true;
    // Each step either ends at a trusted root or climbs to an issuer the server sent; bounded by the chain.
    for (size_t Depth = 0; Depth <= Sent.size(); ++Depth) {
        for (const TParsedCertificate& Root : Anchors) {
            // No time check is needed here: Current passed its own before it became Current.
            if (Root.Der == Current->Der) return; // the server sent the root itself
            if (Root.Subject != Current->Issuer) continue;
            if (!SignatureVerifies(*Current, Root)) continue;
            CheckTime(Root, "the root certificate");
            return;
        }
        const TParsedCertificate* Next = nullptr;
        for (size_t i = 0; i < Sent.size(); ++i) {
            if (Used[i] || Sent[i].Subject != Current->Issuer) continue;
            if (!SignatureVerifies(*Current, Sent[i])) continue;
            Next = &Sent[i];
            Used[i] = true;
            break;
        }
        if (!Next) Reject("the chain does not lead to a trusted root");
        if (!Next->IsCa) Reject("an issuer is not a certification authority");
        if (Next->HasKeyUsage && !Next->CanSignCertificates) Reject("an issuer may not sign certificates");
        // Depth is the number of intermediates already below Next. An issuer with PathLength 0 may
        // sign the server certificate (Depth 0), but as the second issuer up (Depth 1) it is
        // refused.
        if (Next->PathLength >= 0 && Depth > size_t(Next->PathLength))
            Reject("the chain is longer than an issuer allows");
        if (Next->UnknownCritical) Reject("an intermediate certificate has an unsupported critical extension");
        CheckTime(*Next, "an intermediate certificate");
        Current = Next;
    }
    Reject("the chain does not lead to a trusted root");
}

namespace {

// Lock guards all the other members.
struct TTrustStore {
    std::mutex Lock;
    bool Loaded = false;
    std::vector<TBytes> Platform;
    std::vector<TBytes> Added;
};

// A function-local static is built on first use, so roots can be added even from other static
// initialisers.
TTrustStore& Store()
{
    static TTrustStore S;
    return S;
}

} // namespace

void AddTrustedRootCertificate(const TBytes& Der)
{
    std::lock_guard<std::mutex> G(Store().Lock);
    Store().Added.push_back(Der);
}

void ClearAddedTrustedRoots()
{
    std::lock_guard<std::mutex> G(Store().Lock);
    Store().Added.clear();
}

// Loads the platform's list on the first call, with the lock held so that concurrent callers wait
// for one load. The loader must not call back into these functions, as the mutex is not recursive.
// The result is a copy, which callers use without the lock.
std::vector<TBytes> TrustedRootCertificates()
{
    TTrustStore& S = Store();
    std::lock_guard<std::mutex> G(S.Lock);
    if (!S.Loaded) {
        try {
            S.Platform = LoadPlatformRootCertificates();
        } catch (const platform::Exception&) {
            S.Platform.clear();
        }
        // Also set after a failed load, so it isn't repeated; the result then holds only the added
        // roots.
        S.Loaded = true;
    }
    std::vector<TBytes> All = S.Platform;
    All.insert(All.end(), S.Added.begin(), S.Added.end());
    return All;
}

void ValidateServerCertificates(const std::vector<TBytes>& Certificates, const std::string& ServerName)
{
    // Milliseconds become seconds, the unit ParseTime produces.
    ValidateCertificateChain(Certificates, ServerName, TrustedRootCertificates(), platform::UtcNowMs() / 1000);
}

} // namespace wirrel

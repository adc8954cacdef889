/*
 * Turns passwords into SNMPv3 keys and uses them to seal outgoing messages and open incoming ones.
 * Keys come in steps: MasterKey stretches a password, LocalizeKey binds the result to one engine
 * ID, and PrivacyKey also lengthens it where the cipher needs more bytes. EncodeSecured then
 * encrypts the scoped PDU, encodes the message and signs it last, while DecodeSecured checks the
 * digest before it decrypts. Two tables indexed by the algorithm enums supply the lengths and
 * cipher ids. The functions keep no state between calls; the salt counter belongs to the caller.
 */
#include "Wirrel.Snmp.Usm.h"

#include "Wirrel.Crypto.Functions.h"
#include "Wirrel.Crypto.h"

#include "Rtl.Format.h"

#include <algorithm>

namespace wirrel {

namespace {

struct TAuthInfo {
    const char* Text;
    uint8_t Hash;
    // Bytes sent on the wire, not the size of the hash output: SHA-1 yields 20 bytes, of which
    // ComputeDigest keeps 12.
    int32_t DigestLength;
};

// Indexed by TWirrelSnmpAuthType; RFC 3414 (MD5, SHA) and RFC 7860 (SHA-2) digest lengths.
const TAuthInfo AuthInfo[] = {
    {"none", 0, 0},
    {"MD5", whMD5, 12},
    {"SHA", whSHA1, 12},
    {"SHA-224", whSHA224, 16},
    {"SHA-256", whSHA256, 24},
    {"SHA-384", whSHA384, 32},
    {"SHA-512", whSHA512, 48},
};

struct TPrivInfo {
    const char* Text;
    TWirrelCryptoCipherId Cipher;
    // Bytes of localised key needed. DES and 3DES use more than the cipher key, since the last 8
    // bytes are the pre-IV: for 3DES, bytes 0 to 23 are the key and 24 to 31 the pre-IV.
    int32_t Material;
    int32_t CipherKey;
};

// Rows follow the order of TWirrelSnmpPrivType, which is the index. The "-C" rows differ from
// their neighbours only in text; what sets them apart is the key extension chosen in PrivacyKey.
const TPrivInfo PrivInfo[] = {
    {"none", 0, 0, 0},          {"DES", wcDES, 16, 8},        {"3DES", wc3DES, 32, 24},   {"AES", wcAES, 16, 16},
    {"AES-192", wcAES, 24, 24}, {"AES-192-C", wcAES, 24, 24}, {"AES-256", wcAES, 32, 32}, {"AES-256-C", wcAES, 32, 32},
};

// A value past the last enumerator reads the "none" row instead of running off the table; Priv
// does the same. AuthHashId does not accept such a value and throws.
const TAuthInfo& Auth(TWirrelSnmpAuthType Type)
{
    return AuthInfo[Type <= satSha512 ? Type : 0];
}
const TPrivInfo& Priv(TWirrelSnmpPrivType Type)
{
    return PrivInfo[Type <= sptAes256Cisco ? Type : 0];
}

// Overwrites a text that held key material when the scope ends.
class TTextWiper {
public:
    // Keeps a reference, so the wiper must be declared after its text: it is then destroyed first,
    // while the characters still exist.
    explicit TTextWiper(std::string& Text) : FText(Text) {}
    ~TTextWiper() { SecureWipe(FText.data(), FText.size()); }
    TTextWiper(const TTextWiper&) = delete;
    TTextWiper& operator=(const TTextWiper&) = delete;

private:
    std::string& FText;
};

// A range test, so the AES enumerators must stay contiguous from sptAes128 to sptAes256Cisco.
bool IsAes(TWirrelSnmpPrivType Type)
{
    return Type >= sptAes128 && Type <= sptAes256Cisco;
}

void PutU32(TSnmpBytes& Out, uint32_t Value)
{
    for (int i = 3; i >= 0; --i) Out.push_back(uint8_t(Value >> (8 * i)));
}

// Guards the unchecked indexing in CipherInputs. A longer key passes, and its surplus bytes are
// ignored.
void CheckPrivKey(TWirrelSnmpPrivType Type, const TSnmpBytes& Key)
{
    if (Type == sptNone) throw EWirrelException("No SNMPv3 privacy algorithm is configured");
    const int32_t Need = Priv(Type).Material;
    if (int32_t(Key.size()) < Need)
        throw EWirrelException(platform::Format("SNMPv3 %s requires a %d-byte privacy key; received %d bytes",
                                                Priv(Type).Text, Need, Key.size()));
}

// The cipher key, and the IV of RFC 3826, 3.1.2.1 (AES) or RFC 3414, 8.1.1.1 (DES: pre-IV XOR salt).
void CipherInputs(TWirrelSnmpPrivType Type, const TSnmpBytes& Key, int32_t Boots, int32_t Time, const TSnmpBytes& Salt,
                  TSnmpBytes& CipherKey, TSnmpBytes& Iv)
{
    const TPrivInfo& Info = Priv(Type);
    // Nothing is checked here: the caller must have run CheckPrivKey and made sure that the salt
    // has 8 bytes.
    CipherKey.assign(Key.begin(), Key.begin() + Info.CipherKey);
    Iv.clear();
    if (IsAes(Type)) {
        // Four bytes of boots, four of time and eight of salt make the 16-byte AES IV, so both
        // ends must use the boots and time carried in the message itself.
        PutU32(Iv, uint32_t(Boots));
        PutU32(Iv, uint32_t(Time));
        Iv.insert(Iv.end(), Salt.begin(), Salt.end());
    } else {
        const size_t PreIv = size_t(Info.Material) - 8;
        for (size_t i = 0; i < 8; ++i) Iv.push_back(uint8_t(Key[PreIv + i] ^ Salt[i]));
    }
}

} // namespace

std::string AuthTypeText(TWirrelSnmpAuthType Type)
{
    return Auth(Type).Text;
}
std::string PrivTypeText(TWirrelSnmpPrivType Type)
{
    return Priv(Type).Text;
}

std::string OutcomeName(TWirrelSnmpOutcome Outcome)
{
    // In the order of TWirrelSnmpOutcome. An enumerator added after soCancelled needs a name here
    // and a new bound below, or it reads as "report".
    static const char* const Names[] = {
        "ok",
        "no response",
        "transport error",
        "malformed reply",
        "unknown user name",
        "wrong authentication digest",
        "not in time window",
        "decryption error",
        "unsupported security level",
        "unknown engine ID",
        "report",
        "agent reported an error",
        "walk limit reached",
        "walk deadline passed",
        "cancelled",
    };
    return Outcome <= soCancelled ? Names[Outcome] : "report";
}

// Compares whole strings, including the final ".0" instance, so an OID written in another form,
// such as with a leading dot, becomes soReport.
TWirrelSnmpOutcome ReportOutcome(const std::string& Oid)
{
    if (Oid == "1.3.6.1.6.3.15.1.1.3.0") return soUnknownUser;
    if (Oid == "1.3.6.1.6.3.15.1.1.5.0") return soWrongDigest;
    if (Oid == "1.3.6.1.6.3.15.1.1.2.0") return soNotInTimeWindow;
    if (Oid == "1.3.6.1.6.3.15.1.1.6.0") return soDecryptionError;
    if (Oid == "1.3.6.1.6.3.15.1.1.1.0") return soUnsupportedSecLevel;
    if (Oid == "1.3.6.1.6.3.15.1.1.4.0") return soUnknownEngineId;
    return soReport;
}

uint8_t AuthHashId(TWirrelSnmpAuthType Type)
{
    if (Type == satNone || Type > satSha512) throw EWirrelException("No SNMPv3 authentication algorithm is configured");
    return Auth(Type).Hash;
}

int32_t AuthDigestLength(TWirrelSnmpAuthType Type)
{
    return Auth(Type).DigestLength;
}
int32_t PrivKeyMaterialLength(TWirrelSnmpPrivType Type)
{
    return Priv(Type).Material;
}

bool UsesCiscoKeyExtension(TWirrelSnmpPrivType Type)
{
    return Type == spt3Des || Type == sptAes192Cisco || Type == sptAes256Cisco;
}

void CheckSecurityLevel(TWirrelSnmpAuthType AuthType, TWirrelSnmpPrivType PrivType)
{
    if (PrivType != sptNone && AuthType == satNone)
        throw EWirrelException("SNMPv3 privacy requires authentication; USM does not define privNoAuth");
}

// Gives 0 for no authentication, 1 for authentication alone and 2 for both. Privacy without
// authentication also gives 0; CheckSecurityLevel is what rejects that pair.
uint8_t SecurityLevelOf(TWirrelSnmpAuthType AuthType, TWirrelSnmpPrivType PrivType)
{
    if (AuthType == satNone) return 0;
    return PrivType != sptNone ? 2 : 1;
}

TSnmpBytes PasswordToKey(uint8_t HashId, const std::string& Password)
{
    const size_t n = Password.size();
    if (n == 0) throw EWirrelException("SNMPv3 authentication password is empty");
    TSnmpBytes Buffer;
    TBytesWiper Wipe(Buffer);
    // Whole copies only, so that feeding the buffer again continues the repeated password without
    // a seam. A 10-byte password gives 409 copies, or 4090 bytes; a password above 4096 bytes
    // gives one copy.
    const size_t Repeats = std::max<size_t>(1, 4096 / n);
    Buffer.reserve(Repeats * n);
    for (size_t i = 0; i < Repeats; ++i) Buffer.insert(Buffer.end(), Password.begin(), Password.end());
    TWirrelCryptoHash Hash(HashId);
    constexpr size_t Total = 1048576;
    for (size_t Fed = 0; Fed < Total;) {
        // The last piece is cut to end at exactly 1048576 bytes: with a 4090-byte buffer, 256 full
        // pieces make 1047040 and the last one has 1536.
        const size_t Piece = std::min(Buffer.size(), Total - Fed);
        Hash.UpdateBuffer(Buffer.data(), int64_t(Piece));
        Fed += Piece;
    }
    return Hash.Final();
}

// The costly step, as it hashes 1 MiB. The result does not depend on the engine, so one master key
// can be localised for many engines.
TSnmpBytes MasterKey(TWirrelSnmpAuthType Type, const std::string& Password)
{
    const uint8_t Hash = AuthHashId(Type);
    return PasswordToKey(Hash, Password);
}

// Hashes Ku, the engine ID and Ku again, so the same password gives a different key on each
// engine. The hash must be the one that made Ku.
TSnmpBytes LocalizeKey(TWirrelSnmpAuthType Type, const TSnmpBytes& Ku, const TSnmpBytes& EngineId)
{
    const uint8_t HashId = AuthHashId(Type);
    if (Ku.empty()) throw EWirrelException("SNMPv3 master key is empty");
    if (EngineId.empty()) throw EWirrelException("SNMPv3 key localisation requires the authoritative engine ID");
    TWirrelCryptoHash Hash(HashId);
    Hash.Update(Ku);
    Hash.Update(EngineId);
    Hash.Update(Ku);
    return Hash.Final();
}

// The privacy key is built with the authentication hash, so changing the authentication algorithm
// changes this key too, even with the same privacy password.
TSnmpBytes PrivacyKey(TWirrelSnmpAuthType AuthType, TWirrelSnmpPrivType PrivType, const TSnmpBytes& PrivMasterKey,
                      const TSnmpBytes& EngineId)
{
    CheckSecurityLevel(AuthType, PrivType);
    const size_t L = size_t(Priv(PrivType).Material);
    if (PrivType == sptNone) return {};
    TSnmpBytes K = LocalizeKey(AuthType, PrivMasterKey, EngineId);
    TBytesWiper WipeK(K);
    // Runs only if the hash is shorter than the key material. SHA-1 with AES-256 starts at 20
    // bytes and takes 12 of the next 20 to reach 32. With SHA-256 the loop is skipped, and both
    // AES-256 variants get the same key.
    while (K.size() < L) {
        TSnmpBytes Next;
        TBytesWiper WipeNext(Next);
        if (UsesCiscoKeyExtension(PrivType)) {
            // draft-reeder-snmpv3-usm-3desede-00, 2.1: the key so far is a password localised again.
            std::string Password(K.begin(), K.end());
            TTextWiper WipePassword(Password);
            TSnmpBytes Ku = PasswordToKey(AuthHashId(AuthType), Password);
            TBytesWiper WipeKu(Ku);
            Next = LocalizeKey(AuthType, Ku, EngineId);
        } else {
            // draft-blumenthal-aes-usm-04, 3.1.2.1: Kul' = H(Kul).
            Next = HashBytes(AuthHashId(AuthType), K);
        }
        const size_t Take = std::min(Next.size(), L - K.size());
        K.insert(K.end(), Next.begin(), Next.begin() + std::ptrdiff_t(Take));
    }
    return TSnmpBytes(K.begin(), K.begin() + std::ptrdiff_t(L));
}

TSnmpBytes ComputeDigest(TWirrelSnmpAuthType Type, const TSnmpBytes& Key, const uint8_t* Bytes, int64_t Count)
{
    if (Type == satNone) return {};
    const uint8_t HashId = AuthHashId(Type);
    if (Key.empty()) throw EWirrelException("SNMPv3 localised key is empty");
    if (Count < 0) throw EWirrelException("SNMPv3 message is too large");
    TWirrelCryptoHmac Hmac(HashId, Key);
    Hmac.UpdateBuffer(Bytes, Count);
    TSnmpBytes Mac = Hmac.Final();
    // Truncates the HMAC to its wire length, for example from 32 to 24 bytes for SHA-256.
    Mac.resize(size_t(AuthDigestLength(Type)));
    return Mac;
}

bool VerifyDigest(TWirrelSnmpAuthType Type, const TSnmpBytes& Key, TSnmpBytes& Message, int64_t Length,
                  int64_t DigestOffset, int64_t DigestLength)
{
    if (Type == satNone) return true;
    // These bounds protect the in-place writes below, as offset and length come from a received
    // message. A digest of any length but the algorithm's own, even an empty one, fails here.
    if (Length < 0 || Length > int64_t(Message.size()) || DigestOffset < 0 || DigestLength != AuthDigestLength(Type) ||
        DigestOffset + DigestLength > Length)
        return false;
    uint8_t* Digest = Message.data() + DigestOffset;
    const TSnmpBytes Received(Digest, Digest + DigestLength);
    // The sender computed the digest with this field zeroed, so it must be zero here too. The
    // received bytes are put back on both the normal and the throwing path.
    std::fill(Digest, Digest + DigestLength, uint8_t(0));
    TSnmpBytes Computed;
    try {
        Computed = ComputeDigest(Type, Key, Message.data(), Length);
    } catch (...) {
        std::copy(Received.begin(), Received.end(), Digest);
        throw;
    }
    std::copy(Received.begin(), Received.end(), Digest);
    return BytesDiffer(Received.data(), Computed.data(), size_t(DigestLength)) == 0;
}

TSnmpBytes NextSalt(uint64_t& SaltCounter, TWirrelSnmpPrivType Type, int32_t EngineBoots)
{
    // Advances the caller's counter on every call so that salts, and the IVs made from them, do
    // not repeat under one key. For counter 0x0000000100000002, AES sends all eight bytes; DES
    // with 5 boots sends 00000005 00000002.
    const uint64_t Value = SaltCounter++;
    TSnmpBytes Salt;
    if (IsAes(Type)) {
        PutU32(Salt, uint32_t(Value >> 32));
        PutU32(Salt, uint32_t(Value));
    } else {
        PutU32(Salt, uint32_t(EngineBoots));
        PutU32(Salt, uint32_t(Value));
    }
    return Salt;
}

TSnmpBytes EncryptScopedPdu(TWirrelSnmpPrivType Type, const TSnmpBytes& Key, int32_t EngineBoots, int32_t EngineTime,
                            const TSnmpBytes& Salt, const TSnmpBytes& Plaintext)
{
    CheckPrivKey(Type, Key);
    if (Salt.size() != 8)
        throw EWirrelException(
            platform::Format("SNMPv3 msgPrivacyParameters must be 8 bytes; received %d bytes", Salt.size()));
    TSnmpBytes CipherKey, Iv;
    TBytesWiper WipeKey(CipherKey), WipeIv(Iv);
    CipherInputs(Type, Key, EngineBoots, EngineTime, Salt, CipherKey, Iv);
    if (IsAes(Type)) return TWirrelCryptoCipher(wcAES, wmCFB128, CipherKey).Encrypt(Plaintext, Iv);
    TSnmpBytes Padded = Plaintext;
    TBytesWiper WipePadded(Padded);
    // CBC needs whole 8-byte blocks: 50 bytes become 56, while 56 stay 56. CFB takes any length,
    // so AES returns above without padding.
    Padded.resize((Padded.size() + 7) / 8 * 8, 0);
    return TWirrelCryptoCipher(Priv(Type).Cipher, wmCBC, CipherKey).Encrypt(Padded, Iv);
}

TSnmpBytes DecryptScopedPdu(TWirrelSnmpPrivType Type, const TSnmpBytes& Key, int32_t EngineBoots, int32_t EngineTime,
                            const TSnmpBytes& Salt, const TSnmpBytes& Ciphertext)
{
    CheckPrivKey(Type, Key);
    // Salt and ciphertext come from the peer, so a bad size yields an empty result, whereas a
    // short key is a local error and throws in CheckPrivKey.
    if (Salt.size() != 8) return {};
    if (!IsAes(Type) && (Ciphertext.empty() || Ciphertext.size() % 8 != 0)) return {};
    TSnmpBytes CipherKey, Iv;
    TBytesWiper WipeKey(CipherKey), WipeIv(Iv);
    CipherInputs(Type, Key, EngineBoots, EngineTime, Salt, CipherKey, Iv);
    if (IsAes(Type)) return TWirrelCryptoCipher(wcAES, wmCFB128, CipherKey).Decrypt(Ciphertext, Iv);
    return TWirrelCryptoCipher(Priv(Type).Cipher, wmCBC, CipherKey).Decrypt(Ciphertext, Iv);
}

// EngineBoots and EngineTime must be set in Message beforehand, because they enter the IV and are
// sent in the header. The flags, security parameters and encrypted PDU are overwritten, so a
// message can be encoded again, each time with a new salt.
TSnmpBytes EncodeSecured(TWirrelSnmpMessage& Message, const TWirrelSnmpUsmKeys& Keys, uint64_t& SaltCounter,
                         bool Reportable)
{
    CheckSecurityLevel(Keys.AuthType, Keys.PrivType);
    const bool WithAuth = Keys.AuthType != satNone, WithPriv = Keys.PrivType != sptNone;
    Message.Version = SnmpV3;
    Message.MsgSecurityModel = 3;
    Message.MsgFlags =
        uint8_t((Reportable ? SnmpFlagReportable : 0) | (WithAuth ? SnmpFlagAuth : 0) | (WithPriv ? SnmpFlagPriv : 0));
    // Zeros of the final length hold the digest's place, so patching it in later shifts no bytes
    // and alters no encoded length.
    Message.AuthParams.assign(size_t(AuthDigestLength(Keys.AuthType)), 0);
    Message.PrivParams.clear();
    Message.EncryptedPdu.clear();
    if (WithPriv) {
        const TSnmpBytes Salt = NextSalt(SaltCounter, Keys.PrivType, Message.EngineBoots);
        TSnmpBytes Plain;
        TBytesWiper WipePlain(Plain);
        Message.EncodeScopedPdu(Plain);
        Message.PrivParams = Salt;
        Message.EncryptedPdu =
            EncryptScopedPdu(Keys.PrivType, Keys.PrivKey, Message.EngineBoots, Message.EngineTime, Salt, Plain);
    }
    TSnmpBytes Bytes;
    Message.Encode(Bytes);
    if (WithAuth) {
        // Signing comes last, as the digest covers the whole encoded message, encrypted PDU
        // included. AuthOffset is read only after Encode has laid out these bytes.
        const TSnmpBytes Digest = ComputeDigest(Keys.AuthType, Keys.AuthKey, Bytes.data(), int64_t(Bytes.size()));
        std::copy(Digest.begin(), Digest.end(), Bytes.begin() + Message.AuthOffset);
        Message.AuthParams = Digest;
    }
    return Bytes;
}

// Authenticated can be true even when the result is a failure, for instance if the digest matches
// but decryption fails. Equally, sdsAccepted alone does not prove authentication, so callers must
// look at both.
int32_t DecodeSecured(TWirrelSnmpMessage& Message, const uint8_t* Bytes, int64_t Length, const TWirrelSnmpUsmKeys& Keys,
                      bool& Authenticated)
{
    Authenticated = false;
    if (Length <= 0 || Message.Decode(Bytes, size_t(Length)) != sdeOk) return sdsMalformed;
    const bool HasAuth = Message.MsgFlags & SnmpFlagAuth, HasPriv = Message.MsgFlags & SnmpFlagPriv;
    const bool WeAuth = Keys.AuthType != satNone, WePriv = Keys.PrivType != sptNone;
    if (HasPriv && !HasAuth) return sdsWrongLevel;
    if (WeAuth && HasAuth) {
        // VerifyDigest writes to its buffer, while Bytes is const, so it works on a copy.
        TSnmpBytes Copy(Bytes, Bytes + Length);
        if (!VerifyDigest(Keys.AuthType, Keys.AuthKey, Copy, Length, Message.AuthOffset,
                          int64_t(Message.AuthParams.size())))
            return sdsWrongDigest;
        Authenticated = true;
    }
    if (HasPriv) {
        // Nothing is decrypted until the digest has matched; an encrypted message is refused if no
        // authentication is configured here.
        if (!Authenticated) return sdsWrongLevel;
        if (!WePriv || Message.EncryptedPdu.empty()) return sdsUndecryptable;
        TSnmpBytes Plain = DecryptScopedPdu(Keys.PrivType, Keys.PrivKey, Message.EngineBoots, Message.EngineTime,
                                            Message.PrivParams, Message.EncryptedPdu);
        TBytesWiper WipePlain(Plain);
        if (Plain.empty()) return sdsUndecryptable;
        // A wrong privacy key usually shows up here as sdsMalformed, since neither cipher mode
        // detects it and the output is just garbage. DES output may still carry zero padding after
        // the PDU.
        if (Message.DecodeScopedPdu(Plain.data(), Plain.size()) != sdeOk) return sdsMalformed;
    }
    // Other PDUs must match the configured level exactly. Reports are exempt because an engine may
    // have to send them unauthenticated, as in discovery, before the keys can be used; such a
    // report is accepted with Authenticated false.
    if (Message.PduType != SnmpPduReport && (HasAuth != WeAuth || HasPriv != WePriv)) return sdsWrongLevel;
    return sdsAccepted;
}

} // namespace wirrel

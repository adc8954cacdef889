#pragma once
// The user-based security model of SNMPv3: keys from passwords localised to an engine, truncated
// HMAC digests and scoped-PDU encryption (RFC 3414, RFC 3826, RFC 7860, and the two key
// extensions used for longer privacy keys: draft-blumenthal-aes-usm-04 and
// draft-reeder-snmpv3-usm-3desede-00).

#include "Wirrel.Snmp.Protocol.h"

#include <cstdint>
#include <string>

namespace wirrel {

enum TWirrelSnmpAuthType : uint8_t { satNone, satMd5, satSha1, satSha224, satSha256, satSha384, satSha512 };

enum TWirrelSnmpPrivType : uint8_t {
    sptNone,
    sptDes,
    spt3Des,
    sptAes128,
    sptAes192,
    sptAes192Cisco,
    sptAes256,
    sptAes256Cisco,
};

struct TWirrelSnmpUsmKeys {
    TWirrelSnmpAuthType AuthType = satNone;
    TWirrelSnmpPrivType PrivType = sptNone;
    TSnmpBytes AuthKey;
    TSnmpBytes PrivKey;
};

enum TWirrelSnmpOutcome : uint8_t {
    soOk,
    soTimeout,
    soTransportError,
    soMalformed,
    soUnknownUser,
    soWrongDigest,
    soNotInTimeWindow,
    soDecryptionError,
    soUnsupportedSecLevel,
    soUnknownEngineId,
    soReport,
    soErrorStatus,
    soWalkLimit,
    soWalkDeadline,
    soCancelled,
};

// DecodeSecured results.
constexpr int32_t sdsAccepted = 0, sdsWrongDigest = 1, sdsWrongLevel = 2, sdsUndecryptable = 3, sdsMalformed = 4;

std::string AuthTypeText(TWirrelSnmpAuthType Type);
std::string PrivTypeText(TWirrelSnmpPrivType Type);
std::string OutcomeName(TWirrelSnmpOutcome Outcome);
TWirrelSnmpOutcome ReportOutcome(const std::string& Oid);

uint8_t AuthHashId(TWirrelSnmpAuthType Type);
int32_t AuthDigestLength(TWirrelSnmpAuthType Type);
int32_t PrivKeyMaterialLength(TWirrelSnmpPrivType Type);
bool UsesCiscoKeyExtension(TWirrelSnmpPrivType Type);
void CheckSecurityLevel(TWirrelSnmpAuthType Auth, TWirrelSnmpPrivType Priv);
uint8_t SecurityLevelOf(TWirrelSnmpAuthType Auth, TWirrelSnmpPrivType Priv);

// RFC 3414, A.2: the password stretched over 1 MiB and hashed.
TSnmpBytes PasswordToKey(uint8_t HashId, const std::string& Password);
TSnmpBytes MasterKey(TWirrelSnmpAuthType Type, const std::string& Password);
TSnmpBytes LocalizeKey(TWirrelSnmpAuthType Type, const TSnmpBytes& Ku, const TSnmpBytes& EngineId);
TSnmpBytes PrivacyKey(TWirrelSnmpAuthType Auth, TWirrelSnmpPrivType Priv, const TSnmpBytes& PrivMasterKey,
                      const TSnmpBytes& EngineId);

TSnmpBytes ComputeDigest(TWirrelSnmpAuthType Type, const TSnmpBytes& Key, const uint8_t* Bytes, int64_t Count);
// Zeroes the digest in place while it computes and puts it back afterwards.
bool VerifyDigest(TWirrelSnmpAuthType Type, const TSnmpBytes& Key, TSnmpBytes& Message, int64_t Length,
                  int64_t DigestOffset, int64_t DigestLength);

TSnmpBytes EncryptScopedPdu(TWirrelSnmpPrivType Type, const TSnmpBytes& Key, int32_t EngineBoots, int32_t EngineTime,
                            const TSnmpBytes& Salt, const TSnmpBytes& Plaintext);
// Empty for input that cannot be decrypted.
TSnmpBytes DecryptScopedPdu(TWirrelSnmpPrivType Type, const TSnmpBytes& Key, int32_t EngineBoots, int32_t EngineTime,
                            const TSnmpBytes& Salt, const TSnmpBytes& Ciphertext);
TSnmpBytes NextSalt(uint64_t& SaltCounter, TWirrelSnmpPrivType Type, int32_t EngineBoots);

TSnmpBytes EncodeSecured(TWirrelSnmpMessage& Message, const TWirrelSnmpUsmKeys& Keys, uint64_t& SaltCounter,
                         bool Reportable);
int32_t DecodeSecured(TWirrelSnmpMessage& Message, const uint8_t* Bytes, int64_t Length, const TWirrelSnmpUsmKeys& Keys,
                      bool& Authenticated);

} // namespace wirrel

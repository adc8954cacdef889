// Any datagram either decodes, or fails with a code and a text and leaves nothing behind; what
// decodes encodes again into bytes that decode to the same message. The security layer and the
// object identifier helpers take the same bytes without failing.

#include "Wirrel.Snmp.Usm.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace wirrel;

// Order counts: bindings are compared index by index. For a null tag the value is ignored, so
// leftover content there makes no difference.
bool SameVarBinds(const TWirrelSnmpVarBindArray& A, const TWirrelSnmpVarBindArray& B)
{
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (A[i].Oid != B[i].Oid || A[i].Tag != B[i].Tag || (A[i].Tag != SnmpTagNull && A[i].Value != B[i].Value))
            return false;
    return true;
}

// AuthOffset is left out on purpose: it is a position within the datagram, and encoding again may
// lay the bytes out differently.
bool SameMessage(const TWirrelSnmpMessage& A, const TWirrelSnmpMessage& B)
{
    return A.Version == B.Version && A.Community == B.Community && A.PduType == B.PduType &&
           A.RequestId == B.RequestId && A.ErrorStatus == B.ErrorStatus && A.ErrorIndex == B.ErrorIndex &&
           SameVarBinds(A.VarBinds, B.VarBinds) && A.Enterprise == B.Enterprise && A.AgentAddress == B.AgentAddress &&
           A.GenericTrap == B.GenericTrap && A.SpecificTrap == B.SpecificTrap && A.TimeStamp == B.TimeStamp &&
           A.MsgId == B.MsgId && A.MsgMaxSize == B.MsgMaxSize && A.MsgFlags == B.MsgFlags &&
           A.MsgSecurityModel == B.MsgSecurityModel && A.EngineId == B.EngineId && A.EngineBoots == B.EngineBoots &&
           A.EngineTime == B.EngineTime && A.UserName == B.UserName && A.AuthParams == B.AuthParams &&
           A.PrivParams == B.PrivParams && A.ContextEngineId == B.ContextEngineId && A.ContextName == B.ContextName &&
           A.EncryptedPdu == B.EncryptedPdu;
}

// Built once on first use and then shared, so each input meets the same keys. The lengths fit the
// algorithms: 20 octets for SHA-1, 16 for AES-128.
const TWirrelSnmpUsmKeys& FixedKeys()
{
    static const TWirrelSnmpUsmKeys Keys = [] {
        TWirrelSnmpUsmKeys K;
        K.AuthType = satSha1;
        K.PrivType = sptAes128;
        K.AuthKey = TSnmpBytes(20, 0x11);
        K.PrivKey = TSnmpBytes(16, 0x22);
        return K;
    }();
    return Keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TWirrelSnmpMessage M;
    const int32_t Code = M.Decode(Data, Size);
    // The returned code and the stored one must agree, the text is empty exactly on success, and
    // the code stays within sdeOk to sdeUnsupported.
    if (Code != M.ErrorCode() || (Code == sdeOk) != M.ErrorText().empty() || Code < sdeOk || Code > sdeUnsupported)
        std::abort();
    if (Code != sdeOk) {
        if (!M.VarBinds.empty() || !M.Community.empty() || !M.EngineId.empty() || !M.UserName.empty()) std::abort();
    } else {
        // The results are dropped. These calls stand outside any try block, so an exception from a
        // decoded binding ends the run as a failure.
        for (const TWirrelSnmpVarBind& Vb : M.VarBinds) {
            TSnmpBytes Oid;
            EncodeOid(Vb.Oid, Oid);
            VarBindAsInt64(Vb, 0);
            VarBindAsUInt64(Vb, 0);
            std::string Suffix;
            OidSuffix("1.3.6.1.2.1.2.2.1.2", Vb.Oid, Suffix);
            CompareOids(Vb.Oid, "1.3.6.1.2.1.2.2.1.2");
        }
        // The sign is tested before the cast: an offset of -1 with 12 octets of parameters would
        // otherwise wrap round to 11 and pass.
        if (M.Version == SnmpV3 && (M.AuthOffset < 0 || size_t(M.AuthOffset) + M.AuthParams.size() > Size))
            std::abort();
        TSnmpBytes Again;
        bool Encoded = true;
        try {
            // Encoding works on a copy, so M stays as decoded for the comparison below.
            TWirrelSnmpMessage Copy = M;
            Copy.Encode(Again);
        } catch (const EWirrelException&) {
            // An OID of 129 arcs decodes but is not written.
            Encoded = false;
        }
        if (Encoded) {
            TWirrelSnmpMessage Back;
            // Bytes the encoder wrote must be accepted by the decoder, so a refusal here is as
            // fatal as a difference.
            if (Back.Decode(Again.data(), Again.size()) != sdeOk || !SameMessage(M, Back)) std::abort();
        }
    }
    // From here on the raw input is used again, whether or not the plain decode accepted it.
    // Outcomes are not checked, but nothing catches an exception, so refusals must come back as
    // ordinary results.
    TWirrelSnmpMessage Secured;
    bool Authenticated = false;
    DecodeSecured(Secured, Data, int64_t(Size), FixedKeys(), Authenticated);
    TWirrelSnmpMessage Scoped;
    Scoped.DecodeScopedPdu(Data, Size);
    std::string Text;
    DecodeOid(Data, Size, Text);
    return 0;
}

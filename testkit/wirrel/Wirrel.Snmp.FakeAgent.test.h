/*
 * Plays both ends of an SNMP exchange in one process: TScriptedClient replaces the real client's
 * sending step with a direct call into TFakeAgent. A datagram goes through Answers, which may put
 * stray replies first, to Answer, which takes the community or the SNMPv3 path; both fill the
 * reply from Mib in Respond. On the SNMPv3 path a request first passes engine, user, security and
 * time checks, which can end in a Report instead. A test sets the agent's public fields beforehand
 * and reads its logs and the client's counters afterwards. Some of these fields are used up as
 * they act.
 */
#pragma once
// A scripted SNMP agent inside the test process: the client's datagrams go to it instead of a
// socket, so retries, walks and SNMPv3 state can be driven reply by reply.

#include "Wirrel.Snmp.Sync.h"

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace snmptest {

using namespace wirrel;

// Respond takes the next key of the Mib as the answer to GetNext, so the map must be in OID order;
// as plain text 1.10 would come before 1.9.
struct TOidLess {
    bool operator()(const std::string& A, const std::string& B) const { return CompareOids(A, B) < 0; }
};

// Gives the bare value bytes, as a varbind holds them: the writer puts out tag, length and value,
// and the first two bytes are dropped. That works because the value takes at most 5 bytes (a
// leading zero when the top bit is set), so the length is one byte.
inline TSnmpBytes U32(uint32_t v)
{
    TSnmpWriter W;
    W.WriteUnsigned(0x41, v);
    const TSnmpBytes All = W.Bytes();
    return TSnmpBytes(All.begin() + 2, All.end());
}

// As in U32; even the largest value takes 9 bytes, so the length is still one byte.
inline TSnmpBytes U64(uint64_t v)
{
    TSnmpWriter W;
    W.WriteUnsigned(0x46, v);
    const TSnmpBytes All = W.Bytes();
    return TSnmpBytes(All.begin() + 2, All.end());
}

inline TSnmpBytes Text(const std::string& s)
{
    return TSnmpBytes(s.begin(), s.end());
}

class TFakeAgent {
public:
    std::map<std::string, TWirrelSnmpVarBind, TOidLess> Mib;
    std::string Community = "public";
    bool Silent = false;
    bool AnswerBulk = true; // false: GetBulk gets no reply at all
    int32_t TooBigAbove = 0; // GetBulk asking more repetitions than this gets tooBig (0 never)
    bool WrongRequestIdOnce = false;
    int32_t StraysFirst = 0; // replies with a wrong request-id sent just before the true one
    bool V1 = false; // GetNext past the end answers noSuchName
    std::string EndlessUnder; // a table that never ends: past any OID under it, its next index
    // SNMPv3
    TSnmpBytes EngineId = {0x80, 0x00, 0x1F, 0x88, 0x04, 't', 'e', 's', 't'};
    // Boots and Time do not advance by themselves; each SNMPv3 reply carries them as the test last
    // set them.
    int32_t Boots = 7;
    int32_t Time = 5000;
    std::string User = "ops";
    TWirrelSnmpUsmKeys Keys;
    int32_t StaleTimeReports = 0; // notInTimeWindow reports still to send
    bool AuthenticateTimeReports = true;

    // Respond does the logging, so a request dropped for silence or a wrong community, or answered
    // with a Report, leaves no entry; a discovery is logged as 0xFF.
    std::vector<uint8_t> PduLog; // PDU type of every request that arrived
    // A discovery adds nothing here, so with SNMPv3 the same index in PduLog and RequestIds can
    // mean different requests.
    std::vector<int32_t> RequestIds;
    // Logged before anything is checked, so silent and unreadable cases are in it. A request
    // answered with strays is logged once per stray as well: two strays give three entries.
    std::vector<TSnmpBytes> Datagrams;

    void SetCredentials(TWirrelSnmpAuthType Auth, const std::string& AuthPass, TWirrelSnmpPrivType Priv,
                        const std::string& PrivPass)
    {
        // The keys are bound to EngineId, so a test that changes EngineId has to call this again
        // afterwards. The privacy key uses the authentication hash too, as SNMPv3 has no privacy
        // without authentication.
        Keys = TWirrelSnmpUsmKeys();
        Keys.AuthType = Auth;
        Keys.PrivType = Priv;
        if (Auth != satNone) Keys.AuthKey = LocalizeKey(Auth, MasterKey(Auth, AuthPass), EngineId);
        if (Priv != sptNone) Keys.PrivKey = PrivacyKey(Auth, Priv, MasterKey(Auth, PrivPass), EngineId);
    }

    void Add(const std::string& Oid, uint8_t Tag, const TSnmpBytes& Value)
    {
        Mib[Oid] = TWirrelSnmpVarBind{Oid, Tag, Value};
    }

    // No value means that no reply is sent, which the client sees as a lost datagram.
    std::optional<TSnmpBytes> Answer(const TSnmpBytes& Datagram)
    {
        Datagrams.push_back(Datagram);
        if (Silent) return std::nullopt;
        TWirrelSnmpMessage Req;
        if (Req.Decode(Datagram.data(), Datagram.size()) != 0) return std::nullopt;
        // AnswerV3 gets the raw datagram and not Req, because the digest is checked over the bytes
        // as they arrived.
        return Req.Version == SnmpV3 ? AnswerV3(Datagram) : AnswerCommunity(Req);
    }

    // Every datagram the agent sends back to one request.
    std::vector<TSnmpBytes> Answers(const TSnmpBytes& Datagram)
    {
        std::vector<TSnmpBytes> Out;
        for (; StraysFirst > 0; --StraysFirst) {
            // Respond clears this flag when it uses it, so it is set anew for each stray.
            WrongRequestIdOnce = true;
            if (const std::optional<TSnmpBytes> Stray = Answer(Datagram)) Out.push_back(*Stray);
        }
        if (const std::optional<TSnmpBytes> Reply = Answer(Datagram)) Out.push_back(*Reply);
        return Out;
    }

private:
    uint64_t FSalt = 1;

    bool Respond(TWirrelSnmpMessage& Req, TWirrelSnmpMessage& Rep)
    {
        PduLog.push_back(Req.PduType);
        RequestIds.push_back(Req.RequestId);
        // Comes after the logging, so a test can still see the GetBulk that got no reply.
        if (Req.PduType == SnmpPduGetBulk && !AnswerBulk) return false;
        Rep.PduType = SnmpPduResponse;
        Rep.RequestId = Req.RequestId;
        if (WrongRequestIdOnce) {
            WrongRequestIdOnce = false;
            Rep.RequestId = Req.RequestId + 1;
        }
        if (Req.PduType == SnmpPduGet) {
            for (const auto& Vb : Req.VarBinds) {
                const auto It = Mib.find(Vb.Oid);
                if (It != Mib.end())
                    Rep.VarBinds.push_back(It->second);
                else
                    Rep.VarBinds.push_back(TWirrelSnmpVarBind{Vb.Oid, SnmpTagNoSuchObject, {}});
            }
            return true;
        }
        // In a GetBulk the error-index field carries the number of repetitions. With TooBigAbove
        // at 10, a request for 10 is answered and one for 11 is refused.
        if (Req.PduType == SnmpPduGetBulk && TooBigAbove > 0 && Req.ErrorIndex > TooBigAbove) {
            Rep.ErrorStatus = 1;
            Rep.VarBinds = Req.VarBinds;
            return true;
        }
        // Anything that is not a Get or GetBulk is answered as a GetNext, with one row. The
        // non-repeaters of a GetBulk are not looked at, so each requested OID repeats.
        const int32_t Rows = Req.PduType == SnmpPduGetBulk ? Req.ErrorIndex : 1;
        // One position per requested OID, moved on after each answer. The reply runs row by row:
        // columns a and b with two repetitions give a1, b1, a2, b2.
        std::vector<std::string> Cursor;
        for (const auto& Vb : Req.VarBinds) Cursor.push_back(Vb.Oid);
        for (int32_t r = 0; r < Rows; ++r)
            for (size_t c = 0; c < Cursor.size(); ++c) {
                if (!EndlessUnder.empty() && OidHasPrefix(EndlessUnder, Cursor[c])) {
                    const size_t Dot = Cursor[c].rfind('.');
                    // Counts the last number up: a request for the prefix itself gives index 1,
                    // and one for index 7 gives 8. This comes before the Mib lookup, so entries
                    // stored under the prefix are never reached by a walk.
                    Cursor[c] =
                        EndlessUnder + "." +
                        std::to_string(Cursor[c] == EndlessUnder ? 1 : std::stoll(Cursor[c].substr(Dot + 1)) + 1);
                    Rep.VarBinds.push_back(TWirrelSnmpVarBind{Cursor[c], SnmpTagOctetString, Text("row")});
                    continue;
                }
                // Finds the first key strictly after the position, so an OID that exists is not
                // returned for itself and a walk moves on.
                const auto It = Mib.upper_bound(Cursor[c]);
                if (It == Mib.end()) {
                    if (V1) {
                        Rep.ErrorStatus = 2;
                        // The index counts from 1, and the request's own varbinds replace the
                        // answers gathered so far: a failure in the second column gives 2.
                        Rep.ErrorIndex = int32_t(c + 1);
                        Rep.VarBinds = Req.VarBinds;
                        return true;
                    }
                    // The position stays where it is, so in a GetBulk the remaining rows of this
                    // column are endOfMibView as well.
                    Rep.VarBinds.push_back(TWirrelSnmpVarBind{Cursor[c], SnmpTagEndOfMibView, {}});
                } else {
                    Rep.VarBinds.push_back(It->second);
                    Cursor[c] = It->first;
                }
            }
        return true;
    }

    std::optional<TSnmpBytes> AnswerCommunity(TWirrelSnmpMessage& Req)
    {
        if (Req.Community != Community) return std::nullopt;
        TWirrelSnmpMessage Rep;
        Rep.Version = Req.Version;
        Rep.Community = Req.Community;
        if (!Respond(Req, Rep)) return std::nullopt;
        TSnmpBytes Out;
        Rep.Encode(Out);
        return Out;
    }

    // The reply's SNMPv3 header: the request's msgID and user, this agent's engine.
    TWirrelSnmpMessage ReplyTo(const TWirrelSnmpMessage& Req, const TSnmpBytes& ContextEngineId) const
    {
        TWirrelSnmpMessage Rep;
        Rep.MsgId = Req.MsgId;
        Rep.EngineId = EngineId;
        Rep.EngineBoots = Boots;
        Rep.EngineTime = Time;
        Rep.UserName = Req.UserName;
        Rep.ContextEngineId = ContextEngineId;
        return Rep;
    }

    TSnmpBytes Report(const TWirrelSnmpMessage& Req, const std::string& Oid, bool Authenticated)
    {
        TWirrelSnmpMessage Rep = ReplyTo(Req, EngineId);
        Rep.PduType = SnmpPduReport;
        Rep.RequestId = Req.RequestId;
        Rep.VarBinds.push_back(TWirrelSnmpVarBind{Oid, SnmpTagCounter32, U32(1)});
        // Works on a copy so that the agent's own keys stay as they are. A Report is never
        // encrypted, even when it is authenticated.
        TWirrelSnmpUsmKeys K = Keys;
        if (!Authenticated)
            K.AuthType = satNone, K.PrivType = sptNone;
        else
            K.PrivType = sptNone;
        return EncodeSecured(Rep, K, FSalt, false);
    }

    std::optional<TSnmpBytes> AnswerV3(const TSnmpBytes& Datagram)
    {
        TWirrelSnmpMessage Req;
        Req.Decode(Datagram.data(), Datagram.size());
        if (Req.EngineId.empty()) {
            PduLog.push_back(0xFF); // discovery
            return Report(Req, "1.3.6.1.6.3.15.1.1.4.0", false);
        }
        // Engine and user are checked before DecodeSecured, since Keys belong to this one engine
        // and user.
        if (Req.EngineId != EngineId) return Report(Req, "1.3.6.1.6.3.15.1.1.4.0", false);
        if (Req.UserName != User) return Report(Req, "1.3.6.1.6.3.15.1.1.3.0", false);
        bool Authenticated = false;
        const int32_t Code = DecodeSecured(Req, Datagram.data(), int64_t(Datagram.size()), Keys, Authenticated);
        if (Code == sdsWrongDigest) return Report(Req, "1.3.6.1.6.3.15.1.1.5.0", false);
        if (Code != sdsAccepted) return Report(Req, "1.3.6.1.6.3.15.1.1.1.0", false);
        // Boots and time of the request are not compared; the test sets how many reports go out.
        // With 2, two authenticated requests are refused and the third is answered.
        if (Authenticated && StaleTimeReports > 0) {
            --StaleTimeReports;
            return Report(Req, "1.3.6.1.6.3.15.1.1.2.0", AuthenticateTimeReports);
        }
        TWirrelSnmpMessage Rep = ReplyTo(Req, Req.ContextEngineId);
        if (!Respond(Req, Rep)) return std::nullopt;
        return EncodeSecured(Rep, Keys, FSalt, false);
    }
};

// A client whose datagrams go to a TFakeAgent.
class TScriptedClient : public TWirrelSnmpClient {
public:
    // The agent is held by reference and must outlive the client.
    explicit TScriptedClient(TFakeAgent& Agent) : FAgent(Agent) { SetHost("127.0.0.1"); }
    int32_t Sent = 0;
    int32_t Pauses = 0;
    // Runs before each datagram is answered (an agent that takes its time moves a fake clock).
    std::function<void()> BeforeAnswer;

protected:
    bool Transceive(const TSnmpBytes& Datagram, const std::function<bool(size_t)>& Accept) override
    {
        // Counts datagrams and not calls of Get, so retries and SNMPv3 discovery are included.
        ++Sent;
        if (BeforeAnswer) BeforeAnswer();
        for (const TSnmpBytes& Reply : FAgent.Answers(Datagram)) {
            // Accept is told only the size and reads the reply from this buffer, so the copy must
            // come first.
            std::memcpy(ReceiveBuffer(), Reply.data(), Reply.size());
            if (Accept(Reply.size())) return true;
        }
        // Without an accepted reply this returns at once, so a test of timeouts and retries does
        // not have to wait for them.
        return false;
    }
    // Counts the pause instead of sleeping, which keeps such tests fast and lets them check how
    // often the client would have waited.
    void Pause(int32_t) override { ++Pauses; }

private:
    TFakeAgent& FAgent;
};

} // namespace snmptest

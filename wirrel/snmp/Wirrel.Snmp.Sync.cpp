/*
 * Runs a blocking SNMP client: Get, Walk and the probes build FRequest, and SendRequest passes it
 * through Exchange (retries), Transceive (one datagram and the wait) and AcceptReply, which leaves
 * the answer in FResponse. For version 3, SendRequest first discovers the agent's engine ID,
 * derives keys for it and repeats the request once after a report it can act on. FStatus and
 * FStatusText explain a failure, while bad settings throw instead. The response, the keys and the
 * engine state are shared members without a lock, so one client serves one call at a time.
 */
#include "Wirrel.Snmp.Sync.h"

#include "Wirrel.Crypto.Functions.h"
#include "Wirrel.Crypto.h"
#include "Wirrel.Sync.h"

#include "Rtl.Clock.h"
#include "Rtl.Format.h"
#include "Rtl.Threads.h"

#include <atomic>
#include <cstring>

namespace wirrel {

namespace {

constexpr uint64_t SeedMultiplier = 6364136223846793005ull;
std::atomic<uint64_t> ClientCount{0};

// Milliseconds on a running tick count, not a calendar time. Elsewhere 0 serves as "not set", for
// FWalkDeadline and FTimeLearnedAt alike.
uint64_t Now()
{
    return platform::GetTickCount64Ms();
}

// Puts fields back when a scope ends, also when an exception passes.
template <class T> class TRestore {
public:
    // Keeps a reference to the field and a copy of its value, so the field has to outlive the
    // guard.
    explicit TRestore(T& Field) : FField(Field), FSaved(Field) {}
    ~TRestore() { FField = FSaved; }
    TRestore(const TRestore&) = delete;
    TRestore& operator=(const TRestore&) = delete;

private:
    T& FField;
    T FSaved;
};

} // namespace

// 65535 octets hold the largest possible UDP payload, so a long reply is not cut off.
TWirrelSnmpClient::TWirrelSnmpClient() : FReceiveBuffer(65535)
{
    const TSnmpBytes Random = RandomBytes(8);
    // The salt counter starts at a random 64-bit value, the first byte ending up highest. A fixed
    // start would repeat salts under the same privacy key after a restart.
    for (uint8_t b : Random) FSaltCounter = (FSaltCounter << 8) | b;
    const uint64_t Serial = ClientCount.fetch_add(1) + 1;
    // Time alone would give two clients made in the same tick the same ids; the serial number and
    // the object's address set them apart.
    FRequestIdState = Now() ^ (Serial * SeedMultiplier) ^ (uint64_t(reinterpret_cast<uintptr_t>(this)) << 16);
    // The generator in NextRequestId only shifts and xors its state, so a zero state would stay
    // zero and yield the same id for good.
    if (FRequestIdState == 0) FRequestIdState = SeedMultiplier;
}

TWirrelSnmpClient::~TWirrelSnmpClient()
{
    WipeBytes(FAuthMaster);
    WipeBytes(FPrivMaster);
    WipeBytes(FKeys.AuthKey);
    WipeBytes(FKeys.PrivKey);
    SecureWipe(AuthPassword.data(), AuthPassword.size());
    SecureWipe(PrivPassword.data(), PrivPassword.size());
    SecureWipe(FAuthMasterPassword.data(), FAuthMasterPassword.size());
    SecureWipe(FPrivMasterPassword.data(), FPrivMasterPassword.size());
    SecureWipe(Community.data(), Community.size());
}

// The engine ID, its clock, the localised keys and the learned bulk size belong to one agent, so a
// new host discards them, while setting the same host again keeps them and saves a discovery.
void TWirrelSnmpClient::SetHost(const std::string& Host)
{
    if (Host == FHost) return;
    FHost = Host;
    FResolved = false;
    ResetAgentState();
}

// A changed limit also restarts the search for a workable bulk size; the early return keeps what
// was learned when the value is the same.
void TWirrelSnmpClient::SetMaxRepetitions(int32_t N)
{
    if (N == FMaxRepetitions) return;
    FMaxRepetitions = N;
    FBulkSize = N;
    FBulkSettled = false;
}

// Resetting the types and the engine ID makes PrepareKeys derive afresh. The master keys stay,
// because they depend on the password and hash but not on the agent.
void TWirrelSnmpClient::DropLocalisedKeys()
{
    WipeBytes(FKeys.AuthKey);
    WipeBytes(FKeys.PrivKey);
    FKeys.AuthType = satNone;
    FKeys.PrivType = sptNone;
    FKeysEngineId.clear();
}

void TWirrelSnmpClient::ResetAgentState()
{
    FEngineId.clear();
    FEngineBoots = 0;
    FEngineTime = 0;
    FTimeLearnedAt = 0;
    FBulkSize = FMaxRepetitions;
    FBulkSettled = false;
    FAgentAnswered = false;
    DropLocalisedKeys();
}

// Resolves on first use and takes the first address returned. Port is read at this point, and the
// endpoint is then kept until SetHost names another host. Failures here throw and are not turned
// into a status, since Exchange calls this outside the try block of Transceive.
void TWirrelSnmpClient::EnsureEndpoint()
{
    if (FResolved) return;
    if (FHost.empty()) throw EWirrelException("SNMP target host is not set");
    TEndpointArray Endpoints;
    if (ResolveEndpoints(FHost, Port, true, Endpoints) != ssOk || Endpoints.empty())
        throw EWirrelResolveError("cannot resolve SNMP target \"" + FHost + "\"");
    FEndpoint = Endpoints[0];
    FResolved = true;
}

// True means stop, with FStatus already set to the reason; false leaves the status alone.
// Cancellation is asked first, so it wins when the walk deadline has passed as well. Outside a
// walk the deadline is normally 0 and only the callback counts.
bool TWirrelSnmpClient::Interrupted()
{
    if (CancelRequested && CancelRequested()) {
        FStatus = soCancelled;
        FStatusText = "cancelled";
        return true;
    }
    if (FWalkDeadline == 0 || Now() < FWalkDeadline) return false;
    FStatus = soWalkDeadline;
    FStatusText = platform::Format("walk stopped after %d rows: the agent had not finished within %d ms",
                                   FWalkDelivered, WalkTimeout);
    return true;
}

// An xorshift step followed by a multiplication. The shift by 33 keeps the top 31 of 64 bits, so
// the id lies between 0 and 2147483647 and is not negative after the cast.
int32_t TWirrelSnmpClient::NextRequestId()
{
    uint64_t x = FRequestIdState;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    FRequestIdState = x;
    return int32_t((x * SeedMultiplier) >> 33);
}

// Sends once on a socket of its own and waits until Accept takes a reply or the time is up. The
// deadline is fixed at the start, so a stream of refused datagrams cannot prolong the wait. False
// with FStatus unchanged means that nothing acceptable came.
bool TWirrelSnmpClient::Transceive(const TSnmpBytes& Datagram, const std::function<bool(size_t Received)>& Accept)
{
    try {
        TWirrelUdpSocket Socket;
        Socket.SendTo(FEndpoint, Datagram.data(), Datagram.size());
        uint64_t Deadline = Now() + uint64_t(Timeout);
        // An attempt near the end of a walk gets only the time that the walk has left.
        if (FWalkDeadline != 0 && FWalkDeadline < Deadline) Deadline = FWalkDeadline;
        for (uint64_t t = Now(); t < Deadline; t = Now()) {
            // With a cancel callback the wait is cut into slices: with 250 ms left and a slice of
            // 100, it waits 100, 100 and then 50, asking the callback after each of the first two.
            // Without a callback it waits for the whole rest at once.
            const bool Sliced = CancelRequested && Deadline - t > uint64_t(CancelPollMs);
            if (!Socket.WaitReadable(Sliced ? CancelPollMs : int32_t(Deadline - t))) {
                if (Sliced && !Interrupted()) continue;
                break;
            }
            TEndpoint Sender;
            const uint64_t n = Socket.ReceiveFrom(Sender, FReceiveBuffer.data(), FReceiveBuffer.size());
            // Anyone can send from the agent's address: a reply that is not ours is dropped and
            // the wait for ours goes on.
            if (Sender.Family == FEndpoint.Family && Sender.Address == FEndpoint.Address &&
                Sender.Port == FEndpoint.Port && Accept(size_t(n)))
                return true;
        }
        return false;
    } catch (const EWirrelInterrupted&) {
        // Passed on so that an interruption reaches the caller; the handler below would turn it
        // into an ordinary transport status.
        throw;
    } catch (const EWirrelException& E) {
        FStatus = soTransportError;
        FStatusText = E.Message();
        return false;
    }
}

void TWirrelSnmpClient::Pause(int32_t Milliseconds)
{
    if (Milliseconds > 0) platform::TThread::Sleep(uint32_t(Milliseconds));
}

// Makes up to Attempts tries with the same request. The status starts as soTimeout and a refused
// reply may replace it, so a wrong digest seen in the first try is still reported when the later
// ones stay silent. With Attempts below 1 nothing is sent and the result is soTimeout.
bool TWirrelSnmpClient::Exchange(TWirrelSnmpMessage& Request, TWirrelSnmpAuthType Auth, TWirrelSnmpPrivType Priv)
{
    if (Timeout < 1) throw EWirrelException("SNMP timeout must be positive; 0 does not mean \"wait forever\" here");
    EnsureEndpoint();
    FStatus = soTimeout;
    FStatusText = "no response";
    FReportOid.clear();
    FResponse.Clear();
    for (int32_t Attempt = 0; Attempt < Attempts; ++Attempt) {
        if (Interrupted()) return false;
        TSnmpBytes Datagram;
        if (Version == SnmpV3) {
            // Works on a copy because the types may differ from the stored ones: Discover sends
            // without authentication while FKeys may still hold keys. The wipers clear the copy
            // when the block ends.
            TWirrelSnmpUsmKeys Keys = FKeys;
            TBytesWiper WipeAuth(Keys.AuthKey), WipePriv(Keys.PrivKey);
            Keys.AuthType = Auth;
            Keys.PrivType = Priv;
            Datagram = EncodeSecured(Request, Keys, FSaltCounter, true);
        } else {
            Request.Encode(Datagram);
        }
        const bool Taken = Transceive(Datagram, [&](size_t Received) {
            if (AcceptReply(Received, Request.MsgId, Request.RequestId, Auth, Priv)) return true;
            // Fields of a refused reply must not remain where a caller could read them as the
            // answer.
            FResponse.Clear();
            return false;
        });
        if (Taken) {
            FStatus = soOk;
            FStatusText.clear();
            return true;
        }
        // A socket error or a cancellation ends the tries at once; a timeout, a malformed reply or
        // a failed digest leads to the next one.
        if (FStatus == soTransportError || FStatus == soCancelled) return false;
    }
    // If the walk deadline cut the last wait short, this replaces "no response" with the real
    // reason.
    if (FStatus == soTimeout) Interrupted();
    return false;
}

// Decides whether the datagram in FReceiveBuffer answers the current request. False makes
// Transceive wait on; a status is set only for replies that are broken or fail the security
// checks, whereas one with another id is passed over silently as a stray.
bool TWirrelSnmpClient::AcceptReply(size_t Length, int32_t MsgId, int32_t RequestId, TWirrelSnmpAuthType Auth,
                                    TWirrelSnmpPrivType Priv)
{
    FAuthenticated = false;
    if (Version != SnmpV3) {
        if (FResponse.Decode(FReceiveBuffer.data(), Length) != sdeOk) {
            FStatus = soMalformed;
            FStatusText = "malformed reply: " + FResponse.ErrorText();
            return false;
        }
        if (FResponse.Version != Version || FResponse.PduType != SnmpPduResponse || FResponse.RequestId != RequestId)
            return false;
        FAgentAnswered = true;
        return true;
    }
    // The header is looked at first so that a stranger's datagram never costs a digest.
    if (FResponse.Decode(FReceiveBuffer.data(), Length) != sdeOk) {
        FStatus = soMalformed;
        FStatusText = "malformed reply: " + FResponse.ErrorText();
        return false;
    }
    if (FResponse.Version != SnmpV3 || FResponse.MsgId != MsgId) return false;
    TWirrelSnmpUsmKeys Keys = FKeys;
    TBytesWiper WipeAuth(Keys.AuthKey), WipePriv(Keys.PrivKey);
    Keys.AuthType = Auth;
    Keys.PrivType = Priv;
    bool Authenticated = false;
    switch (DecodeSecured(FResponse, FReceiveBuffer.data(), int64_t(Length), Keys, Authenticated)) {
    case sdsAccepted: {
        const bool Report = FResponse.PduType == SnmpPduReport;
        // A report is accepted without a matching request id, because an agent that could not read
        // the encrypted PDU does not know that id. The message id was compared above.
        if (!Report && !(FResponse.PduType == SnmpPduResponse && FResponse.RequestId == RequestId)) return false;
        FAuthenticated = Authenticated;
        // Only an authenticated reply may move the engine clock here; otherwise a forged one could
        // push later requests out of the agent's time window.
        if (Authenticated && !FResponse.EngineId.empty()) {
            FEngineBoots = FResponse.EngineBoots;
            FEngineTime = FResponse.EngineTime;
            FTimeLearnedAt = Now();
        }
        // A report does not count as an answer: WalkStep uses this flag to tell an agent that
        // chokes on GetBulk from one that has not served a request yet.
        if (!Report) FAgentAnswered = true;
        return true;
    }
    case sdsWrongDigest:
        FStatus = soWrongDigest;
        FStatusText = "reply failed authentication";
        return false;
    case sdsUndecryptable:
    case sdsMalformed:
        FStatus = soDecryptionError;
        FStatusText = "reply did not decrypt into a usable scopedPDU";
        return false;
    default:
        return false;
    }
}

// Advances the last known engine time by the whole seconds since it was learned: 1000 learned 5500
// ms ago gives 1005.
int32_t TWirrelSnmpClient::EstimatedEngineTime() const
{
    if (FTimeLearnedAt == 0) return FEngineTime;
    return int32_t(int64_t(FEngineTime) + int64_t((Now() - FTimeLearnedAt) / 1000));
}

// Sends an empty Get without user or authentication; the agent answers, normally with a report,
// and its header names the engine. Boots and time are taken unauthenticated at this stage, and an
// authenticated reply corrects them later. Localised keys are dropped because they are bound to an
// engine ID.
bool TWirrelSnmpClient::Discover()
{
    TWirrelSnmpMessage Probe;
    Probe.Version = SnmpV3;
    Probe.PduType = SnmpPduGet;
    Probe.MsgId = NextRequestId();
    Probe.RequestId = NextRequestId();
    if (!Exchange(Probe, satNone, sptNone)) return false;
    if (FResponse.EngineId.empty()) {
        FStatus = soMalformed;
        FStatusText = "agent answered discovery without an engine ID";
        return false;
    }
    FEngineId = FResponse.EngineId;
    FEngineBoots = FResponse.EngineBoots;
    FEngineTime = FResponse.EngineTime;
    FTimeLearnedAt = Now();
    DropLocalisedKeys();
    return true;
}

// Derives keys in two stages and redoes only what has changed. Master keys hash a long expansion
// of the password, which is slow, so they are cached by password and hash type; localised keys mix
// in the engine ID. The engine must be known first, unless no authentication is wanted.
void TWirrelSnmpClient::PrepareKeys(TWirrelSnmpAuthType Auth, TWirrelSnmpPrivType Priv)
{
    CheckSecurityLevel(Auth, Priv);
    if (Auth == satNone) return;
    if (FEngineId.empty()) throw EWirrelException("SNMPv3 keys cannot be derived before engine discovery");
    if (FAuthMaster.empty() || FAuthMasterPassword != AuthPassword || FAuthMasterType != Auth) {
        WipeBytes(FAuthMaster);
        FAuthMaster = MasterKey(Auth, AuthPassword);
        FAuthMasterPassword = AuthPassword;
        FAuthMasterType = Auth;
        DropLocalisedKeys();
    }
    if (Priv != sptNone && (FPrivMaster.empty() || FPrivMasterPassword != PrivPassword || FPrivMasterType != Auth)) {
        WipeBytes(FPrivMaster);
        // Equal passwords under the same hash give the same master key, so the slow derivation is
        // not repeated.
        FPrivMaster = PrivPassword == AuthPassword ? FAuthMaster : MasterKey(Auth, PrivPassword);
        FPrivMasterPassword = PrivPassword;
        FPrivMasterType = Auth;
        DropLocalisedKeys();
    }
    const bool EngineChanged = FKeysEngineId != FEngineId;
    if (FKeys.AuthKey.empty() || FKeys.AuthType != Auth || EngineChanged) {
        WipeBytes(FKeys.AuthKey);
        FKeys.AuthKey = LocalizeKey(Auth, FAuthMaster, FEngineId);
        FKeys.AuthType = Auth;
        // The privacy key is localised with the same hash and engine, so it cannot outlive the
        // authentication key it was made with.
        WipeBytes(FKeys.PrivKey);
    }
    if (Priv != sptNone) {
        if (FKeys.PrivKey.empty() || FKeys.PrivType != Priv || EngineChanged) {
            WipeBytes(FKeys.PrivKey);
            FKeys.PrivKey = PrivacyKey(Auth, Priv, FPrivMaster, FEngineId);
        }
    } else {
        WipeBytes(FKeys.PrivKey);
    }
    FKeys.PrivType = Priv;
    FKeysEngineId = FEngineId;
}

// Runs for each pass of SendRequest, so a repeat gets a new message id and the clock values just
// learned, while the request id stays the same. Without a context engine ID of the caller's, the
// agent's own is used.
void TWirrelSnmpClient::FillSecurityHeader()
{
    FRequest.Version = SnmpV3;
    FRequest.MsgId = NextRequestId();
    FRequest.MsgSecurityModel = 3;
    FRequest.EngineId = FEngineId;
    FRequest.EngineBoots = FEngineBoots;
    FRequest.EngineTime = EstimatedEngineTime();
    FRequest.UserName = UserName;
    FRequest.ContextName = ContextName;
    FRequest.ContextEngineId = ContextEngineId.empty() ? FEngineId : ContextEngineId;
}

void TWirrelSnmpClient::SetVarBinds(const std::vector<std::string>& Oids)
{
    FRequest.ClearVarBinds();
    for (const std::string& Oid : Oids) FRequest.AddVarBind(Oid, SnmpTagNull, {});
}

// True means that the agent answered, not that it succeeded: with a nonzero error status the
// result is still true and FStatus is soErrorStatus. False means no usable answer, with the reason
// in FStatus.
bool TWirrelSnmpClient::SendRequest(uint8_t PduType, TWirrelSnmpAuthType Auth, TWirrelSnmpPrivType Priv)
{
    FRequest.Version = Version;
    FRequest.PduType = PduType;
    FRequest.RequestId = NextRequestId();
    if (PduType == SnmpPduGetBulk) {
        FRequest.ErrorStatus = NonRepeaters;
        // A walk step sets its own repetition count; 0 or less falls back to the caller's maximum.
        FRequest.ErrorIndex = FStepRepetitions > 0 ? FStepRepetitions : FMaxRepetitions;
    } else {
        FRequest.ErrorStatus = 0;
        FRequest.ErrorIndex = 0;
    }
    auto CheckErrorStatus = [this] {
        if (FResponse.ErrorStatus != 0) {
            FStatus = soErrorStatus;
            FStatusText = "agent returned " + ErrorStatusName(FResponse.ErrorStatus);
        }
    };
    if (Version != SnmpV3) {
        FRequest.Community = Community;
        if (!Exchange(FRequest, satNone, sptNone)) return false;
        CheckErrorStatus();
        return true;
    }
    CheckSecurityLevel(Auth, Priv);
    if (FEngineId.empty() && !Discover()) return false;
    // The second pass is the only repeat. It follows an unknown engine ID, after a new discovery,
    // or a time window report that was authenticated, in which case AcceptReply has already stored
    // the right boots and time for the next header. Any report in the second pass is final.
    for (int Pass = 0; Pass < 2; ++Pass) {
        PrepareKeys(Auth, Priv);
        FillSecurityHeader();
        if (!Exchange(FRequest, Auth, Priv)) return false;
        if (FResponse.PduType != SnmpPduReport) {
            CheckErrorStatus();
            return true;
        }
        FReportOid = FResponse.VarBinds.empty() ? std::string() : FResponse.VarBinds[0].Oid;
        FStatus = ReportOutcome(FReportOid);
        FStatusText = "agent reported " + OutcomeName(FStatus) + " (" + FReportOid + ")";
        if (Pass == 1) return false;
        if (FStatus == soUnknownEngineId) {
            ResetAgentState();
            if (!Discover()) return false;
            continue;
        }
        if (FStatus == soNotInTimeWindow && FAuthenticated) continue;
        return false;
    }
    return false;
}

// As with SendRequest, a caller still has to look at the error status after true.
bool TWirrelSnmpClient::Get(const std::vector<std::string>& Oids)
{
    SetVarBinds(Oids);
    return SendRequest(SnmpPduGet, AuthType, PrivType);
}

// Below 5 repetitions bulk requests are given up: the settled flag makes WalkStep use GetNext
// until the agent state or the maximum is reset.
void TWirrelSnmpClient::ShrinkBulk(int32_t NewSize, int32_t LastAsked)
{
    FBulkSize = NewSize;
    if (NewSize < 5 || LastAsked == 1) {
        FBulkSize = 5;
        FBulkSettled = true;
    }
}

// Version 1 has no end-of-view value and signals the end with error status 2, noSuchName, and a
// 1-based index. With four columns, index 3 gives EndColumn 2, while 0 or 9 gives 4, one past the
// last, meaning that the column is unknown. A single column needs no index.
bool TWirrelSnmpClient::CheckStepResult(size_t OidCount, int32_t& EndColumn)
{
    const int32_t Status = FResponse.ErrorStatus;
    if (Status == 0) return true;
    if (Version == SnmpV1 && Status == 2) {
        const int32_t n = int32_t(OidCount), Index = FResponse.ErrorIndex;
        if (n == 1)
            EndColumn = 0;
        else
            EndColumn = (Index >= 1 && Index <= n) ? Index - 1 : n;
        return true;
    }
    return false;
}

// Fetches the next rows for the given columns. EndColumn stays -1 unless a version 1 agent
// reported an end. The loop terminates because each further round has a smaller bulk size, until
// the GetNext branch returns.
bool TWirrelSnmpClient::WalkStep(const std::vector<std::string>& Oids, int32_t& EndColumn)
{
    EndColumn = -1;
    while (true) {
        if (Version == SnmpV1 || FBulkSettled || FBulkSize < 5) {
            SetVarBinds(Oids);
            return SendRequest(SnmpPduGetNext, AuthType, PrivType) && CheckStepResult(Oids.size(), EndColumn);
        }
        const int32_t Size = FBulkSize < 1 ? 1 : FBulkSize;
        NonRepeaters = 0;
        FStepRepetitions = Size;
        SetVarBinds(Oids);
        if (SendRequest(SnmpPduGetBulk, AuthType, PrivType)) {
            const int32_t Status = FResponse.ErrorStatus;
            if (Status == 0) return true;
            // Only tooBig (1) and genErr (5) are worth a smaller request. From 25 the size goes to
            // 15 and 5, and the next failure settles on GetNext.
            if (Status != 1 && Status != 5) return false;
            ShrinkBulk(FBulkSize - 10, Size);
            continue;
        }
        // Without any earlier answer the agent may simply be absent, and shrinking would only
        // multiply the timeouts.
        if (!FAgentAnswered) return false;
        SetVarBinds(Oids);
        if (!SendRequest(SnmpPduGetNext, AuthType, PrivType)) return false;
        // GetNext worked where GetBulk did not, so the size is halved: 50, 25, 12, 6, then 3,
        // which settles. The GetNext answer itself serves as this step's result.
        ShrinkBulk(FBulkSize / 2, Size);
        if (CheckStepResult(Oids.size(), EndColumn)) return true;
    }
}

// Walks the subtrees side by side and returns the number of rows delivered, or -1 on failure, even
// if the handler has already received rows. The varbind given to the handler lies inside
// FResponse, so the handler must not send another request through this client and must copy what
// it wants to keep.
int32_t TWirrelSnmpClient::Walk(const std::vector<std::string>& Roots, const TSnmpWalkHandler& Handler, void* Context)
{
    if (Roots.empty()) throw EWirrelException("a walk needs at least one root");
    if (!Handler) throw EWirrelException("a walk needs a varbind handler");
    // A walk asks for its own bulk size; MaxRepetitions stays what the caller set, also for a
    // reset of the agent state in the middle of the walk.
    TRestore<int32_t> KeepNonRepeaters(NonRepeaters), KeepStepRepetitions(FStepRepetitions);
    TRestore<uint64_t> KeepDeadline(FWalkDeadline);
    TRestore<int32_t> KeepDelivered(FWalkDelivered);
    // A WalkTimeout of 0 or less means no deadline.
    FWalkDeadline = WalkTimeout > 0 ? Now() + uint64_t(WalkTimeout) : 0;
    std::vector<TWalkColumn> Columns;
    for (const std::string& Root : Roots) Columns.push_back(TWalkColumn{Root, Root, false});
    int32_t Delivered = 0;
    int64_t DeliveredBytes = 0;
    bool OneColumn = false;
    while (true) {
        std::vector<size_t> Active;
        // In OneColumn mode only the first unfinished column is asked for.
        for (size_t i = 0; i < Columns.size(); ++i)
            if (!Columns[i].Finished && !(OneColumn && !Active.empty())) Active.push_back(i);
        if (Active.empty()) break;
        std::vector<std::string> Oids;
        for (size_t i : Active) Oids.push_back(Columns[i].Last);
        int32_t EndColumn = -1;
        FWalkDelivered = Delivered;
        if (Interrupted() || !WalkStep(Oids, EndColumn)) return -1;
        if (EndColumn >= 0) {
            // The agent did not say which column ended, so they are asked one at a time. A lone
            // column's end is unambiguous, and after it the remaining ones are asked together
            // again.
            if (size_t(EndColumn) >= Active.size()) {
                OneColumn = true;
            } else {
                Columns[Active[size_t(EndColumn)]].Finished = true;
                OneColumn = false;
            }
            continue;
        }
        const TWirrelSnmpVarBindArray& VarBinds = FResponse.VarBinds;
        // An answer without varbinds moves no column forward, so going on would repeat the same
        // request.
        if (VarBinds.empty()) break;
        bool Stop = false;
        for (size_t v = 0; v < VarBinds.size() && !Stop; ++v) {
            // Bulk answers come row by row over the active columns: with three active, varbind 7
            // belongs to the second (7 % 3 = 1), in the third row.
            const size_t Index = Active[v % Active.size()];
            TWalkColumn& Column = Columns[Index];
            const TWirrelSnmpVarBind& Vb = VarBinds[v];
            if (Column.Finished) continue;
            // A column ends at the end of the view, outside its root, or when the OID does not
            // increase. Without the last test an agent that repeats itself would keep the walk
            // going round.
            if (Vb.Tag == SnmpTagEndOfMibView || !OidHasPrefix(Column.Root, Vb.Oid) ||
                CompareOids(Vb.Oid, Column.Last) <= 0) {
                Column.Finished = true;
                continue;
            }
            DeliveredBytes += int64_t(Vb.Oid.size() + Vb.Value.size());
            // Checked before delivery, so the row that would break a limit is not handed over.
            // Bytes count the OID text plus the value.
            if (Delivered >= MaxWalkRows || DeliveredBytes > MaxWalkBytes) {
                FStatus = soWalkLimit;
                FStatusText = platform::Format("walk stopped after %d rows (%d bytes): the agent kept answering",
                                               Delivered, DeliveredBytes);
                return -1;
            }
            Column.Last = Vb.Oid;
            ++Delivered;
            // The row on which the handler returns false is already counted.
            if (!Handler(Context, int32_t(Index), Vb)) Stop = true;
        }
        if (Stop) break;
    }
    // The end of a version 1 walk arrives as an error status; here it is a normal finish, so the
    // status is cleared.
    if (FStatus == soErrorStatus) {
        FStatus = soOk;
        FStatusText.clear();
    }
    return Delivered;
}

void TWirrelSnmpClient::CheckProbeSettings() const
{
    if (Version != SnmpV3) throw EWirrelException("the credential probe is SNMPv3 only");
    if (UserName.empty()) throw EWirrelException("the credential probe needs a user name");
    if (ProbeOid.empty()) throw EWirrelException("the credential probe needs an OID to ask for");
}

// Asks for ProbeOid with the given types and leaves AuthType and PrivType alone. An error status
// or an exception value also fails the probe, but with soErrorStatus, which shows that the
// credentials got through.
bool TWirrelSnmpClient::ProbeCredentials(TWirrelSnmpAuthType Auth, TWirrelSnmpPrivType Priv)
{
    CheckProbeSettings();
    SetVarBinds({ProbeOid});
    if (!SendRequest(SnmpPduGet, Auth, Priv)) return false;
    if (FResponse.ErrorStatus == 0 && !FResponse.VarBinds.empty() && !IsExceptionValue(FResponse.VarBinds[0]))
        return true;
    FStatus = soErrorStatus;
    FStatusText = "authenticated, but the agent returned " + ErrorStatusName(FResponse.ErrorStatus);
    return false;
}

// Finds the weakest level that works and is allowed by RequiredLevel: no security, then a hash,
// then a cipher. A type the caller has set is the only candidate for its stage. On success the
// client keeps the types found; on failure or an exception the earlier ones return.
bool TWirrelSnmpClient::ProbeAlgorithms(TSnmpProbeResult& Result)
{
    Result = TSnmpProbeResult();
    CheckProbeSettings();
    const TWirrelSnmpAuthType SavedAuth = AuthType;
    const TWirrelSnmpPrivType SavedPriv = PrivType;
    auto Found = [&](TWirrelSnmpAuthType a, TWirrelSnmpPrivType p) {
        Result.Found = true;
        Result.AuthType = AuthType = a;
        Result.PrivType = PrivType = p;
        return true;
    };
    auto Probe = [&](TWirrelSnmpAuthType a, TWirrelSnmpPrivType p) {
        // Waits between probes, not before the first.
        if (Result.Probes > 0) Pause(ProbeDelay);
        ++Result.Probes;
        return ProbeCredentials(a, p);
    };
    auto Search = [&]() -> bool {
        if (FEngineId.empty() && !Discover()) return false;
        if (RequiredLevel == 0 && Probe(satNone, sptNone)) return Found(satNone, sptNone);
        if (AuthPassword.empty()) return false;
        std::vector<TWirrelSnmpAuthType> AuthCandidates;
        if (SavedAuth != satNone)
            AuthCandidates = {SavedAuth};
        else
            AuthCandidates = {satSha256, satSha512, satSha1, satMd5, satSha384, satSha224};
        TWirrelSnmpAuthType Chosen = satNone;
        for (TWirrelSnmpAuthType a : AuthCandidates) {
            if (Probe(a, sptNone)) {
                if (RequiredLevel != 2) return Found(a, sptNone);
                Chosen = a;
                break;
            }
            // A silent agent or an unknown user would fail the same way with another hash, so the
            // search ends.
            if (FStatus == soTimeout || FStatus == soTransportError || FStatus == soUnknownUser ||
                FStatus == soCancelled)
                return false;
            // Only a wrong digest points to another hash. Other failures, such as an error status,
            // suggest that this one was accepted, so the search moves on to privacy with it.
            if (FStatus == soWrongDigest) continue;
            Chosen = a;
            break;
        }
        if (Chosen == satNone) return false;
        if (PrivPassword.empty()) {
            FStatusText = platform::Format("authentication is %s, but no privacy passphrase was given to find the "
                                           "privacy algorithm with",
                                           AuthTypeText(Chosen));
            return false;
        }
        std::vector<TWirrelSnmpPrivType> PrivCandidates;
        if (SavedPriv != sptNone)
            PrivCandidates = {SavedPriv};
        else
            PrivCandidates = {sptAes128, sptAes256Cisco, sptAes256, sptAes192Cisco, sptAes192, sptDes, spt3Des};
        for (TWirrelSnmpPrivType p : PrivCandidates) {
            if (Probe(Chosen, p)) return Found(Chosen, p);
            // Unlike in the hash loop, a timeout does not end the search here; the next cipher is
            // still tried.
            if (FStatus == soCancelled) return false;
        }
        return false;
    };
    try {
        if (Search()) return true;
    } catch (...) {
        AuthType = SavedAuth;
        PrivType = SavedPriv;
        throw;
    }
    AuthType = SavedAuth;
    PrivType = SavedPriv;
    return false;
}

} // namespace wirrel

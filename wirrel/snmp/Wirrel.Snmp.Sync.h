#pragma once
// A synchronous SNMP manager for one agent: Get, GetNext and GetBulk over UDP with versions 1, 2c
// and 3, repeated lost requests, SNMPv3 engine discovery and keys, table walks that adapt their
// GetBulk size, and a search for the SNMPv3 algorithms an agent accepts. One thread at a time.

#include "Wirrel.Snmp.Usm.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wirrel {

struct TSnmpProbeResult {
    bool Found = false;
    TWirrelSnmpAuthType AuthType = satNone;
    TWirrelSnmpPrivType PrivType = sptNone;
    int32_t Probes = 0;
};

// (context, column index, varbind) -> false stops the walk.
using TSnmpWalkHandler = std::function<bool(void* Context, int32_t Column, const TWirrelSnmpVarBind& VarBind)>;

class TWirrelSnmpClient {
public:
    TWirrelSnmpClient();
    virtual ~TWirrelSnmpClient();
    TWirrelSnmpClient(const TWirrelSnmpClient&) = delete;
    TWirrelSnmpClient& operator=(const TWirrelSnmpClient&) = delete;

    void SetHost(const std::string& Host);
    const std::string& Host() const { return FHost; }
    void SetMaxRepetitions(int32_t N);
    int32_t MaxRepetitions() const { return FMaxRepetitions; }
    void ResetAgentState();

    bool Get(const std::vector<std::string>& Oids);
    const TWirrelSnmpVarBindArray& ResponseVarBinds() const { return FResponse.VarBinds; }
    int32_t ResponseErrorStatus() const { return FResponse.ErrorStatus; }
    int32_t Walk(const std::vector<std::string>& Roots, const TSnmpWalkHandler& Handler, void* Context);
    bool ProbeCredentials(TWirrelSnmpAuthType AuthType, TWirrelSnmpPrivType PrivType);
    bool ProbeAlgorithms(TSnmpProbeResult& Result);

    TWirrelSnmpOutcome Status() const { return FStatus; }
    const std::string& StatusText() const { return FStatusText; }
    const std::string& ReportOid() const { return FReportOid; }
    bool Authenticated() const { return FAuthenticated; }
    bool AgentAnswered() const { return FAgentAnswered; }
    const TSnmpBytes& EngineId() const { return FEngineId; }
    int32_t EngineBoots() const { return FEngineBoots; }
    int32_t BulkSize() const { return FBulkSize; }
    bool BulkSettled() const { return FBulkSettled; }

    uint16_t Port = 161;
    uint8_t Version = SnmpV2c;
    std::string Community = "public";
    std::string UserName;
    TWirrelSnmpAuthType AuthType = satNone;
    std::string AuthPassword;
    TWirrelSnmpPrivType PrivType = sptNone;
    std::string PrivPassword;
    std::string ContextName;
    TSnmpBytes ContextEngineId;
    int32_t Timeout = 2000;
    // An agent can answer with new rows for ever: a walk that delivers more rows, or more OID and
    // value bytes, than this fails with soWalkLimit.
    int32_t MaxWalkRows = 100000;
    int64_t MaxWalkBytes = 16 * 1024 * 1024;
    // However promptly each reply comes, an agent that paces its rows holds a walk for hours under
    // those bounds: a walk still running after this many milliseconds fails with soWalkDeadline,
    // its last wait cut short to end on time. 0 leaves walks without a deadline.
    int32_t WalkTimeout = 30000;
    // Asked before every datagram and at least every CancelPollMs while a reply is awaited: true
    // ends the request (a walk included) with soCancelled. Called on the requesting thread.
    std::function<bool()> CancelRequested;
    static constexpr int32_t CancelPollMs = 50;
    int32_t Attempts = 2;
    int32_t NonRepeaters = 0;
    int32_t ProbeDelay = 100;
    std::string ProbeOid = "1.3.6.1.2.1.1.3.0";
    uint8_t RequiredLevel = 0;

protected:
    // One datagram out; every datagram the agent's address sends back within Timeout goes into
    // the receive buffer and is offered to Accept (its length) until Accept takes one. False when
    // none was taken in time or the socket failed (then Status is soTransportError).
    virtual bool Transceive(const TSnmpBytes& Datagram, const std::function<bool(size_t Received)>& Accept);
    // Waits between two credential probes.
    virtual void Pause(int32_t Milliseconds);
    uint8_t* ReceiveBuffer() { return FReceiveBuffer.data(); }
    size_t ReceiveBufferSize() const { return FReceiveBuffer.size(); }

private:
    struct TWalkColumn {
        std::string Root;
        std::string Last;
        bool Finished = false;
    };

    void EnsureEndpoint();
    // Cancelled, or past the walk's deadline: Status says which.
    bool Interrupted();
    int32_t NextRequestId();
    bool Exchange(TWirrelSnmpMessage& Request, TWirrelSnmpAuthType Auth, TWirrelSnmpPrivType Priv);
    bool AcceptReply(size_t Length, int32_t MsgId, int32_t RequestId, TWirrelSnmpAuthType Auth,
                     TWirrelSnmpPrivType Priv);
    int32_t EstimatedEngineTime() const;
    bool Discover();
    void PrepareKeys(TWirrelSnmpAuthType Auth, TWirrelSnmpPrivType Priv);
    void DropLocalisedKeys();
    void FillSecurityHeader();
    bool SendRequest(uint8_t PduType, TWirrelSnmpAuthType Auth, TWirrelSnmpPrivType Priv);
    void SetVarBinds(const std::vector<std::string>& Oids);
    bool WalkStep(const std::vector<std::string>& Oids, int32_t& EndColumn);
    bool CheckStepResult(size_t OidCount, int32_t& EndColumn);
    void ShrinkBulk(int32_t NewSize, int32_t LastAsked);
    void CheckProbeSettings() const;

    std::string FHost;
    TEndpoint FEndpoint;
    bool FResolved = false;
    int32_t FMaxRepetitions = 25;
    int32_t FStepRepetitions = 0; // the max-repetitions of a walk's GetBulk, 0 outside walks
    uint64_t FWalkDeadline = 0; // tick count a running walk must end by, 0 outside walks
    int32_t FWalkDelivered = 0;
    TWirrelSnmpMessage FRequest;
    TWirrelSnmpMessage FResponse;
    TSnmpBytes FReceiveBuffer;
    uint64_t FSaltCounter = 0;
    uint64_t FRequestIdState = 0;
    TSnmpBytes FEngineId;
    int32_t FEngineBoots = 0;
    int32_t FEngineTime = 0;
    uint64_t FTimeLearnedAt = 0;
    // Key cache: master keys with what they came from, localised keys with what they belong to.
    TSnmpBytes FAuthMaster, FPrivMaster;
    std::string FAuthMasterPassword, FPrivMasterPassword;
    TWirrelSnmpAuthType FAuthMasterType = satNone, FPrivMasterType = satNone;
    TWirrelSnmpUsmKeys FKeys;
    TSnmpBytes FKeysEngineId;
    int32_t FBulkSize = 25;
    bool FBulkSettled = false;
    bool FAgentAnswered = false;
    TWirrelSnmpOutcome FStatus = soOk;
    std::string FStatusText;
    std::string FReportOid;
    bool FAuthenticated = false;
};

} // namespace wirrel

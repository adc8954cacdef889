/*
 * Reads the traffic counters of one network interface from an SNMP agent, finding the interface by
 * its description and remembering its index and counter width between calls. SetCommInfo stores
 * the connection settings, and each operation first passes them to the one client through
 * ApplyCommInfo. ReadCounters checks the remembered index against the description in every reading
 * and searches again when they no longer match. Algorithms still set to Auto must go through
 * ProbeAlgorithms first, since the other operations throw on them. Network failures come back as
 * false.
 */
#include "Core.Snmp.h"

#include "Rtl.Clock.h"
#include "Rtl.Exception.h"

namespace tallyra {

using namespace wirrel;

namespace {

// The interface OIDs are table columns and need an interface index at the end: for index 3 the
// received bytes are read at 1.3.6.1.2.1.2.2.1.10.3.
const char* const OidIfDescr = "1.3.6.1.2.1.2.2.1.2";
const char* const OidIfOperStatus = "1.3.6.1.2.1.2.2.1.8";
// Received bytes, sent bytes, received packets, sent packets.
const char* const Counters32[4] = {"1.3.6.1.2.1.2.2.1.10", "1.3.6.1.2.1.2.2.1.16", "1.3.6.1.2.1.2.2.1.11",
                                   "1.3.6.1.2.1.2.2.1.17"};
// The order must match Counters32, because ReadOnce picks one of the two arrays and then relies on
// the positions alone.
const char* const Counters64[4] = {"1.3.6.1.2.1.31.1.1.1.6", "1.3.6.1.2.1.31.1.1.1.10", "1.3.6.1.2.1.31.1.1.1.7",
                                   "1.3.6.1.2.1.31.1.1.1.11"};
// The system values are single objects, so their OIDs already end in the instance .0 and can be
// requested as they are.
const char* const OidSysName = "1.3.6.1.2.1.1.5.0";
const char* const OidSysDescr = "1.3.6.1.2.1.1.1.0";
const char* const OidSysContact = "1.3.6.1.2.1.1.4.0";
const char* const OidSysLocation = "1.3.6.1.2.1.1.6.0";

constexpr uint64_t Retry64Ms = 600000;

// The position in a table is the number that a configuration stores, so reordering entries would
// change the meaning of stored configurations. The sizes 6 and 7 are repeated in the conversion
// functions below.
const TWirrelSnmpAuthType AuthTable[] = {satMd5, satSha1, satSha256, satSha384, satSha512, satSha224};
const TWirrelSnmpPrivType PrivTable[] = {sptDes,         spt3Des,   sptAes128, sptAes192Cisco,
                                         sptAes256Cisco, sptAes192, sptAes256};

// Network failures become a false result; an interrupted socket and everything else pass.
template <class F> bool Guarded(F&& Body)
{
    try {
        return Body();
    } catch (const EWirrelInterrupted&) {
        throw;
    } catch (const EWirrelException&) {
        return false;
    }
}

} // namespace

bool TCommInfo::IsComplete() const
{
    switch (Version) {
    case 1:
    case 2:
        return !Community.empty();
    case 3:
        // Version 3 needs a user name at every level, even at level 0, which uses no password.
        if (UserName.empty()) return false;
        switch (SecLevel) {
        case 0:
            return true;
        case 1:
            return !AuthPass.empty();
        case 2:
            return !AuthPass.empty() && !PrivPass.empty();
        default:
            return false;
        }
    default:
        return false;
    }
}

bool TCommInfo::NeedsProbe() const
{
    // Auto counts only for an algorithm that the level uses: at level 1 an Auto privacy algorithm
    // needs no probe, and at level 0 neither does.
    return Version == 3 &&
           (((SecLevel == 1 || SecLevel == 2) && AuthAlg == AuthAlgAuto) || (SecLevel == 2 && PrivAlg == PrivAlgAuto));
}

TWirrelSnmpAuthType AuthAlgToType(uint8_t AuthAlg)
{
    // Numbers past the table give satNone, so 5 is the last that names an algorithm.
    return AuthAlg < 6 ? AuthTable[AuthAlg] : satNone;
}

TWirrelSnmpPrivType PrivAlgToType(uint8_t PrivAlg)
{
    return PrivAlg < 7 ? PrivTable[PrivAlg] : sptNone;
}

// AuthAlg is written only on a match; a type outside the table leaves the caller's value as it
// was.
bool AuthTypeToAlg(TWirrelSnmpAuthType Type, uint8_t& AuthAlg)
{
    for (uint8_t i = 0; i < 6; ++i)
        if (AuthTable[i] == Type) {
            AuthAlg = i;
            return true;
        }
    return false;
}

bool PrivTypeToAlg(TWirrelSnmpPrivType Type, uint8_t& PrivAlg)
{
    for (uint8_t i = 0; i < 7; ++i)
        if (PrivTable[i] == Type) {
            PrivAlg = i;
            return true;
        }
    return false;
}

TSnmpQuery::TSnmpQuery() : TSnmpQuery(std::make_unique<TWirrelSnmpClient>()) {}

TSnmpQuery::TSnmpQuery(std::unique_ptr<TWirrelSnmpClient> Client) : FClient(std::move(Client))
{
    FClient->SetMaxRepetitions(50);
}

TSnmpQuery::~TSnmpQuery() = default;

void TSnmpQuery::SetCommInfo(const TCommInfo& Info)
{
    // The index belongs to the agent, so another host or version drops it. Changed credentials
    // keep it, and so does the repeated call with equal settings before each poll.
    if (Info.Host != FCommInfo.Host || Info.Version != FCommInfo.Version) FWanResolved = false;
    FCommInfo = Info;
}

void TSnmpQuery::ApplyCommInfo(bool AllowAuto)
{
    const TCommInfo& Info = FCommInfo;
    if (!AllowAuto && Info.NeedsProbe())
        throw platform::Exception("SNMPv3 algorithms are still set to Auto; ProbeAlgorithms must resolve them first");
    TWirrelSnmpClient& C = *FClient;
    C.SetHost(Info.Host);
    // A single attempt with a short timeout keeps a silent router from holding up a source that is
    // polled every second.
    C.Timeout = 1000;
    C.Attempts = 1;
    // Any version other than 2 and 3 is sent as version 1.
    C.Version = Info.Version == 2 ? SnmpV2c : Info.Version == 3 ? SnmpV3 : SnmpV1;
    if (C.Version == SnmpV3) {
        C.AuthType = AuthAlgToType(Info.AuthAlg);
        C.PrivType = PrivAlgToType(Info.PrivAlg);
        // The client is reused, so each level also clears the types and passwords it does not
        // need; otherwise those of earlier settings would remain in it.
        switch (Info.SecLevel) {
        case 0:
            C.AuthType = satNone;
            C.PrivType = sptNone;
            C.AuthPassword.clear();
            C.PrivPassword.clear();
            break;
        case 1:
            C.PrivType = sptNone;
            C.AuthPassword = Info.AuthPass;
            C.PrivPassword.clear();
            break;
        default:
            C.AuthPassword = Info.AuthPass;
            C.PrivPassword = Info.PrivPass;
            break;
        }
        C.UserName = Info.UserName;
    } else {
        C.Community = Info.Community;
    }
}

bool TSnmpQuery::GetInterfaces(std::vector<std::string>& List)
{
    List.clear();
    ApplyCommInfo(false);
    FInterfaces.clear();
    FOperStatus.clear();
    return Guarded([&] {
        const int32_t Walked = FClient->Walk(
            {OidIfDescr, OidIfOperStatus},
            [this](void*, int32_t Column, const TWirrelSnmpVarBind& Vb) {
                // Returning true goes on with the walk, so a missing value skips one entry and not
                // the rest.
                if (IsExceptionValue(Vb)) return true;
                std::string Suffix;
                if (Column == 0 && OidSuffix(OidIfDescr, Vb.Oid, Suffix))
                    FInterfaces.push_back(TIfDescr{Suffix, VarBindAsText(Vb)});
                else if (Column == 1 && OidSuffix(OidIfOperStatus, Vb.Oid, Suffix))
                    FOperStatus[Suffix] = VarBindAsInt64(Vb, 0);
                return true;
            },
            nullptr);
        if (Walked < 0) return false;
        // The two columns are joined by index here, after the walk, and only status 1 (up) is
        // listed. With index 2 eth0 at status 1 and index 3 eth1 at status 2, List holds just
        // eth0. No interface up gives false.
        for (const TIfDescr& If : FInterfaces) {
            const auto Status = FOperStatus.find(If.Index);
            if (Status != FOperStatus.end() && Status->second == 1) List.push_back(If.Descr);
        }
        return !List.empty();
    });
}

bool TSnmpQuery::ReadOnce(const std::string& WanDescr, TDeviceSample& Sample, bool& RequestOk)
{
    const char* const* Columns = FUse64 ? Counters64 : Counters32;
    // The description travels in the same request as the counters, so it proves that they belong
    // to the wanted interface even if the agent has renumbered its interfaces.
    std::vector<std::string> Oids{std::string(OidIfDescr) + "." + FWanIndex};
    for (int i = 0; i < 4; ++i) Oids.push_back(std::string(Columns[i]) + "." + FWanIndex);
    // RequestOk tells the caller whether the agent answered at all; an answer that is then
    // rejected leaves it true with a false result.
    RequestOk = FClient->Get(Oids);
    if (!RequestOk || FClient->ResponseErrorStatus() != 0) return false;
    const TWirrelSnmpVarBindArray& Vbs = FClient->ResponseVarBinds();
    if (Vbs.size() != 5 || IsExceptionValue(Vbs[0]) || VarBindAsText(Vbs[0]) != WanDescr) return false;
    auto Valid = [this](const TWirrelSnmpVarBind& Vb) {
        // A 64-bit reading must carry the Counter64 type, so an agent that answers with something
        // else is not taken as supporting it.
        return !IsExceptionValue(Vb) && (!FUse64 || Vb.Tag == SnmpTagCounter64);
    };
    if (!Valid(Vbs[1]) || !Valid(Vbs[2])) return false;
    Sample = MakeDeviceSample(FUse64 ? ck64Bit : ck32Bit, VarBindAsUInt64(Vbs[1], 0), VarBindAsUInt64(Vbs[2], 0));
    // Missing packet counts do not fail the reading; both are needed, or neither is reported.
    Sample.HasPackets = Valid(Vbs[3]) && Valid(Vbs[4]);
    if (Sample.HasPackets) {
        Sample.PacketsIn = VarBindAsUInt64(Vbs[3], 0);
        Sample.PacketsOut = VarBindAsUInt64(Vbs[4], 0);
    }
    return true;
}

bool TSnmpQuery::ReadBothWidths(const std::string& WanDescr, TDeviceSample& Sample, bool& RequestOk)
{
    // The time is set before the attempt, so after falling back to 32 bits at tick 1000000 the
    // wide counters are tried again from 1600000 on.
    FNext64Try = platform::GetTickCount64Ms() + Retry64Ms;
    // SNMPv1 has no Counter64 type, so only the 32-bit counters are read there.
    if (FClient->Version != SnmpV1) {
        FUse64 = true;
        if (ReadOnce(WanDescr, Sample, RequestOk)) return true;
    }
    FUse64 = false;
    return ReadOnce(WanDescr, Sample, RequestOk);
}

bool TSnmpQuery::ResolveWan(const std::string& WanDescr)
{
    FWanName = WanDescr;
    // Cleared first, so that a failed search cannot leave the old index in use.
    FWanIndex.clear();
    const int32_t Walked = FClient->Walk(
        {OidIfDescr},
        [this](void*, int32_t, const TWirrelSnmpVarBind& Vb) {
            std::string Suffix;
            if (!IsExceptionValue(Vb) && VarBindAsText(Vb) == FWanName && OidSuffix(OidIfDescr, Vb.Oid, Suffix)) {
                FWanIndex = Suffix;
                // Returning false ends the walk at the first match; of several interfaces with the
                // same description, the first one found is used.
                return false;
            }
            return true;
        },
        nullptr);
    return Walked >= 0 && !FWanIndex.empty();
}

bool TSnmpQuery::ReadCounters(const std::string& WanDescr, TDeviceSample& Sample)
{
    Sample = TDeviceSample();
    ApplyCommInfo(false);
    return Guarded([&] {
        bool RequestOk = false;
        if (FWanResolved) {
            // Once 64-bit counters work, they stay in use without trying both widths. With 32-bit
            // ones, the other width is tried only when FNext64Try is reached.
            const bool OneWidth = FUse64 || FClient->Version == SnmpV1 || platform::GetTickCount64Ms() < FNext64Try;
            if (OneWidth ? ReadOnce(WanDescr, Sample, RequestOk) : ReadBothWidths(WanDescr, Sample, RequestOk))
                return true;
            // No answer says nothing about the index, so it is kept and a short outage costs no
            // new walk. An answer that does not fit leads to a new search below.
            if (!RequestOk) return false;
            FWanResolved = false;
        }
        if (!ResolveWan(WanDescr)) return false;
        // The index counts as resolved only after a reading with it has worked; otherwise the next
        // call walks again.
        FWanResolved = ReadBothWidths(WanDescr, Sample, RequestOk);
        return FWanResolved;
    });
}

bool TSnmpQuery::GetSystemInfo(std::vector<std::string>& Texts)
{
    Texts.clear();
    ApplyCommInfo(false);
    return Guarded([&] {
        if (!FClient->Get({OidSysName, OidSysDescr, OidSysContact, OidSysLocation}) ||
            FClient->ResponseErrorStatus() != 0)
            return false;
        for (const TWirrelSnmpVarBind& Vb : FClient->ResponseVarBinds())
            if (Vb.Tag == SnmpTagOctetString && !Vb.Value.empty()) Texts.push_back(VarBindAsText(Vb));
        return true;
    });
}

bool TSnmpQuery::ProbeAlgorithms()
{
    if (!FCommInfo.NeedsProbe()) return true;
    ApplyCommInfo(true);
    // The level the user chose is set as the required one before the probe; the agent's remembered
    // state is reset so that the probe starts afresh.
    FClient->RequiredLevel = FCommInfo.SecLevel;
    FClient->ResetAgentState();
    return Guarded([&] {
        TSnmpProbeResult Result;
        if (!FClient->ProbeAlgorithms(Result)) return false;
        // The results are gathered in copies, so a type without a number in the tables leaves
        // FCommInfo unchanged. A result of none keeps the number already set.
        uint8_t AuthAlg = FCommInfo.AuthAlg, PrivAlg = FCommInfo.PrivAlg;
        if (Result.AuthType != satNone && !AuthTypeToAlg(Result.AuthType, AuthAlg)) return false;
        if (Result.PrivType != sptNone && !PrivTypeToAlg(Result.PrivType, PrivAlg)) return false;
        // The level follows from the types that were found, so it matches the algorithms stored
        // with it.
        FCommInfo.SecLevel = SecurityLevelOf(Result.AuthType, Result.PrivType);
        FCommInfo.AuthAlg = AuthAlg;
        FCommInfo.PrivAlg = PrivAlg;
        return true;
    });
}

} // namespace tallyra

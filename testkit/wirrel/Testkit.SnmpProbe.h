#pragma once
// Whether an SNMP agent on 127.0.0.1 answers yet: the readiness check of testkit::TSnmpdAgent for
// the tests that have the protocol library.

#include "Wirrel.Snmp.Sync.h"

#include <cstdint>
#include <string>

namespace testkit {

// One SNMPv2c get of sysName with that community, waiting 200 ms.
inline bool SnmpAgentAnswers(uint16_t Port, const std::string& Community)
{
    wirrel::TWirrelSnmpClient Client;
    Client.SetHost("127.0.0.1");
    Client.Port = Port;
    Client.Community = Community;
    Client.Timeout = 200;
    Client.Attempts = 1;
    return Client.Get({"1.3.6.1.2.1.1.5.0"});
}

} // namespace testkit

#pragma once
// A TLS client engine placed at one step of a handshake as the earlier steps would have left it:
// started, the suite chosen, made-up handshake secrets and a made-up server key. The handshake
// tests and the TLS fuzz target feed it the server's later messages.

#include "Wirrel.Tls.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace wirrel::test {

class TTlsClientAtStep : public TWirrelTlsClient {
public:
    TTlsClientAtStep(const std::string& ServerName, TWirrelTlsVersion V, uint16_t Code, TWirrelTlsHandshakeStep At)
        : TWirrelTlsClient(ServerName)
    {
        StartHandshake();
        if (!LookupCipherSuite(Code, V, SuiteInfo)) throw std::invalid_argument("the suite is not one of the version");
        Version = V;
        CipherSuite = Code;
        HandshakeStep = At;
        const size_t HashLen = size_t(TlsHashSize(SuiteInfo.Hash));
        ClientHandshakeSecret.assign(HashLen, 0xC1);
        ServerHandshakeSecret.assign(HashLen, 0x5E);
        MasterSecret.assign(V == tvTls13 ? HashLen : 48, 0x3A);
        ServerRandom.assign(32, 0x44);
        PeerKey = std::make_unique<TWirrelTlsPeerKey>();
        PeerKey->Kind = SuiteInfo.Authentication == kkEc ? kkEc : kkRsa;
        PeerKey->Modulus.assign(256, 0xC5);
        PeerKey->Exponent = {1, 0, 1};
        PeerKey->Curve = weP256;
        PeerKey->Point.assign(65, 4);
    }
};

} // namespace wirrel::test

#pragma once
// The HTTP client with "https" added through the TLS transport.

#include "Wirrel.Http.Sync.h"

namespace wirrel {

class TWirrelHttpsClient : public TWirrelHttpClient {
public:
    using TWirrelHttpClient::TWirrelHttpClient;

protected:
    std::unique_ptr<TWirrelStreamTransport> CreateTransport(const TWirrelUrl& Url) override;
};

} // namespace wirrel

#include "Wirrel.Http.Tls.h"

#include "Wirrel.Transport.Tls.h"

namespace wirrel {

std::unique_ptr<TWirrelStreamTransport> TWirrelHttpsClient::CreateTransport(const TWirrelUrl& Url)
{
    if (Url.Scheme != "https") return TWirrelHttpClient::CreateTransport(Url);
    // The handshake runs at the first write of the request, within the transport's time-out.
    std::unique_ptr<TWirrelTcpSocket> Socket = ConnectSocket(Url);
    return TlsGuarded([&] { return TWirrelTlsTransport::CreateOverSocket(std::move(Socket), Url.Host); });
}

} // namespace wirrel

/*
 * Forwards the transport calls straight to a TCP socket without buffering, and supplies the base
 * class's certificate lookup.
 */
#include "Wirrel.Transport.Sync.h"

namespace wirrel {

// The base count is 0, so no index can be valid; a subclass that reports certificates must
// override both.
std::vector<uint8_t> TWirrelStreamTransport::PeerCertificate(int32_t Index)
{
    throw platform::EArgumentOutOfRange("peer certificate index " + std::to_string(Index) + " is out of range");
}

TWirrelSocketTransport::TWirrelSocketTransport(std::unique_ptr<TWirrelTcpSocket> Socket) : FSocket(std::move(Socket))
{
    // Tests the member, since the parameter is already empty after the move.
    if (!FSocket) throw platform::EArgumentException("socket");
}

uint64_t TWirrelSocketTransport::Read(void* Buffer, uint64_t Count)
{
    return FSocket->Receive(Buffer, Count);
}

void TWirrelSocketTransport::Write(const void* Data, uint64_t Count)
{
    FSocket->Send(Data, Count);
}

void TWirrelSocketTransport::Close()
{
    FSocket->Close();
}

bool TWirrelSocketTransport::Connected()
{
    return FSocket->Connected();
}

void TWirrelSocketTransport::SetTimeout(int32_t Milliseconds)
{
    FSocket->SetTimeout(Milliseconds);
}

} // namespace wirrel

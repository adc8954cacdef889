// Server bytes that reach the TLS client. The first byte picks the entry point:
//   0  records fed to a started client, in pieces whose size the second byte sets
//   1  a certificate chain: DER blobs, each behind a two-byte length, validated and read for a key
//   2  one protected record opened under fixed keys of the suite the second byte picks
//   3  TLS 1.3 handshake records after the ServerHello, unprotected so the parsers are reached
//   4  TLS 1.2 handshake records from the ServerKeyExchange on, for the suite the second byte picks
// Whatever the input, the client ends failed or still waiting, never with an unchecked read.
#include "Wirrel.Tls.h"

#include "Testkit.TlsClientAtStep.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace wirrel;

namespace {

void Check(bool Condition)
{
    if (!Condition) std::abort();
}

void Feed(TWirrelTlsClient& Client, const uint8_t* Data, size_t Size, size_t Piece)
{
    for (size_t At = 0; At < Size; At += Piece) {
        const size_t N = Size - At < Piece ? Size - At : Piece;
        if (Client.ProcessInput(Data + At, int32_t(N)) == irFailed) {
            Check(Client.State() == tcsFailed && !Client.FailureMessage().empty());
            break;
        }
    }
    uint8_t Out[4096];
    while (Client.ReadOutput(Out, sizeof Out, 0, sizeof Out) > 0) {}
    Check(Client.PendingOutputCount() == 0);
}

void Chain(const uint8_t* Data, size_t Size)
{
    std::vector<TBytes> Certificates;
    size_t At = 0;
    while (Size - At >= 2) {
        const size_t N = std::min<size_t>(size_t(Data[At]) << 8 | Data[At + 1], Size - At - 2);
        Certificates.emplace_back(Data + At + 2, Data + At + 2 + N);
        At += 2 + N;
    }
    if (Certificates.empty()) return;
    try {
        ValidateCertificateChain(Certificates, "localhost", {Certificates.back()}, 1700000000);
    } catch (const EWirrelTlsError& E) {
        Check(E.Alert == taBadCertificate);
    }
    try {
        TWirrelTlsPeerKey::FromCertificate(Certificates[0]);
    } catch (const platform::Exception&) {}
}

const uint16_t Suites[] = {0x1301, 0x1303, 0xC02F, 0xCCA8, 0x009E, 0xC013, 0x002F, 0x000A, 0xC027, 0xC024};

void Record(uint8_t Pick, const uint8_t* Data, size_t Size)
{
    const uint16_t Suite = Suites[Pick % std::size(Suites)];
    const TWirrelTlsVersion V = Suite >> 8 == 0x13 ? tvTls13 : Pick & 0x80 ? tvTls10 : tvTls12;
    TWirrelTlsCipherSuiteInfo S;
    if (!LookupCipherSuite(Suite, V, S)) return;
    TWirrelTlsRecordProtection P(V, S, TBytes(size_t(S.KeyLength), 7), TBytes(size_t(S.FixedIvLength), 8),
                                 TBytes(size_t(S.MacLength), 9));
    const TBytes Fragment(Data, Data + Size);
    uint8_t Inner = 0;
    try {
        const TBytes Plain =
            P.Unprotect(ctApplicationData, TlsWireVersion(V) == 0x0304 ? 0x0303 : TlsWireVersion(V), Fragment, Inner);
        Check(Plain.size() <= 16384 && Inner >= ctAlert && Inner <= ctApplicationData);
    } catch (const EWirrelTlsError&) {
        Check(P.Sequence == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 2) return 0;
    const uint8_t Pick = Data[1];
    switch (Data[0] % 5) {
    case 0: {
        TWirrelTlsClient Client("localhost");
        Client.StartHandshake();
        Feed(Client, Data + 2, Size - 2, Pick == 0 ? Size : Pick);
        break;
    }
    case 1:
        Chain(Data + 1, Size - 1);
        break;
    case 2:
        Record(Pick, Data + 2, Size - 2);
        break;
    case 3: {
        test::TTlsClientAtStep Client("localhost", tvTls13, Pick & 1 ? 0x1302 : 0x1301, hsEncryptedExtensions);
        Feed(Client, Data + 2, Size - 2, Size);
        break;
    }
    case 4: {
        const uint16_t Legacy[] = {0xC02F, 0xC02B, 0x009E, 0x009C};
        const uint16_t Suite = Legacy[Pick % 4];
        test::TTlsClientAtStep Client("localhost", tvTls12, Suite,
                                      Suite == 0x009C ? hsServerHelloDone : hsServerKeyExchange);
        Feed(Client, Data + 2, Size - 2, Size);
        break;
    }
    }
    return 0;
}

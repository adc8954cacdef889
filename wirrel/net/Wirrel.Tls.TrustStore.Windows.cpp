// The trusted roots of the platform's certificate store ("ROOT" of the current user, which
// includes the machine's roots).

#include "Wirrel.Tls.Keys.h"

#include <windows.h>
#include <wincrypt.h>

namespace wirrel {

std::vector<TBytes> LoadPlatformRootCertificates()
{
    std::vector<TBytes> Roots;
    HCERTSTORE Store = CertOpenSystemStoreW(0, L"ROOT");
    if (!Store) return Roots; // no store: nothing is trusted but the roots added by the program
    PCCERT_CONTEXT Cert = nullptr;
    while ((Cert = CertEnumCertificatesInStore(Store, Cert)) != nullptr)
        Roots.emplace_back(Cert->pbCertEncoded, Cert->pbCertEncoded + Cert->cbCertEncoded);
    // Closing a store cannot fail in a way that matters here.
    CertCloseStore(Store, 0);
    return Roots;
}

} // namespace wirrel

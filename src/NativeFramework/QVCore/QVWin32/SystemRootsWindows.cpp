/*
 * Copies the DER encodings of the Windows "ROOT" system store's certificates into byte vectors
 * that the caller owns.
 */
#include "QVWin32/SystemRoots.h"

#include <windows.h>

#include <wincrypt.h>

namespace QVWin32
{

std::optional<std::vector<std::vector<std::uint8_t>>> GetSystemRootCertificates()
{
    // CertOpenSystemStore's "ROOT" is the user's view: the machine's roots and the user's own.
    std::vector<std::vector<std::uint8_t>> certificates;
    const HCERTSTORE store = ::CertOpenSystemStoreW(0, L"ROOT");
    if (store == nullptr)
    {
        // A store that fails to open yields an empty list, not nullopt.
        return certificates;
    }
    // Passing the previous context to CertEnumCertificatesInStore frees that context. The loop
    // therefore copies each encoding before moving on and holds no context when it ends.
    for (PCCERT_CONTEXT certificate = ::CertEnumCertificatesInStore(store, nullptr); certificate != nullptr;
         certificate = ::CertEnumCertificatesInStore(store, certificate))
    {
        certificates.emplace_back(certificate->pbCertEncoded,
                                  certificate->pbCertEncoded + certificate->cbCertEncoded);
    }
    ::CertCloseStore(store, 0);
    return certificates;
}

} // namespace QVWin32

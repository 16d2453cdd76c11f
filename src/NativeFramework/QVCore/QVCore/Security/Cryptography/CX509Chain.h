#pragma once

#include "QVCore/Security/Cryptography/CX509Certificate.h"

#include <memory>
#include <vector>

namespace QVCore::Security::Cryptography
{

// Builds a certificate's chain up to a root and checks it with the base chain policy: every
// signature valid, every certificate within its validity period now, no revocation check.
class CX509Chain
{
public:
    // Trusts the certificates of the "Root" store.
    CX509Chain();
    // Builds exclusively: the extra certificates may serve as intermediates, a root that is not
    // trusted is accepted, and so is a certificate whose usage does not match.
    explicit CX509Chain(std::vector<CX509Certificate> extraCertificates);
    // Trusts the certificates of the "Root" store; the intermediates only help to reach one, as
    // those a signed message carries do.
    static CX509Chain TrustingRoots(std::vector<CX509Certificate> intermediates);
    CX509Chain(CX509Chain&&) noexcept;
    CX509Chain& operator=(CX509Chain&&) noexcept;
    ~CX509Chain();

    // Whether the certificate chains as valid; an invalid chain is false, not an exception. A
    // moved-from chain raises CInvalidOperationException; a failure of the chain engine
    // CWin32Exception.
    bool Build(const CX509Certificate& certificate);
    // The certificates of the last build, the given one first.
    const std::vector<CX509Certificate>& GetChainElements() const;

private:
    bool BuildExclusive(const CX509Certificate& certificate);

    class impl;
    std::unique_ptr<impl> impl_;
};

} // namespace QVCore::Security::Cryptography

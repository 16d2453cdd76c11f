#pragma once

#include <cstdint>
#include <vector>

namespace QVCatalogAuthoring
{

// Who signs a catalog: its certificate goes into the package's XML signature part and into the
// PKCS #7 message, its RSA key signs the signature manifest. The writer asks for nothing else, so a
// key may live in files, in memory or behind another interface.
class ICatalogSigner
{
public:
    virtual ~ICatalogSigner() = default;

    // The signer's X.509 certificate, DER.
    virtual const std::vector<std::uint8_t>& CertificateDer() const = 0;

    // RSA PKCS #1 v1.5 signature of data with the named digest ("SHA1", "SHA256").
    virtual std::vector<std::uint8_t> Sign(const std::vector<std::uint8_t>& data,
                                           const char* digest) const = 0;

    // An attached CMS SignedData (DER) of content, signed with SHA-256, that carries the signer's
    // certificate.
    virtual std::vector<std::uint8_t> SignCms(const std::vector<std::uint8_t>& content) const = 0;

protected:
    ICatalogSigner() = default;
    ICatalogSigner(const ICatalogSigner&) = default;
    ICatalogSigner& operator=(const ICatalogSigner&) = default;
};

} // namespace QVCatalogAuthoring

#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <vector>

namespace QVCatalogAuthoring
{

// The two signatures a catalog signer makes, over OpenSSL key and certificate handles (borrowed,
// not taken). Failures raise std::runtime_error with OpenSSL's reason.

// RSA PKCS #1 v1.5 signature of data with the named digest ("SHA1", "SHA256").
std::vector<std::uint8_t> SignRsaPkcs1(EVP_PKEY* key, const std::vector<std::uint8_t>& data,
                                       const char* digest);

// An attached CMS SignedData (DER) of content, signed by certificate's key with SHA-256, carrying
// exactly the certificates listed in carried (in that order).
std::vector<std::uint8_t> SignCms(const std::vector<std::uint8_t>& content, X509* certificate, EVP_PKEY* key,
                                  const std::vector<X509*>& carried);

} // namespace QVCatalogAuthoring

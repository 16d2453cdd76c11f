#pragma once

#include "QVCatalogAuthoring/ICatalogSigner.h"

#include <openssl/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace QVTest
{

// One key pair and its certificate, also written as PEM files for the openssl command line. It signs
// catalogs as any catalog signer does.
struct CTestIdentity : QVCatalogAuthoring::ICatalogSigner
{
    std::shared_ptr<EVP_PKEY> key;
    std::shared_ptr<X509> certificate;
    std::vector<std::uint8_t> certificateDer;
    std::filesystem::path certificatePem;
    std::filesystem::path keyPem;

    const std::vector<std::uint8_t>& CertificateDer() const override { return certificateDer; }
    // RSA PKCS #1 v1.5 signature of data with the named digest ("SHA1", "SHA256").
    std::vector<std::uint8_t> Sign(const std::vector<std::uint8_t>& data, const char* digest) const override;
    // CTestPki::SignCms carrying this identity's certificate.
    std::vector<std::uint8_t> SignCms(const std::vector<std::uint8_t>& content) const override;
};

// Test keys and certificates, made afresh with OpenSSL whenever a test program needs them, so no
// private key is ever kept in the repository. RSA 2048 keys, SHA-256 signatures.
class CTestPki
{
public:
    // Writes the PEM files into folder, which must outlive the object.
    explicit CTestPki(const std::filesystem::path& folder);

    // One set per test program, in a temporary folder removed at exit (key generation is slow).
    static const CTestPki& Shared();

    const CTestIdentity& Ca() const { return ca_; }               // self-signed root CA
    const CTestIdentity& Signer() const { return signer_; }       // end entity issued by Ca
    const CTestIdentity& Unrelated() const { return unrelated_; } // self-signed, its own key
    const CTestIdentity& Expired() const { return expired_; }     // self-signed, expired yesterday
    const std::filesystem::path& Folder() const { return folder_; }

    // Writes the certificates' PEM into one file (a trust store for QV_TRUSTED_ROOTS).
    std::filesystem::path WriteBundle(const std::string& name,
                                      const std::vector<const CTestIdentity*>& members) const;

    // An attached CMS SignedData (DER) of content, signed by signer with SHA-256, carrying exactly
    // the certificates listed in carried (in that order).
    static std::vector<std::uint8_t> SignCms(const std::vector<std::uint8_t>& content,
                                             const CTestIdentity& signer,
                                             const std::vector<const CTestIdentity*>& carried);

private:
    std::filesystem::path folder_;
    CTestIdentity ca_;
    CTestIdentity signer_;
    CTestIdentity unrelated_;
    CTestIdentity expired_;
};

} // namespace QVTest

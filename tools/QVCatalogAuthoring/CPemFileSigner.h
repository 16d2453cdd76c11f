#pragma once

#include "QVCatalogAuthoring/ICatalogSigner.h"

#include <filesystem>
#include <memory>

namespace QVCatalogAuthoring
{

// A catalog signer over a PEM certificate and its unencrypted PEM private key, read once when made.
class CPemFileSigner : public ICatalogSigner
{
public:
    // std::runtime_error naming the file that cannot be read, or the key that does not belong to
    // the certificate.
    CPemFileSigner(const std::filesystem::path& certificatePem, const std::filesystem::path& keyPem);
    CPemFileSigner(CPemFileSigner&&) noexcept;
    CPemFileSigner& operator=(CPemFileSigner&&) noexcept;
    ~CPemFileSigner() override;

    const std::vector<std::uint8_t>& CertificateDer() const override;
    std::vector<std::uint8_t> Sign(const std::vector<std::uint8_t>& data, const char* digest) const override;
    std::vector<std::uint8_t> SignCms(const std::vector<std::uint8_t>& content) const override;

private:
    class impl;
    std::unique_ptr<impl> impl_;
};

} // namespace QVCatalogAuthoring

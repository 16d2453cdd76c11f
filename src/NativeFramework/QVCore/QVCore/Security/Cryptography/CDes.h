#pragma once

#include "QVCore/Security/Cryptography/CSymmetricAlgorithm.h"

namespace QVCore::Security::Cryptography
{

// DES in CBC mode with standard block padding: 64-bit blocks and keys.
class CDes final : public CSymmetricAlgorithm
{
public:
    CDes();

    std::unique_ptr<ICryptoTransform> CreateDecryptor(const std::vector<std::uint8_t>& key,
                                                      const std::vector<std::uint8_t>& iv) override;
    using CSymmetricAlgorithm::CreateDecryptor;
    std::unique_ptr<ICryptoTransform> CreateEncryptor(const std::vector<std::uint8_t>& key,
                                                      const std::vector<std::uint8_t>& iv) override;
    using CSymmetricAlgorithm::CreateEncryptor;
    // Empty: CArgumentException "key"; not 8 bytes: the same with "Invalid key size".
    void SetKey(const std::vector<std::uint8_t>& key) override;
};

} // namespace QVCore::Security::Cryptography

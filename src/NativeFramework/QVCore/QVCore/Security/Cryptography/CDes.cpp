/*
 * Sets up the symmetric algorithm for DES with 64 for both sizes. Creates encryptors and
 * decryptors under the provider name DES, keyed from the given key and IV, and checks keys set
 * directly against the key size.
 */
#include "QVCore/Security/Cryptography/CDes.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/Security/Cryptography/CDecryptor.h"
#include "QVCore/Security/Cryptography/CEncryptor.h"

namespace QVCore::Security::Cryptography
{

namespace
{
constexpr std::uint64_t kDesBits = 64;
constexpr char16_t kDesAlgorithmName[] = u"DES";
} // namespace

CDes::CDes() : CSymmetricAlgorithm(kDesBits, kDesBits)
{
}

std::unique_ptr<ICryptoTransform> CDes::CreateDecryptor(const std::vector<std::uint8_t>& key,
                                                        const std::vector<std::uint8_t>& iv)
{
    // GetBlockSize supplies the bits the transform checks against the cipher's block. A key or IV
    // that is not 8 bytes is rejected there.
    return std::make_unique<CDecryptor>(kDesAlgorithmName, key, iv, GetBlockSize());
}

std::unique_ptr<ICryptoTransform> CDes::CreateEncryptor(const std::vector<std::uint8_t>& key,
                                                        const std::vector<std::uint8_t>& iv)
{
    return std::make_unique<CEncryptor>(kDesAlgorithmName, key, iv, GetBlockSize());
}

void CDes::SetKey(const std::vector<std::uint8_t>& key)
{
    constexpr const char16_t* site = u"QVCore::Security::Cryptography::CDes::SetKey";
    if (key.empty())
    {
        throw CArgumentException(u"key", std::nullopt, QV_SITE(site));
    }
    // Sizes are compared in bits: an 8-byte key gives 64.
    if (key.size() * 8 != GetKeySize())
    {
        throw CArgumentException(u"key", u"Invalid key size", QV_SITE(site));
    }
    StoreKey(key);
}

} // namespace QVCore::Security::Cryptography

/*
 * Holds a block cipher's block and key sizes in bits and its key and IV bytes, creating missing
 * values from the random generator. GetKey and GetIV generate them on first request through the
 * virtual GenerateKey and GenerateIV, which go through SetKey and SetIV. A derived class's key
 * checks therefore apply to generated keys too. The parameterless Create methods hand these values
 * to the derived factories.
 */
#include "QVCore/Security/Cryptography/CSymmetricAlgorithm.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/Security/Cryptography/CRandomNumberGenerator.h"

namespace QVCore::Security::Cryptography
{

namespace
{
std::vector<std::uint8_t> RandomBytes(std::uint64_t bits)
{
    // Sizes are in bits, so 256 bits gives 32 bytes; a size below 8 gives zero bytes, which
    // GetBytes rejects.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(bits / 8));
    CRandomNumberGenerator().GetBytes(bytes.data(), bytes.size());
    return bytes;
}
} // namespace

class CSymmetricAlgorithm::impl
{
public:
    std::uint64_t blockSize = 0;
    std::uint64_t keySize = 0;
    std::vector<std::uint8_t> key;
    std::vector<std::uint8_t> iv;
};

CSymmetricAlgorithm::CSymmetricAlgorithm(std::uint64_t blockSize, std::uint64_t keySize)
    : impl_(std::make_unique<impl>())
{
    impl_->blockSize = blockSize;
    impl_->keySize = keySize;
}

CSymmetricAlgorithm::~CSymmetricAlgorithm() = default;

void CSymmetricAlgorithm::GenerateIV()
{
    SetIV(RandomBytes(impl_->blockSize));
}

void CSymmetricAlgorithm::GenerateKey()
{
    SetKey(RandomBytes(impl_->keySize));
}

std::unique_ptr<ICryptoTransform> CSymmetricAlgorithm::CreateDecryptor()
{
    return CreateDecryptor(GetKey(), GetIV());
}

std::unique_ptr<ICryptoTransform> CSymmetricAlgorithm::CreateEncryptor()
{
    return CreateEncryptor(GetKey(), GetIV());
}

std::vector<std::uint8_t> CSymmetricAlgorithm::GetIV()
{
    if (impl_->iv.empty())
    {
        GenerateIV();
    }
    return impl_->iv;
}

void CSymmetricAlgorithm::SetIV(const std::vector<std::uint8_t>& iv)
{
    // The IV must be exactly one block long: a 128-bit block needs 16 bytes.
    if (iv.empty() || iv.size() != impl_->blockSize / 8)
    {
        throw CArgumentException(u"iv", std::nullopt,
                                 QV_SITE(u"QVCore::Security::Cryptography::CSymmetricAlgorithm::SetIV"));
    }
    impl_->iv = iv;
}

std::vector<std::uint8_t> CSymmetricAlgorithm::GetKey()
{
    if (impl_->key.empty())
    {
        GenerateKey();
    }
    return impl_->key;
}

void CSymmetricAlgorithm::StoreKey(const std::vector<std::uint8_t>& key)
{
    impl_->key = key;
    // A 16-byte key sets the key size to 128 bits, so GetKeySize follows the last stored key
    // rather than the constructor's value.
    impl_->keySize = key.size() * 8;
}

std::uint64_t CSymmetricAlgorithm::GetKeySize() const
{
    return impl_->keySize;
}

std::uint64_t CSymmetricAlgorithm::GetBlockSize() const
{
    return impl_->blockSize;
}

} // namespace QVCore::Security::Cryptography

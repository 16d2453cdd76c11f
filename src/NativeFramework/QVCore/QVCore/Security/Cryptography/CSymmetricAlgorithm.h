#pragma once

#include "QVCore/Security/Cryptography/ICryptoTransform.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QVCore::Security::Cryptography
{

// A block cipher's key and IV, and the factory of its transforms. Sizes are in bits. Key and IV
// are generated at random when asked for before being set. A transform keeps its own copies, so
// it may outlive the algorithm object.
class CSymmetricAlgorithm
{
public:
    CSymmetricAlgorithm(const CSymmetricAlgorithm&) = delete;
    CSymmetricAlgorithm& operator=(const CSymmetricAlgorithm&) = delete;
    virtual ~CSymmetricAlgorithm();

    virtual void GenerateIV();
    virtual void GenerateKey();
    virtual std::unique_ptr<ICryptoTransform> CreateDecryptor(const std::vector<std::uint8_t>& key,
                                                              const std::vector<std::uint8_t>& iv) = 0;
    virtual std::unique_ptr<ICryptoTransform> CreateDecryptor();
    virtual std::unique_ptr<ICryptoTransform> CreateEncryptor(const std::vector<std::uint8_t>& key,
                                                              const std::vector<std::uint8_t>& iv) = 0;
    virtual std::unique_ptr<ICryptoTransform> CreateEncryptor();
    virtual std::vector<std::uint8_t> GetIV();
    // Empty, or not one block long: CArgumentException "iv".
    virtual void SetIV(const std::vector<std::uint8_t>& iv);
    virtual std::vector<std::uint8_t> GetKey();
    virtual void SetKey(const std::vector<std::uint8_t>& key) = 0;
    virtual std::uint64_t GetKeySize() const;
    virtual std::uint64_t GetBlockSize() const;
    // Several blocks may be transformed one after another.
    virtual bool CanTransformMultipleBlocks() const { return true; }

protected:
    CSymmetricAlgorithm(std::uint64_t blockSize, std::uint64_t keySize);
    // Takes a key that SetKey has accepted; the key size follows its length.
    void StoreKey(const std::vector<std::uint8_t>& key);

private:
    class impl;
    std::unique_ptr<impl> impl_;
};

} // namespace QVCore::Security::Cryptography

#pragma once

#include "QVCore/Security/Cryptography/CCipherTransform.h"

namespace QVCore::Security::Cryptography
{

// Decrypts whole blocks. The last block received is held back until the next step, so a
// non-final step of n bytes returns n bytes except the first, which returns one block less; the
// final step strips the padding.
class CDecryptor final : public CCipherTransform
{
public:
    CDecryptor(std::u16string_view algorithmName, const std::vector<std::uint8_t>& key,
               const std::vector<std::uint8_t>& iv, std::uint64_t blockSize);

protected:
    void TransformBlockCore(std::vector<std::uint8_t>& output, const std::uint8_t* input, std::size_t count,
                            bool final) override;
};

} // namespace QVCore::Security::Cryptography

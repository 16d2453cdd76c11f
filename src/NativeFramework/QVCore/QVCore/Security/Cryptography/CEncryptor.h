#pragma once

#include "QVCore/Security/Cryptography/CCipherTransform.h"

namespace QVCore::Security::Cryptography
{

// Encrypts whole blocks; the final step takes any count and pads it to whole blocks (a count
// that is already a multiple gets one more block).
class CEncryptor final : public CCipherTransform
{
public:
    CEncryptor(std::u16string_view algorithmName, const std::vector<std::uint8_t>& key,
               const std::vector<std::uint8_t>& iv, std::uint64_t blockSize);

protected:
    void TransformBlockCore(std::vector<std::uint8_t>& output, const std::uint8_t* input, std::size_t count,
                            bool final) override;
};

} // namespace QVCore::Security::Cryptography

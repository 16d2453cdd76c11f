/*
 * Drives the shared cipher as a decryptor. Each step checks its input and runs it through Update;
 * the final step also lets Finish check and strip the padding.
 */
#include "QVCore/Security/Cryptography/CDecryptor.h"

namespace QVCore::Security::Cryptography
{

CDecryptor::CDecryptor(std::u16string_view algorithmName, const std::vector<std::uint8_t>& key,
                       const std::vector<std::uint8_t>& iv, std::uint64_t blockSize)
    : CCipherTransform(algorithmName, key, iv, blockSize, false)
{
}

void CDecryptor::TransformBlockCore(std::vector<std::uint8_t>& output, const std::uint8_t* input,
                                    std::size_t count, bool final)
{
    constexpr const char16_t* site = u"QVCore::Security::Cryptography::CDecryptor::TransformBlockCore";
    // final allows an empty last step, which only flushes the block held back.
    CheckInput(input, count, final, site);
    // The cipher holds the last block back itself, with the padding check reserved for Finish.
    output.resize(count + GetInputBlockSize());
    std::size_t produced = Update(output.data(), input, count, site);
    if (final)
    {
        produced += Finish(output.data() + produced, site);
    }
    // Trims to the bytes produced. With an 8-byte block, a first non-final step of 16 bytes yields
    // 8.
    output.resize(produced);
}

} // namespace QVCore::Security::Cryptography

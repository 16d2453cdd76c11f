/*
 * Drives the shared cipher as an encryptor. Non-final steps take a nonzero whole number of blocks;
 * the final step takes any count and pads it.
 */
#include "QVCore/Security/Cryptography/CEncryptor.h"

namespace QVCore::Security::Cryptography
{

CEncryptor::CEncryptor(std::u16string_view algorithmName, const std::vector<std::uint8_t>& key,
                       const std::vector<std::uint8_t>& iv, std::uint64_t blockSize)
    : CCipherTransform(algorithmName, key, iv, blockSize, true)
{
}

void CEncryptor::TransformBlockCore(std::vector<std::uint8_t>& output, const std::uint8_t* input,
                                    std::size_t count, bool final)
{
    constexpr const char16_t* site = u"QVCore::Security::Cryptography::CEncryptor::TransformBlockCore";
    const std::size_t block = GetInputBlockSize();
    if (!final)
    {
        CheckInput(input, count, false, site);
    }
    else if (input == nullptr)
    {
        // A final step takes any count, so only the null check applies.
        CheckInput(input, count, true, site);
    }
    // Room for count plus one block covers the padding. With an 8-byte block, a final 5 bytes
    // yield 8, and a final 0 bytes yield one full padding block of 8.
    output.resize(count + block);
    std::size_t produced = Update(output.data(), input, count, site);
    if (final)
    {
        produced += Finish(output.data() + produced, site);
    }
    output.resize(produced);
}

} // namespace QVCore::Security::Cryptography

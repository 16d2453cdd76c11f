#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QVCore::Security::Cryptography
{

// A block transform (encryption or decryption) that a crypto stream runs data through. The
// output vector is resized to what the step produced; a caller that reuses one vector keeps its
// capacity from call to call.
class ICryptoTransform
{
public:
    virtual ~ICryptoTransform() = default;
    // Bytes per block: every non-final step takes whole blocks.
    virtual std::size_t GetInputBlockSize() const = 0;
    virtual void TransformBlock(std::vector<std::uint8_t>& output, const std::uint8_t* input,
                                std::size_t count) = 0;
    // Ends the message; the transform is then ready for a new one.
    virtual void TransformFinalBlock(std::vector<std::uint8_t>& output, const std::uint8_t* input,
                                     std::size_t count) = 0;

protected:
    virtual void TransformBlockCore(std::vector<std::uint8_t>& output, const std::uint8_t* input,
                                    std::size_t count, bool final) = 0;
};

} // namespace QVCore::Security::Cryptography

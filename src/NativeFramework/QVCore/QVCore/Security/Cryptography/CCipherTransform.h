#pragma once

#include "QVCore/Security/Cryptography/ICryptoTransform.h"

#include <memory>
#include <string_view>

namespace QVCore::Security::Cryptography
{

// A block cipher in CBC mode with standard block padding, keyed once at creation. The chaining
// value carries over from one step to the next and goes back to the initial IV after every final
// step, so one transform can run several messages. Holds its own copies of key and IV.
class CCipherTransform : public ICryptoTransform
{
public:
    CCipherTransform(const CCipherTransform&) = delete;
    CCipherTransform& operator=(const CCipherTransform&) = delete;
    ~CCipherTransform() override;

    std::size_t GetInputBlockSize() const override;
    void TransformBlock(std::vector<std::uint8_t>& output, const std::uint8_t* input,
                        std::size_t count) override;
    void TransformFinalBlock(std::vector<std::uint8_t>& output, const std::uint8_t* input,
                             std::size_t count) override;

protected:
    // algorithmName is the provider name ("DES"); blockSize is in bits. An unknown algorithm
    // raises CWin32Exception StatusNotFound, a key or IV of the wrong length StatusInvalidParameter.
    CCipherTransform(std::u16string_view algorithmName, const std::vector<std::uint8_t>& key,
                     const std::vector<std::uint8_t>& iv, std::uint64_t blockSize, bool encrypt);

    // Runs count bytes through the cipher into output (which has room for count plus one block)
    // and returns the number of bytes produced. A decrypting cipher keeps the last block back
    // until the next step, so that only the final step sees the padding block.
    std::size_t Update(std::uint8_t* output, const std::uint8_t* input, std::size_t count,
                       const char16_t* site);
    // Ends the message: writes what is left (adding or checking the padding) and restarts the
    // chain from the initial IV, also when it fails. A padding failure raises StatusDataError.
    std::size_t Finish(std::uint8_t* output, const char16_t* site);

    // The "inputBuffer" and "inputBufferSize" checks of both directions.
    void CheckInput(const std::uint8_t* input, std::size_t count, bool allowEmpty,
                    const char16_t* site) const;

private:
    class impl;
    std::unique_ptr<impl> impl_;
};

} // namespace QVCore::Security::Cryptography

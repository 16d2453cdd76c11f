#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace QVCore::Security::Cryptography
{

inline constexpr std::u16string_view Sha1AlgorithmName = u"SHA1";
inline constexpr std::u16string_view Sha256AlgorithmName = u"SHA256";

// A message digest. One object hashes exactly one message: fresh, then hashing, then finalised;
// a new message needs a new object.
class CHashAlgorithm
{
public:
    // Opens the algorithm by its provider name ("SHA1", "SHA256"). An unknown name raises
    // CWin32Exception StatusNotFound.
    explicit CHashAlgorithm(std::u16string_view algorithmName);
    CHashAlgorithm(const CHashAlgorithm&) = delete;
    CHashAlgorithm& operator=(const CHashAlgorithm&) = delete;
    virtual ~CHashAlgorithm();

    // Several blocks may be hashed one after another.
    virtual bool CanTransformMultipleBlocks() const { return true; }
    // Hashes count bytes; output is emptied, as a hash passes nothing through. A null input raises
    // CArgumentNullException "inputBuffer" (even for a count of 0).
    virtual void TransformBlock(std::vector<std::uint8_t>& output, const std::uint8_t* input,
                                std::size_t count);
    // Hashes the last bytes (a null input or a count of 0 hashes nothing), finalises and puts the
    // digest in output.
    virtual void TransformFinalBlock(std::vector<std::uint8_t>& output, const std::uint8_t* input,
                                     std::size_t count);

    // Finalises and returns the digest; "The digest is already finalized" the second time.
    std::vector<std::uint8_t> GetDigest();
    // The digest length in bytes (20 for SHA-1, 32 for SHA-256).
    std::size_t GetDigestSize() const;

private:
    void HashCore(const std::uint8_t* input, std::size_t count);

    class impl;
    std::unique_ptr<impl> impl_;
};

} // namespace QVCore::Security::Cryptography

#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace QVCore::IO
{
class CStream;
}

namespace crypto
{

// Takes an encoded part positioned at its header and returns a stream that yields the decoded
// content: the header is parsed, the rest is decrypted (DES-CBC) and inflated (raw deflate) while
// it is read. A null stream: "Stream cannot be empty" for "encoded".
std::unique_ptr<QVCore::IO::CStream> DecodeAndExpand(std::unique_ptr<QVCore::IO::CStream> encoded);

// Writes the header to `output` and returns the stream to write the content into; closing it
// completes the encoding. `version` is the 16-byte version entry. A non-empty `key` (8 bytes) is
// used as both key and IV; an empty one means a random key and a random IV.
std::unique_ptr<QVCore::IO::CStream> CompressAndEncode(std::unique_ptr<QVCore::IO::CStream> output,
                                                       const std::vector<std::uint8_t>& version,
                                                       const std::vector<std::uint8_t>& key);

// Whole-buffer forms of the two.
std::vector<std::uint8_t> DecodeBytes(const std::vector<std::uint8_t>& encoded);
std::vector<std::uint8_t> EncodeBytes(const std::vector<std::uint8_t>& content,
                                      const std::vector<std::uint8_t>& version,
                                      const std::vector<std::uint8_t>& key);

} // namespace crypto

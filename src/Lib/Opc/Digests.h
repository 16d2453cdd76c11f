#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Opc
{

// The digest of `bytes` under a digest-method identifier (the XML-Signature SHA-1 or the
// XML-Encryption SHA-256 URI). Any other identifier: "Unsupported digest generator algorithm '%s'".
std::vector<std::uint8_t> ComputeDigest(std::u16string_view algorithmId,
                                        const std::vector<std::uint8_t>& bytes);

// "SHA1" or "SHA256" for a digest-method identifier; any other: "Unsupported digest generator
// algorithm '%s'.".
std::u16string DigestAlgorithmName(std::u16string_view algorithmId);

// The digest-method identifier for "SHA256"; every other name maps to SHA-1.
const char16_t* DigestAlgorithmId(std::u16string_view algorithmName);

// The digest of `bytes` under "SHA256" or, for any other name, "SHA1".
std::vector<std::uint8_t> HashBytes(std::u16string_view algorithmName,
                                    const std::vector<std::uint8_t>& bytes);

} // namespace Opc

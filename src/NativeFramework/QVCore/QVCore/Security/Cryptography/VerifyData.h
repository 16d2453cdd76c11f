#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace QVCore::Security::Cryptography
{

// Whether signature is an RSA PKCS #1 v1.5 signature of the hashAlgorithmName ("SHA1",
// "SHA256") digest of data under the key in publicKeyInfo (DER SubjectPublicKeyInfo). A signature
// that does not verify is false. Null data or signature raises CArgumentNullException; a key that
// does not decode CWin32Exception CryptAsn1BadTag; an unknown hash StatusNotFound.
bool VerifyData(const std::vector<std::uint8_t>& publicKeyInfo, std::u16string_view hashAlgorithmName,
                const std::uint8_t* data, std::size_t dataSize, const std::uint8_t* signature,
                std::size_t signatureSize);

} // namespace QVCore::Security::Cryptography

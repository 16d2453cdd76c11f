/*
 * Checks an RSA PKCS #1 v1.5 signature: the data is hashed with CHashAlgorithm, the DER key is
 * decoded in the crypto layer's own library context, and OpenSSL verifies the signature against
 * that digest. Null inputs and undecodable keys raise; a later failure, such as a non-RSA key or a
 * digest OpenSSL cannot fetch, yields false with the error queue emptied.
 */
#include "QVCore/Security/Cryptography/VerifyData.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CString.h"
#include "QVCore/Security/Cryptography/CHashAlgorithm.h"
#include "QVCore/Security/Cryptography/CryptoLibrary.h"
#include "QVCore/Security/Cryptography/CryptoStatus.h"
#include "QVCore/Security/Cryptography/OpenSslHandles.h"

#include <openssl/rsa.h>

#include <climits>

namespace QVCore::Security::Cryptography
{

using namespace Internal;

bool VerifyData(const std::vector<std::uint8_t>& publicKeyInfo, std::u16string_view hashAlgorithmName,
                const std::uint8_t* data, std::size_t dataSize, const std::uint8_t* signature,
                std::size_t signatureSize)
{
    constexpr const char16_t* site = u"QVCore::Security::Cryptography::VerifyData";
    if (data == nullptr)
    {
        throw CArgumentNullException(u"data", std::nullopt, QV_SITE(site));
    }
    if (signature == nullptr)
    {
        throw CArgumentNullException(u"signature", std::nullopt, QV_SITE(site));
    }
    CHashAlgorithm hash(hashAlgorithmName);
    std::vector<std::uint8_t> digest;
    // EVP_PKEY_verify below receives only this digest, never the raw data.
    hash.TransformFinalBlock(digest, data, dataSize);

    const unsigned char* cursor = publicKeyInfo.data();
    // Sizes above LONG_MAX are clamped; d2i reads a single DER object from the front, so bytes
    // after it are ignored.
    const long length = static_cast<long>(std::min<std::size_t>(publicKeyInfo.size(), LONG_MAX));
    CKeyPtr key(d2i_PUBKEY_ex(nullptr, &cursor, length, LibraryContext(), nullptr));
    if (!key)
    {
        ThrowCryptoError(CryptAsn1BadTag, QV_SITE(site));
    }
    CDigestPtr algorithm(
        EVP_MD_fetch(LibraryContext(), CString::ToMultiByte(hashAlgorithmName).c_str(), nullptr));
    // Each step of the chain below runs only if the previous one succeeded, so a null fetch or
    // context ends in false instead of reaching OpenSSL.
    CKeyContextPtr context(EVP_PKEY_CTX_new_from_pkey(LibraryContext(), key.get(), nullptr));
    // A key that is not RSA, or a signature that does not match, is simply not valid.
    const bool valid =
        algorithm && context && EVP_PKEY_verify_init(context.get()) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1 &&
        EVP_PKEY_CTX_set_signature_md(context.get(), algorithm.get()) == 1 &&
        EVP_PKEY_verify(context.get(), signature, signatureSize, digest.data(), digest.size()) == 1;
    // Failed steps leave reasons on the thread's queue; they are cleared whether or not the
    // signature verified, because this outcome is returned rather than raised.
    ClearCryptoErrors();
    return valid;
}

} // namespace QVCore::Security::Cryptography

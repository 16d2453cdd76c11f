/*
 * Makes the two signatures a catalog signer needs from borrowed OpenSSL handles: a raw RSA PKCS #1
 * v1.5 signature through the EVP digest-sign interface, and a DER-encoded CMS SignedData. Every
 * OpenSSL step goes through CheckOpenSsl, so a failure throws with that step's name under the
 * catalog signing context.
 */
#include "QVCatalogAuthoring/OpenSslSignatures.h"

#include "QVCatalogAuthoring/OpenSslCheck.h"

#include "QVCore/Security/Cryptography/OpenSslHandles.h"

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>

namespace QVCatalogAuthoring
{

using namespace QVCore::Security::Cryptography::Internal;

namespace
{
constexpr const char* kContext = "catalog signing";

struct SOpenSslFree
{
    void operator()(unsigned char* bytes) const noexcept { OPENSSL_free(bytes); }
};
} // namespace

std::vector<std::uint8_t> SignRsaPkcs1(EVP_PKEY* key, const std::vector<std::uint8_t>& data,
                                       const char* digest)
{
    CDigestContextPtr context(CheckOpenSsl(EVP_MD_CTX_new(), kContext, "digest context"));
    // Owned by the digest context.
    EVP_PKEY_CTX* keyContext = nullptr;
    CheckOpenSsl(EVP_DigestSignInit_ex(context.get(), &keyContext, digest, nullptr, nullptr, key, nullptr),
                 kContext, "sign init");
    // Fixes the padding to PKCS #1 v1.5, the form ICatalogSigner promises.
    CheckOpenSsl(EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING), kContext, "padding");
    std::size_t length = 0;
    // The first call passes no buffer and only reports the largest signature size. The second call
    // signs, and the vector is then trimmed to the length actually written.
    CheckOpenSsl(EVP_DigestSign(context.get(), nullptr, &length, data.data(), data.size()), kContext,
                 "signature length");
    std::vector<std::uint8_t> signature(length);
    CheckOpenSsl(EVP_DigestSign(context.get(), signature.data(), &length, data.data(), data.size()), kContext,
                 "sign");
    signature.resize(length);
    return signature;
}

std::vector<std::uint8_t> SignCms(const std::vector<std::uint8_t>& content, X509* certificate, EVP_PKEY* key,
                                  const std::vector<X509*>& carried)
{
    CBioPtr input(
        CheckOpenSsl(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())), kContext, "content"));
    // With no certificate or key and with CMS_PARTIAL, CMS_sign returns an unfinished structure so
    // the signer can be added by hand. CMS_NOCERTS, here and on the signer, stops OpenSSL from
    // embedding the signer's certificate itself, so only the certificates in carried end up in the
    // message.
    CCmsPtr message(
        CheckOpenSsl(CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_BINARY | CMS_PARTIAL | CMS_NOCERTS),
                     kContext, "cms"));
    CheckOpenSsl(CMS_add1_signer(message.get(), certificate, key, EVP_sha256(), CMS_BINARY | CMS_NOCERTS) !=
                     nullptr,
                 kContext, "cms signer");
    for (X509* member : carried)
    {
        CheckOpenSsl(CMS_add1_cert(message.get(), member), kContext, "cms certificate");
    }
    // CMS_final reads the content and computes the signature. CMS_BINARY keeps the bytes from text
    // line-ending translation.
    CheckOpenSsl(CMS_final(message.get(), input.get(), nullptr, CMS_BINARY), kContext, "cms final");
    unsigned char* encoded = nullptr;
    const int length = i2d_CMS_ContentInfo(message.get(), &encoded);
    CheckOpenSsl(length, kContext, "encode cms");
    // The encoder allocated this buffer; SOpenSslFree returns it to OpenSSL once the bytes are
    // copied into the vector.
    const std::unique_ptr<unsigned char, SOpenSslFree> der(encoded);
    return std::vector<std::uint8_t>(der.get(), der.get() + length);
}

} // namespace QVCatalogAuthoring

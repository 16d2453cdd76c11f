/*
 * Decodes a DER CMS message, checks that it is SignedData, and verifies it against the
 * certificates it carries. DecodeAndVerify runs Decode, then copies the carried certificates into
 * the result. It matches each signer to one of them through FindSigner and a store built over that
 * list. Only then does it let the library check the signatures and digests, writing the attached
 * content into a memory buffer that becomes the result's content. Trust in the certificates is
 * left to the caller.
 */
#include "QVCore/Security/Cryptography/CSignedCms.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/Security/Cryptography/CX509Store.h"
#include "QVCore/Security/Cryptography/CryptoLibrary.h"
#include "QVCore/Security/Cryptography/CryptoStatus.h"
#include "QVCore/Security/Cryptography/DerEncoding.h"
#include "QVCore/Security/Cryptography/OpenSslHandles.h"

#include <climits>

namespace QVCore::Security::Cryptography
{

using namespace Internal;

namespace
{
constexpr const char16_t* kSite = u"QVCore::Security::Cryptography::CSignedCms::DecodeAndVerify";

CCmsPtr Decode(const std::uint8_t* encodedMessage, std::size_t size)
{
    // The memory buffer takes an int length, so a larger message is reported as bad encoding
    // rather than being truncated.
    if (size > INT_MAX)
    {
        ThrowCryptoError(CryptAsn1BadTag, QV_SITE(kSite));
    }
    CBioPtr input(BIO_new_mem_buf(encodedMessage, static_cast<int>(size)));
    // A message made in our library context verifies with its algorithms.
    CCmsPtr message(CMS_ContentInfo_new_ex(LibraryContext(), nullptr));
    if (!input || !message)
    {
        ThrowCryptoError(StatusNoMemory, QV_SITE(kSite));
    }
    CMS_ContentInfo* target = message.get();
    // Decoding into target reuses the object made in the library context; on failure the library
    // may free it and set target to null, and then the smart pointer must release it rather than
    // free it a second time.
    if (d2i_CMS_bio(input.get(), &target) == nullptr)
    {
        if (target == nullptr)
        {
            message.release();
        }
        ThrowCryptoError(CryptAsn1BadTag, QV_SITE(kSite));
    }
    // Only SignedData is accepted; any other content type gives CryptInvalidMsgType.
    if (OBJ_obj2nid(CMS_get0_type(message.get())) != NID_pkcs7_signed)
    {
        ThrowCryptoError(CryptInvalidMsgType, QV_SITE(kSite));
    }
    return message;
}

// The signer's certificate among the message's, found by issuer and serial number. A signer
// named by key identifier has neither and so is not found.
CX509Certificate FindSigner(CMS_SignerInfo* signer, const CX509StoreImpl& certificates)
{
    ASN1_OCTET_STRING* keyId = nullptr;
    X509_NAME* issuer = nullptr;
    ASN1_INTEGER* serial = nullptr;
    // The signer id is either a key identifier or an issuer and serial pair; only the pair is
    // looked up.
    if (CMS_SignerInfo_get0_signer_id(signer, &keyId, &issuer, &serial) == 1 && issuer != nullptr &&
        serial != nullptr)
    {
        const unsigned char* serialData = ASN1_STRING_get0_data(serial);
        // The issuer is re-encoded as DER and the serial taken as its raw content bytes, the same
        // forms GetIssuerNameBytes and GetSerialNumber produce.
        std::vector<CX509Certificate> found = certificates.FindByIssuerAndSerialNumber(
            EncodeDer<X509_NAME, i2d_X509_NAME>(issuer, kSite),
            std::vector<std::uint8_t>(serialData, serialData + ASN1_STRING_length(serial)));
        if (!found.empty())
        {
            // When several certificates match, the first is used.
            return found.front();
        }
    }
    // Errors the library queued during the lookup are dropped before the signer-not-found
    // exception is raised.
    ClearCryptoErrors();
    throw CInvalidOperationException(u"The signer is not found", QV_SITE(kSite));
}
} // namespace

CSignedCms CSignedCms::DecodeAndVerify(const std::uint8_t* encodedMessage, std::size_t size)
{
    if (encodedMessage == nullptr)
    {
        throw CArgumentNullException(u"encodedMessage", std::nullopt, QV_SITE(kSite));
    }
    CCmsPtr message = Decode(encodedMessage, size);
    CSignedCms result;

    // The get1 call returns a new stack owned here; each certificate is shared into the result
    // with its reference count raised.
    CX509StackPtr carried(CMS_get1_certs(message.get()));
    const int certificateCount = carried ? sk_X509_num(carried.get()) : 0;
    if (certificateCount == 0)
    {
        ClearCryptoErrors();
        throw CInvalidOperationException(u"At least one certificate must be present", QV_SITE(kSite));
    }
    for (int i = 0; i < certificateCount; ++i)
    {
        result.certificates_.emplace_back(sk_X509_value(carried.get(), i));
    }

    STACK_OF(CMS_SignerInfo)* signerInfos = CMS_get0_SignerInfos(message.get());
    const int signerCount = signerInfos ? sk_CMS_SignerInfo_num(signerInfos) : 0;
    if (signerCount == 0)
    {
        throw CInvalidOperationException(u"At least one signer must be present", QV_SITE(kSite));
    }
    // The store holds only the carried certificates, so a signer's certificate must be in the
    // message itself.
    const CX509StoreImpl store(result.certificates_);
    for (int i = 0; i < signerCount; ++i)
    {
        result.signers_.push_back(FindSigner(sk_CMS_SignerInfo_value(signerInfos, i), store));
    }

    // Checks every signer's signature and content digest against the certificates found above;
    // trust in those certificates is not this step's question.
    CBioPtr content(BIO_new(BIO_s_mem()));
    if (!content)
    {
        ThrowCryptoError(StatusNoMemory, QV_SITE(kSite));
    }
    // Passing the carried certificates lets the library find each signer's key;
    // CMS_NO_SIGNER_CERT_VERIFY skips chain building, and CMS_BINARY keeps the content bytes
    // unchanged instead of translating line endings.
    if (CMS_verify(message.get(), carried.get(), nullptr, nullptr, content.get(),
                   CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1)
    {
        ThrowCryptoError(NteBadSignature, QV_SITE(kSite));
    }
    char* data = nullptr;
    // The data pointer points into the memory buffer, so the bytes are copied into the result
    // before content is freed.
    const long length = BIO_get_mem_data(content.get(), &data);
    result.content_.assign(data, data + length);
    return result;
}

} // namespace QVCore::Security::Cryptography

/*
 * Wraps a reference-counted library certificate together with its DER bytes, decoded once at
 * construction. Every constructor leaves impl holding one reference and the exact encoding. Copies
 * take another reference to the same certificate, so name, serial and key queries read the shared
 * object. The SHA-1 thumbprint is computed from the DER bytes on first request and cached per
 * object. Text names are printed in RFC 2253 form and read as UTF-8.
 */
#include "QVCore/Security/Cryptography/CX509Certificate.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CConvert.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"
#include "QVCore/Security/Cryptography/CSha1.h"
#include "QVCore/Security/Cryptography/CryptoLibrary.h"
#include "QVCore/Security/Cryptography/CryptoStatus.h"
#include "QVCore/Security/Cryptography/DerEncoding.h"
#include "QVCore/Security/Cryptography/OpenSslHandles.h"

#include <climits>
#include <optional>

namespace QVCore::Security::Cryptography
{

using namespace Internal;

namespace
{
constexpr const char16_t* kCtorSite = u"QVCore::Security::Cryptography::CX509Certificate::CX509Certificate";

std::u16string NameText(const X509_NAME* name)
{
    CBioPtr bio(BIO_new(BIO_s_mem()));
    // RFC 2253 order puts the most specific part first; clearing ASN1_STRFLGS_ESC_MSB leaves high
    // bytes unescaped, so non-ASCII names come out as UTF-8 text rather than escape sequences.
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0)
    {
        // Any print failure, not only a failed allocation, is reported as StatusNoMemory under the
        // GetName site.
        ThrowCryptoError(StatusNoMemory,
                         QV_SITE(u"QVCore::Security::Cryptography::CX509Certificate::GetName"));
    }
    char* text = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &text);
    // The memory buffer need not be null-terminated, so the length from BIO_get_mem_data bounds
    // the text.
    return CString::FromUtf8Lenient(std::string_view(text, static_cast<std::size_t>(length)));
}

} // namespace

class CX509Certificate::impl
{
public:
    CX509Ptr context;
    std::vector<std::uint8_t> rawData;
    // Empty until GetThumbprint first runs; it is mutable so that a const call can fill it.
    mutable std::optional<std::vector<std::uint8_t>> thumbprint;

    void Share(X509* certificate)
    {
        // The count is raised before the pointer takes ownership, so destroying this object leaves
        // the caller's own reference intact.
        X509_up_ref(certificate);
        context.reset(certificate);
        // The raw data is re-encoded from the shared certificate, since no input bytes exist on
        // this path.
        rawData = EncodeDer<X509, i2d_X509>(certificate, kCtorSite);
    }
};

CX509Certificate::CX509Certificate(const std::uint8_t* rawData, std::size_t size)
    : impl_(std::make_unique<impl>())
{
    if (rawData == nullptr)
    {
        throw CArgumentNullException(u"rawData", std::nullopt, QV_SITE(kCtorSite));
    }
    if (size == 0)
    {
        throw CArgumentException(u"rawData", LoadMessage(IDS_CANNOT_BE_EMPTY), QV_SITE(kCtorSite));
    }
    // A certificate made in our library context keeps using it for its own checks.
    X509* certificate = X509_new_ex(LibraryContext(), nullptr);
    if (certificate == nullptr)
    {
        ThrowCryptoError(StatusNoMemory, QV_SITE(kCtorSite));
    }
    // Owned at once, so any throw below frees it.
    impl_->context.reset(certificate);
    const unsigned char* cursor = rawData;
    // The decoder takes a long length; sizes above LONG_MAX are clamped, and the end check below
    // then rejects them.
    const long length = static_cast<long>(std::min<std::size_t>(size, LONG_MAX));
    // The cursor must end exactly at rawData + size: 100 bytes holding a 90-byte certificate leave
    // the cursor 10 bytes short, so they are rejected.
    if (d2i_X509(&certificate, &cursor, length) == nullptr || cursor != rawData + size)
    {
        // d2i frees the object it was given when decoding fails.
        if (certificate == nullptr)
        {
            impl_->context.release();
        }
        ThrowCryptoError(CryptAsn1BadTag, QV_SITE(kCtorSite));
    }
    // The input bytes are kept as given, since they were just shown to be exactly one certificate.
    impl_->rawData.assign(rawData, rawData + size);
}

// An empty vector passes a pointer to an empty literal, so the size check raises
// CArgumentException instead of the null-argument error.
CX509Certificate::CX509Certificate(const std::vector<std::uint8_t>& rawData)
    : CX509Certificate(rawData.empty() ? reinterpret_cast<const std::uint8_t*>("") : rawData.data(),
                       rawData.size())
{
}

CX509Certificate::CX509Certificate(X509* context) : impl_(std::make_unique<impl>())
{
    if (context == nullptr)
    {
        throw CArgumentNullException(u"context", std::nullopt, QV_SITE(kCtorSite));
    }
    impl_->Share(context);
}

CX509Certificate CX509Certificate::Create(std::u16string_view base64)
{
    // Decodes the Base64 text and hands the bytes to the vector constructor, so its checks apply.
    return CX509Certificate(CConvert::FromBase64String(std::u16string(base64).c_str()));
}

CX509Certificate::CX509Certificate(const CX509Certificate& other) : impl_(std::make_unique<impl>())
{
    *this = other;
}

CX509Certificate& CX509Certificate::operator=(const CX509Certificate& other)
{
    if (this != &other)
    {
        // The new impl is built in full before it replaces the old one, so a throw while copying
        // leaves this object unchanged.
        auto copy = std::make_unique<impl>();
        // The copy shares the other object's certificate with one more reference and carries over
        // any thumbprint already computed.
        X509_up_ref(other.impl_->context.get());
        copy->context.reset(other.impl_->context.get());
        copy->rawData = other.impl_->rawData;
        copy->thumbprint = other.impl_->thumbprint;
        impl_ = std::move(copy);
    }
    return *this;
}

CX509Certificate::CX509Certificate(CX509Certificate&&) noexcept = default;
CX509Certificate& CX509Certificate::operator=(CX509Certificate&&) noexcept = default;
CX509Certificate::~CX509Certificate() = default;

const std::vector<std::uint8_t>& CX509Certificate::GetRawData() const
{
    return impl_->rawData;
}

const std::vector<std::uint8_t>& CX509Certificate::GetThumbprint() const
{
    if (!impl_->thumbprint)
    {
        std::vector<std::uint8_t> digest;
        // The whole DER encoding is hashed as one final block, giving 20 bytes.
        CSha1().TransformFinalBlock(digest, impl_->rawData.data(), impl_->rawData.size());
        impl_->thumbprint = std::move(digest);
    }
    return *impl_->thumbprint;
}

std::u16string CX509Certificate::GetSubjectName() const
{
    return NameText(X509_get_subject_name(impl_->context.get()));
}

std::u16string CX509Certificate::GetIssuerName() const
{
    return NameText(X509_get_issuer_name(impl_->context.get()));
}

std::vector<std::uint8_t> CX509Certificate::GetIssuerNameBytes() const
{
    return EncodeDer<X509_NAME, i2d_X509_NAME>(
        X509_get_issuer_name(impl_->context.get()),
        u"QVCore::Security::Cryptography::CX509Certificate::GetIssuerNameBytes");
}

std::vector<std::uint8_t> CX509Certificate::GetSerialNumber() const
{
    // These are the integer's magnitude bytes, most significant first, with no sign byte.
    const ASN1_INTEGER* serial = X509_get0_serialNumber(impl_->context.get());
    const unsigned char* data = ASN1_STRING_get0_data(serial);
    return std::vector<std::uint8_t>(data, data + ASN1_STRING_length(serial));
}

std::vector<std::uint8_t> CX509Certificate::GetPublicKeyInfo() const
{
    return EncodeDer<X509_PUBKEY, i2d_X509_PUBKEY>(
        X509_get_X509_PUBKEY(impl_->context.get()),
        u"QVCore::Security::Cryptography::CX509Certificate::GetPublicKeyInfo");
}

// The pointer is borrowed and stays valid while this object, or a copy of it, holds its reference.
X509* CX509Certificate::GetContext() const
{
    return impl_->context.get();
}

} // namespace QVCore::Security::Cryptography

/*
 * Loads a PEM certificate and its PEM private key from two files when constructed, refuses a key
 * that does not match the certificate, and encodes the certificate as DER once so CertificateDer
 * can hand out a reference. Both signing methods pass the held OpenSSL handles to the shared
 * helpers in OpenSslSignatures, so a constructed signer never rereads its files.
 */
#include "QVCatalogAuthoring/CPemFileSigner.h"

#include "QVCatalogAuthoring/OpenSslSignatures.h"

#include "QVCore/Security/Cryptography/CX509Certificate.h"
#include "QVCore/Security/Cryptography/OpenSslHandles.h"
#include "QVWin32/PathText.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace QVCatalogAuthoring
{

using namespace QVCore::Security::Cryptography::Internal;

namespace
{
// The file is read through the standard library, which opens wide names on Windows; OpenSSL parses
// it from memory.
template <class TPtr, class T>
TPtr ReadPem(const std::filesystem::path& file, T* (*read)(BIO*, T**, pem_password_cb*, void*))
{
    std::ifstream stream(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // The memory BIO reads this string in place rather than copying it, so text must outlive in;
    // declaring text first guarantees that.
    std::unique_ptr<BIO, int (*)(BIO*)> in(
        stream ? BIO_new_mem_buf(text.data(), static_cast<int>(text.size())) : nullptr, BIO_free);
    // If the stream failed to open or read, there is no BIO. A missing BIO and a failed parse both
    // leave value null, so every failure ends in the one error below.
    TPtr value(in ? read(in.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!value)
    {
        throw std::runtime_error(QVWin32::PathUtf8(file) +
                                 ": cannot be read as PEM; give a PEM certificate with --sign-cert "
                                 "and its unencrypted PEM private key with --sign-key");
    }
    return value;
}
} // namespace

class CPemFileSigner::impl
{
public:
    CX509Ptr certificate;
    CKeyPtr key;
    std::vector<std::uint8_t> certificateDer;
};

CPemFileSigner::CPemFileSigner(const std::filesystem::path& certificatePem,
                               const std::filesystem::path& keyPem)
    : impl_(std::make_unique<impl>())
{
    impl_->certificate = ReadPem<CX509Ptr>(certificatePem, PEM_read_bio_X509);
    impl_->key = ReadPem<CKeyPtr>(keyPem, PEM_read_bio_PrivateKey);
    // This runs only after both files have parsed, so a file's own read error is reported first.
    // Any result other than 1 means the key is not the certificate's.
    if (X509_check_private_key(impl_->certificate.get(), impl_->key.get()) != 1)
    {
        throw std::runtime_error(QVWin32::PathUtf8(keyPem) +
                                 ": this key does not belong to the certificate " +
                                 QVWin32::PathUtf8(certificatePem));
    }
    // Encoded once here so CertificateDer returns a reference to storage that lives as long as the
    // signer.
    impl_->certificateDer =
        QVCore::Security::Cryptography::CX509Certificate(impl_->certificate.get()).GetRawData();
}

// These are defaulted here, where impl is a complete type, because unique_ptr needs the full type
// to destroy it.
CPemFileSigner::CPemFileSigner(CPemFileSigner&&) noexcept = default;
CPemFileSigner& CPemFileSigner::operator=(CPemFileSigner&&) noexcept = default;
CPemFileSigner::~CPemFileSigner() = default;

const std::vector<std::uint8_t>& CPemFileSigner::CertificateDer() const
{
    return impl_->certificateDer;
}

std::vector<std::uint8_t> CPemFileSigner::Sign(const std::vector<std::uint8_t>& data,
                                               const char* digest) const
{
    return SignRsaPkcs1(impl_->key.get(), data, digest);
}

std::vector<std::uint8_t> CPemFileSigner::SignCms(const std::vector<std::uint8_t>& content) const
{
    // The signing certificate is the only one the message carries.
    return QVCatalogAuthoring::SignCms(content, impl_->certificate.get(), impl_->key.get(),
                                       {impl_->certificate.get()});
}

} // namespace QVCatalogAuthoring

/*
 * Builds a small OpenSSL certificate hierarchy for tests in a temporary folder: a root CA, a leaf
 * signer issued by it, an unrelated self-signed authority and an expired self-signed one. Each
 * identity keeps its key, its certificate as an object and as DER bytes, and PEM files of both.
 * Shared builds the whole set once per process on first use, and WriteBundle and SignCms reuse the
 * stored certificates and keys.
 */
#include "support/TestPki.h"
#include "support/TestPaths.h"

#include "QVCatalogAuthoring/OpenSslCheck.h"
#include "QVCatalogAuthoring/OpenSslSignatures.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>

namespace QVTest
{

namespace
{
// One day in seconds, used as an offset from now for validity periods.
constexpr long kDay = 24 * 60 * 60;

template <class T>
T* Check(T* value, const char* what)
{
    return QVCatalogAuthoring::CheckOpenSsl(value, "test PKI", what);
}

void Check(int result, const char* what)
{
    QVCatalogAuthoring::CheckOpenSsl(result, "test PKI", what);
}

std::shared_ptr<EVP_PKEY> NewKey()
{
    // Generates a 2048-bit RSA key, freed with EVP_PKEY_free once the last shared owner goes.
    return std::shared_ptr<EVP_PKEY>(Check(EVP_RSA_gen(2048), "key generation"), EVP_PKEY_free);
}

void AddExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    // The issuer certificate goes into the context because the authority key identifier extension
    // reads the issuer's key identifier.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = Check(X509V3_EXT_conf_nid(nullptr, &context, nid, value), "extension");
    const int added = X509_add_ext(certificate, extension, -1);
    // X509_add_ext adds a copy, so the extension is freed here whether or not adding worked, and
    // the result is checked after.
    X509_EXTENSION_free(extension);
    Check(added, "add extension");
}

struct SCertificateRequest
{
    const char* commonName;
    // Serial number, validity offsets in seconds from now, and whether the certificate is a CA.
    long serial;
    long notBefore;
    long notAfter;
    bool authority;
};

// Self-signed when issuer is null.
std::shared_ptr<X509> NewCertificate(const SCertificateRequest& request, EVP_PKEY* key,
                                     const CTestIdentity* issuer)
{
    std::shared_ptr<X509> certificate(Check(X509_new(), "certificate"), X509_free);
    X509* x = certificate.get();
    Check(X509_set_version(x, X509_VERSION_3), "version");
    Check(ASN1_INTEGER_set(X509_get_serialNumber(x), request.serial), "serial");
    Check(X509_gmtime_adj(X509_getm_notBefore(x), request.notBefore) != nullptr, "not before");
    Check(X509_gmtime_adj(X509_getm_notAfter(x), request.notAfter) != nullptr, "not after");
    Check(X509_set_pubkey(x, key), "public key");
    X509_NAME* name = X509_get_subject_name(x);
    Check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>("QV Test"), -1, -1, 0),
          "organisation");
    Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(request.commonName), -1, -1, 0),
          "common name");
    // With no issuer, the certificate names itself as issuer and is signed with its own key below.
    X509* issuerCertificate = issuer ? issuer->certificate.get() : x;
    Check(X509_set_issuer_name(x, X509_get_subject_name(issuerCertificate)), "issuer");
    AddExtension(x, issuerCertificate, NID_basic_constraints,
                 request.authority ? "critical,CA:TRUE" : "CA:FALSE");
    AddExtension(x, issuerCertificate, NID_key_usage,
                 request.authority ? "critical,keyCertSign,cRLSign,digitalSignature"
                                   : "critical,digitalSignature");
    AddExtension(x, issuerCertificate, NID_subject_key_identifier, "hash");
    // keyid:always needs the issuer's subject key identifier. For a self-signed certificate that
    // is its own, which is why that identifier is added on the line above.
    AddExtension(x, issuerCertificate, NID_authority_key_identifier, "keyid:always");
    Check(X509_sign(x, issuer ? issuer->key.get() : key, EVP_sha256()), "sign certificate");
    return certificate;
}

// The PEM text is made in memory and written through the standard library, which takes a path of
// any system (OpenSSL's FILE* calls would need the C runtime's narrow paths).
void WritePem(const std::filesystem::path& path, const std::function<int(BIO*)>& write)
{
    const std::unique_ptr<BIO, int (*)(BIO*)> memory(Check(BIO_new(BIO_s_mem()), "PEM buffer"), BIO_free);
    char* text = nullptr;
    // If write fails, length stays 0 and the check below throws. text points into the memory
    // buffer, which lives until the function returns.
    const long length = write(memory.get()) > 0 ? BIO_get_mem_data(memory.get(), &text) : 0;
    std::ofstream file(path, std::ios::binary);
    if (length <= 0 || !file.write(text, length) || !file.flush())
    {
        throw std::runtime_error("test PKI: cannot write " + path.string());
    }
}

CTestIdentity NewIdentity(const std::filesystem::path& folder, const std::string& fileName,
                          std::shared_ptr<EVP_PKEY> key, const SCertificateRequest& request,
                          const CTestIdentity* issuer)
{
    CTestIdentity identity;
    identity.key = std::move(key);
    identity.certificate = NewCertificate(request, identity.key.get(), issuer);
    unsigned char* der = nullptr;
    // With der null, i2d_X509 allocates the DER buffer itself. The bytes are copied out and the
    // buffer is released with OPENSSL_free.
    const int length = i2d_X509(identity.certificate.get(), &der);
    Check(length, "encode certificate");
    identity.certificateDer.assign(der, der + length);
    OPENSSL_free(der);
    // Files are named after fileName, e.g. "signer" gives signer.pem and signer.key in folder.
    identity.certificatePem = folder / (fileName + ".pem");
    identity.keyPem = folder / (fileName + ".key");
    WritePem(identity.certificatePem,
             [&](BIO* file) { return PEM_write_bio_X509(file, identity.certificate.get()); });
    WritePem(identity.keyPem,
             [&](BIO* file) {
                 return PEM_write_bio_PrivateKey(file, identity.key.get(), nullptr, nullptr, 0, nullptr,
                                                 nullptr);
             });
    return identity;
}
} // namespace

std::vector<std::uint8_t> CTestIdentity::Sign(const std::vector<std::uint8_t>& data, const char* digest) const
{
    return QVCatalogAuthoring::SignRsaPkcs1(key.get(), data, digest);
}

std::vector<std::uint8_t> CTestIdentity::SignCms(const std::vector<std::uint8_t>& content) const
{
    // Signs with this identity's own key and carries only its own certificate.
    return CTestPki::SignCms(content, *this, {this});
}

CTestPki::CTestPki(const std::filesystem::path& folder) : folder_(folder)
{
    // unrelated and expired share otherKey, so both certificates carry the same public key.
    auto caKey = NewKey();
    auto signerKey = NewKey();
    auto otherKey = NewKey();
    // The CA is valid from one day ago for 3650 days. It must exist before signer, whose request
    // passes &ca_ as issuer.
    ca_ = NewIdentity(folder, "ca", caKey, {"QV Test Root", 1, -kDay, 3650 * kDay, true}, nullptr);
    signer_ = NewIdentity(folder, "signer", signerKey, {"QV Test Signer", 2, -kDay, 365 * kDay, false}, &ca_);
    unrelated_ = NewIdentity(folder, "unrelated", otherKey, {"QV Test Unrelated", 3, -kDay, 365 * kDay, true},
                             nullptr);
    // The validity window ran from 30 days ago to one day ago, so this certificate is already
    // expired when made.
    expired_ =
        NewIdentity(folder, "expired", otherKey, {"QV Test Expired", 4, -30 * kDay, -kDay, true}, nullptr);
}

const CTestPki& CTestPki::Shared()
{
    // folder is constructed before pki, so it is destroyed after pki and its files outlive it.
    // Both are initialised once, on the first call.
    static CTempDir folder;
    static const CTestPki pki(folder.Path());
    return pki;
}

std::filesystem::path CTestPki::WriteBundle(const std::string& name,
                                            const std::vector<const CTestIdentity*>& members) const
{
    const std::filesystem::path path = folder_ / name;
    // Certificates are written in the order given. A failed write returns 0, and an empty member
    // list writes nothing; in both cases WritePem throws.
    WritePem(path,
             [&](BIO* file)
             {
                 for (const CTestIdentity* member : members)
                 {
                     if (PEM_write_bio_X509(file, member->certificate.get()) <= 0)
                     {
                         return 0;
                     }
                 }
                 return 1;
             });
    return path;
}

std::vector<std::uint8_t> CTestPki::SignCms(const std::vector<std::uint8_t>& content,
                                            const CTestIdentity& signer,
                                            const std::vector<const CTestIdentity*>& carried)
{
    // carried lists the certificates placed in the signature. The pointers borrow from the
    // identities and are valid only while those identities live.
    std::vector<X509*> certificates;
    for (const CTestIdentity* member : carried)
    {
        certificates.push_back(member->certificate.get());
    }
    return QVCatalogAuthoring::SignCms(content, signer.certificate.get(), signer.key.get(), certificates);
}

} // namespace QVTest

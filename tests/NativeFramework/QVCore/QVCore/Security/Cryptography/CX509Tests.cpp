/*
 * Tests the certificate, store and chain classes against the shared test PKI. CX509Certificate is
 * checked for DER and base64 decoding, derived values and refusal of bad input. CX509StoreImpl is
 * checked for in-memory lookup and for the root store. The root store reads the file or folder
 * named by QV_TRUSTED_ROOTS afresh on each opening and otherwise falls back to OpenSSL's default
 * locations. Chain tests set QV_TRUSTED_ROOTS through a fixture before each build.
 */
#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/Security/Cryptography/CX509Chain.h"
#include "QVCore/Security/Cryptography/CX509Store.h"
#include "QVCore/Security/Cryptography/CryptoStatus.h"
#include "QVWin32/CWin32Exception.h"
#include "support/CaughtException.h"
#include "support/FileBytes.h"
#include "support/ScopedEnvironment.h"
#include "support/TestPaths.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <fstream>
#include <string>

using namespace QVCore;
using namespace QVCore::Security::Cryptography;
using QVTest::Caught;
using QVTest::CScopedEnvironment;
using QVTest::CTestIdentity;
using QVTest::CTestPki;

namespace
{

using Bytes = std::vector<std::uint8_t>;

const CTestPki& Pki()
{
    return CTestPki::Shared();
}

// EVP_EncodeBlock needs 4 characters per started 3-byte group plus a terminating NUL, and its
// return value, which excludes the NUL, trims the buffer. For 100 bytes the buffer is 4*34+1 = 137
// and the text 136 characters, with CRLF after characters 64 and 128. The leading spaces and
// trailing newline check that Create skips whitespace.
std::u16string Base64Lines(const Bytes& der)
{
    std::string text(4 * ((der.size() + 2) / 3) + 1, '\0');
    text.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                                         der.data(), static_cast<int>(der.size()))));
    std::u16string wrapped;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        wrapped += static_cast<char16_t>(text[i]);
        if (i % 64 == 63)
        {
            wrapped += u"\r\n";
        }
    }
    return u"  " + wrapped + u"\n";
}

TEST(X509Certificate, DecodesDerAndDerivesItsValues)
{
    const CTestIdentity& signer = Pki().Signer();
    CX509Certificate certificate(signer.certificateDer);
    EXPECT_EQ(signer.certificateDer, certificate.GetRawData());

    // The expected thumbprint is the SHA-1 digest of the raw DER, computed independently.
    Bytes sha1(20);
    unsigned int length = 0;
    ASSERT_EQ(1, EVP_Digest(signer.certificateDer.data(), signer.certificateDer.size(), sha1.data(), &length,
                            EVP_sha1(), nullptr));
    const Bytes& thumbprint = certificate.GetThumbprint();
    EXPECT_EQ(sha1, thumbprint);
    EXPECT_EQ(&thumbprint, &certificate.GetThumbprint()) << "computed once, then kept";

    EXPECT_EQ(u"CN=QV Test Signer,O=QV Test", certificate.GetSubjectName());
    EXPECT_EQ(u"CN=QV Test Root,O=QV Test", certificate.GetIssuerName());
    EXPECT_EQ(CX509Certificate(Pki().Ca().certificateDer).GetSubjectName(), certificate.GetIssuerName());
    EXPECT_EQ(Bytes{2}, certificate.GetSerialNumber());

    // GetPublicKeyInfo returns DER SubjectPublicKeyInfo. d2i_PUBKEY parses it back, and
    // EVP_PKEY_eq confirms it equals the signer's key.
    const Bytes keyInfo = certificate.GetPublicKeyInfo();
    const unsigned char* cursor = keyInfo.data();
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &cursor, static_cast<long>(keyInfo.size()));
    ASSERT_NE(nullptr, key);
    EXPECT_EQ(1, EVP_PKEY_eq(key, signer.key.get()));
    EVP_PKEY_free(key);

    const CX509Certificate copy = certificate;
    EXPECT_EQ(thumbprint, copy.GetThumbprint());
    EXPECT_EQ(certificate.GetContext(), copy.GetContext()) << "copies share the decoded certificate";
}

TEST(X509Certificate, CreatesFromBase64Text)
{
    const Bytes& der = Pki().Ca().certificateDer;
    EXPECT_EQ(der, CX509Certificate::Create(Base64Lines(der)).GetRawData());

    // No text decodes to no bytes, which is no certificate.
    EXPECT_TRUE(Caught<CArgumentException>([] { CX509Certificate::Create(u" \n"); }));

    const std::u16string valid = Base64Lines(der);
    // Each bad text spoils the valid one: cut three characters short, or prefixed with an
    // asterisk, a complete padded quantum, a non-ASCII letter or a dash. All give the same
    // CFormatException message.
    const std::u16string invalid[] = {valid.substr(0, valid.size() - 3), u"MII*" + valid, u"QQ==" + valid,
                                      u"\u00e9" + valid, u"-" + valid};
    for (const auto& text : invalid)
    {
        auto error = Caught<CFormatException>([&] { CX509Certificate::Create(text); });
        ASSERT_TRUE(error) << text.size();
        EXPECT_EQ(u"Invalid base 64 string", error->GetMessage());
    }
}

TEST(X509Certificate, RefusesMalformedDer)
{
    const Bytes& der = Pki().Signer().certificateDer;
    auto null = Caught<CArgumentNullException>([] { CX509Certificate(nullptr, 4); });
    ASSERT_TRUE(null);
    EXPECT_EQ(u"rawData", null->GetParamName());
    auto empty = Caught<CArgumentException>([] { CX509Certificate(Bytes{}); });
    ASSERT_TRUE(empty);
    EXPECT_EQ(u"rawData", empty->GetParamName());

    // A trailing zero after a complete certificate is also refused, so decoding must consume
    // exactly the given bytes. Changing the outer tag from SEQUENCE (0x30) to SET (0x31) checks
    // that the first byte is validated.
    Bytes trailing = der;
    trailing.push_back(0);
    Bytes badTag = der;
    badTag[0] = 0x31;
    const Bytes malformed[] = {Bytes{0x30}, Bytes(der.begin(), der.begin() + der.size() / 2), trailing,
                               badTag, Bytes(100, 0xff)};
    for (const Bytes& bytes : malformed)
    {
        auto error = Caught<QVWin32::CWin32Exception>([&] { CX509Certificate certificate(bytes); });
        ASSERT_TRUE(error) << bytes.size();
        EXPECT_EQ(CryptAsn1BadTag, error->GetCode());
    }
    EXPECT_TRUE(Caught<CArgumentNullException>([] { CX509Certificate(static_cast<X509*>(nullptr)); }));
}

TEST(X509Store, MemoryStoreFindsByThumbprintAndByIssuerAndSerial)
{
    const CX509Certificate ca(Pki().Ca().certificateDer);
    const CX509Certificate signer(Pki().Signer().certificateDer);
    const CX509Certificate unrelated(Pki().Unrelated().certificateDer);
    // The unrelated certificate is left out of the store, so lookups for it come back empty.
    const CX509StoreImpl store({ca, signer});

    auto byHash = store.FindByThumbprint(signer.GetThumbprint());
    ASSERT_EQ(1u, byHash.size());
    EXPECT_EQ(signer.GetRawData(), byHash[0].GetRawData());
    EXPECT_TRUE(store.FindByThumbprint(unrelated.GetThumbprint()).empty());
    EXPECT_TRUE(store.FindByThumbprint(Bytes(20)).empty());

    // Issuer-and-serial lookup needs both parts to match. The right issuer with serial 9, or the
    // right serial with another issuer, finds nothing.
    auto bySerial = store.FindByIssuerAndSerialNumber(signer.GetIssuerNameBytes(), signer.GetSerialNumber());
    ASSERT_EQ(1u, bySerial.size());
    EXPECT_EQ(signer.GetRawData(), bySerial[0].GetRawData());
    EXPECT_TRUE(store.FindByIssuerAndSerialNumber(signer.GetIssuerNameBytes(), Bytes{9}).empty());
    EXPECT_TRUE(
        store.FindByIssuerAndSerialNumber(unrelated.GetIssuerNameBytes(), signer.GetSerialNumber()).empty());
}

TEST(X509Store, RootStoreReadsTheConfiguredFileOrFolder)
{
    QVTest::CTempDir folder;
    // The bundle holds two certificates, and the folder holds a PEM file, a DER file and a text
    // file. A count of 2 for the folder shows the DER file is read and the text file skipped.
    const auto bundle = Pki().WriteBundle("roots.pem", {&Pki().Ca(), &Pki().Unrelated()});
    std::filesystem::copy_file(Pki().Ca().certificatePem, folder.Path() / "ca.pem");
    std::ofstream(folder.Path() / "ca.der", std::ios::binary)
        .write(reinterpret_cast<const char*>(Pki().Expired().certificateDer.data()),
               static_cast<std::streamsize>(Pki().Expired().certificateDer.size()));
    std::ofstream(folder.Path() / "README") << "not a certificate\n";

    const std::pair<std::filesystem::path, std::size_t> cases[] = {{bundle, 2}, {folder.Path(), 2}};
    for (const auto& [location, count] : cases)
    {
        CScopedEnvironment roots("QV_TRUSTED_ROOTS", location.string());
        const CX509StoreImpl store(u"ROOT", StoreLocationLocalMachine, StoreOpenReadOnly);
        EXPECT_EQ(count, store.GetCertificates().size()) << location;
        EXPECT_EQ(1u,
                  store.FindByThumbprint(CX509Certificate(Pki().Ca().certificateDer).GetThumbprint()).size())
            << location;
    }

    // A QV_TRUSTED_ROOTS path that does not exist makes opening fail with code 2 instead of giving
    // an empty store.
    CScopedEnvironment missing("QV_TRUSTED_ROOTS", (folder.Path() / "absent.pem").string());
    auto error = Caught<QVWin32::CWin32Exception>([] { CX509StoreImpl(u"Root", 0, 0); });
    ASSERT_TRUE(error);
    EXPECT_EQ(2u, error->GetCode());
}

std::string ReadText(const std::filesystem::path& path)
{
    const Bytes bytes = QVTest::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Opens a new root store on each call and copies out the DER in store order, so tests can compare
// contents before and after changing files.
std::vector<Bytes> RootsNow()
{
    const CX509StoreImpl store(RootStoreName, StoreLocationLocalMachine, StoreOpenReadOnly);
    std::vector<Bytes> roots;
    for (const auto& certificate : store.GetCertificates())
    {
        roots.push_back(certificate.GetRawData());
    }
    return roots;
}

TEST(X509Store, RootStoreTakesCertificateBlocksInOrderAndSkipsRepeatsAndOtherBlocks)
{
    QVTest::CTempDir folder;
    // Relabels the unrelated certificate's PEM with "X509 CERTIFICATE" on both its BEGIN and END
    // lines.
    std::string oldStyle = ReadText(Pki().Unrelated().certificatePem);
    for (const char* edge : {"BEGIN ", "END "})
    {
        const std::string from = std::string(edge) + "CERTIFICATE";
        oldStyle.replace(oldStyle.find(from), from.size(), std::string(edge) + "X509 CERTIFICATE");
    }
    const std::filesystem::path bundle = folder.Path() / "mixed.pem";
    // The bundle holds the CA, the CA's private key, the CA again, then the relabelled block. Only
    // the CA and the unrelated certificate must come out, in file order, so the key block is
    // skipped and the repeat dropped.
    std::ofstream(bundle, std::ios::binary)
        << ReadText(Pki().Ca().certificatePem) << ReadText(Pki().Ca().keyPem)
        << ReadText(Pki().Ca().certificatePem) << oldStyle;
    CScopedEnvironment roots("QV_TRUSTED_ROOTS", bundle.string());
    EXPECT_EQ((std::vector<Bytes>{Pki().Ca().certificateDer, Pki().Unrelated().certificateDer}), RootsNow());
}

TEST(X509Store, RootStoreSeesItsFilesChangeBetweenOpenings)
{
    QVTest::CTempDir folder;
    const std::filesystem::path bundle = folder.Path() / "roots.pem";
    std::filesystem::copy_file(Pki().Ca().certificatePem, bundle);
    {
        CScopedEnvironment roots("QV_TRUSTED_ROOTS", bundle.string());
        // The environment value stays the same while the file is rewritten, so the second result
        // proves each opening rereads the file.
        EXPECT_EQ(std::vector<Bytes>{Pki().Ca().certificateDer}, RootsNow());
        // The same file rewritten with one more root.
        std::filesystem::copy_file(Pki().WriteBundle("two.pem", {&Pki().Ca(), &Pki().Unrelated()}), bundle,
                                   std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ((std::vector<Bytes>{Pki().Ca().certificateDer, Pki().Unrelated().certificateDer}),
                  RootsNow());
    }

    const std::filesystem::path store = folder.Path() / "store";
    std::filesystem::create_directory(store);
    std::filesystem::copy_file(Pki().Ca().certificatePem, store / "a.pem");
    // For a folder, adding and removing files changes the next opening's contents, down to an
    // empty store.
    CScopedEnvironment roots("QV_TRUSTED_ROOTS", store.string());
    EXPECT_EQ(std::vector<Bytes>{Pki().Ca().certificateDer}, RootsNow());
    std::filesystem::copy_file(Pki().Unrelated().certificatePem, store / "b.pem");
    EXPECT_EQ((std::vector<Bytes>{Pki().Ca().certificateDer, Pki().Unrelated().certificateDer}), RootsNow());
    std::filesystem::remove(store / "a.pem");
    EXPECT_EQ(std::vector<Bytes>{Pki().Unrelated().certificateDer}, RootsNow());
    std::filesystem::remove(store / "b.pem");
    EXPECT_TRUE(RootsNow().empty());
}

TEST(X509Store, RootStoreFallsBackToOpenSslDefaultLocations)
{
    QVTest::CTempDir emptyFolder;
    const auto bundle = Pki().WriteBundle("default-roots.pem", {&Pki().Unrelated()});
    // With QV_TRUSTED_ROOTS removed, the store reads OpenSSL's default certificate file and
    // directory, located through the environment variables OpenSSL names. One root in the file and
    // an empty directory give exactly that root.
    CScopedEnvironment roots("QV_TRUSTED_ROOTS", std::nullopt);
    CScopedEnvironment file(X509_get_default_cert_file_env(), bundle.string());
    CScopedEnvironment dir(X509_get_default_cert_dir_env(), emptyFolder.Path().string());
    const CX509StoreImpl store(RootStoreName, StoreLocationCurrentUser, StoreOpenExisting);
    ASSERT_EQ(1u, store.GetCertificates().size());
    EXPECT_EQ(Pki().Unrelated().certificateDer, store.GetCertificates()[0].GetRawData());
}

TEST(X509Store, OpenArgumentsAndUnknownStores)
{
    // An empty name, location 4 and open mode 3 are refused, each naming its parameter.
    auto empty = Caught<CArgumentException>([] { CX509StoreImpl(u"", 0, 0); });
    ASSERT_TRUE(empty);
    EXPECT_EQ(u"storeName", empty->GetParamName());
    auto location = Caught<CArgumentOutOfRangeException>([] { CX509StoreImpl(u"Root", 4, 0); });
    ASSERT_TRUE(location);
    EXPECT_EQ(u"location", location->GetParamName());
    auto mode = Caught<CArgumentOutOfRangeException>([] { CX509StoreImpl(u"Root", 0, 3); });
    ASSERT_TRUE(mode);
    EXPECT_EQ(u"openMode", mode->GetParamName());

    // An unknown store opened with StoreOpenExisting fails with code 2, while StoreOpenReadWrite
    // opens it empty.
    auto missing = Caught<QVWin32::CWin32Exception>([] { CX509StoreImpl(u"My", 0, StoreOpenExisting); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(2u, missing->GetCode());
    EXPECT_TRUE(CX509StoreImpl(u"My", 0, StoreOpenReadWrite).GetCertificates().empty());
}

class X509ChainTest : public ::testing::Test
{
protected:
    // Trusts exactly the given certificates for the test.
    void Trust(const std::vector<const CTestIdentity*>& roots)
    {
        bundle_ = Pki().WriteBundle("trusted.pem", roots);
        // emplace ends any earlier scope before starting the new one. The bundle file name is
        // reused, so each case overwrites the previous bundle.
        environment_.emplace("QV_TRUSTED_ROOTS", bundle_.string());
    }

    std::filesystem::path bundle_;
    std::optional<CScopedEnvironment> environment_;
};

TEST_F(X509ChainTest, BuildsAgainstTheTrustedRoots)
{
    struct SCase
    {
        const char* what;
        std::vector<const CTestIdentity*> roots;
        const CTestIdentity* certificate;
        bool valid;
        std::size_t elements;
    };
    const CTestPki& pki = Pki();
    // A signer chaining to the trusted CA gives 2 elements. A trusted root or self-signed
    // certificate gives 1, and so does every failure, where the chain holds only the certificate
    // itself, always as element 0.
    const SCase cases[] = {
        {"issued by a trusted root", {&pki.Ca(), &pki.Expired()}, &pki.Signer(), true, 2},
        {"a trusted root itself", {&pki.Ca()}, &pki.Ca(), true, 1},
        {"self-signed, not trusted", {&pki.Ca()}, &pki.Unrelated(), false, 1},
        {"self-signed and trusted", {&pki.Ca(), &pki.Unrelated()}, &pki.Unrelated(), true, 1},
        {"trusted but expired", {&pki.Ca(), &pki.Expired()}, &pki.Expired(), false, 1},
        {"issuer unknown", {&pki.Unrelated()}, &pki.Signer(), false, 1},
    };
    for (const auto& c : cases)
    {
        Trust(c.roots);
        CX509Chain chain;
        const CX509Certificate certificate(c.certificate->certificateDer);
        EXPECT_EQ(c.valid, chain.Build(certificate)) << c.what;
        ASSERT_EQ(c.elements, chain.GetChainElements().size()) << c.what;
        EXPECT_EQ(certificate.GetRawData(), chain.GetChainElements()[0].GetRawData()) << c.what;
    }
}

TEST_F(X509ChainTest, ExclusiveBuildAcceptsAnUnknownRootButNotABrokenChain)
{
    const CTestPki& pki = Pki();
    Trust({&pki.Unrelated()});
    const CX509Certificate ca(pki.Ca().certificateDer);
    const CX509Certificate signer(pki.Signer().certificateDer);
    const CX509Certificate expired(pki.Expired().certificateDer);

    // Extra certificates passed to the constructor let a chain end at an untrusted root. The CA is
    // not trusted here, yet the signer builds with the CA as element 1.
    CX509Chain withCa({ca});
    EXPECT_TRUE(withCa.Build(signer));
    ASSERT_EQ(2u, withCa.GetChainElements().size());
    EXPECT_EQ(ca.GetRawData(), withCa.GetChainElements()[1].GetRawData());

    // A missing issuer or an expired certificate still fails despite the extra certificates.
    EXPECT_FALSE(CX509Chain({expired}).Build(signer)) << "the signer's issuer is missing";
    EXPECT_FALSE(CX509Chain({expired}).Build(expired)) << "expired stays invalid";
    EXPECT_FALSE(CX509Chain().Build(signer)) << "the plain build does not accept an unknown root";
}

TEST_F(X509ChainTest, MovedFromChainRefusesToBuild)
{
    Trust({&Pki().Ca()});
    CX509Chain chain;
    // After the move, the moved-from chain throws CInvalidOperationException on Build, while the
    // moved-to chain builds.
    CX509Chain moved = std::move(chain);
    const CX509Certificate signer(Pki().Signer().certificateDer);
    EXPECT_TRUE(moved.Build(signer));
    EXPECT_TRUE(Caught<CInvalidOperationException>([&] { chain.Build(signer); }));
}

} // namespace

/*
 * Tests a catalog signer built from a PEM certificate file and a PEM key file, using the shared
 * test PKI's signer identity as the expected result. One test checks that the signer's
 * certificate, raw signatures and CMS message match that identity's own. The other gives file
 * pairs that are unreadable or mismatched and checks the constructor's error text.
 */
#include "QVCatalogAuthoring/CPemFileSigner.h"

#include "QVCore/Security/Cryptography/CSignedCms.h"
#include "QVCore/Security/Cryptography/CX509Certificate.h"
#include "QVCore/Security/Cryptography/VerifyData.h"
#include "support/Raised.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace
{

using QVCatalogAuthoring::CPemFileSigner;
using namespace QVCore::Security::Cryptography;

// The same content is signed by both signers, so their outputs can be compared byte for byte.
const std::vector<std::uint8_t> kManifest = {'<', 's', 'i', 'g', 'n', 'e', 'd', '/', '>'};

// The signer read from the test signer's PEM files signs as the test signer does: the same
// certificate, the same PKCS #1 v1.5 signatures, and a CMS message that verifies and carries
// exactly that certificate.
TEST(CPemFileSignerTests, SignsWithThePairItReads)
{
    const QVTest::CTestIdentity& expected = QVTest::CTestPki::Shared().Signer();
    const CPemFileSigner signer(expected.certificatePem, expected.keyPem);
    EXPECT_EQ(signer.CertificateDer(), expected.certificateDer);

    const std::vector<std::uint8_t> publicKey = CX509Certificate(expected.certificateDer).GetPublicKeyInfo();
    for (const char* digest : {"SHA1", "SHA256"})
    {
        const std::vector<std::uint8_t> signature = signer.Sign(kManifest, digest);
        // PKCS #1 v1.5 signing is deterministic, so the same key, digest and data must give
        // identical bytes, not just two valid signatures.
        EXPECT_EQ(signature, expected.Sign(kManifest, digest)) << digest;
        // Index 3 is '1' in "SHA1" and '2' in "SHA256", which picks the algorithm name VerifyData
        // expects.
        const std::u16string name = digest[3] == '1' ? u"SHA1" : u"SHA256";
        EXPECT_TRUE(VerifyData(publicKey, name, kManifest.data(), kManifest.size(), signature.data(),
                               signature.size()))
            << digest;
    }

    const std::vector<std::uint8_t> message = signer.SignCms(kManifest);
    const CSignedCms cms = CSignedCms::DecodeAndVerify(message.data(), message.size());
    EXPECT_EQ(cms.GetContent(), kManifest);
    ASSERT_EQ(cms.GetCertificates().size(), 1u);
    EXPECT_EQ(cms.GetCertificates()[0].GetRawData(), expected.certificateDer);
    // The signer list is compared with the same DER, so the one carried certificate must also be
    // the one that signed.
    ASSERT_EQ(cms.GetSigners().size(), 1u);
    EXPECT_EQ(cms.GetSigners()[0].GetRawData(), expected.certificateDer);
}

// Files that do not make a signing pair are refused when the signer is made, naming the file.
TEST(CPemFileSignerTests, RefusesFilesThatDoNotMakeASigningPair)
{
    const QVTest::CTestPki& pki = QVTest::CTestPki::Shared();
    const std::filesystem::path missing = pki.Folder() / "missing.pem";
    struct SCase
    {
        const char* what;
        std::filesystem::path certificate;
        std::filesystem::path key;
        std::string message;
    };
    // Each message is matched only as a prefix, so the constructor may add detail after it. A file
    // of the wrong kind fails as unreadable PEM, while a readable key from another pair names both
    // the key and the certificate.
    const SCase cases[] = {
        {"missing certificate", missing, pki.Signer().keyPem, missing.string() + ": cannot be read as PEM"},
        {"missing key", pki.Signer().certificatePem, missing, missing.string() + ": cannot be read as PEM"},
        {"key as certificate", pki.Signer().keyPem, pki.Signer().keyPem,
         pki.Signer().keyPem.string() + ": cannot be read as PEM"},
        {"certificate as key", pki.Signer().certificatePem, pki.Signer().certificatePem,
         pki.Signer().certificatePem.string() + ": cannot be read as PEM"},
        {"another key", pki.Signer().certificatePem, pki.Unrelated().keyPem,
         pki.Unrelated().keyPem.string() + ": this key does not belong to the certificate " +
             pki.Signer().certificatePem.string()},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The temporary signer is built only to see whether its constructor throws; the result is
        // checked to hold an error before its text is read.
        const auto refused =
            QVTest::Raised<std::runtime_error>([&] { CPemFileSigner(c.certificate, c.key); });
        ASSERT_TRUE(refused.has_value());
        EXPECT_TRUE(std::string(refused->what()).starts_with(c.message)) << refused->what();
    }
}

} // namespace

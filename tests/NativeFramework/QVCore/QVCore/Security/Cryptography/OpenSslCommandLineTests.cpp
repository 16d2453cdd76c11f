// Interoperability with what the openssl command line produces for the same inputs.

#include "QVCore/CExceptions.h"
#include "QVCore/Security/Cryptography/CDes.h"
#include "QVCore/Security/Cryptography/CSignedCms.h"
#include "QVCore/Security/Cryptography/CX509Chain.h"
#include "support/ByteData.h"
#include "support/CaughtException.h"
#include "support/ScopedEnvironment.h"
#include "support/TestPaths.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace QVCore;
using namespace QVCore::Security::Cryptography;
using QVTest::Caught;
using QVTest::CTestPki;
using QVTest::Hex;

namespace
{

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

class OpenSslCommandLine : public ::testing::Test
{
protected:
    // All files live in a per-test temporary folder, so names such as "case.p7s" are overwritten
    // from step to step.
    fs::path File(const std::string& name) const { return folder_.Path() / name; }

    void WriteFile(const fs::path& path, const Bytes& bytes) const
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    Bytes ReadFile(const fs::path& path) const
    {
        std::ifstream file(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // Runs openssl with the arguments (paths made here, no quoting needed) and expects success.
    void OpenSsl(const std::string& arguments) const
    {
        // Capturing stderr in a file lets a failing command report openssl's own error text along
        // with the command line. Any non-zero status from std::system fails the assertion.
        const std::string command = "openssl " + arguments + " 2>" + File("stderr.txt").string();
        const int status = std::system(command.c_str());
        const Bytes error = ReadFile(File("stderr.txt"));
        ASSERT_EQ(0, status) << command << "\n" << std::string(error.begin(), error.end());
    }

    QVTest::CTempDir folder_;
};

TEST_F(OpenSslCommandLine, DesCbcMatchesInBothDirections)
{
    const Bytes key = {0x0e, 0x32, 0x92, 0x32, 0xea, 0x6d, 0x0d, 0x73};
    const Bytes iv = {0x87, 0x87, 0x87, 0x87, 0x87, 0x87, 0x87, 0x87};
    // Lengths 0 and 64 are multiples of the 8-byte block and gain a whole padding block, giving 8
    // and 72 bytes of ciphertext. Length 13 pads to 16 and 1000 to 1008.
    for (std::size_t length : {0u, 13u, 64u, 1000u})
    {
        Bytes plain(length);
        for (std::size_t i = 0; i < length; ++i)
        {
            plain[i] = static_cast<std::uint8_t>(i ^ 0x5c);
        }
        WriteFile(File("plain.bin"), plain);
        // openssl enc pads with PKCS#7 by default, so the ciphertexts match only if
        // TransformFinalBlock pads the same way. DES is loaded from the legacy provider, with the
        // default provider also listed.
        OpenSsl("enc -des-cbc -provider legacy -provider default -K " + Hex(key) + " -iv " + Hex(iv) +
                " -in " + File("plain.bin").string() + " -out " + File("cipher.bin").string());
        const Bytes theirs = ReadFile(File("cipher.bin"));

        Bytes ours;
        CDes().CreateEncryptor(key, iv)->TransformFinalBlock(ours, QVTest::DataOf(plain), plain.size());
        EXPECT_EQ(theirs, ours) << length << " bytes";

        Bytes recovered;
        // Decrypting openssl's ciphertext rather than ours checks the other direction
        // independently.
        CDes().CreateDecryptor(key, iv)->TransformFinalBlock(recovered, QVTest::DataOf(theirs),
                                                             theirs.size());
        EXPECT_EQ(plain, recovered) << length << " bytes";
    }
}

TEST_F(OpenSslCommandLine, SignedMessagesVerifyOrNameWhatIsMissing)
{
    const CTestPki& pki = CTestPki::Shared();
    // The content holds NUL, CR LF and 0xff. -binary keeps openssl from translating line endings,
    // so the verified content must match byte for byte, and -nodetach embeds it in the message.
    const Bytes content = {'Q', 'V', 0, 1, 2, '\r', '\n', 0xff};
    WriteFile(File("content.bin"), content);
    const std::string sign = "cms -sign -binary -outform DER -nodetach -in " + File("content.bin").string() +
                             " -signer " + pki.Signer().certificatePem.string() + " -inkey " +
                             pki.Signer().keyPem.string();

    OpenSsl(sign + " -certfile " + pki.Ca().certificatePem.string() + " -out " + File("signed.p7s").string());
    const Bytes message = ReadFile(File("signed.p7s"));
    const CSignedCms verified = CSignedCms::DecodeAndVerify(message.data(), message.size());
    EXPECT_EQ(content, verified.GetContent());
    ASSERT_EQ(1u, verified.GetSigners().size());
    EXPECT_EQ(pki.Signer().certificateDer, verified.GetSigners()[0].GetRawData());
    // The two certificates are the signer's, added through -signer, and the CA from -certfile.
    EXPECT_EQ(2u, verified.GetCertificates().size());

    const std::string caFile = " -certfile " + pki.Ca().certificatePem.string();
    // -nocerts drops the signer's certificate. Alone it leaves no certificates; with -certfile
    // only the CA remains, so the signer cannot be matched.
    const std::pair<std::string, std::u16string> cases[] = {
        {" -nocerts", u"At least one certificate must be present"},
        {" -nocerts" + caFile, u"The signer is not found"},
    };
    for (const auto& [options, expected] : cases)
    {
        OpenSsl(sign + options + " -out " + File("case.p7s").string());
        const Bytes bytes = ReadFile(File("case.p7s"));
        auto error = Caught<CInvalidOperationException>(
            [&] { CSignedCms::DecodeAndVerify(bytes.data(), bytes.size()); });
        ASSERT_TRUE(error) << options;
        EXPECT_EQ(expected, error->GetMessage()) << options;
    }
}

TEST_F(OpenSslCommandLine, SelfSignedCertificateBuildsOnlyWhenTrusted)
{
    // Makes a fresh self-signed RSA certificate valid for two days, then converts it to DER for
    // CX509Certificate.
    OpenSsl("req -x509 -newkey rsa:2048 -nodes -subj /CN=QV-Self-Signed -days 2 -keyout " +
            File("self.key").string() + " -out " + File("self.pem").string() + " -outform PEM");
    OpenSsl("x509 -in " + File("self.pem").string() + " -outform DER -out " + File("self.der").string());
    const CX509Certificate certificate(ReadFile(File("self.der")));

    {
        QVTest::CScopedEnvironment roots("QV_TRUSTED_ROOTS", CTestPki::Shared().Ca().certificatePem.string());
        // Trusting only the test CA leaves the self-signed certificate without a trusted root.
        // Trusting its own PEM file lets it build.
        EXPECT_FALSE(CX509Chain().Build(certificate));
    }
    {
        QVTest::CScopedEnvironment roots("QV_TRUSTED_ROOTS", File("self.pem").string());
        EXPECT_TRUE(CX509Chain().Build(certificate));
    }
}

} // namespace

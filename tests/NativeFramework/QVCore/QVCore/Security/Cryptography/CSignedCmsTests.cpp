/*
 * Tests signed-CMS decoding and RSA signature checks against the shared test PKI. Messages built
 * by CTestPki::SignCms or by direct OpenSSL CMS calls go to CSignedCms::DecodeAndVerify. Content
 * faults surface as CInvalidOperationException messages, encoding and signature faults as
 * CWin32Exception codes, and null input as CArgumentNullException. VerifyData is checked for its
 * true/false result and for the exceptions it raises on bad arguments, keys and hash names.
 */
#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVCore/Security/Cryptography/CSignedCms.h"
#include "QVCore/Security/Cryptography/CryptoStatus.h"
#include "QVCore/Security/Cryptography/VerifyData.h"
#include "QVWin32/CWin32Exception.h"
#include "support/CaughtException.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <openssl/cms.h>

#include <algorithm>

using namespace QVCore;
using namespace QVCore::Security::Cryptography;
using QVTest::Caught;
using QVTest::CTestPki;

namespace
{

using Bytes = std::vector<std::uint8_t>;

const CTestPki& Pki()
{
    return CTestPki::Shared();
}

const Bytes kContent = {'s', 'i', 'g', 'n', 'e', 'd', ' ', 'm', 'a', 'n', 'i',
                        'f', 'e', 's', 't', ' ', 'd', 'i', 'g', 'e', 's', 't'};

// Takes ownership of the message: it encodes it to DER and then frees it. If encoding fails, the
// negative length is clamped to 0 and the result is empty.
Bytes Der(CMS_ContentInfo* message)
{
    unsigned char* der = nullptr;
    const int length = i2d_CMS_ContentInfo(message, &der);
    Bytes bytes(der, der + std::max(length, 0));
    OPENSSL_free(der);
    CMS_ContentInfo_free(message);
    return bytes;
}

// Returns "verified" when decoding succeeds, else the text of the CInvalidOperationException. Any
// other exception type propagates and fails the test.
std::string FailureText(const Bytes& message)
{
    try
    {
        CSignedCms::DecodeAndVerify(message.data(), message.size());
        return "verified";
    }
    catch (const CInvalidOperationException& e)
    {
        return CString::ToMultiByte(e.GetMessage());
    }
}

TEST(SignedCms, VerifiesAndYieldsContentCertificatesAndSigners)
{
    // The signer and CA are embedded in that order. GetCertificates must keep that order, and
    // GetSigners must return only the signer's certificate.
    const Bytes message = CTestPki::SignCms(kContent, Pki().Signer(), {&Pki().Signer(), &Pki().Ca()});
    const CSignedCms signedCms = CSignedCms::DecodeAndVerify(message.data(), message.size());
    EXPECT_EQ(kContent, signedCms.GetContent());
    ASSERT_EQ(2u, signedCms.GetCertificates().size());
    EXPECT_EQ(Pki().Signer().certificateDer, signedCms.GetCertificates()[0].GetRawData());
    EXPECT_EQ(Pki().Ca().certificateDer, signedCms.GetCertificates()[1].GetRawData());
    ASSERT_EQ(1u, signedCms.GetSigners().size());
    EXPECT_EQ(Pki().Signer().certificateDer, signedCms.GetSigners()[0].GetRawData());
}

TEST(SignedCms, MessageChecksNameWhatIsMissing)
{
    // Checks three content faults, each with its own message: no certificates, certificates that
    // lack the signer's (this message is signed by the unrelated identity), and no signer at all.
    const Bytes noCertificates = CTestPki::SignCms(kContent, Pki().Signer(), {});
    EXPECT_EQ("At least one certificate must be present", FailureText(noCertificates));

    const Bytes foreignSigner = CTestPki::SignCms(kContent, Pki().Unrelated(), {&Pki().Signer()});
    EXPECT_EQ("The signer is not found", FailureText(foreignSigner));

    // A certificates-only SignedData has certificates but no signer.
    STACK_OF(X509)* certificates = sk_X509_new_null();
    sk_X509_push(certificates, Pki().Ca().certificate.get());
    // With no signer certificate or key, CMS_PARTIAL yields a SignedData holding only the pushed
    // CA certificate. sk_X509_free frees the stack but not the borrowed certificate.
    const Bytes noSigner = Der(CMS_sign(nullptr, nullptr, certificates, nullptr, CMS_BINARY | CMS_PARTIAL));
    sk_X509_free(certificates);
    ASSERT_FALSE(noSigner.empty());
    EXPECT_EQ("At least one signer must be present", FailureText(noSigner));
}

TEST(SignedCms, TamperedOrMalformedMessagesRaiseThePlatformCode)
{
    const Bytes message = CTestPki::SignCms(kContent, Pki().Signer(), {&Pki().Signer()});
    Bytes tampered = message;
    // Finds the content inside the DER and flips bit 0x20 of its first byte, turning 's' into 'S'.
    // The encoding stays valid while the digest no longer matches.
    auto at = std::search(tampered.begin(), tampered.end(), kContent.begin(), kContent.end());
    ASSERT_NE(tampered.end(), at);
    *at ^= 0x20;
    Bytes badSignature = message;
    // Flips the low bit of a byte 10 from the end. The expected NteBadSignature shows the change
    // lands in the signature value, not in the ASN.1 structure.
    badSignature[badSignature.size() - 10] ^= 0x01;

    BIO* data = BIO_new_mem_buf(kContent.data(), static_cast<int>(kContent.size()));
    // Builds a well-formed CMS Data message that is not SignedData, so it must fail with
    // CryptInvalidMsgType rather than a tag error.
    const Bytes notSigned = Der(CMS_data_create(data, CMS_BINARY));
    BIO_free(data);

    // The last three cases must each give CryptAsn1BadTag: the first half of a real message, a
    // SEQUENCE header promising 3 bytes with only 2 following, and 64 bytes of 0xa5.
    const std::pair<Bytes, std::uint32_t> cases[] = {
        {tampered, NteBadSignature},
        {badSignature, NteBadSignature},
        {notSigned, CryptInvalidMsgType},
        {Bytes(message.begin(), message.begin() + message.size() / 2), CryptAsn1BadTag},
        {Bytes{0x30, 0x03, 0x02, 0x01}, CryptAsn1BadTag},
        {Bytes(64, 0xa5), CryptAsn1BadTag},
    };
    for (const auto& [bytes, code] : cases)
    {
        auto error = Caught<QVWin32::CWin32Exception>(
            [&] { CSignedCms::DecodeAndVerify(bytes.data(), bytes.size()); });
        ASSERT_TRUE(error) << bytes.size();
        EXPECT_EQ(code, error->GetCode()) << bytes.size();
    }
    auto text = Caught<QVWin32::CWin32Exception>(
        [&] { CSignedCms::DecodeAndVerify(tampered.data(), tampered.size()); });
    ASSERT_TRUE(text);
    EXPECT_NE(std::u16string::npos, text->GetMessage().find(u"Error 2148073478: Invalid Signature."))
        << CString::ToMultiByte(text->GetMessage());

    // A zero length with a non-null pointer is treated as malformed input. A null pointer is
    // refused as an argument even with length 10.
    const std::uint8_t none = 0;
    EXPECT_EQ(CryptAsn1BadTag,
              Caught<QVWin32::CWin32Exception>([&] { CSignedCms::DecodeAndVerify(&none, 0); })->GetCode());
    auto null = Caught<CArgumentNullException>([] { CSignedCms::DecodeAndVerify(nullptr, 10); });
    ASSERT_TRUE(null);
    EXPECT_EQ(u"encodedMessage", null->GetParamName());
}

TEST(VerifyData, RsaPkcs1SignaturesWithSha1AndSha256)
{
    const Bytes signerKey = CX509Certificate(Pki().Signer().certificateDer).GetPublicKeyInfo();
    const Bytes otherKey = CX509Certificate(Pki().Unrelated().certificateDer).GetPublicKeyInfo();
    // Each mismatch must return false rather than throw: other data, another key, a SHA-1
    // signature checked as SHA-256, or a signature one byte short.
    const Bytes sha1 = Pki().Signer().Sign(kContent, "SHA1");
    const Bytes sha256 = Pki().Signer().Sign(kContent, "SHA256");
    Bytes otherData = kContent;
    otherData[0] ^= 1;
    struct SCase
    {
        const char* what;
        const Bytes& key;
        const char16_t* hash;
        const Bytes& data;
        const Bytes& signature;
        bool valid;
    };
    const SCase cases[] = {
        {"SHA1", signerKey, u"SHA1", kContent, sha1, true},
        {"SHA256", signerKey, u"SHA256", kContent, sha256, true},
        {"other data", signerKey, u"SHA256", otherData, sha256, false},
        {"other key", otherKey, u"SHA256", kContent, sha256, false},
        {"other hash", signerKey, u"SHA256", kContent, sha1, false},
        {"short signature", signerKey, u"SHA1", kContent, Bytes(sha1.begin(), sha1.end() - 1), false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.valid, VerifyData(c.key, c.hash, c.data.data(), c.data.size(), c.signature.data(),
                                      c.signature.size()))
            << c.what;
    }
}

TEST(VerifyData, ArgumentAndKeyErrors)
{
    const Bytes key = CX509Certificate(Pki().Signer().certificateDer).GetPublicKeyInfo();
    const Bytes signature = Pki().Signer().Sign(kContent, "SHA256");
    // Null buffers are refused by name even with length 0, so the null check comes before any
    // length check.
    auto noData = Caught<CArgumentNullException>(
        [&] { VerifyData(key, u"SHA256", nullptr, 0, signature.data(), signature.size()); });
    ASSERT_TRUE(noData);
    EXPECT_EQ(u"data", noData->GetParamName());
    auto noSignature = Caught<CArgumentNullException>(
        [&] { VerifyData(key, u"SHA256", kContent.data(), kContent.size(), nullptr, 0); });
    ASSERT_TRUE(noSignature);
    EXPECT_EQ(u"signature", noSignature->GetParamName());

    // An empty key, the first 20 bytes of a real SubjectPublicKeyInfo, and 40 bytes of 0x30 all
    // fail to parse.
    const Bytes badKeys[] = {Bytes{}, Bytes(key.begin(), key.begin() + 20), Bytes(40, 0x30)};
    for (const Bytes& badKey : badKeys)
    {
        auto error = Caught<QVWin32::CWin32Exception>(
            [&] {
                VerifyData(badKey, u"SHA256", kContent.data(), kContent.size(), signature.data(),
                           signature.size());
            });
        ASSERT_TRUE(error) << badKey.size();
        EXPECT_EQ(CryptAsn1BadTag, error->GetCode());
    }
    auto unknownHash = Caught<QVWin32::CWin32Exception>(
        [&]
        { VerifyData(key, u"NOPE", kContent.data(), kContent.size(), signature.data(), signature.size()); });
    ASSERT_TRUE(unknownHash);
    EXPECT_EQ(StatusNotFound, unknownHash->GetCode());
}

} // namespace

/*
 * Builds packages signed with the shared test PKI, in PKCS#7 and raw RSA form. It then reopens
 * them with a certificate callback, which makes the open verify the signature, to see what each
 * kind of change to the file does. The fixture writes signed.zip in a temporary directory. Tests
 * alter single zip entries with RewritePackageEntry or patch the file bytes directly. Each
 * compares the exception message against the exact text expected for that failure: a listed part,
 * the signature part, the manifest, the PKCS#7 message, the certificate, or parts missing from or
 * added to the archive after signing.
 */
#include "Opc/CContainerException.h"
#include "Opc/COpc.h"
#include "Opc/Digests.h"
#include "Opc/OpcNames.h"

#include "QVCore/CException.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CStream.h"
#include "QVCore/IO/Compression/CZipArchive.h"
#include "QVCore/IO/Compression/Crc32.h"
#include "QVCore/OrdinalIgnoreCase.h"
#include "QVCore/Security/Cryptography/CX509Certificate.h"

#include "Include/LittleEndianReader.h"
#include "QVCatalogAuthoring/CPackageSigner.h"
#include "support/FileBytes.h"
#include "support/Opc/RewritePackageEntry.h"
#include "support/SkipOnWindows.h"
#include "support/TestPaths.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>

using Bytes = std::vector<std::uint8_t>;
using Opc::COpc;
using QVCatalogAuthoring::CPackageSigner;
using QVCore::Security::Cryptography::CX509Certificate;
using ZipMode = QVCore::IO::Compression::ZipArchiveMode;

namespace
{

Bytes Text(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// Changes the byte after the first occurrence of `marker`.
std::function<void(Bytes&)> ChangeAfter(std::string marker)
{
    // Flips the lowest bit, so '<languages/>' becomes '<languages.>', still text but no longer the
    // signed bytes. A failed ASSERT only returns from the lambda.
    return [marker](Bytes& bytes)
    {
        std::string text(bytes.begin(), bytes.end());
        auto at = text.find(marker);
        ASSERT_NE(std::string::npos, at) << marker;
        bytes[at + marker.size()] ^= 0x01;
    };
}

// Changes the first digest character of the signature manifest to another Base64 digit.
void ChangeManifestDigest(Bytes& bytes)
{
    std::string text(bytes.begin(), bytes.end());
    auto at = text.find("digest=\"");
    ASSERT_NE(std::string::npos, at);
    // 8 is the length of `digest="`, so this is the digest's first character. 'A' and 'B' are both
    // Base64 digits, so the manifest still parses and only its signature disagrees.
    auto& digit = bytes[at + 8];
    digit = digit == 'A' ? 'B' : 'A';
}

// Each test gets its own temporary directory, so signed.zip never outlives the test; the signer
// comes from the PKI shared by all tests.
class COpcSignatureTests : public ::testing::Test
{
protected:
    COpcSignatureTests() : signer_(QVTest::CTestPki::Shared().Signer()) {}

    std::u16string PackagePath() const
    {
        return QVCore::CString::ToWideChar((dir_.Path() / "signed.zip").string());
    }

    // A package with two listed parts, signed; `afterSigning` runs before the archive is written.
    void CreateSigned(CPackageSigner::EForm form, const std::function<void(COpc&)>& afterSigning = nullptr)
    {
        // WriteSignaturePart is called before Sign. afterSigning runs after Sign and before Close,
        // so anything it adds lands in the archive but not in the signature.
        COpc package(PackagePath(), nullptr, false, true);
        package.AddPart(u"deployment/languages.xml", Text("<languages/>"), true);
        package.AddPart(u"deployment/QVDeployerCore64.dll", Bytes(5000, 0x90), false);
        package.WriteSignaturePart();
        signer_.Sign(package, form);
        if (afterSigning)
        {
            afterSigning(package);
        }
        package.Close();
    }

    std::u16string OpenFailure(bool accept = true)
    {
        // Opens with verification and returns the message of the CException thrown. '<opened>'
        // stands for success, so a comparison fails showing it rather than the test stopping.
        // `accept` is what the certificate callback answers.
        try
        {
            COpc package(
                PackagePath(), [accept](const CX509Certificate&) { return accept; }, true, false);
        }
        catch (const QVCore::CException& e)
        {
            return e.GetMessage();
        }
        return u"<opened>";
    }

    QVTest::CTempDir dir_;
    CPackageSigner signer_;
};

} // namespace

TEST_F(COpcSignatureTests, SignedPackageOpensVerifiedInBothForms)
{
    for (auto form : {CPackageSigner::EForm::Pkcs7, CPackageSigner::EForm::RawRsa})
    {
        CreateSigned(form);
        Bytes seenThumbprint;
        COpc package(
            PackagePath(),
            [&](const CX509Certificate& certificate)
            {
                // Records which certificate the open offered to the callback.
                seenThumbprint = certificate.GetThumbprint();
                return true;
            },
            true, false);
        EXPECT_EQ(CX509Certificate(QVTest::CTestPki::Shared().Signer().certificateDer).GetThumbprint(),
                  seenThumbprint);
        EXPECT_EQ(Text("<languages/>"), package.GetPartBytes(u"deployment/languages.xml", true));
        // Part names match regardless of case and of a leading slash.
        EXPECT_EQ(Bytes(5000, 0x90), package.GetPartBytes(u"/Deployment/QVDeployerCore64.DLL", true));
        Opc::CSigningInfo info = package.GetPackageSigningInfo();
        EXPECT_TRUE(info.present);
        EXPECT_EQ(u"SHA256", info.digestAlgorithm);
    }
}

TEST_F(COpcSignatureTests, AnyChangedByteFailsTheVerifiedOpen)
{
    // Each case gives the entry to change, how to change it and the message expected. The XML
    // signature part's name is asked from the package, and its message embeds that name.
    struct Case
    {
        const char* name;
        std::function<std::u16string(const COpc&)> part;
        std::function<void(Bytes&)> mutate;
        std::function<std::u16string(const std::u16string& signaturePart)> message;
    };
    auto path = [this]
    {
        return PackagePath();
    };
    const Case cases[] = {
        {"listed part", [](const COpc&) { return std::u16string(u"deployment/languages.xml"); },
         ChangeAfter("<languages"),
         [&](const std::u16string&)
         {
             // A listed part and the XML signature part fail with different hash messages, each
             // naming the part and the package path.
             return QVCore::CString::Format(
                 u"Computed hash does not match precomputed hash for container part named '%s' in '%s'.",
                 u"deployment/languages.xml", path());
         }},
        {"xml signature part", [](const COpc& p) { return p.GetDigitalSignaturesPartName(); },
         ChangeAfter("<SignatureProperties"),
         [&](const std::u16string& signaturePart)
         {
             return QVCore::CString::Format(
                 u"Failed computed/precomputed hash match for package part '%s' in '%s'.", signaturePart,
                 path());
         }},
        {"signature manifest", [](const COpc&) { return std::u16string(Opc::Names::SignatureManifestPart); },
         ChangeManifestDigest,
         [](const std::u16string&)
         {
             return std::u16string(u"Container is not properly signed");
         }},
        {"pkcs7 message", [](const COpc&) { return std::u16string(Opc::Names::Pkcs7SignaturePart); },
         [](Bytes& bytes) { bytes.back() ^= 0x01; },
         [](const std::u16string&)
         {
             return std::u16string(u"Container is not properly signed");
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh package each time, since the previous case altered the file.
        CreateSigned(CPackageSigner::EForm::Pkcs7);
        std::u16string part, signaturePart;
        {
            // Opened without verification just to learn the names, and closed at the end of the
            // block before the entry is rewritten.
            COpc package(PackagePath(), nullptr, true, false);
            part = c.part(package);
            signaturePart = package.GetDigitalSignaturesPartName();
        }
        QVTest::RewritePackageEntry(PackagePath(), part, c.mutate);
        EXPECT_EQ(c.message(signaturePart), OpenFailure());
    }
}

// A part the verified open kept is handed out as it was checked, even after the file changed in
// place; any other part of a verified package is read and checked again.
TEST_F(COpcSignatureTests, KeptPartIsTheCheckedCopyWhileOtherReadsCheckTheFileAgain)
{
    QV_SKIP_ON_WINDOWS("the file is rewritten while a package holds it open, which Windows' sharing refuses");
    CreateSigned(CPackageSigner::EForm::Pkcs7);
    const std::u16string core = u"deployment/QVDeployerCore64.dll";
    // Only the core part is kept as the copy checked at open.
    Opc::SOpenOptions keepCore;
    keepCore.keepVerified = [&](std::u16string_view name)
    {
        return QVCore::CompareOrdinalIgnoreCase(name, core) == 0;
    };
    const auto accept = [](const CX509Certificate&)
    {
        return true;
    };
    // Both packages are opened before the file changes; `keeping` holds the checked core, `plain`
    // keeps nothing.
    COpc keeping(PackagePath(), accept, true, false, QVCore::CVersion(0, 0, 0, 0), keepCore);
    COpc plain(PackagePath(), accept, true, false);

    // The core is stored: its bytes stand in the file as they are.
    const std::filesystem::path file = dir_.Path() / "signed.zip";
    std::vector<std::uint8_t> bytes = QVTest::ReadFileBytes(file);
    const Bytes stored(5000, 0x90);
    const auto at = std::search(bytes.begin(), bytes.end(), stored.begin(), stored.end());
    ASSERT_NE(bytes.end(), at);
    // One byte inside the stored core changes, from 0x90 to 0x91.
    at[10] = 0x91;
    QVTest::WriteFileBytes(file, bytes);

    // Served from the copy checked at open, not from the changed file.
    EXPECT_EQ(Bytes(5000, 0x90), keeping.GetPartBytes(core, true));
    // The zip entry's CRC-32 already tells the changed bytes.
    const std::u16string changed = u"Invalid ZIP entry '" + core + u"'";
    for (COpc* package : {&keeping, &plain})
    {
        EXPECT_EQ(Text("<languages/>"), package->GetPartBytes(u"deployment/languages.xml", true));
    }
    try
    {
        plain.GetPartBytes(core, true);
        ADD_FAILURE() << "read the changed core";
    }
    catch (const QVCore::CException& e)
    {
        EXPECT_EQ(changed, e.GetMessage());
    }
}

namespace
{

std::uint32_t Crc(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size)
{
    return QVCore::IO::Compression::Crc32(0, bytes.data() + at, size);
}

// Changes a stored entry in place and keeps its CRC-32: one byte is flipped and four others are
// chosen to make up for it (CRC-32 is linear, so 32 bit flips span every difference), so that only
// the part's digest tells.
void ChangeStoredEntryInPlace(const std::filesystem::path& file, const std::string& name)
{
    std::vector<std::uint8_t> bytes = QVTest::ReadFileBytes(file);
    // Fixed part of a zip local file header; the entry's name follows it directly.
    constexpr std::size_t kLocalHeader = 30;
    const auto found = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    ASSERT_NE(bytes.end(), found);
    const auto local = static_cast<std::size_t>(found - bytes.begin()) - kLocalHeader;
    const QVPackager::CLittleEndianReader header(
        std::span<const std::uint8_t>(bytes).subspan(local, kLocalHeader));
    // The local file header signature, confirming that the first occurrence of the name sits in a
    // local header.
    ASSERT_EQ(0x04034b50u, header.U32(0));
    // Offsets 26 and 28 hold the name and extra field lengths and 18 the compressed size, which is
    // the data's length since the entry is stored.
    const std::size_t data = local + kLocalHeader + header.U16(26).value() + header.U16(28).value();
    const std::size_t size = header.U32(18).value();
    const std::uint32_t original = Crc(bytes, data, size);
    // The change to hide is one bit at data + 10. Bytes 20 to 23 then absorb the CRC difference,
    // so the entry needs at least 24 data bytes (the core has 5000).
    bytes[data + 10] ^= 1;
    // Each of the 32 bits at data + 20 .. 23 with what flipping it does to the CRC, eliminated to
    // one pivot bit per row; then the flips that undo the change are picked row by row.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rows; // (effect, flips)
    const std::uint32_t changed = Crc(bytes, data, size);
    // A CRC over data of fixed length is affine, so flipping a set of bits changes it by the XOR
    // of each bit's own effect, measured here against the changed bytes.
    for (std::uint32_t bit = 0; bit < 32; ++bit)
    {
        std::uint8_t& target = bytes[data + 20 + bit / 8];
        target = static_cast<std::uint8_t>(target ^ (1 << (bit % 8)));
        std::uint32_t effect = Crc(bytes, data, size) ^ changed;
        target = static_cast<std::uint8_t>(target ^ (1 << (bit % 8)));
        std::uint32_t flips = 1u << bit;
        for (const auto& [rowEffect, rowFlips] : rows)
        {
            // True exactly when rowEffect's highest set bit is set in effect. With rows sorted
            // largest first, this reduces effect by each pivot from the top down, an elimination
            // over GF(2).
            if ((effect ^ rowEffect) < effect)
            {
                effect ^= rowEffect;
                flips ^= rowFlips;
            }
        }
        // A zero effect is a combination of earlier rows and adds nothing.
        if (effect != 0)
        {
            rows.emplace_back(effect, flips);
            // Keeps rows ordered by effect, largest first, which both reductions rely on.
            std::sort(rows.begin(), rows.end(), std::greater<>());
        }
    }
    // The CRC difference to undo. The same reduction expresses it as a sum of rows, and flips
    // gathers the bits those rows stand for.
    std::uint32_t wanted = changed ^ original;
    std::uint32_t flips = 0;
    for (const auto& [rowEffect, rowFlips] : rows)
    {
        if ((wanted ^ rowEffect) < wanted)
        {
            wanted ^= rowEffect;
            flips ^= rowFlips;
        }
    }
    // Zero means the 32 chosen bits can produce the needed difference.
    ASSERT_EQ(0u, wanted);
    for (std::uint32_t bit = 0; bit < 32; ++bit)
    {
        if ((flips >> bit & 1) != 0)
        {
            bytes[data + 20 + bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
        }
    }
    // Only the part digest can now tell the entry was changed.
    ASSERT_EQ(original, Crc(bytes, data, size));
    QVTest::WriteFileBytes(file, bytes);
}

} // namespace

// Reads of a verified package are checked again once its file has changed in place.
TEST_F(COpcSignatureTests, VerifiedPackageChecksReadsAgainAfterItsFileChanged)
{
    QV_SKIP_ON_WINDOWS("the file is rewritten while a package holds it open, which Windows' sharing refuses");
    CreateSigned(CPackageSigner::EForm::Pkcs7);
    const std::u16string core = u"deployment/QVDeployerCore64.dll";
    COpc package(
        PackagePath(), [](const CX509Certificate&) { return true; }, true, false);
    // A first read before the change succeeds.
    EXPECT_EQ(Bytes(5000, 0x90), package.GetPartBytes(core, false));
    // The zip CRC still matches, so only the digest can catch the change.
    ChangeStoredEntryInPlace(dir_.Path() / "signed.zip", "deployment/QVDeployerCore64.dll");
    EXPECT_EQ(Text("<languages/>"), package.GetPartBytes(u"deployment/languages.xml", false));
    try
    {
        package.GetPartBytes(core, false);
        ADD_FAILURE() << "read the changed core";
    }
    catch (const QVCore::CException& e)
    {
        EXPECT_EQ(QVCore::CString::Format(
                      u"Computed hash does not match precomputed hash for container part named '%s' in '%s'.",
                      core, PackagePath()),
                  e.GetMessage());
    }
}

TEST_F(COpcSignatureTests, DeferredDigestCheckOpensAChangedPackageAndFailsWhenAsked)
{
    CreateSigned(CPackageSigner::EForm::Pkcs7);
    QVTest::RewritePackageEntry(PackagePath(), u"deployment/languages.xml", ChangeAfter("<languages"));
    Opc::SOpenOptions deferred;
    // The open skips comparing part digests, so the changed package opens; VerifyPartDigests
    // compares them on request.
    deferred.deferDigestCheck = true;
    COpc package(PackagePath(), nullptr, true, false, QVCore::CVersion(0, 0, 0, 0), deferred);
    EXPECT_TRUE(package.GetPackageSigningInfo().present);
    try
    {
        package.VerifyPartDigests();
        ADD_FAILURE() << "the changed part passed";
    }
    catch (const QVCore::CException& e)
    {
        EXPECT_EQ(QVCore::CString::Format(
                      u"Computed hash does not match precomputed hash for container part named '%s' in '%s'.",
                      u"deployment/languages.xml", PackagePath()),
                  e.GetMessage());
    }
}

TEST_F(COpcSignatureTests, RawSignatureOverAChangedManifestFails)
{
    CreateSigned(CPackageSigner::EForm::RawRsa);
    QVTest::RewritePackageEntry(PackagePath(), Opc::Names::SignatureManifestPart, ChangeManifestDigest);
    // With the raw RSA form the changed manifest gives the same message as with PKCS#7.
    EXPECT_EQ(u"Container is not properly signed", OpenFailure());
}

TEST_F(COpcSignatureTests, MessageSignedByAnotherCertificateFails)
{
    CreateSigned(CPackageSigner::EForm::Pkcs7);
    Bytes manifest;
    {
        COpc package(PackagePath(), nullptr, true, false);
        manifest = package.GetPartBytes(Opc::Names::SignatureManifestPart, true);
    }
    // A valid message over the right content, but not from the certificate in the XML signature.
    const auto& other = QVTest::CTestPki::Shared().Unrelated();
    QVTest::RewritePackageEntry(PackagePath(), Opc::Names::Pkcs7SignaturePart,
                                [&](Bytes& bytes)
                                {
                                    // Signs the SHA-256 digest of the unchanged manifest with the
                                    // unrelated certificate, listing only that certificate.
                                    bytes = QVTest::CTestPki::SignCms(
                                        Opc::ComputeDigest(Opc::Names::Sha256DigestMethod, manifest), other,
                                        {&other});
                                });
    EXPECT_EQ(u"Container is not properly signed", OpenFailure());
}

TEST_F(COpcSignatureTests, RejectedCertificateOrMissingSignatureFails)
{
    CreateSigned(CPackageSigner::EForm::Pkcs7);
    // A callback that refuses the certificate gives the validation message naming the package.
    EXPECT_EQ(QVCore::CString::Format(u"Signing certificate validation failed in '%s'.", PackagePath()),
              OpenFailure(false));

    QVTest::RewritePackageEntry(PackagePath(), Opc::Names::Pkcs7SignaturePart, nullptr);
    EXPECT_EQ(u"Did not find the signature part in the container", OpenFailure());

    // The PKCS#7 part is already gone; with both missing, the manifest's absence is the one
    // reported.
    QVTest::RewritePackageEntry(PackagePath(), Opc::Names::SignatureManifestPart, nullptr);
    EXPECT_EQ(u"Did not find the signature manifest part in the container", OpenFailure());
}

// A part the signature lists but the archive lacks was deleted after signing: a verified open
// refuses the package; an unverified one opens, and only reading that part fails.
TEST_F(COpcSignatureTests, ListedPartMissingFromTheArchive)
{
    CreateSigned(CPackageSigner::EForm::Pkcs7);
    QVTest::RewritePackageEntry(PackagePath(), u"deployment/languages.xml", nullptr);
    // The same code and raw message come whether the verified open or a later read meets the
    // absence.
    const std::u16string missing =
        u"Unable extract 'deployment/languages.xml' part-content from the zip archive.";
    try
    {
        COpc package(
            PackagePath(), [](const CX509Certificate&) { return true; }, true, false);
        ADD_FAILURE() << "opened";
    }
    catch (const Opc::CContainerException& e)
    {
        EXPECT_EQ(2u, e.GetCode());
        EXPECT_EQ(missing, e.GetRawMessage());
    }

    COpc unverified(PackagePath(), nullptr, true, false);
    // The other listed part still reads.
    EXPECT_EQ(Bytes(5000, 0x90), unverified.GetPartBytes(u"deployment/QVDeployerCore64.dll", true));
    try
    {
        unverified.GetPartBytes(u"deployment/languages.xml", true);
        ADD_FAILURE() << "a missing part was read";
    }
    catch (const Opc::CContainerException& e)
    {
        EXPECT_EQ(2u, e.GetCode());
        EXPECT_EQ(missing, e.GetRawMessage());
    }
}

TEST_F(COpcSignatureTests, EmptyOrUndecodableCertificateIsAMalformedElement)
{
    // Empty text, text outside the Base64 alphabet and Base64 of bytes that are no certificate
    // must all give one message.
    const std::string base64 = "QUJD"; // valid Base64 of bytes that are no certificate
    for (const std::string& replacement : {std::string(), std::string("not Base64!"), base64})
    {
        SCOPED_TRACE(replacement);
        // A fresh signed package each pass, since the last one was altered.
        CreateSigned(CPackageSigner::EForm::Pkcs7);
        std::u16string signaturePart;
        {
            COpc package(PackagePath(), nullptr, true, false);
            signaturePart = package.GetDigitalSignaturesPartName();
        }
        QVTest::RewritePackageEntry(PackagePath(), signaturePart,
                                    [&](Bytes& bytes)
                                    {
                                        std::string text(bytes.begin(), bytes.end());
                                        const std::string open = "<X509Certificate>";
                                        const auto from = text.find(open);
                                        const auto to = text.find("</X509Certificate>");
                                        ASSERT_NE(std::string::npos, from);
                                        ASSERT_NE(std::string::npos, to);
                                        // Replaces only the text between the tags, keeping the
                                        // element itself.
                                        text.replace(from + open.size(), to - from - open.size(),
                                                     replacement);
                                        bytes.assign(text.begin(), text.end());
                                    });
        try
        {
            COpc package(
                PackagePath(), [](const CX509Certificate&) { return true; }, true, false);
            ADD_FAILURE() << "opened";
        }
        catch (const Opc::CContainerException& e)
        {
            EXPECT_EQ(QVCore::CString::Format(u"Missing or malformed X509Certificate element in '%s'.",
                                              PackagePath()),
                      e.GetRawMessage());
        }
    }
}

TEST_F(COpcSignatureTests, UnsignedPackageFailsAVerifiedOpen)
{
    {
        // Created and closed with no parts and no signature.
        COpc package(PackagePath(), nullptr, false, true);
        package.Close();
    }
    EXPECT_EQ(u"Did not find the signature manifest part in the container", OpenFailure());
}

TEST_F(COpcSignatureTests, PartAddedAfterSigningIsRefusedWhenRead)
{
    CreateSigned(CPackageSigner::EForm::Pkcs7,
                 [](COpc& package) { package.AddPart(u"deployment/late.xml", Text("<late/>"), true); });
    COpc package(
        PackagePath(), [](const CX509Certificate&) { return true; }, true, false);
    // The part is in the archive but was added after Sign, so the signature does not list it.
    EXPECT_TRUE(package.PartExists(u"deployment/late.xml"));
    try
    {
        package.GetPartBytes(u"deployment/late.xml", true);
        FAIL() << "an unlisted part was handed out";
    }
    catch (const Opc::CContainerException& e)
    {
        EXPECT_EQ(QVCore::CString::Format(u"Part '%s' is not covered by the verified signature of '%s'.",
                                          u"deployment/late.xml", PackagePath()),
                  e.GetMessage());
    }
    // Refused with either value of the second argument.
    EXPECT_THROW(package.GetPartBytes(u"deployment/late.xml", false), Opc::CContainerException);

    // Without verification the same package hands the part out: nothing vouches for any part.
    COpc unverified(PackagePath(), nullptr, true, false);
    EXPECT_EQ(Text("<late/>"), unverified.GetPartBytes(u"deployment/late.xml", true));
}

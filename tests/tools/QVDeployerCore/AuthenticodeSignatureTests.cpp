#include "AuthenticodeSignature.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CMemoryStream.h"
#include "SignedFileLayout.h"
#include "VendorRule.h"
#include "support/FileBytes.h"
#include "support/ScopedEnvironment.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace QVDeployerCore;
namespace fs = std::filesystem;

namespace
{

const fs::path kSamples = QV_SIGNED_SAMPLES;

Verdict Judge(const fs::path& path, const VendorRule& rule = {})
{
    return JudgePatchFile(QVCore::CString::ToWideChar(path.string()), rule);
}

bool OsslsigncodeAccepts(const fs::path& file, const fs::path& trusted)
{
    const std::string command =
        "osslsigncode verify -CAfile '" + trusted.string() + "' -in '" + file.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

AuthenticodeSignature ReadFromMemory(const std::vector<std::uint8_t>& bytes)
{
    QVCore::IO::CReadOnlyRefMemoryStream stream(bytes.data(), bytes.size());
    return ReadAuthenticodeSignature(stream);
}

void PutU32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

std::uint32_t GetU32(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

// Offset of the certificate-table directory entry of a PE32+ image.
std::size_t SecurityEntryOffset(const std::vector<std::uint8_t>& image)
{
    return GetU32(image, 0x3C) + 4 + 20 + 112 + 4 * 8;
}

} // namespace

TEST(AuthenticodeSignature, VerdictsUnderAllOsTrustedAgreeWithOsslsigncode)
{
    QVTest::CTempDir temp;
    // One changed byte inside the signed image of each format.
    auto tamper = [&](const char* name, std::size_t offset)
    {
        std::vector<std::uint8_t> bytes = QVTest::ReadFileBytes(kSamples / name);
        bytes.at(offset) ^= 0x5A;
        const fs::path path = temp.Path() / (std::string("tampered-") + name);
        QVTest::WriteFileBytes(path, bytes);
        return path;
    };
    const fs::path tamperedExe = tamper("a-signed.exe", fs::file_size(kSamples / "sample.exe") / 2);
    const fs::path tamperedCab = tamper("a-signed.cab", fs::file_size(kSamples / "sample.cab") - 2);

    const struct
    {
        fs::path file;
        const char* trusted;
        bool acceptable;
        const char* reason;
    } cases[] = {
        {kSamples / "a-signed.exe", "ca-a.pem", true, "signed by 'O=QV Test,CN=QV Test Vendor a"},
        {kSamples / "a-sha1.exe", "ca-a.pem", true, "signed by"},
        {kSamples / "a-signed.cab", "ca-a.pem", true, "signed by"},
        {kSamples / "a-signed.msu", "ca-a.pem", true, "signed by"},
        {kSamples / "i-signed.exe", "ca-a.pem", true, "signed by 'O=QV Test,CN=QV Test Vendor i"},
        {kSamples / "i-signed.exe", "ca-b.pem", false, "does not chain to a trusted root"},
        {kSamples / "b-signed.exe", "ca-b.pem", true, "signed by 'O=QV Test,CN=QV Test Vendor b"},
        {kSamples / "b-signed.exe", "ca-a.pem", false, "does not chain to a trusted root"},
        {kSamples / "b-signed.cab", "ca-a.pem", false, "does not chain to a trusted root"},
        {kSamples / "sample.exe", "ca-a.pem", false, "unsigned"},
        {kSamples / "sample.cab", "ca-a.pem", false, "unsigned"},
        {tamperedExe, "ca-a.pem", false, "file digest does not match"},
        {tamperedCab, "ca-a.pem", false, "file digest does not match"},
        {kSamples / "sample.c", "ca-a.pem", false, "not a portable executable or cabinet file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file.filename().string() + " trusting " + c.trusted);
        QVTest::CScopedEnvironment roots("QV_TRUSTED_ROOTS", (kSamples / c.trusted).string());
        const Verdict verdict = Judge(c.file);
        EXPECT_EQ(verdict.acceptable, c.acceptable);
        EXPECT_NE(verdict.reason.find(c.reason), std::string::npos) << verdict.reason;
        EXPECT_EQ(OsslsigncodeAccepts(c.file, kSamples / c.trusted), c.acceptable);
    }
}

TEST(AuthenticodeSignature, SpecificListMatchesSubjectAndIssuerByNameOrCommonName)
{
    QVTest::CScopedEnvironment roots("QV_TRUSTED_ROOTS", (kSamples / "ca-a.pem").string());
    const struct
    {
        std::vector<std::u16string> subjects;
        std::vector<std::u16string> issuers;
        bool acceptable;
        const char* reason;
    } cases[] = {
        {{u"Other Vendor", u"QV Test Vendor a"}, {}, true, "signed by"},
        {{u"O=QV Test,CN=QV Test Vendor a"}, {u"QV Test Root a"}, true, "signed by"},
        {{}, {u"O=QV Test,CN=QV Test Root a"}, true, "signed by"},
        {{u"QV Test Vendor b"}, {}, false, "is not among the vendor's subjects"},
        {{u"qv test vendor a"}, {}, false, "is not among the vendor's subjects"},
        {{u"QV Test Vendor a"}, {u"QV Test Root b"}, false, "is not among the vendor's issuers"},
    };
    for (const auto& c : cases)
    {
        VendorRule rule{VendorRule::SpecificList, c.subjects, c.issuers};
        const Verdict verdict = Judge(kSamples / "a-signed.exe", rule);
        EXPECT_EQ(verdict.acceptable, c.acceptable) << verdict.reason;
        EXPECT_NE(verdict.reason.find(c.reason), std::string::npos) << verdict.reason;
    }

    // The list does not rescue a signer whose chain fails.
    VendorRule listed{VendorRule::SpecificList, {u"QV Test Vendor b"}, {}};
    EXPECT_FALSE(Judge(kSamples / "b-signed.exe", listed).acceptable);
    EXPECT_FALSE(
        Judge(kSamples / "a-signed.exe", VendorRule{static_cast<VendorRule::ERule>(7), {}, {}}).acceptable);
    EXPECT_NE(Judge(kSamples / "missing.exe").reason.find("cannot read the file"), std::string::npos);
}

TEST(AuthenticodeSignature, HostileFilesAreRefusedWithAReason)
{
    const std::vector<std::uint8_t> exe = QVTest::ReadFileBytes(kSamples / "a-signed.exe");
    const std::vector<std::uint8_t> cab = QVTest::ReadFileBytes(kSamples / "a-signed.cab");
    const std::size_t entry = SecurityEntryOffset(exe);
    const std::uint32_t tableOffset = GetU32(exe, entry);
    const std::uint32_t cabSignature = GetU32(cab, 44);
    ASSERT_TRUE(ReadFromMemory(exe).intact);
    ASSERT_TRUE(ReadFromMemory(cab).intact);

    using TMutation = void (*)(std::vector<std::uint8_t>&, std::size_t, std::uint32_t);
    const struct
    {
        const char* name;
        bool cabinet;
        TMutation mutate;
        const char* reason;
    } cases[] = {
        {"empty file", false, [](auto& b, auto, auto) { b.clear(); }, "not a portable executable or cabinet"},
        {"DOS header only", false, [](auto& b, auto, auto) { b.resize(0x3E); }, "no DOS header"},
        {"new header beyond the file", false, [](auto& b, auto, auto) { PutU32(b, 0x3C, 0xFFFFFFF0u); },
         "no PE signature"},
        {"cut inside the optional header", false, [](auto& b, auto e, auto) { b.resize(e - 40); },
         "no certificate table directory"},
        {"table beyond the file", false, [](auto& b, auto e, auto t) { PutU32(b, e, t + 8); },
         "beyond the end of the file"},
        {"huge table size", false, [](auto& b, auto e, auto) { PutU32(b, e + 4, 0xFFFFFFFFu); },
         "beyond the end of the file"},
        {"table inside the headers", false,
         [](auto& b, auto, auto)
         {
             b.resize(b.size() + 8);
             PutU32(b, SecurityEntryOffset(b), 16);
             PutU32(b, SecurityEntryOffset(b) + 4, static_cast<std::uint32_t>(b.size() - 16));
         },
         "overlaps the headers"},
        {"entry longer than the table", false, [](auto& b, auto, auto t) { PutU32(b, t, 0x7FFFFFFFu); },
         "malformed certificate table entry"},
        {"entry of another type", false, [](auto& b, auto, auto t) { b[t + 6] = 1; }, "not a PKCS #7"},
        {"signature bytes zeroed", false,
         [](auto& b, auto, auto t) { std::fill(b.begin() + t + 8, b.end(), std::uint8_t{0}); },
         "not a PKCS #7"},
        {"nested garbage in the signature", false,
         [](auto& b, auto, auto t)
         {
             // An endless chain of indefinite-length constructed headers.
             for (std::size_t i = t + 8; i + 1 < b.size(); i += 2)
             {
                 b[i] = 0x30;
                 b[i + 1] = 0x80;
             }
         },
         "not a PKCS #7"},
        {"signer's signature broken", false, [](auto& b, auto, auto) { b[b.size() - 40] ^= 0xFF; },
         "signer's signature does not verify"},
        {"listed digest algorithm unknown", false,
         [](auto& b, auto, auto t)
         {
             // The first SHA-256 identifier is in the SignedData's list of digest algorithms (the
             // indirect data's own digest stays readable); 2.16.840.1.101.3.4.2.127 names nothing.
             const std::uint8_t sha256[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
             auto first = std::search(b.begin() + t, b.end(), std::begin(sha256), std::end(sha256));
             ASSERT_NE(first, b.end());
             first[10] = 0x7F;
         },
         "signer's signature does not verify"},
        {"cabinet signature beyond the file", true, [](auto& b, auto, auto s) { PutU32(b, 44, s + 1); },
         "does not end the file"},
        {"cabinet huge signature length", true, [](auto& b, auto, auto) { PutU32(b, 48, 0xFFFFFFFFu); },
         "does not end the file"},
        {"cabinet folder count too large", true, [](auto& b, auto, auto) { b[26] = 0xFF, b[27] = 0xFF; },
         "folder table"},
        {"cabinet without reserve", true, [](auto& b, auto, auto) { b[30] &= ~4; }, "unsigned"},
        {"cabinet cut in its header", true, [](auto& b, auto, auto) { b.resize(50); }, "unsigned"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = c.cabinet ? cab : exe;
        c.mutate(bytes, c.cabinet ? 0 : entry, c.cabinet ? cabSignature : tableOffset);
        const AuthenticodeSignature signature = ReadFromMemory(bytes);
        EXPECT_FALSE(signature.intact);
        EXPECT_FALSE(signature.failure.empty());
        EXPECT_NE(signature.failure.find(c.reason), std::string::npos) << signature.failure;
    }
}

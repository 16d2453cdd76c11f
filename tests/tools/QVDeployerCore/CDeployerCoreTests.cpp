#include "QVCore/CString.h"
#include "QVDeployment/DeployerClient/CDeployerClient.h"
#include "support/Catalog/CCatalogWriter.h"
#include "support/FileBytes.h"
#include "support/ScopedEnvironment.h"
#include "support/TestPaths.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace QVDeployment;
namespace fs = std::filesystem;

namespace
{

const fs::path kSamples = QV_SIGNED_SAMPLES;

PatchSpecifier Patch(std::uint8_t tag)
{
    PatchSpecifier specifier{};
    specifier.Key = {0x1000u + tag, 0x2000, 0x3000, {0x80, tag, 0, 0, 0, 0, 0, 1}};
    specifier.Region = 1033;
    return specifier;
}

QVTest::SCatalogEntry Entry(std::uint8_t tag, std::optional<std::uint64_t> vendor)
{
    QVTest::SCatalogEntry entry;
    entry.patch.key = Patch(tag).Key;
    entry.patch.baseFileName = u"patch.exe";
    entry.patch.certificateSetVendor = vendor;
    return entry;
}

} // namespace

// The reference core behind the client, as the packager uses it: vendor rules from a signed catalog,
// verdicts on osslsigncode-signed samples, one log line per verdict.
TEST(CDeployerCore, JudgesPatchFilesByTheirVendorRules)
{
    QVTest::CTempDir temp;
    const fs::path roots = temp.Path() / "roots.pem";
    {
        std::ofstream out(roots, std::ios::binary);
        for (const fs::path& pem : {QVTest::CTestPki::Shared().Ca().certificatePem, kSamples / "ca-a.pem"})
        {
            std::ifstream in(pem, std::ios::binary);
            out << in.rdbuf();
        }
    }
    QVTest::CScopedEnvironment trusted("QV_TRUSTED_ROOTS", roots.string());

    QVTest::SCatalogDescription description;
    const std::vector<std::uint8_t> core = QVTest::ReadFileBytes(QV_REFERENCE_CORE);
    description.deployerCores = {{0, core}, {1, core}, {2, core}};
    description.patches = {Entry(1, 10), Entry(2, 20), Entry(3, std::nullopt), Entry(4, 30)};
    description.vendorCriteria = {
        {10, CertValidationRule::AllOsTrusted, {}, {}},
        {20, CertValidationRule::SpecificList, {u"QV Test Vendor b"}, {}},
    };
    const fs::path catalog = temp.Path() / "catalog.cab";
    QVTest::CCatalogWriter::Write(catalog, description, QVTest::ECatalogSignature::Pkcs7,
                                  &QVTest::CTestPki::Shared().Signer());

    const fs::path log = temp.Path() / "verification.log";
    CDeployerClient client(QVTest::WidePath(log), QVTest::WidePath(catalog).c_str());
    client.Initialize(QVTest::WidePath(catalog).c_str(), {},
                      {Patch(1), Patch(2), Patch(3), Patch(4), Patch(5)}, QVCore::CGuid::NewGuid());
    // Patch 4's vendor has no rule and patch 5 is not in the catalog: neither is known.
    ASSERT_EQ(client.GetReturnedSpecifiers().size(), 3u);
    EXPECT_EQ(client.GetReturnedSpecifiers()[0].Key.Data1, 0x1001u);
    EXPECT_EQ(client.GetReturnedSpecifiers()[2].Key.Data1, 0x1003u);

    const struct
    {
        std::uint8_t patch;
        const char* file;
        bool acceptable;
        const char* reason;
    } cases[] = {
        {1, "a-signed.exe", true, "acceptable: "},
        {1, "a-signed.cab", true, "acceptable: "},
        {1, "b-signed.exe", false, "does not chain to a trusted root"},
        {1, "sample.exe", false, "unsigned"},
        {2, "a-signed.exe", false, "is not among the vendor's subjects"},
        {3, "a-signed.msu", true, "acceptable: "},
        {4, "a-signed.exe", false, "the patch has no vendor rule in the catalog"},
        {5, "a-signed.exe", false, "the patch has no vendor rule in the catalog"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(client.IsPatchSignatureValid(Patch(c.patch), QVTest::WidePath(kSamples / c.file)),
                  c.acceptable)
            << int(c.patch) << " " << c.file;
    }

    const std::vector<std::string> lines = QVTest::ReadFileLines(log);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        EXPECT_NE(lines[i].find(cases[i].acceptable ? " acceptable: " : " not acceptable: "),
                  std::string::npos);
        EXPECT_NE(lines[i].find(cases[i].file), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(cases[i].reason), std::string::npos) << lines[i];
    }
}

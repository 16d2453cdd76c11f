/*
 * Tests the reference core behind CDeployerClient from start to end. The test joins two CA
 * certificates into one roots file, which the QV_TRUSTED_ROOTS variable points to, and writes a
 * catalog signed with PKCS#7 that holds patch entries and vendor rules. It then starts a client on
 * that catalog and checks which patches the client reports as known. Next it judges sample files
 * against each patch's vendor rule, and last it reads the log back to match one line to each
 * verdict, in order.
 */
#include "QVCatalogAuthoring/CCatalogWriter.h"
#include "QVCore/CString.h"
#include "QVDeployment/DeployerClient/CDeployerClient.h"
#include "QVWin32/CComException.h"
#include "support/CaughtException.h"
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

// Patch(tag) and Entry(tag) produce the same key, so a specifier matches its catalog entry. The
// tag goes into Data1 (0x1000 + tag) and into the second byte of Data4; for example,
// Patch(3).Key.Data1 is 0x1003.
PatchSpecifier Patch(std::uint8_t tag)
{
    PatchSpecifier specifier{};
    specifier.Key = {0x1000u + tag, 0x2000, 0x3000, {0x80, tag, 0, 0, 0, 0, 0, 1}};
    specifier.Region = 1033;
    return specifier;
}

// A vendor of std::nullopt leaves the patch with no vendor set; patch 3 is built this way.
QVCatalogAuthoring::SCatalogEntry Entry(std::uint8_t tag, std::optional<std::uint64_t> vendor)
{
    QVCatalogAuthoring::SCatalogEntry entry;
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
        // The roots file is the shared test PKI's CA followed by the samples' ca-a.pem. The root
        // of vendor b's certificate is in neither, so b-signed.exe fails to chain.
        for (const fs::path& pem : {QVTest::CTestPki::Shared().Ca().certificatePem, kSamples / "ca-a.pem"})
        {
            std::ifstream in(pem, std::ios::binary);
            out << in.rdbuf();
        }
    }
    QVTest::CScopedEnvironment trusted("QV_TRUSTED_ROOTS", roots.string());

    QVCatalogAuthoring::SCatalogDescription description;
    const std::vector<std::uint8_t> core = QVTest::ReadFileBytes(QV_REFERENCE_CORE);
    // The three entries carry the same core bytes under the keys 0, 1 and 2.
    description.deployerCores = {{0, core}, {1, core}, {2, core}};
    // Vendor 30 (patch 4) gets no entry in vendorCriteria below, and patch 5 gets no catalog entry
    // at all.
    description.patches = {Entry(1, 10), Entry(2, 20), Entry(3, std::nullopt), Entry(4, 30), Entry(6, 40)};
    // Vendor 20 lists a bare common name. Vendor 40 lists a full distinguished name together with
    // a root name.
    description.vendorCriteria = {
        {10, CertValidationRule::AllOsTrusted, {}, {}},
        {20, CertValidationRule::SpecificList, {u"QV Test Vendor b"}, {}},
        {40,
         CertValidationRule::SpecificList,
         {u"CN=QV Test Vendor a, O=QV Test"},
         {u"CN=QV Test Root a, O=QV Test"}},
    };
    const fs::path catalog = temp.Path() / "catalog.cab";
    QVCatalogAuthoring::CCatalogWriter::Write(catalog, description,
                                              QVCatalogAuthoring::ECatalogSignature::Pkcs7,
                                              &QVTest::CTestPki::Shared().Signer());

    const fs::path log = temp.Path() / "verification.log";
    CDeployerClient client(QVTest::WidePath(log), QVTest::WidePath(catalog).c_str());
    // Six patches are offered. Only 1, 2, 3 and 6 come back, so index 2 is patch 3 and index 3 is
    // patch 6.
    client.Initialize(QVTest::WidePath(catalog).c_str(), {},
                      {Patch(1), Patch(2), Patch(3), Patch(4), Patch(5), Patch(6)}, QVCore::CGuid::NewGuid());
    // Patch 4's vendor has no rule and patch 5 is not in the catalog: neither is known.
    ASSERT_EQ(client.GetReturnedSpecifiers().size(), 4u);
    EXPECT_EQ(client.GetReturnedSpecifiers()[0].Key.Data1, 0x1001u);
    EXPECT_EQ(client.GetReturnedSpecifiers()[2].Key.Data1, 0x1003u);
    EXPECT_EQ(client.GetReturnedSpecifiers()[3].Key.Data1, 0x1006u);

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
        // Listed by distinguished name: vendor a's certificate, not vendor i's from the same root.
        {6, "a-signed.exe", true, "acceptable: "},
        {6, "i-signed.exe", false, "is not among the vendor's subjects"},
        {1, ".", false, "not a regular file"},
    };
    for (const auto& c : cases)
    {
        // A case that the client can read returns a bool and does not throw, and this includes the
        // directory ".". The streamed text names the patch and the file of any case that fails.
        EXPECT_EQ(client.IsPatchSignatureValid(Patch(c.patch), QVTest::WidePath(kSamples / c.file)),
                  c.acceptable)
            << int(c.patch) << " " << c.file;
    }

    // A file that cannot be opened is the call's error, with the system's code.
    const auto missing = QVTest::Caught<QVWin32::CComException>(
        [&] { client.IsPatchSignatureValid(Patch(1), QVTest::WidePath(kSamples / "missing.exe")); });
    ASSERT_TRUE(missing);
    // The log still gets a line for the unreadable file, so the line count below is the number of
    // cases plus one.
    EXPECT_EQ(missing->GetCode(), 0x80070002u);

    const std::vector<std::string> lines = QVTest::ReadFileLines(log);
    ASSERT_EQ(lines.size(), std::size(cases) + 1);
    EXPECT_NE(lines.back().find("not acceptable: "), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("cannot read the file: "), std::string::npos) << lines.back();
    // Log line i belongs to case i, so verdicts are logged in the order of the calls. Each line
    // must name the file and the case's reason.
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        EXPECT_NE(lines[i].find(cases[i].acceptable ? " acceptable: " : " not acceptable: "),
                  std::string::npos);
        EXPECT_NE(lines[i].find(cases[i].file), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(cases[i].reason), std::string::npos) << lines[i];
    }
}

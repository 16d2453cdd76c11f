#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVPackager/DeployInterpreterExtraction.h"
#include "QVPackager/PatchSignatureCheck.h"
#include "support/CMemoryTraceListener.h"
#include "support/Catalog/DeployerCoreCatalog.h"
#include "support/FileBytes.h"
#include "support/Raised.h"
#include "support/ScopedEnvironment.h"
#include "support/TestPaths.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using QVCore::Diagnostics::CTraceSource;
using QVCore::Diagnostics::SourceLevels;
using QVTest::Raised;
namespace fs = std::filesystem;

namespace
{

class CDeployerCoreCatalogTest : public ::testing::Test
{
protected:
    std::vector<std::string> Recorded() const { return QVTest::ReadFileLines(record_); }

    QVTest::CTempDir temp_;
    fs::path record_ = temp_.Path() / "record.txt";
    fs::path catalog_ = temp_.Path() / "catalog.cab";
    std::vector<std::uint8_t> core_ = QVTest::ReadFileBytes(QV_TEST_CORE_VERSIONED);
    QVTest::CScopedEnvironment roots_{"QV_TRUSTED_ROOTS",
                                      QVTest::CTestPki::Shared().Ca().certificatePem.string()};
    QVTest::CScopedEnvironment recordSetting_{"QV_TEST_CORE_RECORD", record_.string()};
    QVTest::CScopedEnvironment mode_{"QV_TEST_CORE_MODE", std::nullopt};
};

} // namespace

TEST(PatchSignatureCheck, VerificationLogSitsBesideTheTraceLog)
{
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"/var/log/qv/QVPackager.log", u"/var/log/qv/verification.log"},
        {u"QVPackager.log", u"verification.log"},
        {u"", u""},
    };
    for (const auto& [traceLog, expected] : cases)
    {
        EXPECT_EQ(QVPackager::VerificationLogPath(traceLog), expected);
    }
}

TEST_F(CDeployerCoreCatalogTest, SignatureCheckAsksTheCoreOnceAndWarnsOnARefusal)
{
    QVTest::WriteDeployerCoreCatalog(catalog_, {{0, core_}, {1, core_}, {2, core_}});
    PatchSpecifier patch{};
    patch.Key.Data1 = 77;
    patch.Region = 9;
    const struct
    {
        std::u16string traceLog;
        std::u16string file;
        bool valid;
        std::string logCall;
    } cases[] = {
        {u"/var/log/qv/QVPackager.log", u"/p/fix.good", true,
         "SetLogPath newer '/var/log/qv/verification.log'"},
        {u"", u"/p/fix.exe", false, "SetLogPath newer ''"},
    };
    for (const auto& c : cases)
    {
        fs::remove(record_);
        QVTest::CTraceCapture capture(CTraceSource::Packager, SourceLevels::Warning);
        EXPECT_EQ(QVPackager::CheckPatchFileSignature(c.traceLog, QVTest::WidePath(catalog_), patch, c.file),
                  c.valid);
        const auto lines = Recorded();
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[1], c.logCall);
        EXPECT_TRUE(lines[2].starts_with("Initialize " + catalog_.string() +
                                         " streams=0 machine=machineNameIgnored patches=1 "))
            << lines[2];
        EXPECT_EQ(lines[3], "Check newer 77,9 " + QVCore::CString::ToMultiByte(c.file));
        EXPECT_EQ(lines[4], "Released");
        const std::vector<std::string> warnings =
            c.valid ? std::vector<std::string>{}
                    : std::vector<std::string>{"Patch signature is not valid: " +
                                               QVCore::CString::ToMultiByte(c.file)};
        EXPECT_EQ(capture.Messages(), warnings);
    }
}

TEST_F(CDeployerCoreCatalogTest, ExtractionWritesTheThreeCoresAndReplacesEarlierOnes)
{
    const fs::path out = temp_.Path() / "interpreter";
    fs::create_directory(out);
    const std::vector<std::uint8_t> x86{1, 2, 3}, arm{7, 8};
    QVTest::WriteDeployerCoreCatalog(catalog_, {{0, {9, 9, 9, 9}}, {1, {9}}, {2, {9, 9}}});
    QVPackager::ExtractDeployInterpreter(QVTest::WidePath(catalog_), QVTest::WidePath(out));
    QVTest::WriteDeployerCoreCatalog(catalog_, {{0, x86}, {1, core_}, {2, arm}});
    QVPackager::ExtractDeployInterpreter(QVTest::WidePath(catalog_), QVTest::WidePath(out));

    EXPECT_EQ(QVTest::ReadFileBytes(out / "QVDeployerCore.dll"), x86);
    EXPECT_EQ(QVTest::ReadFileBytes(out / "QVDeployerCore64.dll"), core_);
    EXPECT_EQ(QVTest::ReadFileBytes(out / "QVDeployerCoreArm64.dll"), arm);
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 3);
}

TEST_F(CDeployerCoreCatalogTest, ExtractionWritesNothingWhenACoreIsMissingOrEmpty)
{
    const fs::path out = temp_.Path() / "interpreter";
    fs::create_directory(out);
    const struct
    {
        std::map<std::uint32_t, std::vector<std::uint8_t>> cores;
        std::string message;
    } cases[] = {
        {{{0, core_}, {1, core_}, {2, {}}},
         "Unable to find the deploy interpreter information in the supplied catalog."},
        {{{0, {}}, {1, core_}, {2, core_}},
         "Unable to find the deploy interpreter information in the supplied catalog."},
        {{{0, core_}, {2, core_}}, "is missing part named 'deployment/QVDeployerCore64.dll'"},
    };
    for (const auto& c : cases)
    {
        QVTest::WriteDeployerCoreCatalog(catalog_, c.cores);
        auto raised = Raised<QVCore::CInvalidOperationException>(
            [&] { QVPackager::ExtractDeployInterpreter(QVTest::WidePath(catalog_), QVTest::WidePath(out)); });
        ASSERT_TRUE(raised);
        EXPECT_NE(QVCore::CString::ToMultiByte(raised->GetRawMessage()).find(c.message), std::string::npos);
        EXPECT_TRUE(fs::is_empty(out));
    }
}

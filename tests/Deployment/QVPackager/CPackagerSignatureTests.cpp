#include "QVCatalogAuthoring/CCatalogWriter.h"
#include "QVCore/CString.h"
#include "support/CMemoryTraceListener.h"
#include "support/FileBytes.h"
#include "support/Packager/PackagerFixture.h"
#include "support/ScopedEnvironment.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace QVCore::Diagnostics;
using namespace QVCatalogAuthoring;
using namespace QVTest;
namespace fs = std::filesystem;

namespace
{

const fs::path kSamples = QV_SIGNED_SAMPLES;

// The small catalog, signed, carrying `core` as its deployer core, with the shared CA and the
// samples' CA trusted.
class CPackagerSignature : public CPackagerFixture
{
protected:
    void WriteCatalog(const fs::path& core)
    {
        SCatalogDescription description = SSmallCatalog::Description();
        const std::vector<std::uint8_t> bytes = ReadFileBytes(core);
        description.deployerCores = {{0, bytes}, {1, bytes}, {2, bytes}};
        CCatalogWriter::Write(catalog_, description, ECatalogSignature::Pkcs7, &CTestPki::Shared().Signer());
    }

    HRESULT Initialize()
    {
        InitializeParameters parameters = Parameters(request_);
        parameters.TraceLogPath = traceLog_.c_str();
        return packager_->Initialize(&parameters);
    }

    fs::path Roots()
    {
        const fs::path roots = temp_.Path() / "roots.pem";
        std::ofstream out(roots, std::ios::binary);
        for (const fs::path& pem : {CTestPki::Shared().Ca().certificatePem, kSamples / "ca-a.pem"})
        {
            out << std::ifstream(pem, std::ios::binary).rdbuf();
        }
        return roots;
    }

    // The parameters point into it, so it lives as long as the test.
    const std::vector<PatchSpecifier> request_{P1(1033), P2(1033)};
    std::u16string traceLog_ = U16(temp_.Path() / "QVPackager.log");
    CScopedEnvironment trusted_{"QV_TRUSTED_ROOTS", Roots().string()};
    CScopedEnvironment mode_{"QV_TEST_CORE_MODE", std::nullopt};
};

} // namespace

TEST_F(CPackagerSignature, TheReferenceCoreJudgesThroughTheInterface)
{
    WriteCatalog(QV_REFERENCE_CORE);
    ASSERT_EQ(S_OK, Initialize());
    const struct
    {
        PatchSpecifier patch;
        const char* file;
        QV_BOOL16 valid;
    } cases[] = {
        {P1(1033), "a-signed.exe", 1},
        {P2(1033), "a-signed.cab", 1},
        {P1(1033), "b-signed.exe", 0},
        {P1(1033), "sample.exe", 0},
    };
    for (const auto& c : cases)
    {
        const std::string file = (kSamples / c.file).string();
        CTraceCapture capture(CTraceSource::Packager, SourceLevels::Warning);
        QV_BOOL16 valid = 7;
        EXPECT_EQ(S_OK, packager_->IsPatchFileSignatureValid(&c.patch, U16(file).c_str(), &valid)) << c.file;
        EXPECT_EQ(c.valid, valid) << c.file;
        const std::vector<std::string> warnings =
            c.valid ? std::vector<std::string>{}
                    : std::vector<std::string>{"Patch signature is not valid: " + file};
        EXPECT_EQ(warnings, capture.Messages()) << c.file;
    }
    // One verdict a line, in the trace log's folder.
    const auto lines = ReadFileLines(temp_.Path() / "verification.log");
    ASSERT_EQ(std::size(cases), lines.size());
    EXPECT_NE(std::string::npos, lines[2].find("not acceptable: ")) << lines[2];
    EXPECT_NE(std::string::npos, lines[2].find("does not chain to a trusted root")) << lines[2];
}

TEST_F(CPackagerSignature, AFailingCoreReturnsItsHresult)
{
    WriteCatalog(QV_TEST_CORE_VERSIONED);
    ASSERT_EQ(S_OK, Initialize());
    CScopedEnvironment mode("QV_TEST_CORE_MODE", "fail-check");
    const PatchSpecifier patch = P1(1033);
    QV_BOOL16 valid = 7;
    EXPECT_EQ(QV_HRESULT(0x8007000Du), packager_->IsPatchFileSignatureValid(&patch, u"/p/fix.good", &valid));
    EXPECT_EQ(0, valid);
}

// A catalog named relative to the current folder stays the same catalog when the caller moves to
// another folder before asking for a verdict.
TEST_F(CPackagerSignature, ARelativeCatalogPathIsHeldFull)
{
    WriteCatalog(QV_REFERENCE_CORE);
    const fs::path elsewhere = temp_.Path() / "elsewhere";
    fs::create_directory(elsewhere);
    const fs::path before = fs::current_path();
    fs::current_path(temp_.Path());
    InitializeParameters parameters = Parameters(request_);
    const std::u16string relative = U16(catalog_.filename());
    parameters.CatalogPath = relative.c_str();
    parameters.TraceLogPath = traceLog_.c_str();
    const HRESULT initialized = packager_->Initialize(&parameters);
    fs::current_path(elsewhere);
    const PatchSpecifier patch = P1(1033);
    QV_BOOL16 valid = 7;
    const HRESULT checked =
        packager_->IsPatchFileSignatureValid(&patch, U16(kSamples / "a-signed.exe").c_str(), &valid);
    fs::current_path(before);
    EXPECT_EQ(S_OK, initialized);
    EXPECT_EQ(S_OK, checked);
    EXPECT_EQ(1, valid);
    EXPECT_FALSE(fs::exists(elsewhere / "QVDeployerCore64.dll"));
}

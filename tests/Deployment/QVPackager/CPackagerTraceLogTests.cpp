#include "Opc/CVersionedContainer.h"
#include "QVCore/Diagnostics/CEventProviderTraceListener.h"
#include "QVWin32/CWin32Exception.h"
#include "support/CMemoryTraceListener.h"
#include "support/Packager/PackagerFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

using namespace QVCore::Diagnostics;
using namespace QVTest;

namespace
{

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The trace log is configured once per process: the scenario runs in a fresh child process and
// reports on standard error what it found wrong.
class CPackagerTraceLog : public CPackagerFixture
{
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        CPackagerFixture::SetUp();
    }

    // Runs scenario in a child process; it adds what it finds wrong to its argument.
    template <class TScenario>
    static void ExpectInChild(TScenario scenario)
    {
        EXPECT_EXIT(
            {
                std::string failures;
                scenario(failures);
                std::cerr << failures;
                std::exit(failures.empty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }

    static void Expect(bool condition, const std::string& what, std::string& failures)
    {
        if (!condition)
        {
            failures += what + "\n";
        }
    }
};

TEST_F(CPackagerTraceLog, FirstConfiguredObjectOwnsTheLogOfAFullRun)
{
    const fs::path firstLog = temp_.Path() / "first.log";
    const fs::path secondLog = temp_.Path() / "second.log";
    const fs::path package = temp_.Path() / "host.zip";
    auto scenario = [&]
    {
        std::string failures;
        auto expect = [&](bool condition, const std::string& what)
        {
            if (!condition)
            {
                failures += what + "\n";
            }
        };
        const std::vector<PatchSpecifier> request = {P1(1033), P2(1031)};
        const std::u16string firstPath = U16(firstLog), secondPath = U16(secondLog);

        // Level 0 configures nothing, whatever the path.
        InitializeParameters parameters = Parameters(request);
        parameters.TraceLogPath = firstPath.c_str();
        expect(packager_->Initialize(&parameters) == S_OK, "level 0 Initialize failed");
        expect(!fs::exists(firstLog), "level 0 created the log");

        parameters.TraceLevel = 0x1F | 0x300;
        parameters.TraceLogMaxFileCount = 3;
        parameters.TraceLogMaxSize = 1 << 20;
        expect(packager_->Initialize(&parameters) == S_OK, "first configured Initialize failed");

        // A second object with its own path and level changes nothing.
        TRef<IPackager4> other;
        Create(IID_IPackager4, other);
        InitializeParameters otherParameters = Parameters(request);
        otherParameters.TraceLevel = 0x3;
        otherParameters.TraceLogPath = secondPath.c_str();
        expect(other->Initialize(&otherParameters) == S_OK, "second object's Initialize failed");

        const PatchToDeploy patches[] = {{P1(1033), 5, nullptr}};
        const PackageManifest4 manifest{u"HOST", 3, 1, patches, 0, nullptr, 0, nullptr};
        const DistributionServerSpec server{u"DS1", u"https://svc:s3cret@ds1.example/share"};
        const DistributionServerConfig2 config{u"DS1", 0, 0, 0, nullptr, 1, &server, 0, nullptr};
        DeploymentOptions3 options{};
        options.DistributionServerConfig = &config;
        options.OnlineStatusHandlerPath = u"online.exe";
        options.OnlineTrackingServiceUri = u"https://user:hunter2@track.example/svc";
        const std::u16string packagePath = U16(package);
        expect(packager_->BuildDeploymentPackage(&manifest, packagePath.c_str(), &options) == S_OK,
               "build failed");

        const std::string log = ReadText(firstLog);
        for (const char* line :
             {"                                Trace started",
              "' loaded, version: ", "Entering QVPackager::CPackager::Initialize::<lambda_1>::operator ().",
              "*** Packager Initialization ***", "TraceLevel = 0x31f", "TraceLogMaxFileCount = 3",
              "Count of PatchesToLoad = 2", "*** Package Manifest ***", "MachineName = HOST",
              "Uri = https://svc:********@ds1.example/share",
              "OnlineTrackingServiceUri = https://user:********@track.example/svc",
              "Leaving QVPackager::CPackager::BuildDeploymentPackage."})
        {
            expect(log.find(line) != std::string::npos, std::string("log lacks: ") + line);
        }
        expect(log.find("TraceLogPath = " + firstLog.string()) != std::string::npos, "first path not traced");
        // The second object's Initialize is in the same log.
        expect(log.find("TraceLogPath = " + secondLog.string()) != std::string::npos,
               "second call not traced");
        expect(log.find("s3cret") == std::string::npos && log.find("hunter2") == std::string::npos,
               "a password reached the log");
        expect(!fs::exists(secondLog), "the second path was used");
        // The package carries the address as given.
        Opc::CVersionedContainer opened(packagePath, nullptr, true, false);
        const auto part = opened.GetPartBytes(u"nonCoreDeploymentOptions.xml", true);
        const std::string nonCore(part.begin(), part.end());
        expect(nonCore.find("https://user:hunter2@track.example/svc") != std::string::npos,
               "package lost the URI");
        std::cerr << failures;
        std::exit(failures.empty() ? 0 : 1);
    };
    EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "");
}

TEST_F(CPackagerTraceLog, ALogThatCannotBeSetUpIsTracedThroughTheConfiguredListeners)
{
    ExpectInChild(
        [&](std::string& failures)
        {
            // What a configuration file gives the source: a listener, and no level yet.
            CTraceCapture capture(CTraceSource::Packager, SourceLevels::Off);
            const std::vector<PatchSpecifier> request = {P1(1033)};
            InitializeParameters parameters = Parameters(request);
            parameters.TraceLevel = 0x3;
            parameters.TraceLogMaxFileCount = 0;
            Expect(packager_->Initialize(&parameters) == E_INVALIDARG, "a count of 0 was accepted", failures);
            bool traced = false;
            for (const std::string& message : capture.Messages())
            {
                traced =
                    traced || (message.starts_with("QVPackager::CPackager::Initialize argument error: ") &&
                               message.find("maximumNumberOfFiles") != std::string::npos);
            }
            Expect(traced, "the failed set-up was not traced", failures);
        });
}

// A system log that is missing or refuses every datagram.
class CRefusingSystemLog final : public QVWin32::ISystemLog
{
public:
    void Write(int, const std::string&, const std::string&) override
    {
        ++attempts;
        throw QVWin32::CWin32Exception(2, std::nullopt, QV_SITE(u"CRefusingSystemLog::Write"));
    }
    int attempts = 0;
};

TEST_F(CPackagerTraceLog, AnEventListenerThatCannotWriteFailsNoCall)
{
    ExpectInChild(
        [&](std::string& failures)
        {
            CRefusingSystemLog log;
            auto listener = std::make_shared<CEventProviderTraceListener>(
                u"etw", u"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", log);
            CTraceCapture capture(CTraceSource::Packager, SourceLevels::All);
            CTraceSource::Packager.Get().AddListener(listener);
            Expect(InitializeWith({P1(1033), P2(1031)}) == S_OK, "Initialize failed", failures);
            Expect(Lists().installable.size() == 2, "the patches were not loaded", failures);
            const char16_t* name = nullptr;
            const PatchSpecifier patch = P1(1031);
            Expect(packager_->GetPatchFileName(&patch, &name) == S_OK, "a traced query failed", failures);
            Expect(log.attempts > 0, "the listener was never asked to write", failures);
            Expect(!capture.Messages().empty(), "nothing was traced", failures);
            CTraceSource::Packager.Get().RemoveListener(listener);
        });
}

// A listener that raises on every event of one type.
class CRaisingListener final : public CTraceListener
{
public:
    explicit CRaisingListener(TraceEventType raiseOn) : raiseOn_(raiseOn) {}

protected:
    void TraceEventCore(const CTraceRecord&, const std::u16string&, TraceEventType eventType, std::uint32_t,
                        const std::u16string&) override
    {
        if (eventType == raiseOn_)
        {
            throw std::runtime_error("listener failed");
        }
    }

private:
    TraceEventType raiseOn_;
};

TEST_F(CPackagerTraceLog, AListenerThatRaisesOnEnteringFailsTheCallAndOnLeavingChangesNothing)
{
    ExpectInChild(
        [&](std::string& failures)
        {
            CTraceCapture capture(CTraceSource::Packager, SourceLevels::All);
            auto& source = CTraceSource::Packager.Get();
            Expect(InitializeWith({P1(1033), P2(1031)}) == S_OK, "Initialize failed", failures);
            PatchSpecifierList list{};
            const PatchSpecifier patch = P1(1031);
            const char16_t* name = nullptr;

            auto leaving = std::make_shared<CRaisingListener>(TraceEventType::Stop);
            source.AddListener(leaving);
            Expect(packager_->GetInstallablePatches(&list) == S_OK && list.Count == 2,
                   "a raising leave trace changed the result", failures);
            Expect(packager_->GetPatchFileName(&patch, &name) == S_OK, "file name failed", failures);
            source.RemoveListener(leaving);

            // The entry trace comes before the checks: its failure is the call's result.
            auto entering = std::make_shared<CRaisingListener>(TraceEventType::Start);
            source.AddListener(entering);
            Expect(packager_->GetInstallablePatches(&list) == E_FAIL, "entering: not E_FAIL", failures);
            Expect(packager_->GetPatchFileName(&patch, nullptr) == E_FAIL, "entering: checks first",
                   failures);
            source.RemoveListener(entering);

            // And the object is as it was.
            Expect(packager_->GetUnresolvedPatches(&list) == S_OK && list.Count == 0, "object changed",
                   failures);
            Expect(packager_->GetPatchFileName(&patch, &name) == S_OK, "file name failed after", failures);
        });
}

} // namespace

/*
 * Drives the packager through each of its interface versions and inspects the parts of the zip
 * packages it writes. CRequest owns every record and string a request points at. It fills the
 * manifest and options record of the chosen version with values suffixed by its tag, so a field
 * read from the wrong record shows up in the parts. CPackagerBuild::Build queries the interface,
 * builds the records and calls BuildDeploymentPackage, and PartText reads a part back from the
 * written package. Other tests check refused requests, unknown switch bits with an empty request,
 * and builds and queries running on three threads.
 */
#include "Opc/CVersionedContainer.h"
#include "QVCore/CString.h"
#include "support/CMemoryTraceListener.h"
#include "support/Packager/PackagerFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <set>
#include <thread>

using namespace QVCore::Diagnostics;
using namespace QVTest;

namespace
{

namespace fs = std::filesystem;

// Opens the written package, reads one part by name and copies its bytes into a std::string for
// substring searches.
std::string PartText(const fs::path& package, const char16_t* name)
{
    Opc::CVersionedContainer opened(U16(package), nullptr, true, false);
    const auto bytes = opened.GetPartBytes(name, true);
    return std::string(bytes.begin(), bytes.end());
}

// Every record of one request, kept alive while the request is used. Each version's fields carry
// the version's tag, so a field read from the wrong offset shows in the parts.
class CRequest
{
public:
    explicit CRequest(std::string tag) : tag_(std::move(tag)) {}

    // A deque keeps each stored string at a fixed address while later ones are appended, so the
    // returned pointer stays valid for the life of the CRequest.
    const char16_t* Text(const std::string& text)
    {
        return strings_.emplace_back(QVCore::CString::ToWideChar(text)).c_str();
    }
    const char16_t* Tagged(const std::string& text) { return Text(text + tag_); }

    // The record is returned by value, but its pointers aim at this object's arrays and strings,
    // so the CRequest must outlive the build call that uses it.
    template <class TManifest>
    TManifest Manifest()
    {
        // The same patch twice for the machine: one occurrence in the package.
        patches_[0] = {P1(1033), 11, Tagged("first")};
        patches_[1] = {P1(1033), 12, Tagged("second")};
        // The instance patch has no override; 13 is its status.
        instancePatches_[0] = {P2(1033), 13, nullptr};
        instances_[0] = {Tagged("SQL"), 1, instancePatches_};
        TManifest manifest{};
        manifest.MachineName = Tagged("HOST");
        manifest.MachineId = 7;
        manifest.PatchesToDeployCount = 2;
        manifest.PatchesToDeploy = patches_;
        manifest.InstancePatchesCount = 1;
        manifest.InstancePatches = instances_;
        // Only manifest records that have group fields get a group: patch P1(1031) with status 14
        // and prerequisite P2(1031) with status 99.
        if constexpr (requires { manifest.GroupPatchesToDeploy; })
        {
            prerequisites_[0] = {P2(1031), 99, nullptr};
            groups_[0] = {{P1(1031), 14, nullptr}, 1, prerequisites_};
            manifest.GroupPatchesToDeployCount = 1;
            manifest.GroupPatchesToDeploy = groups_;
        }
        return manifest;
    }

    template <class TOptions>
    TOptions Options()
    {
        TOptions options{};
        options.AdditionalMsiOptions = Tagged("/msi");
        options.OfflineStatusHandlerPath = Tagged("offline");
        options.RemoteDialogTitleText = Tagged("title");
        // Bit 0x1 becomes backupFilesFlag="true" in the core part, which every version's case
        // checks.
        options.Switches = 0x1 | 0x100;
        pre_ = {nullptr, Tagged("pre"), nullptr, 2, 1, nullptr};
        options.PreDeploymentSafeRebootParams = &pre_;
        action_ = {Tagged("run "), 2, {}};
        options.CustomActionsCount = 1;
        options.CustomActions = &action_;
        // Trace fields exist only on some option records; the test checks that their tagged text
        // reaches no part.
        if constexpr (requires { options.TracePath; })
        {
            options.TraceLevel = 0x1F;
            options.TracePath = Tagged("trace");
        }
        if constexpr (requires { options.TaskFolderPath; })
        {
            options.TaskFolderPath = Tagged("\\Tasks");
        }
        if constexpr (requires { options.DeploymentToolFolderPath; })
        {
            options.DeploymentToolFolderPath = Tagged("/tool");
        }
        using TConfig =
            std::remove_const_t<std::remove_pointer_t<decltype(options.DistributionServerConfig)>>;
        // The tuple holds one config of each version, and std::get picks the one whose type the
        // options record points at. Resetting it below clears what an earlier call left.
        auto& config = std::get<TConfig>(configs_);
        server_ = {Tagged("DS"), Tagged("https://ds.example/")};
        config = TConfig{};
        config.DefaultDistributionServer = Tagged("DS");
        // For this 4, the part holds downloadFailedRetryOption="5". StaggerStartMinutes 3 appears
        // as downloadStartDelayIntervalTicks="1800000000", that is 3 × 600,000,000 ticks per
        // minute.
        config.ErrorRetry = 4;
        config.StaggerStartMinutes = 3;
        config.DistributionServersCount = 1;
        config.DistributionServers = &server_;
        if constexpr (requires { config.CryptoSettings; })
        {
            crypto_ = {Tagged("keys"), Tagged("provider"), 24, 0x6610, 1};
            config.CryptoSettings = &crypto_;
        }
        options.DistributionServerConfig = &config;
        return options;
    }

private:
    std::string tag_;
    std::deque<std::u16string> strings_;
    // Fixed-size member arrays, so the pointers placed in records stay put while the CRequest
    // lives.
    PatchToDeploy patches_[2]{};
    PatchToDeploy instancePatches_[1]{};
    InstancePatchesToDeploy instances_[1]{};
    PatchToDeploy prerequisites_[1]{};
    GroupPatchToDeploy groups_[1]{};
    SafeRebootParams pre_{};
    CustomActionSpec action_{};
    DistributionServerSpec server_{};
    CryptoSettingsSpec crypto_{};
    std::tuple<DistributionServerConfig, DistributionServerConfig2> configs_;
};

class CPackagerBuild : public CPackagerFixture
{
protected:
    void SetUp() override
    {
        CPackagerFixture::SetUp();
        // These four specifiers are what GetInstallablePatches reports as four entries in the
        // threads test.
        ASSERT_EQ(S_OK, InitializeWith({P1(1033), P1(1031), P2(1033), P2(1031)}));
    }

    template <class TInterface, class TManifest, class TOptions>
    HRESULT Build(const IID& iid, CRequest& request, const fs::path& package)
    {
        TRef<TInterface> packager;
        // A version the object does not answer gives E_NOINTERFACE, which fails the caller's
        // ASSERT_EQ for that case.
        if (packager_->QueryInterface(iid, packager.Out()) != S_OK)
        {
            return E_NOINTERFACE;
        }
        const TManifest manifest = request.Manifest<TManifest>();
        const TOptions options = request.Options<TOptions>();
        // path must live until the call returns, since only its c_str() pointer is passed.
        const std::u16string path = U16(package);
        return packager->BuildDeploymentPackage(&manifest, path.c_str(), &options);
    }
};

TEST_F(CPackagerBuild, EachInterfaceVersionsRecordsReachTheParts)
{
    using TBuild = HRESULT (CPackagerBuild::*)(const IID&, CRequest&, const fs::path&);
    struct SCase
    {
        const char* tag;
        const IID* iid;
        TBuild build;
        bool taskFolder, crypto, toolFolder, groups;
    };
    // Each row pairs an interface with the manifest and options records it takes. Its flags say
    // which optional fields those records carry, and so which attributes the parts must hold.
    // Version 94 uses 93's options record.
    const SCase cases[] = {
        {"92", &IID_IPackager92, &CPackagerBuild::Build<IPackager92, PackageManifest, DeploymentOptions92>,
         false, false, false, false},
        {"93", &IID_IPackager93, &CPackagerBuild::Build<IPackager93, PackageManifest, DeploymentOptions93>,
         true, false, false, false},
        {"94", &IID_IPackager94, &CPackagerBuild::Build<IPackager94, PackageManifest, DeploymentOptions93>,
         true, false, false, false},
        {"2", &IID_IPackager2, &CPackagerBuild::Build<IPackager2, PackageManifest, DeploymentOptions2>, true,
         true, false, false},
        {"3", &IID_IPackager3, &CPackagerBuild::Build<IPackager3, PackageManifest, DeploymentOptions3>, true,
         true, true, false},
        {"4", &IID_IPackager4, &CPackagerBuild::Build<IPackager4, PackageManifest4, DeploymentOptions3>, true,
         true, true, true},
    };
    for (const SCase& c : cases)
    {
        const std::string tag = c.tag;
        CRequest request(tag);
        const fs::path package = temp_.Path() / ("package" + tag + ".zip");
        ASSERT_EQ(S_OK, (this->*c.build)(*c.iid, request, package)) << tag;

        const std::string core = PartText(package, u"coreDeploymentOptions.xml");
        EXPECT_NE(std::string::npos, core.find("backupFilesFlag=\"true\"")) << tag;
        EXPECT_NE(std::string::npos, core.find("additionalMsiOptions=\"/msi" + tag + "\"")) << tag;

        const std::string nonCore = PartText(package, u"nonCoreDeploymentOptions.xml");
        for (const std::string& expected : std::vector<std::string>{
                 "offlineStatusHandlerPath=\"offline" + tag + "\"", "remoteDialogRequestedFlag=\"true\"",
                 "remoteDialogTitleText=\"title" + tag + "\"", "rebootInitiatedBy=\"pre" + tag + "\"",
                 "commandString=\"run " + tag + "\"", "defaultDistributionServerName=\"DS" + tag + "\"",
                 "downloadFailedRetryOption=\"5\"", "downloadStartDelayIntervalTicks=\"1800000000\"",
                 "uri=\"https://ds.example/" + tag + "\""})
        {
            EXPECT_NE(std::string::npos, nonCore.find(expected)) << tag << ": " << expected << "\n"
                                                                 << nonCore;
        }
        // Comparing against the flag checks both ways: the attribute must appear exactly when the
        // record carries the field.
        EXPECT_EQ(c.taskFolder, nonCore.find("taskFolderPath=\"\\Tasks" + tag + "\"") != std::string::npos)
            << tag;
        EXPECT_EQ(c.crypto, nonCore.find("provider=\"provider" + tag + "\"") != std::string::npos) << tag;
        EXPECT_EQ(c.toolFolder,
                  nonCore.find("deploymentToolFolderPath=\"/tool" + tag + "\"") != std::string::npos)
            << tag;
        // The trace-only fields of the oldest record go nowhere else.
        EXPECT_EQ(std::string::npos, nonCore.find("trace" + tag)) << tag;

        const std::string machine = PartText(package, u"machineManifest.xml");
        EXPECT_NE(std::string::npos, machine.find("HOST" + tag)) << tag;
        EXPECT_NE(std::string::npos, machine.find("SQL" + tag)) << tag;
        EXPECT_EQ(c.groups, machine.find("<groupPatch ") != std::string::npos) << tag;
        const std::string specifiers = PartText(package, u"patchSpecifiers.xml");
        EXPECT_NE(std::string::npos, specifiers.find("first" + tag)) << tag << specifiers;
        // The first of two occurrences keeps its override and status; a prerequisite carries its
        // group's status.
        EXPECT_EQ(std::string::npos, specifiers.find("second" + tag)) << tag << specifiers;
        // 12 is the status of the second occurrence of P1(1033), and 99 that of the group's
        // prerequisite.
        EXPECT_EQ(std::string::npos, specifiers.find("statusId=\"12\"")) << tag << specifiers;
        EXPECT_EQ(std::string::npos, specifiers.find("statusId=\"99\"")) << tag << specifiers;
    }
}

std::set<std::string> FolderEntries(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
    {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST_F(CPackagerBuild, RefusedRequestsWriteNothingAndLeaveTheObjectUsable)
{
    // The HRESULT that the out-of-range trigger and the status handler without a tracking service
    // are expected to return.
    constexpr HRESULT kInvalidOperation = QV_HRESULT(0x800710DDu);
    const fs::path out = temp_.Path() / "out";
    fs::create_directory(out);
    const fs::path package = out / "host.zip";
    const std::u16string packagePath = U16(package);
    // The five-byte begin address gives a length the packager rejects, paired with a valid
    // four-byte end address.
    const std::uint8_t fiveBytes[5] = {};
    const std::uint8_t address[4] = {10, 0, 0, 1};
    const DistributionClientBindingSpec badBinding{u"DS", nullptr, {5, fiveBytes}, {4, address}};
    const InstancePatchesToDeploy unnamed{nullptr, 0, nullptr};
    // -1 ticks lies before year one. dayAndAnHour is 25 hours at 36,000,000,000 ticks per hour,
    // past the end of a day.
    const ScheduleActionOptions beforeYearOne{1, -1};
    const ScheduleActionOptions dayAndAnHour{0, 25 * 36000000000LL};
    const SafeRebootParams postAtBadDate{nullptr, u"x", nullptr, 0, 0, &beforeYearOne};
    const SafeRebootParams postAtBadTime{nullptr, u"x", nullptr, 0, 0, &dayAndAnHour};

    struct SCase
    {
        const char* what;
        std::function<void(PackageManifest4&, DeploymentOptions3&)> change;
        HRESULT hr;
        const char* text;
    };
    // Each case changes one field of an otherwise good request. It names the HRESULT expected and
    // a text that the single error message must contain.
    const SCase cases[] = {
        {"null machine name", [](PackageManifest4& m, DeploymentOptions3&) { m.MachineName = nullptr; },
         E_INVALIDARG, "machineName"},
        {"null patch array", [](PackageManifest4& m, DeploymentOptions3&) { m.PatchesToDeploy = nullptr; },
         E_INVALIDARG, "PatchesToDeploy"},
        {"null instance name",
         [&](PackageManifest4& m, DeploymentOptions3&)
         {
             m.InstancePatchesCount = 1;
             m.InstancePatches = &unnamed;
         },
         E_INVALIDARG, "instanceName"},
        {"trigger out of range",
         [](PackageManifest4&, DeploymentOptions3& o)
         { const_cast<CustomActionSpec*>(o.CustomActions)->Trigger = 6; },
         kInvalidOperation, "Trigger value out of expected range of 0-5, found 6"},
        {"bad address length",
         [&](PackageManifest4&, DeploymentOptions3& o)
         {
             auto* config = const_cast<DistributionServerConfig2*>(o.DistributionServerConfig);
             config->DistributionServerClientBindingsCount = 1;
             config->DistributionServerClientBindings = &badBinding;
         },
         E_INVALIDARG, "Invalid address length"},
        {"date before year one",
         [&](PackageManifest4&, DeploymentOptions3& o) { o.PostDeploymentSafeRebootParams = &postAtBadDate; },
         E_INVALIDARG, "ticks"},
        {"time of day past midnight",
         [&](PackageManifest4&, DeploymentOptions3& o) { o.PostDeploymentSafeRebootParams = &postAtBadTime; },
         E_INVALIDARG, "argument error"},
        {"status handler without tracking service",
         [](PackageManifest4&, DeploymentOptions3& o) { o.OnlineStatusHandlerPath = u"online.exe"; },
         kInvalidOperation, "Online status handler and online tracking service"},
    };
    // A first build leaves the deployer cores beside the package, as every later one finds them.
    {
        CRequest request("warm");
        ASSERT_EQ(S_OK, (Build<IPackager4, PackageManifest4, DeploymentOptions3>(IID_IPackager4, request,
                                                                                 package)));
        fs::remove(package);
    }
    // Snapshot taken after the warm build, so any file a refused build leaves in the folder fails
    // the comparison.
    const auto before = FolderEntries(out);
    for (const auto& c : cases)
    {
        CRequest request("bad");
        PackageManifest4 manifest = request.Manifest<PackageManifest4>();
        DeploymentOptions3 options = request.Options<DeploymentOptions3>();
        c.change(manifest, options);
        // Captures error-level Packager traces for this one call only.
        CTraceCapture capture(CTraceSource::Packager, SourceLevels::Error);
        EXPECT_EQ(c.hr, packager_->BuildDeploymentPackage(&manifest, packagePath.c_str(), &options))
            << c.what;
        const auto messages = capture.Messages();
        ASSERT_EQ(1u, messages.size()) << c.what;
        // rfind from position 0 returns 0 only when the message starts with this prefix.
        EXPECT_EQ(0u, messages[0].rfind("QVPackager::CPackager::BuildDeploymentPackage ", 0)) << messages[0];
        EXPECT_NE(std::string::npos, messages[0].find(c.text)) << c.what << ": " << messages[0];
        EXPECT_EQ(before, FolderEntries(out)) << c.what;
    }

    // A package in a folder that does not exist.
    {
        CRequest request("missing");
        const auto manifest = request.Manifest<PackageManifest4>();
        const auto options = request.Options<DeploymentOptions3>();
        const std::u16string missing = U16(temp_.Path() / "no-such-folder" / "host.zip");
        CTraceCapture capture(CTraceSource::Packager, SourceLevels::Error);
        // Any failure code passes, but the folder must still be absent afterwards, so the call
        // must not create it.
        EXPECT_TRUE(FAILED(packager_->BuildDeploymentPackage(&manifest, missing.c_str(), &options)));
        ASSERT_EQ(1u, capture.Messages().size());
        EXPECT_FALSE(fs::exists(temp_.Path() / "no-such-folder"));
    }

    // A good build after all the refusals shows the same object still works.
    CRequest request("good");
    ASSERT_EQ(S_OK,
              (Build<IPackager4, PackageManifest4, DeploymentOptions3>(IID_IPackager4, request, package)));
    EXPECT_TRUE(fs::exists(package));
}

TEST_F(CPackagerBuild, UnknownSwitchBitsAndAnEmptyRequestAreAccepted)
{
    CRequest request("empty");
    // Zero counts with null arrays are accepted, unlike the refused case where the patch array is
    // null while its count is still 2.
    PackageManifest manifest{u"HOST", 1, 0, nullptr, 0, nullptr};
    DeploymentOptions3 options{};
    // The high bits 0xFFFFF000 must not make the call fail; 0x04 alone sets quietModeFlag while
    // backupFilesFlag stays false.
    options.Switches = 0xFFFFF000u | 0x04;
    const fs::path package = temp_.Path() / "empty.zip";
    const std::u16string path = U16(package);
    TRef<IPackager3> p3;
    ASSERT_EQ(S_OK, packager_->QueryInterface(IID_IPackager3, p3.Out()));
    ASSERT_EQ(S_OK, p3->BuildDeploymentPackage(&manifest, path.c_str(), &options));
    const std::string core = PartText(package, u"coreDeploymentOptions.xml");
    EXPECT_NE(std::string::npos, core.find("quietModeFlag=\"true\"")) << core;
    EXPECT_NE(std::string::npos, core.find("backupFilesFlag=\"false\"")) << core;
    EXPECT_NE(std::string::npos, PartText(package, u"machineManifest.xml").find("<patchesToDeploy/>"));
}

TEST_F(CPackagerBuild, CallsFromSeveralThreads)
{
    // Two objects, each with its own folder, build at the same time; a third thread queries the
    // first object meanwhile.
    TRef<IPackager4> other;
    Create(IID_IPackager4, other);
    const std::vector<PatchSpecifier> request = {P1(1033), P2(1033)};
    // The second object is initialized with its own two specifiers, apart from the fixture's four.
    const InitializeParameters parameters = Parameters(request);
    ASSERT_EQ(S_OK, other->Initialize(&parameters));
    fs::create_directory(temp_.Path() / "a");
    fs::create_directory(temp_.Path() / "b");

    std::atomic<int> failures{0};
    // Each thread builds four packages into its own folder. Every call that does not return S_OK
    // adds one to the shared atomic counter, since the bool converts to 0 or 1.
    auto builds = [&](IPackager4* packager, const fs::path& folder)
    {
        for (int i = 0; i < 4; ++i)
        {
            CRequest records("t" + std::to_string(i));
            const auto manifest = records.Manifest<PackageManifest4>();
            const auto options = records.Options<DeploymentOptions3>();
            const std::u16string path = U16(folder / ("p" + std::to_string(i) + ".zip"));
            failures += packager->BuildDeploymentPackage(&manifest, path.c_str(), &options) != S_OK;
        }
    };
    auto queries = [&]
    {
        for (int i = 0; i < 50; ++i)
        {
            // Alternates between two initialized regions so successive queries ask for different
            // specifiers.
            const PatchSpecifier patch = P1(i % 2 == 0 ? 1033 : 1031);
            const char16_t* name = nullptr;
            DownloadInformation info{};
            PatchSpecifierList list{};
            failures += packager_->GetPatchFileName(&patch, &name) != S_OK;
            failures += packager_->GetDownloadInformation(&patch, &info) != S_OK;
            // Count 4 matches the four specifiers the fixture initialized packager_ with.
            failures += packager_->GetInstallablePatches(&list) != S_OK || list.Count != 4;
        }
    };
    std::thread first(builds, packager_.p, temp_.Path() / "a");
    std::thread second(builds, other.p, temp_.Path() / "b");
    std::thread third(queries);
    first.join();
    second.join();
    third.join();
    EXPECT_EQ(0, failures.load());
    for (const char* folder : {"a", "b"})
    {
        for (int i = 0; i < 4; ++i)
        {
            const fs::path package = temp_.Path() / folder / ("p" + std::to_string(i) + ".zip");
            // Each package must hold its own request's machine name, HOSTt0 to HOSTt3, which shows
            // that each build wrote its own records.
            EXPECT_NE(std::string::npos,
                      PartText(package, u"machineManifest.xml").find("HOSTt" + std::to_string(i)))
                << package;
        }
    }
}

} // namespace

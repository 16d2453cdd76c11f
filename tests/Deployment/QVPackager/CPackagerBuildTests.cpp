#include "Opc/CVersionedContainer.h"
#include "QVCore/CString.h"
#include "support/CMemoryTraceListener.h"
#include "support/Packager/PackagerFixture.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <thread>

using namespace QVCore::Diagnostics;
using namespace QVTest;

namespace
{

namespace fs = std::filesystem;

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

    const char16_t* Text(const std::string& text)
    {
        return strings_.emplace_back(QVCore::CString::ToWideChar(text)).c_str();
    }
    const char16_t* Tagged(const std::string& text) { return Text(text + tag_); }

    template <class TManifest>
    TManifest Manifest()
    {
        // The same patch twice for the machine: one occurrence in the package.
        patches_[0] = {P1(1033), 11, Tagged("first")};
        patches_[1] = {P1(1033), 12, Tagged("second")};
        instancePatches_[0] = {P2(1033), 13, nullptr};
        instances_[0] = {Tagged("SQL"), 1, instancePatches_};
        TManifest manifest{};
        manifest.MachineName = Tagged("HOST");
        manifest.MachineId = 7;
        manifest.PatchesToDeployCount = 2;
        manifest.PatchesToDeploy = patches_;
        manifest.InstancePatchesCount = 1;
        manifest.InstancePatches = instances_;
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
        options.Switches = 0x1 | 0x100;
        pre_ = {nullptr, Tagged("pre"), nullptr, 2, 1, nullptr};
        options.PreDeploymentSafeRebootParams = &pre_;
        action_ = {Tagged("run "), 2, {}};
        options.CustomActionsCount = 1;
        options.CustomActions = &action_;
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
        auto& config = std::get<TConfig>(configs_);
        server_ = {Tagged("DS"), Tagged("https://ds.example/")};
        config = TConfig{};
        config.DefaultDistributionServer = Tagged("DS");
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
        ASSERT_EQ(S_OK, InitializeWith({P1(1033), P1(1031), P2(1033), P2(1031)}));
    }

    template <class TInterface, class TManifest, class TOptions>
    HRESULT Build(const IID& iid, CRequest& request, const fs::path& package)
    {
        TRef<TInterface> packager;
        if (packager_->QueryInterface(iid, packager.Out()) != S_OK)
        {
            return E_NOINTERFACE;
        }
        const TManifest manifest = request.Manifest<TManifest>();
        const TOptions options = request.Options<TOptions>();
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
        EXPECT_EQ(std::string::npos, specifiers.find("statusId=\"12\"")) << tag << specifiers;
        EXPECT_EQ(std::string::npos, specifiers.find("statusId=\"99\"")) << tag << specifiers;
    }
}

} // namespace

// BuildDeploymentPackage through IPackager4, on one packager initialised once over a small
// synthetic catalog (written by the catalog writer, with vendor and support files for its patches).
// The input becomes the caller's records: valid pointers, with arbitrary counts, strings, flags,
// numbers and times in the manifest, the product instances, the patch groups, the options, the
// distribution servers and bindings, the credentials, the custom actions and the safe-reboot
// schedules. Every outcome must be an HRESULT; a failed build must leave nothing in the output
// folder, a successful one exactly the package.

#include "QVCatalogAuthoring/CCatalogWriter.h"
#include "QVCatalogAuthoring/SyntheticCatalog.h"
#include "QVPackager.h"
#include "support/Packager/OutputFolder.h"

#include "FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <deque>
#include <memory>
#include <set>

namespace
{

namespace fs = std::filesystem;

constexpr std::size_t kCatalogPatches = 12;
constexpr std::size_t kMaxItems = 6;
// Regions that the synthetic catalog's languages have (0 is "All Languages"), and one it lacks.
constexpr std::uint16_t kRegions[] = {0, 1004, 1005, 1008, 1013, 1033};
constexpr const char* kPackageName = "machine.zip";

std::u16string Wide(const fs::path& path)
{
    return QVCore::CString::ToWideChar(path.string());
}

void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The folders, the catalog and the initialised packager, made once per process.
struct SEnvironment
{
    QVFuzz::CScratchFolder scratch;
    fs::path out = scratch.Path() / "out";
    std::vector<GUID> keys;
    IPackager4* packager = nullptr;

    SEnvironment()
    {
        const fs::path vendor = scratch.Path() / "vendor";
        const fs::path support = scratch.Path() / "support";
        for (const fs::path& folder : {out, vendor, support})
        {
            fs::create_directory(folder);
        }
        QVCatalogAuthoring::SCatalogDescription description =
            QVCatalogAuthoring::SyntheticCatalog(kCatalogPatches);
        const std::vector<std::uint8_t> core = QVFuzz::FileBytes(QV_FUZZ_DEPLOYER_CORE);
        QVFuzz::Require(!core.empty(), "the deployer core module is readable");
        description.deployerCores = {{0, core}, {1, core}, {2, core}};
        const fs::path catalog = scratch.Path() / "catalog.zip";
        QVCatalogAuthoring::CCatalogWriter::Write(catalog, description);
        for (const QVCatalogAuthoring::SCatalogEntry& entry : description.patches)
        {
            keys.push_back(entry.patch.key);
        }
        // The fixed support-file list, a ".config" beside one of them and two status handlers.
        for (const char* name : {"TQ8.exe", "Unpk.dll", "GentleRestart.exe", "GentleRestart.exe.config",
                                 "GentleRestart64.exe", "online.exe", "offline.exe"})
        {
            WriteText(support / name, name);
        }

        QVFuzz::Require(CreatePackager(IID_IPackager4, reinterpret_cast<void**>(&packager)) == S_OK,
                        "a packager is created");
        std::vector<PatchSpecifier> toLoad;
        for (const GUID& key : keys)
        {
            for (const std::uint16_t region : kRegions)
            {
                toLoad.push_back({key, region, 0});
            }
        }
        const std::u16string catalogPath = Wide(catalog), vendorPath = Wide(vendor),
                             supportPath = Wide(support), logPath = Wide(scratch.Path() / "trace.log");
        InitializeParameters parameters{};
        // Every request is dumped to the trace: the dump and its masking of passwords are fuzzed too.
        parameters.TraceLevel = 0x1F;
        parameters.TraceLogPath = logPath.c_str();
        parameters.TraceLogMaxFileCount = 2;
        parameters.TraceLogMaxSize = 1 << 20;
        parameters.CatalogPath = catalogPath.c_str();
        parameters.DeploymentId = {
            0x0B5E7A1Cu, 0x2D3E, 0x4F50, {0x8A, 0x6B, 0x7C, 0x8D, 0x9E, 0x0F, 0x1A, 0x2B}};
        parameters.PatchesToLoadCount = toLoad.size();
        parameters.PatchesToLoad = toLoad.data();
        parameters.VendorPatchesPath = vendorPath.c_str();
        parameters.SupportFilesPath = supportPath.c_str();
        parameters.VerifyListOfSupportFiles = 1;
        QVFuzz::Require(packager->Initialize(&parameters) == S_OK, "the packager initialises");
        // A vendor file for every patch file the catalog names.
        for (const PatchSpecifier& specifier : toLoad)
        {
            const char16_t* fileName = nullptr;
            if (packager->GetPatchFileName(&specifier, &fileName) == S_OK && fileName != nullptr &&
                *fileName != u'\0')
            {
                WriteText(vendor / QVCore::CString::ToMultiByte(fileName), "vendor file");
            }
        }
        WriteText(vendor / "override.exe", "override");
    }
    SEnvironment(const SEnvironment&) = delete;
    SEnvironment& operator=(const SEnvironment&) = delete;
    ~SEnvironment() { packager->Release(); }
};

// Builds the records from the input; everything they point to lives as long as this object.
class CRecordMaker
{
public:
    explicit CRecordMaker(FuzzedDataProvider& input, const std::vector<GUID>& keys)
        : input_(input), keys_(keys)
    {
    }

    // Null, one of the interesting texts, or arbitrary UTF-16.
    const char16_t* String()
    {
        static const char16_t* const kTexts[] = {
            u"",
            u"DS1",
            u"DS2",
            u"online.exe",
            u"offline.exe",
            u"override.exe",
            u"../escape.exe",
            u"https://user:secret@ds1.example/share",
            u"\\\\server\\share\\path",
            u"%TEMP%\\folder",
        };
        const std::uint8_t choice = input_.ConsumeIntegral<std::uint8_t>();
        if (choice < 24)
        {
            return nullptr;
        }
        if (choice < 160)
        {
            return kTexts[choice % std::size(kTexts)];
        }
        const std::size_t length = input_.ConsumeIntegralInRange<std::size_t>(0, 40);
        std::u16string& text = strings_.emplace_back();
        for (std::size_t i = 0; i < length && input_.remaining_bytes() > 0; ++i)
        {
            text.push_back(input_.ConsumeIntegral<char16_t>());
        }
        // The caller's strings are NUL-terminated: the text ends at the first NUL it holds.
        return text.c_str();
    }

    std::uint64_t Count() { return input_.ConsumeIntegralInRange<std::uint64_t>(0, kMaxItems); }

    // count zeroed records at an address that is valid even for none.
    template <class T>
    T* Array(std::uint64_t count)
    {
        auto items = std::make_shared<std::vector<T>>(count + 1);
        arrays_.push_back(items);
        return items->data();
    }

    QV_BYTES Bytes()
    {
        const std::size_t length = input_.ConsumeIntegralInRange<std::size_t>(0, 20);
        std::vector<std::uint8_t>& bytes =
            byteStrings_.emplace_back(input_.ConsumeBytes<std::uint8_t>(length));
        return {bytes.size(), bytes.empty() ? nullptr : bytes.data()};
    }

    PatchSpecifier Specifier()
    {
        PatchSpecifier specifier{};
        const std::uint8_t which = input_.ConsumeIntegral<std::uint8_t>();
        if (which < 200)
        {
            specifier.Key = keys_[which % keys_.size()];
        }
        else if (which < 230)
        {
            // The id form: a numeric id and a kind.
            specifier.Key.Data1 = input_.ConsumeIntegral<std::uint32_t>();
            specifier.Key.Data2 = input_.ConsumeIntegralInRange<std::uint16_t>(0, 2);
        }
        else
        {
            // An exhausted input gives no bytes and a null data(), which memcpy must not see.
            const std::vector<std::uint8_t> raw = input_.ConsumeBytes<std::uint8_t>(sizeof(GUID));
            if (!raw.empty())
            {
                std::memcpy(&specifier.Key, raw.data(), raw.size());
            }
        }
        specifier.Region = input_.ConsumeBool()
                               ? kRegions[input_.ConsumeIntegral<std::uint8_t>() % std::size(kRegions)]
                               : input_.ConsumeIntegral<std::uint16_t>();
        specifier.Reserved = input_.ConsumeIntegral<std::uint16_t>();
        return specifier;
    }

    PatchToDeploy Patch()
    {
        PatchToDeploy patch{};
        patch.Patch = Specifier();
        patch.StatusId = input_.ConsumeIntegral<std::int64_t>();
        patch.FileNameOverride = input_.ConsumeIntegralInRange<int>(0, 7) == 0 ? String() : nullptr;
        return patch;
    }

    PatchToDeploy* Patches(std::uint64_t count)
    {
        PatchToDeploy* patches = Array<PatchToDeploy>(count);
        for (std::uint64_t i = 0; i < count; ++i)
        {
            patches[i] = Patch();
        }
        return patches;
    }

    PackageManifest4 Manifest()
    {
        PackageManifest4 manifest{};
        manifest.MachineName = String();
        manifest.MachineId = input_.ConsumeIntegral<std::int32_t>();
        manifest.PatchesToDeployCount = Count();
        manifest.PatchesToDeploy = Patches(manifest.PatchesToDeployCount);
        manifest.InstancePatchesCount = input_.ConsumeIntegralInRange<std::uint64_t>(0, 2);
        auto* instances = Array<InstancePatchesToDeploy>(manifest.InstancePatchesCount);
        for (std::uint64_t i = 0; i < manifest.InstancePatchesCount; ++i)
        {
            instances[i].InstanceName = String();
            instances[i].PatchesCount = Count();
            instances[i].Patches = Patches(instances[i].PatchesCount);
        }
        manifest.InstancePatches = instances;
        manifest.GroupPatchesToDeployCount = input_.ConsumeIntegralInRange<std::uint64_t>(0, 3);
        auto* groups = Array<GroupPatchToDeploy>(manifest.GroupPatchesToDeployCount);
        for (std::uint64_t i = 0; i < manifest.GroupPatchesToDeployCount; ++i)
        {
            groups[i].Target = Patch();
            groups[i].PrerequisitesCount = Count();
            groups[i].Prerequisites = Patches(groups[i].PrerequisitesCount);
        }
        manifest.GroupPatchesToDeploy = groups;
        return manifest;
    }

    const ScheduleActionOptions* Schedule()
    {
        if (input_.ConsumeBool())
        {
            return nullptr;
        }
        auto* schedule = Array<ScheduleActionOptions>(1);
        schedule->IsDateTime = input_.ConsumeIntegral<QV_BOOL16>();
        schedule->Ticks = input_.ConsumeIntegral<std::int64_t>();
        return schedule;
    }

    const SafeRebootParams* SafeReboot()
    {
        if (input_.ConsumeBool())
        {
            return nullptr;
        }
        auto* reboot = Array<SafeRebootParams>(1);
        if (input_.ConsumeBool())
        {
            auto* force = Array<ScheduleForceActionOptions>(1);
            force->AllowUserToCancelOperation = input_.ConsumeIntegral<QV_BOOL16>();
            force->AllowUserToDoOperationNow = input_.ConsumeIntegral<QV_BOOL16>();
            force->ExtendTimeoutInterval = input_.ConsumeIntegral<std::int64_t>();
            force->InitialCountdown = input_.ConsumeIntegral<std::int64_t>();
            force->ScheduleForce = Schedule();
            force->WarningDialogTime = input_.ConsumeIntegral<std::int64_t>();
            reboot->ForceAction = force;
        }
        reboot->InitiatedBy = String();
        reboot->DialogTitleText = String();
        reboot->PowerState = input_.ConsumeIntegral<std::uint8_t>();
        reboot->Requestor = input_.ConsumeIntegral<std::uint8_t>();
        reboot->ScheduleAction = Schedule();
        return reboot;
    }

    const DistributionServerConfig2* Distribution()
    {
        if (input_.ConsumeIntegralInRange<int>(0, 3) == 0)
        {
            return nullptr;
        }
        auto* config = Array<DistributionServerConfig2>(1);
        config->DefaultDistributionServer = String();
        config->ErrorRetry = input_.ConsumeIntegral<std::uint32_t>();
        config->StaggerStartMinutes = input_.ConsumeIntegral<std::int32_t>();
        config->UseVendorSiteAsBackup = input_.ConsumeIntegral<QV_BOOL16>();
        if (input_.ConsumeBool())
        {
            auto* crypto = Array<CryptoSettingsSpec>(1);
            crypto->KeyContainerName = String();
            crypto->Provider = String();
            crypto->ProviderType = input_.ConsumeIntegral<std::uint32_t>();
            crypto->EncryptionAlgorithm = input_.ConsumeIntegral<std::uint32_t>();
            crypto->UseMachineKeyset = input_.ConsumeIntegral<QV_BOOL16>();
            config->CryptoSettings = crypto;
        }
        config->DistributionServersCount = Count();
        auto* servers = Array<DistributionServerSpec>(config->DistributionServersCount);
        for (std::uint64_t i = 0; i < config->DistributionServersCount; ++i)
        {
            servers[i] = {String(), String()};
        }
        config->DistributionServers = servers;
        config->DistributionServerClientBindingsCount = Count();
        auto* bindings = Array<DistributionClientBindingSpec>(config->DistributionServerClientBindingsCount);
        for (std::uint64_t i = 0; i < config->DistributionServerClientBindingsCount; ++i)
        {
            bindings[i] = {String(), String(), Bytes(), Bytes()};
        }
        config->DistributionServerClientBindings = bindings;
        return config;
    }

    DeploymentOptions3 Options()
    {
        DeploymentOptions3 options{};
        options.DsCredentialsCount = Count();
        auto* credentials = Array<DsCredential>(options.DsCredentialsCount);
        for (std::uint64_t i = 0; i < options.DsCredentialsCount; ++i)
        {
            credentials[i] = {Bytes(), Bytes(), Bytes(), String(), Bytes(), Bytes()};
        }
        options.DsCredentials = credentials;
        options.DistributionServerConfig = Distribution();
        options.CustomActionsCount = Count();
        auto* actions = Array<CustomActionSpec>(options.CustomActionsCount);
        for (std::uint64_t i = 0; i < options.CustomActionsCount; ++i)
        {
            actions[i].Command = String();
            actions[i].Trigger = input_.ConsumeIntegral<std::uint8_t>();
            actions[i].PatchID = input_.ConsumeBool() ? GUID{} : Specifier().Key;
        }
        options.CustomActions = actions;
        options.AdditionalMsiOptions = String();
        options.OfflineStatusHandlerPath = String();
        options.OnlineStatusHandlerPath = String();
        options.OnlineTrackingServiceUri = String();
        options.RemoteDialogTitleText = String();
        options.RemoteDialogCaptionText = String();
        options.TaskFolderPath = String();
        options.DeploymentToolFolderPath = String();
        options.PreDeploymentSafeRebootParams = SafeReboot();
        options.PostDeploymentSafeRebootParams = SafeReboot();
        options.Switches = input_.ConsumeIntegral<std::uint32_t>();
        return options;
    }

private:
    FuzzedDataProvider& input_;
    const std::vector<GUID>& keys_;
    std::deque<std::u16string> strings_;
    std::deque<std::vector<std::uint8_t>> byteStrings_;
    std::vector<std::shared_ptr<void>> arrays_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static SEnvironment environment;
    FuzzedDataProvider input(data, size);
    CRecordMaker maker(input, environment.keys);
    const PackageManifest4 manifest = maker.Manifest();
    const DeploymentOptions3 options = maker.Options();
    const std::u16string packagePath = Wide(environment.out / kPackageName);
    const HRESULT hr = environment.packager->BuildDeploymentPackage(&manifest, packagePath.c_str(), &options);
    const std::set<std::string> outputs = QVTest::OutputsBesideDeployerCores(environment.out);
    if (hr == S_OK)
    {
        QVFuzz::Require(outputs == std::set<std::string>{kPackageName}, "a build leaves exactly its package");
        fs::remove(environment.out / kPackageName);
    }
    else
    {
        QVFuzz::Require(FAILED(hr), "a build's outcome is S_OK or a failure code");
        QVFuzz::Require(outputs.empty(), "a failed build leaves no file");
    }
    return 0;
}

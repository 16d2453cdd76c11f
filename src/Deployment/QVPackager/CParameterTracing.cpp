/*
 * Writes diagnostic text about the packager's inputs to the Packager trace source.
 * TraceLogPreamble writes a banner, the host program's version, this library's version and the OS
 * and current folder, and it throws when this library has no version resource. The TraceRawParams
 * overloads dump an Initialize parameter block or a build request at Verbose level through Dump,
 * which skips the work when Verbose is off and swallows any exception. Templates serve each
 * manifest and options type, and requires-checks add the fields only some types have, so all
 * overloads share one set of formatting code.
 */
#include "QVPackager/CParameterTracing.h"

#include "QVCore/CEnvironment.h"
#include "QVCore/CException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CGuid.h"
#include "QVCore/CString.h"
#include "QVCore/Diagnostics/CTraceSource.h"
#include "QVNet/CIPAddress.h"
#include "QVPackager/MaskedUri.h"
#include "QVWin32/COSVersion.h"
#include "QVWin32/CPEModule.h"
#include "QVWin32/SystemInfo.h"

#include <span>
#include <string>

namespace QVPackager
{

namespace
{
using QVCore::Diagnostics::CTraceSource;
using QVCore::Diagnostics::TraceEventType;

// Attribution names. The two anonymous-namespace names make manifest and options lines show the
// helper that wrote them.
constexpr const char16_t* kPreamble = u"QVPackager::CParameterTracing::TraceLogPreamble";
constexpr const char16_t* kRawParams = u"QVPackager::CParameterTracing::TraceRawParams";
constexpr const char16_t* kManifest = u"`anonymous-namespace'::TracePackageManifestCommonImpl";
constexpr const char16_t* kOptions = u"`anonymous-namespace'::TraceDeploymentOptionsCommonImpl";

// Every parameter line goes out at Verbose with the given attribution.
#define QV_PARAMETER_TRACE(function, ...)                                                                    \
    QV_TRACE(CTraceSource::Packager, TraceEventType::Verbose, function, __VA_ARGS__)

// Gives the formatter a non-null string for any optional text field.
const char16_t* Text(const char16_t* text)
{
    return text != nullptr ? text : u"<null>";
}

// A URI is traced only in the form MaskUriPassword returns; a null URI shows as <null>.
std::u16string Uri(const char16_t* uri)
{
    return uri != nullptr ? MaskUriPassword(uri) : u"<null>";
}

// Any non-zero QV_BOOL16 counts as true, so a value of 2 prints "true".
const char16_t* Bool(QV_BOOL16 value)
{
    return value != 0 ? u"true" : u"false";
}

std::u16string Guid(const GUID& guid)
{
    return QVCore::CGuid(guid).ToString();
}

// The entries of a caller's {count, pointer} pair; a null pointer shows none, whatever the count.
template <class T>
std::span<const T> Items(const T* items, std::uint64_t count)
{
    // Example: a null pointer with count 3 gives an empty span, so no entries are read. A non-null
    // pointer with count 2 gives two entries, the count being taken as the caller passed it.
    return items != nullptr ? std::span<const T>(items, count) : std::span<const T>();
}

std::u16string Address(const QV_BYTES& address)
{
    // A null address prints <null> whatever Length says; otherwise the text is the CIPAddress form
    // of Bytes and Length.
    if (address.Bytes == nullptr)
    {
        return u"<null>";
    }
    try
    {
        return QVNet::CIPAddress(address.Bytes, address.Length).ToString();
    }
    catch (const QVCore::CException&)
    {
        // The conversion of the request reports the bad address; the dump shows what it got.
        return QVCore::CString::Format(u"<%I64u bytes>", address.Length);
    }
}

// Writes one line per patch: the label, key GUID, region, status ID, and the file name override or
// <null>.
void TracePatch(const char16_t* function, const char16_t* label, const PatchToDeploy& patch,
                std::int64_t statusId)
{
    QV_PARAMETER_TRACE(function, u"%s = %s region %hu, status ID = %I64d, override = %s", label,
                       Guid(patch.Patch.Key), patch.Patch.Region, statusId, Text(patch.FileNameOverride));
}

// The counts are passed separately from the spans, so the count lines print what the caller gave
// even when the pointer is null. A count of 4 with a null pointer prints "= 4" and no entry lines.
void TracePackageManifestCommonImpl(const char16_t* machineName, std::int32_t machineId,
                                    std::span<const PatchToDeploy> patches, std::uint64_t patchesCount,
                                    std::span<const InstancePatchesToDeploy> instances,
                                    std::uint64_t instancesCount)
{
    QV_PARAMETER_TRACE(kManifest, u"*** Package Manifest ***");
    QV_PARAMETER_TRACE(kManifest, u"MachineName = %s", Text(machineName));
    QV_PARAMETER_TRACE(kManifest, u"MachineId = %I32d", machineId);
    QV_PARAMETER_TRACE(kManifest, u"Count of PatchesToDeploy = %Iu", patchesCount);
    for (const PatchToDeploy& patch : patches)
    {
        TracePatch(kManifest, u"\tPatch to deploy", patch, patch.StatusId);
    }
    QV_PARAMETER_TRACE(kManifest, u"Count of InstancePatches = %Iu", instancesCount);
    for (const InstancePatchesToDeploy& instance : instances)
    {
        QV_PARAMETER_TRACE(kManifest, u"\tInstance name = %s", Text(instance.InstanceName));
        QV_PARAMETER_TRACE(kManifest, u"\tCount of patches = %Iu", instance.PatchesCount);
        // Each instance's own pointer and count also go through Items, so a null Patches in one
        // instance skips only that instance's entries.
        for (const PatchToDeploy& patch : Items(instance.Patches, instance.PatchesCount))
        {
            TracePatch(kManifest, u"\t\tInstance patch to deploy", patch, patch.StatusId);
        }
    }
}

// Serves both PackageManifest and PackageManifest4, which share these field names.
template <class TManifest>
void TracePackageManifest(const TManifest& manifest)
{
    TracePackageManifestCommonImpl(
        manifest.MachineName, manifest.MachineId,
        Items(manifest.PatchesToDeploy, manifest.PatchesToDeployCount), manifest.PatchesToDeployCount,
        Items(manifest.InstancePatches, manifest.InstancePatchesCount), manifest.InstancePatchesCount);
}

// Used only for manifests that have group patches. Its lines are attributed to TraceRawParams, not
// to the manifest helper.
void TracePatchGroups(const PackageManifest4& manifest)
{
    QV_PARAMETER_TRACE(kRawParams, u"Count of GroupPatchesToDeploy = %Iu",
                       manifest.GroupPatchesToDeployCount);
    for (const GroupPatchToDeploy& group :
         Items(manifest.GroupPatchesToDeploy, manifest.GroupPatchesToDeployCount))
    {
        // Each target patch is followed by the lines for its prerequisites.
        TracePatch(kRawParams, u"\tTarget patch to deploy", group.Target, group.Target.StatusId);
        QV_PARAMETER_TRACE(kRawParams, u"\tCount of Prerequisite patches for Target patch= %Iu",
                           group.PrerequisitesCount);
        for (const PatchToDeploy& prerequisite : Items(group.Prerequisites, group.PrerequisitesCount))
        {
            TracePatch(kRawParams, u"\tPrerequisite Patch to deploy", prerequisite, prerequisite.StatusId);
        }
    }
}

void TraceScheduleAction(const ScheduleActionOptions& schedule)
{
    QV_PARAMETER_TRACE(kOptions, u"*** Schedule Action Options ***");
    QV_PARAMETER_TRACE(kOptions, u"IsDateTime = %s", Bool(schedule.IsDateTime));
    QV_PARAMETER_TRACE(kOptions, u"Ticks = %I64d", schedule.Ticks);
}

// Each absent nested block prints a "= <null>" line instead of being skipped, so the log shows
// which blocks were null.
void TraceSafeReboot(const SafeRebootParams& params)
{
    QV_PARAMETER_TRACE(kOptions, u"*** SafeReboot Options ***");
    if (const ScheduleForceActionOptions* force = params.ForceAction)
    {
        QV_PARAMETER_TRACE(kOptions, u"*** Scheduling Force Action Options ***");
        QV_PARAMETER_TRACE(kOptions, u"AllowUserToCancelOperation = %s",
                           Bool(force->AllowUserToCancelOperation));
        QV_PARAMETER_TRACE(kOptions, u"AllowUserToDoOperationNow = %s",
                           Bool(force->AllowUserToDoOperationNow));
        QV_PARAMETER_TRACE(kOptions, u"ExtendTimeoutInterval = %I64d", force->ExtendTimeoutInterval);
        QV_PARAMETER_TRACE(kOptions, u"InitialCountdown = %I64d", force->InitialCountdown);
        if (force->ScheduleForce != nullptr)
        {
            TraceScheduleAction(*force->ScheduleForce);
        }
        else
        {
            QV_PARAMETER_TRACE(kOptions, u"ScheduleForce = <null>");
        }
        QV_PARAMETER_TRACE(kOptions, u"WarningDialogTime = %I64d", force->WarningDialogTime);
    }
    else
    {
        QV_PARAMETER_TRACE(kOptions, u"ForceAction = <null>");
    }
    QV_PARAMETER_TRACE(kOptions, u"InitiatedBy = %s", Text(params.InitiatedBy));
    QV_PARAMETER_TRACE(kOptions, u"DialogTitleText = %s", Text(params.DialogTitleText));
    QV_PARAMETER_TRACE(kOptions, u"PowerState = %d", params.PowerState);
    QV_PARAMETER_TRACE(kOptions, u"Requestor = %d", params.Requestor);
    if (params.ScheduleAction != nullptr)
    {
        TraceScheduleAction(*params.ScheduleAction);
    }
    else
    {
        QV_PARAMETER_TRACE(kOptions, u"ScheduleAction = <null>");
    }
}

// Used for the pre- and post-deployment blocks; name labels the line when params is null.
void TraceSafeReboot(const char16_t* name, const SafeRebootParams* params)
{
    if (params != nullptr)
    {
        TraceSafeReboot(*params);
    }
    else
    {
        QV_PARAMETER_TRACE(kOptions, u"%s = <null>", name);
    }
}

template <class TServerConfig>
void TraceServerConfig(const TServerConfig& config)
{
    QV_PARAMETER_TRACE(kOptions, u"*** Distribution Server Configuration ***");
    QV_PARAMETER_TRACE(kOptions, u"Default distro server = %s", Text(config.DefaultDistributionServer));
    QV_PARAMETER_TRACE(kOptions, u"ErrorRetry = %u", config.ErrorRetry);
    QV_PARAMETER_TRACE(kOptions, u"StaggerStartMinutes = %I32d", config.StaggerStartMinutes);
    QV_PARAMETER_TRACE(kOptions, u"UseVendorSiteAsBackup = %s", Bool(config.UseVendorSiteAsBackup));
    // Only configuration types with a CryptoSettings member trace it. A null pointer there writes
    // nothing, unlike the other nulls, which print <null>.
    if constexpr (requires { config.CryptoSettings; })
    {
        if (const CryptoSettingsSpec* crypto = config.CryptoSettings)
        {
            QV_PARAMETER_TRACE(kOptions, u"*** Crypto Settings ***");
            QV_PARAMETER_TRACE(kOptions, u"Provider = %s", Text(crypto->Provider));
            QV_PARAMETER_TRACE(kOptions, u"ProviderType = %u", crypto->ProviderType);
            QV_PARAMETER_TRACE(kOptions, u"EncryptionAlgorithm = %u", crypto->EncryptionAlgorithm);
            QV_PARAMETER_TRACE(kOptions, u"KeyContainerName = %s", Text(crypto->KeyContainerName));
            QV_PARAMETER_TRACE(kOptions, u"UseMachineKeyset = %s", Bool(crypto->UseMachineKeyset));
        }
    }
    QV_PARAMETER_TRACE(kOptions, u"Count of DistributionServers = %Iu", config.DistributionServersCount);
    for (const DistributionServerSpec& server :
         Items(config.DistributionServers, config.DistributionServersCount))
    {
        QV_PARAMETER_TRACE(kOptions, u"*** Distribution Server ***");
        QV_PARAMETER_TRACE(kOptions, u"Name = %s", Text(server.Name));
        // Goes through Uri, so server URIs are traced in the form MaskUriPassword returns.
        QV_PARAMETER_TRACE(kOptions, u"Uri = %s", Uri(server.Uri));
    }
    QV_PARAMETER_TRACE(kOptions, u"Count of DistributionServerClientBindings = %Iu",
                       config.DistributionServerClientBindingsCount);
    for (const DistributionClientBindingSpec& binding :
         Items(config.DistributionServerClientBindings, config.DistributionServerClientBindingsCount))
    {
        QV_PARAMETER_TRACE(kOptions, u"*** Distribution Server Client Binding ***");
        QV_PARAMETER_TRACE(kOptions, u"PrimaryDistributionServer = %s",
                           Text(binding.PrimaryDistributionServer));
        QV_PARAMETER_TRACE(kOptions, u"BackupDistributionServer = %s",
                           Text(binding.BackupDistributionServer));
        QV_PARAMETER_TRACE(kOptions, u"LowerIPAddress = %s", Address(binding.LowerIPAddress));
        QV_PARAMETER_TRACE(kOptions, u"UpperIPAddress = %s", Address(binding.UpperIPAddress));
    }
}

template <class TOptions>
void TraceDeploymentOptionsCommonImpl(const TOptions& options)
{
    // An empty span, whether from a null pointer or a count of 0, writes the single "No DS
    // credentials supplied" line.
    const auto credentials = Items(options.DsCredentials, options.DsCredentialsCount);
    if (credentials.empty())
    {
        QV_PARAMETER_TRACE(kOptions, u"No DS credentials supplied");
    }
    for (const DsCredential& credential : credentials)
    {
        QV_PARAMETER_TRACE(kOptions, u"*** Encrypted credentials ***");
        // Only the server name and whether EncryptedUserName has a non-zero length are traced; no
        // credential bytes are written. A null server name prints "Credential not supplied".
        QV_PARAMETER_TRACE(kOptions, u"Distribution Server Name = %s, %s",
                           credential.DistributionServerName != nullptr ? credential.DistributionServerName
                                                                        : u"Credential not supplied",
                           credential.EncryptedUserName.Length != 0 ? u"Credentials supplied"
                                                                    : u"Credentials not supplied");
    }
    if (options.DistributionServerConfig != nullptr)
    {
        TraceServerConfig(*options.DistributionServerConfig);
    }
    else
    {
        QV_PARAMETER_TRACE(kOptions, u"DistributionServerConfig = <null>");
    }
    QV_PARAMETER_TRACE(kOptions, u"Count of CustomActions = %Iu", options.CustomActionsCount);
    for (const CustomActionSpec& action : Items(options.CustomActions, options.CustomActionsCount))
    {
        // Trigger is formatted to text first so that it fills a %s slot beside the GUID and
        // command.
        QV_PARAMETER_TRACE(kOptions, u"\tTrigger = %s, PatchID = %s, Command = %s",
                           QVCore::CString::Format(u"%u", action.Trigger), Guid(action.PatchID),
                           Text(action.Command));
    }
    QV_PARAMETER_TRACE(kOptions, u"AdditionalMsiOptions = %s", Text(options.AdditionalMsiOptions));
    QV_PARAMETER_TRACE(kOptions, u"OfflineStatusHandlerPath = %s", Text(options.OfflineStatusHandlerPath));
    QV_PARAMETER_TRACE(kOptions, u"OnlineStatusHandlerPath = %s", Text(options.OnlineStatusHandlerPath));
    QV_PARAMETER_TRACE(kOptions, u"OnlineTrackingServiceUri = %s", Uri(options.OnlineTrackingServiceUri));
    QV_PARAMETER_TRACE(kOptions, u"RemoteDialogTitleText = %s", Text(options.RemoteDialogTitleText));
    QV_PARAMETER_TRACE(kOptions, u"RemoteDialogCaptionText = %s", Text(options.RemoteDialogCaptionText));
    TraceSafeReboot(u"PreDeploymentSafeRebootParams", options.PreDeploymentSafeRebootParams);
    TraceSafeReboot(u"PostDeploymentSafeRebootParams", options.PostDeploymentSafeRebootParams);
    // Switches is printed in hex, so a value of 10 shows as 0xa.
    QV_PARAMETER_TRACE(kOptions, u"Switches = 0x%x", options.Switches);
}

template <class TOptions>
void TraceDeploymentOptions(const TOptions& options)
{
    QV_PARAMETER_TRACE(kRawParams, u"*** Deployment Options ***");
    // Trace level and path are written only for option types that have TracePath, ahead of the
    // common fields. The two folder paths follow the common fields only where the type has them.
    if constexpr (requires { options.TracePath; })
    {
        QV_PARAMETER_TRACE(kRawParams, u"TraceLevel = 0x%I32x", options.TraceLevel);
        QV_PARAMETER_TRACE(kRawParams, u"TracePath = %s", Text(options.TracePath));
    }
    TraceDeploymentOptionsCommonImpl(options);
    if constexpr (requires { options.TaskFolderPath; })
    {
        QV_PARAMETER_TRACE(kRawParams, u"TaskFolderPath = %s", Text(options.TaskFolderPath));
    }
    if constexpr (requires { options.DeploymentToolFolderPath; })
    {
        QV_PARAMETER_TRACE(kRawParams, u"DeploymentToolFolderPath = %s",
                           Text(options.DeploymentToolFolderPath));
    }
}

// Preamble lines go out at Information level, attributed to TraceLogPreamble.
#define QV_PREAMBLE_TRACE(...)                                                                               \
    QV_TRACE(CTraceSource::Packager, TraceEventType::Information, kPreamble, __VA_ARGS__)

// Any address inside this library's image.
const int kInThisImage = 0;

// Writes nothing when the main program has no version resource. The function is noexcept with a
// catch-all, so no failure here reaches the preamble.
void TraceHostProgram() noexcept
{
    try
    {
        // The entry point lies in the main program, whatever loaded this library.
        const auto program = QVWin32::CPEModule::FromAddress(QVWin32::GetProgramEntryPoint());
        QVCore::CVersion version;
        if (program.GetVersion(version))
        {
            QV_PREAMBLE_TRACE(u"Module '%s', version '%s', has loaded the packager.",
                              program.GetModuleFileNameW(), version.ToString());
        }
    }
    catch (...)
    {
        // The host's version is information only.
    }
}

// Traces the OS version and the current folder, both formatted inside the try.
void TraceSystem() noexcept
{
    try
    {
        const QVWin32::COSVersion os;
        QV_PREAMBLE_TRACE(u"OS version %lu.%lu.%lu, service pack '%s'", os.GetMajorVersion(),
                          os.GetMinorVersion(), os.GetBuildNumber(), os.GetServicePack());
        QV_PREAMBLE_TRACE(u"Current directory = '%s'.", QVCore::CEnvironment::GetCurrentDirectoryW());
    }
    catch (...)
    {
        // A deleted current directory must not fail the Initialize being traced.
    }
}

// Runs a dump only when its lines would be written, and keeps a failing listener or formatter
// from failing the call that is being traced.
template <class TDump>
void Dump(TDump&& dump) noexcept
{
    try
    {
        // Checked before dump runs, so the strings of a large request are never built when Verbose
        // is off.
        if (CTraceSource::Packager.ShouldTrace(TraceEventType::Verbose))
        {
            dump();
        }
    }
    catch (...)
    {
    }
}

// The dump of a build request runs in this order: manifest, group patches if the manifest type has
// them, options, then the package path.
template <class TManifest, class TOptions>
void TraceRequest(const TManifest& manifest, const char16_t* packagePath, const TOptions& options)
{
    Dump(
        [&]
        {
            TracePackageManifest(manifest);
            if constexpr (requires { manifest.GroupPatchesToDeploy; })
            {
                TracePatchGroups(manifest);
            }
            TraceDeploymentOptions(options);
            QV_PARAMETER_TRACE(kRawParams, u"PackagePath = %s", Text(packagePath));
        });
}
} // namespace

void CParameterTracing::TraceLogPreamble()
{
    // Seventy-one asterisks frame the "Trace started" line above and below.
    const std::u16string asterisks(71, u'*');
    QV_PREAMBLE_TRACE(u"%s", asterisks);
    QV_PREAMBLE_TRACE(u"                                Trace started");
    QV_PREAMBLE_TRACE(u"%s", asterisks);
    // Host and system lines are gathered only when Information is enabled, which skips their
    // module and OS queries otherwise.
    if (CTraceSource::Packager.ShouldTrace(TraceEventType::Information))
    {
        TraceHostProgram();
    }

    // Finds this library's module from the address of kInThisImage, which lies in this library
    // whatever program loaded it.
    const auto packager = QVWin32::CPEModule::FromAddress(&kInThisImage);
    QVCore::CVersion version;
    // Unlike the host program's version, this library's version is required. Its absence is traced
    // at Error and thrown, which fails the Initialize that called the preamble.
    if (!packager.GetVersion(version))
    {
        QV_TRACE(CTraceSource::Packager, TraceEventType::Error, kPreamble,
                 u"Packager DLL '%s' has no version resource!", packager.GetModuleFileNameW());
        throw QVCore::CInvalidOperationException(u"QVPackager.dll has no version resource.",
                                                 QV_SITE(kPreamble));
    }
    QV_PREAMBLE_TRACE(u"'%s' loaded, version: %s.", packager.GetModuleFileNameW(), version.ToString());

    if (CTraceSource::Packager.ShouldTrace(TraceEventType::Information))
    {
        TraceSystem();
    }
}

// Dumps an Initialize block. The PatchesToLoad count appears with the other fields, and its
// entries are listed after the VerifyListOfSupportFiles line.
void CParameterTracing::TraceRawParams(const InitializeParameters& parameters)
{
    Dump(
        [&]
        {
            QV_PARAMETER_TRACE(kRawParams, u"*** Packager Initialization ***");
            QV_PARAMETER_TRACE(kRawParams, u"TraceLevel = 0x%I32x", parameters.TraceLevel);
            QV_PARAMETER_TRACE(kRawParams, u"TraceLogPath = %s", Text(parameters.TraceLogPath));
            QV_PARAMETER_TRACE(kRawParams, u"TraceLogMaxFileCount = %u", parameters.TraceLogMaxFileCount);
            QV_PARAMETER_TRACE(kRawParams, u"TraceLogMaxSize = %I64u", parameters.TraceLogMaxSize);
            QV_PARAMETER_TRACE(kRawParams, u"CatalogPath = %s", Text(parameters.CatalogPath));
            QV_PARAMETER_TRACE(kRawParams, u"Count of CustomFiles = %Iu", parameters.CustomFilesCount);
            // A null entry inside CustomFiles prints <null> rather than stopping the list.
            for (const char16_t* file : Items(parameters.CustomFiles, parameters.CustomFilesCount))
            {
                QV_PARAMETER_TRACE(kRawParams, u"\tCustom file = %s", Text(file));
            }
            QV_PARAMETER_TRACE(kRawParams, u"DeploymentId = %s", Guid(parameters.DeploymentId));
            QV_PARAMETER_TRACE(kRawParams, u"Count of PatchesToLoad = %Iu", parameters.PatchesToLoadCount);
            QV_PARAMETER_TRACE(kRawParams, u"VendorPatchesPath = %s", Text(parameters.VendorPatchesPath));
            QV_PARAMETER_TRACE(kRawParams, u"SupportFilesPath = %s", Text(parameters.SupportFilesPath));
            // Printed as "True" or "False" with capitals, unlike the lower-case text Bool gives.
            QV_PARAMETER_TRACE(kRawParams, u"VerifyListOfSupportFiles = %s",
                               parameters.VerifyListOfSupportFiles != 0 ? u"True" : u"False");
            for (const PatchSpecifier& patch : Items(parameters.PatchesToLoad, parameters.PatchesToLoadCount))
            {
                QV_PARAMETER_TRACE(kRawParams, u"\tPatch to load = %s region %hu", Guid(patch.Key),
                                   patch.Region);
            }
        });
}

// One overload for each manifest and options pair that BuildDeploymentPackageCommon can pass; each
// forwards to TraceRequest.
void CParameterTracing::TraceRawParams(const PackageManifest& manifest, const char16_t* packagePath,
                                       const DeploymentOptions92& options)
{
    TraceRequest(manifest, packagePath, options);
}

void CParameterTracing::TraceRawParams(const PackageManifest& manifest, const char16_t* packagePath,
                                       const DeploymentOptions93& options)
{
    TraceRequest(manifest, packagePath, options);
}

void CParameterTracing::TraceRawParams(const PackageManifest& manifest, const char16_t* packagePath,
                                       const DeploymentOptions2& options)
{
    TraceRequest(manifest, packagePath, options);
}

void CParameterTracing::TraceRawParams(const PackageManifest& manifest, const char16_t* packagePath,
                                       const DeploymentOptions3& options)
{
    TraceRequest(manifest, packagePath, options);
}

void CParameterTracing::TraceRawParams(const PackageManifest4& manifest, const char16_t* packagePath,
                                       const DeploymentOptions3& options)
{
    TraceRequest(manifest, packagePath, options);
}

} // namespace QVPackager

/*
 * Turns the caller's request records into the deployment options model. A manifest becomes a
 * CMachineManifest plus one PatchSpecifierInfo per patch occurrence, the switches become core
 * options, and each versioned options record feeds one CNonCoreDeploymentOptions builder. The
 * manifest and options converters are templates over the record versions; if constexpr applies a
 * field only for the versions that declare it. Arrays are read through RecordItems with their
 * field name, and nullable strings go through OrEmpty or a null check. The public functions only
 * select the template instance, and nested records go to the credential, custom-action,
 * safe-reboot and crypto converters.
 */
#include "QVPackager/RequestConversion.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CDateTime.h"
#include "QVCore/CGuid.h"
#include "QVCore/CUri.h"
#include "QVNet/CIPAddress.h"
#include "QVPackager/RecordItems.h"

#include <algorithm>
#include <span>
#include <type_traits>

namespace QVPackager
{

namespace
{
using QVCore::CDateTime;
using QVDeployment::CNonCoreDeploymentOptions;

std::u16string OrEmpty(const char16_t* text)
{
    // A null pointer gives an empty string, so an absent optional text never has to be checked
    // again by the caller.
    return text ? std::u16string(text) : std::u16string();
}

std::vector<std::uint8_t> Bytes(const QV_BYTES& bytes, const char16_t* name)
{
    // The field name labels the array in the error RecordItems raises for a bad array.
    const auto items = RecordItems(bytes.Bytes, bytes.Length, name);
    // Copies the bytes into an owning vector, so the result does not point into the caller's
    // record.
    return {items.begin(), items.end()};
}

QVNet::CIPAddress Address(const QV_BYTES& address)
{
    return QVNet::CIPAddress(address.Bytes, address.Length);
}

std::uint8_t PostDeployRebootVariant(std::uint32_t switches)
{
    // Only the variant bit decides: with it the variant is 3, without it 1. Both the safe and the
    // external post-deploy reboot use this.
    return (switches & kSwitchPostDeployRebootVariant) != 0 ? 3 : 1;
}

QVDeployment::PatchSpecifierInfo Info(const PatchToDeploy& patch, std::optional<std::u16string> instanceName,
                                      std::int64_t statusId)
{
    // Without an override the third member stays nullopt. A null FileNameOverride is never stored
    // as an empty string.
    QVDeployment::PatchSpecifierInfo info{patch.Patch, std::move(instanceName), std::nullopt, statusId};
    if (patch.FileNameOverride)
    {
        info.fileNameOverride = patch.FileNameOverride;
    }
    return info;
}

// The groups of IPackager4: each target's info, then its prerequisites' infos with the group's
// status ID.
std::vector<QVDeployment::PatchGroup> ConvertGroups(const PackageManifest4& manifest,
                                                    std::vector<QVDeployment::PatchSpecifierInfo>& infos)
{
    std::vector<QVDeployment::PatchGroup> groups;
    for (const GroupPatchToDeploy& group : RecordItems(
             manifest.GroupPatchesToDeploy, manifest.GroupPatchesToDeployCount, u"GroupPatchesToDeploy"))
    {
        // The target uses its own status ID. Its prerequisites, pushed next, use the target's ID
        // and ignore their own.
        infos.push_back(Info(group.Target, std::nullopt, group.Target.StatusId));
        QVDeployment::PatchGroup converted{group.Target.Patch, {}};
        for (const PatchToDeploy& prerequisite :
             RecordItems(group.Prerequisites, group.PrerequisitesCount, u"Prerequisites"))
        {
            infos.push_back(Info(prerequisite, std::nullopt, group.Target.StatusId));
            converted.prerequisites.push_back(prerequisite.Patch);
        }
        // Only the prerequisite list is sorted here. The infos pushed for this group are sorted
        // later with all the others.
        QVDeployment::SortAndDeduplicate(converted.prerequisites);
        groups.push_back(std::move(converted));
    }
    return groups;
}

// Shared by both manifest versions. The infos are pushed in a fixed order: machine patches, then
// instance patches, then group entries. Duplicates are removed only at the end, and the first
// occurrence keeps its override and status, so this push order decides which occurrence wins.
template <class TManifest>
SConvertedManifest ConvertManifestRecord(const TManifest& manifest)
{
    std::vector<QVDeployment::PatchSpecifierInfo> infos;
    std::vector<PatchSpecifier> machinePatches;
    for (const PatchToDeploy& patch :
         RecordItems(manifest.PatchesToDeploy, manifest.PatchesToDeployCount, u"PatchesToDeploy"))
    {
        infos.push_back(Info(patch, std::nullopt, patch.StatusId));
        machinePatches.push_back(patch.Patch);
    }
    std::vector<QVDeployment::CProductInstancePatches> instances;
    for (const InstancePatchesToDeploy& instance :
         RecordItems(manifest.InstancePatches, manifest.InstancePatchesCount, u"InstancePatches"))
    {
        // Converted once, so the same name labels the instance and each of its infos.
        const std::u16string name = OrEmpty(instance.InstanceName);
        std::vector<PatchSpecifier> patches;
        for (const PatchToDeploy& patch : RecordItems(instance.Patches, instance.PatchesCount, u"Patches"))
        {
            infos.push_back(Info(patch, name, patch.StatusId));
            patches.push_back(patch.Patch);
        }
        QVDeployment::SortAndDeduplicate(patches);
        instances.emplace_back(name, std::move(patches));
    }
    std::vector<QVDeployment::PatchGroup> groups;
    // Only PackageManifest4 gets groups. For the other manifest type, groups stays empty.
    if constexpr (std::is_same_v<TManifest, PackageManifest4>)
    {
        groups = ConvertGroups(manifest, infos);
    }
    QVDeployment::SortAndDeduplicate(machinePatches);
    // Must run after every push, including the group infos, so that duplicates across the machine,
    // instance and group lists collapse to one entry.
    QVDeployment::SortAndDeduplicate(infos);
    return {QVDeployment::CMachineManifest(OrEmpty(manifest.MachineName), std::move(machinePatches),
                                           std::move(instances), std::move(groups)),
            std::move(infos)};
}

template <class TOptions>
void ApplyStrings(CNonCoreDeploymentOptions::Builder& builder, const TOptions& options)
{
    if (options.OfflineStatusHandlerPath)
    {
        builder.SetOfflineStatusHandlerPath(options.OfflineStatusHandlerPath);
    }
    if (options.OnlineStatusHandlerPath)
    {
        builder.SetOnlineStatusHandlerPath(options.OnlineStatusHandlerPath);
    }
    if (options.OnlineTrackingServiceUri)
    {
        builder.SetOnlineTrackingServiceUri(QVCore::CUri(options.OnlineTrackingServiceUri));
    }
    if (options.RemoteDialogTitleText)
    {
        // Either dialog text alone sets the specified flag. Setting it twice when both are present
        // is harmless.
        builder.SetRemoteDialogTitleText(options.RemoteDialogTitleText)
            .SetRemoteDialogTextSpecifiedFlag(true);
    }
    if (options.RemoteDialogCaptionText)
    {
        builder.SetRemoteDialogCaptionText(options.RemoteDialogCaptionText)
            .SetRemoteDialogTextSpecifiedFlag(true);
    }
}

void ApplyPostDeploymentReboot(CNonCoreDeploymentOptions::Builder& builder, const SafeRebootParams* params,
                               std::uint32_t switches)
{
    // Without safe-reboot params, the external reboot is used only when its switch bit is set.
    // Otherwise no post-deploy reboot option is set.
    if (params == nullptr)
    {
        if ((switches & kSwitchExternalReboot) != 0)
        {
            builder.SetPostDeployExternalRebootOption(PostDeployRebootVariant(switches));
        }
        return;
    }
    // With params, the safe reboot is always chosen and the external-reboot bit is ignored.
    builder.SetPostDeploySafeRebootOption(PostDeployRebootVariant(switches));
    if (const ScheduleActionOptions* schedule = params->ScheduleAction)
    {
        // IsDateTime selects how Ticks is read: as an absolute moment wrapped in CDateTime, or as
        // a plain span of ticks.
        if (schedule->IsDateTime)
        {
            builder.SetPostDeployScheduleRebootParams(CDateTime(schedule->Ticks));
        }
        else
        {
            builder.SetPostDeployScheduleRebootParams(schedule->Ticks);
        }
    }
    builder.SetPostDeploymentSafeRebootParams(ConvertSafeReboot(*params));
}

template <class TServerConfig>
void ApplyServerConfig(CNonCoreDeploymentOptions::Builder& builder, const TServerConfig& config)
{
    for (const auto& server :
         RecordItems(config.DistributionServers, config.DistributionServersCount, u"DistributionServers"))
    {
        builder.AddDistributionServer(OrEmpty(server.Name), QVCore::CUri(OrEmpty(server.Uri).c_str()));
    }
    for (const auto& binding :
         RecordItems(config.DistributionServerClientBindings, config.DistributionServerClientBindingsCount,
                     u"DistributionServerClientBindings"))
    {
        builder.AddDistributionClientBinding(
            {OrEmpty(binding.PrimaryDistributionServer), OrEmpty(binding.BackupDistributionServer),
             Address(binding.LowerIPAddress), Address(binding.UpperIPAddress)});
    }
    // A null or empty default name leaves the builder's default untouched.
    if (config.DefaultDistributionServer && config.DefaultDistributionServer[0] != u'\0')
    {
        builder.SetDefaultDistributionServerName(config.DefaultDistributionServer);
    }
    // Only exactly 1 sets the flag; any other value, including other non-zero ones, counts as
    // false.
    builder.SetDownloadFromVendorFlag(config.UseVendorSiteAsBackup == 1);
    // Stored one higher than the record's value, so an ErrorRetry of 2 gives option 3.
    builder.SetDownloadFailedRetryOption(static_cast<std::uint8_t>(config.ErrorRetry + 1));
    // Widened to 64 bits before the multiplication, so the tick product is computed in 64 bits.
    // For example, 5 minutes gives 5 × TicksPerMinute.
    builder.SetDownloadStartDelayIntervalTicks(std::int64_t{config.StaggerStartMinutes} *
                                               CDateTime::TicksPerMinute);
    // Only server-config versions that declare CryptoSettings are checked for it.
    if constexpr (requires { config.CryptoSettings; })
    {
        if (config.CryptoSettings)
        {
            builder.SetCryptoSettings(ConvertCryptoSettings(*config.CryptoSettings));
        }
    }
}

template <class TOptions>
CNonCoreDeploymentOptions BuildNonCoreOptions(const TOptions& options)
{
    CNonCoreDeploymentOptions::Builder builder;
    if constexpr (requires { options.TaskFolderPath; })
    {
        if (options.TaskFolderPath)
        {
            builder.SetTaskFolderPath(options.TaskFolderPath);
        }
    }
    for (const auto& credential :
         RecordItems(options.DsCredentials, options.DsCredentialsCount, u"DsCredentials"))
    {
        builder.AddCredential(ConvertCredential(credential));
    }
    for (const auto& action :
         RecordItems(options.CustomActions, options.CustomActionsCount, u"CustomActions"))
    {
        builder.AddCustomAction(ConvertCustomAction(action));
    }
    ApplyStrings(builder, options);
    builder.SetRemoteDialogRequestedFlag((options.Switches & kSwitchRemoteDialogRequested) != 0);
    if (options.PreDeploymentSafeRebootParams)
    {
        builder.SetPreDeploymentSafeRebootParams(ConvertSafeReboot(*options.PreDeploymentSafeRebootParams));
    }
    // Called even when PostDeploymentSafeRebootParams is null, because the external reboot depends
    // only on the switches.
    ApplyPostDeploymentReboot(builder, options.PostDeploymentSafeRebootParams, options.Switches);
    if ((options.Switches & kSwitchUseDeploymentTool) != 0)
    {
        builder.SetUseDeploymentToolForPostDeployRelaunchFlag(true);
    }
    if (options.DistributionServerConfig)
    {
        ApplyServerConfig(builder, *options.DistributionServerConfig);
    }
    if constexpr (requires { options.DeploymentToolFolderPath; })
    {
        if (options.DeploymentToolFolderPath)
        {
            builder.SetDeploymentToolFolderPath(options.DeploymentToolFolderPath);
        }
    }
    return builder.Build();
}
} // namespace

SConvertedManifest ConvertManifest(const PackageManifest& manifest)
{
    return ConvertManifestRecord(manifest);
}

SConvertedManifest ConvertManifest(const PackageManifest4& manifest)
{
    return ConvertManifestRecord(manifest);
}

QVDeployment::CCoreDeploymentOptions ConvertCoreOptions(std::uint32_t switches,
                                                        const char16_t* additionalMsiOptions)
{
    QVDeployment::CCoreDeploymentOptions::Builder builder;
    builder.SetBackupFilesFlag((switches & 0x01) != 0)
        .SetRemoveTempFilesFlag((switches & 0x02) != 0)
        .SetQuietModeFlag((switches & 0x04) != 0)
        .SetShutdownExchangeFlag((switches & 0x08) != 0)
        .SetShutdownSqlFlag((switches & 0x10) != 0)
        .SetShutdownIISFlag((switches & 0x20) != 0)
        .SetUninstallModeFlag((switches & 0x40) != 0)
        .SetPatchAllSqlInstancesFlag((switches & 0x80) != 0);
    if (additionalMsiOptions)
    {
        builder.SetAdditionalMsiOptions(additionalMsiOptions);
    }
    return builder.Build();
}

QVDeployment::SafeRebootOptions ConvertSafeReboot(const SafeRebootParams& params)
{
    QVDeployment::SafeRebootOptions::Builder options;
    QVDeployment::SafeRebootTimeouts::Builder timeouts;
    if (const ScheduleForceActionOptions* force = params.ForceAction)
    {
        // Integer division drops the remainder, so a countdown of two and a half minutes' ticks
        // gives 2.
        timeouts.SetInitialMinutesToReboot(force->InitialCountdown / CDateTime::TicksPerMinute);
        if (force->ExtendTimeoutInterval > 0)
        {
            timeouts.SetExtendRebootIncrementMinutes(force->ExtendTimeoutInterval /
                                                     CDateTime::TicksPerMinute);
        }
        else
        {
            timeouts.SetExtendTimeToRebootAllowedFlag(false);
        }
        if (const ScheduleActionOptions* schedule = force->ScheduleForce)
        {
            if (schedule->IsDateTime)
            {
                timeouts.SetForceRebootAtDateTime(CDateTime(schedule->Ticks));
            }
            else
            {
                timeouts.SetForceRebootAfterTimeSpan(schedule->Ticks);
            }
        }
        // Only the value 1 enables cancelling. Any other value leaves the builder's default.
        if (force->AllowUserToCancelOperation == 1)
        {
            timeouts.SetCanCancelRebootFlag(true);
        }
        if (force->AllowUserToDoOperationNow == 1)
        {
            timeouts.SetCanCancelTimeoutFlag(true);
        }
        // Set on the outer options, not the timeouts, and truncated to whole seconds.
        options.SetRebootWarningTimeSecs(force->WarningDialogTime / CDateTime::TicksPerSecond);
    }
    else
    {
        // Without a ForceAction, no countdown values are set at all.
        timeouts.SetRebootInhibitedUntilUserLogsOutFlag(true);
    }
    return options.SetTimeouts(timeouts.Build())
        .SetRebootInitiatedBy(OrEmpty(params.InitiatedBy))
        .SetDialogTitleText(OrEmpty(params.DialogTitleText))
        .SetPostRebootPowerOption(params.PowerState)
        .SetRebootRequestor(params.Requestor)
        .Build();
}

QVDeployment::DistributionServerCredential ConvertCredential(const DsCredential& credential)
{
    return {Bytes(credential.EncryptedKey, u"EncryptedKey"),
            Bytes(credential.EncryptedUserName, u"EncryptedUserName"),
            Bytes(credential.UserNameIV, u"UserNameIV"),
            Bytes(credential.EncryptedPassword, u"EncryptedPassword"),
            Bytes(credential.PasswordIV, u"PasswordIV"),
            OrEmpty(credential.DistributionServerName)};
}

QVDeployment::CustomAction ConvertCustomAction(const CustomActionSpec& action)
{
    const QVCore::CGuid patchId(action.PatchID);
    // A PatchID equal to a default-constructed CGuid gives nullopt, not a patch.
    return {action.Trigger, patchId == QVCore::CGuid() ? std::nullopt : std::optional(patchId),
            OrEmpty(action.Command)};
}

QVDeployment::CCryptoSettings ConvertCryptoSettings(const CryptoSettingsSpec& settings)
{
    // UseMachineKeyset counts as set only when it equals 1.
    return {OrEmpty(settings.Provider), OrEmpty(settings.KeyContainerName), settings.ProviderType,
            settings.EncryptionAlgorithm, settings.UseMachineKeyset == 1};
}

QVDeployment::CNonCoreDeploymentOptions ConvertNonCoreOptions(const DeploymentOptions92& options)
{
    return BuildNonCoreOptions(options);
}

QVDeployment::CNonCoreDeploymentOptions ConvertNonCoreOptions(const DeploymentOptions93& options)
{
    return BuildNonCoreOptions(options);
}

QVDeployment::CNonCoreDeploymentOptions ConvertNonCoreOptions(const DeploymentOptions2& options)
{
    return BuildNonCoreOptions(options);
}

QVDeployment::CNonCoreDeploymentOptions ConvertNonCoreOptions(const DeploymentOptions3& options)
{
    return BuildNonCoreOptions(options);
}

} // namespace QVPackager

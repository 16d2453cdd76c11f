/*
 * Writes the core and non-core deployment option parts as XML bytes. The core part is one element
 * of flag and text attributes. The non-core part has a "simpleNonCoreOptions" element holding only
 * attributes, then a "compositeNonCoreOptions" element of child collections and the two
 * safe-reboot settings. Durations held as ticks are converted to whole minutes or seconds by the
 * PartValues helpers before writing, while some tick values are written raw.
 */
#include "QVDeployment/PackageBuilder/OptionsParts.h"

#include "Opc/OpcXml.h"
#include "QVDeployment/PackageBuilder/PartValues.h"

namespace QVDeployment
{

using namespace PartValues;
using QVXml::CXmlWriter;

namespace
{

// Writes the element with a single "params" child carrying every setting as an attribute. Which
// countdown attributes appear depends on two settings: the logout inhibit flag and, when that flag
// is off, the force-reboot mode.
void WriteSafeRebootElement(CXmlWriter& writer, const SafeRebootOptions& options, const char16_t* elementName)
{
    const SafeRebootTimeouts& timeouts = options.GetTimeouts();
    writer.WriteStartElement(elementName);
    writer.WriteStartElement(u"params");
    WriteNumber(writer, u"postRebootPowerOption", options.GetPostRebootPowerOption());
    WriteText(writer, u"rebootInitiatedBy", options.GetRebootInitiatedBy());
    // Truncated to whole seconds: a warning time of 90.7 seconds is written as 90.
    WriteNumber(writer, u"rebootWarningTimeSecs", ToWholeSeconds(options.GetRebootWarningTimeSecs()));
    WriteNumber(writer, u"rebootRequestor", options.GetRebootRequestor());
    if (!options.GetDialogTitleText().empty())
    {
        WriteText(writer, u"dialogTitleText", options.GetDialogTitleText());
    }
    WriteFlag(writer, u"rebootInhibitedUntilUserLogsOutFlag",
              timeouts.GetRebootInhibitedUntilUserLogsOutFlag());
    // With the reboot held until logout, no minutes, increment or force-reboot values are written.
    if (timeouts.GetRebootInhibitedUntilUserLogsOutFlag())
    {
        // The deployer expects the countdown switches spelled out even though none applies.
        WriteFlag(writer, u"extendTimeToRebootAllowedFlag", false);
        WriteFlag(writer, u"canCancelTimeout", false);
        WriteFlag(writer, u"canCancelReboot", false);
    }
    else
    {
        WriteFlag(writer, u"canCancelTimeout", timeouts.GetCanCancelTimeout());
        WriteFlag(writer, u"canCancelReboot", timeouts.GetCanCancelReboot());
        // Whole minutes, truncated: a span of 2 minutes 59 seconds is written as 2.
        WriteNumber(writer, u"initialMinutesToReboot", ToWholeMinutes(timeouts.GetInitialMinutesToReboot()));
        WriteFlag(writer, u"extendTimeToRebootAllowedFlag", timeouts.GetExtendTimeToRebootAllowedFlag());
        // The increment appears only when extending the countdown is allowed.
        if (timeouts.GetExtendTimeToRebootAllowedFlag())
        {
            WriteNumber(writer, u"extendRebootIncrementMin",
                        ToWholeMinutes(timeouts.GetExtendRebootIncrementMin()));
        }
        switch (timeouts.GetForceReboot())
        {
        case SafeRebootTimeouts::EForceReboot::AfterTimeSpan:
            WriteNumber(writer, u"forceRebootAfterTimeSpan",
                        ToWholeMinutes(timeouts.GetForceRebootAfterTimeSpan()));
            break;
        // The OnDateTime mode requires the optional date to hold a value, since it is dereferenced
        // here.
        case SafeRebootTimeouts::EForceReboot::OnDateTime:
            WriteDateTime(writer, u"forceRebootOnDateTime", *timeouts.GetForceRebootOnDateTime());
            break;
        // No force-reboot attribute at all.
        case SafeRebootTimeouts::EForceReboot::None:
            break;
        }
    }
    writer.WriteEndElement();
    writer.WriteEndElement();
}

// The element is always written: unset options give an empty element with no "params" child.
void WriteOptionalSafeReboot(CXmlWriter& writer, const std::optional<SafeRebootOptions>& options,
                             const char16_t* elementName)
{
    if (options.has_value())
    {
        WriteSafeRebootElement(writer, *options, elementName);
    }
    else
    {
        writer.WriteStartElement(elementName);
        writer.WriteEndElement();
    }
}

// patchId appears only when the action is tied to a patch.
void WriteCustomAction(const CustomAction& action, CXmlWriter& writer)
{
    writer.WriteStartElement(u"customAction");
    WriteNumber(writer, u"trigger", action.trigger);
    if (action.patchId.has_value())
    {
        WriteGuid(writer, u"patchId", *action.patchId);
    }
    WriteText(writer, u"commandString", action.commandString);
    writer.WriteEndElement();
}

void WriteSimpleNonCoreOptions(CXmlWriter& writer, const CNonCoreDeploymentOptions& options)
{
    writer.WriteStartElement(u"simpleNonCoreOptions");
    WriteText(writer, u"offlineStatusHandlerPath", options.GetOfflineStatusHandlerPath());
    const auto& onlineHandler = options.GetOnlineStatusHandlerPath();
    // The handler path is written only when set and non-empty. The tracking service URI is then
    // written too, as an empty string if unset, and neither attribute appears otherwise.
    if (onlineHandler.has_value() && !onlineHandler->empty())
    {
        WriteText(writer, u"onlineStatusHandlerPath", *onlineHandler);
        // The options model sets the handler and the tracking service together.
        const auto& trackingUri = options.GetOnlineTrackingServiceUri();
        WriteText(writer, u"onlineTrackingServiceUri",
                  trackingUri.has_value() ? trackingUri->ToString() : u"");
    }
    WriteNumber(writer, u"postDeploySafeRebootOption", options.GetPostDeploySafeRebootOption());
    // The schedule option selects which attribute is written. Immediate reboot writes the option
    // value itself, a date-time option writes only the date, a time-of-day option writes only the
    // time, and any other value writes nothing.
    switch (options.GetPostDeployScheduleRebootOption())
    {
    case CNonCoreDeploymentOptions::kRebootImmediately:
        WriteNumber(writer, u"postDeployScheduleRebootOption", CNonCoreDeploymentOptions::kRebootImmediately);
        break;
    case CNonCoreDeploymentOptions::kRebootAtDateTime:
        WriteDateTime(writer, u"postDeployRebootDateTime", options.GetPostDeployRebootDateTime());
        break;
    case CNonCoreDeploymentOptions::kRebootAtTimeOfDay:
        // Hours, minutes and seconds without padding: 13:05:09 as ticks becomes "13:5:9".
        WriteText(writer, u"postDeployRebootTod", ToTimeOfDay(options.GetPostDeployRebootTod()));
        break;
    default:
        break;
    }
    WriteNumber(writer, u"postDeployExternalRebootOption", options.GetPostDeployExternalRebootOption());
    WriteFlag(writer, u"remoteDialogRequestedFlag", options.GetRemoteDialogRequestedFlag());
    // The text flag is written only when a dialog is requested, and the two texts only when the
    // text flag is also set.
    if (options.GetRemoteDialogRequestedFlag())
    {
        WriteFlag(writer, u"remoteDialogTextSpecifiedFlag", options.GetRemoteDialogTextSpecifiedFlag());
        if (options.GetRemoteDialogTextSpecifiedFlag())
        {
            WriteText(writer, u"remoteDialogTitleText", options.GetRemoteDialogTitleText());
            WriteText(writer, u"remoteDialogCaptionText", options.GetRemoteDialogCaptionText());
        }
    }
    if (!options.GetTaskFolderPath().empty())
    {
        WriteText(writer, u"taskFolderPath", options.GetTaskFolderPath());
    }
    WriteText(writer, u"defaultDistributionServerName", options.GetDefaultDistributionServerName());
    WriteFlag(writer, u"downloadFromVendorFlag", options.GetDownloadFromVendorFlag());
    // Written as raw ticks, unlike the reboot durations, which are converted.
    WriteNumber(writer, u"downloadStartDelayIntervalTicks", options.GetDownloadStartDelayIntervalTicks());
    WriteNumber(writer, u"downloadFailedRetryOption", options.GetDownloadFailedRetryOption());
    WriteNumber(writer, u"vendorPatchFileAgeBeforeDelete", options.GetVendorPatchFileAgeBeforeDelete());
    if (!options.GetDeploymentToolFolderPath().empty())
    {
        WriteText(writer, u"deploymentToolFolderPath", options.GetDeploymentToolFolderPath());
    }
    WriteFlag(writer, u"UseDeploymentToolForPostDeployRelaunchFlag",
              options.GetUseDeploymentToolForPostDeployRelaunchFlag());
    writer.WriteEndElement();
}

// No credentials means no "credentials" element at all, unlike the other composite collections,
// which are always written. Each encrypted field is written as Base64, and an empty id is left
// out.
void WriteCredentials(CXmlWriter& writer, const std::vector<DistributionServerCredential>& credentials)
{
    if (credentials.empty())
    {
        return;
    }
    writer.WriteStartElement(u"credentials");
    for (const auto& credential : credentials)
    {
        writer.WriteStartElement(u"credential");
        WriteBytes(writer, u"encryptedKey", credential.encryptedKey);
        WriteBytes(writer, u"encryptedUserName", credential.encryptedUserName);
        WriteBytes(writer, u"userNameIV", credential.userNameIV);
        WriteBytes(writer, u"encryptedPassword", credential.encryptedPassword);
        WriteBytes(writer, u"passwordIV", credential.passwordIV);
        if (!credential.id.empty())
        {
            WriteText(writer, u"id", credential.id);
        }
        writer.WriteEndElement();
    }
    writer.WriteEndElement();
}

void WriteCompositeNonCoreOptions(CXmlWriter& writer, const CNonCoreDeploymentOptions& options)
{
    writer.WriteStartElement(u"compositeNonCoreOptions");
    WriteCredentials(writer, options.GetCredentials());
    // The crypto setting element appears only when settings are present.
    if (const auto& crypto = options.GetCryptoSettings(); crypto.has_value())
    {
        writer.WriteStartElement(u"cryptoSetting");
        WriteText(writer, u"keyContainerName", crypto->GetKeyContainerName());
        WriteText(writer, u"provider", crypto->GetProvider());
        WriteNumber(writer, u"providerType", crypto->GetProviderType());
        WriteNumber(writer, u"encryptionAlgorithm", crypto->GetEncryptionAlgorithm());
        WriteFlag(writer, u"machineKeyset", crypto->GetUseMachineKeyset());
        writer.WriteEndElement();
    }
    writer.WriteStartElement(u"customActions");
    for (const auto& action : options.GetCustomActions())
    {
        WriteCustomAction(action, writer);
    }
    writer.WriteEndElement();
    writer.WriteStartElement(u"distributionServers");
    // One "distroServer" per name and URI pair, in the container's iteration order.
    for (const auto& [name, uri] : options.GetDistributionServers())
    {
        writer.WriteStartElement(u"distroServer");
        WriteText(writer, u"serverName", name);
        WriteText(writer, u"uri", uri.ToString());
        writer.WriteEndElement();
    }
    writer.WriteEndElement();
    writer.WriteStartElement(u"distributionClientBindings");
    for (const auto& binding : options.GetDistributionClientBindings())
    {
        writer.WriteStartElement(u"distroClientBinding");
        WriteText(writer, u"primaryDistroServerName", binding.primaryServerName);
        WriteText(writer, u"backupDistroServerName", binding.backupServerName);
        // Range bounds are written in their ToString form.
        WriteText(writer, u"ipAddressRangeBegin", binding.rangeBegin.ToString());
        WriteText(writer, u"ipAddressRangeEnd", binding.rangeEnd.ToString());
        writer.WriteEndElement();
    }
    writer.WriteEndElement();
    // Post-deployment reboot settings come before pre-deployment ones.
    WriteOptionalSafeReboot(writer, options.GetPostDeploymentSafeReboot(), u"postDeploymentSafeReboot");
    WriteOptionalSafeReboot(writer, options.GetPreDeploymentSafeReboot(), u"preDeploymentSafeReboot");
}

} // namespace

// All core options are attributes of one "simpleCoreOptions" element; the additional MSI options
// text is written even when empty.
std::vector<std::uint8_t> WriteCoreDeploymentOptionsPart(const CCoreDeploymentOptions& options)
{
    return Opc::Xml::WriteDocument(
        [&](CXmlWriter& writer)
        {
            writer.WriteStartElement(u"coreDeploymentOptions");
            writer.WriteStartElement(u"simpleCoreOptions");
            WriteFlag(writer, u"backupFilesFlag", options.GetBackupFilesFlag());
            WriteFlag(writer, u"removeTempFilesFlag", options.GetRemoveTempFilesFlag());
            WriteFlag(writer, u"quietModeFlag", options.GetQuietModeFlag());
            WriteFlag(writer, u"shutdownExchangeFlag", options.GetShutdownExchangeFlag());
            WriteFlag(writer, u"shutdownSqlFlag", options.GetShutdownSqlFlag());
            WriteFlag(writer, u"shutdownIISFlag", options.GetShutdownIISFlag());
            WriteFlag(writer, u"uninstallModeFlag", options.GetUninstallModeFlag());
            WriteFlag(writer, u"patchAllSqlInstancesFlag", options.GetPatchAllSqlInstancesFlag());
            WriteText(writer, u"additionalMsiOptions", options.GetAdditionalMsiOptions());
        });
}

// Simple options first, then the composite element.
std::vector<std::uint8_t> WriteNonCoreDeploymentOptionsPart(const CNonCoreDeploymentOptions& options)
{
    return Opc::Xml::WriteDocument(
        [&](CXmlWriter& writer)
        {
            writer.WriteStartElement(u"nonCoreDeploymentOptions");
            WriteSimpleNonCoreOptions(writer, options);
            WriteCompositeNonCoreOptions(writer, options);
        });
}

} // namespace QVDeployment

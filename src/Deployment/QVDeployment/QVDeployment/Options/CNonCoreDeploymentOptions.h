#pragma once

#include "QVCore/CDateTime.h"
#include "QVCore/CGuid.h"
#include "QVCore/CUri.h"
#include "QVDeployment/Options/CCryptoSettings.h"
#include "QVDeployment/Options/SafeRebootOptions.h"
#include "QVDeployment/Options/TBuilderState.h"
#include "QVNet/CIPAddress.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QVDeployment
{

// Credentials for one distribution server, encrypted by the console; passed through untouched.
struct DistributionServerCredential
{
    std::vector<std::uint8_t> encryptedKey;
    std::vector<std::uint8_t> encryptedUserName;
    std::vector<std::uint8_t> userNameIV;
    std::vector<std::uint8_t> encryptedPassword;
    std::vector<std::uint8_t> passwordIV;
    // The distribution server name.
    std::u16string id;
};

// Which distribution servers serve the clients whose address lies in a range.
struct DistributionClientBinding
{
    std::u16string primaryServerName;
    std::u16string backupServerName;
    QVNet::CIPAddress rangeBegin;
    QVNet::CIPAddress rangeEnd;
};

// A command the deployer runs at one of its trigger points, for one patch or for all.
struct CustomAction
{
    static constexpr std::uint8_t kMaxTrigger = 5;

    std::uint8_t trigger = 0;
    std::optional<QVCore::CGuid> patchId;
    std::u16string commandString;
};

// Everything about a deployment that is not a per-installation switch: download sources and
// credentials, status reporting, custom actions, the remote dialog, the task folder and the
// reboots around the deployment. Durations are ticks. Immutable; made by Builder.
class CNonCoreDeploymentOptions
{
public:
    class Builder;

    // postDeployScheduleRebootOption values.
    static constexpr std::uint8_t kRebootImmediately = 1;
    static constexpr std::uint8_t kRebootAtTimeOfDay = 2;
    static constexpr std::uint8_t kRebootAtDateTime = 3;

    const std::vector<DistributionServerCredential>& GetCredentials() const;
    const std::map<std::u16string, QVCore::CUri>& GetDistributionServers() const;
    const std::vector<DistributionClientBinding>& GetDistributionClientBindings() const;
    const std::optional<CCryptoSettings>& GetCryptoSettings() const;
    const std::vector<CustomAction>& GetCustomActions() const;
    const std::u16string& GetOfflineStatusHandlerPath() const;
    // Present when set; the handler and the tracking service are set together or not at all.
    const std::optional<std::u16string>& GetOnlineStatusHandlerPath() const;
    const std::optional<QVCore::CUri>& GetOnlineTrackingServiceUri() const;
    bool GetRemoteDialogRequestedFlag() const;
    bool GetRemoteDialogTextSpecifiedFlag() const;
    const std::u16string& GetRemoteDialogTitleText() const;
    const std::u16string& GetRemoteDialogCaptionText() const;
    const std::u16string& GetTaskFolderPath() const;
    // Present when the deployment asks for that reboot.
    const std::optional<SafeRebootOptions>& GetPreDeploymentSafeReboot() const;
    const std::optional<SafeRebootOptions>& GetPostDeploymentSafeReboot() const;
    std::uint8_t GetPostDeploySafeRebootOption() const;
    std::uint8_t GetPostDeployScheduleRebootOption() const;
    std::int64_t GetPostDeployRebootTod() const;
    const QVCore::CDateTime& GetPostDeployRebootDateTime() const;
    std::uint8_t GetPostDeployExternalRebootOption() const;
    std::int64_t GetVendorPatchFileAgeBeforeDelete() const;
    bool GetDownloadFromVendorFlag() const;
    const std::u16string& GetDefaultDistributionServerName() const;
    std::uint8_t GetDownloadFailedRetryOption() const;
    std::int64_t GetDownloadStartDelayIntervalTicks() const;
    const std::u16string& GetDeploymentToolFolderPath() const;
    bool GetUseDeploymentToolForPostDeployRelaunchFlag() const;

private:
    struct impl;
    explicit CNonCoreDeploymentOptions(std::shared_ptr<const impl> state);

    std::shared_ptr<const impl> impl_;
};

// Collects the non-core options and enforces the rules that tie them together. Build() may run
// once ("Re-instantiate to rebuild" afterwards).
class CNonCoreDeploymentOptions::Builder
{
public:
    // The task folder "Varnel\Mendkit\Deployments", a one-minute download start delay, reboot
    // options 2 (safe), 1 (immediate) and 2 (external), and everything else empty or zero.
    Builder();
    Builder(Builder&&) noexcept;
    Builder& operator=(Builder&&) noexcept;
    ~Builder();

    Builder& AddCredential(DistributionServerCredential credential);
    // A second server of the same name replaces the first.
    Builder& AddDistributionServer(std::u16string name, QVCore::CUri uri);
    Builder& AddDistributionClientBinding(DistributionClientBinding binding);
    Builder& SetCryptoSettings(CCryptoSettings settings);
    // A trigger above 5 raises CInvalidOperationException.
    Builder& AddCustomAction(CustomAction action);

    Builder& SetOfflineStatusHandlerPath(std::u16string value);
    Builder& SetOnlineStatusHandlerPath(std::u16string value);
    Builder& SetOnlineTrackingServiceUri(QVCore::CUri value);
    Builder& SetRemoteDialogRequestedFlag(bool value);
    Builder& SetRemoteDialogTextSpecifiedFlag(bool value);
    Builder& SetRemoteDialogTitleText(std::u16string value);
    Builder& SetRemoteDialogCaptionText(std::u16string value);
    Builder& SetTaskFolderPath(std::u16string value);

    Builder& SetPreDeploymentSafeRebootParams(SafeRebootOptions options);
    // The post-deployment safe reboot and the external reboot exclude each other: whichever is set
    // second raises CInvalidOperationException.
    Builder& SetPostDeploymentSafeRebootParams(SafeRebootOptions options);
    Builder& SetPostDeployExternalRebootOption(std::uint8_t option);
    Builder& SetPostDeploySafeRebootOption(std::uint8_t option);
    // Reboot at a date-time of unspecified kind; a UTC or local one raises
    // CArgumentOutOfRangeException ("dt").
    Builder& SetPostDeployScheduleRebootParams(QVCore::CDateTime dt);
    // Reboot at a time of day from 0 to 23:59:59 in ticks; outside it raises CArgumentException
    // ("tod").
    Builder& SetPostDeployScheduleRebootParams(std::int64_t tod);

    Builder& SetDownloadFromVendorFlag(bool value);
    Builder& SetDefaultDistributionServerName(std::u16string value);
    Builder& SetDownloadFailedRetryOption(std::uint8_t value);
    Builder& SetDownloadStartDelayIntervalTicks(std::int64_t value);
    Builder& SetDeploymentToolFolderPath(std::u16string value);
    Builder& SetUseDeploymentToolForPostDeployRelaunchFlag(bool value);

    // Raises CInvalidOperationException when only one of the online status handler and the online
    // tracking service is set; the builder may then be completed and built again.
    CNonCoreDeploymentOptions Build();

private:
    TBuilderState<impl> state_;
};

} // namespace QVDeployment

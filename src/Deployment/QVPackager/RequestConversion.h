#pragma once

// Conversion of the caller's build-request records into the options model. Every conversion runs
// the model's constructors and builders, so their rules apply; failures raise their exceptions.

#include "QVDeployment/Options/CCoreDeploymentOptions.h"
#include "QVDeployment/Options/CCryptoSettings.h"
#include "QVDeployment/Options/CMachineManifest.h"
#include "QVDeployment/Options/CNonCoreDeploymentOptions.h"
#include "QVDeployment/Options/PatchSpecifierInfo.h"
#include "QVDeployment/Options/PatchSpecifierOrder.h"
#include "QVDeployment/Options/SafeRebootOptions.h"
#include "QVPackager.h"

#include <cstdint>
#include <vector>

namespace QVPackager
{

// The bits of the request's Switches above the eight core flags.
constexpr std::uint32_t kSwitchRemoteDialogRequested = 0x100;
// Post-deploy reboot variant 3 instead of 1, for the safe and the external reboot alike.
constexpr std::uint32_t kSwitchPostDeployRebootVariant = 0x200;
// External reboot after deployment; used only without post-deployment safe-reboot params.
constexpr std::uint32_t kSwitchExternalReboot = 0x400;
constexpr std::uint32_t kSwitchUseDeploymentTool = 0x800;

// The target machine of one request and the details of every patch occurrence in it.
struct SConvertedManifest
{
    QVDeployment::CMachineManifest manifest;
    // Sorted and without duplicates; the first occurrence keeps its override and status.
    std::vector<QVDeployment::PatchSpecifierInfo> patchInfos;
};

// The machine's patches, each product instance's patches and (IPackager4) each patch group with its
// prerequisites, each list sorted and without duplicates. A prerequisite carries its group's status
// ID. A null machine or instance name counts as empty and is refused by the model; a null array
// with a non-zero count raises CArgumentNullException naming it.
SConvertedManifest ConvertManifest(const PackageManifest& manifest);
SConvertedManifest ConvertManifest(const PackageManifest4& manifest);

// Bits 0-7 of Switches set the core flags in table order; higher bits are ignored. A null
// AdditionalMsiOptions gives an empty string.
QVDeployment::CCoreDeploymentOptions ConvertCoreOptions(std::uint32_t switches,
                                                        const char16_t* additionalMsiOptions);

// Without a ForceAction the reboot waits for the user to log out. With one, the countdown is cut to
// whole minutes, the extension step to whole minutes (an interval of zero or less disallows
// extension, one shorter than a minute is refused), and the warning time to whole seconds.
QVDeployment::SafeRebootOptions ConvertSafeReboot(const SafeRebootParams& params);

// The five byte arrays and the server name, unread. A null array with a non-zero length raises
// CArgumentNullException naming it.
QVDeployment::DistributionServerCredential ConvertCredential(const DsCredential& credential);

// An all-zero PatchID means no particular patch. The trigger is checked when the action is added
// to the options.
QVDeployment::CustomAction ConvertCustomAction(const CustomActionSpec& action);

QVDeployment::CCryptoSettings ConvertCryptoSettings(const CryptoSettingsSpec& settings);

// The whole non-core options of one request, applied to the builder in this order: task folder,
// credentials, custom actions, status handler and dialog strings, pre-deployment reboot,
// post-deployment reboot, deployment-tool relaunch, distribution servers, deployment-tool folder.
QVDeployment::CNonCoreDeploymentOptions ConvertNonCoreOptions(const DeploymentOptions92& options);
QVDeployment::CNonCoreDeploymentOptions ConvertNonCoreOptions(const DeploymentOptions93& options);
QVDeployment::CNonCoreDeploymentOptions ConvertNonCoreOptions(const DeploymentOptions2& options);
QVDeployment::CNonCoreDeploymentOptions ConvertNonCoreOptions(const DeploymentOptions3& options);

} // namespace QVPackager

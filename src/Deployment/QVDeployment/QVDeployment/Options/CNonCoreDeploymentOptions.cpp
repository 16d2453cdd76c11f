/*
 * Holds everything about a deployment beyond the per-installation switches, built once through a
 * Builder and then read through getters of a shared const impl. Builder methods mutate the impl
 * held by a TBuilderState. Most only store or append, while AddCustomAction, the two
 * post-deployment reboot setters and both SetPostDeployScheduleRebootParams overloads check their
 * input or the current state first. Those four throw without changing anything. Build() refuses a
 * second call, then requires the online status handler and online tracking service to be set
 * together, and only then takes the state into the built object.
 */
#include "QVDeployment/Options/CNonCoreDeploymentOptions.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"

namespace QVDeployment
{

namespace
{
// Shared by the two post-deployment reboot setters, whichever of them is called second.
constexpr const char16_t* kExclusiveReboots = u"External and safe reboot are mutually exclusive";
// postDeploySafeRebootOption and postDeployExternalRebootOption before a request chooses.
constexpr std::uint8_t kRebootOptionNotChosen = 2;
// The last whole second of a day in ticks; SetPostDeployScheduleRebootParams(std::int64_t) accepts
// tod up to and including it, so 23:59:59 plus a single tick is already out of range.
constexpr std::int64_t kLastTimeOfDay = 23 * QVCore::CDateTime::TicksPerHour +
                                        59 * QVCore::CDateTime::TicksPerMinute +
                                        59 * QVCore::CDateTime::TicksPerSecond;
} // namespace

// The initialisers here are what the getters return for anything no setter touched. The two
// post-deployment reboots are kept apart by state: postDeploymentSafeReboot is an optional, and
// postDeployExternalRebootOption holds kRebootOptionNotChosen until chosen.
struct CNonCoreDeploymentOptions::impl
{
    std::vector<DistributionServerCredential> credentials;
    // A std::map keyed by name: one URI per name, iterated in key order rather than the order
    // servers were added.
    std::map<std::u16string, QVCore::CUri> distributionServers;
    std::vector<DistributionClientBinding> distributionClientBindings;
    // Optional because CCryptoSettings has no default constructor; it stays empty until
    // SetCryptoSettings.
    std::optional<CCryptoSettings> cryptoSettings;
    std::vector<CustomAction> customActions;
    std::u16string offlineStatusHandlerPath;
    // This and onlineTrackingServiceUri may differ while building; Build() throws unless both are
    // set or both are empty.
    std::optional<std::u16string> onlineStatusHandlerPath;
    std::optional<QVCore::CUri> onlineTrackingServiceUri;
    bool remoteDialogRequestedFlag = false;
    bool remoteDialogTextSpecifiedFlag = false;
    std::u16string remoteDialogTitleText;
    std::u16string remoteDialogCaptionText;
    std::u16string taskFolderPath = u"Varnel\\Mendkit\\Deployments";
    std::optional<SafeRebootOptions> preDeploymentSafeReboot;
    std::optional<SafeRebootOptions> postDeploymentSafeReboot;
    // Stored by SetPostDeploySafeRebootOption without any check; the exclusion between reboots
    // never reads it.
    std::uint8_t postDeploySafeRebootOption = kRebootOptionNotChosen;
    // Changed only by the two SetPostDeployScheduleRebootParams overloads; the last one called
    // wins, while the time of day or date-time left by the other keeps its earlier value.
    std::uint8_t postDeployScheduleRebootOption = kRebootImmediately;
    std::int64_t postDeployRebootTod = 0;
    QVCore::CDateTime postDeployRebootDateTime;
    // The exclusion check compares against kRebootOptionNotChosen, so setting this to that very
    // value still counts as unchosen and leaves postDeploymentSafeReboot settable.
    std::uint8_t postDeployExternalRebootOption = kRebootOptionNotChosen;
    // 180 days; requests cannot change it.
    std::int64_t vendorPatchFileAgeBeforeDelete = 180 * QVCore::CDateTime::TicksPerDay;
    bool downloadFromVendorFlag = false;
    std::u16string defaultDistributionServerName;
    std::uint8_t downloadFailedRetryOption = 0;
    // One minute of ticks by default; the setter stores any value, negative ones included.
    std::int64_t downloadStartDelayIntervalTicks = QVCore::CDateTime::TicksPerMinute;
    std::u16string deploymentToolFolderPath;
    bool useDeploymentToolForPostDeployRelaunchFlag = false;
};

// Private and reached only from Build(), which hands over the state it has just validated.
CNonCoreDeploymentOptions::CNonCoreDeploymentOptions(std::shared_ptr<const impl> state)
    : impl_(std::move(state))
{
}

// Like every reference getter here, the result points into the shared impl and stays valid while
// this object or a copy of it lives.
const std::vector<DistributionServerCredential>& CNonCoreDeploymentOptions::GetCredentials() const
{
    return impl_->credentials;
}

const std::map<std::u16string, QVCore::CUri>& CNonCoreDeploymentOptions::GetDistributionServers() const
{
    return impl_->distributionServers;
}

const std::vector<DistributionClientBinding>& CNonCoreDeploymentOptions::GetDistributionClientBindings() const
{
    return impl_->distributionClientBindings;
}

const std::optional<CCryptoSettings>& CNonCoreDeploymentOptions::GetCryptoSettings() const
{
    return impl_->cryptoSettings;
}

const std::vector<CustomAction>& CNonCoreDeploymentOptions::GetCustomActions() const
{
    return impl_->customActions;
}

const std::u16string& CNonCoreDeploymentOptions::GetOfflineStatusHandlerPath() const
{
    return impl_->offlineStatusHandlerPath;
}

const std::optional<std::u16string>& CNonCoreDeploymentOptions::GetOnlineStatusHandlerPath() const
{
    return impl_->onlineStatusHandlerPath;
}

const std::optional<QVCore::CUri>& CNonCoreDeploymentOptions::GetOnlineTrackingServiceUri() const
{
    return impl_->onlineTrackingServiceUri;
}

bool CNonCoreDeploymentOptions::GetRemoteDialogRequestedFlag() const
{
    return impl_->remoteDialogRequestedFlag;
}

bool CNonCoreDeploymentOptions::GetRemoteDialogTextSpecifiedFlag() const
{
    return impl_->remoteDialogTextSpecifiedFlag;
}

const std::u16string& CNonCoreDeploymentOptions::GetRemoteDialogTitleText() const
{
    return impl_->remoteDialogTitleText;
}

const std::u16string& CNonCoreDeploymentOptions::GetRemoteDialogCaptionText() const
{
    return impl_->remoteDialogCaptionText;
}

const std::u16string& CNonCoreDeploymentOptions::GetTaskFolderPath() const
{
    return impl_->taskFolderPath;
}

const std::optional<SafeRebootOptions>& CNonCoreDeploymentOptions::GetPreDeploymentSafeReboot() const
{
    return impl_->preDeploymentSafeReboot;
}

const std::optional<SafeRebootOptions>& CNonCoreDeploymentOptions::GetPostDeploymentSafeReboot() const
{
    return impl_->postDeploymentSafeReboot;
}

std::uint8_t CNonCoreDeploymentOptions::GetPostDeploySafeRebootOption() const
{
    return impl_->postDeploySafeRebootOption;
}

std::uint8_t CNonCoreDeploymentOptions::GetPostDeployScheduleRebootOption() const
{
    return impl_->postDeployScheduleRebootOption;
}

std::int64_t CNonCoreDeploymentOptions::GetPostDeployRebootTod() const
{
    return impl_->postDeployRebootTod;
}

const QVCore::CDateTime& CNonCoreDeploymentOptions::GetPostDeployRebootDateTime() const
{
    return impl_->postDeployRebootDateTime;
}

std::uint8_t CNonCoreDeploymentOptions::GetPostDeployExternalRebootOption() const
{
    return impl_->postDeployExternalRebootOption;
}

std::int64_t CNonCoreDeploymentOptions::GetVendorPatchFileAgeBeforeDelete() const
{
    return impl_->vendorPatchFileAgeBeforeDelete;
}

bool CNonCoreDeploymentOptions::GetDownloadFromVendorFlag() const
{
    return impl_->downloadFromVendorFlag;
}

const std::u16string& CNonCoreDeploymentOptions::GetDefaultDistributionServerName() const
{
    return impl_->defaultDistributionServerName;
}

std::uint8_t CNonCoreDeploymentOptions::GetDownloadFailedRetryOption() const
{
    return impl_->downloadFailedRetryOption;
}

std::int64_t CNonCoreDeploymentOptions::GetDownloadStartDelayIntervalTicks() const
{
    return impl_->downloadStartDelayIntervalTicks;
}

const std::u16string& CNonCoreDeploymentOptions::GetDeploymentToolFolderPath() const
{
    return impl_->deploymentToolFolderPath;
}

bool CNonCoreDeploymentOptions::GetUseDeploymentToolForPostDeployRelaunchFlag() const
{
    return impl_->useDeploymentToolForPostDeployRelaunchFlag;
}

// Defaulted here, where impl is complete; the declared move members leave the Builder without a
// copy constructor.
CNonCoreDeploymentOptions::Builder::Builder() = default;
CNonCoreDeploymentOptions::Builder::Builder(Builder&&) noexcept = default;
CNonCoreDeploymentOptions::Builder&
CNonCoreDeploymentOptions::Builder::operator=(Builder&&) noexcept = default;
CNonCoreDeploymentOptions::Builder::~Builder() = default;

// Appended as given: two credentials with the same id are both kept, unlike distribution servers
// of the same name.
CNonCoreDeploymentOptions::Builder&
CNonCoreDeploymentOptions::Builder::AddCredential(DistributionServerCredential credential)
{
    state_.Get().credentials.push_back(std::move(credential));
    return *this;
}

CNonCoreDeploymentOptions::Builder&
CNonCoreDeploymentOptions::Builder::AddDistributionServer(std::u16string name, QVCore::CUri uri)
{
    state_.Get().distributionServers.insert_or_assign(std::move(name), std::move(uri));
    return *this;
}

CNonCoreDeploymentOptions::Builder&
CNonCoreDeploymentOptions::Builder::AddDistributionClientBinding(DistributionClientBinding binding)
{
    // Ranges are not checked for order or overlap; bindings keep the order they were added in.
    state_.Get().distributionClientBindings.push_back(std::move(binding));
    return *this;
}

CNonCoreDeploymentOptions::Builder&
CNonCoreDeploymentOptions::Builder::SetCryptoSettings(CCryptoSettings settings)
{
    // Replaces any earlier settings; no Builder method empties the optional again.
    state_.Get().cryptoSettings = std::move(settings);
    return *this;
}

CNonCoreDeploymentOptions::Builder& CNonCoreDeploymentOptions::Builder::AddCustomAction(CustomAction action)
{
    // trigger is unsigned, so only the upper bound needs a check: 5 is accepted, and 6 throws with
    // the found value in the message.
    if (action.trigger > CustomAction::kMaxTrigger)
    {
        throw QVCore::CInvalidOperationException(
            QVCore::CString::Format(u"Trigger value out of expected range of 0-5, found %u", action.trigger),
            QV_SITE(u"QVDeployment::CNonCoreDeploymentOptions::Builder::AddCustomAction"));
    }
    // Reached only after the check, so a rejected action leaves the builder unchanged.
    state_.Get().customActions.push_back(std::move(action));
    return *this;
}

CNonCoreDeploymentOptions::Builder&
CNonCoreDeploymentOptions::Builder::SetOfflineStatusHandlerPath(std::u16string value)
{
    state_.Get().offlineStatusHandlerPath = std::move(value);
    return *this;
}

CNonCoreDeploymentOptions::Builder&
CNonCoreDeploymentOptions::Builder::SetOnlineStatusHandlerPath(std::u16string value)
{
    state_.Get().onlineStatusHandlerPath = std::move(value);
    return *this;
}

CNonCoreDeploymentOptions::Builder&
CNonCoreDeploymentOptions::Builder::SetOnlineTrackingServiceUri(QVCore::CUri value)
{
    state_.Get().onlineTrackingServiceUri = std::move(value);
    return *this;
}

CNonCoreDeploymentOptions::Builder&
CNonCoreDeploymentOptions::Builder::SetRemoteDialogRequestedFlag(bool value)
{
    state_.Get().remoteDialogRequestedFlag = value;
    return *this;
}

CNonCoreDeploymentOptions::Builder&
CNonCoreDeploymentOptions::Builder::SetRemoteDialogTextSpecifiedFlag(bool value)
{
    state_.Get().remoteDialogTextSpecifiedFlag = value;
    return *this;
}

CNonCoreDeploymentOptions::Builder&
CNonCoreDeploymentOptions::Builder::SetRemoteDialogTitleText(std::u16string value)
{
    state_.Get().remoteDialogTitleText = std::move(value);
    return *this;
}

CNonCoreDeploymentOptions::Builder&
CNonCoreDeploymentOptions::Builder::SetRemoteDialogCaptionText(std::u16string value)
{
    state_.Get().remoteDialogCaptionText = std::move(value);
    return *this;
}

CNonCoreDeploymentOptions::Builder&
CNonCoreDeploymentOptions::Builder::SetTaskFolderPath(std::u16string value)
{
    state_.Get().taskFolderPath = std::move(value);
    return *this;
}

CNonCoreDeploymentOptions::Builder&
CNonCoreDeploymentOptions::Builder::SetPreDeploymentSafeRebootParams(SafeRebootOptions value)
{
    // The pre-deployment reboot has no exclusion rule, and a second call replaces the first.
    state_.Get().preDeploymentSafeReboot = std::move(value);
    return *this;
}

CNonCoreDeploymentOptions::Builder&
CNonCoreDeploymentOptions::Builder::SetPostDeploySafeRebootOption(std::uint8_t value)
{
    state_.Get().postDeploySafeRebootOption = value;
    return *this;
}

CNonCoreDeploymentOptions::Builder& CNonCoreDeploymentOptions::Builder::SetDownloadFromVendorFlag(bool value)
{
    state_.Get().downloadFromVendorFlag = value;
    return *this;
}

CNonCoreDeploymentOptions::Builder&
CNonCoreDeploymentOptions::Builder::SetDefaultDistributionServerName(std::u16string value)
{
    state_.Get().defaultDistributionServerName = std::move(value);
    return *this;
}

CNonCoreDeploymentOptions::Builder&
CNonCoreDeploymentOptions::Builder::SetDownloadFailedRetryOption(std::uint8_t value)
{
    state_.Get().downloadFailedRetryOption = value;
    return *this;
}

CNonCoreDeploymentOptions::Builder&
CNonCoreDeploymentOptions::Builder::SetDownloadStartDelayIntervalTicks(std::int64_t value)
{
    state_.Get().downloadStartDelayIntervalTicks = value;
    return *this;
}

CNonCoreDeploymentOptions::Builder&
CNonCoreDeploymentOptions::Builder::SetDeploymentToolFolderPath(std::u16string value)
{
    state_.Get().deploymentToolFolderPath = std::move(value);
    return *this;
}

CNonCoreDeploymentOptions::Builder&
CNonCoreDeploymentOptions::Builder::SetUseDeploymentToolForPostDeployRelaunchFlag(bool value)
{
    state_.Get().useDeploymentToolForPostDeployRelaunchFlag = value;
    return *this;
}

CNonCoreDeploymentOptions::Builder&
CNonCoreDeploymentOptions::Builder::SetPostDeploymentSafeRebootParams(SafeRebootOptions options)
{
    // Only the external option is checked. Calling this twice just replaces the options, while
    // SetPostDeployExternalRebootOption(1) followed by this call throws and leaves the state as it
    // was.
    auto& state = state_.Get();
    if (state.postDeployExternalRebootOption != kRebootOptionNotChosen)
    {
        throw QVCore::CInvalidOperationException(
            kExclusiveReboots,
            QV_SITE(u"QVDeployment::CNonCoreDeploymentOptions::Builder::SetPostDeploymentSafeRebootParams"));
    }
    state.postDeploymentSafeReboot = std::move(options);
    return *this;
}

CNonCoreDeploymentOptions::Builder&
CNonCoreDeploymentOptions::Builder::SetPostDeployExternalRebootOption(std::uint8_t option)
{
    auto& state = state_.Get();
    // A second external option after the first is accepted and replaces it; only an already set
    // postDeploymentSafeReboot throws.
    if (state.postDeploymentSafeReboot)
    {
        throw QVCore::CInvalidOperationException(
            kExclusiveReboots,
            QV_SITE(u"QVDeployment::CNonCoreDeploymentOptions::Builder::SetPostDeployExternalRebootOption"));
    }
    state.postDeployExternalRebootOption = option;
    return *this;
}

CNonCoreDeploymentOptions::Builder&
CNonCoreDeploymentOptions::Builder::SetPostDeployScheduleRebootParams(QVCore::CDateTime dt)
{
    auto& state = state_.Get();
    // The kind is checked before any field is written, so a rejected dt leaves the earlier
    // schedule in place.
    if (dt.Kind() != QVCore::EDateTimeKind::Unspecified)
    {
        throw QVCore::CArgumentOutOfRangeException(
            u"dt", std::nullopt, u"Reboot time must not specify time zone.",
            QV_SITE(u"QVDeployment::CNonCoreDeploymentOptions::Builder::SetPostDeployScheduleRebootParams"));
    }
    state.postDeployRebootDateTime = dt;
    state.postDeployScheduleRebootOption = kRebootAtDateTime;
    return *this;
}

CNonCoreDeploymentOptions::Builder&
CNonCoreDeploymentOptions::Builder::SetPostDeployScheduleRebootParams(std::int64_t tod)
{
    auto& state = state_.Get();
    // Bounds are inclusive: -1 throws, 0 and kLastTimeOfDay are accepted, and the state is
    // untouched on failure.
    if (tod < 0 || tod > kLastTimeOfDay)
    {
        throw QVCore::CArgumentException(
            u"tod", u"Range exceeded: 0 <= tod <= 23:59:59",
            QV_SITE(u"QVDeployment::CNonCoreDeploymentOptions::Builder::SetPostDeployScheduleRebootParams"));
    }
    state.postDeployRebootTod = tod;
    state.postDeployScheduleRebootOption = kRebootAtTimeOfDay;
    return *this;
}

CNonCoreDeploymentOptions CNonCoreDeploymentOptions::Builder::Build()
{
    constexpr const char16_t* kFunction = u"QVDeployment::CNonCoreDeploymentOptions::Builder::Build";
    // Checked before validation, so a second Build() throws this message whatever the state holds.
    if (state_.IsBuilt())
    {
        throw QVCore::CInvalidOperationException(u"Re-instantiate to rebuild", QV_SITE(kFunction));
    }
    const auto& state = state_.Get();
    // Comparing the two has_value() results lets both-set and both-empty pass. With only the
    // handler set this throws, and since state_.Take() has not run, the caller can add the
    // tracking service URI and call Build() again.
    if (state.onlineStatusHandlerPath.has_value() != state.onlineTrackingServiceUri.has_value())
    {
        throw QVCore::CInvalidOperationException(
            u"Online status handler and online tracking service must be set or not set together",
            QV_SITE(kFunction));
    }
    // Only this line consumes the state; every throw above happens before it.
    return CNonCoreDeploymentOptions(state_.Take());
}

} // namespace QVDeployment

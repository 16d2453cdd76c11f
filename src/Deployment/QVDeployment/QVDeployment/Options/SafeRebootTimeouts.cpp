/*
 * Holds the countdown and the force rule of a safe reboot in an immutable state that Builder
 * fills, checking each setter against what was set before. The inhibited-until-log-off flag
 * governs the rest. Setting it wipes every countdown value, and afterwards the setters that would
 * give the user a choice or set a force rule refuse. The two force rules exclude each other
 * through forceReboot. The setters therefore depend on call order, and Build hands the state over
 * once as a shared pointer to const.
 */
#include "QVDeployment/Options/SafeRebootTimeouts.h"

#include "QVCore/CDateTime.h"
#include "QVCore/CExceptions.h"
#include "QVDeployment/Options/TickUnits.h"

namespace QVDeployment
{

namespace
{
constexpr const char16_t* kInhibited =
    u"Reboot timeout options not allowed because reboot inhibited until user logs out";

// Marked noreturn, so the assignment after each refusal never runs and a refused call leaves the
// state as it was.
[[noreturn]] void Refuse(const char16_t* message, QVCore::CRaiseSite site)
{
    throw QVCore::CInvalidOperationException(message, std::move(site));
}
} // namespace

struct SafeRebootTimeouts::impl
{
    bool extendTimeToRebootAllowedFlag = true;
    bool canCancelTimeout = false;
    bool canCancelReboot = false;
    bool rebootInhibitedUntilUserLogsOutFlag = false;
    // All durations are ticks: 2 minutes is 1,200,000,000 ticks at 100 ns each. The force span
    // holds 10 minutes of ticks while forceReboot stays None.
    std::int64_t initialMinutesToReboot = 2 * QVCore::CDateTime::TicksPerMinute;
    std::int64_t extendRebootIncrementMin = QVCore::CDateTime::TicksPerMinute;
    std::int64_t forceRebootAfterTimeSpan = 10 * QVCore::CDateTime::TicksPerMinute;
    // Set only together with forceReboot = OnDateTime, and the inhibited flag resets both.
    std::optional<QVCore::CDateTime> forceRebootOnDateTime;
    EForceReboot forceReboot = EForceReboot::None;
};

SafeRebootTimeouts::SafeRebootTimeouts() : impl_(std::make_shared<const impl>())
{
}

SafeRebootTimeouts::SafeRebootTimeouts(std::shared_ptr<const impl> state) : impl_(std::move(state))
{
}

bool SafeRebootTimeouts::GetExtendTimeToRebootAllowedFlag() const
{
    return impl_->extendTimeToRebootAllowedFlag;
}

bool SafeRebootTimeouts::GetCanCancelTimeout() const
{
    return impl_->canCancelTimeout;
}

bool SafeRebootTimeouts::GetCanCancelReboot() const
{
    return impl_->canCancelReboot;
}

bool SafeRebootTimeouts::GetRebootInhibitedUntilUserLogsOutFlag() const
{
    return impl_->rebootInhibitedUntilUserLogsOutFlag;
}

std::int64_t SafeRebootTimeouts::GetInitialMinutesToReboot() const
{
    return impl_->initialMinutesToReboot;
}

std::int64_t SafeRebootTimeouts::GetExtendRebootIncrementMin() const
{
    return impl_->extendRebootIncrementMin;
}

std::int64_t SafeRebootTimeouts::GetForceRebootAfterTimeSpan() const
{
    return impl_->forceRebootAfterTimeSpan;
}

const std::optional<QVCore::CDateTime>& SafeRebootTimeouts::GetForceRebootOnDateTime() const
{
    return impl_->forceRebootOnDateTime;
}

SafeRebootTimeouts::EForceReboot SafeRebootTimeouts::GetForceReboot() const
{
    return impl_->forceReboot;
}

SafeRebootTimeouts::Builder::Builder() = default;
SafeRebootTimeouts::Builder::Builder(Builder&&) noexcept = default;
SafeRebootTimeouts::Builder& SafeRebootTimeouts::Builder::operator=(Builder&&) noexcept = default;
SafeRebootTimeouts::Builder::~Builder() = default;

SafeRebootTimeouts::Builder& SafeRebootTimeouts::Builder::SetExtendTimeToRebootAllowedFlag(bool value)
{
    // Not checked against the inhibited flag. Turning it off does not clear an increment already
    // stored.
    state_.Get().extendTimeToRebootAllowedFlag = value;
    return *this;
}

SafeRebootTimeouts::Builder& SafeRebootTimeouts::Builder::SetCanCancelTimeoutFlag(bool value)
{
    auto& state = state_.Get();
    // Only true is refused. false passes even while inhibited, since it matches what inhibition
    // already set.
    if (value && state.rebootInhibitedUntilUserLogsOutFlag)
    {
        Refuse(kInhibited, QV_SITE(u"QVDeployment::SafeRebootTimeouts::Builder::SetCanCancelTimeoutFlag"));
    }
    state.canCancelTimeout = value;
    return *this;
}

SafeRebootTimeouts::Builder& SafeRebootTimeouts::Builder::SetCanCancelRebootFlag(bool value)
{
    auto& state = state_.Get();
    if (value && state.rebootInhibitedUntilUserLogsOutFlag)
    {
        Refuse(kInhibited, QV_SITE(u"QVDeployment::SafeRebootTimeouts::Builder::SetCanCancelRebootFlag"));
    }
    state.canCancelReboot = value;
    return *this;
}

SafeRebootTimeouts::Builder& SafeRebootTimeouts::Builder::SetRebootInhibitedUntilUserLogsOutFlag(bool value)
{
    auto& state = state_.Get();
    // Clearing the flag restores none of the defaults that setting it wiped. A builder that is
    // inhibited and then uninhibited keeps zero countdowns and disallowed extension.
    state.rebootInhibitedUntilUserLogsOutFlag = value;
    if (value)
    {
        state.extendTimeToRebootAllowedFlag = false;
        state.canCancelTimeout = false;
        state.canCancelReboot = false;
        state.initialMinutesToReboot = 0;
        state.extendRebootIncrementMin = 0;
        state.forceRebootAfterTimeSpan = 0;
        state.forceRebootOnDateTime.reset();
        state.forceReboot = EForceReboot::None;
    }
    return *this;
}

SafeRebootTimeouts::Builder& SafeRebootTimeouts::Builder::SetInitialMinutesToReboot(std::int64_t minutes)
{
    // Accepted whether or not the reboot is inhibited. ToTicks turns 5 minutes into 3,000,000,000
    // ticks.
    state_.Get().initialMinutesToReboot =
        ToTicks(minutes, QVCore::CDateTime::TicksPerMinute, u"minutes",
                u"QVDeployment::SafeRebootTimeouts::Builder::SetInitialMinutesToReboot");
    return *this;
}

SafeRebootTimeouts::Builder&
SafeRebootTimeouts::Builder::SetExtendRebootIncrementMinutes(std::int64_t minutes)
{
    constexpr const char16_t* kFunction =
        u"QVDeployment::SafeRebootTimeouts::Builder::SetExtendRebootIncrementMinutes";
    auto& state = state_.Get();
    // The checks run in this order, so an inhibited builder reports inhibition even though
    // extension is also disallowed by then.
    if (state.rebootInhibitedUntilUserLogsOutFlag)
    {
        Refuse(kInhibited, QV_SITE(kFunction));
    }
    if (!state.extendTimeToRebootAllowedFlag)
    {
        Refuse(u"Extend time to reboot not allowed", QV_SITE(kFunction));
    }
    // Negative counts pass both this check and ToTicks.
    if (minutes == 0)
    {
        Refuse(u"Zero does not extend time to reboot", QV_SITE(kFunction));
    }
    state.extendRebootIncrementMin =
        ToTicks(minutes, QVCore::CDateTime::TicksPerMinute, u"minutes", kFunction);
    return *this;
}

SafeRebootTimeouts::Builder& SafeRebootTimeouts::Builder::SetForceRebootAtDateTime(QVCore::CDateTime dt)
{
    constexpr const char16_t* kFunction =
        u"QVDeployment::SafeRebootTimeouts::Builder::SetForceRebootAtDateTime";
    auto& state = state_.Get();
    if (state.rebootInhibitedUntilUserLogsOutFlag)
    {
        Refuse(kInhibited, QV_SITE(kFunction));
    }
    // Once either rule has been chosen, any later call is refused, so the first rule chosen stays.
    if (state.forceReboot == EForceReboot::OnDateTime)
    {
        Refuse(u"Force reboot already specified", QV_SITE(kFunction));
    }
    if (state.forceReboot == EForceReboot::AfterTimeSpan)
    {
        Refuse(u"The mutually exclusive 'Force reboot after time span' has been specified",
               QV_SITE(kFunction));
    }
    state.forceRebootOnDateTime = std::move(dt);
    state.forceReboot = EForceReboot::OnDateTime;
    return *this;
}

SafeRebootTimeouts::Builder& SafeRebootTimeouts::Builder::SetForceRebootAfterTimeSpan(std::int64_t span)
{
    constexpr const char16_t* kFunction =
        u"QVDeployment::SafeRebootTimeouts::Builder::SetForceRebootAfterTimeSpan";
    auto& state = state_.Get();
    if (state.rebootInhibitedUntilUserLogsOutFlag)
    {
        Refuse(kInhibited, QV_SITE(kFunction));
    }
    if (state.forceReboot == EForceReboot::AfterTimeSpan)
    {
        Refuse(u"ForceRebootOnDate already specified", QV_SITE(kFunction));
    }
    if (state.forceReboot == EForceReboot::OnDateTime)
    {
        Refuse(u"The mutually exclusive 'Force reboot on date/time' has been specified", QV_SITE(kFunction));
    }
    // Stored as given, without ToTicks, so the caller passes ticks and no overflow check applies.
    state.forceRebootAfterTimeSpan = span;
    state.forceReboot = EForceReboot::AfterTimeSpan;
    return *this;
}

SafeRebootTimeouts SafeRebootTimeouts::Builder::Build()
{
    // A second Build finds no state and refuses. Setters called after Build raise from
    // TBuilderState::Get.
    auto state = state_.Take();
    if (!state)
    {
        Refuse(u"Re-instantiate to rebuild", QV_SITE(u"QVDeployment::SafeRebootTimeouts::Builder::Build"));
    }
    return SafeRebootTimeouts(std::move(state));
}

} // namespace QVDeployment

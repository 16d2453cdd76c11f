/*
 * Holds the options of one safe reboot in an immutable state that Builder fills and hands over
 * once. Each setter writes into the builder's TBuilderState. Build takes that state and turns the
 * unique pointer into a shared pointer to const, so copies of a built SafeRebootOptions share one
 * state and nothing changes it afterwards. A default-constructed object gets a default state of
 * its own.
 */
#include "QVDeployment/Options/SafeRebootOptions.h"

#include "QVCore/CDateTime.h"
#include "QVCore/CExceptions.h"
#include "QVDeployment/Options/TickUnits.h"

namespace QVDeployment
{

struct SafeRebootOptions::impl
{
    SafeRebootTimeouts timeouts;
    std::u16string rebootInitiatedBy;
    std::uint8_t postRebootPowerOption = 0;
    // Stored in ticks despite the name: 60 seconds is 60 × TicksPerSecond, or 600,000,000 ticks.
    std::int64_t rebootWarningTimeSecs = 60 * QVCore::CDateTime::TicksPerSecond;
    std::uint8_t rebootRequestor = 0;
    std::u16string dialogTitleText;
};

SafeRebootOptions::SafeRebootOptions() : impl_(std::make_shared<const impl>())
{
}

SafeRebootOptions::SafeRebootOptions(std::shared_ptr<const impl> state) : impl_(std::move(state))
{
}

const SafeRebootTimeouts& SafeRebootOptions::GetTimeouts() const
{
    return impl_->timeouts;
}

const std::u16string& SafeRebootOptions::GetRebootInitiatedBy() const
{
    return impl_->rebootInitiatedBy;
}

std::uint8_t SafeRebootOptions::GetPostRebootPowerOption() const
{
    return impl_->postRebootPowerOption;
}

std::int64_t SafeRebootOptions::GetRebootWarningTimeSecs() const
{
    return impl_->rebootWarningTimeSecs;
}

std::uint8_t SafeRebootOptions::GetRebootRequestor() const
{
    return impl_->rebootRequestor;
}

const std::u16string& SafeRebootOptions::GetDialogTitleText() const
{
    return impl_->dialogTitleText;
}

SafeRebootOptions::Builder::Builder() = default;
SafeRebootOptions::Builder::Builder(Builder&&) noexcept = default;
SafeRebootOptions::Builder& SafeRebootOptions::Builder::operator=(Builder&&) noexcept = default;
SafeRebootOptions::Builder::~Builder() = default;

SafeRebootOptions::Builder& SafeRebootOptions::Builder::SetTimeouts(SafeRebootTimeouts timeouts)
{
    state_.Get().timeouts = std::move(timeouts);
    return *this;
}

SafeRebootOptions::Builder& SafeRebootOptions::Builder::SetRebootInitiatedBy(std::u16string value)
{
    state_.Get().rebootInitiatedBy = std::move(value);
    return *this;
}

SafeRebootOptions::Builder& SafeRebootOptions::Builder::SetPostRebootPowerOption(std::uint8_t value)
{
    state_.Get().postRebootPowerOption = value;
    return *this;
}

SafeRebootOptions::Builder& SafeRebootOptions::Builder::SetRebootWarningTimeSecs(std::int64_t seconds)
{
    // Converted through ToTicks, so a count whose ticks overflow 64 bits raises
    // CArgumentOutOfRangeException and the stored value stays as it was. Negative counts pass.
    state_.Get().rebootWarningTimeSecs =
        ToTicks(seconds, QVCore::CDateTime::TicksPerSecond, u"seconds",
                u"QVDeployment::SafeRebootOptions::Builder::SetRebootWarningTimeSecs");
    return *this;
}

SafeRebootOptions::Builder& SafeRebootOptions::Builder::SetRebootRequestor(std::uint8_t value)
{
    state_.Get().rebootRequestor = value;
    return *this;
}

SafeRebootOptions::Builder& SafeRebootOptions::Builder::SetDialogTitleText(std::u16string value)
{
    state_.Get().dialogTitleText = std::move(value);
    return *this;
}

SafeRebootOptions SafeRebootOptions::Builder::Build()
{
    // Take hands the state over only once. After that the builder has none, so later setters raise
    // from TBuilderState::Get and a second Build lands here.
    auto state = state_.Take();
    if (!state)
    {
        throw QVCore::CInvalidOperationException(u"Re-instantiate to rebuild",
                                                 QV_SITE(u"QVDeployment::SafeRebootOptions::Builder::Build"));
    }
    return SafeRebootOptions(std::move(state));
}

} // namespace QVDeployment

#pragma once

#include "QVCore/CDateTime.h"
#include "QVDeployment/Options/TBuilderState.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace QVDeployment
{

// The countdown of a safe reboot and the rule that forces it. Times are ticks. Immutable; made by
// Builder.
class SafeRebootTimeouts
{
public:
    class Builder;

    enum class EForceReboot
    {
        None,
        AfterTimeSpan,
        OnDateTime,
    };

    // Extension allowed, a 2-minute countdown, 1-minute extension steps, no forced reboot.
    SafeRebootTimeouts();

    bool GetExtendTimeToRebootAllowedFlag() const;
    bool GetCanCancelTimeout() const;
    bool GetCanCancelReboot() const;
    bool GetRebootInhibitedUntilUserLogsOutFlag() const;
    std::int64_t GetInitialMinutesToReboot() const;
    std::int64_t GetExtendRebootIncrementMin() const;
    std::int64_t GetForceRebootAfterTimeSpan() const;
    const std::optional<QVCore::CDateTime>& GetForceRebootOnDateTime() const;
    // Which of the two force rules applies, if any.
    EForceReboot GetForceReboot() const;

private:
    struct impl;
    explicit SafeRebootTimeouts(std::shared_ptr<const impl> state);

    std::shared_ptr<const impl> impl_;
};

// Collects the timeouts and refuses combinations that make no sense; every refusal raises
// CInvalidOperationException. Build() may run once ("Re-instantiate to rebuild" afterwards).
class SafeRebootTimeouts::Builder
{
public:
    Builder();
    Builder(Builder&&) noexcept;
    Builder& operator=(Builder&&) noexcept;
    ~Builder();

    Builder& SetExtendTimeToRebootAllowedFlag(bool value);
    // Refused with true while the reboot is inhibited until log-off.
    Builder& SetCanCancelTimeoutFlag(bool value);
    Builder& SetCanCancelRebootFlag(bool value);
    // An inhibited reboot has no countdown at all: setting it clears the countdown, the extension
    // step, the force span and rule, the cancel flags, and disallows extension.
    Builder& SetRebootInhibitedUntilUserLogsOutFlag(bool value);
    // Stores minutes × 1 minute of ticks.
    Builder& SetInitialMinutesToReboot(std::int64_t minutes);
    // Stores minutes × 1 minute of ticks; refused while inhibited, when extension is not allowed,
    // and for zero.
    Builder& SetExtendRebootIncrementMinutes(std::int64_t minutes);
    // The two force rules exclude each other and each may be chosen once; refused while inhibited.
    Builder& SetForceRebootAtDateTime(QVCore::CDateTime dt);
    Builder& SetForceRebootAfterTimeSpan(std::int64_t span);

    SafeRebootTimeouts Build();

private:
    TBuilderState<impl> state_;
};

} // namespace QVDeployment

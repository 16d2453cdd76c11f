#pragma once

#include "QVDeployment/Options/SafeRebootTimeouts.h"
#include "QVDeployment/Options/TBuilderState.h"

#include <cstdint>
#include <memory>
#include <string>

namespace QVDeployment
{

// One reboot that the deployment requests before or after its work and that the user may be warned
// about, postpone or start early. Immutable; made by Builder.
class SafeRebootOptions
{
public:
    class Builder;

    // Default timeouts, a 60-second warning, everything else zero or empty.
    SafeRebootOptions();

    const SafeRebootTimeouts& GetTimeouts() const;
    const std::u16string& GetRebootInitiatedBy() const;
    std::uint8_t GetPostRebootPowerOption() const;
    // The warning-dialog time in ticks, a whole number of seconds.
    std::int64_t GetRebootWarningTimeSecs() const;
    std::uint8_t GetRebootRequestor() const;
    const std::u16string& GetDialogTitleText() const;

private:
    struct impl;
    explicit SafeRebootOptions(std::shared_ptr<const impl> state);

    std::shared_ptr<const impl> impl_;
};

// Collects the options; Build() may run once ("Re-instantiate to rebuild" afterwards).
class SafeRebootOptions::Builder
{
public:
    Builder();
    Builder(Builder&&) noexcept;
    Builder& operator=(Builder&&) noexcept;
    ~Builder();

    Builder& SetTimeouts(SafeRebootTimeouts timeouts);
    Builder& SetRebootInitiatedBy(std::u16string value);
    Builder& SetPostRebootPowerOption(std::uint8_t value);
    // Stores seconds × 1 second of ticks.
    Builder& SetRebootWarningTimeSecs(std::int64_t seconds);
    Builder& SetRebootRequestor(std::uint8_t value);
    Builder& SetDialogTitleText(std::u16string value);

    SafeRebootOptions Build();

private:
    TBuilderState<impl> state_;
};

} // namespace QVDeployment

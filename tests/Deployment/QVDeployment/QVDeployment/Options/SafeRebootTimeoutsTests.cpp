/*
 * Checks the builders of the safe reboot timeouts and the safe reboot options: their defaults,
 * which setter calls are refused after which earlier ones, how minutes and seconds are stored as
 * ticks, and that each builder builds only once. The reusable steps are std::function wrappers
 * around single setter calls, so each row of the refused-combination table can list setup steps
 * and one final step. Each row runs on a new builder and compares the raw message of the exception
 * the final step raises.
 */
#include "QVCore/CArgumentException.h"
#include "QVCore/CDateTime.h"
#include "QVCore/CExceptions.h"
#include "QVDeployment/Options/SafeRebootOptions.h"
#include "QVDeployment/Options/SafeRebootTimeouts.h"
#include "support/Raised.h"

#include <gtest/gtest.h>

#include <functional>

using QVCore::CDateTime;
using QVCore::CInvalidOperationException;
using QVDeployment::SafeRebootOptions;
using QVDeployment::SafeRebootTimeouts;
using QVTest::Raised;

namespace
{

// Ticks per minute; settings given in minutes read back multiplied by this.
constexpr std::int64_t kMinute = CDateTime::TicksPerMinute;
// The shared message for every setting refused once the reboot is inhibited until the user logs
// out.
const char16_t* const kInhibited =
    u"Reboot timeout options not allowed because reboot inhibited until user logs out";

using Step = std::function<void(SafeRebootTimeouts::Builder&)>;

// auto& deduces SafeRebootTimeouts::Builder& from the Step signature the lambda converts to.
const Step kInhibit = [](auto& b)
{
    b.SetRebootInhibitedUntilUserLogsOutFlag(true);
};
const Step kNoExtension = [](auto& b)
{
    b.SetExtendTimeToRebootAllowedFlag(false);
};
const Step kForceAt = [](auto& b)
{
    b.SetForceRebootAtDateTime(CDateTime(2026, 12, 4, 3, 0, 0));
};
const Step kForceAfter = [](auto& b)
{
    b.SetForceRebootAfterTimeSpan(5 * kMinute);
};
const Step kExtendOne = [](auto& b)
{
    b.SetExtendRebootIncrementMinutes(1);
};
const Step kExtendZero = [](auto& b)
{
    b.SetExtendRebootIncrementMinutes(0);
};
const Step kCancelReboot = [](auto& b)
{
    b.SetCanCancelRebootFlag(true);
};
const Step kCancelTimeout = [](auto& b)
{
    b.SetCanCancelTimeoutFlag(true);
};
const Step kBuild = [](auto& b)
{
    b.Build();
};

// The ten-minute force-after span is reported even though the force mode stays None.
TEST(SafeRebootTimeouts, DefaultsOfTheBuilder)
{
    const auto timeouts = SafeRebootTimeouts::Builder().Build();
    EXPECT_TRUE(timeouts.GetExtendTimeToRebootAllowedFlag());
    EXPECT_FALSE(timeouts.GetCanCancelTimeout());
    EXPECT_FALSE(timeouts.GetCanCancelReboot());
    EXPECT_FALSE(timeouts.GetRebootInhibitedUntilUserLogsOutFlag());
    EXPECT_EQ(2 * kMinute, timeouts.GetInitialMinutesToReboot());
    EXPECT_EQ(kMinute, timeouts.GetExtendRebootIncrementMin());
    EXPECT_EQ(10 * kMinute, timeouts.GetForceRebootAfterTimeSpan());
    EXPECT_FALSE(timeouts.GetForceRebootOnDateTime().has_value());
    EXPECT_EQ(SafeRebootTimeouts::EForceReboot::None, timeouts.GetForceReboot());
}

// Inhibition blocks extending, forcing and setting either cancel flag; the two force setters
// exclude each other, and each may be set only once.
TEST(SafeRebootTimeouts, RefusedCombinations)
{
    struct SCase
    {
        const char* name;
        std::vector<Step> before;
        Step refused;
        const char16_t* message;
    };
    // When two rules apply, as with a zero increment while inhibited, the row expects the
    // inhibition message, so that check runs first.
    const SCase cases[] = {
        {"extend while inhibited", {kInhibit}, kExtendOne, kInhibited},
        {"extend when not allowed", {kNoExtension}, kExtendOne, u"Extend time to reboot not allowed"},
        {"extend by zero", {}, kExtendZero, u"Zero does not extend time to reboot"},
        {"inhibited wins over zero", {kInhibit}, kExtendZero, kInhibited},
        {"force at date while inhibited", {kInhibit}, kForceAt, kInhibited},
        {"force at date twice", {kForceAt}, kForceAt, u"Force reboot already specified"},
        {"force at date after span",
         {kForceAfter},
         kForceAt,
         u"The mutually exclusive 'Force reboot after time span' has been specified"},
        {"force after span while inhibited", {kInhibit}, kForceAfter, kInhibited},
        {"force after span twice", {kForceAfter}, kForceAfter, u"ForceRebootOnDate already specified"},
        {"force after span after date",
         {kForceAt},
         kForceAfter,
         u"The mutually exclusive 'Force reboot on date/time' has been specified"},
        {"cancel reboot while inhibited", {kInhibit}, kCancelReboot, kInhibited},
        {"cancel timeout while inhibited", {kInhibit}, kCancelTimeout, kInhibited},
        {"build twice", {kBuild}, kBuild, u"Re-instantiate to rebuild"},
    };
    for (const auto& c : cases)
    {
        SafeRebootTimeouts::Builder builder;
        for (const auto& step : c.before)
        {
            step(builder);
        }
        // Only the refused step runs inside Raised; a setup step that threw would fail the test
        // instead of being matched.
        auto raised = Raised<CInvalidOperationException>([&] { c.refused(builder); });
        ASSERT_TRUE(raised) << c.name;
        EXPECT_EQ(c.message, raised->GetRawMessage()) << c.name;
    }
}

// Minute counts are converted to ticks by the setter, so 5 reads back as 5 * kMinute; forcing at a
// date sets mode OnDateTime and keeps the value unchanged.
TEST(SafeRebootTimeouts, AcceptedSettingsAreStoredInTicks)
{
    const CDateTime at(2026, 12, 4, 3, 0, 0);
    const auto dated = SafeRebootTimeouts::Builder()
                           .SetInitialMinutesToReboot(5)
                           .SetExtendRebootIncrementMinutes(3)
                           .SetCanCancelRebootFlag(true)
                           .SetCanCancelTimeoutFlag(true)
                           .SetForceRebootAtDateTime(at)
                           .Build();
    EXPECT_EQ(5 * kMinute, dated.GetInitialMinutesToReboot());
    EXPECT_EQ(3 * kMinute, dated.GetExtendRebootIncrementMin());
    EXPECT_TRUE(dated.GetCanCancelReboot());
    EXPECT_TRUE(dated.GetCanCancelTimeout());
    EXPECT_EQ(SafeRebootTimeouts::EForceReboot::OnDateTime, dated.GetForceReboot());
    EXPECT_EQ(at, dated.GetForceRebootOnDateTime().value());

    // SetForceRebootAfterTimeSpan takes ticks directly, unlike the minute setters, and sets mode
    // AfterTimeSpan.
    const auto spanned = SafeRebootTimeouts::Builder().SetForceRebootAfterTimeSpan(7 * kMinute).Build();
    EXPECT_EQ(SafeRebootTimeouts::EForceReboot::AfterTimeSpan, spanned.GetForceReboot());
    EXPECT_EQ(7 * kMinute, spanned.GetForceRebootAfterTimeSpan());
}

// Turning inhibition on after a force span and a cancel flag were set clears the countdown:
// extension turns off, initial time, increment and span become zero, and the force mode returns to
// None. Passing false to the cancel flags remains allowed while inhibited, unlike passing true.
TEST(SafeRebootTimeouts, InhibitedRebootHasNoCountdownAndStillTakesFalseFlags)
{
    // The chained setters return a reference into the temporary; std::move takes the builder out
    // of it so it can be used in the lines below.
    auto builder = std::move(
        SafeRebootTimeouts::Builder().SetForceRebootAfterTimeSpan(kMinute).SetCanCancelRebootFlag(true));
    builder.SetRebootInhibitedUntilUserLogsOutFlag(true)
        .SetCanCancelRebootFlag(false)
        .SetCanCancelTimeoutFlag(false);
    const auto timeouts = builder.Build();
    EXPECT_TRUE(timeouts.GetRebootInhibitedUntilUserLogsOutFlag());
    EXPECT_FALSE(timeouts.GetExtendTimeToRebootAllowedFlag());
    EXPECT_FALSE(timeouts.GetCanCancelReboot());
    EXPECT_EQ(0, timeouts.GetInitialMinutesToReboot());
    EXPECT_EQ(0, timeouts.GetExtendRebootIncrementMin());
    EXPECT_EQ(0, timeouts.GetForceRebootAfterTimeSpan());
    EXPECT_EQ(SafeRebootTimeouts::EForceReboot::None, timeouts.GetForceReboot());
}

// A count this large exceeds int64 once multiplied by ticks per minute, so the setter refuses it
// as out of range for minutes instead of storing a wrapped value.
TEST(SafeRebootTimeouts, MinutesThatOverflowTicksAreRefused)
{
    auto raised = Raised<QVCore::CArgumentOutOfRangeException>(
        [] { SafeRebootTimeouts::Builder().SetExtendRebootIncrementMinutes(INT64_MAX / 1000); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(u"minutes", raised->GetParamName());
}

// Defaults are a 60-second warning time in ticks and the timeouts of a default SafeRebootTimeouts
// build; the Builder converts seconds to ticks and, like the others, refuses a second Build.
TEST(SafeRebootOptions, DefaultsSettersAndSingleBuild)
{
    const SafeRebootOptions defaults;
    EXPECT_EQ(60 * CDateTime::TicksPerSecond, defaults.GetRebootWarningTimeSecs());
    EXPECT_EQ(2 * kMinute, defaults.GetTimeouts().GetInitialMinutesToReboot());

    SafeRebootOptions::Builder builder;
    // SetTimeouts takes an already built timeouts object, so the timeouts' own checks have run by
    // this point.
    const auto options =
        builder.SetTimeouts(SafeRebootTimeouts::Builder().SetInitialMinutesToReboot(9).Build())
            .SetRebootInitiatedBy(u"console")
            .SetPostRebootPowerOption(3)
            .SetRebootWarningTimeSecs(45)
            .SetRebootRequestor(4)
            .SetDialogTitleText(u"Restart")
            .Build();
    EXPECT_EQ(9 * kMinute, options.GetTimeouts().GetInitialMinutesToReboot());
    EXPECT_EQ(u"console", options.GetRebootInitiatedBy());
    EXPECT_EQ(3, options.GetPostRebootPowerOption());
    EXPECT_EQ(45 * CDateTime::TicksPerSecond, options.GetRebootWarningTimeSecs());
    EXPECT_EQ(4, options.GetRebootRequestor());
    EXPECT_EQ(u"Restart", options.GetDialogTitleText());

    auto raised = Raised<CInvalidOperationException>([&] { builder.Build(); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(u"Re-instantiate to rebuild", raised->GetRawMessage());
}

} // namespace

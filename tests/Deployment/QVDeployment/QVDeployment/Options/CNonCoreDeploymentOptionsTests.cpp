/*
 * Checks the builder of the non-core deployment options: what an unconfigured Builder yields,
 * which setters refuse a value or a combination, and that Build runs once per Builder. Each test
 * makes a fresh Builder, applies setters in order, and then either reads the built options back or
 * captures the exception a step raises through Raised, comparing its raw message and parameter
 * name. Some rules depend on call order: the reboot exclusivity is enforced by whichever of the
 * two setters runs second, while the online handler pairing is checked only when Build runs.
 */
#include "QVCore/CArgumentException.h"
#include "QVCore/CDateTime.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CUri.h"
#include "QVDeployment/Options/CNonCoreDeploymentOptions.h"
#include "support/Raised.h"

#include <gtest/gtest.h>

#include <functional>

using QVCore::CDateTime;
using QVCore::CInvalidOperationException;
using QVCore::EDateTimeKind;
using QVDeployment::CNonCoreDeploymentOptions;
using QVDeployment::SafeRebootOptions;
using QVTest::Raised;

namespace
{

using Builder = CNonCoreDeploymentOptions::Builder;

// Pins every default so that a change to one shows up here; note that the offline handler path is
// a plain string while the online one is optional.
TEST(CNonCoreDeploymentOptions, DefaultsOfTheBuilder)
{
    const auto options = Builder().Build();
    EXPECT_TRUE(options.GetCredentials().empty());
    EXPECT_TRUE(options.GetDistributionServers().empty());
    EXPECT_TRUE(options.GetDistributionClientBindings().empty());
    EXPECT_FALSE(options.GetCryptoSettings().has_value());
    EXPECT_TRUE(options.GetCustomActions().empty());
    EXPECT_EQ(u"", options.GetOfflineStatusHandlerPath());
    EXPECT_FALSE(options.GetOnlineStatusHandlerPath().has_value());
    EXPECT_FALSE(options.GetOnlineTrackingServiceUri().has_value());
    EXPECT_FALSE(options.GetRemoteDialogRequestedFlag());
    EXPECT_FALSE(options.GetRemoteDialogTextSpecifiedFlag());
    EXPECT_EQ(u"Varnel\\Mendkit\\Deployments", options.GetTaskFolderPath());
    EXPECT_FALSE(options.GetPreDeploymentSafeReboot().has_value());
    EXPECT_FALSE(options.GetPostDeploymentSafeReboot().has_value());
    // The schedule option reads 1 until one of the SetPostDeployScheduleRebootParams overloads
    // sets it, to 2 for a time of day or 3 for a date and time, as the tests below show.
    EXPECT_EQ(2, options.GetPostDeploySafeRebootOption());
    EXPECT_EQ(1, options.GetPostDeployScheduleRebootOption());
    EXPECT_EQ(0, options.GetPostDeployRebootTod());
    // An unset reboot date reads back as zero ticks.
    EXPECT_EQ(0, options.GetPostDeployRebootDateTime().Ticks());
    EXPECT_EQ(2, options.GetPostDeployExternalRebootOption());
    EXPECT_EQ(0x8D71D25B0000, options.GetVendorPatchFileAgeBeforeDelete());
    EXPECT_FALSE(options.GetDownloadFromVendorFlag());
    EXPECT_EQ(0, options.GetDownloadFailedRetryOption());
    EXPECT_EQ(600'000'000, options.GetDownloadStartDelayIntervalTicks());
    EXPECT_EQ(u"", options.GetDeploymentToolFolderPath());
    EXPECT_FALSE(options.GetUseDeploymentToolForPostDeployRelaunchFlag());
}

// The refusal comes from the second setter, whichever it is, so a Builder can never hold both a
// post-deployment safe reboot and an explicitly set external reboot option.
TEST(CNonCoreDeploymentOptions, ExternalAndSafeRebootExcludeEachOtherInEitherOrder)
{
    using Step = std::function<void(Builder&)>;
    // Wrapping each setter in a callable lets both orders run through the same loop body.
    const Step safe = [](Builder& b)
    {
        b.SetPostDeploymentSafeRebootParams(SafeRebootOptions());
    };
    const Step external = [](Builder& b)
    {
        b.SetPostDeployExternalRebootOption(1);
    };
    for (const auto& [first, second] : {std::pair{safe, external}, std::pair{external, safe}})
    {
        // A new Builder for each order, so state from the first order cannot leak into the second.
        Builder builder;
        first(builder);
        // The result is empty when the step throws nothing, which is why it is asserted before
        // being dereferenced.
        auto raised = Raised<CInvalidOperationException>([&] { second(builder); });
        ASSERT_TRUE(raised);
        EXPECT_EQ(u"External and safe reboot are mutually exclusive", raised->GetRawMessage());
    }

    // Each alone is accepted.
    EXPECT_EQ(3, Builder().SetPostDeployExternalRebootOption(3).Build().GetPostDeployExternalRebootOption());
    // The getter returns an optional, so EXPECT_TRUE checks that it holds a value.
    EXPECT_TRUE(Builder()
                    .SetPostDeploymentSafeRebootParams(SafeRebootOptions())
                    .Build()
                    .GetPostDeploymentSafeReboot());
}

// The time-of-day overload accepts 0 through 23:59:59 in ticks, both ends inclusive, and sets
// schedule option 2; one tick past that, a whole day, -1 and INT64_MIN all raise the same argument
// exception for tod.
TEST(CNonCoreDeploymentOptions, TimeOfDayRange)
{
    // Last accepted value: 23 hours, 59 minutes and 59 seconds, expressed in ticks.
    const std::int64_t last =
        23 * CDateTime::TicksPerHour + 59 * CDateTime::TicksPerMinute + 59 * CDateTime::TicksPerSecond;
    for (std::int64_t tod : {std::int64_t{0}, CDateTime::TicksPerHour, last})
    {
        const auto options = Builder().SetPostDeployScheduleRebootParams(tod).Build();
        EXPECT_EQ(2, options.GetPostDeployScheduleRebootOption());
        EXPECT_EQ(tod, options.GetPostDeployRebootTod());
    }
    // last + 1 shows the upper bound is exact to the tick, and INT64_MIN checks the lower bound at
    // the extreme of the type.
    for (std::int64_t tod : {last + 1, CDateTime::TicksPerDay, std::int64_t{-1}, INT64_MIN})
    {
        auto raised =
            Raised<QVCore::CArgumentException>([&] { Builder().SetPostDeployScheduleRebootParams(tod); });
        // Streaming tod names the offending value if the assertion fails.
        ASSERT_TRUE(raised) << tod;
        EXPECT_EQ(u"tod", raised->GetParamName());
        EXPECT_EQ(u"Range exceeded: 0 <= tod <= 23:59:59", raised->GetRawMessage());
    }
}

// The date-time overload sets option 3 and keeps the value as given, but only when its kind is
// unspecified; the same ticks marked Utc or Local are refused as out of range for parameter dt.
TEST(CNonCoreDeploymentOptions, RebootDateTimeMustHaveNoZone)
{
    const CDateTime unspecified(2026, 12, 24, 22, 30, 0);
    const auto options = Builder().SetPostDeployScheduleRebootParams(unspecified).Build();
    EXPECT_EQ(3, options.GetPostDeployScheduleRebootOption());
    EXPECT_EQ(unspecified, options.GetPostDeployRebootDateTime());

    for (auto kind : {EDateTimeKind::Utc, EDateTimeKind::Local})
    {
        // Same ticks with a different kind, so the kind alone decides the refusal.
        const CDateTime zoned(unspecified.Ticks(), kind);
        auto raised = Raised<QVCore::CArgumentOutOfRangeException>(
            [&] { Builder().SetPostDeployScheduleRebootParams(zoned); });
        ASSERT_TRUE(raised);
        EXPECT_EQ(u"dt", raised->GetParamName());
        // GetMessage, unlike GetRawMessage, returns the composed text including the parameter
        // name, so this pins the full wording.
        EXPECT_EQ(
            u"'Reboot time must not specify time zone.: argument is out of range, actual value was <null>': "
            u"parameter name: 'dt'",
            raised->GetMessage());
    }
}

// One Builder is reused throughout, so the refused triggers must leave the six accepted actions in
// place; the last one keeps trigger 5, which shows that actions are kept in insertion order.
TEST(CNonCoreDeploymentOptions, CustomActionTriggerRange)
{
    Builder builder;
    // Triggers 0 to 5 inclusive form the accepted range.
    for (std::uint8_t trigger = 0; trigger <= 5; ++trigger)
    {
        builder.AddCustomAction({trigger, std::nullopt, u"cmd"});
    }
    // 6 is the first value past the range, and 255 is the largest value a uint8_t can hold.
    for (std::uint8_t trigger : {6, 255})
    {
        auto raised = Raised<CInvalidOperationException>(
            [&] {
                builder.AddCustomAction({trigger, std::nullopt, u"x"});
            });
        ASSERT_TRUE(raised);
        // The message ends with the refused value written in decimal.
        EXPECT_EQ(u"Trigger value out of expected range of 0-5, found " +
                      std::u16string(trigger == 6 ? u"6" : u"255"),
                  raised->GetRawMessage());
    }
    const auto options = builder.Build();
    ASSERT_EQ(6u, options.GetCustomActions().size());
    EXPECT_EQ(5, options.GetCustomActions().back().trigger);
}

// The online status handler path and the tracking service URI are checked together at Build, not
// in either setter: setting both or neither builds, while setting only one throws.
TEST(CNonCoreDeploymentOptions, OnlineHandlerAndTrackingServiceGoTogether)
{
    struct SCase
    {
        bool handler;
        bool tracking;
    };
    // Covers all four combinations of set and unset.
    for (const auto& c : {SCase{false, false}, SCase{true, true}, SCase{true, false}, SCase{false, true}})
    {
        Builder builder;
        if (c.handler)
        {
            // An empty path still counts as set, since the built options report has_value for it.
            builder.SetOnlineStatusHandlerPath(u"");
        }
        if (c.tracking)
        {
            builder.SetOnlineTrackingServiceUri(QVCore::CUri(u"http://track.example/status"));
        }
        if (c.handler == c.tracking)
        {
            const auto options = builder.Build();
            EXPECT_EQ(c.handler, options.GetOnlineStatusHandlerPath().has_value());
            EXPECT_EQ(c.tracking, options.GetOnlineTrackingServiceUri().has_value());
            continue;
        }
        // Only the two mixed cases reach this line.
        auto raised = Raised<CInvalidOperationException>([&] { builder.Build(); });
        ASSERT_TRUE(raised);
        EXPECT_EQ(u"Online status handler and online tracking service must be set or not set together",
                  raised->GetRawMessage());
        // The refusal builds nothing, so the request can still be completed.
        builder.SetOnlineStatusHandlerPath(u"on.exe").SetOnlineTrackingServiceUri(
            QVCore::CUri(u"http://t.example/"));
        // The later setter call replaces any path set earlier, so the built handler is on.exe.
        EXPECT_EQ(u"on.exe", builder.Build().GetOnlineStatusHandlerPath().value());
    }
}

// Servers are keyed by name and iterated in name order: a second DS1 replaces the first URI rather
// than adding an entry, and iteration starts at DS1 even though DS2 was added first.
TEST(CNonCoreDeploymentOptions, DistributionServersAreKeyedByName)
{
    const auto options = Builder()
                             .AddDistributionServer(u"DS2", QVCore::CUri(u"http://two.example/"))
                             .AddDistributionServer(u"DS1", QVCore::CUri(u"http://old.example/"))
                             .AddDistributionServer(u"DS1", QVCore::CUri(u"http://one.example/"))
                             .Build();
    const auto& servers = options.GetDistributionServers();
    ASSERT_EQ(2u, servers.size());
    EXPECT_EQ(u"DS1", servers.begin()->first);
    EXPECT_EQ(u"http://one.example/", servers.at(u"DS1").ToString());
    EXPECT_EQ(u"http://two.example/", servers.at(u"DS2").ToString());
}

// A second Build on the same Builder throws, so each Builder yields exactly one options object;
// building again needs a new Builder.
TEST(CNonCoreDeploymentOptions, BuildRunsOnce)
{
    Builder builder;
    builder.Build();
    auto raised = Raised<CInvalidOperationException>([&] { builder.Build(); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(u"Re-instantiate to rebuild", raised->GetRawMessage());
}

} // namespace

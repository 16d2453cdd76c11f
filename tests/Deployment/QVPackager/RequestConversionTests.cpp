/*
 * Checks how the packager's request conversions turn raw interface records into deployment option
 * objects: core switch bits and MSI options, safe-reboot parameters, the non-core options of
 * several request versions, and package manifests. Each test builds a plain request, often from a
 * table of cases, passes it through one Convert function and compares the getters of the result
 * with expected values. All times go in and come out as CDateTime ticks. Refused input is checked
 * through Raised, which hands back the exception of the named type so that its message or
 * parameter name can be compared.
 */
#include "QVCore/CArgumentException.h"
#include "QVCore/CDateTime.h"
#include "QVCore/CExceptions.h"
#include "QVPackager/RequestConversion.h"
#include "support/Raised.h"

#include <gtest/gtest.h>

using QVCore::CDateTime;
using QVCore::CInvalidOperationException;
using QVDeployment::SafeRebootTimeouts;
using QVTest::Raised;
using namespace QVPackager;

namespace
{

// Tick units for building times; the expected times below are multiples or fractions of these.
constexpr std::int64_t kSecond = CDateTime::TicksPerSecond;
constexpr std::int64_t kMinute = CDateTime::TicksPerMinute;

// Only the low eight switch bits become flags, in the order of the flags array below, and a null
// MSI option string reads back as empty. For example 0x55 sets bits 0, 2, 4 and 6, giving the
// backup, quiet, shutdown-SQL and uninstall flags; 0xFFFFFF2A keeps only 0x2A, and 0x100 alone
// sets nothing.
TEST(ConvertCoreOptions, SwitchBitsAndMsiOptions)
{
    struct SCase
    {
        std::uint32_t switches;
        const char16_t* msiOptions;
        std::uint8_t flags; // expected flags in table order, bit 0 first
        const char16_t* expectedOptions;
    };
    const SCase cases[] = {
        {0, nullptr, 0, u""},         {0xFF, u"", 0xFF, u""},           {0x100, nullptr, 0, u""},
        {0x55, u"A=1", 0x55, u"A=1"}, {0xFFFFFF2A, nullptr, 0x2A, u""},
    };
    for (const auto& c : cases)
    {
        const auto options = ConvertCoreOptions(c.switches, c.msiOptions);
        // Listed in bit order, so flags[bit] lines up with that bit of the expected mask.
        const bool flags[] = {options.GetBackupFilesFlag(),   options.GetRemoveTempFilesFlag(),
                              options.GetQuietModeFlag(),     options.GetShutdownExchangeFlag(),
                              options.GetShutdownSqlFlag(),   options.GetShutdownIISFlag(),
                              options.GetUninstallModeFlag(), options.GetPatchAllSqlInstancesFlag()};
        for (int bit = 0; bit < 8; ++bit)
        {
            // Shift binds tighter than &, so this reads one bit of the expected mask; the hex
            // switches and the bit index are printed on failure.
            EXPECT_EQ((c.flags >> bit & 1) != 0, flags[bit]) << std::hex << c.switches << " bit " << bit;
        }
        // Null and empty MSI option inputs both come back as empty text.
        EXPECT_EQ(c.expectedOptions, options.GetAdditionalMsiOptions());
    }
}

// With no force-action record, the converter inhibits the reboot until the user logs off, leaves
// every timing at zero and the force rule at None. The initiator, power option 4 and requestor 2
// pass through, and a null title reads back as empty.
TEST(ConvertSafeReboot, WithoutForceActionTheRebootWaitsForLogOff)
{
    // Fields in order: force action, initiated-by, dialog title, post-reboot power option,
    // requestor, schedule.
    const SafeRebootParams params{nullptr, u"admin", nullptr, 4, 2, nullptr};
    const auto options = ConvertSafeReboot(params);
    const auto& timeouts = options.GetTimeouts();
    EXPECT_TRUE(timeouts.GetRebootInhibitedUntilUserLogsOutFlag());
    EXPECT_FALSE(timeouts.GetExtendTimeToRebootAllowedFlag());
    EXPECT_EQ(0, timeouts.GetInitialMinutesToReboot());
    EXPECT_EQ(0, timeouts.GetExtendRebootIncrementMin());
    EXPECT_EQ(0, timeouts.GetForceRebootAfterTimeSpan());
    EXPECT_EQ(SafeRebootTimeouts::EForceReboot::None, timeouts.GetForceReboot());
    // The default warning time is 60 seconds, held in ticks despite the getter's name.
    EXPECT_EQ(60 * kSecond, options.GetRebootWarningTimeSecs());
    EXPECT_EQ(u"admin", options.GetRebootInitiatedBy());
    EXPECT_EQ(u"", options.GetDialogTitleText());
    EXPECT_EQ(4, options.GetPostRebootPowerOption());
    EXPECT_EQ(2, options.GetRebootRequestor());
}

// With a force action, the countdown and extension are cut down to whole minutes and the warning
// to whole seconds, all still in ticks. Traced: a 150 s countdown becomes 2 min and 59 s becomes
// 0; a 210 s extension becomes 3 min; 1.5 s of warning becomes 1 s. A zero or negative extension
// just turns extending off.
TEST(ConvertSafeReboot, ForceActionTimesAreCutToWholeUnits)
{
    struct SCase
    {
        std::int64_t countdown;
        std::int64_t extend;
        std::int64_t warning;
        std::int64_t expectedCountdown;
        bool expectedExtendAllowed;
        std::int64_t expectedExtend; // checked only when extension is allowed
        std::int64_t expectedWarning;
    };
    // The third row adds 9,999,999 ticks to 90 s of warning and expects exactly 90 s, so the extra
    // ticks are dropped, not rounded up.
    const SCase cases[] = {
        {150 * kSecond, 0, 15 * kSecond / 10, 2 * kMinute, false, 0, 1 * kSecond},
        {2 * kMinute, -kMinute, 0, 2 * kMinute, false, 0, 0},
        {59 * kSecond, 210 * kSecond, 90 * kSecond + 9'999'999, 0, true, 3 * kMinute, 90 * kSecond},
        {10 * kMinute, kMinute, 60 * kSecond, 10 * kMinute, true, kMinute, 60 * kSecond},
    };
    for (const auto& c : cases)
    {
        // Fields: allow-cancel, allow-now, extension, countdown, schedule, warning; both flags
        // stay 0 so that only the times vary.
        const ScheduleForceActionOptions force{0, 0, c.extend, c.countdown, nullptr, c.warning};
        const SafeRebootParams params{&force, nullptr, u"Restart", 0, 0, nullptr};
        const auto options = ConvertSafeReboot(params);
        const auto& timeouts = options.GetTimeouts();
        // A force record turns off the log-off inhibition, whatever its times.
        EXPECT_FALSE(timeouts.GetRebootInhibitedUntilUserLogsOutFlag());
        EXPECT_EQ(c.expectedCountdown, timeouts.GetInitialMinutesToReboot()) << c.countdown;
        EXPECT_EQ(c.expectedExtendAllowed, timeouts.GetExtendTimeToRebootAllowedFlag()) << c.extend;
        if (c.expectedExtendAllowed)
        {
            EXPECT_EQ(c.expectedExtend, timeouts.GetExtendRebootIncrementMin()) << c.extend;
        }
        EXPECT_EQ(c.expectedWarning, options.GetRebootWarningTimeSecs()) << c.warning;
        EXPECT_EQ(u"Restart", options.GetDialogTitleText());
    }
}

// A positive extension under one minute truncates to zero minutes, and the converter refuses it
// with an invalid-operation error instead of turning extending off; the -1 min row above shows
// that a negative extension is not refused.
TEST(ConvertSafeReboot, ExtensionShorterThanAMinuteIsRefused)
{
    const ScheduleForceActionOptions force{0, 0, 30 * kSecond, 2 * kMinute, nullptr, 0};
    const SafeRebootParams params{&force, nullptr, nullptr, 0, 0, nullptr};
    auto raised = Raised<CInvalidOperationException>([&] { ConvertSafeReboot(params); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(u"Zero does not extend time to reboot", raised->GetRawMessage());
}

// The schedule record picks the force rule: none gives None, first field 1 gives OnDateTime with
// the value read as the date's ticks, and first field 0 gives AfterTimeSpan with the value as the
// span.
TEST(ConvertSafeReboot, ForceRuleAndCancelFlags)
{
    const CDateTime at(2026, 12, 4, 3, 54, 6);
    const ScheduleActionOptions dated{1, at.Ticks()};
    // A span of 25 minutes, expected back unchanged.
    const ScheduleActionOptions spanned{0, 25 * kMinute};
    struct SCase
    {
        const ScheduleActionOptions* schedule;
        QV_BOOL16 allowCancel;
        QV_BOOL16 allowNow;
        SafeRebootTimeouts::EForceReboot rule;
    };
    const SCase cases[] = {
        {nullptr, 1, 0, SafeRebootTimeouts::EForceReboot::None},
        {&dated, 0, 1, SafeRebootTimeouts::EForceReboot::OnDateTime},
        {&spanned, 2, 2, SafeRebootTimeouts::EForceReboot::AfterTimeSpan}, // only 1 means yes
    };
    for (const auto& c : cases)
    {
        const ScheduleForceActionOptions force{c.allowCancel, c.allowNow, 0, 0, c.schedule, 0};
        const SafeRebootParams params{&force, nullptr, nullptr, 0, 0, nullptr};
        const auto timeouts = ConvertSafeReboot(params).GetTimeouts();
        EXPECT_EQ(c.rule, timeouts.GetForceReboot());
        // allowCancel feeds GetCanCancelReboot and allowNow feeds GetCanCancelTimeout.
        EXPECT_EQ(c.allowCancel == 1, timeouts.GetCanCancelReboot());
        EXPECT_EQ(c.allowNow == 1, timeouts.GetCanCancelTimeout());
        if (c.rule == SafeRebootTimeouts::EForceReboot::OnDateTime)
        {
            // value() throws if no date was stored, so this also proves that the OnDateTime rule
            // carries its date.
            EXPECT_EQ(at, timeouts.GetForceRebootOnDateTime().value());
        }
        if (c.rule == SafeRebootTimeouts::EForceReboot::AfterTimeSpan)
        {
            EXPECT_EQ(25 * kMinute, timeouts.GetForceRebootAfterTimeSpan());
        }
    }
}

// A complete IPackager3 request with every part filled in.
struct SFullRequest
{
    // The request holds only pointers, so every buffer it points at lives in this struct. Members
    // initialise in declaration order, so these arrays must stay above the records that point at
    // them.
    const std::uint8_t key[3] = {1, 2, 3};
    const std::uint8_t iv[2] = {9, 8};
    const std::uint8_t lower[4] = {10, 0, 0, 1};
    // Paired with the 4-byte buffer above, so the binding uses one address of each length, 4 and
    // 16 bytes.
    const std::uint8_t upper[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff};
    // Byte blobs are {count, pointer}; an empty {0, nullptr} blob must convert to an empty vector.
    DsCredential credential{{3, key}, {0, nullptr}, {2, iv}, u"DS1", {2, iv}, {0, nullptr}};
    // The second action carries trigger 5, the top of the accepted 0-5 range, and a patch GUID
    // whose text form is checked below.
    CustomActionSpec actions[2] = {{u"pre.cmd", 0, {}},
                                   {u"post.cmd", 5, {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}}};
    DistributionServerSpec servers[2] = {{u"DS1", u"http://ds1.example:8080/patches"},
                                         {u"DS2", u"https://ds2.example/"}};
    DistributionClientBindingSpec bindings[1] = {{u"DS1", u"DS2", {4, lower}, {16, upper}}};
    CryptoSettingsSpec crypto{u"QVKeys", u"Provider", 24, 0x6610, 1};
    // Default server DS1, error-retry 2, stagger 5, vendor 1, the crypto record, then two servers
    // and one binding, each count placed before its array.
    DistributionServerConfig2 config{u"DS1", 2, 5, 1, &crypto, 2, servers, 1, bindings};
    ScheduleActionOptions tod{0, 2 * CDateTime::TicksPerHour};
    // Extension 2 min, countdown 5 min, warning 30 s; both cancel flags are 1.
    ScheduleForceActionOptions force{1, 1, 2 * kMinute, 5 * kMinute, nullptr, 30 * kSecond};
    // No force record here, so the pre-deployment reboot should come out inhibited until log-off.
    SafeRebootParams pre{nullptr, u"console", nullptr, 1, 1, nullptr};
    // Force record, title and a schedule whose first field is 0.
    SafeRebootParams post{&force, u"console", u"Reboot", 2, 3, &tod};
    // Positional fields: credential count and array, server config, custom-action count and array,
    // an option string, offline and online status handlers, tracking URI, dialog title and
    // caption, task folder, tool folder, pre- and post-deployment reboots, and the switch bits
    // last.
    DeploymentOptions3 options{1,
                               &credential,
                               &config,
                               2,
                               actions,
                               u"/qn",
                               u"off.exe",
                               u"on.exe",
                               u"http://track.example/status",
                               u"Title",
                               nullptr,
                               u"Tasks\\QV",
                               u"/opt/tool",
                               &pre,
                               &post,
                               0x100 | 0x200 | 0x800 | 0x1};
};

// Converts the full request and follows each part to its getter: credential blobs become byte
// vectors, custom actions keep their trigger and patch GUID, server URIs are keyed by name,
// binding addresses come back as text, and the crypto record maps field for field. Error-retry 2
// reads back as 3 and stagger 5 as five minutes, by the rules shown in ServerConfigNumbers.
TEST(ConvertNonCoreOptions, FullRequestReachesEveryField)
{
    const SFullRequest request;
    const auto options = ConvertNonCoreOptions(request.options);

    ASSERT_EQ(1u, options.GetCredentials().size());
    const auto& credential = options.GetCredentials()[0];
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3}), credential.encryptedKey);
    EXPECT_TRUE(credential.encryptedPassword.empty());
    EXPECT_EQ((std::vector<std::uint8_t>{9, 8}), credential.encryptedUserName);
    EXPECT_EQ((std::vector<std::uint8_t>{9, 8}), credential.passwordIV);
    EXPECT_TRUE(credential.userNameIV.empty());
    EXPECT_EQ(u"DS1", credential.id);

    ASSERT_EQ(2u, options.GetCustomActions().size());
    EXPECT_FALSE(options.GetCustomActions()[0].patchId.has_value());
    EXPECT_EQ(u"pre.cmd", options.GetCustomActions()[0].commandString);
    EXPECT_EQ(5, options.GetCustomActions()[1].trigger);
    // The GUID prints as lowercase hexadecimal groups, with its eight trailing bytes split two and
    // six.
    EXPECT_EQ(u"12345678-0001-0002-0304-05060708090a",
              options.GetCustomActions()[1].patchId.value().ToString());

    EXPECT_EQ(u"off.exe", options.GetOfflineStatusHandlerPath());
    EXPECT_EQ(u"on.exe", options.GetOnlineStatusHandlerPath().value());
    EXPECT_EQ(u"http://track.example/status", options.GetOnlineTrackingServiceUri().value().ToString());
    EXPECT_TRUE(options.GetRemoteDialogRequestedFlag());
    // Set because a title was given; the null caption reads back as empty.
    EXPECT_TRUE(options.GetRemoteDialogTextSpecifiedFlag());
    EXPECT_EQ(u"Title", options.GetRemoteDialogTitleText());
    EXPECT_EQ(u"", options.GetRemoteDialogCaptionText());
    EXPECT_EQ(u"Tasks\\QV", options.GetTaskFolderPath());
    EXPECT_EQ(u"/opt/tool", options.GetDeploymentToolFolderPath());
    EXPECT_TRUE(options.GetUseDeploymentToolForPostDeployRelaunchFlag());

    ASSERT_TRUE(options.GetPreDeploymentSafeReboot().has_value());
    EXPECT_TRUE(options.GetPreDeploymentSafeReboot()->GetTimeouts().GetRebootInhibitedUntilUserLogsOutFlag());
    ASSERT_TRUE(options.GetPostDeploymentSafeReboot().has_value());
    EXPECT_EQ(5 * kMinute, options.GetPostDeploymentSafeReboot()->GetTimeouts().GetInitialMinutesToReboot());
    EXPECT_EQ(u"Reboot", options.GetPostDeploymentSafeReboot()->GetDialogTitleText());
    // As in PostDeploymentRebootChoice: with post-deployment parameters and bit 0x200 set, the
    // safe option is 3, the schedule with first field 0 gives schedule option 2, and the external
    // option stays 2.
    EXPECT_EQ(3, options.GetPostDeploySafeRebootOption());
    EXPECT_EQ(2, options.GetPostDeployScheduleRebootOption());
    EXPECT_EQ(2 * CDateTime::TicksPerHour, options.GetPostDeployRebootTod());
    EXPECT_EQ(2, options.GetPostDeployExternalRebootOption());

    ASSERT_EQ(2u, options.GetDistributionServers().size());
    EXPECT_EQ(u"http://ds1.example:8080/patches", options.GetDistributionServers().at(u"DS1").ToString());
    EXPECT_EQ(u"https://ds2.example/", options.GetDistributionServers().at(u"DS2").ToString());
    ASSERT_EQ(1u, options.GetDistributionClientBindings().size());
    const auto& binding = options.GetDistributionClientBindings()[0];
    EXPECT_EQ(u"DS1", binding.primaryServerName);
    EXPECT_EQ(u"DS2", binding.backupServerName);
    EXPECT_EQ(u"10.0.0.1", binding.rangeBegin.ToString());
    EXPECT_EQ(u"2001:db8::ff", binding.rangeEnd.ToString());
    EXPECT_EQ(u"DS1", options.GetDefaultDistributionServerName());
    EXPECT_TRUE(options.GetDownloadFromVendorFlag());
    EXPECT_EQ(3, options.GetDownloadFailedRetryOption());
    EXPECT_EQ(5 * kMinute, options.GetDownloadStartDelayIntervalTicks());
    ASSERT_TRUE(options.GetCryptoSettings().has_value());
    EXPECT_EQ(u"Provider", options.GetCryptoSettings()->GetProvider());
    EXPECT_EQ(u"QVKeys", options.GetCryptoSettings()->GetKeyContainerName());
    EXPECT_EQ(24u, options.GetCryptoSettings()->GetProviderType());
    EXPECT_EQ(0x6610u, options.GetCryptoSettings()->GetEncryptionAlgorithm());
    EXPECT_TRUE(options.GetCryptoSettings()->GetUseMachineKeyset());
}

// Both request versions, value-initialised, convert to the same defaults: a fixed task folder
// path, a one-minute download delay, retry option 0, no dialog text, no online handler, and reboot
// options 2, 2 and 1. These hold when no server config is given; with a config, retry and delay
// come from it, so a stagger of 0 gives no delay at all.
TEST(ConvertNonCoreOptions, EmptyRequestKeepsTheDefaults)
{
    const DeploymentOptions92 options92{};
    const DeploymentOptions93 options93{};
    // The braced list builds an initializer_list of both converted results, so the same checks run
    // on each.
    for (const auto& options : {ConvertNonCoreOptions(options92), ConvertNonCoreOptions(options93)})
    {
        EXPECT_EQ(u"Varnel\\Mendkit\\Deployments", options.GetTaskFolderPath());
        EXPECT_EQ(kMinute, options.GetDownloadStartDelayIntervalTicks());
        EXPECT_EQ(0, options.GetDownloadFailedRetryOption());
        EXPECT_FALSE(options.GetRemoteDialogTextSpecifiedFlag());
        EXPECT_FALSE(options.GetOnlineStatusHandlerPath().has_value());
        EXPECT_EQ(2, options.GetPostDeployExternalRebootOption());
        EXPECT_EQ(2, options.GetPostDeploySafeRebootOption());
        EXPECT_EQ(1, options.GetPostDeployScheduleRebootOption());
    }
}

// Reads the three post-deployment reboot options from the switches and the reboot parameters. In
// these rows, without parameters the safe option stays 2 and 0x400 alone sets external 1, with
// 0x200 added 3, while 0x200 alone leaves 2. With parameters the external option stays 2 and the
// safe option becomes 3 when 0x200 is set, else 1. A schedule whose first field is 1 raises the
// schedule option to 3.
TEST(ConvertNonCoreOptions, PostDeploymentRebootChoice)
{
    const ScheduleActionOptions at{1, CDateTime(2026, 12, 24, 23, 0, 0).Ticks()};
    const SafeRebootParams post{nullptr, nullptr, nullptr, 0, 0, nullptr};
    const SafeRebootParams scheduled{nullptr, nullptr, nullptr, 0, 0, &at};
    struct SCase
    {
        const SafeRebootParams* post;
        std::uint32_t switches;
        std::uint8_t external;
        std::uint8_t safe;
        std::uint8_t schedule;
    };
    const SCase cases[] = {
        {nullptr, 0, 2, 2, 1},     {nullptr, 0x200, 2, 2, 1}, {nullptr, 0x400, 1, 2, 1},
        {nullptr, 0x600, 3, 2, 1}, {&post, 0x400, 2, 1, 1},   {&post, 0x600, 2, 3, 1},
        {&scheduled, 0, 2, 1, 3},
    };
    for (const auto& c : cases)
    {
        DeploymentOptions93 request{};
        // Only the fields under test are set; the rest of the request keeps its value-initialised
        // defaults.
        request.PostDeploymentSafeRebootParams = c.post;
        request.Switches = c.switches;
        const auto options = ConvertNonCoreOptions(request);
        EXPECT_EQ(c.external, options.GetPostDeployExternalRebootOption()) << std::hex << c.switches;
        EXPECT_EQ(c.safe, options.GetPostDeploySafeRebootOption()) << std::hex << c.switches;
        EXPECT_EQ(c.schedule, options.GetPostDeployScheduleRebootOption()) << std::hex << c.switches;
        // The converted safe-reboot object exists exactly when parameters were passed.
        EXPECT_EQ(c.post != nullptr, options.GetPostDeploymentSafeReboot().has_value());
    }
}

// Retry is error-retry plus one, cut to eight bits: 0 gives 1, 255 wraps to 0, and 0x1FE gives
// 0xFF. Stagger becomes that many minutes of delay with no lower bound, so -1 gives minus one
// minute. The vendor flag is set only by 1, so 2 leaves it off.
TEST(ConvertNonCoreOptions, ServerConfigNumbers)
{
    struct SCase
    {
        std::uint32_t errorRetry;
        std::int32_t stagger;
        QV_BOOL16 vendor;
        std::uint8_t retry;
        std::int64_t delay;
        bool vendorFlag;
    };
    const SCase cases[] = {
        {0, 0, 0, 1, 0, false},
        {255, 3, 2, 0, 3 * kMinute, false},
        {0x1FE, -1, 1, 0xFF, -kMinute, true},
    };
    for (const auto& c : cases)
    {
        // The older config record has no crypto field; zero counts with null arrays are accepted.
        const DistributionServerConfig config{u"", c.errorRetry, c.stagger, c.vendor, 0, nullptr, 0, nullptr};
        DeploymentOptions93 request{};
        request.DistributionServerConfig = &config;
        const auto options = ConvertNonCoreOptions(request);
        EXPECT_EQ(c.retry, options.GetDownloadFailedRetryOption()) << c.errorRetry;
        EXPECT_EQ(c.delay, options.GetDownloadStartDelayIntervalTicks()) << c.stagger;
        EXPECT_EQ(c.vendorFlag, options.GetDownloadFromVendorFlag()) << c.vendor;
        EXPECT_EQ(u"", options.GetDefaultDistributionServerName());
    }
}

// Each block feeds one bad part and checks the exception type with its parameter name or message:
// a 5-byte address is a bad length, a null address buffer is a null argument, trigger 6 is outside
// 0-5, an empty crypto provider is refused, an online handler without a tracking URI is refused,
// and a credential count of 2 with no array is a null argument.
TEST(ConvertNonCoreOptions, RefusedRequests)
{
    const std::uint8_t five[5] = {};
    const DistributionClientBindingSpec badLength{u"A", u"B", {5, five}, {4, five}};
    const DistributionClientBindingSpec nullBytes{u"A", u"B", {4, five}, {4, nullptr}};
    const DistributionServerConfig badLengthConfig{nullptr, 0, 0, 0, 0, nullptr, 1, &badLength};
    const DistributionServerConfig nullBytesConfig{nullptr, 0, 0, 0, 0, nullptr, 1, &nullBytes};
    const CustomActionSpec trigger6{u"x", 6, {}};
    const CryptoSettingsSpec noProvider{u"QVKeys", u"", 1, 1, 0};
    const DistributionServerConfig2 noProviderConfig{nullptr, 0, 0, 0, &noProvider, 0, nullptr, 0, nullptr};

    {
        DeploymentOptions93 request{};
        request.DistributionServerConfig = &badLengthConfig;
        auto raised = Raised<QVCore::CArgumentException>([&] { ConvertNonCoreOptions(request); });
        ASSERT_TRUE(raised);
        EXPECT_EQ(u"address", raised->GetParamName());
        EXPECT_EQ(u"Invalid address length", raised->GetRawMessage());
    }
    {
        DeploymentOptions93 request{};
        request.DistributionServerConfig = &nullBytesConfig;
        auto raised = Raised<QVCore::CArgumentNullException>([&] { ConvertNonCoreOptions(request); });
        ASSERT_TRUE(raised);
        EXPECT_EQ(u"address", raised->GetParamName());
    }
    {
        DeploymentOptions93 request{};
        request.CustomActionsCount = 1;
        request.CustomActions = &trigger6;
        auto raised = Raised<CInvalidOperationException>([&] { ConvertNonCoreOptions(request); });
        ASSERT_TRUE(raised);
        EXPECT_EQ(u"Trigger value out of expected range of 0-5, found 6", raised->GetRawMessage());
    }
    {
        // The crypto check is reached through the DeploymentOptions2 version, which also carries a
        // DistributionServerConfig2.
        DeploymentOptions2 request{};
        request.DistributionServerConfig = &noProviderConfig;
        auto raised = Raised<QVCore::CArgumentException>([&] { ConvertNonCoreOptions(request); });
        ASSERT_TRUE(raised);
        EXPECT_EQ(u"provider", raised->GetParamName());
    }
    {
        DeploymentOptions93 request{};
        request.OnlineStatusHandlerPath = u"on.exe";
        auto raised = Raised<CInvalidOperationException>([&] { ConvertNonCoreOptions(request); });
        ASSERT_TRUE(raised);
        EXPECT_EQ(u"Online status handler and online tracking service must be set or not set together",
                  raised->GetRawMessage());
    }
    {
        DeploymentOptions93 request{};
        request.DsCredentialsCount = 2;
        auto raised = Raised<QVCore::CArgumentNullException>([&] { ConvertNonCoreOptions(request); });
        ASSERT_TRUE(raised);
        EXPECT_EQ(u"DsCredentials", raised->GetParamName());
    }
}

// Builds a specifier whose GUID differs only in Data1, so sorting and duplicate removal can be
// followed by that one number; the last field is 0.
PatchSpecifier Spec(std::uint32_t data1, std::uint16_t region)
{
    return {{data1, 0x1111, 0x2222, {0x80, 1, 2, 3, 4, 5, 6, 7}}, region, 0};
}

// Collects Data1 of each specifier in list order, so a whole list's order can be compared at once.
std::vector<std::uint32_t> Data1(const std::vector<PatchSpecifier>& patches)
{
    std::vector<std::uint32_t> keys;
    for (const auto& patch : patches)
    {
        keys.push_back(patch.Key.Data1);
    }
    return keys;
}

// The machine, instance and prerequisite lists each come out sorted by key. patchInfos then lists
// every kept patch once, in this order: machine patches, then instance patches with their instance
// name, then each group's prerequisites followed by its target.
TEST(ConvertManifest, MachineInstanceAndGroupPatchesAreSortedAndDeduplicated)
{
    // Patch 2 twice for the machine with different status IDs and overrides: the first stays.
    const PatchToDeploy machine[] = {
        {Spec(2, 1033), 20, u"first.exe"}, {Spec(1, 1033), 10, nullptr}, {Spec(2, 1033), 21, u"second.exe"}};
    const PatchToDeploy sql[] = {{Spec(4, 1033), 40, nullptr}, {Spec(3, 1033), 30, nullptr}};
    const InstancePatchesToDeploy instances[] = {{u"SQL01", 2, sql}};
    const PatchToDeploy prerequisites[] = {{Spec(6, 1033), 60, u"pre.exe"}, {Spec(5, 1033), 50, nullptr}};
    const GroupPatchToDeploy groups[] = {{{Spec(7, 1033), 70, nullptr}, 2, prerequisites}};
    // Each count comes before its array: three machine patches, one instance record, one group.
    const PackageManifest4 request{u"HOST", 9, 3, machine, 1, instances, 1, groups};

    const auto converted = ConvertManifest(request);
    const auto& manifest = converted.manifest;
    EXPECT_EQ(u"HOST", manifest.GetMachineName());
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2}), Data1(manifest.GetPatches()));
    ASSERT_EQ(1u, manifest.GetProductInstancePatches().size());
    EXPECT_EQ(u"SQL01", manifest.GetProductInstancePatches()[0].GetInstanceName());
    EXPECT_EQ((std::vector<std::uint32_t>{3, 4}),
              Data1(manifest.GetProductInstancePatches()[0].GetPatches()));
    ASSERT_EQ(1u, manifest.GetPatchGroups().size());
    EXPECT_EQ(7u, manifest.GetPatchGroups()[0].target.Key.Data1);
    EXPECT_EQ((std::vector<std::uint32_t>{5, 6}), Data1(manifest.GetPatchGroups()[0].prerequisites));

    struct SInfo
    {
        std::uint32_t key;
        std::optional<std::u16string> instance;
        std::optional<std::u16string> override;
        std::int64_t status;
    };
    // Prerequisites carry their group's status ID and their own override.
    const SInfo expected[] = {
        {1, std::nullopt, std::nullopt, 10}, {2, std::nullopt, u"first.exe", 20},
        {3, u"SQL01", std::nullopt, 30},     {4, u"SQL01", std::nullopt, 40},
        {5, std::nullopt, std::nullopt, 70}, {6, std::nullopt, u"pre.exe", 70},
        {7, std::nullopt, std::nullopt, 70},
    };
    ASSERT_EQ(std::size(expected), converted.patchInfos.size());
    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        const auto& info = converted.patchInfos[i];
        EXPECT_EQ(expected[i].key, info.specifier.Key.Data1) << i;
        EXPECT_EQ(expected[i].instance, info.instanceName) << i;
        EXPECT_EQ(expected[i].override, info.fileNameOverride) << i;
        EXPECT_EQ(expected[i].status, info.statusId) << i;
    }
}

// The older PackageManifest record has no group fields, so conversion gives an empty group list
// but still one patch info per machine patch; zero instances with a null array pass.
TEST(ConvertManifest, EarlierInterfacesHaveNoGroups)
{
    const PatchToDeploy machine[] = {{Spec(1, 1033), 10, nullptr}};
    const PackageManifest request{u"HOST", 1, 1, machine, 0, nullptr};
    const auto converted = ConvertManifest(request);
    EXPECT_TRUE(converted.manifest.GetPatchGroups().empty());
    EXPECT_EQ(1u, converted.patchInfos.size());
}

// A null or empty machine name and a null instance name are refused as bad arguments; a null array
// with a non-zero count is refused as a null argument naming that array field.
TEST(ConvertManifest, RefusedRecords)
{
    const PatchToDeploy patch{Spec(1, 1033), 10, nullptr};
    const InstancePatchesToDeploy nullInstance[] = {{nullptr, 1, &patch}};
    const InstancePatchesToDeploy nullPatches[] = {{u"SQL01", 3, nullptr}};
    const GroupPatchToDeploy nullPrerequisites[] = {{patch, 2, nullptr}};
    struct SCase
    {
        const char* what;
        PackageManifest4 request;
        bool nullArgument;
        const char16_t* parameter;
    };
    const SCase cases[] = {
        {"null machine name", {nullptr, 1, 1, &patch, 0, nullptr, 0, nullptr}, false, u"machineName"},
        {"empty machine name", {u"", 1, 1, &patch, 0, nullptr, 0, nullptr}, false, u"machineName"},
        {"null instance name", {u"HOST", 1, 0, nullptr, 1, nullInstance, 0, nullptr}, false, u"instanceName"},
        {"null machine patches", {u"HOST", 1, 2, nullptr, 0, nullptr, 0, nullptr}, true, u"PatchesToDeploy"},
        {"null instances", {u"HOST", 1, 0, nullptr, 1, nullptr, 0, nullptr}, true, u"InstancePatches"},
        {"null instance patches", {u"HOST", 1, 0, nullptr, 1, nullPatches, 0, nullptr}, true, u"Patches"},
        {"null groups", {u"HOST", 1, 0, nullptr, 0, nullptr, 1, nullptr}, true, u"GroupPatchesToDeploy"},
        {"null prerequisites",
         {u"HOST", 1, 0, nullptr, 0, nullptr, 1, nullPrerequisites},
         true,
         u"Prerequisites"},
    };
    for (const auto& c : cases)
    {
        // The two exception types are checked in separate branches, so each row states which one
        // it expects.
        if (c.nullArgument)
        {
            auto raised = Raised<QVCore::CArgumentNullException>([&] { ConvertManifest(c.request); });
            ASSERT_TRUE(raised) << c.what;
            EXPECT_EQ(c.parameter, raised->GetParamName()) << c.what;
        }
        else
        {
            auto raised = Raised<QVCore::CArgumentException>([&] { ConvertManifest(c.request); });
            ASSERT_TRUE(raised) << c.what;
            EXPECT_EQ(c.parameter, raised->GetParamName()) << c.what;
        }
    }
}

} // namespace

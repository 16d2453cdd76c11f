/*
 * Checks the tick and number formatting in PartValues and the XML that the core and non-core
 * deployment options writers produce. Options come from their builders. The default and fully set
 * cases are compared as whole documents. Where only one attribute group changes, the text is
 * searched for a fragment instead: the scheduled-reboot attribute picked by the schedule option,
 * and the fixed switches written for an inhibited reboot. Durations are CDateTime ticks, and
 * partial units are truncated.
 */
#include "QVDeployment/PackageBuilder/OptionsParts.h"
#include "QVDeployment/PackageBuilder/PartValues.h"

#include "QVCore/CDateTime.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using namespace QVDeployment;
using QVCore::CDateTime;

constexpr const char* kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

std::string Text(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

QVCore::CGuid Guid(const char16_t* text)
{
    return QVCore::CGuid::Parse(text);
}

QVNet::CIPAddress Address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    const std::uint8_t bytes[] = {a, b, c, d};
    return QVNet::CIPAddress(bytes, sizeof bytes);
}

TEST(PartValuesTests, DurationsAndTimesOfDay)
{
    // 26 h 5 min 7 s: hours wrap at 24 and nothing is padded.
    EXPECT_EQ(PartValues::ToTimeOfDay(26 * CDateTime::TicksPerHour + 5 * CDateTime::TicksPerMinute +
                                      7 * CDateTime::TicksPerSecond),
              u"2:5:7");
    // 9,999,999 extra ticks stay below one second, so the seconds remain 59.
    EXPECT_EQ(PartValues::ToTimeOfDay(23 * CDateTime::TicksPerHour + 59 * CDateTime::TicksPerMinute +
                                      59 * CDateTime::TicksPerSecond + 9'999'999),
              u"23:59:59");
    // Minutes and seconds truncate a partial unit.
    EXPECT_EQ(PartValues::ToWholeMinutes(3 * CDateTime::TicksPerMinute - 1), 2);
    EXPECT_EQ(PartValues::ToWholeMinutes(90 * CDateTime::TicksPerMinute), 90);
    // The 5 extra ticks are dropped, leaving 61.
    EXPECT_EQ(PartValues::ToWholeSeconds(61 * CDateTime::TicksPerSecond + 5), 61);
    // ToDecimal keeps the sign.
    EXPECT_EQ(PartValues::ToDecimal(-42), u"-42");
}

TEST(OptionsPartsTests, CoreOptionsWriteEveryFlagInOrder)
{
    // With default options every flag is false, and additionalMsiOptions is still written, empty.
    // The attributes follow a fixed order whatever the builder calls.
    EXPECT_EQ(
        Text(WriteCoreDeploymentOptionsPart(CCoreDeploymentOptions())),
        std::string(kDeclaration) +
            R"(<coreDeploymentOptions><simpleCoreOptions backupFilesFlag="false" removeTempFilesFlag="false" )"
            R"(quietModeFlag="false" shutdownExchangeFlag="false" shutdownSqlFlag="false" )"
            R"(shutdownIISFlag="false" uninstallModeFlag="false" patchAllSqlInstancesFlag="false" )"
            R"(additionalMsiOptions=""/></coreDeploymentOptions>)");

    // The MSI options text holds a quote, an ampersand and angle brackets, each of which must be
    // escaped in the attribute.
    CCoreDeploymentOptions options = CCoreDeploymentOptions::Builder()
                                         .SetBackupFilesFlag(true)
                                         .SetShutdownSqlFlag(true)
                                         .SetUninstallModeFlag(true)
                                         .SetAdditionalMsiOptions(u"REBOOT=\"R\" & <x>")
                                         .Build();
    EXPECT_EQ(
        Text(WriteCoreDeploymentOptionsPart(options)),
        std::string(kDeclaration) +
            R"(<coreDeploymentOptions><simpleCoreOptions backupFilesFlag="true" removeTempFilesFlag="false" )"
            R"(quietModeFlag="false" shutdownExchangeFlag="false" shutdownSqlFlag="true" )"
            R"(shutdownIISFlag="false" uninstallModeFlag="true" patchAllSqlInstancesFlag="false" )"
            R"(additionalMsiOptions="REBOOT=&quot;R&quot; &amp; &lt;x&gt;"/></coreDeploymentOptions>)");
}

TEST(OptionsPartsTests, DefaultNonCoreOptionsHaveEmptyCollectionsAndNoOptionalElements)
{
    // The default builder supplies taskFolderPath, the reboot options 2, 1 and 2, and the tick
    // values shown. No credentials or cryptoSetting element is written, while customActions,
    // distributionServers, distributionClientBindings and both safe-reboot elements are written
    // empty.
    EXPECT_EQ(
        Text(WriteNonCoreDeploymentOptionsPart(CNonCoreDeploymentOptions::Builder().Build())),
        std::string(kDeclaration) +
            R"(<nonCoreDeploymentOptions><simpleNonCoreOptions offlineStatusHandlerPath="" )"
            R"(postDeploySafeRebootOption="2" postDeployScheduleRebootOption="1" )"
            R"(postDeployExternalRebootOption="2" remoteDialogRequestedFlag="false" )"
            R"(taskFolderPath="Varnel\Mendkit\Deployments" defaultDistributionServerName="" )"
            R"(downloadFromVendorFlag="false" downloadStartDelayIntervalTicks="600000000" )"
            R"(downloadFailedRetryOption="0" vendorPatchFileAgeBeforeDelete="155520000000000" )"
            R"(UseDeploymentToolForPostDeployRelaunchFlag="false"/>)"
            R"(<compositeNonCoreOptions><customActions/><distributionServers/><distributionClientBindings/>)"
            R"(<postDeploymentSafeReboot/><preDeploymentSafeReboot/></compositeNonCoreOptions>)"
            R"(</nonCoreDeploymentOptions>)");
}

TEST(OptionsPartsTests, FullNonCoreOptions)
{
    // ForceRebootAfterTimeSpan is 90 minutes plus one tick, written as
    // forceRebootAfterTimeSpan="90" because whole minutes truncate.
    SafeRebootTimeouts countdown = SafeRebootTimeouts::Builder()
                                       .SetCanCancelTimeoutFlag(true)
                                       .SetInitialMinutesToReboot(15)
                                       .SetExtendRebootIncrementMinutes(5)
                                       .SetForceRebootAfterTimeSpan(90 * CDateTime::TicksPerMinute + 1)
                                       .Build();
    SafeRebootOptions pre = SafeRebootOptions::Builder()
                                .SetTimeouts(countdown)
                                .SetRebootInitiatedBy(u"Ops")
                                .SetPostRebootPowerOption(1)
                                .SetRebootWarningTimeSecs(45)
                                .SetRebootRequestor(3)
                                .Build();
    // Only these two are set. The written post params show the defaults for the rest:
    // initialMinutesToReboot 2, rebootWarningTimeSecs 60, rebootRequestor 0, postRebootPowerOption
    // 0.
    SafeRebootTimeouts onDate = SafeRebootTimeouts::Builder()
                                    .SetExtendTimeToRebootAllowedFlag(false)
                                    .SetForceRebootAtDateTime(CDateTime(2030, 1, 2, 3, 4, 5))
                                    .Build();
    SafeRebootOptions post =
        SafeRebootOptions::Builder().SetTimeouts(onDate).SetDialogTitleText(u"T").Build();

    // Credentials are {key, user name, user name IV, password, password IV, id}, written as
    // base64: {1,2,3} is "AQID", {4} is "BA==", {5,6} is "BQY=" and {7} is "Bw==". The all-empty
    // credential writes empty attributes and no id. A custom action with no patch id writes no
    // patchId. The servers are added b then a, yet the part lists a first.
    CNonCoreDeploymentOptions options =
        CNonCoreDeploymentOptions::Builder()
            .AddCredential({{1, 2, 3}, {4}, {}, {5, 6}, {7}, u"srv1"})
            .AddCredential({{}, {}, {}, {}, {}, u""})
            .SetCryptoSettings(CCryptoSettings(u"Prov", u"Keys", 24, 26128, true))
            .AddCustomAction({2, Guid(u"11111111-2222-3333-4444-555555555555"), u"run.cmd"})
            .AddCustomAction({0, std::nullopt, u"all.cmd"})
            .AddDistributionServer(u"b", QVCore::CUri(u"http://b.example/x"))
            .AddDistributionServer(u"a", QVCore::CUri(u"http://a.example/"))
            .AddDistributionClientBinding({u"a", u"b", Address(10, 0, 0, 1), Address(10, 0, 0, 9)})
            .SetOfflineStatusHandlerPath(u"off.exe")
            .SetOnlineStatusHandlerPath(u"on.exe")
            .SetOnlineTrackingServiceUri(QVCore::CUri(u"https://track.example/s"))
            .SetRemoteDialogRequestedFlag(true)
            .SetRemoteDialogTextSpecifiedFlag(true)
            .SetRemoteDialogTitleText(u"Title")
            .SetRemoteDialogCaptionText(u"Caption")
            .SetTaskFolderPath(u"")
            .SetPreDeploymentSafeRebootParams(pre)
            .SetPostDeploymentSafeRebootParams(post)
            .SetPostDeploySafeRebootOption(1)
            .SetPostDeployScheduleRebootParams(5 * CDateTime::TicksPerHour + 7 * CDateTime::TicksPerSecond)
            .SetDefaultDistributionServerName(u"a")
            .SetDownloadFromVendorFlag(true)
            .SetDownloadFailedRetryOption(3)
            .SetDownloadStartDelayIntervalTicks(123)
            .SetDeploymentToolFolderPath(u"C:\\Tools")
            .SetUseDeploymentToolForPostDeployRelaunchFlag(true)
            .Build();

    // The empty task folder path removes taskFolderPath, which the default writes. The schedule of
    // 5 h 7 s becomes postDeployRebootTod="5:0:7" in place of postDeployScheduleRebootOption.
    // cryptoSetting writes keyContainerName before provider, the reverse of the constructor
    // arguments. The post-deployment reboot comes before the pre-deployment one.
    EXPECT_EQ(
        Text(WriteNonCoreDeploymentOptionsPart(options)),
        std::string(kDeclaration) +
            R"(<nonCoreDeploymentOptions><simpleNonCoreOptions offlineStatusHandlerPath="off.exe" )"
            R"(onlineStatusHandlerPath="on.exe" onlineTrackingServiceUri="https://track.example/s" )"
            R"(postDeploySafeRebootOption="1" postDeployRebootTod="5:0:7" postDeployExternalRebootOption="2" )"
            R"(remoteDialogRequestedFlag="true" remoteDialogTextSpecifiedFlag="true" remoteDialogTitleText="Title" )"
            R"(remoteDialogCaptionText="Caption" defaultDistributionServerName="a" downloadFromVendorFlag="true" )"
            R"(downloadStartDelayIntervalTicks="123" downloadFailedRetryOption="3" )"
            R"(vendorPatchFileAgeBeforeDelete="155520000000000" deploymentToolFolderPath="C:\Tools" )"
            R"(UseDeploymentToolForPostDeployRelaunchFlag="true"/>)"
            R"(<compositeNonCoreOptions><credentials>)"
            R"(<credential encryptedKey="AQID" encryptedUserName="BA==" userNameIV="" encryptedPassword="BQY=" )"
            R"(passwordIV="Bw==" id="srv1"/>)"
            R"(<credential encryptedKey="" encryptedUserName="" userNameIV="" encryptedPassword="" passwordIV=""/>)"
            R"(</credentials>)"
            R"(<cryptoSetting keyContainerName="Keys" provider="Prov" providerType="24" encryptionAlgorithm="26128" )"
            R"(machineKeyset="true"/>)"
            R"(<customActions><customAction trigger="2" patchId="11111111-2222-3333-4444-555555555555" )"
            R"(commandString="run.cmd"/><customAction trigger="0" commandString="all.cmd"/></customActions>)"
            R"(<distributionServers><distroServer serverName="a" uri="http://a.example/"/>)"
            R"(<distroServer serverName="b" uri="http://b.example/x"/></distributionServers>)"
            R"(<distributionClientBindings><distroClientBinding primaryDistroServerName="a" )"
            R"(backupDistroServerName="b" ipAddressRangeBegin="10.0.0.1" ipAddressRangeEnd="10.0.0.9"/>)"
            R"(</distributionClientBindings>)"
            R"(<postDeploymentSafeReboot><params postRebootPowerOption="0" rebootInitiatedBy="" )"
            R"(rebootWarningTimeSecs="60" rebootRequestor="0" dialogTitleText="T" )"
            R"(rebootInhibitedUntilUserLogsOutFlag="false" canCancelTimeout="false" canCancelReboot="false" )"
            R"(initialMinutesToReboot="2" extendTimeToRebootAllowedFlag="false" )"
            R"(forceRebootOnDateTime="2030-01-02T03:04:05.0000000"/></postDeploymentSafeReboot>)"
            R"(<preDeploymentSafeReboot><params postRebootPowerOption="1" rebootInitiatedBy="Ops" )"
            R"(rebootWarningTimeSecs="45" rebootRequestor="3" rebootInhibitedUntilUserLogsOutFlag="false" )"
            R"(canCancelTimeout="true" canCancelReboot="false" initialMinutesToReboot="15" )"
            R"(extendTimeToRebootAllowedFlag="true" extendRebootIncrementMin="5" forceRebootAfterTimeSpan="90"/>)"
            R"(</preDeploymentSafeReboot></compositeNonCoreOptions></nonCoreDeploymentOptions>)");
}

// Which of the three scheduled-reboot attributes appears, for each schedule option.
TEST(OptionsPartsTests, ScheduledRebootAttributeFollowsTheOption)
{
    struct Case
    {
        const char* name;
        std::function<void(CNonCoreDeploymentOptions::Builder&)> set;
        std::string expected;
    };
    // Each case either sets the schedule through the builder or leaves the default. The search
    // pins the attribute between postDeploySafeRebootOption and postDeployExternalRebootOption, so
    // exactly the expected one of the three appears there. A date-time is written with seven
    // fractional digits.
    const Case cases[] = {
        {"immediately", [](auto&) {}, R"(postDeployScheduleRebootOption="1")"},
        {"time of day",
         [](auto& b) {
             // 23:59 with no seconds writes "23:59:0", unpadded.
             b.SetPostDeployScheduleRebootParams(23 * CDateTime::TicksPerHour +
                                                 59 * CDateTime::TicksPerMinute);
         },
         R"(postDeployRebootTod="23:59:0")"},
        {"date-time", [](auto& b) { b.SetPostDeployScheduleRebootParams(CDateTime(2031, 12, 31, 22, 0, 1)); },
         R"(postDeployRebootDateTime="2031-12-31T22:00:01.0000000")"},
    };
    for (const Case& c : cases)
    {
        CNonCoreDeploymentOptions::Builder builder;
        c.set(builder);
        const std::string text = Text(WriteNonCoreDeploymentOptionsPart(builder.Build()));
        EXPECT_NE(text.find(R"(postDeploySafeRebootOption="2" )" + c.expected +
                            R"( postDeployExternalRebootOption)"),
                  std::string::npos)
            << c.name << ": " << text;
    }
}

// An inhibited reboot spells out the three countdown switches as false and nothing else: eight
// attributes, nine with a dialog title.
TEST(OptionsPartsTests, InhibitedRebootWritesFixedSwitches)
{
    // Checks the text with and without a dialog title, which sits between rebootRequestor and the
    // inhibited flag.
    for (const bool withTitle : {false, true})
    {
        SafeRebootTimeouts inhibited =
            SafeRebootTimeouts::Builder().SetRebootInhibitedUntilUserLogsOutFlag(true).Build();
        SafeRebootOptions::Builder reboot;
        reboot.SetTimeouts(inhibited).SetRebootInitiatedBy(u"me").SetRebootWarningTimeSecs(10);
        if (withTitle)
        {
            reboot.SetDialogTitleText(u"Restart");
        }
        const std::string text = Text(WriteNonCoreDeploymentOptionsPart(
            CNonCoreDeploymentOptions::Builder().SetPreDeploymentSafeRebootParams(reboot.Build()).Build()));
        // After the inhibited flag come only the three switches, fixed at false. No minute counts
        // or force-reboot attributes follow, though the timeouts builder may hold defaults for
        // them.
        const std::string expected =
            std::string(
                R"(<preDeploymentSafeReboot><params postRebootPowerOption="0" rebootInitiatedBy="me" )"
                R"(rebootWarningTimeSecs="10" rebootRequestor="0" )") +
            (withTitle ? R"(dialogTitleText="Restart" )" : "") +
            R"(rebootInhibitedUntilUserLogsOutFlag="true" extendTimeToRebootAllowedFlag="false" )"
            R"(canCancelTimeout="false" canCancelReboot="false"/></preDeploymentSafeReboot>)";
        EXPECT_NE(text.find(expected), std::string::npos) << text;
    }
}

} // namespace

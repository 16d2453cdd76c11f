#include "QVCore/CString.h"
#include "QVPackager/CParameterTracing.h"
#include "QVPackager/MaskedUri.h"
#include "support/CMemoryTraceListener.h"
#include "support/SkipOnWindows.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/utsname.h>
#endif

#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

using namespace QVCore::Diagnostics;
using QVPackager::CParameterTracing;
using QVTest::CTraceCapture;

namespace
{

constexpr const char* kKey1 = "00000001-1111-2222-8001-020304050607";
constexpr const char* kKey2 = "00000002-1111-2222-8001-020304050607";

PatchSpecifier Spec(std::uint32_t data1, std::uint16_t region)
{
    return {{data1, 0x1111, 0x2222, {0x80, 1, 2, 3, 4, 5, 6, 7}}, region, 0};
}

std::vector<std::string> Lines(std::initializer_list<std::string> lines)
{
    return lines;
}

TEST(MaskUriPassword, OnlyThePasswordOfTheUserInformationIsMasked)
{
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"https://user:secret@host:8443/path?q=1", u"https://user:********@host:8443/path?q=1"},
        {u"http://user:p@ss@host/", u"http://user:********@host/"},
        {u"http://user:@host/", u"http://user:********@host/"},
        {u"http://user@host/a:b@c", u"http://user@host/a:b@c"},
        {u"http://host:80/path", u"http://host:80/path"},
        {u"host/path:x@y", u"host/path:x@y"},
        {u"", u""},
    };
    for (const auto& [uri, masked] : cases)
    {
        EXPECT_EQ(std::u16string(masked), QVPackager::MaskUriPassword(uri))
            << QVCore::CString::ToMultiByte(uri);
    }
}

TEST(CParameterTracing, PreambleNamesProgramLibraryVersionsSystemAndDirectory)
{
    QV_SKIP_ON_WINDOWS("the expected program path and system release are read from /proc/self/exe and uname");
#ifndef _WIN32
    // Linked into this test program, the packager's image is the program itself.
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    char version[32];
    std::snprintf(version, sizeof version, "%d.%d.%d.%d", QV_VERSION_MAJOR, QV_VERSION_MINOR,
                  QV_VERSION_BUILD, QV_VERSION_REVISION);
    utsname system{};
    ASSERT_EQ(0, uname(&system));
    const std::regex os(R"(OS version \d+\.\d+\.\d+, service pack '')");

    CTraceCapture capture(CTraceSource::Packager, SourceLevels::Information);
    CParameterTracing::TraceLogPreamble();
    const auto messages = capture.Messages();
    ASSERT_EQ(7u, messages.size());
    EXPECT_EQ(std::string(71, '*'), messages[0]);
    EXPECT_EQ("                                Trace started", messages[1]);
    EXPECT_EQ(messages[0], messages[2]);
    EXPECT_EQ("Module '" + program + "', version '" + version + "', has loaded the packager.", messages[3]);
    EXPECT_EQ("'" + program + "' loaded, version: " + version + ".", messages[4]);
    EXPECT_TRUE(std::regex_match(messages[5], os)) << messages[5];
    EXPECT_EQ(0u, std::string(system.release).rfind(messages[5].substr(11, messages[5].find(',') - 11), 0))
        << messages[5] << " / " << system.release;
    EXPECT_EQ("Current directory = '" + std::filesystem::current_path().string() + "'.", messages[6]);
    for (const auto& entry : capture.Listener().Entries())
    {
        EXPECT_EQ(u"QVPackager::CParameterTracing::TraceLogPreamble", entry.record.function);
        EXPECT_EQ(TraceEventType::Information, entry.eventType);
    }
#endif
}

TEST(CParameterTracing, PreambleBelowInformationWritesNothing)
{
    CTraceCapture capture(CTraceSource::Packager, SourceLevels::Warning);
    CParameterTracing::TraceLogPreamble();
    EXPECT_TRUE(capture.Messages().empty());
}

TEST(CParameterTracing, InitializeDumpListsEveryFieldThenThePatches)
{
    const char16_t* files[] = {u"/data/custom1.xml", nullptr};
    const PatchSpecifier patches[] = {Spec(1, 1033), Spec(2, 0)};
    InitializeParameters parameters{};
    parameters.TraceLevel = 0x1F;
    parameters.TraceLogMaxFileCount = 5;
    parameters.TraceLogMaxSize = 1048576;
    parameters.CatalogPath = u"/data/catalog.zip";
    parameters.CustomFilesCount = 2;
    parameters.CustomFiles = files;
    parameters.DeploymentId = {0xAABBCCDDu, 0xEEFF, 0x0011, {0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}};
    parameters.PatchesToLoadCount = 2;
    parameters.PatchesToLoad = patches;
    parameters.SupportFilesPath = u"/data/support";
    parameters.VerifyListOfSupportFiles = 2;

    CTraceCapture capture(CTraceSource::Packager, SourceLevels::Verbose);
    CParameterTracing::TraceRawParams(parameters);
    const std::vector<std::string> expected = {
        "*** Packager Initialization ***",
        "TraceLevel = 0x1f",
        "TraceLogPath = <null>",
        "TraceLogMaxFileCount = 5",
        "TraceLogMaxSize = 1048576",
        "CatalogPath = /data/catalog.zip",
        "Count of CustomFiles = 2",
        "\tCustom file = /data/custom1.xml",
        "\tCustom file = <null>",
        "DeploymentId = aabbccdd-eeff-0011-2233-445566778899",
        "Count of PatchesToLoad = 2",
        "VendorPatchesPath = <null>",
        "SupportFilesPath = /data/support",
        "VerifyListOfSupportFiles = True",
        std::string("\tPatch to load = ") + kKey1 + " region 1033",
        std::string("\tPatch to load = ") + kKey2 + " region 0",
    };
    EXPECT_EQ(expected, capture.Messages());
    for (const auto& entry : capture.Listener().Entries())
    {
        EXPECT_EQ(u"QVPackager::CParameterTracing::TraceRawParams", entry.record.function);
        EXPECT_EQ(TraceEventType::Verbose, entry.eventType);
    }
}

// A request that fills every record of IPackager4, passwords in both addresses.
struct SFullRequest
{
    PatchToDeploy machine[1] = {{Spec(1, 1033), -5, u"over.exe"}};
    PatchToDeploy instancePatches[1] = {{Spec(2, 1031), 7, nullptr}};
    InstancePatchesToDeploy instances[1] = {{u"SQL01", 1, instancePatches}};
    PatchToDeploy prerequisites[1] = {{Spec(2, 1033), 8, nullptr}};
    GroupPatchToDeploy groups[1] = {{{Spec(1, 1033), 9, nullptr}, 1, prerequisites}};
    PackageManifest4 manifest{u"HOST", -3, 1, machine, 1, instances, 1, groups};

    std::uint8_t userName[3] = {1, 2, 3};
    DsCredential credentials[2] = {{{}, {}, {3, userName}, u"DS1", {}, {}}, {{}, {}, {}, nullptr, {}, {}}};
    CryptoSettingsSpec crypto{u"Keys", u"Provider", 24, 0x6610, 1};
    DistributionServerSpec servers[1] = {{u"DS1", u"https://admin:hunter2@ds1.example/share"}};
    std::uint8_t lower[4] = {192, 0, 2, 1};
    std::uint8_t upper[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    DistributionClientBindingSpec bindings[1] = {{u"DS1", nullptr, {4, lower}, {16, upper}}};
    DistributionServerConfig2 config{u"DS1", 3, 15, 1, &crypto, 1, servers, 1, bindings};
    CustomActionSpec actions[1] = {{u"run.cmd", 4, Spec(1, 0).Key}};
    ScheduleActionOptions forceAt{1, 638000000000000000};
    ScheduleForceActionOptions force{1, 0, 6000000000, 18000000000, &forceAt, 300000000};
    SafeRebootParams pre{&force, u"Admin", u"Title", 2, 1, nullptr};
    ScheduleActionOptions at{0, 12000000000};
    SafeRebootParams post{nullptr, nullptr, nullptr, 0, 3, &at};
    DeploymentOptions3 options{2,        credentials, &config,
                               1,        actions,     u"/qn",
                               u"off",   u"on",       u"https://u:pw@track.example/svc",
                               u"Title", u"Caption",  u"\\Tasks",
                               u"/tool", &pre,        &post,
                               0x905};
};

TEST(CParameterTracing, RequestDumpOfIPackager4)
{
    const SFullRequest request;
    CTraceCapture capture(CTraceSource::Packager, SourceLevels::Verbose);
    CParameterTracing::TraceRawParams(request.manifest, u"/out/host.pkg", request.options);
    const std::vector<std::string> expected = {
        "*** Package Manifest ***",
        "MachineName = HOST",
        "MachineId = -3",
        "Count of PatchesToDeploy = 1",
        std::string("\tPatch to deploy = ") + kKey1 + " region 1033, status ID = -5, override = over.exe",
        "Count of InstancePatches = 1",
        "\tInstance name = SQL01",
        "\tCount of patches = 1",
        std::string("\t\tInstance patch to deploy = ") + kKey2 +
            " region 1031, status ID = 7, override = <null>",
        "Count of GroupPatchesToDeploy = 1",
        std::string("\tTarget patch to deploy = ") + kKey1 + " region 1033, status ID = 9, override = <null>",
        "\tCount of Prerequisite patches for Target patch= 1",
        std::string("\tPrerequisite Patch to deploy = ") + kKey2 +
            " region 1033, status ID = 8, override = <null>",
        "*** Deployment Options ***",
        "*** Encrypted credentials ***",
        "Distribution Server Name = DS1, Credentials supplied",
        "*** Encrypted credentials ***",
        "Distribution Server Name = Credential not supplied, Credentials not supplied",
        "*** Distribution Server Configuration ***",
        "Default distro server = DS1",
        "ErrorRetry = 3",
        "StaggerStartMinutes = 15",
        "UseVendorSiteAsBackup = true",
        "*** Crypto Settings ***",
        "Provider = Provider",
        "ProviderType = 24",
        "EncryptionAlgorithm = 26128",
        "KeyContainerName = Keys",
        "UseMachineKeyset = true",
        "Count of DistributionServers = 1",
        "*** Distribution Server ***",
        "Name = DS1",
        "Uri = https://admin:********@ds1.example/share",
        "Count of DistributionServerClientBindings = 1",
        "*** Distribution Server Client Binding ***",
        "PrimaryDistributionServer = DS1",
        "BackupDistributionServer = <null>",
        "LowerIPAddress = 192.0.2.1",
        "UpperIPAddress = 2001:db8::1",
        "Count of CustomActions = 1",
        std::string("\tTrigger = 4, PatchID = ") + "00000001-1111-2222-8001-020304050607" +
            ", Command = run.cmd",
        "AdditionalMsiOptions = /qn",
        "OfflineStatusHandlerPath = off",
        "OnlineStatusHandlerPath = on",
        "OnlineTrackingServiceUri = https://u:********@track.example/svc",
        "RemoteDialogTitleText = Title",
        "RemoteDialogCaptionText = Caption",
        "*** SafeReboot Options ***",
        "*** Scheduling Force Action Options ***",
        "AllowUserToCancelOperation = true",
        "AllowUserToDoOperationNow = false",
        "ExtendTimeoutInterval = 6000000000",
        "InitialCountdown = 18000000000",
        "*** Schedule Action Options ***",
        "IsDateTime = true",
        "Ticks = 638000000000000000",
        "WarningDialogTime = 300000000",
        "InitiatedBy = Admin",
        "DialogTitleText = Title",
        "PowerState = 2",
        "Requestor = 1",
        "ScheduleAction = <null>",
        "*** SafeReboot Options ***",
        "ForceAction = <null>",
        "InitiatedBy = <null>",
        "DialogTitleText = <null>",
        "PowerState = 0",
        "Requestor = 3",
        "*** Schedule Action Options ***",
        "IsDateTime = false",
        "Ticks = 12000000000",
        "Switches = 0x905",
        "TaskFolderPath = \\Tasks",
        "DeploymentToolFolderPath = /tool",
        "PackagePath = /out/host.pkg",
    };
    EXPECT_EQ(expected, capture.Messages());
    const auto entries = capture.Listener().Entries();
    ASSERT_EQ(expected.size(), entries.size());
    EXPECT_EQ(u"`anonymous-namespace'::TracePackageManifestCommonImpl", entries[0].record.function);
    EXPECT_EQ(u"`anonymous-namespace'::TraceDeploymentOptionsCommonImpl", entries[14].record.function);
    EXPECT_EQ(u"QVPackager::CParameterTracing::TraceRawParams", entries.back().record.function);
}

// Each version's options frame the common block with its own fields; absent sub-records print
// their "<null>" lines.
TEST(CParameterTracing, OptionsOfEachVersionWithoutSubRecords)
{
    const PackageManifest manifest{nullptr, 0, 0, nullptr, 0, nullptr};
    const PackageManifest4 manifest4{nullptr, 0, 0, nullptr, 0, nullptr, 0, nullptr};
    DeploymentOptions92 options92{};
    options92.TraceLevel = 0x10;
    const DeploymentOptions93 options93{};
    const DeploymentOptions2 options2{};
    const DeploymentOptions3 options3{};
    const std::vector<std::string> common = {
        "No DS credentials supplied",
        "DistributionServerConfig = <null>",
        "Count of CustomActions = 0",
        "AdditionalMsiOptions = <null>",
        "OfflineStatusHandlerPath = <null>",
        "OnlineStatusHandlerPath = <null>",
        "OnlineTrackingServiceUri = <null>",
        "RemoteDialogTitleText = <null>",
        "RemoteDialogCaptionText = <null>",
        "PreDeploymentSafeRebootParams = <null>",
        "PostDeploymentSafeRebootParams = <null>",
        "Switches = 0x0",
    };
    const std::vector<std::string> emptyManifest = {
        "*** Package Manifest ***",     "MachineName = <null>",         "MachineId = 0",
        "Count of PatchesToDeploy = 0", "Count of InstancePatches = 0",
    };
    struct SCase
    {
        const char* what;
        std::function<void()> trace;
        std::vector<std::string> before; // after the manifest, before the common block
        std::vector<std::string> after;  // after the common block, before the package path
    };
    const SCase cases[] = {
        {"92",
         [&] { CParameterTracing::TraceRawParams(manifest, u"p", options92); },
         Lines({"*** Deployment Options ***", "TraceLevel = 0x10", "TracePath = <null>"}),
         {}},
        {"93", [&] { CParameterTracing::TraceRawParams(manifest, u"p", options93); },
         Lines({"*** Deployment Options ***"}), Lines({"TaskFolderPath = <null>"})},
        {"2", [&] { CParameterTracing::TraceRawParams(manifest, u"p", options2); },
         Lines({"*** Deployment Options ***"}), Lines({"TaskFolderPath = <null>"})},
        {"3", [&] { CParameterTracing::TraceRawParams(manifest, u"p", options3); },
         Lines({"*** Deployment Options ***"}),
         Lines({"TaskFolderPath = <null>", "DeploymentToolFolderPath = <null>"})},
        {"4", [&] { CParameterTracing::TraceRawParams(manifest4, u"p", options3); },
         Lines({"Count of GroupPatchesToDeploy = 0", "*** Deployment Options ***"}),
         Lines({"TaskFolderPath = <null>", "DeploymentToolFolderPath = <null>"})},
    };
    for (const auto& c : cases)
    {
        CTraceCapture capture(CTraceSource::Packager, SourceLevels::Verbose);
        c.trace();
        std::vector<std::string> expected = emptyManifest;
        expected.insert(expected.end(), c.before.begin(), c.before.end());
        expected.insert(expected.end(), common.begin(), common.end());
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        expected.push_back("PackagePath = p");
        EXPECT_EQ(expected, capture.Messages()) << c.what;
    }
}

TEST(CParameterTracing, NullArraysWithCountsShowTheCountAndNoEntries)
{
    const InstancePatchesToDeploy instances[] = {{u"SQL01", 4, nullptr}};
    const PackageManifest4 manifest{u"HOST", 1, 3, nullptr, 1, instances, 2, nullptr};
    DeploymentOptions3 options{};
    options.DsCredentialsCount = 2;
    options.CustomActionsCount = 1;
    InitializeParameters parameters{};
    parameters.CustomFilesCount = 2;
    parameters.PatchesToLoadCount = 3;

    CTraceCapture capture(CTraceSource::Packager, SourceLevels::Verbose);
    CParameterTracing::TraceRawParams(manifest, u"p", options);
    CParameterTracing::TraceRawParams(parameters);
    const auto messages = capture.Messages();
    for (const char* line :
         {"Count of PatchesToDeploy = 3", "\tCount of patches = 4", "Count of GroupPatchesToDeploy = 2",
          "No DS credentials supplied", "Count of CustomActions = 1", "Count of CustomFiles = 2",
          "Count of PatchesToLoad = 3"})
    {
        EXPECT_NE(messages.end(), std::find(messages.begin(), messages.end(), line)) << line;
    }
    for (const auto& message : messages)
    {
        EXPECT_EQ(std::string::npos, message.find("to deploy =")) << message;
        EXPECT_EQ(std::string::npos, message.find("Custom file =")) << message;
    }
}

TEST(CParameterTracing, BelowVerboseNothingIsWritten)
{
    const SFullRequest request;
    InitializeParameters parameters{};
    parameters.CatalogPath = u"c";
    CTraceCapture capture(CTraceSource::Packager, SourceLevels::Information);
    CParameterTracing::TraceRawParams(parameters);
    CParameterTracing::TraceRawParams(request.manifest, u"p", request.options);
    EXPECT_TRUE(capture.Messages().empty());
}

} // namespace

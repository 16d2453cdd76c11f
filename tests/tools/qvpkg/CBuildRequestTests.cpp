/*
 * Tests CBuildRequest, which reads a JSON build request into the package manifest and the
 * deployment option records. A complete request checks that every field lands in its record, that
 * fields left out become null pointers or empty blobs, and how NamedPatches orders the patches. A
 * table of bad requests checks that each one throws CRequestError, with the JSON path of the
 * offending value and a message that starts with the file name and that path. Further tests cover
 * address ranges that are in order, text that is not JSON, files that cannot be read and files
 * above the size limit.
 */
#include "CBuildRequest.h"
#include "CRequestError.h"

#include "QVPackager.hpp"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{

using QVPackager::FormatGuid;
using QVPackager::ToUtf8;
using QVPackager::View;
using qvpkg::CBuildRequest;
using qvpkg::CRequestError;

// The request gives patches in all three spellings the parser takes: a GUID, "sp:N" and "id:N". It
// leaves out deploymentToolFolderPath, remoteDialogTitleText, preDeploymentSafeReboot and the
// binding's backup server, so the asserts below can check that these stay null.
const char kFullRequest[] = R"({
  "machine": "WS-0001", "machineId": 1001,
  "patches": [{"patch": "11111111-2222-3333-4444-555555555555", "region": 1033, "statusId": 17,
               "fileName": "kb1.exe"},
              {"patch": "sp:42", "region": 0}],
  "instances": [{"name": "SQL01", "patches": [{"patch": "id:7", "region": 1031}]}],
  "groups": [{"target": {"patch": "id:8", "region": 1033, "statusId": 5},
              "prerequisites": [{"patch": "id:9", "region": 1033}]}],
  "options": {
    "switches": 1537, "taskFolderPath": "\\QV", "additionalMsiOptions": "REBOOT=ReallySuppress",
    "onlineTrackingServiceUri": "https://track.example.test/",
    "credentials": [{"server": "DS1", "encryptedKey": "AQID", "encryptedPassword": "BAU=",
                     "encryptedUserName": "Bg==", "passwordIV": "", "userNameIV": "Bwg="}],
    "customActions": [{"command": "cmd /c echo", "trigger": 2,
                       "patch": "11111111-2222-3333-4444-555555555555"}],
    "distribution": {"defaultServer": "DS1", "errorRetry": 3, "staggerStartMinutes": -2,
                     "useVendorSiteAsBackup": true,
                     "crypto": {"keyContainerName": "k", "provider": "p", "providerType": 24,
                                "encryptionAlgorithm": 26128, "useMachineKeyset": true},
                     "servers": [{"name": "DS1", "uri": "https://ds1.example.test/"}],
                     "clientBindings": [{"primary": "DS1", "lower": "10.0.0.1", "upper": "fe80::1"}]},
    "postDeploymentSafeReboot": {"initiatedBy": "ops", "powerState": 2, "requestor": 1,
                                 "forceAction": {"allowUserToCancelOperation": true, "initialCountdown": 600,
                                                 "scheduleForce": {"isDateTime": true, "ticks": 123}},
                                 "scheduleAction": {"ticks": 36000000000}}
  }
})";

TEST(CBuildRequestTests, EveryFieldOfACompleteRequestLandsInTheRecords)
{
    // The second argument is only the name put at the front of error messages. The m and o
    // references come from request, so they are used only while request lives.
    auto request = CBuildRequest::Parse(kFullRequest, "full.json");
    const PackageManifest4& m = request->Manifest();
    EXPECT_EQ(ToUtf8(View(m.MachineName)), "WS-0001");
    EXPECT_EQ(m.MachineId, 1001);
    ASSERT_EQ(m.PatchesToDeployCount, 2u);
    EXPECT_EQ(FormatGuid(m.PatchesToDeploy[0].Patch.Key), "11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(m.PatchesToDeploy[0].Patch.Region, 1033);
    EXPECT_EQ(m.PatchesToDeploy[0].StatusId, 17);
    EXPECT_EQ(ToUtf8(View(m.PatchesToDeploy[0].FileNameOverride)), "kb1.exe");
    // A patch without "fileName" gets a null override, not an empty string.
    EXPECT_EQ(m.PatchesToDeploy[1].FileNameOverride, nullptr);
    // "sp:42" becomes Data1 0x2A (42) and Data2 1, with all other parts zero; "id:7" below gives
    // just Data1 7.
    EXPECT_EQ(FormatGuid(m.PatchesToDeploy[1].Patch.Key), "0000002A-0001-0000-0000-000000000000");
    ASSERT_EQ(m.InstancePatchesCount, 1u);
    EXPECT_EQ(ToUtf8(View(m.InstancePatches[0].InstanceName)), "SQL01");
    ASSERT_EQ(m.InstancePatches[0].PatchesCount, 1u);
    EXPECT_EQ(m.InstancePatches[0].Patches[0].Patch.Key.Data1, 7u);
    ASSERT_EQ(m.GroupPatchesToDeployCount, 1u);
    EXPECT_EQ(m.GroupPatchesToDeploy[0].Target.StatusId, 5);
    ASSERT_EQ(m.GroupPatchesToDeploy[0].PrerequisitesCount, 1u);
    EXPECT_EQ(m.GroupPatchesToDeploy[0].Prerequisites[0].Patch.Key.Data1, 9u);

    const DeploymentOptions3& o = request->Options();
    EXPECT_EQ(o.Switches, 1537u);
    EXPECT_EQ(ToUtf8(View(o.TaskFolderPath)), "\\QV");
    EXPECT_EQ(o.DeploymentToolFolderPath, nullptr);
    EXPECT_EQ(o.RemoteDialogTitleText, nullptr);
    ASSERT_EQ(o.DsCredentialsCount, 1u);
    const DsCredential& c = o.DsCredentials[0];
    EXPECT_EQ(ToUtf8(View(c.DistributionServerName)), "DS1");
    // Base64 text is decoded into the blob's bytes: "AQID" gives 1, 2, 3, and "Bwg=" gives the two
    // bytes whose length is checked below.
    EXPECT_EQ(std::vector<std::uint8_t>(c.EncryptedKey.Bytes, c.EncryptedKey.Bytes + c.EncryptedKey.Length),
              (std::vector<std::uint8_t>{1, 2, 3}));
    // An empty Base64 string is accepted and gives a blob of length 0.
    EXPECT_EQ(c.PasswordIV.Length, 0u);
    EXPECT_EQ(c.UserNameIV.Length, 2u);
    ASSERT_EQ(o.CustomActionsCount, 1u);
    EXPECT_EQ(o.CustomActions[0].Trigger, 2);
    EXPECT_EQ(o.CustomActions[0].PatchID.Data1, 0x11111111u);

    const DistributionServerConfig2* d = o.DistributionServerConfig;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->ErrorRetry, 3u);
    EXPECT_EQ(d->StaggerStartMinutes, -2);
    // JSON booleans are stored as the integers 1 and 0.
    EXPECT_EQ(d->UseVendorSiteAsBackup, 1);
    ASSERT_NE(d->CryptoSettings, nullptr);
    EXPECT_EQ(d->CryptoSettings->EncryptionAlgorithm, 26128u);
    EXPECT_EQ(d->CryptoSettings->UseMachineKeyset, 1);
    ASSERT_EQ(d->DistributionServersCount, 1u);
    ASSERT_EQ(d->DistributionServerClientBindingsCount, 1u);
    const auto& binding = d->DistributionServerClientBindings[0];
    EXPECT_EQ(binding.BackupDistributionServer, nullptr);
    ASSERT_EQ(binding.LowerIPAddress.Length, 4u);
    EXPECT_EQ(binding.LowerIPAddress.Bytes[0], 10);
    EXPECT_EQ(binding.LowerIPAddress.Bytes[3], 1);
    ASSERT_EQ(binding.UpperIPAddress.Length, 16u);
    EXPECT_EQ(binding.UpperIPAddress.Bytes[0], 0xFE);

    EXPECT_EQ(o.PreDeploymentSafeRebootParams, nullptr);
    const SafeRebootParams* r = o.PostDeploymentSafeRebootParams;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->PowerState, 2);
    ASSERT_NE(r->ForceAction, nullptr);
    EXPECT_EQ(r->ForceAction->InitialCountdown, 600);
    ASSERT_NE(r->ForceAction->ScheduleForce, nullptr);
    EXPECT_EQ(r->ForceAction->ScheduleForce->IsDateTime, 1);
    ASSERT_NE(r->ScheduleAction, nullptr);
    // isDateTime, when left out, is stored as 0, while the ticks value is kept as given.
    EXPECT_EQ(r->ScheduleAction->IsDateTime, 0);
    EXPECT_EQ(r->ScheduleAction->Ticks, 36000000000);

    // NamedPatches lists 5 patches: the machine's two, then the instance's id:7, then the group
    // target id:8 followed by its prerequisite id:9.
    const auto named = request->NamedPatches();
    ASSERT_EQ(named.size(), 5u);
    EXPECT_EQ(named[2].Key.Data1, 7u); // instance patch after the machine's
    EXPECT_EQ(named[4].Key.Data1, 9u); // prerequisite after its target
}

// The table covers wrong types, missing fields, unknown keys, values out of range, bad GUIDs, bad
// Base64, bad addresses, duplicate keys, NUL characters and address ranges that are reversed. A
// missing field is reported at the path of the object that lacks it, and a duplicate key at the
// path of that key.
TEST(CBuildRequestTests, BadRequestsAreReportedWithTheJsonPathOfTheValue)
{
    struct Case
    {
        const char* json;
        const char* path;
        const char* problem;
    };
    // Each range in the messages follows the target field: 0..65535 for region, 0..4294967295 for
    // switches, 0..2147483647 for machineId and 0..9223372036854775807 for initialCountdown and
    // ticks. For negative ticks only the start of the message is compared.
    const Case cases[] = {
        {R"({"machine": 5})", "$.machine", "expected a string, found an integer"},
        {R"({"machineId": 1})", "$", "the required field \"machine\" is missing"},
        {R"({"machine": "m", "colour": "red"})", "$.colour", "unknown key"},
        {R"({"machine": "m", "patches": [{"patch": "id:1", "region": 1}, {"patch": "id:2"}]})",
         "$.patches[1]", "the required field \"region\" is missing"},
        {R"({"machine": "m", "patches": [{"patch": "id:1", "region": 70000}]})", "$.patches[0].region",
         "expected an integer from 0 to 65535, found 70000"},
        {R"({"machine": "m", "patches": [{"patch": "nope", "region": 1}]})", "$.patches[0].patch",
         "is not a GUID"},
        {R"({"machine": "m", "patches": {"patch": "id:1"}})", "$.patches",
         "expected an array, found an object"},
        {R"({"machine": "m", "options": {"customActions": [{"command": "c", "trigger": 1.5}]}})",
         "$.options.customActions[0].trigger", "found a fractional number"},
        {R"({"machine": "m", "options": {"credentials": [{"server": "s", "encryptedKey": "@@",
             "encryptedPassword": "", "encryptedUserName": "", "passwordIV": "", "userNameIV": ""}]}})",
         "$.options.credentials[0].encryptedKey", "not valid Base64"},
        {R"({"machine": "m", "options": {"distribution": {"clientBindings": [{"lower": "10.0.0.300",
             "upper": "10.0.0.1"}]}}})",
         "$.options.distribution.clientBindings[0].lower", "is not an IPv4 or IPv6 address"},
        {R"({"machine": "m", "options": {"postDeploymentSafeReboot": {"scheduleAction": {"isDateTime": 1,
             "ticks": 0}}}})",
         "$.options.postDeploymentSafeReboot.scheduleAction.isDateTime", "expected true or false"},
        {R"({"machine": "m", "options": {"switches": -1}})", "$.options.switches",
         "expected an integer from 0 to 4294967295, found -1"},
        {R"([1, 2])", "$", "expected an object, found an array"},
        {R"({"machine": "m", "machineId": -5})", "$.machineId",
         "expected an integer from 0 to 2147483647, found -5"},
        {R"({"machine": "m", "options": {"preDeploymentSafeReboot": {"forceAction": {"initialCountdown": -1}}}})",
         "$.options.preDeploymentSafeReboot.forceAction.initialCountdown",
         "expected an integer from 0 to 9223372036854775807, found -1"},
        {R"({"machine": "m", "options": {"postDeploymentSafeReboot": {"scheduleAction": {"isDateTime": false,
             "ticks": -600000000}}}})",
         "$.options.postDeploymentSafeReboot.scheduleAction.ticks", "expected an integer from 0 to"},
        {R"({"machine": "m", "machine": "n"})", "$.machine", "the key is given twice in one object"},
        {R"({"machine": "m", "patches": [{"patch": "id:1", "region": 1}, {"patch": "id:2", "region": 1,
             "region": 2}]})",
         "$.patches[1].region", "the key is given twice in one object"},
        {R"({"machine": "m", "options": {"distribution": {"servers": [], "servers": []}}})",
         "$.options.distribution.servers", "the key is given twice in one object"},
        {R"({"machine": "a\u0000b"})", "$.machine", "a NUL character inside the text is not allowed"},
        {R"({"machine": "m", "options": {"distribution": {"clientBindings": [{"lower": "10.0.0.1\u0000junk",
             "upper": "10.0.0.2"}]}}})",
         "$.options.distribution.clientBindings[0].lower", "a NUL character inside the text is not allowed"},
        {R"({"machine": "m", "options": {"distribution": {"clientBindings": [{"lower": "10.0.0.1",
             "upper": "10.0.0.2"}, {"lower": "10.0.0.10", "upper": "10.0.0.9"}]}}})",
         "$.options.distribution.clientBindings[1]",
         "the lower address 10.0.0.10 is above the upper address 10.0.0.9"},
        {R"({"machine": "m", "options": {"distribution": {"clientBindings": [{"lower": "fe80::1:0",
             "upper": "fe80::ffff"}]}}})",
         "$.options.distribution.clientBindings[0]",
         "the lower address fe80::1:0 is above the upper address"},
    };
    // Parsing that succeeds is a failure. An exception of any type other than CRequestError leaves
    // the loop and fails the test.
    for (const auto& c : cases)
    {
        try
        {
            CBuildRequest::Parse(c.json, "bad.json");
            ADD_FAILURE() << "accepted: " << c.json;
        }
        catch (const CRequestError& error)
        {
            EXPECT_EQ(error.JsonPath(), c.path) << c.json;
            const std::string message = error.what();
            // The message is "bad.json: <path>: <problem>", so the file name and the path come
            // first, each followed by ": ".
            EXPECT_TRUE(message.starts_with(std::string("bad.json: ") + c.path + ": ")) << message;
            EXPECT_NE(message.find(c.problem), std::string::npos) << message;
        }
    }
}

// Addresses are ordered as numbers, not as text; a range of one address is a range. A range from
// one family to the other has no order to check.
TEST(CBuildRequestTests, BindingsWhoseAddressesAreInOrderAreAccepted)
{
    const std::pair<const char*, const char*> ranges[] = {
        {"10.0.0.9", "10.0.0.10"}, {"9.255.255.255", "10.0.0.0"}, {"10.0.0.1", "10.0.0.1"},
        {"fe80::9", "fe80::10"},   {"::ffff", "::1:0"},           {"fe80::1", "10.0.0.1"},
    };
    for (const auto& [lower, upper] : ranges)
    {
        // Each pair is placed in the smallest request that holds a binding: just a machine and one
        // client binding.
        const std::string text =
            std::string(R"({"machine": "m", "options": {"distribution": {"clientBindings": [)") +
            R"({"lower": ")" + lower + R"(", "upper": ")" + upper + R"("}]}}})";
        EXPECT_NO_THROW(CBuildRequest::Parse(text, "r.json")) << lower << " - " << upper;
    }
}

TEST(CBuildRequestTests, TextThatIsNotJsonOrAFileThatCannotBeReadNamesTheFile)
{
    try
    {
        // The text stops after a key, so it is not JSON. The message must still start with the
        // given name.
        CBuildRequest::Parse("{\"machine\": ", "cut.json");
        ADD_FAILURE() << "accepted";
    }
    catch (const CRequestError& error)
    {
        EXPECT_TRUE(std::string(error.what()).starts_with("cut.json: not valid JSON")) << error.what();
    }
    try
    {
        // Load names the path it was given at the start of its message.
        CBuildRequest::Load("/nonexistent/request.json");
        ADD_FAILURE() << "accepted";
    }
    catch (const CRequestError& error)
    {
        EXPECT_TRUE(std::string(error.what()).starts_with("/nonexistent/request.json: cannot be read"))
            << error.what();
    }
    QVTest::CTempDir dir;
    const auto large = dir.Path() / "large.json";
    // The temporary stream closes at the end of the statement, so the file exists before it is
    // resized.
    std::ofstream(large) << "{}";
    // The file grows with zero bytes to 16 MiB plus one byte, so it is one byte over the limit.
    // The expected message is the one about size, not one about JSON.
    std::filesystem::resize_file(large, 16 * 1024 * 1024 + 1);
    try
    {
        CBuildRequest::Load(large);
        ADD_FAILURE() << "accepted";
    }
    catch (const CRequestError& error)
    {
        // A find result of 0 means the message begins with the path and the size complaint.
        EXPECT_EQ(std::string(error.what()).find(large.string() + ": is larger than 16 MiB"), 0U)
            << error.what();
    }
}

} // namespace

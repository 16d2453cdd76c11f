/*
 * Turns a JSON build request into the packager's flat C structures, a PackageManifest4 and
 * DeploymentOptions3. CReader walks the document object by object, converting each value and
 * storing strings, byte buffers, patch arrays and nested records in containers owned by the
 * CBuildRequest. The structures therefore hold only pointers and counts into the request. Read,
 * Parse and Load differ only in where the JSON comes from, and NamedPatches later collects every
 * patch the manifest refers to.
 */
#include "CBuildRequest.h"

#include "CJsonReader.h"
#include "IPAddressText.h"
#include "PatchText.h"
#include "QVWin32/PathText.h"

#include "QVPackager.hpp"

#include "QVCore/CConvert.h"
#include "QVCore/CExceptions.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace qvpkg
{

using nlohmann::json;

// Walks the JSON document, keeping the path of each value for error messages.
class CBuildRequest::CReader : private CJsonReader
{
public:
    CReader(CBuildRequest& request, std::string source) : CJsonReader(std::move(source)), request_(request) {}

    // Reads the required machine name, then patches, instances, groups and the optional options
    // object. Finish on the root object runs last, after every key it may hold has been looked up.
    void ReadRequest(const json& root)
    {
        CObject object(*this, root, "$");
        manifest().MachineName = String(object.Require("machine"), object.PathOf("machine"));
        manifest().MachineId = OptionalInteger<std::int32_t>(object, "machineId", 0, 0);
        // PatchArray returns the pointer and the count together, tied into the manifest's pair of
        // fields.
        std::tie(manifest().PatchesToDeploy, manifest().PatchesToDeployCount) =
            PatchArray(object.Find("patches"), object.PathOf("patches"));
        ReadInstances(object);
        ReadGroups(object);
        if (const json* options = object.Find("options"))
        {
            ReadOptions(*options, object.PathOf("options"));
        }
        object.Finish();
    }

private:
    PackageManifest4& manifest() { return request_.manifest_; }
    DeploymentOptions3& options() { return request_.options_; }

    // The converted UTF-16 text is appended to the request's strings_, and the pointer handed back
    // refers to that stored copy.
    const char16_t* String(const json& value, const std::string& path)
    {
        return request_.strings_.emplace_back(QVPackager::ToUtf16(CJsonReader::String(value, path))).c_str();
    }
    const char16_t* OptionalString(CObject& object, const std::string& key)
    {
        const json* value = object.Find(key);
        return value == nullptr ? nullptr : String(*value, object.PathOf(key));
    }
    // Converts to the packager's 16-bit boolean: 1 for true, 0 otherwise.
    QV_BOOL16 OptionalBoolean(CObject& object, const std::string& key)
    {
        return CJsonReader::OptionalBoolean(object, key) ? 1 : 0;
    }

    // Accepts only a string in a form ParsePatchKey knows; anything else fails with the value's
    // path and the forms allowed.
    GUID Key(const json& value, const std::string& path)
    {
        if (!value.is_string())
        {
            Fail(path, "expected a patch key string, found " + KindOf(value));
        }
        auto key = ParsePatchKey(value.get_ref<const std::string&>());
        if (!key)
        {
            Fail(path, "\"" + value.get<std::string>() + "\" is not a GUID, \"id:N\" or \"sp:N\"");
        }
        return *key;
    }

    // The value is read as a string first, so a non-string fails with the string error. A decoding
    // failure from CConvert becomes a path-qualified "not valid Base64" failure. The decoded bytes
    // live in bytes_, and QV_BYTES holds their size and address.
    QV_BYTES Base64(const json& value, const std::string& path)
    {
        const char16_t* text = String(value, path);
        try
        {
            const auto& stored = request_.bytes_.emplace_back(QVCore::CConvert::FromBase64String(text));
            return {stored.size(), stored.data()};
        }
        catch (const QVCore::CException&)
        {
            Fail(path, "not valid Base64");
        }
    }

    // Fails with the path unless the text is an IPv4 or IPv6 address. The parsed bytes are stored
    // in bytes_ like decoded Base64.
    QV_BYTES Address(const json& value, const std::string& path)
    {
        if (!value.is_string())
        {
            Fail(path, "expected an IP address string, found " + KindOf(value));
        }
        // Uses the base reader's narrow string, so nothing is added to strings_.
        const std::string& text = CJsonReader::String(value, path);
        std::optional<std::vector<std::uint8_t>> bytes = ParseIPAddress(text);
        if (!bytes)
        {
            Fail(path, "\"" + text + "\" is not an IPv4 or IPv6 address");
        }
        const auto& stored = request_.bytes_.emplace_back(std::move(*bytes));
        return {stored.size(), stored.data()};
    }

    // A range whose ends are of one family runs upwards; network order makes byte order numeric
    // order. Ends of different families have no order between them and are left as given.
    void RequireOrdered(const DistributionClientBindingSpec& binding, CObject& object,
                        const std::string& path)
    {
        const QV_BYTES& lower = binding.LowerIPAddress;
        const QV_BYTES& upper = binding.UpperIPAddress;
        if (lower.Length == upper.Length &&
            std::lexicographical_compare(upper.Bytes, upper.Bytes + upper.Length, lower.Bytes,
                                         lower.Bytes + lower.Length))
        {
            // The message quotes the original texts from the object rather than the parsed bytes.
            Fail(path, "the lower address " + object.Require("lower").get<std::string>() +
                           " is above the upper address " + object.Require("upper").get<std::string>());
        }
    }

    PatchToDeploy Patch(const json& value, const std::string& path)
    {
        CObject object(*this, value, path);
        // Value-initialised, so optional fields that are absent stay zero or null; only patch and
        // region are required.
        PatchToDeploy patch{};
        patch.Patch.Key = Key(object.Require("patch"), object.PathOf("patch"));
        patch.Patch.Region = Integer<std::uint16_t>(object.Require("region"), object.PathOf("region"));
        patch.StatusId = OptionalInteger<std::int64_t>(object, "statusId", 0);
        patch.FileNameOverride = OptionalString(object, "fileName");
        object.Finish();
        return patch;
    }

    std::pair<const PatchToDeploy*, std::uint64_t> PatchArray(const json* value, const std::string& path)
    {
        // Built locally and then moved whole into patchArrays_, so the pointer returned comes from
        // the stored vector.
        std::vector<PatchToDeploy> patches;
        ForEach(value, path,
                [&](const json& item, const std::string& at) { patches.push_back(Patch(item, at)); });
        const auto& stored = request_.patchArrays_.emplace_back(std::move(patches));
        // An empty array is passed on as a null pointer with count 0 rather than a pointer into an
        // empty vector.
        return {stored.empty() ? nullptr : stored.data(), stored.size()};
    }

    void ReadInstances(CObject& object)
    {
        ForEach(object.Find("instances"), object.PathOf("instances"),
                [&](const json& item, const std::string& path)
                {
                    CObject instance(*this, item, path);
                    InstancePatchesToDeploy record{};
                    record.InstanceName = String(instance.Require("name"), instance.PathOf("name"));
                    std::tie(record.Patches, record.PatchesCount) =
                        PatchArray(instance.Find("patches"), instance.PathOf("patches"));
                    instance.Finish();
                    request_.instances_.push_back(record);
                });
        // Count and pointer are read only after the loop, once instances_ holds every record; an
        // empty list gives a null pointer.
        manifest().InstancePatchesCount = request_.instances_.size();
        manifest().InstancePatches = request_.instances_.empty() ? nullptr : request_.instances_.data();
    }

    // Follows the same pattern as ReadInstances. Each group needs a target patch, prerequisites
    // are an optional patch array, and the manifest fields are set after the loop.
    void ReadGroups(CObject& object)
    {
        ForEach(object.Find("groups"), object.PathOf("groups"),
                [&](const json& item, const std::string& path)
                {
                    CObject group(*this, item, path);
                    GroupPatchToDeploy record{};
                    record.Target = Patch(group.Require("target"), group.PathOf("target"));
                    std::tie(record.Prerequisites, record.PrerequisitesCount) =
                        PatchArray(group.Find("prerequisites"), group.PathOf("prerequisites"));
                    group.Finish();
                    request_.groups_.push_back(record);
                });
        manifest().GroupPatchesToDeployCount = request_.groups_.size();
        manifest().GroupPatchesToDeploy = request_.groups_.empty() ? nullptr : request_.groups_.data();
    }

    // Every string option stays null when absent. Credentials and custom actions are read on every
    // call, while distribution and the two safe-reboot objects are built only when present.
    void ReadOptions(const json& value, const std::string& path)
    {
        CObject object(*this, value, path);
        auto& o = options();
        o.Switches = OptionalInteger<std::uint32_t>(object, "switches", 0);
        o.AdditionalMsiOptions = OptionalString(object, "additionalMsiOptions");
        o.OfflineStatusHandlerPath = OptionalString(object, "offlineStatusHandlerPath");
        o.OnlineStatusHandlerPath = OptionalString(object, "onlineStatusHandlerPath");
        o.OnlineTrackingServiceUri = OptionalString(object, "onlineTrackingServiceUri");
        o.RemoteDialogTitleText = OptionalString(object, "remoteDialogTitleText");
        o.RemoteDialogCaptionText = OptionalString(object, "remoteDialogCaptionText");
        o.TaskFolderPath = OptionalString(object, "taskFolderPath");
        o.DeploymentToolFolderPath = OptionalString(object, "deploymentToolFolderPath");
        ReadCredentials(object);
        ReadCustomActions(object);
        if (const json* distribution = object.Find("distribution"))
        {
            o.DistributionServerConfig = ReadDistribution(*distribution, object.PathOf("distribution"));
        }
        if (const json* reboot = object.Find("preDeploymentSafeReboot"))
        {
            o.PreDeploymentSafeRebootParams = SafeReboot(*reboot, object.PathOf("preDeploymentSafeReboot"));
        }
        if (const json* reboot = object.Find("postDeploymentSafeReboot"))
        {
            o.PostDeploymentSafeRebootParams = SafeReboot(*reboot, object.PathOf("postDeploymentSafeReboot"));
        }
        object.Finish();
    }

    // Each credential requires the server name and five Base64 fields, all decoded into bytes the
    // request owns.
    void ReadCredentials(CObject& parent)
    {
        ForEach(parent.Find("credentials"), parent.PathOf("credentials"),
                [&](const json& item, const std::string& path)
                {
                    CObject object(*this, item, path);
                    DsCredential record{};
                    record.DistributionServerName = String(object.Require("server"), object.PathOf("server"));
                    record.EncryptedKey =
                        Base64(object.Require("encryptedKey"), object.PathOf("encryptedKey"));
                    record.EncryptedPassword =
                        Base64(object.Require("encryptedPassword"), object.PathOf("encryptedPassword"));
                    record.EncryptedUserName =
                        Base64(object.Require("encryptedUserName"), object.PathOf("encryptedUserName"));
                    record.PasswordIV = Base64(object.Require("passwordIV"), object.PathOf("passwordIV"));
                    record.UserNameIV = Base64(object.Require("userNameIV"), object.PathOf("userNameIV"));
                    object.Finish();
                    request_.credentials_.push_back(record);
                });
        options().DsCredentialsCount = request_.credentials_.size();
        options().DsCredentials = request_.credentials_.empty() ? nullptr : request_.credentials_.data();
    }

    void ReadCustomActions(CObject& parent)
    {
        ForEach(parent.Find("customActions"), parent.PathOf("customActions"),
                [&](const json& item, const std::string& path)
                {
                    CObject object(*this, item, path);
                    CustomActionSpec record{};
                    record.Command = String(object.Require("command"), object.PathOf("command"));
                    // The packager itself refuses triggers above 5, with its own message.
                    record.Trigger =
                        Integer<std::uint8_t>(object.Require("trigger"), object.PathOf("trigger"));
                    // The patch is optional; without it PatchID keeps the zero value of the
                    // value-initialised record.
                    if (const json* patch = object.Find("patch"))
                    {
                        record.PatchID = Key(*patch, object.PathOf("patch"));
                    }
                    object.Finish();
                    request_.customActions_.push_back(record);
                });
        options().CustomActionsCount = request_.customActions_.size();
        options().CustomActions = request_.customActions_.empty() ? nullptr : request_.customActions_.data();
    }

    // Reads crypto settings, servers and client bindings in turn. The config is built in a
    // unique_ptr and moved into the request only at the end, and the pointer returned is to that
    // stored object.
    const DistributionServerConfig2* ReadDistribution(const json& value, const std::string& path)
    {
        CObject object(*this, value, path);
        auto config = std::make_unique<DistributionServerConfig2>();
        config->DefaultDistributionServer = OptionalString(object, "defaultServer");
        config->ErrorRetry = OptionalInteger<std::uint32_t>(object, "errorRetry", 0);
        config->StaggerStartMinutes = OptionalInteger<std::int32_t>(object, "staggerStartMinutes", 0);
        config->UseVendorSiteAsBackup = OptionalBoolean(object, "useVendorSiteAsBackup");
        if (const json* crypto = object.Find("crypto"))
        {
            CObject settings(*this, *crypto, object.PathOf("crypto"));
            // crypto_ holds one settings object, owned by the request and pointed to from the
            // config.
            request_.crypto_ = std::make_unique<CryptoSettingsSpec>();
            request_.crypto_->KeyContainerName = OptionalString(settings, "keyContainerName");
            request_.crypto_->Provider = OptionalString(settings, "provider");
            request_.crypto_->ProviderType = OptionalInteger<std::uint32_t>(settings, "providerType", 0);
            request_.crypto_->EncryptionAlgorithm =
                OptionalInteger<std::uint32_t>(settings, "encryptionAlgorithm", 0);
            request_.crypto_->UseMachineKeyset = OptionalBoolean(settings, "useMachineKeyset");
            settings.Finish();
            config->CryptoSettings = request_.crypto_.get();
        }
        ForEach(object.Find("servers"), object.PathOf("servers"),
                [&](const json& item, const std::string& at)
                {
                    CObject server(*this, item, at);
                    DistributionServerSpec record{};
                    record.Name = String(server.Require("name"), server.PathOf("name"));
                    record.Uri = String(server.Require("uri"), server.PathOf("uri"));
                    server.Finish();
                    request_.servers_.push_back(record);
                });
        ForEach(object.Find("clientBindings"), object.PathOf("clientBindings"),
                [&](const json& item, const std::string& at)
                {
                    CObject binding(*this, item, at);
                    DistributionClientBindingSpec record{};
                    record.PrimaryDistributionServer = OptionalString(binding, "primary");
                    record.BackupDistributionServer = OptionalString(binding, "backup");
                    record.LowerIPAddress = Address(binding.Require("lower"), binding.PathOf("lower"));
                    record.UpperIPAddress = Address(binding.Require("upper"), binding.PathOf("upper"));
                    // Checked only after both ends have parsed, so a malformed address reports its
                    // own error first.
                    RequireOrdered(record, binding, at);
                    binding.Finish();
                    request_.bindings_.push_back(record);
                });
        object.Finish();
        // Counts and pointers are filled only after both loops and Finish, from the request's
        // containers.
        config->DistributionServersCount = request_.servers_.size();
        config->DistributionServers = request_.servers_.empty() ? nullptr : request_.servers_.data();
        config->DistributionServerClientBindingsCount = request_.bindings_.size();
        config->DistributionServerClientBindings =
            request_.bindings_.empty() ? nullptr : request_.bindings_.data();
        request_.distribution_ = std::move(config);
        return request_.distribution_.get();
    }

    // ticks is required. The record is copied into schedules_, and the caller gets a pointer to
    // that copy.
    const ScheduleActionOptions* Schedule(const json& value, const std::string& path)
    {
        CObject object(*this, value, path);
        ScheduleActionOptions record{};
        record.IsDateTime = OptionalBoolean(object, "isDateTime");
        record.Ticks = Integer<std::int64_t>(object.Require("ticks"), object.PathOf("ticks"), 0);
        object.Finish();
        return &request_.schedules_.emplace_back(record);
    }

    // Nested objects become records in forceActions_ and schedules_. Each call stores its own
    // record in safeReboots_, so the pre- and post-deployment reboots get separate records.
    const SafeRebootParams* SafeReboot(const json& value, const std::string& path)
    {
        CObject object(*this, value, path);
        SafeRebootParams record{};
        record.InitiatedBy = OptionalString(object, "initiatedBy");
        record.DialogTitleText = OptionalString(object, "dialogTitleText");
        record.PowerState = OptionalInteger<std::uint8_t>(object, "powerState", 0);
        record.Requestor = OptionalInteger<std::uint8_t>(object, "requestor", 0);
        if (const json* force = object.Find("forceAction"))
        {
            CObject action(*this, *force, object.PathOf("forceAction"));
            ScheduleForceActionOptions forceRecord{};
            forceRecord.AllowUserToCancelOperation = OptionalBoolean(action, "allowUserToCancelOperation");
            forceRecord.AllowUserToDoOperationNow = OptionalBoolean(action, "allowUserToDoOperationNow");
            forceRecord.ExtendTimeoutInterval =
                OptionalInteger<std::int64_t>(action, "extendTimeoutInterval", 0, 0);
            forceRecord.InitialCountdown = OptionalInteger<std::int64_t>(action, "initialCountdown", 0, 0);
            forceRecord.WarningDialogTime = OptionalInteger<std::int64_t>(action, "warningDialogTime", 0, 0);
            if (const json* schedule = action.Find("scheduleForce"))
            {
                forceRecord.ScheduleForce = Schedule(*schedule, action.PathOf("scheduleForce"));
            }
            action.Finish();
            // The force-action record is complete, its schedule included, before it is stored and
            // linked.
            record.ForceAction = &request_.forceActions_.emplace_back(forceRecord);
        }
        if (const json* schedule = object.Find("scheduleAction"))
        {
            record.ScheduleAction = Schedule(*schedule, object.PathOf("scheduleAction"));
        }
        object.Finish();
        return &request_.safeReboots_.emplace_back(record);
    }

    CBuildRequest& request_;
};

std::unique_ptr<CBuildRequest> CBuildRequest::Read(const nlohmann::json& document, const std::string& source)
{
    // CReader writes straight into the new request, so every pointer it places in the structures
    // refers to storage the returned request owns. If the reader throws, the unique_ptr frees the
    // partial request.
    std::unique_ptr<CBuildRequest> request(new CBuildRequest());
    CReader(*request, source).ReadRequest(document);
    return request;
}

std::unique_ptr<CBuildRequest> CBuildRequest::Parse(std::string_view text, const std::string& source)
{
    // source names the text in error messages, as the file path does for Load.
    return Read(CJsonReader::ParseText(text, source), source);
}

std::unique_ptr<CBuildRequest> CBuildRequest::Load(const std::filesystem::path& file)
{
    return Read(CJsonReader::ParseFile(file), QVWin32::PathUtf8(file));
}

// Order is the top-level patches, then each instance's patches, then each group's target followed
// by its prerequisites. A patch named in several places appears each time.
std::vector<PatchSpecifier> CBuildRequest::NamedPatches() const
{
    std::vector<PatchSpecifier> named;
    // MakeSpan turns each pointer-and-count pair back into a range; PatchArray pairs a null
    // pointer with a count of 0.
    auto add = [&](const PatchToDeploy* patches, std::uint64_t count)
    {
        for (const auto& patch : QVPackager::MakeSpan(patches, count))
        {
            named.push_back(patch.Patch);
        }
    };
    add(manifest_.PatchesToDeploy, manifest_.PatchesToDeployCount);
    for (const auto& instance : instances_)
    {
        add(instance.Patches, instance.PatchesCount);
    }
    for (const auto& group : groups_)
    {
        add(&group.Target, 1);
        add(group.Prerequisites, group.PrerequisitesCount);
    }
    return named;
}

} // namespace qvpkg

#pragma once

#include "QVPackager.h"

#include <nlohmann/json_fwd.hpp>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvpkg
{

// One target machine's build request, read from a JSON file into IPackager4's records. The object
// owns every string and array the records point to, so it neither copies nor moves. Malformed input
// (not JSON, a wrong type, a missing field, an unknown key, a value out of range) raises
// CRequestError with the JSON path of the value.
class CBuildRequest
{
public:
    static std::unique_ptr<CBuildRequest> Load(const std::filesystem::path& file);
    // `source` names the text in error messages.
    static std::unique_ptr<CBuildRequest> Parse(std::string_view json, const std::string& source);

    CBuildRequest(const CBuildRequest&) = delete;
    CBuildRequest& operator=(const CBuildRequest&) = delete;

    const PackageManifest4& Manifest() const { return manifest_; }
    const DeploymentOptions3& Options() const { return options_; }

    // Every specifier the request names (machine, instance, group targets and prerequisites), in
    // the order they appear; the packager must have loaded each before it can build.
    std::vector<PatchSpecifier> NamedPatches() const;

private:
    class CReader;
    static std::unique_ptr<CBuildRequest> Read(const nlohmann::json& document, const std::string& source);
    CBuildRequest() = default;

    PackageManifest4 manifest_{};
    DeploymentOptions3 options_{};

    // Storage behind the records' pointers. Deques keep their elements in place as they grow; every
    // array is complete before its pointer is taken.
    std::deque<std::u16string> strings_;
    std::deque<std::vector<std::uint8_t>> bytes_;
    std::deque<std::vector<PatchToDeploy>> patchArrays_;
    std::vector<InstancePatchesToDeploy> instances_;
    std::vector<GroupPatchToDeploy> groups_;
    std::vector<DsCredential> credentials_;
    std::vector<CustomActionSpec> customActions_;
    std::vector<DistributionServerSpec> servers_;
    std::vector<DistributionClientBindingSpec> bindings_;
    std::unique_ptr<CryptoSettingsSpec> crypto_;
    std::unique_ptr<DistributionServerConfig2> distribution_;
    std::deque<ScheduleActionOptions> schedules_;
    std::deque<ScheduleForceActionOptions> forceActions_;
    std::deque<SafeRebootParams> safeReboots_;
};

} // namespace qvpkg

#pragma once

#include "QVPackager.h"

#include <string>
#include <vector>

namespace QVDeployment
{

// The patches of one product instance on the target machine.
class CProductInstancePatches
{
public:
    // An empty instance name raises CArgumentException ("instanceName").
    CProductInstancePatches(std::u16string instanceName, std::vector<PatchSpecifier> patches);

    const std::u16string& GetInstanceName() const { return instanceName_; }
    const std::vector<PatchSpecifier>& GetPatches() const { return patches_; }

private:
    std::u16string instanceName_;
    std::vector<PatchSpecifier> patches_;
};

// A patch deployed together with the patches it needs first.
struct PatchGroup
{
    PatchSpecifier target{};
    std::vector<PatchSpecifier> prerequisites;
};

// What gets deployed to one target machine.
class CMachineManifest
{
public:
    // An empty machine name raises CArgumentException ("machineName").
    CMachineManifest(std::u16string machineName, std::vector<PatchSpecifier> patches,
                     std::vector<CProductInstancePatches> productInstancePatches,
                     std::vector<PatchGroup> patchGroups);

    const std::u16string& GetMachineName() const { return machineName_; }
    const std::vector<PatchSpecifier>& GetPatches() const { return patches_; }
    const std::vector<CProductInstancePatches>& GetProductInstancePatches() const
    {
        return productInstancePatches_;
    }
    const std::vector<PatchGroup>& GetPatchGroups() const { return patchGroups_; }

private:
    std::u16string machineName_;
    std::vector<PatchSpecifier> patches_;
    std::vector<CProductInstancePatches> productInstancePatches_;
    std::vector<PatchGroup> patchGroups_;
};

} // namespace QVDeployment

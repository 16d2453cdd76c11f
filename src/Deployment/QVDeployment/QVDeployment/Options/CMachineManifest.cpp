/*
 * Describes what goes to one machine and to each product instance on it; both constructors reject
 * only an empty name and move the patch lists in.
 */
#include "QVDeployment/Options/CMachineManifest.h"

#include "QVDeployment/Options/ArgumentChecks.h"

namespace QVDeployment
{

CProductInstancePatches::CProductInstancePatches(std::u16string instanceName,
                                                 std::vector<PatchSpecifier> patches)
    : instanceName_(RequireNotEmpty(std::move(instanceName), u"instanceName",
                                    u"QVDeployment::CProductInstancePatches::CProductInstancePatches")),
      patches_(std::move(patches))
{
}

// The three lists may be empty and are not checked for duplicates or for links between patchGroups
// and patches.
CMachineManifest::CMachineManifest(std::u16string machineName, std::vector<PatchSpecifier> patches,
                                   std::vector<CProductInstancePatches> productInstancePatches,
                                   std::vector<PatchGroup> patchGroups)
    : machineName_(RequireNotEmpty(std::move(machineName), u"machineName",
                                   u"QVDeployment::CMachineManifest::CMachineManifest")),
      patches_(std::move(patches)), productInstancePatches_(std::move(productInstancePatches)),
      patchGroups_(std::move(patchGroups))
{
}

} // namespace QVDeployment

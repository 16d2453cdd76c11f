#pragma once

#include "QVDeployment/Catalog/CDeploymentCatalog.h"
#include "QVDeployment/Options/CCoreDeploymentOptions.h"
#include "QVDeployment/Options/CMachineManifest.h"
#include "QVDeployment/Options/CNonCoreDeploymentOptions.h"
#include "QVDeployment/Options/PatchSpecifierInfo.h"

#include "QVCore/CGuid.h"
#include "QVCore/CVersion.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Opc
{
class CVersionedContainer;
}

namespace QVDeployment
{

// Writes deployment packages for the target machines of one loaded catalog. Made once per
// initialised packager and reused for every build: it keeps the deployer-core images it has
// extracted and the digests of the vendor files it has read.
class CDeploymentPackageBuilder
{
public:
    // flag set: the deployer-core images are written beside the first package only, and the
    // package carries empty deployer-core parts. Empty folders mean no vendor patches or no
    // support files; verifyListOfSupportFiles takes the fixed support-file list instead of the
    // whole folder.
    CDeploymentPackageBuilder(CDeploymentCatalog catalog, std::uint32_t flag,
                              const QVCore::CGuid& deploymentId, std::u16string vendorPatchesPath,
                              std::u16string supportFilesPath, bool verifyListOfSupportFiles);
    CDeploymentPackageBuilder(const CDeploymentPackageBuilder&) = delete;
    CDeploymentPackageBuilder& operator=(const CDeploymentPackageBuilder&) = delete;
    ~CDeploymentPackageBuilder();

    const CDeploymentCatalog& GetCatalog() const;

    // Writes the package for one machine at deploymentPackagePath. The package is composed in a
    // temporary file beside it and renamed over it once complete: a failed build leaves neither
    // a package nor the temporary file nor the deployer cores it wrote beside them (those that
    // were there before stay), and the builder stays usable. An empty path raises
    // CArgumentException ("deploymentPackagePath"); a file that must go into the package and is
    // missing CPackageBuilderException 3 with its path; a patch without a file name for its region
    // CPackageBuilderException 4 "No file name for '%s'.".
    void BuildDeploymentPackage(const CMachineManifest& manifest, std::uint32_t machineId,
                                const std::vector<PatchSpecifierInfo>& patchSpecifiers,
                                const std::u16string& deploymentPackagePath,
                                const CCoreDeploymentOptions& coreOptions,
                                const CNonCoreDeploymentOptions& nonCoreOptions);

    // Adds the three deployer-core parts and returns their common file version. The first call
    // takes the images from the catalog, writes them into folder (unless one of them is there
    // already) and reads their versions; later calls reuse what it found. Images that are empty:
    // CInvalidOperationException "Deployer Core DLL is missing or empty in WindowsPatchData.zip.";
    // a file without version: "Deployer Core DLL is missing version info"; versions that differ:
    // "Version info is not the same for all Deployer Core".
    QVCore::CVersion CreateDeployerCorePart(Opc::CVersionedContainer& container,
                                            const std::u16string& folder);

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

} // namespace QVDeployment

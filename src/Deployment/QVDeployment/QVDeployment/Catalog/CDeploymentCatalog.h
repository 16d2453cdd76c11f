#pragma once

#include "QVCore/IO/CStream.h"
#include "QVDeployment/Catalog/CCatalogContext.h"
#include "QVDeployment/Catalog/CDeployerCoreSourceData.h"
#include "QVDeployment/Catalog/CatalogPatch.h"
#include "QVDeployment/Options/CMachineManifest.h"
#include "QVPackager.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QVDeployment
{

// The patches asked for, with the catalog data they use, sorted by key for lookup. Built once by
// Load, Create or CreateSubset and only read afterwards; copies share what they hold.
class CDeploymentCatalog
{
public:
    // An empty catalog, not backed by a file.
    CDeploymentCatalog();

    // Reads from the catalog file what the manifests ask for, joins the selected custom patches
    // (one stream per custom patch file) and assembles the catalog. `unresolved` is emptied, then
    // receives every requested specifier (normalised, in request order) that no patch of the
    // catalog serves. No request at all: the warning "No content requested." and an empty catalog;
    // the file is not opened. A file that this process read before and that has not changed since
    // is served from that reading (CatalogFileCache.h).
    static CDeploymentCatalog Load(const std::u16string& catalogFileName,
                                   std::vector<std::unique_ptr<QVCore::IO::CStream>> customCatalog,
                                   const std::vector<CMachineManifest>& manifests,
                                   std::vector<PatchSpecifier>& unresolved);

    // Links the patches to one new context: ids become indexes; a patch whose action or vendor id
    // is unknown is dropped, and so is a file whose URL id is unknown (each with a warning).
    static CDeploymentCatalog Create(std::vector<CatalogPatch> patches, std::vector<CLanguage> languages,
                                     std::vector<CActionSequence> actionSequences,
                                     std::vector<CertValidationCriteria> vendorCriteria,
                                     std::vector<CatalogUrl> urls, std::u16string catalogFileName,
                                     std::shared_ptr<SOpenCatalog> openCatalog = nullptr);

    // Every specifier of the manifests (own patches, product instances, group targets and their
    // prerequisites), keys normalised, sorted and without duplicates.
    static std::vector<PatchSpecifier> GatherRequested(const std::vector<CMachineManifest>& manifests);

    // The patch for the specifier. Unknown key: CArgumentOutOfRangeException ("patchUid",
    // "Failed to find patch."); region not served: CArgumentOutOfRangeException ("patchSpecifier",
    // "Patch does not support specified region.").
    const CatalogPatch& GetPatch(const PatchSpecifier& patchSpecifier) const;
    // The patch with the key (normalised here), whatever its regions; nullptr for an unknown key.
    const CatalogPatch* FindPatch(const GUID& key) const;

    // Reads the deployer core, anew for each call, from the catalog file as the load opened it
    // (by its name for a catalog that Create made from a name alone).
    CDeployerCoreSourceData GetDeployerCoreSourceData(std::uint32_t architecture) const;

    // A catalog with only the manifest's patches (one per key) and only the catalog data they use,
    // indexes renumbered.
    CDeploymentCatalog CreateSubset(const CMachineManifest& manifest) const;

    // Empty for a catalog that was moved from.
    const std::vector<CatalogPatch>& GetPatches() const;
    const std::shared_ptr<const CCatalogContext>& GetContext() const { return context_; }

private:
    CDeploymentCatalog(std::shared_ptr<const CCatalogContext> context, std::vector<CatalogPatch> patches);

    // Whatever Create-style linking reports about a patch it drops, traced at one place, so that a
    // catalog served again for the same request traces it as the first build did.
    static void TraceUnmapped(const std::u16string& message);
    static CDeploymentCatalog Link(std::vector<CatalogPatch> patches,
                                   std::shared_ptr<const CCatalogContext> context,
                                   std::vector<std::u16string>* unmapped);

    std::shared_ptr<const CCatalogContext> context_;
    // Never changed once built, so copies of a catalog share them.
    std::shared_ptr<const std::vector<CatalogPatch>> patches_;
};

} // namespace QVDeployment

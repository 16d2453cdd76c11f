#pragma once

#include "QVDeployment/Catalog/CActionSequence.h"
#include "QVDeployment/Catalog/CDeployerCoreSourceData.h"
#include "QVDeployment/Catalog/CLanguage.h"
#include "QVDeployment/Catalog/CatalogPartNames.h"
#include "QVDeployment/Catalog/CatalogPatch.h"
#include "QVDeployment/Catalog/CatalogUrl.h"
#include "QVDeployment/Catalog/CertValidationCriteria.h"
#include "QVPackager.h"

#include "QVCore/Security/Cryptography/CX509Certificate.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Opc
{
class CVersionedContainer;
}

namespace QVCore::IO
{
class CStream;
}

namespace QVDeployment
{

// Opens a patch catalog and reads its tables into records. A signed catalog is opened a second
// time with its signature verified, and only a signer whose chain builds through the "Root" store
// is accepted. The reader keeps nothing but the open package: every read returns fresh records,
// restricted to the ids asked for (each request list ascending), in document order.
class CDeploymentPackageReader
{
public:
    // An empty path raises CArgumentException ("packageFile"); a missing file
    // CInvalidOperationException "Catalog file '%s' not found."; a bad signature or an untrusted
    // signer the container's exception.
    explicit CDeploymentPackageReader(const std::u16string& packageFile);
    CDeploymentPackageReader(CDeploymentPackageReader&&) noexcept;
    CDeploymentPackageReader& operator=(CDeploymentPackageReader&&) noexcept;
    ~CDeploymentPackageReader();

    // The library from the local override (on machines whose "Root" store holds the QA
    // certificate) or else from "deployment/" and its file name in the catalog.
    CDeployerCoreSourceData ReadDeployerCoreData(std::uint32_t architecture);

    // Languages with id 0 and those listing one of the regions.
    std::vector<CLanguage> ReadLanguages(const std::vector<std::uint16_t>& requestedRegions);
    // The requested patches and service packs (found by key; the region is not looked at), with
    // their ids and indexes as the catalog states them. Entries of type 6 are never returned.
    std::vector<CatalogPatch> ReadPatchDeployments(const std::vector<PatchSpecifier>& requestedPatches,
                                                   bool includePatches, bool includeServicePacks);
    std::vector<CActionSequence> ReadDeployActions(const std::vector<std::uint64_t>& requestedIds);
    std::vector<CertValidationCriteria>
    ReadCertValidationCriteria(const std::vector<std::uint64_t>& requestedVendorIds);
    std::vector<CatalogUrl> ReadUrls(const std::vector<std::uint64_t>& requestedIds);

    // The decoded content of a table part (CatalogPartNames), for the table readers.
    std::unique_ptr<QVCore::IO::CStream> OpenTable(const char16_t* partName);

    Opc::CVersionedContainer& GetContainer();

    // The signer whose signature the open verified; nullopt for an unsigned catalog.
    const std::optional<QVCore::Security::Cryptography::CX509Certificate>& GetSigner() const;
    // "Assessment content version %s, updated %s." of the open package.
    std::u16string GetContentVersionText();

private:
    class impl;
    std::unique_ptr<impl> impl_;
};

} // namespace QVDeployment

#pragma once

// The readers of the catalog's XML tables, each over the table's decoded content. The package
// reader hands them its parts; they are separate so that every table can be read (and fuzzed) on
// its own. Failures carry the XML reader's line and position where the table format asks for it.

#include "QVDeployment/Catalog/CActionSequence.h"
#include "QVDeployment/Catalog/CLanguage.h"
#include "QVDeployment/Catalog/CatalogPatch.h"
#include "QVDeployment/Catalog/CatalogUrl.h"
#include "QVDeployment/Catalog/CertValidationCriteria.h"
#include "QVPackager.h"

#include <cstdint>
#include <vector>

namespace QVCore::IO
{
class CStream;
}

namespace QVDeployment::CatalogTables
{

// "deployment/languages.xml"
std::vector<CLanguage> ReadLanguages(QVCore::IO::CStream& xml,
                                     const std::vector<std::uint16_t>& requestedRegions);

// "deployment/patchDeployments.obf", decoded
std::vector<CatalogPatch> ReadPatchDeployments(QVCore::IO::CStream& xml,
                                               const std::vector<PatchSpecifier>& requestedPatches,
                                               bool includePatches, bool includeServicePacks);

// "deployment/deployActions.obf", decoded
std::vector<CActionSequence> ReadDeployActions(QVCore::IO::CStream& xml,
                                               const std::vector<std::uint64_t>& requestedIds);

// "deployment/vendorCertificates.xml"
std::vector<CertValidationCriteria>
ReadCertValidationCriteria(QVCore::IO::CStream& xml, const std::vector<std::uint64_t>& requestedVendorIds);

// "deployment/urls.obf", decoded
std::vector<CatalogUrl> ReadUrls(QVCore::IO::CStream& xml, const std::vector<std::uint64_t>& requestedIds);

} // namespace QVDeployment::CatalogTables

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
#include <optional>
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

// Whole-table reads, for a catalog read once and then asked for many requests: every entry of the
// table. Keeping of these what a request asks for (the two tests below for languages and patches,
// the ids for the rest) gives the records the requested reads above return, in the same order.
// Where an entry may be read or not depending on whether another one was asked for, the reads
// give nullopt, and a request is then served by the requested reads.
std::vector<CLanguage> ReadAllLanguages(QVCore::IO::CStream& xml);
std::vector<CatalogPatch> ReadAllPatchDeployments(QVCore::IO::CStream& xml);
std::vector<CActionSequence> ReadAllDeployActions(QVCore::IO::CStream& xml);
// nullopt when "vendor" elements stand at more than one depth (one may sit inside another).
std::optional<std::vector<CertValidationCriteria>> ReadAllCertValidationCriteria(QVCore::IO::CStream& xml);
// nullopt when "url" elements stand at more than one depth (one may sit inside another).
std::optional<std::vector<CatalogUrl>> ReadAllUrls(QVCore::IO::CStream& xml);

// Whether a request for these regions (ascending) returns the language: id 0, or one of its regions.
bool IsRequestedLanguage(const CLanguage& language, const std::vector<std::uint16_t>& requestedRegions);
// Whether the requested patches (in the specifier order) hold the key.
bool IsRequestedPatch(const GUID& key, const std::vector<PatchSpecifier>& requestedPatches);

} // namespace QVDeployment::CatalogTables

#pragma once

#include "QVDeployment/Catalog/CLanguage.h"
#include "QVDeployment/Catalog/CatalogPatch.h"
#include "QVPackager.h"

#include <memory>
#include <vector>

namespace QVCore::IO
{
class CStream;
}

namespace QVDeployment::CustomPatches
{

// Loads and merges the custom patch files and returns, as catalog patches, those a requested
// specifier asks for: same key, and the first of `languages` that lists the specifier's region has
// a legacy name among the patch's deployment languages. Each becomes a patch with one file in the
// languages so matched, its base file name (which must be a plain name) and default switches; it
// brings no deploy actions, vendor rule or download address.
std::vector<CatalogPatch> Select(const std::vector<std::unique_ptr<QVCore::IO::CStream>>& customFiles,
                                 const std::vector<PatchSpecifier>& requested,
                                 const std::vector<CLanguage>& languages);

} // namespace QVDeployment::CustomPatches

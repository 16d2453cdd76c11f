#pragma once

#include "QVDeployment/Catalog/CActionSequence.h"
#include "QVDeployment/Catalog/CLanguage.h"
#include "QVDeployment/Catalog/CatalogPatch.h"
#include "QVDeployment/Catalog/CatalogUrl.h"
#include "QVDeployment/Catalog/CertValidationCriteria.h"
#include "QVPackager.h"

#include <cstdint>
#include <vector>

namespace QVDeployment
{

// The records of a catalog's tables, as read: patches refer to the others by id.
struct SCatalogRecords
{
    std::vector<CLanguage> languages;
    std::vector<CatalogPatch> patches;
    std::vector<CActionSequence> actionSequences;
    std::vector<CertValidationCriteria> vendorCriteria;
    std::vector<CatalogUrl> urls;
};

// What a list of patches refers to (ids as read, or indexes in a catalog), each sorted and unique.
struct SReferences
{
    std::vector<std::uint64_t> actions;
    std::vector<std::uint64_t> vendors;
    std::vector<std::uint64_t> urls;
    std::vector<std::uint32_t> languages;
};

SReferences CollectReferences(const std::vector<CatalogPatch>& patches);

// What the reads for a request (keys normalised, sorted) are asked for besides its keys: its
// regions, ascending and unique, and whether it names any patch and any service pack.
struct SRequestScope
{
    std::vector<std::uint16_t> regions;
    bool patches = false;
    bool servicePacks = false;
};

SRequestScope ScopeOf(const std::vector<PatchSpecifier>& requested);

} // namespace QVDeployment

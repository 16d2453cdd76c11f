#pragma once

#include "QVDeployment/Catalog/CActionSequence.h"
#include "QVDeployment/Catalog/CLanguage.h"
#include "QVDeployment/Catalog/CatalogPatch.h"
#include "QVDeployment/Catalog/CatalogUrl.h"
#include "QVDeployment/Catalog/CertValidationCriteria.h"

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

} // namespace QVDeployment

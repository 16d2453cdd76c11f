#pragma once

#include "QVPackager.h"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace QVDeployment
{

// The deployment details of one occurrence of a patch in a request, kept beside the manifest.
struct PatchSpecifierInfo
{
    PatchSpecifier specifier{};
    // Present for the patches of a product instance.
    std::optional<std::u16string> instanceName;
    std::optional<std::u16string> fileNameOverride;
    std::int64_t statusId = 0;
};

// Two infos are the same occurrence when their specifiers are equal and their instance names are
// both absent or both present and equal; the override and status are details, not identity.
bool operator==(const PatchSpecifierInfo& left, const PatchSpecifierInfo& right);

// By specifier, then by instance name: absent first, then code unit by code unit (a prefix first).
std::weak_ordering operator<=>(const PatchSpecifierInfo& left, const PatchSpecifierInfo& right);

// Sorts the list and drops each info equal to its predecessor, so the occurrence that came first in
// the request keeps its override and status.
void SortAndDeduplicate(std::vector<PatchSpecifierInfo>& infos);

} // namespace QVDeployment

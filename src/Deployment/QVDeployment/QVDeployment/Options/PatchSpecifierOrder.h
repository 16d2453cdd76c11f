#pragma once

#include "QVPackager.h"

#include <compare>
#include <vector>

namespace QVDeployment
{

// Equal when the 16 key bytes and the region are equal.
bool PatchSpecifierEquals(const PatchSpecifier& left, const PatchSpecifier& right) noexcept;

// The order that fixes every list of specifiers in a package: specifiers whose key is the id form
// of a service pack come last; otherwise the key as two little-endian 64-bit halves, then the region.
// This is not the order of the keys' GUID texts.
std::strong_ordering ComparePatchSpecifiers(const PatchSpecifier& left, const PatchSpecifier& right);

struct PatchSpecifierLess
{
    bool operator()(const PatchSpecifier& left, const PatchSpecifier& right) const
    {
        return ComparePatchSpecifiers(left, right) < 0;
    }
};

// Sorts the list and drops each specifier equal to its predecessor, so the first of a run survives.
void SortAndDeduplicate(std::vector<PatchSpecifier>& specifiers);

} // namespace QVDeployment

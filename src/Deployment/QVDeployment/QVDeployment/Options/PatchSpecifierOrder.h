#pragma once

#include "QVPackager.h"

#include <compare>
#include <cstdint>
#include <vector>

namespace QVDeployment
{

// The order of patch keys: the id form of a service pack ({32-bit id, kind 1, ten zero bytes}) last;
// otherwise the key as two little-endian 64-bit halves. This is not the order of the GUID texts.
std::strong_ordering ComparePatchKeys(const GUID& left, const GUID& right);

// The key under which the catalog keeps a patch: an id-form key that is not a service pack's loses
// bit 30 of its id (0x40000000) and anything beside the id; GUID keys (byte 8 non-zero), service
// pack keys and the all-zero key stay as they are.
GUID NormalizePatchKey(const GUID& key);

// Whether the key is the id form of a service pack.
bool IsServicePackKey(const GUID& key);

// The id form of a key: the id, the kind (1 = service pack, 0 = patch) and ten zero bytes.
GUID MakeIdFormPatchKey(std::uint32_t id, std::uint16_t kind);

// Equal when the 16 key bytes and the region are equal.
bool PatchSpecifierEquals(const PatchSpecifier& left, const PatchSpecifier& right) noexcept;

// The order that fixes every list of specifiers in a package: by key (ComparePatchKeys), then by
// region.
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

#pragma once

#include "QVPackager.h"

#include <functional>
#include <span>
#include <vector>

namespace QVDeployment
{
struct CatalogPatch;
}

namespace QVPackager
{

// The caller's requested patches as the list queries report them.
struct SRequestedPatches
{
    // Each of the caller's specifiers that the catalog cannot serve, once, in the catalog's order.
    std::vector<PatchSpecifier> unresolved;
    // The rest, in the caller's order (duplicates kept); the uninstallable ones among them.
    std::vector<PatchSpecifier> installable;
    std::vector<PatchSpecifier> uninstallable;
};

// Sorts the request against what the catalog reported unresolved. The catalog reports normalised
// keys, so each is matched against the request by normalised key and region: every copy of a
// matching request leaves the installable list, and the unresolved list names the caller's own
// specifiers. An unresolved specifier the request does not hold raises
// CInvalidOperationException "Unresolved patch %s not found in original patch specifiers".
SRequestedPatches SortRequestedPatches(std::span<const PatchSpecifier> requested,
                                       const std::vector<PatchSpecifier>& unresolved,
                                       const std::function<bool(const PatchSpecifier&)>& isUninstallable);

// Whether a catalog patch can be removed again: the first of its deploy actions of the uninstall
// type (3) has a command line. A patch without deploy actions cannot.
bool IsUninstallable(const QVDeployment::CatalogPatch& patch);

} // namespace QVPackager

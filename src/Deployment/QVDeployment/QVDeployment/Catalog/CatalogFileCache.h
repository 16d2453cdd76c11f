#pragma once

#include "QVDeployment/Catalog/CDeploymentCatalog.h"
#include "QVDeployment/Catalog/CLoadedCatalogFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One load per catalog file and process. A catalog file is opened and verified once; every later
// load of the same path is served from that opening (and what it read) for as long as the file has
// the same identity (device and inode), size, modification and status-change times, the
// trusted-roots setting is the same and the signer of a signed file still chains to a trusted root. Any
// change loads the file afresh. Entries are held weakly, by the catalogs built from them; the one
// served last is also held strongly, so that a caller who builds a catalog, drops it and loads
// again does not read the file again, and so is the catalog built last from it, so that the same
// request is not even built again. Nothing else is kept alive.
namespace QVDeployment::CatalogFileCache
{

// The loaded file at path. Loads of one path that meet while one of them reads the file wait for
// that reading and share it; a reading that fails fails only its own caller, and the waiters then
// read the file themselves (so each reports its own failure). Failures are those of
// CLoadedCatalogFile::Load.
std::shared_ptr<const CLoadedCatalogFile> Acquire(const std::u16string& path);

// How often Acquire read a file instead of serving it from memory, in this process.
std::uint64_t ReadCount();

// A catalog built from a served file for one request (without custom patches), with what its load
// reported: the unresolved specifiers and the warnings for the patches it dropped.
struct SBuiltCatalog
{
    const CLoadedCatalogFile* file; // kept alive by the catalog
    std::vector<PatchSpecifier> requested;
    CDeploymentCatalog catalog;
    std::vector<PatchSpecifier> unresolved;
    std::vector<std::u16string> unmapped;
};

// The catalog built last, when it was built from that file for exactly that request (normalised,
// sorted); null otherwise.
std::shared_ptr<const SBuiltCatalog> FindBuilt(const CLoadedCatalogFile& file,
                                               const std::vector<PatchSpecifier>& requested);
// Keeps the catalog as the one built last, for as long as its file is the one served last.
void KeepBuilt(std::shared_ptr<const SBuiltCatalog> built);

} // namespace QVDeployment::CatalogFileCache

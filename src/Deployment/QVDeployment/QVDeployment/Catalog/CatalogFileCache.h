#pragma once

#include "QVDeployment/Catalog/CLoadedCatalogFile.h"

#include <cstdint>
#include <memory>
#include <string>

// One load per catalog file and process. A catalog file is opened, verified and read once; every
// later load of the same path is served from that reading for as long as the file has the same
// identity (device and inode), size, modification and status-change times, the trusted-roots
// setting is the same and the signer of a signed file still chains to a trusted root. Any change
// loads the file afresh. Entries are held weakly, by the catalogs built from them; the one served
// last is also held strongly, so that a caller who builds a catalog, drops it and loads again
// does not read the file again. Nothing else is kept alive.
namespace QVDeployment::CatalogFileCache
{

// The loaded file at path. Loads of one path that meet while one of them reads the file wait for
// that reading and share it; a reading that fails fails only its own caller, and the waiters then
// read the file themselves (so each reports its own failure). Failures are those of
// CLoadedCatalogFile::Load.
std::shared_ptr<const CLoadedCatalogFile> Acquire(const std::u16string& path);

// How often Acquire read a file instead of serving it from memory, in this process.
std::uint64_t ReadCount();

} // namespace QVDeployment::CatalogFileCache

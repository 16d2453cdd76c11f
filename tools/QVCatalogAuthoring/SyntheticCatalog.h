#pragma once

#include "QVCatalogAuthoring/CCatalogWriter.h"

#include <cstddef>

namespace QVCatalogAuthoring
{

// A synthetic catalog of `patchCount` patches (GUID keys, several files in several languages,
// return codes and command lines each), with the languages, action sequences, vendor rules and URLs
// they use, for benchmarks and fuzzing seeds. The same count gives the same catalog.
SCatalogDescription SyntheticCatalog(std::size_t patchCount);

} // namespace QVCatalogAuthoring

#pragma once

#include "QVCatalogAuthoring/CCatalogWriter.h"

#include <filesystem>

namespace qvpkg
{

// A catalog description file (JSON, see README.md "Catalog descriptions") read into what the
// catalog writer takes. Deployer-core paths are relative to the description's folder. Malformed
// input raises CRequestError with the JSON path.
QVCatalogAuthoring::SCatalogDescription ReadCatalogDescription(const std::filesystem::path& file);

} // namespace qvpkg

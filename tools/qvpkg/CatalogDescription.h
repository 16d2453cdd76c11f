#pragma once

#include "support/Catalog/CCatalogWriter.h"
#include "support/TestPki.h"

#include <filesystem>
#include <string>

namespace qvpkg
{

// A catalog description file (JSON, see README.md "Catalog descriptions") read into what the
// catalog writer takes. Deployer-core paths are relative to the description's folder. Malformed
// input raises CRequestError with the JSON path.
QVTest::SCatalogDescription ReadCatalogDescription(const std::filesystem::path& file);

// A signing identity from a PEM certificate and a PEM private key; std::runtime_error naming the
// file that cannot be read.
QVTest::CTestIdentity LoadSigningIdentity(const std::filesystem::path& certificatePem,
                                          const std::filesystem::path& keyPem);

} // namespace qvpkg

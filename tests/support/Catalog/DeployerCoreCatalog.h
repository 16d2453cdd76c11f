#pragma once

#include "QVCatalogAuthoring/CCatalogWriter.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <vector>

namespace QVTest
{

// Writes a catalog that carries the given deployer cores (by architecture: 0 x86, 1 x64, 2 Arm64)
// and nothing else, signed by the shared test PKI's signer unless asked otherwise. Trusting
// CTestPki::Shared().Ca() makes its signature verify.
void WriteDeployerCoreCatalog(
    const std::filesystem::path& path, const std::map<std::uint32_t, std::vector<std::uint8_t>>& cores,
    QVCatalogAuthoring::ECatalogSignature signature = QVCatalogAuthoring::ECatalogSignature::Pkcs7);

} // namespace QVTest

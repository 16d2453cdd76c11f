/*
 * Builds a catalog description whose only filled part is the deployer-core map, and writes it with
 * the shared test PKI's signer as the signing identity.
 */
#include "support/Catalog/DeployerCoreCatalog.h"

#include "support/TestPki.h"

namespace QVTest
{

void WriteDeployerCoreCatalog(const std::filesystem::path& path,
                              const std::map<std::uint32_t, std::vector<std::uint8_t>>& cores,
                              QVCatalogAuthoring::ECatalogSignature signature)
{
    QVCatalogAuthoring::SCatalogDescription description;
    description.deployerCores = cores;
    QVCatalogAuthoring::CCatalogWriter::Write(path, description, signature, &CTestPki::Shared().Signer());
}

} // namespace QVTest

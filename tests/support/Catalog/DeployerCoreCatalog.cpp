#include "support/Catalog/DeployerCoreCatalog.h"

#include "support/TestPki.h"

namespace QVTest
{

void WriteDeployerCoreCatalog(const std::filesystem::path& path,
                              const std::map<std::uint32_t, std::vector<std::uint8_t>>& cores,
                              ECatalogSignature signature)
{
    SCatalogDescription description;
    description.deployerCores = cores;
    CCatalogWriter::Write(path, description, signature, &CTestPki::Shared().Signer());
}

} // namespace QVTest

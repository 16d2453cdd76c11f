#include "DeployInterpreterExtraction.h"

#include "QVCore/CExceptions.h"
#include "QVCore/IO/CPath.h"
#include "QVDeployment/Catalog/CDeploymentPackageReader.h"
#include "QVDeployment/DeployerClient/DeployerCoreFile.h"

#include <vector>

namespace QVPackager
{

void ExtractDeployInterpreter(const std::u16string& catalogPath, const std::u16string& extractPath)
{
    using namespace QVDeployment;
    CDeploymentPackageReader reader(catalogPath);
    std::vector<CDeployerCoreSourceData> cores;
    for (std::uint32_t architecture : {DeployerCoreX86, DeployerCoreX64, DeployerCoreArm64})
    {
        cores.push_back(reader.ReadDeployerCoreData(architecture));
        if (cores.back().GetData().empty())
        {
            throw QVCore::CInvalidOperationException(
                u"Unable to find the deploy interpreter information in the supplied catalog.",
                QV_SITE(u"QVPackager::CPackager::ExtractDeployInterpreter"));
        }
    }
    for (const CDeployerCoreSourceData& core : cores)
    {
        WriteDeployerCoreFile(QVCore::IO::CPath::Combine(extractPath.c_str(), core.GetFileName().c_str()),
                              core.GetData());
    }
}

} // namespace QVPackager

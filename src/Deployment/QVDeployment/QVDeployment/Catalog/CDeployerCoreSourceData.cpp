#include "QVDeployment/Catalog/CDeployerCoreSourceData.h"
#include "QVDeployment/Options/ArgumentChecks.h"

namespace QVDeployment
{

CDeployerCoreSourceData::CDeployerCoreSourceData(std::vector<std::uint8_t> data, std::u16string fileName,
                                                 std::u16string packagePath)
    : data_(std::move(data)), fileName_(std::move(fileName)), packagePath_(std::move(packagePath))
{
    constexpr const char16_t* kFunction = u"QVDeployment::CDeployerCoreSourceData::CDeployerCoreSourceData";
    // The parameter names keep the quoted wide-literal spelling that callers of this record match.
    CheckNotEmpty(fileName_, u"L\"fileName\"", kFunction);
    CheckNotEmpty(packagePath_, u"L\"packagePath\"", kFunction);
}

} // namespace QVDeployment

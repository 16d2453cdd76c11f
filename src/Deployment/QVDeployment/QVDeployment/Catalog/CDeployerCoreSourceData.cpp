#include "QVDeployment/Catalog/CDeployerCoreSourceData.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CMessageCatalogue.h"

namespace QVDeployment
{

CDeployerCoreSourceData::CDeployerCoreSourceData(std::vector<std::uint8_t> data, std::u16string fileName,
                                                 std::u16string packagePath)
    : data_(std::move(data)), fileName_(std::move(fileName)), packagePath_(std::move(packagePath))
{
    constexpr const char16_t* kFunction = u"QVDeployment::CDeployerCoreSourceData::CDeployerCoreSourceData";
    // The parameter names keep the quoted wide-literal spelling that callers of this record match.
    if (fileName_.empty())
    {
        throw QVCore::CArgumentException(u"L\"fileName\"", QVCore::LoadMessage(QVCore::IDS_CANNOT_BE_EMPTY),
                                         QV_SITE(kFunction));
    }
    if (packagePath_.empty())
    {
        throw QVCore::CArgumentException(
            u"L\"packagePath\"", QVCore::LoadMessage(QVCore::IDS_CANNOT_BE_EMPTY), QV_SITE(kFunction));
    }
}

} // namespace QVDeployment

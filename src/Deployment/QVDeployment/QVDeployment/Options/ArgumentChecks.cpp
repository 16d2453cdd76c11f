#include "QVDeployment/Options/ArgumentChecks.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CMessageCatalogue.h"

namespace QVDeployment
{

std::u16string RequireNotEmpty(std::u16string value, const char16_t* paramName, const char16_t* function)
{
    if (value.empty())
    {
        throw QVCore::CArgumentException(paramName, QVCore::LoadMessage(QVCore::IDS_CANNOT_BE_EMPTY),
                                         QV_SITE(function));
    }
    return value;
}

} // namespace QVDeployment

/*
 * Empty-string guards for the option types' constructors. CheckNotEmpty throws CArgumentException
 * with the catalogue's cannot-be-empty message and the caller's site. RequireNotEmpty returns the
 * checked value so it can initialise a member directly.
 */
#include "QVDeployment/Options/ArgumentChecks.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CMessageCatalogue.h"

namespace QVDeployment
{

void CheckNotEmpty(const std::u16string& value, const char16_t* paramName, const char16_t* function)
{
    if (value.empty())
    {
        throw QVCore::CArgumentException(paramName, QVCore::LoadMessage(QVCore::IDS_CANNOT_BE_EMPTY),
                                         QV_SITE(function));
    }
}

std::u16string RequireNotEmpty(std::u16string value, const char16_t* paramName, const char16_t* function)
{
    CheckNotEmpty(value, paramName, function);
    return value;
}

} // namespace QVDeployment

/*
 * Argument checks that throw QVCore's argument exceptions and pass the calling function's name to
 * QV_SITE, so the exception names both the parameter and the operation that refused it.
 */
#include "QVXml/XmlArguments.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CMessageCatalogue.h"

namespace QVXml
{

void ThrowIfNull(const void* value, const char16_t* paramName, const char16_t* function)
{
    if (value == nullptr)
    {
        throw QVCore::CArgumentNullException(paramName, std::nullopt, QV_SITE(function));
    }
}

void ThrowIfNullOrEmpty(const char16_t* value, const char16_t* paramName, const char16_t* function)
{
    ThrowIfNull(value, paramName, function);
    // Only the first unit is tested, so a string of spaces counts as not empty.
    if (*value == u'\0')
    {
        throw QVCore::CArgumentException(paramName, QVCore::LoadMessage(QVCore::IDS_CANNOT_BE_EMPTY),
                                         QV_SITE(function));
    }
}

} // namespace QVXml

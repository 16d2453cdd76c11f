/*
 * Converts a count of units to ticks with an overflow-checked multiply.
 */
#include "QVDeployment/Options/TickUnits.h"

#include "QVCore/CArgumentException.h"

#include <string>

namespace QVDeployment
{

std::int64_t ToTicks(std::int64_t count, std::int64_t ticksPerUnit, const char16_t* paramName,
                     const char16_t* function)
{
    std::int64_t ticks = 0;
    if (__builtin_mul_overflow(count, ticksPerUnit, &ticks))
    {
        // The rejected count goes into the exception as ASCII digits widened to char16_t. For
        // example, 10^12 minutes × 600,000,000 overflows.
        const std::string value = std::to_string(count);
        throw QVCore::CArgumentOutOfRangeException(paramName, std::u16string(value.begin(), value.end()),
                                                   std::nullopt, QV_SITE(function));
    }
    return ticks;
}

} // namespace QVDeployment

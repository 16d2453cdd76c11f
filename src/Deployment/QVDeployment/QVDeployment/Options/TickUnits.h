#pragma once

#include <cstdint>

namespace QVDeployment
{

// Durations in the options are 100-nanosecond ticks (CDateTime::TicksPerSecond and its siblings).
// count × ticksPerUnit, or CArgumentOutOfRangeException for the parameter when the product does
// not fit in 64 bits.
std::int64_t ToTicks(std::int64_t count, std::int64_t ticksPerUnit, const char16_t* paramName,
                     const char16_t* function);

} // namespace QVDeployment

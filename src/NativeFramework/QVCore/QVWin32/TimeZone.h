#pragma once

// The local time zone, as GetTimeZoneInformation and the local-time conversions know it.

#include <cstdint>

namespace QVWin32
{

// A wall-clock time of the local zone (month 1-12, day 1-31).
struct LocalTime
{
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The offset from UTC, in minutes east, that the local zone has at that local time (daylight
// saving included, as the zone's rules decide it).
std::uint32_t GetLocalOffsetMinutes(const LocalTime& time, int& offsetMinutes) noexcept;

} // namespace QVWin32

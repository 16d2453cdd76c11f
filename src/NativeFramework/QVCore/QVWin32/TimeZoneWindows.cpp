/*
 * Computes a local time's UTC offset on Windows. The wall time is converted to UTC under the
 * zone's rules, both times become FILETIME ticks, and the difference gives the minutes east.
 */
#include "QVWin32/TimeZone.h"

#include "QVWin32/SystemErrors.h"

#include <windows.h>

namespace QVWin32
{

namespace
{
// ok is in-out: once a conversion fails, later calls leave it false, so the caller checks it only
// once after both calls.
std::int64_t Ticks(const SYSTEMTIME& time, bool& ok) noexcept
{
    FILETIME file{};
    ok = ok && ::SystemTimeToFileTime(&time, &file);
    return static_cast<std::int64_t>(std::uint64_t{file.dwHighDateTime} << 32 | file.dwLowDateTime);
}
} // namespace

std::uint32_t GetLocalOffsetMinutes(const LocalTime& time, int& offsetMinutes) noexcept
{
    // Windows times start in 1601 and end in 30827.
    if (time.year < 1601 || time.year > 30827 || time.month < 1 || time.month > 12)
    {
        return kErrorInvalidParameter;
    }
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(time.year);
    local.wMonth = static_cast<WORD>(time.month);
    local.wDay = static_cast<WORD>(time.day);
    local.wHour = static_cast<WORD>(time.hour);
    local.wMinute = static_cast<WORD>(time.minute);
    local.wSecond = static_cast<WORD>(time.second);
    SYSTEMTIME utc{};
    // The zone's rules for that year, daylight saving included.
    if (!::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc))
    {
        return ::GetLastError();
    }
    bool ok = true;
    const std::int64_t difference = Ticks(local, ok) - Ticks(utc, ok);
    if (!ok)
    {
        return ::GetLastError();
    }
    // A tick is 100 ns, so a minute is 60 times 10,000,000 ticks. For example, local 09:00 against
    // 07:00 UTC differs by 72,000,000,000 ticks, which is 120 minutes.
    constexpr std::int64_t kTicksPerMinute = 600'000'000;
    offsetMinutes = static_cast<int>(difference / kTicksPerMinute);
    return 0;
}

} // namespace QVWin32

#include "QVWin32/TimeZone.h"

#include "QVWin32/SystemErrors.h"

#include <cerrno>
#include <ctime>

namespace QVWin32
{

std::uint32_t GetLocalOffsetMinutes(const LocalTime& time, int& offsetMinutes) noexcept
{
    std::tm local{};
    local.tm_year = time.year - 1900;
    local.tm_mon = time.month - 1;
    local.tm_mday = time.day;
    local.tm_hour = time.hour;
    local.tm_min = time.minute;
    local.tm_sec = time.second;
    local.tm_isdst = -1;
    errno = 0;
    // -1 is also the answer for one second before 1970: only errno tells a failure.
    if (std::mktime(&local) == static_cast<std::time_t>(-1) && errno != 0)
    {
        return Win32ErrorFromErrno(errno);
    }
    offsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
    return 0;
}

} // namespace QVWin32

/*
 * Implements a date-time held as a tick count plus a kind, converting between ticks and calendar
 * fields with Gregorian cycle arithmetic. Construction validates year, month and day in
 * DateToTicks and range-checks the time parts, while Year, Month and Day recompute the date from
 * the ticks through Date on every call. ToString dispatches one-letter formats, composes the long
 * patterns in FormatPattern, and asks the system for the local offset only when a Local value is
 * printed in round-trip form. ParseExact reads that round-trip form back through a small cursor
 * class that throws on the first mismatch.
 */
#include "QVCore/CDateTime.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CReproducibleRun.h"
#include "QVCore/CString.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/TimeZone.h"

#include <array>
#include <chrono>
#include <optional>
#include <string_view>

namespace QVCore
{

namespace
{
// Day counts of the cycles Date peels off: a 4-year block holds one leap day, a 100-year block one
// fewer, a 400-year block one more.
constexpr int kDaysPer400Years = 146097;
constexpr int kDaysPer100Years = 36524;
constexpr int kDaysPer4Years = 1461;
constexpr int kDaysPerYear = 365;
// From 0001-01-01 to 1970-01-01, the epoch of the system clock.
constexpr std::int64_t kUnixEpochTicks = 621'355'968'000'000'000;

// Cumulative days before each month; entry 12 is the year's length, so a month's length is the
// difference of neighbouring entries.
constexpr std::array<int, 13> kDaysToMonth365{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr std::array<int, 13> kDaysToMonth366{0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

constexpr const char16_t* kDayNames[] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                         u"Thursday", u"Friday", u"Saturday"};
constexpr const char16_t* kMonthNames[] = {u"January",   u"February", u"March",    u"April",
                                           u"May",       u"June",     u"July",     u"August",
                                           u"September", u"October",  u"November", u"December"};

const std::array<int, 13>& DaysToMonth(int year)
{
    return CDateTime::IsLeapYear(year) ? kDaysToMonth366 : kDaysToMonth365;
}

// The site always names the constructor, this function's only caller.
void CheckRange(const char16_t* name, int value, int minimum, int maximum)
{
    if (value < minimum || value > maximum)
    {
        throw CArgumentOutOfRangeException(name, CString::Format(u"%d", value), std::nullopt,
                                           QV_SITE(u"QVCore::CDateTime::CDateTime"));
    }
}

// A cursor over the text handed to ParseExact; any mismatch is the caller's bad value.
class CRoundTripReader
{
public:
    explicit CRoundTripReader(std::u16string_view text) : text_(text) {}

    // Reads exactly width digits; a short text or a non-digit throws through Digit, so no sign or
    // padding space is accepted.
    int Number(std::size_t width)
    {
        int value = 0;
        for (std::size_t i = 0; i < width; ++i)
        {
            value = value * 10 + Digit();
        }
        return value;
    }

    void Literal(char16_t expected)
    {
        if (pos_ >= text_.size() || text_[pos_] != expected)
        {
            Reject();
        }
        ++pos_;
    }

    // The fraction's digits (one to seven), scaled to ticks.
    std::int64_t Fraction()
    {
        // Example: ".5" reads 5 and scales it by 10^6 to 5,000,000 ticks, half a second; an eighth
        // digit throws.
        std::int64_t value = 0;
        int digits = 0;
        while (pos_ < text_.size() && text_[pos_] >= u'0' && text_[pos_] <= u'9')
        {
            if (++digits > 7)
            {
                Reject();
            }
            value = value * 10 + Digit();
        }
        if (digits == 0)
        {
            Reject();
        }
        for (; digits < 7; ++digits)
        {
            value *= 10;
        }
        return value;
    }

    // True for a trailing "Z"; the text must end here or just after it.
    bool UtcSuffix()
    {
        // Anything other than the end of the text or a single final "Z" throws, so offsets such as
        // "+02:00" are rejected.
        if (pos_ == text_.size())
        {
            return false;
        }
        if (pos_ + 1 == text_.size() && text_[pos_] == u'Z')
        {
            return true;
        }
        Reject();
    }

    // Every mismatch, including range errors found after reading, raises the same ParseExact
    // failure.
    [[noreturn]] static void Reject()
    {
        throw CArgumentException(u"value", std::nullopt, QV_SITE(u"QVCore::CDateTime::ParseExact"));
    }

private:
    int Digit()
    {
        if (pos_ >= text_.size() || text_[pos_] < u'0' || text_[pos_] > u'9')
        {
            Reject();
        }
        return text_[pos_++] - u'0';
    }

    std::u16string_view text_;
    std::size_t pos_ = 0;
};
} // namespace

CDateTime::CDateTime(std::int64_t ticks, EDateTimeKind kind) : ticks_(ticks), kind_(kind)
{
    if (ticks < 0 || ticks > MaxTicks)
    {
        throw CArgumentOutOfRangeException(u"ticks", CString::Format(u"%I64d", ticks), std::nullopt,
                                           QV_SITE(u"QVCore::CDateTime::CDateTime"));
    }
}

CDateTime::CDateTime(int year, int month, int day, EDateTimeKind kind)
    : ticks_(DateToTicks(year, month, day)), kind_(kind)
{
}

CDateTime::CDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
                     EDateTimeKind kind)
    : CDateTime(year, month, day, kind)
{
    // The delegated constructor has already validated the date; the time parts are checked and
    // then added in 64-bit arithmetic, as the Ticks constants are int64.
    CheckRange(u"hour", hour, 0, 23);
    CheckRange(u"minute", minute, 0, 59);
    CheckRange(u"second", second, 0, 59);
    CheckRange(u"millisecond", millisecond, 0, 999);
    ticks_ += hour * TicksPerHour + minute * TicksPerMinute + second * TicksPerSecond +
              millisecond * TicksPerMillisecond;
}

CDateTime CDateTime::UtcNow()
{
    // A fixed time from ReproducibleNow takes precedence over the system clock.
    if (const std::optional<CDateTime> fixed = Internal::ReproducibleNow())
    {
        return *fixed;
    }
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // The system clock counts from 1970; nanoseconds divided by 100 give ticks, shifted by
    // kUnixEpochTicks to count from year 1.
    return CDateTime(kUnixEpochTicks + sinceEpoch.count() / 100, EDateTimeKind::Utc);
}

bool CDateTime::IsLeapYear(int year)
{
    // Example: 1900 is not a leap year, 2000 is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int CDateTime::DaysInMonth(int year, int month)
{
    const auto& days = DaysToMonth(year);
    // Indexes with month unchecked, so callers check month first, as DateToTicks and ParseExact
    // do.
    return days[static_cast<std::size_t>(month)] - days[static_cast<std::size_t>(month - 1)];
}

std::int64_t CDateTime::DateToTicks(int year, int month, int day)
{
    if (year < 1 || year > 9999)
    {
        throw CArgumentException(u"year", std::nullopt, QV_SITE(u"QVCore::CDateTime::DateToTicks"));
    }
    if (month < 1 || month > 12)
    {
        throw CArgumentException(u"month", std::nullopt, QV_SITE(u"QVCore::CDateTime::DateToTicks"));
    }
    if (day < 1 || day > DaysInMonth(year, month))
    {
        throw CArgumentException(u"day", std::nullopt, QV_SITE(u"QVCore::CDateTime::DateToTicks"));
    }
    // Days before the year, counting leap days by the 4/100/400 rule. Example 1970-01-01: y = 1969
    // gives 718685 + 492 - 19 + 4 = 719162 days, which times TicksPerDay equals kUnixEpochTicks.
    const std::int64_t y = year - 1;
    const std::int64_t days = y * 365 + y / 4 - y / 100 + y / 400 +
                              DaysToMonth(year)[static_cast<std::size_t>(month - 1)] + day - 1;
    return days * TicksPerDay;
}

CDateTime::SDate CDateTime::Date() const
{
    int n = static_cast<int>(ticks_ / TicksPerDay);
    const int y400 = n / kDaysPer400Years;
    n -= y400 * kDaysPer400Years;
    // The last day of a 400-year cycle falls in the fourth century block; it belongs to the third.
    int y100 = n / kDaysPer100Years;
    // Example: n = 146096 gives y100 = 4, pulled back to 3, leaving n = 36524, which resolves to
    // December 31 of year 400.
    if (y100 == 4)
    {
        y100 = 3;
    }
    n -= y100 * kDaysPer100Years;
    const int y4 = n / kDaysPer4Years;
    n -= y4 * kDaysPer4Years;
    int y1 = n / kDaysPerYear;
    // Likewise the 366th day of a leap year: n = 1460 gives 4, pulled back to 3, leaving n = 365,
    // December 31.
    if (y1 == 4)
    {
        y1 = 3;
    }
    n -= y1 * kDaysPerYear;
    const int year = y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1;
    const auto& days = DaysToMonth(year);
    int month = 1;
    // n is the zero-based day of the year; a linear scan finds the first month whose start exceeds
    // it.
    while (n >= days[static_cast<std::size_t>(month)])
    {
        ++month;
    }
    return SDate{year, month, n - days[static_cast<std::size_t>(month - 1)] + 1};
}

int CDateTime::Year() const
{
    return Date().year;
}

int CDateTime::Month() const
{
    return Date().month;
}

int CDateTime::Day() const
{
    return Date().day;
}

int CDateTime::DayOfWeek() const
{
    // Day 0, 0001-01-01, was a Monday, hence the +1 with 0 meaning Sunday.
    return static_cast<int>((ticks_ / TicksPerDay + 1) % 7);
}

int CDateTime::Hour() const
{
    return static_cast<int>(ticks_ / TicksPerHour % 24);
}

int CDateTime::Minute() const
{
    return static_cast<int>(ticks_ / TicksPerMinute % 60);
}

int CDateTime::Second() const
{
    return static_cast<int>(ticks_ / TicksPerSecond % 60);
}

int CDateTime::Millisecond() const
{
    return static_cast<int>(ticks_ / TicksPerMillisecond % 1000);
}

CDateTime CDateTime::AddMonths(int months) const
{
    // The bound matches the 10,000-year span and keeps index well within int.
    if (months < -120000 || months > 120000)
    {
        throw CArgumentOutOfRangeException(u"months", CString::Format(u"%d", months), std::nullopt,
                                           QV_SITE(u"QVCore::CDateTime::AddMonths"));
    }
    const SDate date = Date();
    const int index = date.month - 1 + months;
    // Floor division, so that negative month counts step back across year ends.
    const int yearShift = index >= 0 ? index / 12 : (index - 11) / 12;
    const int year = date.year + yearShift;
    // Example: January with months = -1 gives index -1, yearShift (-12)/12 = -1 and month 12,
    // December of the year before.
    const int month = index - yearShift * 12 + 1;
    if (year < 1 || year > 9999)
    {
        throw CArgumentException(u"year", std::nullopt, QV_SITE(u"QVCore::CDateTime::AddMonths"));
    }
    // Example: January 31 plus one month gives February 28, or 29 in a leap year; the time of day
    // is carried over unchanged.
    const int day = std::min(date.day, DaysInMonth(year, month));
    return CDateTime(DateToTicks(year, month, day) + ticks_ % TicksPerDay, kind_);
}

int CDateTime::LocalOffsetMinutes() const
{
    const SDate date = Date();
    // The value's own fields are read as local wall time, without milliseconds.
    const QVWin32::LocalTime local{date.year, date.month, date.day, Hour(), Minute(), Second()};
    int offsetMinutes = 0;
    if (const std::uint32_t error = QVWin32::GetLocalOffsetMinutes(local, offsetMinutes); error != 0)
    {
        throw QVWin32::CWin32Exception(error, std::nullopt, QV_SITE(u"QVCore::CDateTime::ToString"));
    }
    return offsetMinutes;
}

std::u16string CDateTime::FormatPattern(char16_t letter) const
{
    const SDate date = Date();
    switch (letter)
    {
    case u'd':
        return CString::Format(u"%02d/%02d/%04d", date.month, date.day, date.year);
    case u'D':
        return CString::Format(u"%s, %02d %s %04d", kDayNames[DayOfWeek()], date.day,
                               kMonthNames[date.month - 1], date.year);
    case u't':
        return CString::Format(u"%02d:%02d", Hour(), Minute());
    case u'T':
        return CString::Format(u"%02d:%02d:%02d", Hour(), Minute(), Second());
    case u'f':
        // The long forms join simpler letters with a space; the default case serves 'G'.
        return FormatPattern(u'D') + u" " + FormatPattern(u't');
    case u'F':
        return FormatPattern(u'D') + u" " + FormatPattern(u'T');
    case u'g':
        return FormatPattern(u'd') + u" " + FormatPattern(u't');
    default:
        return FormatPattern(u'd') + u" " + FormatPattern(u'T');
    }
}

std::u16string CDateTime::ToString(const char16_t* format) const
{
    // A format longer than one character gives letter 0 and reaches the default rejection.
    const std::u16string_view text = format == nullptr || *format == 0 ? u"G" : format;
    const char16_t letter = text.size() == 1 ? text[0] : 0;
    const SDate date = Date();
    switch (letter)
    {
    case u'O':
    case u'o':
    {
        std::u16string zone;
        if (kind_ == EDateTimeKind::Utc)
        {
            zone = u"Z";
        }
        else if (kind_ == EDateTimeKind::Local)
        {
            // Sign and magnitude apart, so that an offset under one hour keeps its sign.
            const int offset = LocalOffsetMinutes();
            // Example: offset -30 prints "-00:30", whereas dividing -30 by 60 directly would give
            // 0 and lose the sign.
            const int magnitude = offset < 0 ? -offset : offset;
            zone = CString::Format(u"%c%02d:%02d", offset < 0 ? u'-' : u'+', magnitude / 60, magnitude % 60);
        }
        // Unspecified kind gets no suffix; the fraction is the ticks within the second.
        return CString::Format(u"%04hd-%02hd-%02hdT%02hd:%02hd:%02hd.%.7d%s", date.year, date.month, date.day,
                               Hour(), Minute(), Second(), ticks_ % TicksPerSecond, zone);
    }
    case u's':
        return CString::Format(u"%04hd-%02hd-%02hdT%02hd:%02hd:%02hd", date.year, date.month, date.day,
                               Hour(), Minute(), Second());
    case u'u':
        return CString::Format(u"%04hd-%02hd-%02hd %02hd:%02hd:%02hdZ", date.year, date.month, date.day,
                               Hour(), Minute(), Second());
    case u'R':
    case u'r':
        return CString::Format(u"%.3s, %02d %.3s %04d %02d:%02d:%02d GMT", kDayNames[DayOfWeek()], date.day,
                               kMonthNames[date.month - 1], date.year, Hour(), Minute(), Second());
    case u'd':
    case u'D':
    case u'f':
    case u'F':
    case u'g':
    case u'G':
    case u't':
    case u'T':
        return FormatPattern(letter);
    case u'M':
    case u'm':
    case u'U':
    case u'Y':
    case u'y':
        throw CNotImplementedException(std::nullopt, QV_SITE(u"QVCore::CDateTime::ToString"));
    default:
        throw CArgumentException(u"format", std::nullopt, QV_SITE(u"QVCore::CDateTime::ToString"));
    }
}

CDateTime CDateTime::ParseExact(const char16_t* value, const char16_t* format)
{
    if (value == nullptr)
    {
        throw CArgumentNullException(u"value", std::nullopt, QV_SITE(u"QVCore::CDateTime::ParseExact"));
    }
    if (format == nullptr)
    {
        throw CArgumentNullException(u"format", std::nullopt, QV_SITE(u"QVCore::CDateTime::ParseExact"));
    }
    // The value is checked for null before the format, so a null value is reported first.
    if (std::u16string_view(format) != u"O" && std::u16string_view(format) != u"o")
    {
        throw CArgumentException(u"format", std::nullopt, QV_SITE(u"QVCore::CDateTime::ParseExact"));
    }
    CRoundTripReader reader(value);
    const int year = reader.Number(4);
    reader.Literal(u'-');
    const int month = reader.Number(2);
    reader.Literal(u'-');
    const int day = reader.Number(2);
    reader.Literal(u'T');
    const int hour = reader.Number(2);
    reader.Literal(u':');
    const int minute = reader.Number(2);
    reader.Literal(u':');
    const int second = reader.Number(2);
    reader.Literal(u'.');
    const std::int64_t fraction = reader.Fraction();
    const EDateTimeKind kind = reader.UtcSuffix() ? EDateTimeKind::Utc : EDateTimeKind::Unspecified;
    // Ranges are checked only after the whole text has matched; month is tested before
    // DaysInMonth, which relies on it.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59)
    {
        CRoundTripReader::Reject();
    }
    // Built through the tick constructor, which range-checks the total once more.
    return CDateTime(DateToTicks(year, month, day) + hour * TicksPerHour + minute * TicksPerMinute +
                         second * TicksPerSecond + fraction,
                     kind);
}

} // namespace QVCore

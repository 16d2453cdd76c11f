#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace QVCore
{

enum class EDateTimeKind : std::uint32_t
{
    Unspecified = 0,
    Utc = 1,
    Local = 2,
};

// A point in time: 100-nanosecond ticks since 0001-01-01T00:00:00 in the proleptic Gregorian
// calendar, plus whether it is UTC, local time or unspecified.
class CDateTime
{
public:
    static constexpr std::int64_t TicksPerMillisecond = 10'000;
    static constexpr std::int64_t TicksPerSecond = 10'000'000;
    static constexpr std::int64_t TicksPerMinute = 600'000'000;
    static constexpr std::int64_t TicksPerHour = 36'000'000'000;
    static constexpr std::int64_t TicksPerDay = 864'000'000'000;
    // 9999-12-31T23:59:59.9999999.
    static constexpr std::int64_t MaxTicks = 3'155'378'975'999'999'999;

    CDateTime() = default;
    // Ticks outside 0 to MaxTicks raise CArgumentOutOfRangeException ("ticks").
    explicit CDateTime(std::int64_t ticks, EDateTimeKind kind = EDateTimeKind::Unspecified);
    // Midnight of a date; see DateToTicks for the checks.
    CDateTime(int year, int month, int day, EDateTimeKind kind = EDateTimeKind::Unspecified);
    // A date and time of day; hour, minute, second and millisecond outside their ranges raise
    // CArgumentOutOfRangeException naming them.
    CDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond = 0,
              EDateTimeKind kind = EDateTimeKind::Unspecified);

    // The current time, kind UTC.
    static CDateTime UtcNow();

    // Ticks at midnight of a date. A year outside 1 to 9999, a month outside 1 to 12 or a day
    // outside the month raise CArgumentException ("year", "month", "day").
    static std::int64_t DateToTicks(int year, int month, int day);
    static bool IsLeapYear(int year);
    static int DaysInMonth(int year, int month);

    std::int64_t Ticks() const { return ticks_; }
    EDateTimeKind Kind() const { return kind_; }
    int Year() const;
    int Month() const;
    int Day() const;
    // 0 = Sunday.
    int DayOfWeek() const;
    int Hour() const;
    int Minute() const;
    int Second() const;
    int Millisecond() const;

    // The same day and time of day some months later (or earlier); the day is cut to the target
    // month's length. months outside +-120,000 raise CArgumentOutOfRangeException ("months"); a
    // result outside years 1 to 9999 raises CArgumentException ("year").
    CDateTime AddMonths(int months) const;

    // One-letter formats: "O"/"o" round trip (yyyy-MM-ddTHH:mm:ss.fffffff plus "Z" for UTC or
    // the local offset for local time), "s" sortable, "u" universal sortable, "R"/"r" RFC 1123,
    // and the invariant short/long date and time patterns "d", "D", "f", "F", "g", "G", "t", "T".
    // Null or empty means "G". "M", "m", "U", "Y", "y" raise CNotImplementedException; anything
    // else raises CArgumentException ("format").
    std::u16string ToString(const char16_t* format = nullptr) const;

    // Reads the round-trip form of format "O"/"o": yyyy-MM-ddTHH:mm:ss. and one to seven fraction
    // digits, optionally followed by "Z" (kind UTC; otherwise unspecified). Offsets are not read.
    // A null value raises CArgumentNullException ("value"), any mismatch CArgumentException
    // ("value"); a format other than "O"/"o" raises CArgumentException ("format").
    static CDateTime ParseExact(const char16_t* value, const char16_t* format);

    // Compares ticks only, as the kind says nothing about the stored number.
    friend bool operator==(const CDateTime& left, const CDateTime& right)
    {
        return left.ticks_ == right.ticks_;
    }
    friend std::strong_ordering operator<=>(const CDateTime& left, const CDateTime& right)
    {
        return left.ticks_ <=> right.ticks_;
    }

private:
    struct SDate
    {
        int year;
        int month;
        int day;
    };
    SDate Date() const;
    // The local zone's offset from UTC, in minutes, at this value read as local time.
    int LocalOffsetMinutes() const;
    std::u16string FormatPattern(char16_t letter) const;

    std::int64_t ticks_ = 0;
    EDateTimeKind kind_ = EDateTimeKind::Unspecified;
};

} // namespace QVCore

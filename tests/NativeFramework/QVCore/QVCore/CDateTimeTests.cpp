/*
 * Tests CDateTime, which holds a tick count starting at year 1 together with a kind of Utc, Local
 * or Unspecified; as ParseExact shows, one second is 10,000,000 ticks. The cases cover converting
 * dates to ticks under Gregorian leap rules and reading the parts back at the edges of 4-, 100-
 * and 400-year cycles. They also cover clamping in AddMonths, each standard format letter, and the
 * local zone offset in the round-trip form. The rest check the strict ParseExact of that form and
 * UtcNow against the system clock. Invalid arguments come out as CArgumentException naming the
 * offending parameter.
 */
#include "QVCore/CArgumentException.h"
#include "QVCore/CDateTime.h"
#include "QVCore/CExceptions.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

using QVCore::CDateTime;
using QVCore::EDateTimeKind;

namespace
{

// Sets TZ for one test and puts the previous zone back.
class CTimeZone
{
public:
    // Sets TZ through a scoped environment variable, then calls tzset so the C library's zone
    // follows it.
    explicit CTimeZone(const char* zone) : variable_(std::in_place, "TZ", zone) { tzset(); }
    // Resetting the optional first restores the previous TZ value, and tzset must then run again
    // so the C library picks it up.
    ~CTimeZone()
    {
        variable_.reset();
        tzset();
    }

private:
    // Held in an optional so the destructor can restore the variable before calling tzset.
    std::optional<QVTest::CScopedEnvironment> variable_;
};

void ExpectArgumentError(const std::function<void()>& call, const char16_t* param)
{
    try
    {
        call();
        ADD_FAILURE() << "accepted";
    }
    catch (const QVCore::CArgumentException& e)
    {
        EXPECT_EQ(std::u16string(param), e.GetParamName());
    }
}

TEST(CDateTime, DatesAndComponentsFollowTheGregorianCalendar)
{
    EXPECT_EQ(0, CDateTime::DateToTicks(1, 1, 1));
    EXPECT_EQ(504911232000000000, CDateTime::DateToTicks(1601, 1, 1));
    // Ticks for the Unix epoch: 719162 days times 864,000,000,000 ticks per day.
    EXPECT_EQ(621355968000000000, CDateTime::DateToTicks(1970, 1, 1));
    EXPECT_NO_THROW(CDateTime::DateToTicks(2000, 2, 29));
    EXPECT_NO_THROW(CDateTime::DateToTicks(2024, 2, 29));
    // 1900 is divisible by 100 but not by 400, so it has no 29th of February, while 2000 and 2024
    // do.
    ExpectArgumentError([] { CDateTime::DateToTicks(1900, 2, 29); }, u"day");
    ExpectArgumentError([] { CDateTime::DateToTicks(2023, 2, 29); }, u"day");
    ExpectArgumentError([] { CDateTime::DateToTicks(2023, 4, 31); }, u"day");
    ExpectArgumentError([] { CDateTime::DateToTicks(2023, 1, 0); }, u"day");
    // Years run from 1 to 9999 and months from 1 to 12, and each bound names its own parameter.
    ExpectArgumentError([] { CDateTime::DateToTicks(0, 1, 1); }, u"year");
    ExpectArgumentError([] { CDateTime::DateToTicks(10000, 1, 1); }, u"year");
    ExpectArgumentError([] { CDateTime::DateToTicks(2023, 13, 1); }, u"month");

    struct SCase
    {
        int year, month, day, dayOfWeek;
    };
    // Last days of 4-, 100- and 400-year blocks are where the decomposition can slip.
    const SCase cases[] = {{1, 1, 1, 1},      {2000, 12, 31, 0}, {2000, 2, 29, 2},  {1900, 12, 31, 1},
                           {2024, 12, 31, 2}, {1600, 12, 31, 0}, {9999, 12, 31, 5}, {2026, 12, 4, 5}};
    // DayOfWeek counts Sunday as 0, so year 1, which starts on a Monday, gives 1.
    for (const auto& c : cases)
    {
        // A time of 23:59:58.999 puts the ticks near the end of the day, where any slip in
        // splitting off the day would show.
        const CDateTime value(c.year, c.month, c.day, 23, 59, 58, 999);
        EXPECT_EQ(c.year, value.Year());
        EXPECT_EQ(c.month, value.Month());
        EXPECT_EQ(c.day, value.Day());
        EXPECT_EQ(c.dayOfWeek, value.DayOfWeek()) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(23, value.Hour());
        EXPECT_EQ(59, value.Minute());
        EXPECT_EQ(58, value.Second());
        EXPECT_EQ(999, value.Millisecond());
    }
    EXPECT_THROW(CDateTime(-1), QVCore::CArgumentOutOfRangeException);
    // Tick counts below 0 or above MaxTicks are out of range, and so is hour 24.
    EXPECT_THROW(CDateTime(CDateTime::MaxTicks + 1), QVCore::CArgumentOutOfRangeException);
    EXPECT_THROW(CDateTime(2020, 1, 1, 24, 0, 0), QVCore::CArgumentOutOfRangeException);
}

TEST(CDateTime, AddMonthsClampsTheDayAndKeepsTimeAndKind)
{
    // Starts on a 31st so that every shorter month forces clamping. The start is Utc while the
    // expected values are Unspecified, so only ticks are compared.
    const CDateTime start(2024, 1, 31, 10, 20, 30, 0, EDateTimeKind::Utc);
    struct SCase
    {
        int months;
        CDateTime expected;
    };
    const SCase cases[] = {
        {1, CDateTime(2024, 2, 29, 10, 20, 30)},   {13, CDateTime(2025, 2, 28, 10, 20, 30)},
        {-1, CDateTime(2023, 12, 31, 10, 20, 30)}, {-13, CDateTime(2022, 12, 31, 10, 20, 30)},
        {-12, CDateTime(2023, 1, 31, 10, 20, 30)}, {0, CDateTime(2024, 1, 31, 10, 20, 30)},
        {2, CDateTime(2024, 3, 31, 10, 20, 30)},
    };
    for (const auto& c : cases)
    {
        // For +1 the target is February of a leap year, so day 31 clamps to 29; for +13 it is a
        // non-leap February, giving 28.
        const CDateTime moved = start.AddMonths(c.months);
        EXPECT_EQ(c.expected.Ticks(), moved.Ticks()) << c.months;
        EXPECT_EQ(EDateTimeKind::Utc, moved.Kind());
    }
    try
    {
        // A month count above 120000 in size is refused for the months parameter, and the refused
        // value is reported as text.
        start.AddMonths(120001);
        FAIL() << "month count accepted";
    }
    catch (const QVCore::CArgumentOutOfRangeException& e)
    {
        EXPECT_EQ(u"months", e.GetParamName());
        EXPECT_EQ(u"120001", e.GetActualValue().value_or(u""));
    }
    // -120000 passes the count check but leaves the year range, so the year parameter is named;
    // stepping past the last month of 9999 fails the same way.
    ExpectArgumentError([&] { start.AddMonths(-120000); }, u"year");
    ExpectArgumentError([] { CDateTime(9999, 12, 1).AddMonths(1); }, u"year");
}

TEST(CDateTime, FormatsEveryLetter)
{
    // The 1234567 extra ticks give a seven-digit fraction that only the round-trip formats print.
    const CDateTime utc(CDateTime(2026, 12, 4, 3, 54, 6).Ticks() + 1234567, EDateTimeKind::Utc);
    struct SCase
    {
        const char16_t* format;
        const char16_t* expected;
    };
    const SCase cases[] = {
        {u"O", u"2026-12-04T03:54:06.1234567Z"},
        {u"o", u"2026-12-04T03:54:06.1234567Z"},
        {u"s", u"2026-12-04T03:54:06"},
        {u"u", u"2026-12-04 03:54:06Z"},
        {u"R", u"Fri, 04 Dec 2026 03:54:06 GMT"},
        {u"r", u"Fri, 04 Dec 2026 03:54:06 GMT"},
        {u"d", u"12/04/2026"},
        {u"D", u"Friday, 04 December 2026"},
        {u"t", u"03:54"},
        {u"T", u"03:54:06"},
        {u"f", u"Friday, 04 December 2026 03:54"},
        {u"F", u"Friday, 04 December 2026 03:54:06"},
        {u"g", u"12/04/2026 03:54"},
        {u"G", u"12/04/2026 03:54:06"},
        {u"", u"12/04/2026 03:54:06"},
        {nullptr, u"12/04/2026 03:54:06"},
    };
    // Empty and null format strings both produce the G layout; the d and G layouts put the month
    // first, then the day, then the year.
    for (const auto& c : cases)
    {
        EXPECT_EQ(std::u16string(c.expected), utc.ToString(c.format));
    }
    // A default CDateTime is tick 0 with no Utc kind, so its round-trip form has no Z.
    EXPECT_EQ(u"0001-01-01T00:00:00.0000000", CDateTime().ToString(u"O"));
    EXPECT_EQ(u"Monday, 01 January 0001", CDateTime().ToString(u"D"));
    EXPECT_EQ(u"01/01/1066 00:00:00", CDateTime(1066, 1, 1).ToString(u"G"));

    // These letters are recognised but not implemented.
    for (const char16_t* format : {u"M", u"m", u"U", u"Y", u"y"})
    {
        EXPECT_THROW(utc.ToString(format), QVCore::CNotImplementedException);
    }
    // Unknown letters and multi-letter custom patterns are refused as bad format arguments.
    for (const char16_t* format : {u"x", u"OO", u"yyyy"})
    {
        ExpectArgumentError([&] { utc.ToString(format); }, u"format");
    }
}

TEST(CDateTime, LocalKindCarriesTheZoneOffsetOfItsDate)
{
#ifdef _WIN32
    GTEST_SKIP() << "the zone is set through TZ, which the Windows time-zone calls do not read";
#endif
    // POSIX TZ offsets count west as positive, so -1 means one hour ahead of UTC. The rule
    // switches to summer time between March and October, which gives +01:00 for the January value
    // and +02:00 for the July one.
    CTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(u"2026-01-15T12:00:00.0000000+01:00",
              CDateTime(2026, 1, 15, 12, 0, 0, 0, EDateTimeKind::Local).ToString(u"o"));
    EXPECT_EQ(u"2026-07-15T12:00:00.0000000+02:00",
              CDateTime(2026, 7, 15, 12, 0, 0, 0, EDateTimeKind::Local).ToString(u"o"));
    // Declared after zone, so it is destroyed first and puts the CET setting back, and zone then
    // restores the original TZ. An offset of 0:30 west prints as -00:30.
    CTimeZone negative("XYZ0:30");
    EXPECT_EQ(u"2026-07-15T12:00:00.0000000-00:30",
              CDateTime(2026, 7, 15, 12, 0, 0, 0, EDateTimeKind::Local).ToString(u"o"));
}

TEST(CDateTime, ParseExactReadsTheRoundTripForm)
{
    const CDateTime utc(CDateTime(2026, 12, 4, 3, 54, 6).Ticks() + 1234567, EDateTimeKind::Utc);
    // Round-tripping the O form keeps both the ticks and the Utc kind that the trailing Z marks.
    const CDateTime back = CDateTime::ParseExact(utc.ToString(u"O").c_str(), u"O");
    EXPECT_EQ(utc.Ticks(), back.Ticks());
    EXPECT_EQ(EDateTimeKind::Utc, back.Kind());

    // Without Z, the same text parses with the Unspecified kind.
    const CDateTime unspecified = CDateTime::ParseExact(u"2026-12-04T03:54:06.1234567", u"o");
    EXPECT_EQ(utc.Ticks(), unspecified.Ticks());
    EXPECT_EQ(EDateTimeKind::Unspecified, unspecified.Kind());

    // The fraction is padded on the right to seven digits, so .5 is 5000000 ticks and .000012 is
    // 120.
    EXPECT_EQ(CDateTime(2000, 2, 29).Ticks() + 5000000,
              CDateTime::ParseExact(u"2000-02-29T00:00:00.5Z", u"O").Ticks());
    EXPECT_EQ(CDateTime(2000, 2, 29).Ticks() + 120,
              CDateTime::ParseExact(u"2000-02-29T00:00:00.000012", u"O").Ticks());

    // Each text breaks one rule of the form. A fraction of one to seven digits is required, and
    // only an uppercase Z may follow it, with no offset and no trailing space. The separator must
    // be T, the year must have four digits, and the calendar and clock fields must be valid.
    for (const char16_t* bad :
         {u"", u"2026-12-04T03:54:06", u"2026-12-04T03:54:06.", u"2026-12-04T03:54:06Z",
          u"2026-12-04T03:54:06.12345678", u"2026-12-04T03:54:06.1234567+01:00",
          u"2026-12-04T03:54:06.1234567ZZ", u"2026-12-04 03:54:06.1234567", u"26-12-04T03:54:06.1",
          u"2026-13-04T03:54:06.1", u"1900-02-29T03:54:06.1", u"2026-12-04T24:00:00.1",
          u"2026-12-04T03:60:06.1", u"2026-12-04T03:54:60.1", u"0000-01-01T00:00:00.1",
          u"2026-12-04T03:54:06.1z", u"2026-12-04T03:54:06.1 ", u"+026-12-04T03:54:06.1"})
    {
        ExpectArgumentError([&] { CDateTime::ParseExact(bad, u"O"); }, u"value");
    }
    // Null text throws the null-argument exception, and a format other than the round-trip one,
    // here s, is refused.
    EXPECT_THROW(CDateTime::ParseExact(nullptr, u"O"), QVCore::CArgumentNullException);
    ExpectArgumentError([] { CDateTime::ParseExact(u"2026-12-04T03:54:06.1", u"s"); }, u"format");
}

TEST(CDateTime, UtcNowIsTheSystemClockInUtc)
{
    // std::time may read a coarser clock that lags the precise one by a few milliseconds, so the
    // bounds come from the same clock, in whole seconds.
    using std::chrono::system_clock;
    const auto before =
        std::chrono::floor<std::chrono::seconds>(system_clock::now()).time_since_epoch().count();
    const CDateTime now = CDateTime::UtcNow();
    const auto after =
        std::chrono::floor<std::chrono::seconds>(system_clock::now()).time_since_epoch().count();
    EXPECT_EQ(EDateTimeKind::Utc, now.Kind());
    // Seconds since the Unix epoch, taken from the tick difference, to compare with the
    // whole-second clock bounds.
    const std::int64_t seconds = (now.Ticks() - CDateTime(1970, 1, 1).Ticks()) / CDateTime::TicksPerSecond;
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    // The trace's time stamp form.
    const std::u16string stamp = now.ToString(u"o");
    // The o form of a Utc value is 28 characters: the date, T, the time, a dot, seven fraction
    // digits, and Z at index 27.
    ASSERT_EQ(28u, stamp.size());
    EXPECT_EQ(u'T', stamp[10]);
    EXPECT_EQ(u'.', stamp[19]);
    EXPECT_EQ(u'Z', stamp[27]);
}

} // namespace

/*
 * Checks the single-line text that the trace formatter builds for a record: the event letter, the
 * round-trip UTC time stamp, the padded thread id, and the bare source file name with its line. It
 * also checks that the UTF-8 form equals the converted UTF-16 text, and that CTraceRecord::Now
 * stamps the current UTC time and the calling thread.
 */
#include "QVCore/CString.h"
#include "QVCore/Diagnostics/CTraceFormatter.h"

#include <gtest/gtest.h>

using namespace QVCore::Diagnostics;

namespace
{

TEST(CTraceFormatter, EventLetters)
{
    // Each single flag has its own letter, and the 256, 512 and 1024 flags share S. An unknown
    // value (32), zero or a combination of flags (3) gets U.
    const std::pair<std::uint32_t, char16_t> cases[] = {
        {1, u'C'},    {2, u'E'},    {4, u'W'},    {8, u'I'},  {16, u'V'}, {256, u'S'}, {512, u'S'},
        {1024, u'S'}, {2048, u'R'}, {4096, u'T'}, {32, u'U'}, {0, u'U'},  {3, u'U'},
    };
    for (const auto& [type, letter] : cases)
    {
        EXPECT_EQ(letter, CTraceFormatter::EventLetter(static_cast<TraceEventType>(type)))
            << "event type " << type;
    }
}

TEST(CTraceFormatter, TimeStampsInRoundTripUtcForm)
{
    // Ticks count 100-nanosecond steps from the start of year 1, so 0 is the earliest value and
    // 621355968000000000 is the Unix epoch. The seven fractional digits are printed even when they
    // are all zero.
    const std::pair<std::int64_t, const char16_t*> cases[] = {
        {0, u"0001-01-01T00:00:00.0000000Z"},
        {621'355'968'000'000'000, u"1970-01-01T00:00:00.0000000Z"},
        {638'448'479'991'234'567, u"2024-02-29T23:59:59.1234567Z"},
        {3'155'378'975'999'999'999, u"9999-12-31T23:59:59.9999999Z"},
    };
    for (const auto& [ticks, text] : cases)
    {
        CTraceRecord record;
        record.file = u"f.cpp";
        record.line = 1;
        record.timeStamp = QVCore::CDateTime(ticks, QVCore::EDateTimeKind::Utc);
        // Thread id 0 is printed as 0000, and the source name S does not appear in the text.
        EXPECT_EQ(std::u16string(text) + u" 0000 I f.cpp:1 m",
                  CTraceFormatter::Format(record, u"S", TraceEventType::Information, 0, u"m"))
            << ticks;
    }
}

TEST(CTraceFormatter, RecordLineKeepsOnlyTheFileNameAndPadsTheThreadId)
{
    struct SCase
    {
        const char16_t* file;
        std::uint32_t threadId;
        TraceEventType type;
        const char16_t* expected;
    };
    // Thread ids are lower-case hex padded to four digits and made longer when needed: 0x1a gives
    // 001a and 0x12345 gives 12345. The file keeps only what follows the last slash, backslash or
    // drive colon.
    const SCase cases[] = {
        {u"/src/QVCore/CPackager.cpp", 0x1a, TraceEventType::Error,
         u"2024-02-29T23:59:59.1234567Z 001a E CPackager.cpp:42 'patch' is null."},
        {u"C:\\build\\src\\Reader.cpp", 0x12345, TraceEventType::Resume,
         u"2024-02-29T23:59:59.1234567Z 12345 R Reader.cpp:42 'patch' is null."},
        {u"D:Plain.cpp", 0, static_cast<TraceEventType>(32),
         u"2024-02-29T23:59:59.1234567Z 0000 U Plain.cpp:42 'patch' is null."},
    };
    for (const auto& c : cases)
    {
        CTraceRecord record;
        record.function = u"F";
        record.file = c.file;
        record.line = 42;
        record.threadId = c.threadId;
        record.timeStamp = QVCore::CDateTime(638'448'479'991'234'567, QVCore::EDateTimeKind::Utc);
        // Neither the source name nor the id is part of the text.
        EXPECT_EQ(std::u16string(c.expected),
                  CTraceFormatter::Format(record, u"QVN.Packager", c.type, 7, u"'patch' is null."));
    }
}

// The composed text against the record pattern put through the general formatter, and the UTF-8
// form against the conversion of the UTF-16 one, over kinds, thread ids, lines and messages.
TEST(CTraceFormatter, ComposedTextMatchesThePattern)
{
    struct SCase
    {
        std::int64_t ticks;
        QVCore::EDateTimeKind kind;
        std::uint32_t threadId;
        std::uint32_t line;
        const char16_t* message;
    };
    const SCase cases[] = {
        {638'448'479'991'234'567, QVCore::EDateTimeKind::Utc, 0xabcdef12, 0, u"caf\u00e9 \U0001F600 \u4e2d"},
        {5, QVCore::EDateTimeKind::Utc, 1, 0x80000001u, u""},
        {638'448'479'991'234'567, QVCore::EDateTimeKind::Local, 0x1234, 7, u"local"},
        {638'448'479'991'234'567, QVCore::EDateTimeKind::Unspecified, 0x1234, 2147483647, u"%s %d"},
    };
    for (const auto& c : cases)
    {
        CTraceRecord record;
        record.file = u"/src/a b/Tr\u00e4ce.cpp";
        record.line = c.line;
        record.threadId = c.threadId;
        record.timeStamp = QVCore::CDateTime(c.ticks, c.kind);
        const std::u16string text =
            CTraceFormatter::Format(record, u"S", TraceEventType::Warning, 0, c.message);
        EXPECT_EQ(QVCore::CString::Format(u"%s %04lx %c %s:%d %s", record.timeStamp.ToString(u"o"),
                                          c.threadId, u'W', u"Tr\u00e4ce.cpp",
                                          static_cast<std::int32_t>(c.line), c.message),
                  text);
        EXPECT_EQ(QVCore::CString::ToMultiByte(text),
                  CTraceFormatter::FormatUtf8(record, u"S", TraceEventType::Warning, 0, c.message));
    }
}

TEST(CTraceRecord, NowIsUtcAndNamesTheCallingThread)
{
    const auto before = std::chrono::system_clock::now();
    const CTraceRecord record = CTraceRecord::Now(u"F", u"f.cpp", 3);
    const auto after = std::chrono::system_clock::now();
    const auto toTicks = [](auto time)
    {
        // Converts a system clock time to the same tick scale: nanoseconds since the Unix epoch
        // divided by 100, plus the tick count of the epoch.
        return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count() / 100 +
               621'355'968'000'000'000;
    };
    EXPECT_EQ(QVCore::EDateTimeKind::Utc, record.timeStamp.Kind());
    // Bracketing the call between two clock readings shows the stamp is the current time without
    // needing an exact value.
    EXPECT_GE(record.timeStamp.Ticks(), toTicks(before));
    EXPECT_LE(record.timeStamp.Ticks(), toTicks(after));
    // The thread id is the kernel thread id that gettid returns.
    EXPECT_EQ(static_cast<std::uint32_t>(gettid()), record.threadId);
    EXPECT_EQ(0u, record.reserved);
}

} // namespace

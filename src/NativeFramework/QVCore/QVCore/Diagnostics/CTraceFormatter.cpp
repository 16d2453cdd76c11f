/*
 * Builds the one-line text of a trace record in UTF-16 or UTF-8 from a single template, Compose,
 * which writes the time, thread id, event letter, bare file name, line and message into one
 * preallocated string. The two public entry points differ only in the conversion they pass for the
 * parts that arrive as UTF-16: the identity for Format, CString::ToMultiByte for FormatUtf8. A UTC
 * time with non-negative ticks is written field by field; any other time goes through CDateTime's
 * "o" formatting.
 */
#include "QVCore/Diagnostics/CTraceFormatter.h"

#include "QVCore/CDateTime.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CPath.h"

#include <iterator>
#include <utility>

namespace QVCore::Diagnostics
{

namespace
{
// value in decimal (or lower-case hexadecimal), zero-padded to at least width digits.
template <class TString>
void AppendNumber(TString& out, std::uint64_t value, int width, unsigned base = 10)
{
    // Digits are gathered least significant first, padded with '0' up to width, then emitted in
    // reverse; e.g. value 0x2b, width 4, base 16 gives "002b", while 0x1a2b3 keeps all five
    // digits.
    char digits[24];
    int count = 0;
    do
    {
        digits[count++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    for (; count < width; ++count)
    {
        digits[count] = '0';
    }
    while (count > 0)
    {
        out.push_back(static_cast<typename TString::value_type>(digits[--count]));
    }
}

template <class TString>
void AppendAscii(TString& out, char character)
{
    out.push_back(static_cast<typename TString::value_type>(character));
}

// "%s %04lx %c %s:%d %s" with the time in the "o" form, composed directly: every record a
// listener writes passes through here, and the general formatter costs more than the write.
template <class TString, class TConvert>
TString Compose(const CTraceRecord& record, TraceEventType eventType, const std::u16string& message,
                TConvert convert)
{
    TString out;
    out.reserve(64 + record.file.size() + message.size());
    const CDateTime& time = record.timeStamp;
    if (time.Kind() == EDateTimeKind::Utc && time.Ticks() >= 0)
    {
        // yyyy-MM-ddTHH:mm:ss.fffffff, each field followed by its separator.
        const std::pair<std::int64_t, int> fields[] = {{time.Year(), 4},
                                                       {time.Month(), 2},
                                                       {time.Day(), 2},
                                                       {time.Hour(), 2},
                                                       {time.Minute(), 2},
                                                       {time.Second(), 2},
                                                       {time.Ticks() % 10'000'000, 7}};
        // One separator follows each field in order, so the seventh, 'Z', closes the fraction; the
        // fraction is ticks modulo 10,000,000, e.g. 1234 ticks giving "0001234".
        const char separators[] = "--T::.Z";
        for (std::size_t i = 0; i < std::size(fields); ++i)
        {
            AppendNumber(out, static_cast<std::uint64_t>(fields[i].first), fields[i].second);
            AppendAscii(out, separators[i]);
        }
    }
    else
    {
        out += convert(time.ToString(u"o"));
    }
    AppendAscii(out, ' ');
    AppendNumber(out, record.threadId, 4, 16);
    AppendAscii(out, ' ');
    out.push_back(static_cast<typename TString::value_type>(CTraceFormatter::EventLetter(eventType)));
    AppendAscii(out, ' ');
    out += convert(IO::CPath::GetFileName(record.file.c_str()));
    AppendAscii(out, ':');
    // The line is printed as a signed 32-bit number.
    const auto line = static_cast<std::int32_t>(record.line);
    // The unsigned line is reinterpreted as signed, so 4294967295 prints as "-1"; the magnitude is
    // negated in unsigned arithmetic, which also yields 2147483648 for the most negative value.
    if (line < 0)
    {
        AppendAscii(out, '-');
    }
    AppendNumber(out, line < 0 ? 0 - static_cast<std::uint64_t>(line) : static_cast<std::uint64_t>(line), 1);
    AppendAscii(out, ' ');
    out += convert(message);
    return out;
}
} // namespace

char16_t CTraceFormatter::EventLetter(TraceEventType eventType) noexcept
{
    switch (eventType)
    {
    case TraceEventType::Critical:
        return u'C';
    case TraceEventType::Error:
        return u'E';
    case TraceEventType::Warning:
        return u'W';
    case TraceEventType::Information:
        return u'I';
    case TraceEventType::Verbose:
        return u'V';
    case TraceEventType::Start:
    case TraceEventType::Stop:
    case TraceEventType::Suspend:
        return u'S';
    case TraceEventType::Resume:
        return u'R';
    case TraceEventType::Transfer:
        return u'T';
    }
    // Reached by values outside the listed enumerators, since the switch has no default.
    return u'U';
}

std::u16string CTraceFormatter::Format(const CTraceRecord& record, const std::u16string& /*sourceName*/,
                                       TraceEventType eventType, std::uint32_t /*id*/,
                                       const std::u16string& message)
{
    return Compose<std::u16string>(record, eventType, message, [](std::u16string_view text) { return text; });
}

// Each UTF-16 part (fallback time, file name, message) is converted separately, while numbers,
// separators and the letter are appended as ASCII bytes.
std::string CTraceFormatter::FormatUtf8(const CTraceRecord& record, const std::u16string& /*sourceName*/,
                                        TraceEventType eventType, std::uint32_t /*id*/,
                                        const std::u16string& message)
{
    return Compose<std::string>(record, eventType, message,
                                [](std::u16string_view text) { return CString::ToMultiByte(text); });
}

} // namespace QVCore::Diagnostics

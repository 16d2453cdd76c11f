#include "QVCore/Diagnostics/CTraceFormatter.h"

#include "QVCore/CString.h"

#include <chrono>

namespace QVCore::Diagnostics
{

namespace
{
constexpr std::int64_t kUnixEpochTicks = 621'355'968'000'000'000;

std::u16string_view FileNameOf(std::u16string_view path)
{
    auto cut = path.find_last_of(u"\\/:");
    return cut == std::u16string_view::npos ? path : path.substr(cut + 1);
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
    return u'U';
}

std::u16string CTraceFormatter::RoundTripUtc(std::int64_t ticks)
{
    using namespace std::chrono;
    using Ticks = duration<std::int64_t, std::ratio<1, 10'000'000>>;
    const sys_time<Ticks> time{Ticks{ticks - kUnixEpochTicks}};
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<Ticks> clock{time - day};
    return CString::Format(u"%04hd-%02hd-%02hdT%02hd:%02hd:%02hd.%.7d%s",
                           static_cast<std::int16_t>(static_cast<int>(date.year())),
                           static_cast<std::int16_t>(static_cast<unsigned>(date.month())),
                           static_cast<std::int16_t>(static_cast<unsigned>(date.day())),
                           static_cast<std::int16_t>(clock.hours().count()),
                           static_cast<std::int16_t>(clock.minutes().count()),
                           static_cast<std::int16_t>(clock.seconds().count()),
                           static_cast<std::int32_t>(clock.subseconds().count()), u"Z");
}

std::u16string CTraceFormatter::Format(const CTraceRecord& record, const std::u16string& /*sourceName*/,
                                       TraceEventType eventType, std::uint32_t /*id*/,
                                       const std::u16string& message)
{
    return CString::Format(u"%s %04lx %c %s:%d %s", RoundTripUtc(record.timeStamp), record.threadId,
                           EventLetter(eventType), FileNameOf(record.file),
                           static_cast<std::int32_t>(record.line), message);
}

} // namespace QVCore::Diagnostics

#include "QVCore/Diagnostics/CTraceFormatter.h"

#include "QVCore/CString.h"
#include "QVCore/IO/CPath.h"

namespace QVCore::Diagnostics
{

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

std::u16string CTraceFormatter::Format(const CTraceRecord& record, const std::u16string& /*sourceName*/,
                                       TraceEventType eventType, std::uint32_t /*id*/,
                                       const std::u16string& message)
{
    return CString::Format(u"%s %04lx %c %s:%d %s", record.timeStamp.ToString(u"o"), record.threadId,
                           EventLetter(eventType), IO::CPath::GetFileName(record.file.c_str()),
                           static_cast<std::int32_t>(record.line), message);
}

} // namespace QVCore::Diagnostics

#include "QVCore/Diagnostics/CEventProviderTraceListener.h"

#include "QVCore/CString.h"
#include "QVCore/Diagnostics/CTraceFormatter.h"
#include "QVWin32/CWin32Exception.h"

namespace QVCore::Diagnostics
{

CEventProviderTraceListener::CEventProviderTraceListener(std::u16string name, const char16_t* initializeData,
                                                         QVWin32::ISystemLog& log)
    : CTraceListener(std::move(name)), provider_(CGuid::Parse(initializeData)), log_(log)
{
}

void CEventProviderTraceListener::TraceEventCore(const CTraceRecord& record, const std::u16string& sourceName,
                                                 TraceEventType eventType, std::uint32_t id,
                                                 const std::u16string& message)
{
    if (!registered_)
    {
        return;
    }
    const std::string entry =
        CString::ToMultiByte(provider_.ToString(u"B") + u" " +
                             CTraceFormatter::Format(record, sourceName, eventType, id, message));
    try
    {
        log_.Write(QVWin32::LOG_SEVERITY_INFORMATION, "QVN", entry);
    }
    catch (const QVWin32::CWin32Exception&)
    {
        // The system log is missing or refused the entry: the record is lost, but the operation that
        // traced it has not failed. The next record tries again.
    }
}

} // namespace QVCore::Diagnostics

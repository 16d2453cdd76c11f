#include "QVCore/Diagnostics/CConsoleTraceListener.h"

#include "QVCore/CString.h"
#include "QVCore/Diagnostics/CTraceFormatter.h"
#include "QVWin32/CWin32Exception.h"

#include <cerrno>

namespace QVCore::Diagnostics
{

void CConsoleTraceListener::TraceEventCore(const CTraceRecord& record, const std::u16string& sourceName,
                                           TraceEventType eventType, std::uint32_t id,
                                           const std::u16string& message)
{
    const std::string line =
        CString::ToMultiByte(CTraceFormatter::Format(record, sourceName, eventType, id, message)) + "\n";
    std::lock_guard lock(lock_);
    std::size_t done = 0;
    while (done < line.size())
    {
        const ssize_t n = ::write(descriptor_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n < 0)
        {
            QVWin32::CWin32Exception::ThrowLastError(
                std::nullopt, QV_SITE(u"QVCore::Diagnostics::CConsoleTraceListener::TraceEventCore"));
        }
        done += static_cast<std::size_t>(n);
    }
}

} // namespace QVCore::Diagnostics

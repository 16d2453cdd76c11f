/*
 * Formats each record as one UTF-8 line and writes it with a single write call under the
 * listener's mutex, so lines from concurrent threads do not interleave.
 */
#include "QVCore/Diagnostics/CConsoleTraceListener.h"

#include "QVCore/CString.h"
#include "QVCore/Diagnostics/CTraceFormatter.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/FileApi.h"

namespace QVCore::Diagnostics
{

void CConsoleTraceListener::TraceEventCore(const CTraceRecord& record, const std::u16string& sourceName,
                                           TraceEventType eventType, std::uint32_t id,
                                           const std::u16string& message)
{
    // Formatting happens before the lock so that only the write itself is serialized.
    const std::string line = CTraceFormatter::FormatUtf8(record, sourceName, eventType, id, message) + "\n";
    std::lock_guard lock(lock_);
    std::size_t written = 0;
    // Only a nonzero error code from the write raises.
    if (const std::uint32_t error = QVWin32::WriteFile(descriptor_, line.data(), line.size(), written);
        error != 0)
    {
        throw QVWin32::CWin32Exception(
            error, std::nullopt, QV_SITE(u"QVCore::Diagnostics::CConsoleTraceListener::TraceEventCore"));
    }
}

} // namespace QVCore::Diagnostics

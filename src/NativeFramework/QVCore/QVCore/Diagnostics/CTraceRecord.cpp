/*
 * Captures the call site together with the calling thread's id and the current UTC time, the kind
 * CTraceFormatter writes field by field.
 */
#include "QVCore/Diagnostics/CTraceRecord.h"

#include "QVWin32/SystemInfo.h"

namespace QVCore::Diagnostics
{

CTraceRecord CTraceRecord::Now(std::u16string function, std::u16string file, std::uint32_t line)
{
    CTraceRecord record;
    record.function = std::move(function);
    record.file = std::move(file);
    record.line = line;
    record.threadId = QVWin32::GetCurrentThreadId();
    record.timeStamp = CDateTime::UtcNow();
    return record;
}

} // namespace QVCore::Diagnostics

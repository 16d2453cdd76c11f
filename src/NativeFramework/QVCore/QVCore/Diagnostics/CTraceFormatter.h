#pragma once

#include "QVCore/Diagnostics/CTraceRecord.h"
#include "QVCore/Diagnostics/TraceTypes.h"

#include <cstdint>
#include <string>

namespace QVCore::Diagnostics
{

// The text of one trace record: "<time> <thread> <letter> <file>:<line> <message>", the time in
// the round-trip UTC form (2024-01-31T12:34:56.1234567Z), the thread id in at least four lower-case
// hexadecimal digits, the file without its directory.
class CTraceFormatter
{
public:
    static std::u16string Format(const CTraceRecord& record, const std::u16string& sourceName,
                                 TraceEventType eventType, std::uint32_t id, const std::u16string& message);

    // The same text in UTF-8, as files and logs take it; a lone surrogate in the message raises
    // CWin32Exception 1113, as CString::ToMultiByte does.
    static std::string FormatUtf8(const CTraceRecord& record, const std::u16string& sourceName,
                                  TraceEventType eventType, std::uint32_t id, const std::u16string& message);

    // C, E, W, I, V; S for start, stop and suspend; R, T; U for anything else.
    static char16_t EventLetter(TraceEventType eventType) noexcept;
};

} // namespace QVCore::Diagnostics

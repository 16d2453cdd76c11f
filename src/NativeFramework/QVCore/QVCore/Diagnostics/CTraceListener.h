#pragma once

#include "QVCore/Diagnostics/CTraceRecord.h"
#include "QVCore/Diagnostics/TraceTypes.h"

#include <cstdint>
#include <string>

namespace QVCore::Diagnostics
{

// Receives the events that pass a source's switch. Listeners may be shared by several sources
// and called from any thread, so each serialises its own output.
class CTraceListener
{
public:
    virtual ~CTraceListener() = default;

    virtual void TraceEvent(const CTraceRecord& record, const std::u16string& sourceName,
                            TraceEventType eventType, std::uint32_t id, const std::u16string& message) = 0;
};

} // namespace QVCore::Diagnostics

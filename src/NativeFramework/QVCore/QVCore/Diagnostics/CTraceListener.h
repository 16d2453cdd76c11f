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
    explicit CTraceListener(std::u16string name = {}) : name_(std::move(name)) {}
    CTraceListener(const CTraceListener&) = delete;
    CTraceListener& operator=(const CTraceListener&) = delete;
    virtual ~CTraceListener() = default;

    const std::u16string& GetName() const { return name_; }

    // Releases the output (file, log connection); later events are dropped or reopen it, as the
    // listener defines.
    virtual void Close() {}

    // Writes one event; the base hands it to TraceEventCore unchanged.
    virtual void TraceEvent(const CTraceRecord& record, const std::u16string& sourceName,
                            TraceEventType eventType, std::uint32_t id, const std::u16string& message)
    {
        TraceEventCore(record, sourceName, eventType, id, message);
    }

protected:
    virtual void TraceEventCore(const CTraceRecord& record, const std::u16string& sourceName,
                                TraceEventType eventType, std::uint32_t id,
                                const std::u16string& message) = 0;

private:
    const std::u16string name_;
};

} // namespace QVCore::Diagnostics

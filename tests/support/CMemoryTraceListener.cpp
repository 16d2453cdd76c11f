/*
 * Collects trace output in memory for tests. Each event is formatted to a line and stored with its
 * record under a mutex; Entries and Messages hand out copies. CTraceCapture sets a source's level
 * and attaches a fresh listener for its own lifetime, then detaches it and restores the earlier
 * level.
 */
#include "support/CMemoryTraceListener.h"

#include "QVCore/CString.h"
#include "QVCore/Diagnostics/CTraceFormatter.h"

namespace QVTest
{

using namespace QVCore::Diagnostics;

void CMemoryTraceListener::TraceEventCore(const CTraceRecord& record, const std::u16string& sourceName,
                                          TraceEventType eventType, std::uint32_t id,
                                          const std::u16string& message)
{
    // Formatting happens before the lock is taken, so the locked section is only the push.
    std::string line =
        QVCore::CString::ToMultiByte(CTraceFormatter::Format(record, sourceName, eventType, id, message));
    std::lock_guard lock(lock_);
    entries_.push_back({record, sourceName, eventType, message, std::move(line)});
}

std::vector<STraceEntry> CMemoryTraceListener::Entries() const
{
    std::lock_guard lock(lock_);
    // A copy, so callers can walk it while other threads keep tracing.
    return entries_;
}

std::vector<std::string> CMemoryTraceListener::Messages() const
{
    std::vector<std::string> messages;
    for (const auto& entry : Entries())
    {
        messages.push_back(QVCore::CString::ToMultiByte(entry.message));
    }
    return messages;
}

void CMemoryTraceListener::Clear()
{
    std::lock_guard lock(lock_);
    entries_.clear();
}

CTraceCapture::CTraceCapture(CTraceSource& source, SourceLevels level)
    : source_(source.Get()), previous_(source_.GetSwitch().GetLevel()),
      listener_(std::make_shared<CMemoryTraceListener>())
{
    // The level is set before the listener is attached.
    source_.GetSwitch().SetLevel(level);
    source_.AddListener(listener_);
}

CTraceCapture::~CTraceCapture()
{
    // The destructor undoes the constructor in reverse order.
    source_.RemoveListener(listener_);
    source_.GetSwitch().SetLevel(previous_);
}

} // namespace QVTest

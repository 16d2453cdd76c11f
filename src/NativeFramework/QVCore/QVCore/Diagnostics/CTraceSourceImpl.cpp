/*
 * Dispatches one formatted message of a source to its listeners: after the switch check, the
 * listener list is copied under the lock, one record is built, and each listener in the copy
 * receives it in order.
 */
#include "QVCore/Diagnostics/CTraceSourceImpl.h"

#include "QVCore/CString.h"

#include <algorithm>

namespace QVCore::Diagnostics
{

CTraceSourceImpl::CTraceSourceImpl(std::u16string name, std::shared_ptr<CSourceSwitch> sourceSwitch,
                                   std::vector<std::shared_ptr<CTraceListener>> listeners)
    : name_(std::move(name)), switch_(std::move(sourceSwitch)), listeners_(std::move(listeners))
{
}

void CTraceSourceImpl::AddListener(std::shared_ptr<CTraceListener> listener)
{
    std::lock_guard lock(listenersLock_);
    listeners_.push_back(std::move(listener));
}

void CTraceSourceImpl::RemoveListener(const std::shared_ptr<CTraceListener>& listener)
{
    std::lock_guard lock(listenersLock_);
    // std::erase removes every equal entry, so a listener added twice is removed by one call.
    std::erase(listeners_, listener);
}

void CTraceSourceImpl::TraceEvent(const char16_t* function, const char* file, std::uint32_t line,
                                  TraceEventType eventType, const std::u16string& message)
{
    if (!ShouldTrace(eventType))
    {
        return;
    }
    // Listeners are called outside the lock so that one may trace or be removed meanwhile.
    std::vector<std::shared_ptr<CTraceListener>> listeners;
    {
        std::lock_guard lock(listenersLock_);
        listeners = listeners_;
    }
    // Without listeners no record is made, sparing the thread-id query, the clock read and the
    // file-name conversion.
    if (listeners.empty())
    {
        return;
    }
    const CTraceRecord record =
        CTraceRecord::Now(function ? function : u"", CString::FromUtf8Lenient(file ? file : ""), line);
    for (const auto& listener : listeners)
    {
        // The same record goes to every listener, so all show one time stamp; the id passed is
        // always 0.
        listener->TraceEvent(record, name_, eventType, 0, message);
    }
}

} // namespace QVCore::Diagnostics

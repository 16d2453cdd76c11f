#pragma once

#include "QVCore/Diagnostics/CSourceSwitch.h"
#include "QVCore/Diagnostics/CTraceListener.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QVCore::Diagnostics
{

// The shared state behind one or more trace-source handles: the effective name, the switch and
// the listeners, in the order they were added.
class CTraceSourceImpl
{
public:
    CTraceSourceImpl(std::u16string name, std::shared_ptr<CSourceSwitch> sourceSwitch,
                     std::vector<std::shared_ptr<CTraceListener>> listeners = {});
    CTraceSourceImpl(const CTraceSourceImpl&) = delete;
    CTraceSourceImpl& operator=(const CTraceSourceImpl&) = delete;

    const std::u16string& GetName() const { return name_; }
    CSourceSwitch& GetSwitch() const { return *switch_; }
    bool ShouldTrace(TraceEventType eventType) const { return switch_->ShouldTrace(eventType); }

    void AddListener(std::shared_ptr<CTraceListener> listener);
    void RemoveListener(const std::shared_ptr<CTraceListener>& listener);

    // Hands an already formatted message to every listener when the switch lets the event through.
    void TraceEvent(const char16_t* function, const char* file, std::uint32_t line, TraceEventType eventType,
                    const std::u16string& message);

private:
    const std::u16string name_;
    const std::shared_ptr<CSourceSwitch> switch_;
    mutable std::mutex listenersLock_;
    std::vector<std::shared_ptr<CTraceListener>> listeners_;
};

} // namespace QVCore::Diagnostics

#pragma once

#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"
#include "QVCore/Diagnostics/CTraceSourceImpl.h"
#include "QVCore/Threading/COnce.h"

#include <atomic>
#include <memory>

namespace QVCore::Diagnostics
{

// A static handle on a named trace source. It resolves its implementation on first use and keeps
// it for the life of the process.
class CTraceSource
{
public:
    constexpr explicit CTraceSource(const char16_t* name) noexcept : name_(name) {}
    CTraceSource(const CTraceSource&) = delete;
    CTraceSource& operator=(const CTraceSource&) = delete;

    CTraceSourceImpl& Get();
    bool ShouldTrace(TraceEventType eventType) { return Get().ShouldTrace(eventType); }

    // Formats the message (printf rules of CString::Format) only when the switch lets the event
    // through, then hands it to the listeners.
    template <class... TArgs>
    void TraceEvent(const char16_t* function, const char* file, std::uint32_t line, TraceEventType eventType,
                    const char16_t* format, const TArgs&... args)
    {
        CTraceSourceImpl& source = Get();
        if (source.ShouldTrace(eventType))
        {
            source.TraceEvent(function, file, line, eventType, CString::Format(format, args...));
        }
    }

    // The same with a message of the catalogue as the format.
    template <class... TArgs>
    void TraceEvent(const char16_t* function, const char* file, std::uint32_t line, TraceEventType eventType,
                    EMessageId format, const TArgs&... args)
    {
        TraceEvent(function, file, line, eventType, LoadMessage(format), args...);
    }

    // The packager object, its interface methods and parameter tracing.
    static CTraceSource Packager;
    // The deployment catalog, the catalog reader and the deployer-core client.
    static CTraceSource Deploy;
    // The custom patch catalog reader.
    static CTraceSource Engines;

private:
    const char16_t* const name_;
    // Not a mutex, whose constructor is not constant with MinGW's thread library, which the
    // constant-initialized sources need; and a resolution that raised (a broken configuration file)
    // is tried again by the next call.
    Threading::COnce resolve_;
    std::shared_ptr<CTraceSourceImpl> impl_;
    std::atomic<CTraceSourceImpl*> resolved_{nullptr};
};

} // namespace QVCore::Diagnostics

// Traces through `source` when its switch passes `eventType`; the format arguments are neither
// evaluated nor formatted otherwise.
#define QV_TRACE(source, eventType, function, ...)                                                           \
    do                                                                                                       \
    {                                                                                                        \
        ::QVCore::Diagnostics::CTraceSource& qvTraceSource_ = (source);                                      \
        if (qvTraceSource_.ShouldTrace(eventType))                                                           \
        {                                                                                                    \
            qvTraceSource_.TraceEvent((function), __FILE__, static_cast<std::uint32_t>(__LINE__),            \
                                      (eventType), __VA_ARGS__);                                             \
        }                                                                                                    \
    } while (false)

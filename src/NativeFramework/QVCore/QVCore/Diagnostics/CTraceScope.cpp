#include "QVCore/Diagnostics/CTraceScope.h"

#include <exception>

namespace QVCore::Diagnostics
{

CTraceScope::CTraceScope(CTraceSource& source, const char16_t* function, const char* file, std::uint32_t line,
                         bool quiet)
    : source_(source), function_(function), file_(file), line_(line), quiet_(quiet),
      uncaughtAtEntry_(std::uncaught_exceptions())
{
    source_.TraceEvent(function_, file_, line_, TraceEventType::Start, u"Entering %s.", function_);
}

CTraceScope::~CTraceScope()
{
    try
    {
        // Compared with the count at entry so that a scope opened inside a destructor that runs
        // during unwinding still reports its own normal exit as such.
        const int uncaught = std::uncaught_exceptions();
        if (uncaught <= uncaughtAtEntry_)
        {
            if (!quiet_)
            {
                source_.TraceEvent(function_, file_, line_, TraceEventType::Stop, u"Leaving %s.", function_);
            }
        }
        else if (description_.empty())
        {
            source_.TraceEvent(function_, file_, line_, TraceEventType::Stop,
                               u"Leaving '%s' with %d uncaught exception(s).", function_, uncaught);
        }
        else
        {
            source_.TraceEvent(function_, file_, line_, TraceEventType::Stop,
                               u"Leaving '%s' with %d uncaught exception(s): %s.", function_, uncaught,
                               description_);
        }
    }
    catch (...)
    {
        // A trace that fails must not turn an orderly exit or an unwinding into a crash.
    }
}

} // namespace QVCore::Diagnostics

#pragma once

#include "QVCore/Diagnostics/CTraceSource.h"

#include <string>

namespace QVCore::Diagnostics
{

// Traces "Entering <function>." when created and, when destroyed, "Leaving <function>." or, while
// an exception is leaving the scope, "Leaving '<function>' with <n> uncaught exception(s)[: <text>]."
// (both at the start/stop event types). The quiet flag drops the normal leave line.
class CTraceScope
{
public:
    CTraceScope(CTraceSource& source, const char16_t* function, const char* file, std::uint32_t line,
                bool quiet = false);
    CTraceScope(const CTraceScope&) = delete;
    CTraceScope& operator=(const CTraceScope&) = delete;
    ~CTraceScope();

    // A description of the exception in flight, set by the handler that caught it.
    void SetDescription(std::u16string description) { description_ = std::move(description); }

private:
    CTraceSource& source_;
    const char16_t* function_;
    const char* file_;
    std::uint32_t line_;
    bool quiet_;
    std::u16string description_;
    int uncaughtAtEntry_;
};

} // namespace QVCore::Diagnostics

#define QV_TRACE_SCOPE(source, function)                                                                     \
    ::QVCore::Diagnostics::CTraceScope qvTraceScope_((source), (function), __FILE__,                         \
                                                     static_cast<std::uint32_t>(__LINE__))

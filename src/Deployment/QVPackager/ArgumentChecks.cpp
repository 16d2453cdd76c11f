/*
 * Traces a rejected argument on the packager trace source and hands back the given HRESULT for the
 * caller to return; the sink overload first keeps the message. Exceptions from tracing or the sink
 * are swallowed, so the HRESULT always comes back.
 */
#include "QVPackager/ArgumentChecks.h"

#include "QVCore/Diagnostics/CTraceSource.h"

namespace QVPackager
{

HRESULT RejectArgument(const char16_t* function, const char16_t* message, HRESULT hr,
                       const CSourceLocation& where) noexcept
{
    using QVCore::Diagnostics::CTraceSource;
    using QVCore::Diagnostics::TraceEventType;
    try
    {
        CTraceSource::Packager.TraceEvent(function, where.fileName, where.line, TraceEventType::Error, u"%s",
                                          message);
    }
    catch (...)
    {
    }
    return hr;
}

HRESULT RejectArgument(IFailureSink& sink, const char16_t* function, const char16_t* message, HRESULT hr,
                       const CSourceLocation& where) noexcept
{
    try
    {
        sink.Keep(message);
    }
    catch (...)
    {
    }
    return RejectArgument(function, message, hr, where);
}

} // namespace QVPackager

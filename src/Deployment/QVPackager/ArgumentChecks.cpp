#include "QVPackager/ArgumentChecks.h"

#include "QVCore/Diagnostics/CTraceSource.h"

namespace QVPackager
{

HRESULT RejectArgument(const char16_t* function, const char16_t* message, HRESULT hr,
                       const std::source_location& where) noexcept
{
    using QVCore::Diagnostics::CTraceSource;
    using QVCore::Diagnostics::TraceEventType;
    try
    {
        CTraceSource::Packager.TraceEvent(function, where.file_name(),
                                          static_cast<std::uint32_t>(where.line()), TraceEventType::Error,
                                          u"%s", message);
    }
    catch (...)
    {
    }
    return hr;
}

} // namespace QVPackager

#pragma once

// The error boundary of every interface method: runs the method body and turns whatever it raises
// into an HRESULT, tracing the failure on the packager's trace source. No exception crosses the
// library boundary except one of a type the boundary does not know, which is traced and rethrown.

#include "Include/FailureSink.h"
#include "Include/SourceLocation.h"
#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVCore/Diagnostics/CTraceScope.h"
#include "QVCore/Diagnostics/CTraceSource.h"
#include "QVPackager.h"
#include "QVWin32/CComException.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/ComError.h"
#include "QVWin32/SystemErrors.h"
#include "QVXml/CXmlException.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace QVPackager
{

namespace BoundaryDetail
{
// Traces one caught failure and returns its code. Without a sink the exception's text is fetched
// only when the trace is written; with one it is composed once, kept by the sink and traced as is.
// A trace or a sink that fails (even while composing that text) never changes the result.
template <class... TText>
HRESULT Report(HRESULT hr, const char16_t* name, const CSourceLocation& where,
               QVCore::Diagnostics::TraceEventType eventType, IFailureSink* sink, const char16_t* format,
               const TText&... text) noexcept
{
    std::optional<std::u16string> message;
    if (sink != nullptr)
    {
        try
        {
            message = QVCore::CString::Format(format, name, text()...);
            sink->Keep(*message);
        }
        catch (...)
        {
        }
    }
    try
    {
        auto& source = QVCore::Diagnostics::CTraceSource::Packager;
        if (source.ShouldTrace(eventType))
        {
            if (message)
            {
                source.TraceEvent(name, where.fileName, where.line, eventType, u"%s", *message);
            }
            else
            {
                source.TraceEvent(name, where.fileName, where.line, eventType, format, name, text()...);
            }
        }
    }
    catch (...)
    {
    }
    return hr;
}

inline HRESULT FromWin32(std::uint32_t code) noexcept
{
    return static_cast<HRESULT>(QVWin32::HResultFromWin32(code));
}
} // namespace BoundaryDetail

// Runs `body` and returns S_OK, or the HRESULT of the first clause below that catches what it
// raised. The order matters: a derived class must come before its base. A sink, when given, is
// handed the traced text of the failure.
template <class TBody>
HRESULT GuardBoundary(const char16_t* name, TBody&& body,
                      const CSourceLocation& where = CSourceLocation::Current(), IFailureSink* sink = nullptr)
{
    using BoundaryDetail::Report;
    using QVCore::Diagnostics::TraceEventType;
    constexpr TraceEventType kError = TraceEventType::Error;
    try
    {
        std::forward<TBody>(body)();
        return S_OK;
    }
    catch (const QVCore::CArgumentException& e)
    {
        return Report(E_INVALIDARG, name, where, kError, sink, u"%s argument error: %s",
                      [&] { return e.GetMessage(); });
    }
    catch (const QVXml::CXmlException& e)
    {
        return Report(BoundaryDetail::FromWin32(e.GetCode()), name, where, kError, sink,
                      u"%s XML parsing error: %s", [&] { return e.GetMessage(); });
    }
    catch (const QVCore::CFormatException& e)
    {
        return Report(QV_HRESULT(0x8007000Bu), name, where, kError, sink, u"%s format error: %s",
                      [&] { return e.GetMessage(); });
    }
    catch (const QVCore::CInvalidOperationException& e)
    {
        return Report(QV_HRESULT(0x800710DDu), name, where, kError, sink, u"%s invalid operation: %s",
                      [&] { return e.GetMessage(); });
    }
    catch (const QVCore::CNotImplementedException& e)
    {
        return Report(E_NOTIMPL, name, where, kError, sink, u"%s not-implemented: %s",
                      [&] { return e.GetMessage(); });
    }
    catch (const QVCore::CNotSupportedException& e)
    {
        return Report(QV_HRESULT(0x80070032u), name, where, kError, sink, u"%s not-supported: %s",
                      [&] { return e.GetMessage(); });
    }
    catch (const QVCore::CTimeoutException& e)
    {
        return Report(QV_HRESULT(0x800705B4u), name, where, kError, sink, u"%s timeout: %s",
                      [&] { return e.GetMessage(); });
    }
    catch (const QVWin32::CComException& e)
    {
        return Report(QV_HRESULT(e.GetCode()), name, where, kError, sink, u"%s COM error: %s",
                      [&] { return e.GetMessage(); });
    }
    catch (const QVWin32::CWin32Exception& e)
    {
        return Report(BoundaryDetail::FromWin32(e.GetCode()), name, where, kError, sink,
                      u"%s Win32 error: %s", [&] { return e.GetMessage(); });
    }
    catch (const QVCore::CException& e)
    {
        return Report(E_FAIL, name, where, kError, sink, u"%s QVCore exception: %s",
                      [&] { return e.GetMessage(); });
    }
    catch (const std::exception& e)
    {
        return Report(E_FAIL, name, where, kError, sink, u"%s std exception: %S", [&] { return e.what(); });
    }
    catch (const QVWin32::_com_error& e)
    {
        return Report(E_FAIL, name, where, kError, sink, u"%s ATL COM error: %s",
                      [&] { return e.ErrorMessage(); });
    }
    catch (...)
    {
        Report(E_FAIL, name, where, TraceEventType::Critical, sink, u"%s unknown error");
        throw;
    }
}

// The entry and exit trace of an interface method, opened before its argument checks. Opening it
// resolves the packager's trace source, which reads the configuration file and may fail, as may a
// listener; such a failure is mapped by GuardBoundary and becomes the method's result, so that it
// never crosses the library boundary. Closing never raises. The sink, when not null, is handed the
// traced text of such a failure.
class CBoundaryTraceScope
{
public:
    CBoundaryTraceScope(const char16_t* name, IFailureSink* sink,
                        const CSourceLocation& where = CSourceLocation::Current())
        : result_(GuardBoundary(
              name,
              [&] {
                  scope_.emplace(QVCore::Diagnostics::CTraceSource::Packager, name, where.fileName,
                                 where.line);
              },
              where, sink))
    {
    }
    CBoundaryTraceScope(const CBoundaryTraceScope&) = delete;
    CBoundaryTraceScope& operator=(const CBoundaryTraceScope&) = delete;

    // S_OK once the scope is open; otherwise the code of what stopped it, for the method to return.
    HRESULT Result() const noexcept { return result_; }

private:
    // Declared first: the scope is empty before result_'s initialiser opens it.
    std::optional<QVCore::Diagnostics::CTraceScope> scope_;
    HRESULT result_;
};

} // namespace QVPackager

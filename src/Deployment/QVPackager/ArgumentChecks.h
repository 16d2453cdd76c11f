#pragma once

#include "Include/FailureSink.h"
#include "Include/SourceLocation.h"
#include "QVPackager.h"

namespace QVPackager
{

// Traces a refused argument at Error level on the packager's trace source, attributed to
// `function`, and returns `hr`. Never raises: a failing trace must not cross the library boundary.
HRESULT RejectArgument(const char16_t* function, const char16_t* message, HRESULT hr = E_INVALIDARG,
                       const CSourceLocation& where = CSourceLocation::Current()) noexcept;

// The same, with the message also handed to `sink`, as the traced text of the failure.
HRESULT RejectArgument(IFailureSink& sink, const char16_t* function, const char16_t* message,
                       HRESULT hr = E_INVALIDARG,
                       const CSourceLocation& where = CSourceLocation::Current()) noexcept;

// The address of an IID that C callers pass by pointer, where the C++ declaration binds a
// reference: it may be null, and this keeps the optimiser from assuming otherwise.
inline const IID* AddressOfIid(const IID& riid) noexcept
{
    const IID* iid = &riid;
    __asm__("" : "+r"(iid));
    return iid;
}

} // namespace QVPackager

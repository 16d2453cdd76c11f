#pragma once

#include "QVCore/CException.h"

namespace QVWin32
{

// A failed COM-style call. The message, composed at construction, carries the HRESULT's text:
// the system text, "IDispatch error #%d" for dispatch codes, or "Unknown error 0x%0lX".
class CComException : public QVCore::CException
{
    QV_EXCEPTION_COPYABLE(CComException)
public:
    CComException(std::uint32_t hr, std::optional<std::u16string> message, QVCore::CRaiseSite site);

    static std::u16string ErrorTextOf(std::uint32_t hr);
};

} // namespace QVWin32

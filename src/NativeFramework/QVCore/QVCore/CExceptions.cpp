#include "QVCore/CExceptions.h"

#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"

namespace QVCore
{

CInvalidOperationException::CInvalidOperationException(std::optional<std::u16string> message, CRaiseSite site)
    : CException(0x80131509, std::move(message), std::move(site))
{
}

CNotSupportedException::CNotSupportedException(std::optional<std::u16string> message, CRaiseSite site)
    : CException(0xF3351BB6, std::move(message), std::move(site))
{
}

// The base is built with no message first, so that GetFunction, filled from the site, can be
// quoted. SetMessage then replaces the empty text.
CNotImplementedException::CNotImplementedException(std::optional<std::u16string> message, CRaiseSite site)
    : CException(0x80004001, std::nullopt, std::move(site))
{
    SetMessage(CString::Format(LoadMessage(IDS_NOT_IMPLEMENTED), message ? message->c_str() : nullptr,
                               GetFunction()));
}

CFormatException::CFormatException(std::optional<std::u16string> message, CRaiseSite site)
    : CException(0x80131537, std::move(message), std::move(site))
{
}

CTimeoutException::CTimeoutException(std::optional<std::u16string> message, CRaiseSite site)
    : CException(0x800705B4, std::move(message), std::move(site))
{
}

} // namespace QVCore

/*
 * Builds the exception's message from the given text and the status.
 */
#include "QVCore/IO/CIOException.h"

#include "QVCore/CString.h"

namespace QVCore::IO
{

CIOException::CIOException(std::int32_t status, std::optional<std::u16string> message, CRaiseSite site)
    : CException(static_cast<std::uint32_t>(status), std::nullopt, std::move(site))
{
    // The base keeps the status as unsigned, so -3 is stored as 4294967293.
    SetMessage(CString::Format(u"%s: '%d'", message ? message->c_str() : nullptr, status));
}

} // namespace QVCore::IO

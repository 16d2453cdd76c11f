/*
 * Builds the XML exception's message on first request from the base message and the system text
 * for its code, and caches it for later calls.
 */
#include "QVXml/CXmlException.h"

#include "QVWin32/CWin32Exception.h"

namespace QVXml
{

CXmlException::CXmlException(std::uint32_t hr, std::optional<std::u16string> message, QVCore::CRaiseSite site)
    : CException(hr, std::move(message), std::move(site))
{
}

const std::u16string& CXmlException::GetMessage() const
{
    if (!composed_)
    {
        composed_ = QVWin32::ComposeErrorMessage(CException::GetMessage(), QVWin32::ErrorTextOf(GetCode()));
    }
    return *composed_;
}

} // namespace QVXml

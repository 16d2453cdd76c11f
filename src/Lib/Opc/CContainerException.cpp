/*
 * Builds an archive error's message from its text and zip error code, once, and caches the result.
 */
#include "Opc/CContainerException.h"

#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"

namespace Opc
{

CContainerException::CContainerException(std::uint32_t code, std::optional<std::u16string> message,
                                         QVCore::CRaiseSite site)
    : CException(code, std::move(message), std::move(site))
{
}

const std::u16string& CContainerException::GetMessage() const
{
    // composed_ is filled on the first call and reused: code 0 gives the message alone, an empty
    // message with code 5 gives "Zip error: 5.", and both combine through the catalogue's
    // message-and-detail format.
    if (!composed_)
    {
        std::u16string codeText =
            GetCode() != 0 ? QVCore::CString::Format(u"Zip error: %lu.", GetCode()) : u"";
        const std::u16string& message = CException::GetMessage();
        if (message.empty())
        {
            composed_ = codeText;
        }
        else if (codeText.empty())
        {
            composed_ = message;
        }
        else
        {
            composed_ = QVCore::CString::Format(QVCore::LoadMessage(QVCore::IDS_MESSAGE_AND_DETAIL), message,
                                                codeText);
        }
    }
    return *composed_;
}

} // namespace Opc

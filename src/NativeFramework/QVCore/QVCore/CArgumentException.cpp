/*
 * Builds the argument exception family on CException, each carrying the invalid-argument code. The
 * null and out-of-range variants prepare their text before handing it to CArgumentException, whose
 * GetMessage then adds the parameter name on first use.
 */
#include "QVCore/CArgumentException.h"

#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"

namespace QVCore
{

namespace
{
constexpr std::uint32_t kEInvalidArg = 0x80070057;

const char16_t* OrNull(const std::optional<std::u16string>& text)
{
    return text ? text->c_str() : nullptr;
}
} // namespace

CArgumentException::CArgumentException(std::u16string paramName, std::optional<std::u16string> message,
                                       CRaiseSite site)
    : CException(kEInvalidArg, std::move(message), std::move(site)), paramName_(std::move(paramName))
{
}

const std::u16string& CArgumentException::GetMessage() const
{
    if (!composed_)
    {
        // Composed on the first call and cached in the mutable member, so later calls return the
        // same string; without a parameter name the base message is returned unchanged.
        composed_ = paramName_.empty() ? CException::GetMessage()
                                       : CString::Format(LoadMessage(IDS_PARAMETER_NAME),
                                                         CException::GetMessage(), paramName_);
    }
    return *composed_;
}

// A missing or empty message is replaced by the catalogue's null-argument text.
CArgumentNullException::CArgumentNullException(std::u16string paramName,
                                               std::optional<std::u16string> message, CRaiseSite site)
    : CArgumentException(std::move(paramName),
                         message && !message->empty()
                             ? std::move(message)
                             : std::optional<std::u16string>(LoadMessage(IDS_ARGUMENT_NULL)),
                         std::move(site))
{
}

// The range text is formatted here from the message and the actual value, or "<null>" when none is
// given; GetMessage later adds the parameter name to this formatted text.
CArgumentOutOfRangeException::CArgumentOutOfRangeException(std::u16string paramName,
                                                           std::optional<std::u16string> actualValue,
                                                           std::optional<std::u16string> message,
                                                           CRaiseSite site)
    : CArgumentException(std::move(paramName),
                         CString::Format(LoadMessage(IDS_ARGUMENT_OUT_OF_RANGE), OrNull(message),
                                         actualValue ? actualValue->c_str() : u"<null>"),
                         std::move(site)),
      actualValue_(std::move(actualValue))
{
}

} // namespace QVCore

/*
 * Turns a Win32 code into message text. ErrorTextOf formats the code with the system's text, or as
 * unknown, and ComposeErrorMessage puts a caller's message in front of it.
 * CWin32Exception::GetMessage builds that combination once and keeps it.
 */
#include "QVWin32/CWin32Exception.h"

#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"
#include "QVWin32/SystemErrors.h"

#include <cerrno>

namespace QVWin32
{

using QVCore::CString;
using QVCore::LoadMessage;

std::u16string ErrorTextOf(std::uint32_t code)
{
    if (auto text = SystemErrorText(code))
    {
        return CString::Format(LoadMessage(QVCore::IDS_ERROR_CODE_TEXT), code, *text);
    }
    return CString::Format(LoadMessage(QVCore::IDS_UNKNOWN_ERROR), code);
}

std::u16string ComposeErrorMessage(const std::u16string& message, const std::u16string& errorText)
{
    return message.empty() ? errorText
                           : CString::Format(LoadMessage(QVCore::IDS_MESSAGE_AND_DETAIL), message, errorText);
}

CWin32Exception::CWin32Exception(std::uint32_t code, std::optional<std::u16string> message,
                                 QVCore::CRaiseSite site)
    : CException(code, std::move(message), std::move(site))
{
}

std::u16string CWin32Exception::GetErrorText() const
{
    return ErrorTextOf(GetCode());
}

const std::u16string& CWin32Exception::GetMessage() const
{
    // Built on the first call and cached in composed_, so the returned reference stays valid and
    // the overridable GetErrorText runs only once.
    if (!composed_)
    {
        composed_ = ComposeErrorMessage(CException::GetMessage(), GetErrorText());
    }
    return *composed_;
}

void CWin32Exception::ThrowLastError(std::optional<std::u16string> message, QVCore::CRaiseSite site)
{
    // Reads errno, so it must be called before anything else can change it.
    throw CWin32Exception(Win32ErrorFromErrno(errno), std::move(message), std::move(site));
}

} // namespace QVWin32

/*
 * Builds a COM exception's message from its HRESULT: the system text, else a dispatch error
 * number, else the raw code, prefixed by the caller's message when one is given.
 */
#include "QVWin32/CComException.h"

#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"
#include "QVWin32/SystemErrors.h"

namespace QVWin32
{

std::u16string CComException::ErrorTextOf(std::uint32_t hr)
{
    if (auto text = SystemErrorText(hr))
    {
        return std::u16string(*text);
    }
    // Example: 0x80040201 gives (0x80040201 - 0x200) & 0xFFFF = 1, so "IDispatch error #1".
    // 0x80040200 itself is excluded and falls through to the unknown-error text.
    if (hr >= 0x80040200u && hr <= 0x8004FFFFu && (hr & 0xFFFFu) != 0x0200u)
    {
        return QVCore::CString::Format(u"IDispatch error #%d",
                                       static_cast<std::int32_t>((hr - 0x200u) & 0xFFFFu));
    }
    return QVCore::CString::Format(u"Unknown error 0x%0lX", hr);
}

CComException::CComException(std::uint32_t hr, std::optional<std::u16string> message, QVCore::CRaiseSite site)
    : CException(hr, std::nullopt, std::move(site))
{
    std::u16string text = ErrorTextOf(hr);
    SetMessage(
        message && !message->empty()
            ? QVCore::CString::Format(QVCore::LoadMessage(QVCore::IDS_MESSAGE_AND_DETAIL), *message, text)
            : text);
}

} // namespace QVWin32

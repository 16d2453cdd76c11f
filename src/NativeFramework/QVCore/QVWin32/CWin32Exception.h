#pragma once

#include "QVCore/CException.h"

namespace QVWin32
{

// A failed system call. The code is a Win32 error code (or an HRESULT from the system's own
// libraries); the message reads "<message>: Error <code>: <system text>".
class CWin32Exception : public QVCore::CException
{
    QV_EXCEPTION_COPYABLE(CWin32Exception)
public:
    CWin32Exception(std::uint32_t code, std::optional<std::u16string> message, QVCore::CRaiseSite site);
    const std::u16string& GetMessage() const override;
    // "Error %lu: <text>" from the system message table, or "Unknown error: %lu".
    virtual std::u16string GetErrorText() const;

    // Raises CWin32Exception for the current errno, mapped to its Win32 code.
    [[noreturn]] static void ThrowLastError(std::optional<std::u16string> message, QVCore::CRaiseSite site);

private:
    mutable std::optional<std::u16string> composed_;
};

// "<message>: <error text>" (or the error text alone) as the Win32 family composes it.
std::u16string ComposeErrorMessage(const std::u16string& message, const std::u16string& errorText);

// The error text of rule "Error %lu: ..." / "Unknown error: %lu" for any code.
std::u16string ErrorTextOf(std::uint32_t code);

} // namespace QVWin32

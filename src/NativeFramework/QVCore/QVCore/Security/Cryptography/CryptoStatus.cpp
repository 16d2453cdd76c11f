/*
 * Maps OpenSSL failures onto CWin32Exception codes, reading OpenSSL's reason text before the
 * thread's error queue is cleared.
 */
#include "QVCore/Security/Cryptography/CryptoStatus.h"

#include "QVCore/CString.h"
#include "QVWin32/CWin32Exception.h"

#include <openssl/err.h>

namespace QVCore::Security::Cryptography::Internal
{

void ThrowCryptoError(std::uint32_t status, CRaiseSite site)
{
    std::optional<std::u16string> message;
    // Only the newest queued error supplies the message; older ones are discarded unread by the
    // clear below.
    if (unsigned long error = ERR_peek_last_error(); error != 0)
    {
        if (const char* reason = ERR_reason_error_string(error))
        {
            message = CString::FromUtf8Lenient(reason);
        }
    }
    ERR_clear_error();
    throw QVWin32::CWin32Exception(status, std::move(message), std::move(site));
}

void ClearCryptoErrors() noexcept
{
    ERR_clear_error();
}

} // namespace QVCore::Security::Cryptography::Internal

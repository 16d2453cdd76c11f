#pragma once

#include "QVCore/Security/Cryptography/CryptoStatus.h"

#include <openssl/crypto.h>

#include <cstdint>
#include <vector>

namespace QVCore::Security::Cryptography::Internal
{

// The DER bytes of an OpenSSL object through its i2d function; a failure raises
// CWin32Exception StatusUnsuccessful for site.
template <class T, auto Encode>
std::vector<std::uint8_t> EncodeDer(const T* value, const char16_t* site)
{
    unsigned char* der = nullptr;
    const int length = Encode(value, &der);
    if (length < 0)
    {
        ThrowCryptoError(StatusUnsuccessful, QV_SITE(site));
    }
    std::vector<std::uint8_t> bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
}

} // namespace QVCore::Security::Cryptography::Internal

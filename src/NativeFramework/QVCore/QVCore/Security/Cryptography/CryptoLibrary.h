#pragma once

#include <openssl/types.h>

namespace QVCore::Security::Cryptography::Internal
{

// The crypto layer's own OpenSSL library context, holding the default and the legacy provider
// (DES lives in the legacy one). It is created on first use and lives until the process ends.
// The host's default context is never touched, so loading DES here changes nothing for other
// OpenSSL users in the process.
// Raises CWin32Exception StatusNoMemory when the context cannot be created.
OSSL_LIB_CTX* LibraryContext();

} // namespace QVCore::Security::Cryptography::Internal

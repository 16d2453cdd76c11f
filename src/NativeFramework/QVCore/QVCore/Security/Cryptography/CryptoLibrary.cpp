#include "QVCore/Security/Cryptography/CryptoLibrary.h"

#include "QVCore/Security/Cryptography/CryptoStatus.h"
#include "QVCore/Security/Cryptography/OpenSslHandles.h"

namespace QVCore::Security::Cryptography::Internal
{

namespace
{
// A provider that fails to load is left out; the fetch of an algorithm it would have supplied
// then fails and is reported where it is used.
struct CLibrary
{
    CLibraryContextPtr context{OSSL_LIB_CTX_new()};
    CProviderPtr defaultProvider{context ? OSSL_PROVIDER_load(context.get(), "default") : nullptr};
    CProviderPtr legacyProvider{context ? OSSL_PROVIDER_load(context.get(), "legacy") : nullptr};

    ~CLibrary()
    {
        // Providers go before the context that holds them.
        legacyProvider.reset();
        defaultProvider.reset();
    }
};
} // namespace

OSSL_LIB_CTX* LibraryContext()
{
    static CLibrary library;
    if (!library.context)
    {
        // Falling back to the default context would load our providers into the host's.
        ThrowCryptoError(StatusNoMemory,
                         QV_SITE(u"QVCore::Security::Cryptography::Internal::LibraryContext"));
    }
    return library.context.get();
}

} // namespace QVCore::Security::Cryptography::Internal

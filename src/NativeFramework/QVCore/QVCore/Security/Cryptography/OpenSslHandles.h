/*
 * Pairs each OpenSSL type with its release function at compile time, so every handle type is a
 * std::unique_ptr whose deleter carries no state; two releases are wrapped in named functions so
 * they can serve as that template argument.
 */
#pragma once

// Owning pointers for the OpenSSL objects the crypto layer uses. Every handle is released by its
// owner's destructor, also when a later step of the same operation fails.

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace QVCore::Security::Cryptography::Internal
{

// Free is a template argument, so one deleter type exists per OpenSSL type and no function pointer
// is stored in each handle.
template <class T, auto Free>
struct TOpenSslDeleter
{
    // std::unique_ptr calls this only for a non-null handle, so Free never sees null from here.
    void operator()(T* handle) const noexcept { Free(handle); }
};

template <class T, auto Free>
using TOpenSslPtr = std::unique_ptr<T, TOpenSslDeleter<T, Free>>;

// Frees the stack together with every certificate it holds, so a CX509StackPtr owns its elements
// and each certificate pushed onto it is released with it.
inline void FreeX509Stack(STACK_OF(X509) * stack) noexcept
{
    sk_X509_pop_free(stack, X509_free);
}

// The int result of OSSL_PROVIDER_unload is dropped, since a deleter has no way to report it.
inline void UnloadProvider(OSSL_PROVIDER* provider) noexcept
{
    OSSL_PROVIDER_unload(provider);
}

using CBioPtr = TOpenSslPtr<BIO, BIO_free_all>;
using CCipherPtr = TOpenSslPtr<EVP_CIPHER, EVP_CIPHER_free>;
using CCipherContextPtr = TOpenSslPtr<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using CCmsPtr = TOpenSslPtr<CMS_ContentInfo, CMS_ContentInfo_free>;
using CDigestPtr = TOpenSslPtr<EVP_MD, EVP_MD_free>;
using CDigestContextPtr = TOpenSslPtr<EVP_MD_CTX, EVP_MD_CTX_free>;
using CKeyPtr = TOpenSslPtr<EVP_PKEY, EVP_PKEY_free>;
using CKeyContextPtr = TOpenSslPtr<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using CLibraryContextPtr = TOpenSslPtr<OSSL_LIB_CTX, OSSL_LIB_CTX_free>;
using CProviderPtr = TOpenSslPtr<OSSL_PROVIDER, UnloadProvider>;
using CX509Ptr = TOpenSslPtr<X509, X509_free>;
using CX509StackPtr = TOpenSslPtr<STACK_OF(X509), FreeX509Stack>;
using CX509StorePtr = TOpenSslPtr<X509_STORE, X509_STORE_free>;
using CX509StoreContextPtr = TOpenSslPtr<X509_STORE_CTX, X509_STORE_CTX_free>;

} // namespace QVCore::Security::Cryptography::Internal

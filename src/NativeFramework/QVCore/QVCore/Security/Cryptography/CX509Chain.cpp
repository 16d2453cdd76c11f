/*
 * Builds and checks a certificate's chain up to the local machine's root store, optionally with
 * extra untrusted certificates and a looser policy. Build picks the exclusive or normal policy
 * from the flag set at construction and hands off to impl::Verify. Verify assembles a fresh
 * trusted store from the roots and an untrusted stack from the extra certificates, runs the
 * library verification, and records the chain it reached in elements. Each Build replaces the
 * previous elements; a moved-from chain raises on Build and reports no elements.
 */
#include "QVCore/Security/Cryptography/CX509Chain.h"

#include "QVCore/CExceptions.h"
#include "QVCore/CMessageCatalogue.h"
#include "QVCore/Security/Cryptography/CX509Store.h"
#include "QVCore/Security/Cryptography/CryptoLibrary.h"
#include "QVCore/Security/Cryptography/CryptoStatus.h"
#include "QVCore/Security/Cryptography/OpenSslHandles.h"

namespace QVCore::Security::Cryptography
{

using namespace Internal;

namespace
{
constexpr const char16_t* kBuildSite = u"QVCore::Security::Cryptography::CX509Chain::Build";

// The exclusive policy lets an untrusted root and a mismatched usage pass; a chain that stops
// short of a root, a bad signature or an expired certificate still fails.
int AllowUnknownRootAndUsage(int ok, X509_STORE_CTX* context)
{
    // Called for each verification error; returning 1 overrides the error and lets verification go
    // on, while returning ok keeps the library's verdict.
    switch (X509_STORE_CTX_get_error(context))
    {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_INVALID_PURPOSE:
        return 1;
    default:
        return ok;
    }
}

CX509StackPtr MakeStack(const std::vector<CX509Certificate>& certificates)
{
    CX509StackPtr stack(sk_X509_new_null());
    if (!stack)
    {
        ThrowCryptoError(StatusNoMemory, QV_SITE(kBuildSite));
    }
    for (const auto& certificate : certificates)
    {
        // X509_ADD_FLAG_UP_REF makes the stack hold its own references, so freeing the stack does
        // not drop the certificates' own.
        if (!X509_add_cert(stack.get(), certificate.GetContext(), X509_ADD_FLAG_UP_REF))
        {
            ThrowCryptoError(StatusNoMemory, QV_SITE(kBuildSite));
        }
    }
    return stack;
}
} // namespace

class CX509Chain::impl
{
public:
    std::vector<CX509Certificate> elements;
    std::vector<CX509Certificate> extraCertificates;
    bool exclusive = false;

    bool Verify(const CX509Certificate& certificate, bool exclusivePolicy);
};

bool CX509Chain::impl::Verify(const CX509Certificate& certificate, bool exclusivePolicy)
{
    // Cleared first, so a build that throws or fails does not leave the previous chain behind.
    elements.clear();
    // The roots are read anew on each call, so changes to the root store show at the next Build.
    const CX509StoreImpl roots(RootStoreName, StoreLocationLocalMachine, StoreOpenReadOnly);
    CX509StorePtr trusted(X509_STORE_new());
    CX509StoreContextPtr context(X509_STORE_CTX_new_ex(LibraryContext(), nullptr));
    if (!trusted || !context)
    {
        ThrowCryptoError(StatusNoMemory, QV_SITE(kBuildSite));
    }
    for (const auto& root : roots.GetCertificates())
    {
        if (X509_STORE_add_cert(trusted.get(), root.GetContext()) != 1)
        {
            ThrowCryptoError(StatusNoMemory, QV_SITE(kBuildSite));
        }
    }
    CX509StackPtr untrusted = MakeStack(extraCertificates);
    if (X509_STORE_CTX_init(context.get(), trusted.get(), certificate.GetContext(), untrusted.get()) != 1)
    {
        ThrowCryptoError(StatusUnsuccessful, QV_SITE(kBuildSite));
    }
    // A root's own signature counts too, as it does for the platform's chain engine.
    X509_STORE_CTX_set_flags(context.get(), X509_V_FLAG_CHECK_SS_SIGNATURE);
    // The callback is set only for the exclusive policy; the normal policy keeps every library
    // error.
    if (exclusivePolicy)
    {
        X509_STORE_CTX_set_verify_cb(context.get(), AllowUnknownRootAndUsage);
    }
    // A result of 1 means verified and 0 a failed chain; a negative value is an error in the
    // verification itself, which throws.
    const int verified = X509_verify_cert(context.get());
    if (verified < 0)
    {
        ThrowCryptoError(StatusUnsuccessful, QV_SITE(kBuildSite));
    }
    // The chain the library reached is recorded even when verification failed, so callers can see
    // how far it got.
    if (STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context.get()))
    {
        for (int i = 0; i < sk_X509_num(chain); ++i)
        {
            elements.emplace_back(sk_X509_value(chain, i));
        }
    }
    // Errors queued by a failed check are dropped; the outcome is carried only by the return
    // value.
    ClearCryptoErrors();
    return verified == 1 && !elements.empty();
}

CX509Chain::CX509Chain() : impl_(std::make_unique<impl>())
{
}

CX509Chain::CX509Chain(std::vector<CX509Certificate> extraCertificates) : impl_(std::make_unique<impl>())
{
    // A non-empty list turns on the exclusive policy; an empty list leaves the normal one.
    impl_->exclusive = !extraCertificates.empty();
    impl_->extraCertificates = std::move(extraCertificates);
}

CX509Chain CX509Chain::TrustingRoots(std::vector<CX509Certificate> intermediates)
{
    CX509Chain chain;
    // The intermediates are added but exclusive stays false, so Build uses the normal policy with
    // them.
    chain.impl_->extraCertificates = std::move(intermediates);
    return chain;
}

CX509Chain::CX509Chain(CX509Chain&&) noexcept = default;
CX509Chain& CX509Chain::operator=(CX509Chain&&) noexcept = default;
CX509Chain::~CX509Chain() = default;

bool CX509Chain::Build(const CX509Certificate& certificate)
{
    // A moved-from chain has no impl.
    if (!impl_)
    {
        throw CInvalidOperationException(LoadMessage(IDS_HANDLE_INVALID), QV_SITE(kBuildSite));
    }
    if (impl_->exclusive)
    {
        return BuildExclusive(certificate);
    }
    return impl_->Verify(certificate, false);
}

bool CX509Chain::BuildExclusive(const CX509Certificate& certificate)
{
    return impl_->Verify(certificate, true);
}

const std::vector<CX509Certificate>& CX509Chain::GetChainElements() const
{
    // A static empty list gives moved-from chains something to return by reference.
    static const std::vector<CX509Certificate> none;
    return impl_ ? impl_->elements : none;
}

} // namespace QVCore::Security::Cryptography

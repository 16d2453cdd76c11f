/*
 * Wraps a library message digest so that one object hashes a single message through a three-state
 * lifecycle kept in its impl. The constructor fetches the algorithm by name, opens and initialises
 * a digest context, and sizes the digest buffer. TransformBlock and TransformFinalBlock feed bytes
 * through HashCore, and GetDigest finalises the digest into that buffer. The state moves from
 * fresh to hashing on the first HashCore call and to finalised in GetDigest, after which both
 * HashCore and GetDigest throw.
 */
#include "QVCore/Security/Cryptography/CHashAlgorithm.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVCore/Security/Cryptography/CryptoLibrary.h"
#include "QVCore/Security/Cryptography/CryptoStatus.h"
#include "QVCore/Security/Cryptography/OpenSslHandles.h"

namespace QVCore::Security::Cryptography
{

using namespace Internal;

namespace
{
// Lifecycle of one hash object; only HashFinalized changes behaviour, and Fresh and Hashing are
// treated alike.
enum EHashState
{
    HashFresh = 0,
    HashHashing = 1,
    HashFinalized = 2,
};
} // namespace

class CHashAlgorithm::impl
{
public:
    CDigestPtr algorithm;
    CDigestContextPtr context;
    // Sized once to the algorithm's digest length and filled in place by the final call; GetDigest
    // returns a copy of it.
    std::vector<std::uint8_t> digest;
    EHashState state = HashFresh;
};

CHashAlgorithm::CHashAlgorithm(std::u16string_view algorithmName) : impl_(std::make_unique<impl>())
{
    constexpr const char16_t* site = u"QVCore::Security::Cryptography::CHashAlgorithm::CHashAlgorithm";
    const std::string name = CString::ToMultiByte(algorithmName);
    impl_->algorithm.reset(EVP_MD_fetch(LibraryContext(), name.c_str(), nullptr));
    if (!impl_->algorithm)
    {
        ThrowCryptoError(StatusNotFound, QV_SITE(site));
    }
    impl_->context.reset(EVP_MD_CTX_new());
    if (!impl_->context)
    {
        ThrowCryptoError(StatusNoMemory, QV_SITE(site));
    }
    if (EVP_DigestInit_ex2(impl_->context.get(), impl_->algorithm.get(), nullptr) != 1)
    {
        ThrowCryptoError(StatusUnsuccessful, QV_SITE(site));
    }
    // The size comes from the algorithm, so GetDigestSize is right before any data is hashed, for
    // example 32 for SHA256.
    impl_->digest.resize(static_cast<std::size_t>(EVP_MD_get_size(impl_->algorithm.get())));
}

CHashAlgorithm::~CHashAlgorithm() = default;

std::size_t CHashAlgorithm::GetDigestSize() const
{
    return impl_->digest.size();
}

void CHashAlgorithm::HashCore(const std::uint8_t* input, std::size_t count)
{
    if (impl_->state == HashFinalized)
    {
        throw CInvalidOperationException(
            u"The digest is finalized, cannot add more data",
            QV_SITE(u"QVCore::Security::Cryptography::CHashAlgorithm::HashCore"));
    }
    // Even a call that hashes nothing marks the object as hashing.
    impl_->state = HashHashing;
    if (input == nullptr || count == 0)
    {
        return;
    }
    if (EVP_DigestUpdate(impl_->context.get(), input, count) != 1)
    {
        ThrowCryptoError(StatusUnsuccessful,
                         QV_SITE(u"QVCore::Security::Cryptography::CHashAlgorithm::HashCore"));
    }
}

std::vector<std::uint8_t> CHashAlgorithm::GetDigest()
{
    constexpr const char16_t* site = u"QVCore::Security::Cryptography::CHashAlgorithm::HashFinal";
    if (impl_->state == HashFinalized)
    {
        throw CInvalidOperationException(u"The digest is already finalized", QV_SITE(site));
    }
    // Marked finalised before the library call, so a failed finalisation still refuses further
    // data and a second GetDigest.
    impl_->state = HashFinalized;
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(impl_->context.get(), impl_->digest.data(), &length) != 1)
    {
        ThrowCryptoError(StatusUnsuccessful, QV_SITE(site));
    }
    return impl_->digest;
}

void CHashAlgorithm::TransformBlock(std::vector<std::uint8_t>& output, const std::uint8_t* input,
                                    std::size_t count)
{
    if (input == nullptr)
    {
        throw CArgumentNullException(
            u"inputBuffer", std::nullopt,
            QV_SITE(u"QVCore::Security::Cryptography::CHashAlgorithm::TransformBlock"));
    }
    HashCore(input, count);
    output.clear();
}

void CHashAlgorithm::TransformFinalBlock(std::vector<std::uint8_t>& output, const std::uint8_t* input,
                                         std::size_t count)
{
    // With nothing left to hash a finalised object reports the second finalisation, not the
    // added data.
    if (input != nullptr && count != 0)
    {
        HashCore(input, count);
    }
    output = GetDigest();
}

} // namespace QVCore::Security::Cryptography

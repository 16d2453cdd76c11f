/*
 * Wraps an OpenSSL CBC cipher behind the transform interface. The constructor fetches the cipher
 * by name, checks the key, IV and block size against it, and keys one context. Subclasses validate
 * input with CheckInput, feed bytes through Update and, on the final step, call Finish. Finish
 * pads or unpads the data, then rewinds the context to the saved IV so the next message starts
 * fresh. The context, the fetched cipher and the IV copy live in impl and are shared by every
 * step.
 */
#include "QVCore/Security/Cryptography/CCipherTransform.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CString.h"
#include "QVCore/Security/Cryptography/CryptoLibrary.h"
#include "QVCore/Security/Cryptography/CryptoStatus.h"
#include "QVCore/Security/Cryptography/OpenSslHandles.h"

#include <climits>

namespace QVCore::Security::Cryptography
{

using namespace Internal;

namespace
{
// OpenSSL counts in int; longer runs go through in slices of whole blocks.
constexpr std::size_t kMaxSlice = std::size_t{1} << 30;

// Every transform chains in CBC mode, so the provider's name is the algorithm plus the mode.
std::string CbcCipherName(std::u16string_view algorithmName)
{
    return CString::ToMultiByte(algorithmName) + "-CBC";
}
} // namespace

class CCipherTransform::impl
{
public:
    // Kept so that Finish can reset the chain for the next message.
    std::vector<std::uint8_t> initialIV;
    // In bits, as passed in; GetInputBlockSize divides it by 8.
    std::uint64_t blockSize = 0;
    CCipherPtr algorithm;
    // The cipher context, keyed once in the constructor and reused for every message.
    CCipherContextPtr key;
};

CCipherTransform::CCipherTransform(std::u16string_view algorithmName, const std::vector<std::uint8_t>& key,
                                   const std::vector<std::uint8_t>& iv, std::uint64_t blockSize, bool encrypt)
    : impl_(std::make_unique<impl>())
{
    constexpr const char16_t* site = u"QVCore::Security::Cryptography::CCipherTransform::impl::impl";
    impl_->initialIV = iv;
    impl_->blockSize = blockSize;
    // A name that no provider knows gives null, which is reported as StatusNotFound.
    impl_->algorithm.reset(EVP_CIPHER_fetch(LibraryContext(), CbcCipherName(algorithmName).c_str(), nullptr));
    if (!impl_->algorithm)
    {
        ThrowCryptoError(StatusNotFound, QV_SITE(site));
    }
    const EVP_CIPHER* cipher = impl_->algorithm.get();
    // All three must match the cipher exactly. The block size is compared in bits, so DES's 8-byte
    // block must be given as 64.
    if (key.size() != static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher)) ||
        iv.size() != static_cast<std::size_t>(EVP_CIPHER_get_iv_length(cipher)) ||
        blockSize != static_cast<std::uint64_t>(EVP_CIPHER_get_block_size(cipher)) * 8)
    {
        ThrowCryptoError(StatusInvalidParameter, QV_SITE(site));
    }
    impl_->key.reset(EVP_CIPHER_CTX_new());
    if (!impl_->key)
    {
        ThrowCryptoError(StatusNoMemory, QV_SITE(site));
    }
    // The direction is fixed here; Finish later passes -1 so that it stays unchanged.
    if (EVP_CipherInit_ex2(impl_->key.get(), cipher, key.data(), iv.data(), encrypt ? 1 : 0, nullptr) != 1)
    {
        ThrowCryptoError(StatusInvalidParameter, QV_SITE(site));
    }
}

CCipherTransform::~CCipherTransform() = default;

std::size_t CCipherTransform::GetInputBlockSize() const
{
    // 64 bits gives 8 bytes. CheckInput and the subclasses size their buffers from this value.
    return static_cast<std::size_t>(impl_->blockSize / 8);
}

void CCipherTransform::TransformBlock(std::vector<std::uint8_t>& output, const std::uint8_t* input,
                                      std::size_t count)
{
    TransformBlockCore(output, input, count, false);
}

void CCipherTransform::TransformFinalBlock(std::vector<std::uint8_t>& output, const std::uint8_t* input,
                                           std::size_t count)
{
    TransformBlockCore(output, input, count, true);
}

void CCipherTransform::CheckInput(const std::uint8_t* input, std::size_t count, bool allowEmpty,
                                  const char16_t* site) const
{
    if (input == nullptr)
    {
        throw CArgumentNullException(u"inputBuffer", std::nullopt, QV_SITE(site));
    }
    // Zero is refused unless allowEmpty is set. A count of 12 against an 8-byte block fails the
    // multiple check.
    if ((count == 0 && !allowEmpty) || count % GetInputBlockSize() != 0)
    {
        throw CArgumentException(u"inputBufferSize", u"Invalid count. Must be a multiple of the block size.",
                                 QV_SITE(site));
    }
}

std::size_t CCipherTransform::Update(std::uint8_t* output, const std::uint8_t* input, std::size_t count,
                                     const char16_t* site)
{
    std::size_t produced = 0;
    while (count != 0)
    {
        // Each slice is at most 2^30 bytes, so the int cast below stays exact.
        const std::size_t slice = std::min(count, kMaxSlice);
        int written = 0;
        // written can be less than slice when decrypting, because the cipher holds a block back;
        // produced tracks the true output offset.
        if (EVP_CipherUpdate(impl_->key.get(), output + produced, &written, input, static_cast<int>(slice)) !=
            1)
        {
            ThrowCryptoError(StatusUnsuccessful, QV_SITE(site));
        }
        produced += static_cast<std::size_t>(written);
        input += slice;
        count -= slice;
    }
    return produced;
}

std::size_t CCipherTransform::Finish(std::uint8_t* output, const char16_t* site)
{
    int written = 0;
    // The final call and the restart both run before any throw, so a failed message still leaves
    // the context rewound. A null cipher and key with -1 change only the IV.
    const bool finished = EVP_CipherFinal_ex(impl_->key.get(), output, &written) == 1;
    // Restarting also drops whatever a failed message left in the cipher.
    const bool restarted =
        EVP_CipherInit_ex2(impl_->key.get(), nullptr, nullptr, impl_->initialIV.data(), -1, nullptr) == 1;
    // If both steps fail, the padding failure is the one raised.
    if (!finished)
    {
        ThrowCryptoError(StatusDataError, QV_SITE(site));
    }
    if (!restarted)
    {
        ThrowCryptoError(StatusUnsuccessful, QV_SITE(site));
    }
    return static_cast<std::size_t>(written);
}

} // namespace QVCore::Security::Cryptography

/*
 * Fills caller buffers with random bytes from the library's generator in the shared library
 * context, after checking the buffer and first offering it to the reproducible-run hook.
 */
#include "QVCore/Security/Cryptography/CRandomNumberGenerator.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CReproducibleRun.h"
#include "QVCore/Security/Cryptography/CryptoLibrary.h"
#include "QVCore/Security/Cryptography/CryptoStatus.h"

#include <openssl/rand.h>

namespace QVCore::Security::Cryptography
{

using namespace Internal;

CRandomNumberGenerator::CRandomNumberGenerator()
{
    // Makes a failure to set up the library show here rather than at the first GetBytes.
    LibraryContext();
}

void CRandomNumberGenerator::GetBytes(std::uint8_t* data, std::size_t dataSize)
{
    constexpr const char16_t* site = u"QVCore::Security::Cryptography::CRandomNumberGenerator::GetBytes";
    if (data == nullptr)
    {
        throw CArgumentNullException(u"data", std::nullopt, QV_SITE(site));
    }
    // A size of zero is refused outright rather than treated as nothing to do.
    if (dataSize == 0)
    {
        throw CArgumentException(u"dataSize", LoadMessage(IDS_CANNOT_BE_EMPTY), QV_SITE(site));
    }
    // When NextReproducibleBytes returns true for this buffer, the library generator is not called
    // and those bytes stand.
    if (QVCore::Internal::NextReproducibleBytes({data, dataSize}))
    {
        return;
    }
    // Any return other than 1 from the generator is reported as StatusUnsuccessful.
    if (RAND_bytes_ex(LibraryContext(), data, dataSize, 0) != 1)
    {
        ThrowCryptoError(StatusUnsuccessful, QV_SITE(site));
    }
}

} // namespace QVCore::Security::Cryptography

#pragma once

// The codes the crypto layer raises with CWin32Exception when OpenSSL fails. Callers and logs
// compare codes, so each kind of failure has exactly one code, the one the Windows provider
// reports for the same failure:
//
//   hashes, DES-CBC, random bytes (NTSTATUS, as the CNG provider returns them)
//     StatusUnsuccessful     0xC0000001  any other failure of an OpenSSL call
//     StatusInvalidParameter 0xC000000D  a key or IV the cipher refuses
//     StatusNoMemory         0xC0000017  an OpenSSL object could not be allocated
//     StatusDataError        0xC000003E  the final decryption step failed: bad padding, which is
//                                        how a wrong key or corrupt ciphertext shows
//     StatusNotFound         0xC0000225  no provider offers the algorithm name
//
//   certificates, stores, chains, signed messages, public keys (HRESULTs of CryptoAPI)
//     CryptAsn1BadTag        0x8009310B  DER that does not decode (certificate, CMS message,
//                                        SubjectPublicKeyInfo)
//     CryptInvalidMsgType    0x80091004  a CMS message that is not SignedData
//     NteBadSignature        0x80090006  a signer's signature or content digest does not verify,
//                                        or the content is missing
//     Files the trust store reads fail with the Win32 code of their errno.

#include "QVCore/CException.h"

#include <cstdint>

namespace QVCore::Security::Cryptography
{

enum ECryptoStatus : std::uint32_t
{
    StatusUnsuccessful = 0xC0000001,
    StatusInvalidParameter = 0xC000000D,
    StatusNoMemory = 0xC0000017,
    StatusDataError = 0xC000003E,
    StatusNotFound = 0xC0000225,
    NteBadSignature = 0x80090006,
    CryptInvalidMsgType = 0x80091004,
    CryptAsn1BadTag = 0x8009310B,
};

namespace Internal
{
// Raises CWin32Exception with the code; the message is OpenSSL's reason for the most recent
// error, when it has one. The thread's OpenSSL error queue is emptied either way, so that our
// failures never show up in a host's later error checks.
[[noreturn]] void ThrowCryptoError(std::uint32_t status, CRaiseSite site);

// Empties the thread's OpenSSL error queue after a failure that is answered without raising.
void ClearCryptoErrors() noexcept;
} // namespace Internal

} // namespace QVCore::Security::Cryptography

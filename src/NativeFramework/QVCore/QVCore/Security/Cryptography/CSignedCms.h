#pragma once

#include "QVCore/Security/Cryptography/CX509Certificate.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QVCore::Security::Cryptography
{

// A verified CMS SignedData message with its content attached.
class CSignedCms
{
public:
    // Decodes the DER message and checks every signer's signature with the signer's certificate,
    // which must be among the certificates the message carries. Whether those certificates are
    // trusted is the caller's question (CX509Chain).
    //   null encodedMessage                       CArgumentNullException "encodedMessage"
    //   not DER CMS / not SignedData              CWin32Exception CryptAsn1BadTag / CryptInvalidMsgType
    //   no certificates, no signers, a signer     CInvalidOperationException "At least one certificate
    //   without its certificate                   must be present", "At least one signer must be
    //                                             present", "The signer is not found"
    //   a signature or digest that fails          CWin32Exception NteBadSignature
    static CSignedCms DecodeAndVerify(const std::uint8_t* encodedMessage, std::size_t size);

    const std::vector<std::uint8_t>& GetContent() const { return content_; }
    // Every certificate of the message, in message order.
    const std::vector<CX509Certificate>& GetCertificates() const { return certificates_; }
    // One certificate per signer, in signer order.
    const std::vector<CX509Certificate>& GetSigners() const { return signers_; }

private:
    CSignedCms() = default;

    std::vector<std::uint8_t> content_;
    std::vector<CX509Certificate> certificates_;
    std::vector<CX509Certificate> signers_;
};

} // namespace QVCore::Security::Cryptography

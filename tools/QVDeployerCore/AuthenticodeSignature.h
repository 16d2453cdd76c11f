#pragma once

#include "QVCore/IO/CStream.h"
#include "QVCore/Security/Cryptography/CX509Certificate.h"

#include <optional>
#include <string>
#include <vector>

namespace QVDeployerCore
{

// What the Authenticode signature of one file says, before any trust decision.
struct AuthenticodeSignature
{
    // The signed digest equals the file's digest and the signer's signature over it holds.
    bool intact = false;
    // Why the signature is not intact (empty when it is).
    std::string failure;
    std::optional<QVCore::Security::Cryptography::CX509Certificate> signer;
    // The certificates the signature carries, for building the signer's chain.
    std::vector<QVCore::Security::Cryptography::CX509Certificate> carried;
};

// Reads a portable executable or cabinet from file (read and seek) and checks its Authenticode
// signature: the layout, the PKCS #7 SignedData with its SpcIndirectDataContent, the image digest
// recomputed in one pass over the file, and the signer's signature. Any defect of the file is a
// failure with a reason, never an exception; errors of the stream itself pass through.
AuthenticodeSignature ReadAuthenticodeSignature(QVCore::IO::CStream& file);

} // namespace QVDeployerCore

/*
 * Names the SHA256 algorithm for CHashAlgorithm, giving a 32-byte digest.
 */
#pragma once

#include "QVCore/Security/Cryptography/CHashAlgorithm.h"

namespace QVCore::Security::Cryptography
{

class CSha256 final : public CHashAlgorithm
{
public:
    CSha256() : CHashAlgorithm(Sha256AlgorithmName) {}
};

} // namespace QVCore::Security::Cryptography

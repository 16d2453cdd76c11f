/*
 * Names the SHA1 algorithm for CHashAlgorithm, giving a 20-byte digest.
 */
#pragma once

#include "QVCore/Security/Cryptography/CHashAlgorithm.h"

namespace QVCore::Security::Cryptography
{

class CSha1 final : public CHashAlgorithm
{
public:
    CSha1() : CHashAlgorithm(Sha1AlgorithmName) {}
};

} // namespace QVCore::Security::Cryptography

/*
 * Maps between the two supported digest-method identifiers and the short names "SHA1" and
 * "SHA256", and hashes byte buffers with them. ComputeDigest and DigestAlgorithmName reject
 * unknown identifiers. HashBytes and DigestAlgorithmId instead fall back to SHA-1 for any name
 * other than "SHA256".
 */
#include "Opc/Digests.h"

#include "Opc/CContainerException.h"
#include "Opc/OpcNames.h"

#include "QVCore/CString.h"
#include "QVCore/Security/Cryptography/CSha1.h"
#include "QVCore/Security/Cryptography/CSha256.h"

#include <memory>

namespace Opc
{

namespace
{

bool IsSha1Id(std::u16string_view id)
{
    return id == Names::Sha1DigestMethod;
}

bool IsSha256Id(std::u16string_view id)
{
    return id == Names::Sha256DigestMethod;
}

// A fresh hash object is made per call, so no state carries over between digests.
std::unique_ptr<QVCore::Security::Cryptography::CHashAlgorithm> MakeHash(std::u16string_view algorithmName)
{
    if (algorithmName == u"SHA256")
    {
        return std::make_unique<QVCore::Security::Cryptography::CSha256>();
    }
    return std::make_unique<QVCore::Security::Cryptography::CSha1>();
}

} // namespace

std::vector<std::uint8_t> HashBytes(std::u16string_view algorithmName, const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint8_t> digest;
    // TransformFinalBlock hashes the whole buffer in one step and fills digest; an empty input
    // still gives the digest of no data.
    MakeHash(algorithmName)->TransformFinalBlock(digest, bytes.data(), bytes.size());
    return digest;
}

std::vector<std::uint8_t> ComputeDigest(std::u16string_view algorithmId,
                                        const std::vector<std::uint8_t>& bytes)
{
    // The identifier is checked up front so that an unknown one throws instead of reaching
    // MakeHash's SHA-1 fallback.
    if (!IsSha1Id(algorithmId) && !IsSha256Id(algorithmId))
    {
        throw CContainerException(
            0, QVCore::CString::Format(u"Unsupported digest generator algorithm '%s'", algorithmId),
            QV_SITE(u"Opc::MakeHashGenerator"));
    }
    return HashBytes(IsSha256Id(algorithmId) ? u"SHA256" : u"SHA1", bytes);
}

std::u16string DigestAlgorithmName(std::u16string_view algorithmId)
{
    if (IsSha1Id(algorithmId))
    {
        return u"SHA1";
    }
    if (IsSha256Id(algorithmId))
    {
        return u"SHA256";
    }
    throw CContainerException(
        0, QVCore::CString::Format(u"Unsupported digest generator algorithm '%s'.", algorithmId),
        QV_SITE(u"Opc::COpc::impl::GetPackageSigningInfo"));
}

const char16_t* DigestAlgorithmId(std::u16string_view algorithmName)
{
    // This is the inverse of DigestAlgorithmName for its two results, e.g. "SHA1" gives the SHA-1
    // identifier.
    return algorithmName == u"SHA256" ? Names::Sha256DigestMethod : Names::Sha1DigestMethod;
}

} // namespace Opc

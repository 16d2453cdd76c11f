#pragma once

#include "QVCore/OrdinalIgnoreCase.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Opc
{

struct CSigningInfo;

// One part listed in the XML signature part's Manifest.
struct CManifestReference
{
    std::u16string partName;
    std::u16string contentType;
    std::u16string algorithmId;
    std::vector<std::uint8_t> digest;
};

// What the XML signature part says about its signer before the certificate is decoded.
struct CSignatureHeader
{
    std::u16string algorithmId;
    std::optional<std::u16string> certificateBase64;
};

struct CSpecialPartDigest
{
    std::vector<std::uint8_t> digest;
    std::u16string algorithmId;
};
using CSpecialPartsDigestMap = std::map<std::u16string, CSpecialPartDigest, QVCore::COrdinalIgnoreCaseLess>;

// The XML signature part: Signature with SignedInfo, SignatureValue, KeyInfo and the Manifest of
// part digests. Without signing information the first three are empty.
std::vector<std::uint8_t> WriteXmlSignature(const CSigningInfo* signingInfo,
                                            const std::vector<CManifestReference>& references);

// The Manifest's references; part names are unescaped, content types dropped.
std::vector<CManifestReference> ReadManifestReferences(const std::vector<std::uint8_t>& document);

// The first DigestMethod's algorithm and the X509Certificate text, if any.
CSignatureHeader ReadSignatureHeader(const std::vector<std::uint8_t>& document);

// The signature manifest: digests of the special parts.
CSpecialPartsDigestMap ReadSignatureManifest(const std::vector<std::uint8_t>& document);

// "%XX" sequences decoded as UTF-8 (a "%" not followed by two hexadecimal digits stays as it
// is); nullopt when the result is not valid UTF-8.
std::optional<std::u16string> UnescapeUrl(std::u16string_view escaped);

} // namespace Opc

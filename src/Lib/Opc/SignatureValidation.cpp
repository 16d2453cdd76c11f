/*
 * Checks a package's signature parts in three steps. The XML signature must carry a signing
 * certificate that the callback accepts. The manifest must be signed with that certificate, either
 * as a PKCS#7 message or as a raw signature. The manifest's recorded digest of the XML signature
 * part must match that part's bytes. ValidateSecurityParts drives the sequence, and
 * GetPackageSigningInfo supplies the certificate and digest algorithm that both signature checks
 * use.
 */
#include "Opc/COpcImpl.h"

#include "Opc/CContainerException.h"
#include "Opc/Digests.h"
#include "Opc/OpcNames.h"
#include "Opc/PartNames.h"

#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVCore/Security/Cryptography/CSignedCms.h"
#include "QVCore/Security/Cryptography/CX509Certificate.h"
#include "QVCore/Security/Cryptography/VerifyData.h"

namespace Opc
{

using QVCore::Security::Cryptography::CX509Certificate;

CSigningInfo COpc::impl::GetPackageSigningInfo(const std::vector<std::uint8_t>& signatureBytes,
                                               bool validate) const
{
    // This is a lambda so that every certificate failure raises the same container error naming
    // path_.
    const auto malformed = [this]
    {
        return CContainerException(
            0, QVCore::CString::Format(u"Missing or malformed X509Certificate element in '%s'.", path_),
            QV_SITE(u"Opc::COpc::impl::GetPackageSigningInfo"));
    };
    CSignatureHeader header = ReadSignatureHeader(signatureBytes);
    // A signature without an X509Certificate element is an error only when a callback is set;
    // otherwise an empty CSigningInfo is returned.
    if (!header.certificateBase64)
    {
        if (callback_)
        {
            throw malformed();
        }
        return {};
    }
    std::shared_ptr<const CX509Certificate> certificate;
    try
    {
        certificate =
            std::make_shared<const CX509Certificate>(CX509Certificate::Create(*header.certificateBase64));
    }
    catch (const QVCore::CException&)
    {
        // Empty text, bad Base64 or bad DER: the package's fault, not an argument of ours.
        throw malformed();
    }
    // With validate set, a missing callback fails just as a callback returning false does; with
    // validate clear, the certificate is returned unchecked.
    if (validate && !(callback_ && callback_(*certificate)))
    {
        throw QVCore::CInvalidOperationException(
            QVCore::CString::Format(u"Signing certificate validation failed in '%s'.", path_),
            QV_SITE(u"Opc::COpc::impl::GetPackageSigningInfo"));
    }
    // DigestAlgorithmName throws for any other DigestMethod, so a result built here carries either
    // "SHA1" or "SHA256".
    return CSigningInfo{std::move(certificate), DigestAlgorithmName(header.algorithmId), true};
}

CSpecialPartsDigestMap
COpc::impl::BuildSpecialPartsHashMapFromManifest(const std::vector<std::uint8_t>& manifest) const
{
    return ReadSignatureManifest(manifest);
}

CSigningInfo COpc::impl::ValidateSecurityParts(const std::u16string& signaturePartName,
                                               const std::vector<std::uint8_t>& signatureBytes,
                                               const std::u16string& manifestName,
                                               const std::vector<std::uint8_t>& manifest,
                                               const CSpecialPartsDigestMap& specialParts) const
{
    // validate is true here, so the callback must accept the certificate before any signature part
    // is read.
    CSigningInfo signingInfo = GetPackageSigningInfo(signatureBytes, true);
    if (!signingInfo.present)
    {
        throw QVCore::CInvalidOperationException(u"Cannot get signature part from the container",
                                                 QV_SITE(u"Opc::COpc::impl::ValidateSecurityParts"));
    }
    // A .p7s part takes precedence; the .bin part is consulted only when no .p7s entry exists.
    if (auto p7s = FindEntryBySuffix(Names::Pkcs7SignaturePart))
    {
        ValidatePkcs7Signature(manifest, *p7s, signingInfo);
    }
    else if (auto bin = FindEntryBySuffix(Names::BinSignaturePart))
    {
        ValidateBinSignature(manifest, *bin, signingInfo);
    }
    else
    {
        throw QVCore::CInvalidOperationException(u"Did not find the signature part in the container",
                                                 QV_SITE(u"Opc::COpc::impl::ValidateSecurityParts"));
    }

    // ReadSignatureManifest stores keys without a leading slash, so signaturePartName must be in
    // that form to be found.
    auto found = specialParts.find(signaturePartName);
    if (found == specialParts.end())
    {
        throw CContainerException(
            0,
            QVCore::CString::Format(u"Missing hash information in '%s' for '%s' in '%s'", manifestName,
                                    signaturePartName, path_),
            QV_SITE(u"Opc::COpc::impl::ValidateSecurityParts"));
    }
    // An unsupported algorithm identifier in the manifest throws from ComputeDigest rather than
    // counting as a mismatch.
    if (ComputeDigest(found->second.algorithmId, signatureBytes) != found->second.digest)
    {
        throw CContainerException(
            0,
            QVCore::CString::Format(u"Failed computed/precomputed hash match for package part '%s' in '%s'.",
                                    signaturePartName, path_),
            QV_SITE(u"Opc::COpc::impl::ValidateSecurityParts"));
    }
    return signingInfo;
}

std::u16string COpc::impl::FindSignatureManifest() const
{
    std::optional<std::u16string> manifestName = FindEntryBySuffix(Names::SignatureManifestPart);
    if (!manifestName)
    {
        // A missing manifest is an invalid-operation error, unlike the container errors raised for
        // malformed content.
        throw QVCore::CInvalidOperationException(u"Did not find the signature manifest part in the container",
                                                 QV_SITE(u"Opc::COpc::impl::ValidateSecurityParts"));
    }
    return *manifestName;
}

void COpc::impl::ThrowNotProperlySigned(const char16_t* function) const
{
    throw QVCore::CInvalidOperationException(u"Container is not properly signed", QV_SITE(function));
}

void COpc::impl::ValidatePkcs7Signature(const std::vector<std::uint8_t>& manifest,
                                        const std::u16string& p7sName, const CSigningInfo& signingInfo) const
{
    std::vector<std::uint8_t> message = GetPartBufferFromArchive(p7sName);
    std::optional<QVCore::Security::Cryptography::CSignedCms> decoded;
    try
    {
        // A message that fails to decode and one that fails to verify both end in the same
        // not-properly-signed error.
        decoded = QVCore::Security::Cryptography::CSignedCms::DecodeAndVerify(message.data(), message.size());
    }
    catch (const QVCore::CException&)
    {
        // A message that does not decode or verify proves nothing about the package.
        ThrowNotProperlySigned(u"Opc::COpc::impl::ValidatePkcs7Signature");
    }
    // ThrowNotProperlySigned always throws, so decoded holds a value whenever this line runs.
    const auto& cms = *decoded;
    // The signed content is expected to be the hash of the manifest, not the manifest itself, e.g.
    // 32 bytes for "SHA256".
    std::vector<std::uint8_t> expectedContent = HashBytes(signingInfo.digestAlgorithm, manifest);
    // Only the first signer is compared with the certificate from the XML signature; any further
    // signers are not checked.
    if (cms.GetSigners().empty() ||
        cms.GetSigners().front().GetThumbprint() != signingInfo.certificate->GetThumbprint() ||
        cms.GetContent() != expectedContent)
    {
        ThrowNotProperlySigned(u"Opc::COpc::impl::ValidatePkcs7Signature");
    }
}

void COpc::impl::ValidateBinSignature(const std::vector<std::uint8_t>& manifest,
                                      const std::u16string& binName, const CSigningInfo& signingInfo) const
{
    std::vector<std::uint8_t> signature = GetPartBufferFromArchive(binName);
    bool valid = false;
    try
    {
        // The raw signature is checked directly over the manifest bytes with the certificate's
        // public key, using the algorithm name from the XML signature.
        valid = QVCore::Security::Cryptography::VerifyData(
            signingInfo.certificate->GetPublicKeyInfo(), signingInfo.digestAlgorithm, manifest.data(),
            manifest.size(), signature.data(), signature.size());
    }
    catch (const QVCore::CException&)
    {
        // An exception from the verifier is treated like a false result, so both end in the same
        // error.
        valid = false;
    }
    if (!valid)
    {
        ThrowNotProperlySigned(u"Opc::COpc::impl::ValidateBinSignature");
    }
}

} // namespace Opc

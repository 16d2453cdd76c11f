/*
 * Signs an open package in two steps. First it writes the digital signatures part with the
 * signer's certificate and the chosen digest algorithm. Then it hashes that part into a
 * one-reference signature manifest and signs the manifest, either as a PKCS#7 message or as a raw
 * signature. The manifest digest must be taken after the signature part is written, because it
 * covers those bytes.
 */
#include "QVCatalogAuthoring/CPackageSigner.h"

#include "QVCatalogAuthoring/ICatalogSigner.h"

#include "Opc/COpc.h"
#include "Opc/Digests.h"
#include "Opc/OpcNames.h"
#include "Opc/OpcXml.h"

#include "QVCore/CConvert.h"
#include "QVCore/Security/Cryptography/CX509Certificate.h"

namespace QVCatalogAuthoring
{

void CPackageSigner::Sign(Opc::COpc& package, EForm form, const std::u16string& digestAlgorithm) const
{
    // The certificate is built from the signer's DER bytes and shared with the signing info.
    auto certificate =
        std::make_shared<const QVCore::Security::Cryptography::CX509Certificate>(signer_.CertificateDer());
    package.WriteSignaturePart(Opc::CSigningInfo{certificate, digestAlgorithm, true});

    // The part name is read back from the package so the manifest references the part actually
    // written.
    std::u16string signaturePart = package.GetDigitalSignaturesPartName();
    const char16_t* algorithmId = Opc::DigestAlgorithmId(digestAlgorithm);
    std::vector<std::uint8_t> digest =
        Opc::ComputeDigest(algorithmId, package.GetPartBytes(signaturePart, false));
    std::vector<std::uint8_t> manifest = Opc::Xml::WriteDocument(
        [&](QVXml::CXmlWriter& writer)
        {
            writer.WriteStartElement(u"signatureManifest");
            writer.WriteStartElement(u"reference");
            writer.WriteAttribute(u"uri", signaturePart.c_str());
            // The digest is stored as Base64 text, with the algorithm id alongside it.
            writer.WriteAttribute(u"digest",
                                  QVCore::CConvert::ToBase64String(digest.data(), digest.size()).c_str());
            writer.WriteAttribute(u"digestAlgorithm", algorithmId);
            writer.WriteEndElement();
            writer.WriteEndElement();
        });
    package.AddPart(Opc::Names::SignatureManifestPart, manifest, true);

    // PKCS#7 signs the manifest's digest through SignCms. The raw form signs the manifest bytes
    // themselves and maps any algorithm other than SHA256 to SHA1.
    if (form == EForm::Pkcs7)
    {
        // The message carries the manifest's digest, signed with the signer's key.
        package.AddPart(Opc::Names::Pkcs7SignaturePart,
                        signer_.SignCms(Opc::ComputeDigest(algorithmId, manifest)), false);
    }
    else
    {
        package.AddPart(Opc::Names::BinSignaturePart,
                        signer_.Sign(manifest, digestAlgorithm == u"SHA256" ? "SHA256" : "SHA1"), false);
    }
}

} // namespace QVCatalogAuthoring

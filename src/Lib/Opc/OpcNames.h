/*
 * The names are null-terminated char16_t arrays, so they can be passed directly where a const
 * char16_t* is taken, as in CString::Format and the XML writer calls. Comparisons against them
 * elsewhere are exact, so a differently cased or escaped value does not match.
 */
#pragma once

// Fixed part names, content types, namespaces and relationship types of the packages this system
// reads and writes. The OPC URIs are spelled exactly as the Open Packaging Conventions spell them.

namespace Opc::Names
{

inline constexpr char16_t ContentTypesPart[] = u"[Content_Types].xml";
inline constexpr char16_t PackageRelationshipsPart[] = u"_rels/.rels";
// The only variable piece is the "%s" file name; the folder and the .psmdcp extension are fixed.
inline constexpr char16_t CorePropertiesPartFormat[] = u"package/services/metadata/core-properties/%s.psmdcp";
inline constexpr char16_t OriginPart[] = u"package/services/digital-signature/origin.psdsor";
inline constexpr char16_t OriginRelationshipsPart[] =
    u"package/services/digital-signature/_rels/origin.psdsor.rels";
// XML signature parts carry the .psdsxs extension, which IsSpecialPart treats as special.
inline constexpr char16_t XmlSignaturePartFormat[] =
    u"package/services/digital-signature/xml-signature/%s.psdsxs";
// The manifest and both signature forms share the bin-signature folder. ValidateSecurityParts
// tries the .p7s form before the .bin one.
inline constexpr char16_t SignatureManifestPart[] =
    u"package/services/digital-signature/bin-signature/QVSignatureManifest.xml";
inline constexpr char16_t Pkcs7SignaturePart[] =
    u"package/services/digital-signature/bin-signature/QVExtendedSignature.p7s";
inline constexpr char16_t BinSignaturePart[] =
    u"package/services/digital-signature/bin-signature/QVExtendedSignature.bin";

inline constexpr char16_t PackageRelationshipsSource[] = u"OpcPackage";

inline constexpr char16_t ContentTypesNamespace[] =
    u"http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr char16_t RelationshipsNamespace[] =
    u"http://schemas.openxmlformats.org/package/2006/relationships";
// This is also the default namespace of the coreProperties root and of its version element, as
// WriteCoreProperties writes them.
inline constexpr char16_t CorePropertiesNamespace[] =
    u"http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
inline constexpr char16_t DublinCoreNamespace[] = u"http://purl.org/dc/elements/1.1/";
inline constexpr char16_t DublinCoreTermsNamespace[] = u"http://purl.org/dc/terms/";
inline constexpr char16_t XmlSchemaInstanceNamespace[] = u"http://www.w3.org/2001/XMLSchema-instance";

inline constexpr char16_t CorePropertiesRelationshipType[] =
    u"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
inline constexpr char16_t OriginRelationshipType[] =
    u"http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/origin";
inline constexpr char16_t SignatureRelationshipType[] =
    u"http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/signature";

inline constexpr char16_t OpaqueContentType[] = u"application/qv.opaque+bin";

// ComputeDigest and DigestAlgorithmName accept only these two identifiers, matched exactly.
inline constexpr char16_t Sha1DigestMethod[] = u"http://www.w3.org/2000/09/xmldsig#sha1";
inline constexpr char16_t Sha256DigestMethod[] = u"http://www.w3.org/2001/04/xmlenc#sha256";

} // namespace Opc::Names

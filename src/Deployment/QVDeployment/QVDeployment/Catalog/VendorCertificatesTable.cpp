/*
 * Reads the vendorCertificates part into one CertValidationCriteria per wanted vendor, in document
 * order. The root must be a "vendorCertificates" element, and below it each "vendor" element is
 * kept or skipped whole by a predicate on its required 64-bit id and its depth. For a kept vendor,
 * ReadVendor requires a first child "allowedCertificates" whose validationRule is "AllOsTrusted"
 * or "SpecificList". "AllOsTrusted" needs nothing more. "SpecificList" needs a "certificate"
 * descendant and gathers the consecutive "certificate" elements into subject and issuer lists. Any
 * other structure, rule or field raises CInvalidOperationException.
 */
#include "QVDeployment/Catalog/CatalogTables.h"
#include "QVDeployment/Catalog/CatalogXml.h"

#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"

namespace QVDeployment::CatalogTables
{

using namespace QVXml;

namespace
{
constexpr const char16_t* kFunction = u"QVDeployment::CDeploymentPackageReader::ReadCertValidationCriteria";

// The message names the node the reader stopped on, which is the one that broke the expected
// structure.
[[noreturn]] void ThrowBadStructure(const CXmlReader& reader)
{
    throw QVCore::CInvalidOperationException(
        QVCore::CString::Format(u"Bad XML structure in the vendorCertificates part at elementName '%s'.",
                                reader.GetLocalName()),
        QV_SITE(kFunction));
}

// Collects "certificate" elements from the one the reader stands on until a node of another name
// (white space between them is passed over).
void ParseValidCertIdentifiers(CXmlReader& reader, CertValidationCriteria& criteria)
{
    // Runs while nodes are white space or carry the name "certificate", so both the start elements
    // and any "certificate" end nodes are walked, though only start elements are read. The reader
    // ends on the first other node.
    while (reader.GetNodeType() == XmlNodeType_Whitespace ||
           std::u16string_view(reader.GetLocalName()) == u"certificate")
    {
        if (reader.GetNodeType() == XmlNodeType_Element)
        {
            const auto field = reader.GetAttributeAs<std::u16string>(u"field");
            auto value = reader.GetAttributeAs<std::u16string>(u"value");
            reader.MoveToElement();
            // Field names are case-sensitive; anything but "Subject" or "Issuer" aborts the whole
            // read.
            if (field == u"Subject")
            {
                criteria.subjects.push_back(std::move(value));
            }
            else if (field == u"Issuer")
            {
                criteria.issuers.push_back(std::move(value));
            }
            else
            {
                throw QVCore::CInvalidOperationException(
                    QVCore::CString::Format(
                        u"Unrecognized 'field' string '%s' specified in the vendorCertificates part.", field),
                    QV_SITE(kFunction));
            }
        }
        // The end of the document also ends the list.
        if (reader.Read() == XmlNodeType_None)
        {
            return;
        }
    }
}

// The reader stands on a requested "vendor" start element.
CertValidationCriteria ReadVendor(CXmlReader& reader, std::uint64_t vendorId)
{
    // The first child element of the vendor must be "allowedCertificates"; a vendor with no child
    // element fails as well.
    if (!reader.ReadToDescendant() || std::u16string_view(reader.GetLocalName()) != u"allowedCertificates")
    {
        ThrowBadStructure(reader);
    }
    CertValidationCriteria criteria;
    criteria.vendorId = vendorId;
    const auto rule = reader.GetAttributeAs<std::u16string>(u"validationRule");
    reader.MoveToElement();
    // No list is needed here. The reader stays on allowedCertificates, and the outer loop passes
    // over what the vendor still holds.
    if (rule == u"AllOsTrusted")
    {
        criteria.rule = CertValidationRule::AllOsTrusted;
        return criteria;
    }
    if (rule != u"SpecificList")
    {
        throw QVCore::CInvalidOperationException(
            QVCore::CString::Format(u"Unrecognized validationRule '%s' in vendorCertificates part.", rule),
            QV_SITE(kFunction));
    }
    // SpecificList requires its first descendant to be a "certificate" element.
    if (!reader.ReadToDescendant() || std::u16string_view(reader.GetLocalName()) != u"certificate")
    {
        ThrowBadStructure(reader);
    }
    ParseValidCertIdentifiers(reader, criteria);
    if (criteria.subjects.empty() && criteria.issuers.empty())
    {
        throw QVCore::CInvalidOperationException(
            QVCore::CString::Format(u"Missing subject and issuers when SpecificList was specified in the "
                                    u"vendorCertificates part at elementName '%s'.",
                                    reader.GetLocalName()),
            QV_SITE(kFunction));
    }
    criteria.rule = CertValidationRule::SpecificList;
    return criteria;
}

// wanted(id, depth of the element)
template <class TWanted>
std::vector<CertValidationCriteria> ReadCertValidationCriteriaWanted(QVCore::IO::CStream& xml, TWanted wanted)
{
    CXmlReader reader(xml);
    // MoveToContent passes over anything before the first content node. If that node is not an
    // element, the part has no root.
    if (reader.MoveToContent() != XmlNodeType_Element)
    {
        throw QVCore::CInvalidOperationException(
            u"Could not find root element in the vendorCertificates part", QV_SITE(kFunction));
    }
    if (std::u16string_view(reader.GetLocalName()) != u"vendorCertificates")
    {
        throw QVCore::CInvalidOperationException(
            QVCore::CString::Format(u"Unexpected root element '%s' in the vendorCertificates part",
                                    reader.GetLocalName()),
            QV_SITE(kFunction));
    }
    std::vector<CertValidationCriteria> criteria;
    // Vendor elements are found at any depth below the root, and duplicate ids each yield an
    // entry.
    reader.Read();
    while (reader.GetNodeType() != XmlNodeType_None)
    {
        if (!CatalogXml::IsStartElement(reader, u"vendor"))
        {
            reader.Read();
            continue;
        }
        const auto vendorId = reader.GetAttributeAs<std::uint64_t>(u"id");
        reader.MoveToElement();
        if (!wanted(vendorId, reader.GetDepth()))
        {
            reader.Skip();
            continue;
        }
        // The reader is left inside the vendor; what the vendor still holds is walked like the rest.
        criteria.push_back(ReadVendor(reader, vendorId));
    }
    return criteria;
}
} // namespace

std::vector<CertValidationCriteria>
ReadCertValidationCriteria(QVCore::IO::CStream& xml, const std::vector<std::uint64_t>& requestedVendorIds)
{
    // requestedVendorIds must be sorted ascending; the depth is ignored.
    return ReadCertValidationCriteriaWanted(xml, [&](std::uint64_t id, std::uint32_t)
                                            { return CatalogXml::ContainsSorted(requestedVendorIds, id); });
}

std::optional<std::vector<CertValidationCriteria>> ReadAllCertValidationCriteria(QVCore::IO::CStream& xml)
{
    // ReadAllAtOneDepth supplies the predicate and may yield no list; its optional result is
    // passed on unchanged.
    return CatalogXml::ReadAllAtOneDepth([&](auto wanted)
                                         { return ReadCertValidationCriteriaWanted(xml, wanted); });
}

} // namespace QVDeployment::CatalogTables

/*
 * Builds and parses the package core-properties part, and copies the version and date it holds
 * into the open container. WriteCoreProperties writes one timestamp into both created and
 * modified, plus a four-number version. ReadCoreProperties scans those same elements back by local
 * name. ExtractContainerVersionFromVersionPart finds the part through the package relationships,
 * reads it, and overwrites containerVersion_ and containerDate_ only for the values actually
 * present.
 */
#include "Opc/CoreProperties.h"

#include "Opc/CContainerException.h"
#include "Opc/COpcImpl.h"
#include "Opc/OpcNames.h"
#include "Opc/OpcXml.h"

#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CMemoryStream.h"

namespace Opc
{

std::vector<std::uint8_t> WriteCoreProperties(const QVCore::CVersion& version, const QVCore::CDateTime& now)
{
    // The "O" round-trip format is the same one ReadCoreProperties passes to ParseExact, so a
    // written stamp reads back exactly.
    std::u16string stamp = now.ToString(u"O");
    std::u16string versionText = QVCore::CString::Format(u"%d.%d.%d.%d", version.Major(), version.Minor(),
                                                         version.Build(), version.Revision());
    return Xml::WriteDocument(
        [&](QVXml::CXmlWriter& writer)
        {
            // The root sits in the core-properties namespace with no prefix, so the version
            // element below, written in that same namespace without a prefix, needs no declaration
            // of its own.
            writer.WriteStartElement(u"coreProperties", Names::CorePropertiesNamespace, nullptr);
            writer.WriteNamespace(u"dc", Names::DublinCoreNamespace);
            writer.WriteNamespace(u"dcterms", Names::DublinCoreTermsNamespace);
            writer.WriteNamespace(u"xsi", Names::XmlSchemaInstanceNamespace);
            for (const char16_t* element : {u"created", u"modified"})
            {
                writer.WriteStartElement(element, Names::DublinCoreTermsNamespace, u"dcterms");
                // The xsi:type value uses the dcterms prefix, which resolves through the namespace
                // declared on the root above.
                writer.WriteAttribute(u"type", u"dcterms:W3CDTF", Names::XmlSchemaInstanceNamespace, u"xsi");
                writer.WriteValue(stamp.c_str());
                writer.WriteEndElement();
            }
            writer.WriteStartElement(u"version", Names::CorePropertiesNamespace, nullptr);
            writer.WriteValue(versionText.c_str());
            writer.WriteEndElement();
            writer.WriteEndElement();
        });
}

CCoreProperties ReadCoreProperties(const std::vector<std::uint8_t>& document)
{
    // One site name is used for every error raised while reading, including those from
    // CPartReader.
    constexpr const char16_t* function = u"Opc::COpc::impl::ExtractContainerVersionFromVersionPart";
    Xml::CPartReader part(document, u"coreProperties", u"Could not find root element in version information",
                          u"Unexpected root element '%s' in version info part", function);
    QVXml::CXmlReader& reader = part.Reader();
    CCoreProperties properties;
    // Read returns 0 at the end of the document. Elements other than created, modified and version
    // are skipped at any depth, so the scan does not depend on element order.
    while (reader.Read() != 0)
    {
        if (reader.GetNodeType() != QVXml::XmlNodeType_Element)
        {
            continue;
        }
        std::u16string name = reader.GetLocalName();
        bool isDate = name == u"created" || name == u"modified";
        if (!isDate && name != u"version")
        {
            continue;
        }
        // The content must be the very next node; an empty element, or one whose first child is
        // not text, throws rather than being treated as missing.
        std::uint32_t next = reader.Read();
        if (next != QVXml::XmlNodeType_Text)
        {
            throw QVCore::CInvalidOperationException(
                QVCore::CString::Format(
                    isDate ? u"Unexpected nodeType '%d' in version node named 'created' or 'modified'"
                           : u"Unexpected nodeType '%d' in version node named 'version'",
                    static_cast<std::int32_t>(next)),
                QV_SITE(function));
        }
        std::u16string value = reader.GetValue();
        if (isDate)
        {
            // Each date element overwrites properties.date, so when both are present the one
            // appearing later in the document is kept.
            properties.date = QVCore::CDateTime::ParseExact(value.c_str(), u"O");
            continue;
        }
        QVCore::CVersion version;
        // A parse failure and a negative revision are both reported as a badly formed container
        // version.
        if (!QVCore::CVersion::TryParse(value, version) || version.Revision() < 0)
        {
            throw CContainerException(0, u"Badly formed OPC container version number.", QV_SITE(function));
        }
        properties.version = version;
    }
    return properties;
}

void COpc::impl::ExtractContainerVersionFromVersionPart()
{
    // With no relationship, containerVersion_ and containerDate_ keep their current values; more
    // than one throws, because the part to read would be ambiguous.
    std::vector<COpcRelationship> found = relationships_.GetByType(Names::CorePropertiesRelationshipType);
    if (found.empty())
    {
        return;
    }
    if (found.size() > 1)
    {
        throw CContainerException(
            0,
            QVCore::CString::Format(u"Unexpected number '%Iu' of relationships '%s' in '%s'.", found.size(),
                                    Names::CorePropertiesRelationshipType, path_),
            QV_SITE(u"Opc::COpc::impl::ExtractContainerVersionFromVersionPart"));
    }
    // The relationship target names the archive entry read here; any error from ReadCoreProperties
    // propagates to the caller.
    CCoreProperties properties = ReadCoreProperties(GetPartBufferFromArchive(found.front().target));
    if (properties.version)
    {
        containerVersion_ = *properties.version;
    }
    if (properties.date)
    {
        containerDate_ = *properties.date;
    }
}

} // namespace Opc

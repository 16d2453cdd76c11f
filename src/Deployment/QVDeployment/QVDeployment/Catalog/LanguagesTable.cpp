/*
 * Reads the catalog's languages table into CLanguage records in document order. The root must be a
 * "languages" element holding at least one "language" element, else CInvalidOperationException is
 * raised. ReadLanguage turns each entry into its id, three names and the ids of its nested
 * "region" elements. A predicate then decides whether the record is kept: IsRequestedLanguage
 * keeps the all-languages entry and any language sharing a region with a sorted request list,
 * while ReadAllLanguages keeps everything.
 */
#include "QVDeployment/Catalog/CatalogTables.h"
#include "QVDeployment/Catalog/CatalogXml.h"

#include "QVCore/CExceptions.h"
#include "QVXml/CXmlAttribute.h"

namespace QVDeployment::CatalogTables
{

using namespace QVXml;

namespace
{
constexpr const char16_t* kFunction = u"QVDeployment::CDeploymentPackageReader::ReadLanguages";

// The reader stands on a "language" start element; it is left on the element's last node.
CLanguage ReadLanguage(CXmlReader& reader)
{
    std::uint32_t id = 0;
    std::u16string name;
    std::u16string shortName;
    std::u16string legacyName;
    // Unknown attributes are ignored. Without "id" the language keeps id 0, and missing names stay
    // empty.
    for (CXmlAttribute& attribute : CXmlAttributeRange(reader))
    {
        if (attribute.IsNamed(u"id"))
        {
            id = XmlConvert::To<std::uint32_t>(attribute.GetValue());
        }
        else if (attribute.IsNamed(u"name"))
        {
            attribute.GetValue(name);
        }
        else if (attribute.IsNamed(u"shortName"))
        {
            attribute.GetValue(shortName);
        }
        else if (attribute.IsNamed(u"legacyName"))
        {
            attribute.GetValue(legacyName);
        }
    }
    reader.MoveToElement();
    std::vector<std::uint16_t> regions;
    if (!reader.IsEmptyElement())
    {
        // Every "region" start element anywhere inside this language counts, read as a 16-bit id.
        // The loop stops on the node that leaves the element.
        const std::uint32_t depth = reader.GetDepth();
        while (reader.Read() != XmlNodeType_None && CatalogXml::InsideElement(reader, depth))
        {
            if (CatalogXml::IsStartElement(reader, u"region"))
            {
                regions.push_back(CatalogXml::GetUInt16Attribute(reader, u"id"));
            }
        }
    }
    return CLanguage(std::move(name), std::move(shortName), std::move(legacyName), std::move(regions), id);
}

template <class TWanted>
std::vector<CLanguage> ReadLanguagesWanted(QVCore::IO::CStream& xml, TWanted wanted)
{
    CXmlReader reader(xml);
    // The first content node must be the "languages" element; otherwise the catalog is rejected.
    if (reader.MoveToContent() != XmlNodeType_Element ||
        std::u16string_view(reader.GetLocalName()) != u"languages")
    {
        throw QVCore::CInvalidOperationException(u"Invalid catalog. languages node is missing",
                                                 QV_SITE(kFunction));
    }
    const std::uint32_t rootDepth = reader.GetDepth();
    // Advances to the first "language" element; the condition does all the work, so the body is
    // empty.
    while (reader.Read() != XmlNodeType_None && !CatalogXml::IsStartElement(reader, u"language"))
    {
    }
    // A root without any "language" element is rejected too.
    if (reader.GetNodeType() == XmlNodeType_None)
    {
        throw QVCore::CInvalidOperationException(u"Invalid catalog. language nodes are missing",
                                                 QV_SITE(kFunction));
    }
    std::vector<CLanguage> languages;
    // The first pass reads the language already found. Later passes continue until the reader
    // leaves the root, so nothing after the root is scanned.
    do
    {
        if (CatalogXml::IsStartElement(reader, u"language"))
        {
            CLanguage language = ReadLanguage(reader);
            if (wanted(language))
            {
                languages.push_back(std::move(language));
            }
        }
    } while (reader.Read() != XmlNodeType_None && CatalogXml::InsideElement(reader, rootDepth));
    return languages;
}
} // namespace

bool IsRequestedLanguage(const CLanguage& language, const std::vector<std::uint16_t>& requestedRegions)
{
    // The all-languages entry is kept even when no regions are requested.
    if (language.GetId() == CLanguage::AllLanguagesId)
    {
        return true;
    }
    for (std::uint16_t region : language.GetRegions())
    {
        // requestedRegions must be sorted ascending, and one shared region is enough: e.g. regions
        // {5, 9} with request {2, 9} keeps the language.
        if (CatalogXml::ContainsSorted(requestedRegions, region))
        {
            return true;
        }
    }
    return false;
}

std::vector<CLanguage> ReadLanguages(QVCore::IO::CStream& xml,
                                     const std::vector<std::uint16_t>& requestedRegions)
{
    return ReadLanguagesWanted(xml, [&](const CLanguage& language)
                               { return IsRequestedLanguage(language, requestedRegions); });
}

std::vector<CLanguage> ReadAllLanguages(QVCore::IO::CStream& xml)
{
    return ReadLanguagesWanted(xml, [](const CLanguage&) { return true; });
}

} // namespace QVDeployment::CatalogTables

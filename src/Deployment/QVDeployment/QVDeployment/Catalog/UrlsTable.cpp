/*
 * Reads the catalog's URL table into id and text pairs. A single scanner walks the document. Each
 * "url" element, at any depth, is kept or skipped whole by a predicate given its required id and
 * its depth, and a kept one contributes its element text. ReadUrls keeps ids from a sorted request
 * list and ignores depth. ReadAllUrls lets CatalogXml::ReadAllAtOneDepth supply the predicate and
 * passes on its optional result.
 */
#include "QVDeployment/Catalog/CatalogTables.h"
#include "QVDeployment/Catalog/CatalogXml.h"

namespace QVDeployment::CatalogTables
{

using namespace QVXml;

namespace
{
// wanted(id, depth of the element)
template <class TWanted>
std::vector<CatalogUrl> ReadUrlsWanted(QVCore::IO::CStream& xml, TWanted wanted)
{
    CXmlReader reader(xml);
    std::vector<CatalogUrl> urls;
    reader.Read();
    while (reader.GetNodeType() != XmlNodeType_None)
    {
        if (!CatalogXml::IsStartElement(reader, u"url"))
        {
            reader.Read();
            continue;
        }
        const auto id = reader.GetAttributeAs<std::uint32_t>(u"id");
        reader.MoveToElement();
        if (!wanted(id, reader.GetDepth()))
        {
            reader.Skip();
            continue;
        }
        urls.push_back(CatalogUrl{id, CatalogXml::ReadElementText(reader)});
        reader.Read();
    }
    return urls;
}
} // namespace

std::vector<CatalogUrl> ReadUrls(QVCore::IO::CStream& xml, const std::vector<std::uint64_t>& requestedIds)
{
    return ReadUrlsWanted(xml, [&](std::uint32_t id, std::uint32_t)
                          { return CatalogXml::ContainsSorted(requestedIds, id); });
}

std::optional<std::vector<CatalogUrl>> ReadAllUrls(QVCore::IO::CStream& xml)
{
    return CatalogXml::ReadAllAtOneDepth([&](auto wanted) { return ReadUrlsWanted(xml, wanted); });
}

} // namespace QVDeployment::CatalogTables

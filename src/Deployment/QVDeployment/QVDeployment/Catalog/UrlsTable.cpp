#include "QVDeployment/Catalog/CatalogTables.h"
#include "QVDeployment/Catalog/CatalogXml.h"

namespace QVDeployment::CatalogTables
{

using namespace QVXml;

std::vector<CatalogUrl> ReadUrls(QVCore::IO::CStream& xml, const std::vector<std::uint64_t>& requestedIds)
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
        if (!CatalogXml::ContainsSorted(requestedIds, id))
        {
            reader.Skip();
            continue;
        }
        urls.push_back(CatalogUrl{id, CatalogXml::ReadElementText(reader)});
        reader.Read();
    }
    return urls;
}

} // namespace QVDeployment::CatalogTables

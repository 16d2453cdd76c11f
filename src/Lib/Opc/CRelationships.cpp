/*
 * Parses and writes relationship parts. Read adds the relationships of one part, tagged with their
 * source and with targets stored without the leading "/"; GetByType filters them by exact type;
 * Write serialises a list back, restoring the leading "/" so targets are absolute.
 */
#include "Opc/CRelationships.h"

#include "Opc/OpcNames.h"
#include "Opc/OpcXml.h"
#include "Opc/PartNames.h"

#include "QVCore/CExceptions.h"
#include "QVCore/IO/CMemoryStream.h"

#include <algorithm>

namespace Opc
{

void CRelationships::Read(const std::vector<std::uint8_t>& document, std::u16string_view source)
{
    Xml::CPartReader part(document, u"Relationships",
                          u"Could not find root element in package relationships part",
                          u"Unexpected root element '%s' in package relationships part",
                          u"Opc::COpc::impl::ParseRelationships");
    QVXml::CXmlReader& reader = part.Reader();
    std::vector<COpcRelationship> read;
    Xml::ForEachElementAttributes(
        reader, u"Relationship", {u"Target", u"Type", u"Id"},
        u"At least one required attributes 'Target', 'Type', or 'Id' was not found.",
        u"Opc::COpc::impl::ParseRelationships",
        [&](std::vector<std::u16string>& values)
        {
            // values follows the order of the attribute list: [0] is Target, [1] Type, [2] Id.
            read.push_back({std::u16string(source), std::move(values[1]),
                            std::u16string(StripLeadingSlash(values[0])), std::move(values[2])});
        });
    // Only a whole part is taken, so a failure leaves the known relationships as they were.
    relationships_.insert(relationships_.end(), read.begin(), read.end());
}

std::vector<COpcRelationship> CRelationships::GetByType(std::u16string_view type) const
{
    std::vector<COpcRelationship> found;
    // Type matching is exact and case-sensitive; an absent type gives an empty vector.
    std::copy_if(relationships_.begin(), relationships_.end(), std::back_inserter(found),
                 [&](const COpcRelationship& r) { return r.type == type; });
    return found;
}

std::vector<std::uint8_t> CRelationships::Write(const std::vector<COpcRelationship>& relationships)
{
    return Xml::WriteDocument(
        [&](QVXml::CXmlWriter& writer)
        {
            writer.WriteStartElement(u"Relationships", Names::RelationshipsNamespace, nullptr);
            for (const auto& relationship : relationships)
            {
                writer.WriteStartElement(u"Relationship", nullptr, nullptr);
                writer.WriteAttribute(u"Type", relationship.type.c_str(), nullptr, nullptr);
                // Example: target "docProps/core.xml" is written as "/docProps/core.xml", the form
                // Read strips again.
                writer.WriteAttribute(u"Target", (u"/" + relationship.target).c_str(), nullptr, nullptr);
                writer.WriteAttribute(u"Id", relationship.id.c_str(), nullptr, nullptr);
                writer.WriteEndElement();
            }
            writer.WriteEndElement();
        });
}

} // namespace Opc

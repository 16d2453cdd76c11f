/*
 * Reads the catalog's deploy-action table into action sequences. One scanner walks the whole
 * document node by node. Each "DA" element, found at any depth, is kept or skipped whole by a
 * predicate on its required numeric ID. A kept one yields its optional "D" label plus every "A"
 * element inside it as a DeployAction, in document order. The public readers differ only in that
 * predicate: membership in a sorted id list, or always true.
 */
#include "QVDeployment/Catalog/CatalogTables.h"
#include "QVDeployment/Catalog/CatalogXml.h"

namespace QVDeployment::CatalogTables
{

using namespace QVXml;

namespace
{
// Each of the four attributes is optional; a missing one leaves that member as DeployAction
// default-constructs it. The reader is put back on the element for the caller's loop.
DeployAction ReadAction(CXmlReader& reader)
{
    DeployAction action;
    reader.TryGetAttributeAs<std::uint32_t>(u"T", action.type);
    reader.TryGetAttributeAs<std::u16string>(u"N", action.name);
    reader.TryGetAttributeAs<std::u16string>(u"Dest", action.destination);
    reader.TryGetAttributeAs<std::u16string>(u"CL", action.commandLine);
    reader.MoveToElement();
    return action;
}

template <class TWanted>
std::vector<CActionSequence> ReadDeployActionsWanted(QVCore::IO::CStream& xml, TWanted wanted)
{
    CXmlReader reader(xml);
    std::vector<CActionSequence> sequences;
    reader.Read();
    while (reader.GetNodeType() != XmlNodeType_None)
    {
        if (!CatalogXml::IsStartElement(reader, u"DA"))
        {
            reader.Read();
            continue;
        }
        const auto id = reader.GetAttributeAs<std::uint32_t>(u"ID");
        if (!wanted(id))
        {
            // Skip passes over the element with all its children, so the actions of unwanted
            // sequences are never parsed.
            reader.Skip();
            continue;
        }
        std::u16string label;
        reader.TryGetAttributeAs<std::u16string>(u"D", label);
        reader.MoveToElement();
        std::vector<DeployAction> actions;
        if (!reader.IsEmptyElement())
        {
            const std::uint32_t depth = reader.GetDepth();
            while (reader.Read() != XmlNodeType_None && CatalogXml::InsideElement(reader, depth))
            {
                if (CatalogXml::IsStartElement(reader, u"A"))
                {
                    actions.push_back(ReadAction(reader));
                }
            }
        }
        sequences.emplace_back(std::move(label), std::move(actions), id);
        // Steps past the node that ended the sequence: its end node, or the empty element itself.
        reader.Read();
    }
    return sequences;
}
} // namespace

std::vector<CActionSequence> ReadDeployActions(QVCore::IO::CStream& xml,
                                               const std::vector<std::uint64_t>& requestedIds)
{
    // requestedIds must be sorted ascending for ContainsSorted. Two "DA" elements with the same ID
    // each yield a sequence.
    return ReadDeployActionsWanted(xml, [&](std::uint32_t id)
                                   { return CatalogXml::ContainsSorted(requestedIds, id); });
}

// A requested sequence is read to its end, so a "DA" inside another is never reached either way.
std::vector<CActionSequence> ReadAllDeployActions(QVCore::IO::CStream& xml)
{
    return ReadDeployActionsWanted(xml, [](std::uint32_t) { return true; });
}

} // namespace QVDeployment::CatalogTables

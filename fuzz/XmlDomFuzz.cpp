// The DOM over arbitrary bytes, then a few XPath selections over whatever was read: the queries
// the package code uses (by name, by attribute, descendants, text) and the node accessors.

#include "QVXml/CXmlDocument.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace
{

void Visit(const QVXml::CXmlNode& node, int depth)
{
    (void)node.GetName();
    (void)node.GetAttribute(u"Id");
    (void)node.GetText();
    (void)node.HasChildNodes();
    if (depth > 8)
    {
        return;
    }
    for (const QVXml::CXmlNode& child : node.GetChildElements())
    {
        Visit(child, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QVFuzz::Try(
        [&]
        {
            const QVXml::CXmlDocument document = QVXml::CreateDom(std::span<const std::uint8_t>(data, size));
            const QVXml::CXmlNode root = document.GetDocumentElement();
            if (root)
            {
                Visit(root, 0);
                for (const QVXml::CXmlNode& node : root.SelectNodes(u"*[@Id]"))
                {
                    (void)node.SelectSingleNode(u"..");
                }
                (void)root.SelectSingleNode(u"text()");
            }
            for (const char16_t* xpath : {u"/*", u"//*", u"//*[local-name()='Part']/@Name", u"//text()",
                                          u"//*[@Id and string-length(@Id) > 1][last()]", u"count(//*)"})
            {
                QVFuzz::Try(
                    [&]
                    {
                        for (const QVXml::CXmlNode& node : document.SelectNodes(xpath))
                        {
                            (void)node.GetName();
                            (void)node.GetText();
                        }
                        (void)document.SelectSingleNode(xpath);
                    });
            }
        });
    return 0;
}

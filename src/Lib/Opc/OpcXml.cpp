/*
 * Holds shared helpers for reading and writing package XML parts in memory. WriteDocument wraps a
 * caller's body in the start and end of a document. CPartReader parses a byte buffer and stands on
 * its root element after checking the root's name. ReadRequiredAttributes and
 * ForEachElementAttributes then pull named attributes from elements as the reader moves forward.
 */
#include "Opc/OpcXml.h"

#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CMemoryStream.h"

namespace Opc::Xml
{

std::vector<std::uint8_t> WriteDocument(const std::function<void(QVXml::CXmlWriter&)>& body)
{
    QVCore::IO::CReadWriteMemoryStream stream;
    {
        QVXml::CXmlWriter writer(stream);
        writer.WriteStartDocument();
        // Anything the body throws propagates before WriteEndDocument, and no bytes are returned.
        body(writer);
        writer.WriteEndDocument();
        writer.Flush();
    }
    return stream.Bytes();
}

CPartReader::CPartReader(const std::vector<std::uint8_t>& document, std::u16string_view rootName,
                         const char16_t* missingMessage, const char16_t* unexpectedFormat,
                         const char16_t* function)
    : stream_(document.data(), document.size()), reader_(stream_)
{
    QVXml::CXmlReader& reader = reader_;
    if (reader.MoveToContent() != QVXml::XmlNodeType_Element)
    {
        throw QVCore::CInvalidOperationException(missingMessage, QV_SITE(function));
    }
    std::u16string_view name = reader.GetLocalName();
    if (name != rootName)
    {
        // unexpectedFormat receives the actual root name, e.g. "Unexpected root element 'foo' in
        // version info part".
        throw QVCore::CInvalidOperationException(QVCore::CString::Format(unexpectedFormat, name),
                                                 QV_SITE(function));
    }
}

std::vector<std::u16string> ReadRequiredAttributes(QVXml::CXmlReader& reader,
                                                   std::initializer_list<const char16_t*> names,
                                                   const char16_t* message, const char16_t* function)
{
    // There is one slot per requested name, in the order of names; a slot still empty after the
    // scan means that attribute was absent.
    std::vector<std::u16string> values(names.size());
    for (auto& attribute : QVXml::CXmlAttributeRange(reader))
    {
        std::size_t index = 0;
        for (const char16_t* name : names)
        {
            // A name listed twice in names fills both slots from the same attribute.
            if (attribute.IsNamed(name))
            {
                values[index] = attribute.GetValue();
            }
            ++index;
        }
    }
    for (const auto& value : values)
    {
        // An attribute present with an empty value cannot be told apart from a missing one and
        // raises the same message.
        if (value.empty())
        {
            throw QVCore::CInvalidOperationException(message, QV_SITE(function));
        }
    }
    return values;
}

void ForEachElementAttributes(QVXml::CXmlReader& reader, std::u16string_view elementName,
                              std::initializer_list<const char16_t*> names, const char16_t* message,
                              const char16_t* function,
                              const std::function<void(std::vector<std::u16string>&)>& row)
{
    // Reading continues to the end of the document, so the reader is exhausted afterwards, and
    // matching elements are found at any depth.
    while (reader.Read() != 0)
    {
        if (IsElement(reader, elementName))
        {
            auto values = ReadRequiredAttributes(reader, names, message, function);
            row(values);
        }
    }
}

bool IsElement(QVXml::CXmlReader& reader, std::u16string_view name)
{
    // Only start elements match; the end element of the same name does not.
    return reader.GetNodeType() == QVXml::XmlNodeType_Element &&
           std::u16string_view(reader.GetLocalName()) == name;
}

} // namespace Opc::Xml

#pragma once

#include "QVXml/CXmlAttribute.h"
#include "QVXml/CXmlReader.h"
#include "QVXml/CXmlWriter.h"

#include "QVCore/IO/CMemoryStream.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

// Helpers shared by the readers and writers of the package's XML parts.
namespace Opc::Xml
{

// Writes one whole document into memory and returns its bytes.
std::vector<std::uint8_t> WriteDocument(const std::function<void(QVXml::CXmlWriter&)>& body);

// A reader over a part's bytes, standing on its root element once constructed. The messages name
// the part kind: "Could not find root element in <kind>" and "Unexpected root element '%s' in <kind>".
class CPartReader
{
public:
    CPartReader(const std::vector<std::uint8_t>& document, std::u16string_view rootName,
                const char16_t* missingMessage, const char16_t* unexpectedFormat, const char16_t* function);
    QVXml::CXmlReader& Reader() { return reader_; }

private:
    QVCore::IO::CReadOnlyRefMemoryStream stream_;
    QVXml::CXmlReader reader_;
};

// The values of the named attributes of the current element, in the order of `names`; attributes
// with other names are ignored. A missing or empty one raises CInvalidOperationException(message).
std::vector<std::u16string> ReadRequiredAttributes(QVXml::CXmlReader& reader,
                                                   std::initializer_list<const char16_t*> names,
                                                   const char16_t* message, const char16_t* function);

// Reads on to the end and hands the required attributes of every element named `elementName` to
// `row`, in document order (see ReadRequiredAttributes).
void ForEachElementAttributes(QVXml::CXmlReader& reader, std::u16string_view elementName,
                              std::initializer_list<const char16_t*> names, const char16_t* message,
                              const char16_t* function,
                              const std::function<void(std::vector<std::u16string>&)>& row);

// True when the reader stands on a start element of that local name.
bool IsElement(QVXml::CXmlReader& reader, std::u16string_view name);

} // namespace Opc::Xml

#pragma once

#include "QVCore/IO/CStream.h"

#include <memory>

namespace QVXml
{

// Forward-only writer of UTF-8 XML into a stream that the caller keeps alive. Output has no
// indentation or line breaks; an element closed without content takes the short form <a/>; text
// and attribute values are escaped. Names must be valid XML names; characters that XML cannot
// carry and unpaired surrogates are refused (CXmlException), so a finished document always reads
// back. A failed operation writes nothing.
//
// Output is buffered: Flush delivers it and reports a failing stream; destruction delivers what
// is left but cannot report a failure.
class CXmlWriter
{
public:
    explicit CXmlWriter(QVCore::IO::CStream& stream);
    CXmlWriter(CXmlWriter&& other) noexcept;
    CXmlWriter& operator=(CXmlWriter&& other) = delete;
    ~CXmlWriter();

    // <?xml version="1.0" encoding="UTF-8" standalone="yes"?>; only before anything else.
    void WriteStartDocument();
    // A namespace URI with no prefix makes the element's default namespace; a prefix with a URI
    // is declared on the element unless already in scope; a prefix alone must be in scope.
    void WriteStartElement(const char16_t* elementName, const char16_t* namespaceUri = nullptr,
                           const char16_t* prefix = nullptr);
    // An attribute of the open start tag. The prefix "xmlns" (or the name "xmlns" alone) declares
    // a namespace.
    void WriteAttribute(const char16_t* attributeName, const char16_t* value,
                        const char16_t* namespaceUri = nullptr, const char16_t* prefix = nullptr);
    // xmlns:prefix="uri" (xmlns="uri" for a null or empty prefix) on the open start tag.
    void WriteNamespace(const char16_t* prefix, const char16_t* uri);
    // <name>value</name>, in no particular namespace.
    void WriteElement(const char16_t* name, const char16_t* value);
    void WriteValue(const char16_t* value);
    void WriteEndElement();
    // Closes every element still open.
    void WriteEndDocument();
    // Delivers buffered output to the stream.
    void Flush();

private:
    class impl;
    std::unique_ptr<impl> impl_;
};

} // namespace QVXml

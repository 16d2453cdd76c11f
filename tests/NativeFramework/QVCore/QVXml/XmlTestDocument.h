#pragma once

#include "QVCore/IO/CMemoryStream.h"
#include "QVXml/CXmlReader.h"

#include <stdexcept>
#include <string>

// A reader over text the fixture owns, so that stream and reader live exactly as long.
struct CXmlTestDocument
{
    explicit CXmlTestDocument(std::string content,
                              QVXml::EXmlParseThread parseThread = QVXml::EXmlParseThread::Caller,
                              const QVXml::SXmlReaderSettings& settings = {})
        : text(std::move(content)), stream(text.data(), text.size()), reader(stream, parseThread, settings)
    {
    }

    // Reads on until the reader reaches an element with that local name.
    void ReadToElement(std::u16string_view name)
    {
        while (reader.Read() != 0)
        {
            if (reader.GetNodeType() == QVXml::XmlNodeType_Element && name == reader.GetLocalName())
            {
                return;
            }
        }
        throw std::logic_error("element not found");
    }

    std::string text;
    QVCore::IO::CReadOnlyRefMemoryStream stream;
    QVXml::CXmlReader reader;
};

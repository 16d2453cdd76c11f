// Full pass over a 32 MiB catalog-like document: every node, every name and value fetched (the
// attributes through CXmlAttributeRange). The wrapper, which hands out UTF-16, is measured against
// a bare xmlTextReader loop doing the same walk in the same run; compare their bytes_per_second.
// Each side touches the first character of what it fetched, so that only the fetching is timed.

#include "QVCore/IO/CMemoryStream.h"
#include "QVXml/CXmlAttribute.h"
#include "QVXml/CXmlReader.h"

#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>

#include <string>

namespace
{

const std::string& CatalogDocument()
{
    static const std::string document = []
    {
        constexpr std::size_t kSize = 32u << 20;
        std::string text =
            "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n<PatchDeployments>\r\n";
        for (unsigned i = 0; text.size() < kSize; ++i)
        {
            const std::string n = std::to_string(i);
            text += "  <PatchDeployment PatchKey=\"6f1c2a0e-4b7d-4e8f-9a1c-" +
                    std::to_string(100000000000 + i) + "\" Region=\"" + std::to_string(i % 40) +
                    "\" FileName=\"Patch-KB" + n + "-x64.exe\" IsSupported=\"true\" Size=\"" +
                    std::to_string(i * 37 % 900000) + "\">\r\n";
            text += "    <Action Sequence=\"1\" Kind=\"Install\" Arguments=\"/quiet /norestart "
                    "/log:&quot;%TEMP%\\KB" +
                    n + ".log&quot;\"/>\r\n";
            text += "    <Url Method=\"Http\" Value=\"https://downloads.example.test/patches/KB" + n +
                    "/Patch-KB" + n + "-x64.exe\"/>\r\n";
            text += "    <Description>Security update for component " + n +
                    " \xE2\x80\x94 fixes remote code execution</Description>\r\n";
            text += "  </PatchDeployment>\r\n";
        }
        text += "</PatchDeployments>\r\n";
        return text;
    }();
    return document;
}

void BareXmlTextReader(benchmark::State& state)
{
    const std::string& document = CatalogDocument();
    for (auto _ : state)
    {
        std::size_t total = 0;
        xmlTextReaderPtr reader = xmlReaderForMemory(document.data(), static_cast<int>(document.size()),
                                                     nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_BIG_LINES);
        while (xmlTextReaderRead(reader) == 1)
        {
            total += static_cast<std::size_t>(xmlTextReaderNodeType(reader) + xmlTextReaderDepth(reader));
            total += *xmlTextReaderConstLocalName(reader);
            if (xmlTextReaderNodeType(reader) == XML_READER_TYPE_ELEMENT)
            {
                while (xmlTextReaderMoveToNextAttribute(reader) == 1)
                {
                    total += *xmlTextReaderConstLocalName(reader);
                    total += *xmlTextReaderConstValue(reader);
                }
            }
            else if (const xmlChar* value = xmlTextReaderConstValue(reader))
            {
                total += *value;
            }
        }
        xmlFreeTextReader(reader);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}

void WrappedCXmlReader(benchmark::State& state)
{
    const std::string& document = CatalogDocument();
    for (auto _ : state)
    {
        std::size_t total = 0;
        QVCore::IO::CReadOnlyRefMemoryStream stream(document.data(), document.size());
        QVXml::CXmlReader reader(stream);
        while (reader.Read() != 0)
        {
            total += reader.GetNodeType() + reader.GetDepth();
            total += *reader.GetLocalName();
            if (reader.GetNodeType() == QVXml::XmlNodeType_Element)
            {
                for (QVXml::CXmlAttribute& attribute : QVXml::CXmlAttributeRange(reader))
                {
                    total += *attribute.GetName() + *attribute.GetValue();
                }
            }
            else
            {
                total += *reader.GetValue();
            }
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}

BENCHMARK(BareXmlTextReader)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(WrappedCXmlReader)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

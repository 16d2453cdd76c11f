// The pull reader over arbitrary bytes: every node and attribute is read, and the input's own
// bytes choose between plain reads and the moves that pass over content (MoveToContent, Skip,
// ReadToDescendant), so that all of them meet malformed input at every depth. The reader takes
// its input in pieces of 256 bytes, so that nodes of short inputs cross pieces too.

#include "QVCore/IO/CMemoryStream.h"
#include "QVXml/CXmlAttribute.h"
#include "QVXml/CXmlReader.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

void ReadNode(QVXml::CXmlReader& reader)
{
    (void)reader.GetNodeType();
    (void)reader.GetDepth();
    (void)std::u16string(reader.GetLocalName());
    (void)std::u16string(reader.GetValue());
    (void)reader.GetLineNumber();
    (void)reader.GetLinePosition();
    if (reader.GetNodeType() != QVXml::XmlNodeType_Element)
    {
        return;
    }
    (void)reader.IsEmptyElement();
    QVFuzz::Try(
        [&]
        {
            for (QVXml::CXmlAttribute& attribute : QVXml::CXmlAttributeRange(reader))
            {
                (void)std::u16string(attribute.GetName());
                std::u16string value;
                attribute.GetValue(value);
                (void)attribute.IsNamed(u"a");
            }
        });
    reader.MoveToElement();
    QVFuzz::Try([&] { (void)reader.GetAttributeAs<std::u16string>(u"a"); });
    QVFuzz::Try(
        [&]
        {
            std::uint32_t number = 0;
            (void)reader.TryGetAttributeAs<std::uint32_t>(u"n", number);
        });
    reader.MoveToElement();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QVCore::IO::CReadOnlyRefMemoryStream stream(data, size);
    QVFuzz::Try(
        [&]
        {
            QVXml::CXmlReader reader(stream, QVXml::EXmlParseThread::Caller, {.chunkSize = 256});
            // Every move either advances or is followed by a plain read, so the walk ends; the
            // bound only keeps a reader that fails to advance from looking like a hang.
            for (std::size_t step = 0; step < 4 * size + 16; ++step)
            {
                std::uint32_t type = 0;
                switch (size == 0 ? 0 : data[step % size] % 5)
                {
                case 1:
                    type = reader.MoveToContent();
                    break;
                case 2:
                    reader.Skip();
                    type = reader.GetNodeType();
                    break;
                case 3:
                    if (!reader.ReadToDescendant())
                    {
                        type = reader.Read();
                    }
                    else
                    {
                        type = reader.GetNodeType();
                    }
                    break;
                default:
                    type = reader.Read();
                    break;
                }
                if (type == QVXml::XmlNodeType_None)
                {
                    break;
                }
                ReadNode(reader);
            }
        });
    return 0;
}

// The pull reader parsing on a thread of its own against the same reader parsing on the caller's
// thread: both must report the same nodes, attributes, lines and refusal. The readers take their
// input in pieces of 256 bytes and hand parsing to their thread after 512, so the fuzzer's inputs
// cross over.

#include "QVCore/IO/CMemoryStream.h"
#include "QVXml/CXmlException.h"
#include "QVXml/CXmlReader.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace
{

constexpr QVXml::SXmlReaderSettings kSmallPieces{.chunkSize = 256, .parseAheadAfter = 512};

struct SOutcome
{
    std::string nodes; // one line per node, then its attributes
    std::optional<std::uint32_t> refusal;
    std::u16string message;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

SOutcome ReadEverything(const std::string& text, QVXml::EXmlParseThread thread)
{
    QVCore::IO::CReadOnlyRefMemoryStream stream(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                text.size());
    QVXml::CXmlReader reader(stream, thread, kSmallPieces);
    SOutcome outcome;
    try
    {
        while (reader.Read() != QVXml::XmlNodeType_None)
        {
            outcome.nodes +=
                std::to_string(reader.GetNodeType()) + ' ' + std::to_string(reader.GetDepth()) + ' ' +
                std::string(reader.GetLocalNameUtf8()) + '=' + std::string(reader.GetValueUtf8()) + ' ' +
                std::to_string(reader.IsEmptyElement()) + '@' + std::to_string(reader.GetLineNumber()) + ':' +
                std::to_string(reader.GetLinePosition()) + '\n';
            while (reader.MoveToNextAttribute())
            {
                outcome.nodes += ' ' + std::string(reader.GetValueUtf8()) + '@' +
                                 std::to_string(reader.GetLineNumber()) + ':' +
                                 std::to_string(reader.GetLinePosition()) + '\n';
            }
            reader.MoveToElement();
        }
    }
    catch (const QVXml::CXmlException& e)
    {
        outcome.refusal = e.GetCode();
        outcome.message = e.GetRawMessage();
        outcome.line = reader.GetLineNumber();
        outcome.column = reader.GetLinePosition();
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const SOutcome caller = ReadEverything(text, QVXml::EXmlParseThread::Caller);
    const SOutcome own = ReadEverything(text, QVXml::EXmlParseThread::Own);
    QVFuzz::Require(caller.nodes == own.nodes, "the parsing thread reported other nodes");
    QVFuzz::Require(caller.refusal == own.refusal && caller.message == own.message,
                    "the parsing thread refused otherwise");
    QVFuzz::Require(caller.line == own.line && caller.column == own.column,
                    "the parsing thread placed its refusal elsewhere");
    return 0;
}

#include "QVCore/CString.h"
#include "QVCore/IO/CIOException.h"
#include "QVXml/CXmlException.h"
#include "QVXml/CXmlReader.h"
#include "QVXml/XmlErrors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace QVXml;

namespace
{

// Serves a text, then ends, fails, or repeats a piece forever; counts what it handed out.
class CScriptedStream final : public QVCore::IO::CStream
{
public:
    enum class EAfter
    {
        End,
        Fail,
        Repeat,
    };

    CScriptedStream(std::string text, EAfter after, std::string repeated = {})
        : text_(std::move(text)), after_(after), repeated_(std::move(repeated))
    {
    }

    void Close() override {}
    void Flush() override {}
    std::uint32_t GetCapabilities() const override { return QVCore::IO::StreamCanRead; }
    std::uint64_t GetLength() const override { return 0; }
    std::u16string GetName() const override { return u"scripted"; }
    std::uint64_t GetPosition() const override { return served_; }
    std::size_t Read(void* buffer, std::size_t count) override
    {
        if (served_ < text_.size())
        {
            const std::size_t n = std::min(count, text_.size() - served_);
            std::memcpy(buffer, text_.data() + served_, n);
            served_ += n;
            return n;
        }
        if (after_ == EAfter::Fail)
        {
            throw QVCore::IO::CIOException(30, std::nullopt, QV_SITE(u"CScriptedStream::Read"));
        }
        if (after_ == EAfter::End)
        {
            return 0;
        }
        auto* out = static_cast<char*>(buffer);
        const std::uint64_t from = served_ - text_.size();
        for (std::size_t i = 0; i < count; ++i)
        {
            out[i] = repeated_[(from + i) % repeated_.size()];
        }
        served_ += count;
        return count;
    }
    std::uint64_t Seek(std::int64_t, std::uint32_t) override { return 0; }
    void Write(const void*, std::size_t) override {}

    std::uint64_t Served() const { return served_; }

private:
    std::string text_;
    EAfter after_;
    std::string repeated_;
    std::atomic<std::uint64_t> served_ = 0; // watched from the test while the reader's thread reads
};

constexpr std::size_t kItems = 20000;

struct SSeen
{
    std::uint32_t type;
    std::uint32_t depth;
    std::string name;
    std::string value;
    bool empty;
    std::uint32_t line;
    std::uint32_t column;
    std::vector<std::string> attributes; // name=value@line
    bool operator==(const SSeen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SSeen& seen)
{
    out << "{type " << seen.type << ", depth " << seen.depth << ", '" << seen.name << "', '" << seen.value
        << "', empty " << seen.empty << ", line " << seen.line << ", column " << seen.column;
    for (const std::string& attribute : seen.attributes)
    {
        out << ", " << attribute;
    }
    return out << "}";
}

struct SOutcome
{
    std::vector<SSeen> nodes;
    std::optional<std::uint32_t> refusal; // the CXmlException's code
    std::u16string message;
    bool streamFailed = false;
    std::uint32_t errorLine = 0;
    std::uint32_t errorColumn = 0;
};

// Everything the reader reports, node by node, until the end or the exception.
SOutcome ReadEverything(const std::string& text, EXmlParseThread thread,
                        CScriptedStream::EAfter after = CScriptedStream::EAfter::End)
{
    CScriptedStream stream(text, after);
    CXmlReader reader(stream, thread);
    SOutcome outcome;
    try
    {
        while (reader.Read() != XmlNodeType_None)
        {
            SSeen seen{reader.GetNodeType(),
                       reader.GetDepth(),
                       std::string(reader.GetLocalNameUtf8()),
                       std::string(reader.GetValueUtf8()),
                       reader.IsEmptyElement(),
                       reader.GetLineNumber(),
                       reader.GetLinePosition(),
                       {}};
            while (reader.MoveToNextAttribute())
            {
                seen.attributes.push_back(QVCore::CString::ToMultiByte(reader.GetLocalName()) + "=" +
                                          std::string(reader.GetValueUtf8()) + "@" +
                                          std::to_string(reader.GetLineNumber()));
            }
            reader.MoveToElement();
            outcome.nodes.push_back(std::move(seen));
        }
    }
    catch (const CXmlException& e)
    {
        outcome.refusal = e.GetCode();
        outcome.message = e.GetRawMessage();
        outcome.errorLine = reader.GetLineNumber();
        outcome.errorColumn = reader.GetLinePosition();
    }
    catch (const QVCore::IO::CIOException&)
    {
        outcome.streamFailed = true;
    }
    return outcome;
}

// A document of a few megabytes with every kind of node, line breaks of every kind, attributes on
// later lines than their tags and text long enough to span the parser's pieces.
std::string LargeDocument()
{
    std::string text = "<?xml version=\"1.0\"?>\n<!--head-->\r\n<root xmlns:p=\"urn:p\">";
    const char* breaks[] = {"\n", "\r\n", "\r"};
    for (std::size_t i = 0; i < kItems; ++i)
    {
        const std::string n = std::to_string(i);
        const std::string br = breaks[i % 3];
        text += "<item id=\"" + n + "\"" + br + " p:b=\"x&amp;" + n + "\">" + br + "text " + n;
        text += "<![CDATA[" + br + "<raw>]]><!--" + n + "--><?pi " + n + "?><e a='" + n + "'/>";
        if (i % 2000 == 0)
        {
            text += std::string(70000, 'w'); // longer than a piece of input
        }
        text += "</item>" + br;
    }
    return text + "</root>\n";
}

} // namespace

// Parsing on the reader's own thread is invisible to the caller: every node, attribute, value,
// line and column comes out as when the caller's thread parses.
TEST(XmlParseAhead, ReportsExactlyWhatTheCallersThreadReports)
{
    const std::string text = LargeDocument();
    const SOutcome here = ReadEverything(text, EXmlParseThread::Caller);
    const SOutcome ahead = ReadEverything(text, EXmlParseThread::Own);
    ASSERT_FALSE(here.refusal.has_value());
    ASSERT_FALSE(ahead.refusal.has_value());
    ASSERT_EQ(here.nodes.size(), ahead.nodes.size());
    EXPECT_GT(here.nodes.size(), kItems * 8);
    for (std::size_t i = 0; i < here.nodes.size(); ++i)
    {
        ASSERT_EQ(here.nodes[i], ahead.nodes[i]) << "node " << i;
    }
    // The multi-line attribute reports its own line, past the tag's.
    const SSeen& item = ahead.nodes[ahead.nodes.size() - 9];
    ASSERT_EQ("item", item.name);
    ASSERT_EQ(2u, item.attributes.size());
    EXPECT_EQ("b=x&" + std::to_string(kItems - 1) + "@" + std::to_string(item.line + 1), item.attributes[1]);
}

// A refusal deep into a large document is raised after the same nodes, with the same code,
// message and position, whichever thread parses.
TEST(XmlParseAhead, RefusalsComeAtTheSameNodeWithTheSameAccount)
{
    const std::string body = LargeDocument();
    const std::string open = body.substr(0, body.size() - std::string("</root>\n").size());
    const std::vector<std::string> defects = {
        "",                               // cut short after the last item
        "<item><x></item></root>",        // mismatched end tag
        "<item a=\"1\" a=\"2\"/></root>", // duplicate attribute
        "<item>\x01</item></root>",       // character not allowed
        "<item>text<",                    // cut inside a tag
        "</root><second/>",               // content after the root
    };
    for (const std::string& defect : defects)
    {
        SCOPED_TRACE("defect: " + defect);
        const std::string text = open + defect;
        const SOutcome here = ReadEverything(text, EXmlParseThread::Caller);
        const SOutcome ahead = ReadEverything(text, EXmlParseThread::Own);
        ASSERT_TRUE(here.refusal.has_value());
        ASSERT_TRUE(ahead.refusal.has_value());
        EXPECT_EQ(*here.refusal, *ahead.refusal);
        EXPECT_EQ(QVCore::CString::ToMultiByte(here.message), QVCore::CString::ToMultiByte(ahead.message));
        EXPECT_EQ(here.errorLine, ahead.errorLine);
        EXPECT_EQ(here.errorColumn, ahead.errorColumn);
        EXPECT_NE(0u, ahead.errorLine);
        ASSERT_EQ(here.nodes.size(), ahead.nodes.size());
        EXPECT_GT(ahead.nodes.size(), kItems * 8);
        EXPECT_EQ(here.nodes.back(), ahead.nodes.back());
    }
}

// A stream that fails deep into a document raises its own exception once the nodes before the
// failure were served.
TEST(XmlParseAhead, StreamFailureIsRaisedAfterTheNodesBeforeIt)
{
    const std::string text = LargeDocument();
    const std::string head = text.substr(0, text.size() / 2);
    const SOutcome here = ReadEverything(head, EXmlParseThread::Caller, CScriptedStream::EAfter::Fail);
    const SOutcome ahead = ReadEverything(head, EXmlParseThread::Own, CScriptedStream::EAfter::Fail);
    EXPECT_TRUE(here.streamFailed);
    EXPECT_TRUE(ahead.streamFailed);
    EXPECT_FALSE(ahead.refusal.has_value());
    ASSERT_EQ(here.nodes.size(), ahead.nodes.size());
    EXPECT_GT(ahead.nodes.size(), kItems * 4);
}

// Over an endless document the parsing thread stays a bounded distance ahead of a caller that
// stops reading, and a reader left early stops it.
TEST(XmlParseAhead, StaysBoundedAheadAndStopsWhenLeftEarly)
{
    CScriptedStream stream("<root>", CScriptedStream::EAfter::Repeat, "<e/>");
    {
        CXmlReader reader(stream, EXmlParseThread::Own);
        constexpr std::uint64_t kRead = 300'000; // past the point where the thread takes over
        for (std::uint64_t i = 0; i < kRead; ++i)
        {
            ASSERT_EQ(XmlNodeType_Element, reader.Read());
        }
        // Let the thread run as far ahead as it will.
        std::uint64_t served = 0;
        for (int wait = 0; wait < 40 && served != stream.Served(); ++wait)
        {
            served = stream.Served();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Each node is four bytes; a few batches of nodes and a piece of input may lie ahead.
        EXPECT_LT(stream.Served(), kRead * 4 + 4 * 1024 * 1024);
        // Destroyed here while the thread waits for room: it must stop, not hang or read on
        // from a stream that is gone after the test.
    }
}

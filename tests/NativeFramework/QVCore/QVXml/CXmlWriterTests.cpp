/*
 * Tests for CXmlWriter covering the exact bytes it writes, reading its output back, argument
 * checks, refusals of output that would not read back, flush failures and large output. Most tests
 * build a document through Write, which runs a body on a writer over a memory stream and returns
 * the bytes once the writer is gone. The refusal tests open an element and add an attribute before
 * the bad call, then close the element. They then compare the whole output, so any partial write
 * would show.
 */
#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVXml/CXmlAttribute.h"
#include "QVXml/CXmlException.h"
#include "QVXml/CXmlWriter.h"
#include "QVXml/XmlErrors.h"
#include "XmlTestDocument.h"

#include <gtest/gtest.h>

#include <functional>

using namespace QVXml;
using QVCore::IO::CReadWriteMemoryStream;

namespace
{

// The declaration that WriteStartDocument emits; documents written without that call start
// directly with the root element.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

std::string Write(const std::function<void(CXmlWriter&)>& body)
{
    // The writer sits in an inner scope, so its destructor runs before the bytes are copied out,
    // and anything it delivers on destruction is part of the result.
    CReadWriteMemoryStream stream;
    {
        CXmlWriter writer(stream);
        body(writer);
    }
    return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

TEST(CXmlWriter, WritesExactBytes)
{
    // No separator follows the declaration, and an element closed with no content is written in
    // the short form "<a/>".
    EXPECT_EQ(std::string(kDeclaration) + "<a/>", Write(
                                                      [](CXmlWriter& w)
                                                      {
                                                          w.WriteStartDocument();
                                                          w.WriteStartElement(u"a");
                                                          w.WriteEndElement();
                                                      }));

    const std::string document = Write(
        [](CXmlWriter& w)
        {
            w.WriteStartDocument();
            // A namespace given without a prefix is written as a default xmlns declaration on the
            // element itself.
            w.WriteStartElement(u"root", u"urn:default");
            // WriteNamespace adds its declaration to the open start tag, so it appears before the
            // ordinary attribute written next.
            w.WriteNamespace(u"x", u"urn:x");
            w.WriteAttribute(u"version", u"1");
            w.WriteStartElement(u"item");
            // Prefix x is already declared on root, so no new xmlns:x appears on item.
            w.WriteAttribute(u"id", u"7", u"urn:x", u"x");
            w.WriteElement(u"name", u"a<b");
            // An empty value still closes as "<empty/>" rather than "<empty></empty>".
            w.WriteElement(u"empty", u"");
            // Prefix y is not declared in scope yet, so the writer declares it on tagged itself.
            w.WriteStartElement(u"tagged", u"urn:y", u"y");
            w.WriteValue(u"t");
            w.WriteEndElement();
            w.WriteEndElement();
            w.WriteEndDocument();
        });
    EXPECT_EQ(std::string(kDeclaration) + "<root xmlns=\"urn:default\" xmlns:x=\"urn:x\" version=\"1\">"
                                          "<item x:id=\"7\"><name>a&lt;b</name><empty/>"
                                          "<y:tagged xmlns:y=\"urn:y\">t</y:tagged></item></root>",
              document);

    // WriteEndDocument closes every element still open.
    EXPECT_EQ("<a><b><c/></b></a>", Write(
                                        [](CXmlWriter& w)
                                        {
                                            // With no WriteStartDocument there is no declaration,
                                            // and the innermost element, having no content, closes
                                            // as "<c/>".
                                            w.WriteStartElement(u"a");
                                            w.WriteStartElement(u"b");
                                            w.WriteStartElement(u"c");
                                            w.WriteEndDocument();
                                        }));
}

TEST(CXmlWriter, RoundTripsThroughTheReader)
{
    // Quotes, ampersand, angle brackets, tab, CR, LF, non-ASCII characters, a surrogate pair and
    // "]]>". The value only reads back equal if the writer escapes whatever an XML reader would
    // otherwise normalise, such as CR, LF and tab in an attribute or CR in text.
    const std::u16string tricky = u"say \"hi\" & <bye> 'x' \t\r\n caf\u00E9 \u4E2D \U0001F600 ]]>";
    CReadWriteMemoryStream stream;
    {
        CXmlWriter writer(stream);
        writer.WriteStartDocument();
        writer.WriteStartElement(u"r");
        writer.WriteAttribute(u"v", tricky.c_str());
        writer.WriteValue(tricky.c_str());
        writer.WriteEndElement();
        writer.Flush();
    }
    CXmlTestDocument document(std::string(stream.Bytes().begin(), stream.Bytes().end()));
    // MoveToContent skips the declaration and stops on the root element.
    ASSERT_EQ(XmlNodeType_Element, document.reader.MoveToContent());
    EXPECT_EQ(tricky, document.reader.GetAttributeAs<std::u16string>(u"v"));
    // Return from the attribute to the element before Read moves on to its text node.
    document.reader.MoveToElement();
    ASSERT_EQ(XmlNodeType_Text, document.reader.Read());
    EXPECT_EQ(tricky, document.reader.GetValue());
}

TEST(CXmlWriter, ChecksArguments)
{
    struct
    {
        const char* what;
        std::function<void(CXmlWriter&)> call;
        bool null; // CArgumentNullException rather than CArgumentException
        const char16_t* parameter;
    } cases[] = {
        {"null element", [](CXmlWriter& w) { w.WriteStartElement(nullptr); }, true, u"elementName"},
        {"empty element", [](CXmlWriter& w) { w.WriteStartElement(u""); }, false, u"elementName"},
        {"null attribute", [](CXmlWriter& w) { w.WriteAttribute(nullptr, u"v"); }, true, u"attributeName"},
        {"empty attribute", [](CXmlWriter& w) { w.WriteAttribute(u"", u"v"); }, false, u"attributeName"},
        {"null attribute value", [](CXmlWriter& w) { w.WriteAttribute(u"n", nullptr); }, true, u"value"},
        {"null text", [](CXmlWriter& w) { w.WriteValue(nullptr); }, true, u"value"},
        {"null element value", [](CXmlWriter& w) { w.WriteElement(u"n", nullptr); }, true, u"value"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CReadWriteMemoryStream stream;
        CXmlWriter writer(stream);
        // An element is open first, so the attribute and value calls have a place to go and only
        // the argument check can fail.
        writer.WriteStartElement(u"a");
        try
        {
            c.call(writer);
            ADD_FAILURE() << "no exception";
        }
        catch (const QVCore::CArgumentException& e)
        {
            // The catch takes the base type; the null cases must be the derived null-argument
            // type, and the empty-name cases must not be.
            EXPECT_EQ(c.null, dynamic_cast<const QVCore::CArgumentNullException*>(&e) != nullptr);
            EXPECT_EQ(c.parameter, e.GetParamName());
        }
    }
}

TEST(CXmlWriter, RefusesWhatWouldNotReadBackAndWritesNothingForIt)
{
    struct
    {
        const char* what;
        std::function<void(CXmlWriter&)> call;
        std::uint32_t hr;
    } cases[] = {
        {"blank in name", [](CXmlWriter& w) { w.WriteStartElement(u"a b"); }, WC_E_NAMECHARACTER},
        {"markup in name", [](CXmlWriter& w) { w.WriteAttribute(u"x=\"1\"", u"v"); }, WC_E_NAMECHARACTER},
        {"control character", [](CXmlWriter& w) { w.WriteValue(u"ok\x01"); }, WC_E_XMLCHARACTER},
        {"lone surrogate", [](CXmlWriter& w) { w.WriteAttribute(u"v", u"x\xD800y"); },
         WR_E_INVALIDSURROGATEPAIR},
        {"duplicate attribute", [](CXmlWriter& w) { w.WriteAttribute(u"first", u"2"); },
         WR_E_DUPLICATEATTRIBUTE},
        {"undeclared prefix", [](CXmlWriter& w) { w.WriteStartElement(u"b", nullptr, u"q"); },
         WR_E_NAMESPACEUNDECLARED},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string written = Write(
            [&](CXmlWriter& w)
            {
                // The attribute "first" gives the duplicate-attribute case something to collide
                // with.
                w.WriteStartElement(u"a");
                w.WriteAttribute(u"first", u"1");
                try
                {
                    c.call(w);
                    ADD_FAILURE() << "no exception";
                }
                catch (const CXmlException& e)
                {
                    EXPECT_EQ(c.hr, e.GetCode());
                }
                w.WriteEndElement();
            });
        // The same bytes whatever the case, so a refused call writes nothing, not even a partial
        // name or value.
        EXPECT_EQ("<a first=\"1\"/>", written);
    }

    // Attributes after content, and a second root, are out of place.
    EXPECT_EQ("<a>t</a>", Write(
                              [](CXmlWriter& w)
                              {
                                  w.WriteStartElement(u"a");
                                  w.WriteValue(u"t");
                                  // Writing text has closed the start tag, so a later attribute
                                  // has no place.
                                  EXPECT_THROW(w.WriteAttribute(u"late", u"1"), CXmlException);
                                  w.WriteEndElement();
                                  // After the root closes, a second root, an extra end and a late
                                  // declaration are each refused, and none of them adds bytes.
                                  EXPECT_THROW(w.WriteStartElement(u"second"), CXmlException);
                                  EXPECT_THROW(w.WriteEndElement(), CXmlException);
                                  EXPECT_THROW(w.WriteStartDocument(), CXmlException);
                              }));
}

TEST(CXmlWriter, FlushReportsAClosedStream)
{
    CReadWriteMemoryStream stream;
    CXmlWriter writer(stream);
    writer.WriteStartElement(u"a");
    // The stream is closed under the writer; the test expects the failure to surface at Flush as
    // CInvalidOperationException.
    stream.Close();
    EXPECT_THROW(writer.Flush(), QVCore::CInvalidOperationException);
    // Destruction after that must not throw.
}

TEST(CXmlWriter, LargeOutputIsDeliveredInPieces)
{
    const std::u16string value(1000, u'v');
    const std::string written = Write(
        [&](CXmlWriter& w)
        {
            w.WriteStartElement(u"r");
            for (int i = 0; i < 500; ++i)
            {
                w.WriteElement(u"e", value.c_str());
            }
            w.WriteEndElement();
        });
    // "<r>" is 3 bytes, each "<e>" plus 1000 values plus "</e>" is 3+1000+4 = 1007, and "</r>" is
    // 4, so 3 + 503500 + 4 = 503507 bytes.
    EXPECT_EQ(3u + 500u * (1000u + 7u) + 4u, written.size());
    // The tail proves the last pieces arrived in order.
    EXPECT_EQ("</e></r>", written.substr(written.size() - 8));
}

} // namespace

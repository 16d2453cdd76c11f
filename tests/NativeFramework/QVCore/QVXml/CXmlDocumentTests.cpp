/*
 * Tests the DOM that CreateDom builds from a byte span. It covers XPath selection of nodes and
 * their attributes, a document made without input, and refusal of malformed or hostile input with
 * the parser's code and message. Parse wraps a string's bytes in a span, and selections that find
 * nothing test as false.
 */
#include "QVCore/CArgumentException.h"
#include "QVCore/IO/CMemoryStream.h"
#include "QVXml/CXmlDocument.h"
#include "QVXml/CXmlException.h"
#include "QVXml/XmlErrors.h"

#include <gtest/gtest.h>

#include <string>

using namespace QVXml;

namespace
{

CXmlDocument Parse(const std::string& text)
{
    return CreateDom(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(CXmlDocument, SelectsByXPath)
{
    const CXmlDocument document = Parse(R"(<?xml version="1.0"?>
<configuration>
  <configSections>
    <sectionGroup name="qv">
      <section name="qv.diagnostics" type="T,A"/>
    </sectionGroup>
  </configSections>
  <qv><qv.diagnostics logDirectory="|TEMP|\logs"/></qv>
  <system.diagnostics>
    <sources>
      <source name="one" switchValue="Warning, ActivityTracing"><listeners><add name="l"/></listeners></source>
      <source name="two"/>
    </sources>
  </system.diagnostics>
</configuration>)");
    // Predicates on @name choose the declared section. GetAttribute returns std::nullopt, not an
    // empty string, for an attribute the element lacks.
    const CXmlNode declared = document.SelectSingleNode(
        u"/configuration/configSections/sectionGroup[@name='qv']/section[@name='qv.diagnostics']");
    ASSERT_TRUE(declared);
    EXPECT_EQ(u"T,A", declared.GetAttribute(u"type"));
    EXPECT_EQ(std::nullopt, declared.GetAttribute(u"missing"));

    const CXmlNode section = document.SelectSingleNode(u"/configuration/qv/qv.diagnostics");
    ASSERT_TRUE(section);
    EXPECT_EQ(u"qv.diagnostics", section.GetName());
    // Attribute text is kept exactly as written, and the |TEMP| part is not expanded here.
    EXPECT_EQ(u"|TEMP|\\logs", section.GetAttribute(u"logDirectory"));
    EXPECT_FALSE(section.HasChildNodes());

    const CXmlNode sources = document.SelectSingleNode(u"/configuration/system.diagnostics/sources");
    // GetChildElements returns the two source elements in document order. The listeners' add
    // element is reached by a path relative to the first source, and //source finds both from
    // anywhere.
    const std::vector<CXmlNode> children = sources.GetChildElements();
    ASSERT_EQ(2u, children.size());
    EXPECT_EQ(u"two", children[1].GetAttribute(u"name"));
    EXPECT_TRUE(children[0].HasChildNodes());
    EXPECT_EQ(u"l", children[0].SelectSingleNode(u"listeners/add").GetAttribute(u"name"));
    EXPECT_EQ(2u, document.SelectNodes(u"//source").size());

    EXPECT_FALSE(document.SelectSingleNode(u"/configuration/absent"));
    EXPECT_EQ(u"configuration", document.GetDocumentElement().GetName());
    // A malformed expression raises the XML exception and a null expression the argument-null
    // exception, instead of returning an empty node.
    EXPECT_THROW(document.SelectSingleNode(u"/configuration/[["), CXmlException);
    EXPECT_THROW(document.SelectSingleNode(nullptr), QVCore::CArgumentNullException);
}

TEST(CXmlDocument, EmptyDocument)
{
    // A document made without input has no document element, and selections on it find nothing. An
    // empty span, by contrast, is refused with the parameter name "xml".
    const CXmlDocument document = CreateDom();
    EXPECT_FALSE(document.GetDocumentElement());
    EXPECT_FALSE(document.SelectSingleNode(u"/configuration"));

    try
    {
        CreateDom(std::span<const std::uint8_t>());
        FAIL() << "no exception";
    }
    catch (const QVCore::CArgumentNullException& e)
    {
        EXPECT_EQ(u"xml", e.GetParamName());
    }
}

TEST(CXmlDocument, MalformedInputCarriesTheParseError)
{
    struct
    {
        std::string text;
        std::uint32_t hr;
    } cases[] = {
        {"<a></b>", WC_E_ELEMENTMATCH},
        {"<a><b>", MX_E_INPUTEND},
        {"<a>&x;</a>", WC_E_UNDECLAREDENTITY},
        {"<!DOCTYPE a [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><a>&e;</a>", WC_E_DTDPROHIBITED},
        {"<!DOCTYPE a [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;'>]><a>&b;</a>",
         WC_E_DTDPROHIBITED},
        {std::string(300, '\0'), WC_E_SYNTAX},
    };
    // Each case must be refused with its own code and a non-empty message that does not end in a
    // line break. A DTD is refused whether its entity is external or internal, and 300 NUL bytes
    // are a syntax error.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        try
        {
            Parse(c.text);
            ADD_FAILURE() << "no exception";
        }
        catch (const CXmlException& e)
        {
            EXPECT_EQ(c.hr, e.GetCode());
            const std::u16string& reason = e.GetRawMessage();
            EXPECT_FALSE(reason.empty());
            EXPECT_NE(u'\n', reason.back());
        }
    }

    std::string deep;
    for (int i = 0; i < 100000; ++i)
    {
        deep += "<a>";
    }
    // 100000 unclosed <a> tags are refused rather than parsed.
    EXPECT_THROW(Parse(deep), CXmlException);

    // An error raised for every pair of hyphens: the parse stops at the first instead of taking
    // hours over a few megabytes.
    EXPECT_THROW(Parse("<a><!--x" + std::string(4 * 1024 * 1024, '-') + "x--></a>"), CXmlException);
}

} // namespace

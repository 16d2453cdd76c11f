/*
 * Tests CXmlReader, the pull reader over a byte stream, through CXmlTestDocument, which holds a
 * reader over given text and can read forward to a named element. The tests cover the order,
 * depth, names and values of nodes, navigation over attributes and elements, typed attribute
 * lookup, and refusals of bad and hostile input with their codes. They also check the start line
 * of each node however the input is cut into pieces, UTF-16 input, and that nothing reaches
 * standard error. ReadAll and RefusalOf read a whole document into node records, or into the code
 * it was refused with.
 */
#include "QVCore/CArgumentException.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CIOException.h"
#include "QVXml/CXmlAttribute.h"
#include "QVXml/CXmlDocument.h"
#include "QVXml/CXmlException.h"
#include "QVXml/XmlErrors.h"
#include "XmlTestDocument.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace QVXml;

namespace
{

// One node as the reader reports it. The defaulted comparison lets whole node lists be compared
// with EXPECT_EQ, and operator<< prints a mismatch readably.
struct CNode
{
    std::uint32_t type;
    std::uint32_t depth;
    std::u16string name;
    std::u16string value;
    bool operator==(const CNode&) const = default;
};

std::ostream& operator<<(std::ostream& out, const CNode& node)
{
    return out << "{type " << node.type << ", depth " << node.depth << ", name '"
               << QVCore::CString::ToMultiByte(node.name) << "', value '"
               << QVCore::CString::ToMultiByte(node.value) << "'}";
}

// Read returns the type of the node it moved to, or 0 at the end. Until then, each node's type,
// depth, local name and value is recorded.
std::vector<CNode> ReadAll(CXmlReader& reader)
{
    std::vector<CNode> nodes;
    while (reader.Read() != 0)
    {
        nodes.push_back({reader.GetNodeType(), reader.GetDepth(), reader.GetLocalName(), reader.GetValue()});
    }
    return nodes;
}

// Reads the whole document and returns the HRESULT it was refused with (0 if it was accepted).
std::uint32_t RefusalOf(std::string text, std::u16string* message = nullptr)
{
    // A refusal is the CXmlException that any Read throws, and its raw message is copied out when
    // a pointer is given.
    try
    {
        CXmlTestDocument document(std::move(text));
        ReadAll(document.reader);
        return 0;
    }
    catch (const CXmlException& e)
    {
        if (message)
        {
            *message = e.GetRawMessage();
        }
        return e.GetCode();
    }
}

TEST(CXmlReader, ReportsEveryNodeWithEndTagsOneLevelDeeper)
{
    // End tags are reported one level deeper than their start tags: b opens at depth 1 and closes
    // at depth 2. The empty element e yields no end node, and &amp; is folded into the text t&u.
    CXmlTestDocument document("<?xml version=\"1.0\" encoding=\"UTF-8\"?><!--c-->"
                              "<a x=\"1\"> <b>t&amp;u</b><?pi data?><![CDATA[<c>]]><e/></a>");
    const std::vector<CNode> expected{
        {XmlNodeType_XmlDeclaration, 0, u"xml", u""}, {XmlNodeType_Comment, 0, u"", u"c"},
        {XmlNodeType_Element, 0, u"a", u""},          {XmlNodeType_Whitespace, 1, u"", u" "},
        {XmlNodeType_Element, 1, u"b", u""},          {XmlNodeType_Text, 2, u"", u"t&u"},
        {XmlNodeType_EndElement, 2, u"b", u""},       {XmlNodeType_ProcessingInstruction, 1, u"pi", u"data"},
        {XmlNodeType_CDATA, 1, u"", u"<c>"},          {XmlNodeType_Element, 1, u"e", u""},
        {XmlNodeType_EndElement, 1, u"a", u""},
    };
    EXPECT_EQ(expected, ReadAll(document.reader));
    // After the end, Read keeps returning 0.
    EXPECT_EQ(0u, document.reader.Read());
}

TEST(CXmlReader, MoveToContentPassesOverThePrologue)
{
    CXmlTestDocument withPrologue("\xEF\xBB\xBF<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<!-- one -->\n"
                                  "<?target x?>\n<!-- two -->\n  <root/>");
    EXPECT_EQ(XmlNodeType_Element, withPrologue.reader.MoveToContent());
    EXPECT_EQ(std::u16string(u"root"), withPrologue.reader.GetLocalName());
    EXPECT_EQ(5u, withPrologue.reader.GetLineNumber());

    // On an empty document, and after a document has been read to its end, MoveToContent returns
    // None every time it is called.
    CXmlTestDocument empty("");
    EXPECT_EQ(XmlNodeType_None, empty.reader.MoveToContent());
    EXPECT_EQ(XmlNodeType_None, empty.reader.MoveToContent());

    CXmlTestDocument ended("<a/>");
    ReadAll(ended.reader);
    EXPECT_EQ(XmlNodeType_None, ended.reader.MoveToContent());
}

// Names compared without conversion must agree with the converted name on every kind of node.
TEST(CXmlReader, HasLocalNameAgreesWithGetLocalName)
{
    CXmlTestDocument document("<?xml version='1.0'?><?pi data?><r xmlns:p='urn:p'><p:na\xC3\xAFve "
                              "p:id='1' uid='2'>text<\xE6\x97\xA5\xE6\x9C\xAC/><![CDATA[c]]></p:na\xC3\xAFve>"
                              "<file size='1'/></r>");
    // The candidates include prefixes, extensions and the qualified form of the real names. A
    // comparison that matched on a prefix or on the qualified name would therefore disagree with
    // GetLocalName.
    const std::u16string candidates[] = {
        u"",    u"r",     u"na\u00EFve", u"na",  u"naive", u"p:na\u00EFve", u"\u65E5\u672C", u"\u65E5", u"pi",
        u"xml", u"#text", u"id",         u"uid", u"ui",    u"uidx",         u"file",         u"size"};
    std::size_t matches = 0;
    const auto check = [&]
    {
        const std::u16string actual = document.reader.GetLocalName();
        for (const std::u16string& candidate : candidates)
        {
            SCOPED_TRACE(QVCore::CString::ToMultiByte(actual) + " / " +
                         QVCore::CString::ToMultiByte(candidate));
            EXPECT_EQ(candidate == actual, document.reader.HasLocalName(candidate));
            matches += candidate == actual ? 1 : 0;
        }
    };
    // Checks each node and then each of its attributes, returning to the element before the next
    // Read.
    while (document.reader.Read() != 0)
    {
        check();
        if (document.reader.MoveToFirstAttribute())
        {
            do
            {
                check();
            } while (document.reader.MoveToNextAttribute());
            document.reader.MoveToElement();
        }
    }
    // The walk reached the non-ASCII names, the attributes and the declaration.
    EXPECT_GE(matches, 10u);
}

TEST(CXmlReader, SkipMovesPastTheWholeElement)
{
    struct
    {
        const char* text;
        const char16_t* after; // local name of the node after the skip
        std::uint32_t type;
    } cases[] = {
        {"<r><a/><n/></r>", u"n", XmlNodeType_Element},
        {"<r><a><a/></a><n/></r>", u"n", XmlNodeType_Element},
        {"<r><a><b><a>x</a></b><a/></a><n/></r>", u"n", XmlNodeType_Element},
        {"<r><a x='1'>text</a></r>", u"r", XmlNodeType_EndElement},
    };
    // In each case the reader lands on the node after a's end tag: n when a has a following
    // sibling, and r's end tag when it has none. Nested a elements do not end the skip early.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        CXmlTestDocument document(c.text);
        document.ReadToElement(u"a");
        document.reader.Skip();
        EXPECT_EQ(c.type, document.reader.GetNodeType());
        EXPECT_EQ(std::u16string(c.after), document.reader.GetLocalName());
    }

    // From an attribute, the skip starts at its element.
    CXmlTestDocument onAttribute("<r><a x='1'><b/></a><n/></r>");
    onAttribute.ReadToElement(u"a");
    EXPECT_EQ(u"1", onAttribute.reader.GetAttributeAs<std::u16string>(u"x"));
    // GetAttributeAs left the reader on attribute x, yet Skip still skips the whole of a and lands
    // on n.
    onAttribute.reader.Skip();
    EXPECT_EQ(std::u16string(u"n"), onAttribute.reader.GetLocalName());
}

TEST(CXmlReader, SkipOnTruncatedInputReportsUnexpectedEnd)
{
    // Each text ends inside a, so Skip reaches the end of input first and raises with an empty
    // message and its own function name.
    for (const char* text : {"<a><b>", "<a><b>text", "<r><a><b></b>"})
    {
        SCOPED_TRACE(text);
        CXmlTestDocument document(text);
        document.ReadToElement(u"a");
        try
        {
            document.reader.Skip();
            FAIL() << "no exception";
        }
        catch (const CXmlException& e)
        {
            EXPECT_EQ(MX_E_INPUTEND, e.GetCode());
            EXPECT_EQ(u"", e.GetRawMessage());
            EXPECT_EQ(u"QVXml::CXmlReader::Skip", e.GetFunction());
        }
    }
}

TEST(CXmlReader, ReadToDescendant)
{
    CXmlTestDocument textOnly("<a>text</a>");
    textOnly.ReadToElement(u"a");
    // With only text inside, ReadToDescendant returns false and leaves the reader on a's end tag.
    EXPECT_FALSE(textOnly.reader.ReadToDescendant());
    EXPECT_EQ(XmlNodeType_EndElement, textOnly.reader.GetNodeType());
    EXPECT_EQ(std::u16string(u"a"), textOnly.reader.GetLocalName());

    CXmlTestDocument commentFirst("<a><!--c--> <b/><c/></a>");
    commentFirst.ReadToElement(u"a");
    // The comment and the white space are passed over to reach the first child element, b at depth
    // 1.
    EXPECT_TRUE(commentFirst.reader.ReadToDescendant());
    EXPECT_EQ(std::u16string(u"b"), commentFirst.reader.GetLocalName());
    EXPECT_EQ(1u, commentFirst.reader.GetDepth());

    // Not on an element with content: no move at all.
    CXmlTestDocument empty("<a/>");
    empty.ReadToElement(u"a");
    EXPECT_FALSE(empty.reader.ReadToDescendant());
    EXPECT_EQ(XmlNodeType_Element, empty.reader.GetNodeType());

    CXmlTestDocument truncated("<a>text");
    truncated.ReadToElement(u"a");
    try
    {
        // Content that is cut off raises the end-of-input code instead of returning false.
        truncated.reader.ReadToDescendant();
        FAIL() << "no exception";
    }
    catch (const CXmlException& e)
    {
        EXPECT_EQ(MX_E_INPUTEND, e.GetCode());
    }
}

TEST(CXmlReader, TypedAttributeLookup)
{
    CXmlTestDocument document("<a name=\"x &quot;y&quot;\" on=\"1\" off=\"false\" bad=\"True\" p:q=\"z\" "
                              "xmlns:p=\"urn:p\"/>");
    document.ReadToElement(u"a");
    CXmlReader& reader = document.reader;
    // GetAttributeAs decodes &quot; and leaves the reader on the attribute it read.
    EXPECT_EQ(u"x \"y\"", reader.GetAttributeAs<std::u16string>(u"name"));
    EXPECT_EQ(XmlNodeType_Attribute, reader.GetNodeType());
    EXPECT_TRUE(reader.GetAttributeAs<bool>(u"on"));
    EXPECT_FALSE(reader.GetAttributeAs<bool>(u"off"));
    // "True" is refused as out of range, so the case of the letters matters.
    EXPECT_THROW(reader.GetAttributeAs<bool>(u"bad"), QVCore::CArgumentOutOfRangeException);
    try
    {
        // A missing attribute raises CXmlException with code 1 and a message naming the attribute.
        // The Try form below instead returns false and leaves the output untouched.
        reader.GetAttributeAs<std::u16string>(u"id");
        FAIL() << "no exception";
    }
    catch (const CXmlException& e)
    {
        EXPECT_EQ(1u, e.GetCode());
        EXPECT_EQ(u"Attribute 'id' not found", e.GetRawMessage());
    }
    // A prefixed attribute is not found by its local name: the lookup is for no namespace.
    std::u16string out = u"untouched";
    EXPECT_FALSE(reader.TryGetAttributeAs(u"q", out));
    EXPECT_FALSE(reader.TryGetAttributeAs(u"id", out));
    EXPECT_EQ(u"untouched", out);
    EXPECT_TRUE(reader.TryGetAttributeAs(u"name", out));
    EXPECT_EQ(u"x \"y\"", out);

    // A null name and an empty name are both refused as argument errors before any lookup.
    EXPECT_THROW(reader.GetAttributeAs<std::u16string>(nullptr), QVCore::CArgumentNullException);
    EXPECT_THROW(reader.TryGetAttributeAs(u"", out), QVCore::CArgumentException);
}

// A refused document leaves the reader on no sound node: an attribute lookup fails with the code
// the document was refused with, and the non-throwing form names the attribute it could not get.
TEST(CXmlReader, AttributeLookupAfterARefusalFailsWithItsCode)
{
    CXmlTestDocument document("<a x=\"1\"><b y=\"2\">&undefined;</b></a>");
    CXmlReader& reader = document.reader;
    // The reader stops on b. Reading on then hits the undefined entity, and the document is
    // refused.
    document.ReadToElement(u"b");
    std::uint32_t refusal = 0;
    try
    {
        ReadAll(reader);
    }
    catch (const CXmlException& e)
    {
        refusal = e.GetCode();
    }
    ASSERT_NE(0u, refusal);
    std::u16string out = u"untouched";
    try
    {
        reader.TryGetAttributeAs(u"y", out);
        ADD_FAILURE() << "no exception";
    }
    catch (const CXmlException& e)
    {
        EXPECT_EQ(refusal, e.GetCode());
        EXPECT_EQ(u"Could not get attribute 'y'", e.GetRawMessage());
    }
    EXPECT_EQ(u"untouched", out);
    try
    {
        reader.GetAttributeAs<std::u16string>(u"y");
        ADD_FAILURE() << "no exception";
    }
    catch (const CXmlException& e)
    {
        EXPECT_EQ(refusal, e.GetCode());
        EXPECT_EQ(u"", e.GetRawMessage());
    }
}

// Every kind of reference in an attribute value reads as the character it stands for, and text
// split by references, CDATA cut into pieces and adjacent sections each read as one node.
TEST(CXmlReader, ReferencesAndPiecesReadAsWholeValues)
{
    const std::string longSection(100000, 'c');
    CXmlTestDocument document("<a v=\"x &amp; &#38;&#x26; &lt;&#65;&apos;\" xmlns=\"urn:d\">1 &amp;&#38; 2"
                              "<![CDATA[" +
                              longSection + "]]><![CDATA[d]]><b/></a>");
    document.ReadToElement(u"a");
    // Named, decimal and hexadecimal references in the value each read as their character. A
    // default namespace declaration reads as an ordinary attribute named xmlns.
    EXPECT_EQ(u"x & && <A'", document.reader.GetAttributeAs<std::u16string>(u"v"));
    EXPECT_EQ(u"urn:d", document.reader.GetAttributeAs<std::u16string>(u"xmlns"));
    ASSERT_EQ(XmlNodeType_Text, document.reader.Read());
    // Text broken by references is one node. The two adjacent CDATA sections, 100000 c's followed
    // by d, come back as one CDATA node of 100001 characters.
    EXPECT_EQ(std::u16string(u"1 && 2"), document.reader.GetValue());
    ASSERT_EQ(XmlNodeType_CDATA, document.reader.Read());
    EXPECT_EQ(QVCore::CString::ToWideChar(longSection + "d"), document.reader.GetValue());
    ASSERT_EQ(XmlNodeType_Element, document.reader.Read());
    // b is empty, so the next Read gives a's end tag and no end node for b.
    EXPECT_TRUE(document.reader.IsEmptyElement());
    EXPECT_EQ(XmlNodeType_EndElement, document.reader.Read());
}

// The nesting limit: as deep as the parser allows is read, one level more is refused.
TEST(CXmlReader, NestingLimitIsExact)
{
    const auto nested = [](int levels)
    {
        std::string text;
        for (int i = 0; i < levels; ++i)
        {
            text += "<a>";
        }
        for (int i = 0; i < levels; ++i)
        {
            text += "</a>";
        }
        return text;
    };
    // 257 levels are accepted and 258 are refused with the element-depth code, which pins the
    // limit exactly.
    EXPECT_EQ(0u, RefusalOf(nested(257)));
    EXPECT_EQ(SC_E_MAXELEMENTDEPTH, RefusalOf(nested(258)));
}

TEST(CXmlReader, NumericAndIdentifierAttributes)
{
    CXmlTestDocument document("<a i=\"-42\" u=\"4294967295\" big=\"18446744073709551615\" "
                              "g=\"6F9619FF-8B86-D011-B42D-00C04FC964FF\" junk=\"12x\"/>");
    document.ReadToElement(u"a");
    CXmlReader& reader = document.reader;
    // Each integer width reads up to its own maximum, and the GUID prints back in lower case.
    EXPECT_EQ(-42, reader.GetAttributeAs<std::int32_t>(u"i"));
    EXPECT_EQ(4294967295u, reader.GetAttributeAs<std::uint32_t>(u"u"));
    EXPECT_EQ(18446744073709551615ull, reader.GetAttributeAs<std::uint64_t>(u"big"));
    EXPECT_EQ(u"6f9619ff-8b86-d011-b42d-00c04fc964ff", reader.GetAttributeAs<QVCore::CGuid>(u"g").ToString());
    std::int32_t number = 7;
    // A value that is not a number raises an argument error even in the Try form, which turns only
    // an absent attribute into false. number keeps its 7.
    EXPECT_THROW(reader.TryGetAttributeAs(u"junk", number), QVCore::CArgumentException);
    EXPECT_THROW(reader.GetAttributeAs<QVCore::CGuid>(u"junk"), QVCore::CArgumentException);
    EXPECT_FALSE(reader.TryGetAttributeAs(u"none", number));
    EXPECT_EQ(7, number);
}

TEST(XmlConvert, BooleanTable)
{
    for (const char16_t* text : {u"true", u"1"})
    {
        EXPECT_TRUE(XmlConvert::To<bool>(text));
    }
    for (const char16_t* text : {u"false", u"0"})
    {
        EXPECT_FALSE(XmlConvert::To<bool>(text));
    }
    // Case changes, surrounding spaces, an empty string, other words and a leading zero are all
    // refused. The exception names the parameter "value" and carries the rejected text.
    for (const char16_t* text : {u"True", u" true", u"true ", u"", u"yes", u"01", u"FALSE"})
    {
        try
        {
            XmlConvert::To<bool>(text);
            ADD_FAILURE() << "accepted '" << QVCore::CString::ToMultiByte(text) << "'";
        }
        catch (const QVCore::CArgumentOutOfRangeException& e)
        {
            EXPECT_EQ(u"value", e.GetParamName());
            EXPECT_EQ(std::u16string(text), e.GetActualValue());
        }
    }
}

TEST(CXmlAttributeRange, WalksEveryAttributeInOrder)
{
    CXmlTestDocument document(
        "<a xmlns:p=\"urn:p\" first=\"1\" p:second=\"&lt;2&gt;\" third=\"\xC3\xA9\"><b/></a>");
    document.ReadToElement(u"a");
    std::vector<std::pair<std::u16string, std::u16string>> seen;
    // The namespace declaration is walked like any attribute, with local name p, and p:second
    // reports its local name and its decoded value. Positions count from 1 and equal the number of
    // attributes seen so far.
    CXmlAttributeRange range(document.reader);
    for (auto it = range.begin(); it != range.end(); ++it)
    {
        std::u16string value;
        it->GetValue(value);
        seen.emplace_back(it->GetName(), value);
        EXPECT_EQ(static_cast<std::int32_t>(seen.size()), it.GetPosition());
    }
    const std::vector<std::pair<std::u16string, std::u16string>> expected{
        {u"p", u"urn:p"}, {u"first", u"1"}, {u"second", u"<2>"}, {u"third", u"\u00E9"}};
    EXPECT_EQ(expected, seen);

    // The reader is left on the last attribute; content navigation returns to the element.
    EXPECT_EQ(XmlNodeType_Attribute, document.reader.GetNodeType());
    // After the walk the reader sits on the last attribute. MoveToContent takes it back to a, and
    // from there ReadToDescendant reaches b.
    EXPECT_EQ(XmlNodeType_Element, document.reader.MoveToContent());
    EXPECT_TRUE(document.reader.ReadToDescendant());
    EXPECT_EQ(std::u16string(u"b"), document.reader.GetLocalName());

    int named = 0;
    // b has no attributes, so the range is empty and the loop body never runs.
    for (CXmlAttribute& attribute : CXmlAttributeRange(document.reader))
    {
        named += attribute.IsNamed(u"b") ? 1 : 0;
    }
    EXPECT_EQ(0, named);
}

TEST(CXmlAttributeRange, RefusesNodesOtherThanElementsAndAttributes)
{
    CXmlTestDocument document("<a>text</a>");
    document.ReadToElement(u"a");
    CXmlAttributeRange range(document.reader);
    // On an element without attributes the range is empty rather than refused.
    EXPECT_TRUE(range.begin() == range.end());

    ASSERT_EQ(XmlNodeType_Text, document.reader.Read());
    try
    {
        // Once the reader has moved to text, building a range is refused with E_FAIL_HR. The range
        // built earlier now fails too, because begin() checks the reader's current node.
        CXmlAttributeRange onText(document.reader);
        FAIL() << "no exception";
    }
    catch (const CXmlException& e)
    {
        EXPECT_EQ(E_FAIL_HR, e.GetCode());
        EXPECT_EQ(u"Reader must be positioned on an element or attribute", e.GetRawMessage());
    }
    // The check runs again in begin().
    EXPECT_THROW(range.begin(), CXmlException);

    CXmlTestDocument attributeDocument("<a x=\"1\"/>");
    attributeDocument.ReadToElement(u"a");
    CXmlAttribute attribute(attributeDocument.reader);
    // IsNamed refuses both a null name and an empty name.
    EXPECT_THROW(attribute.IsNamed(nullptr), QVCore::CArgumentNullException);
    EXPECT_THROW(attribute.IsNamed(u""), QVCore::CArgumentException);
}

TEST(CXmlReader, RefusesBadDocumentsWithTheirCodes)
{
    struct
    {
        // Turning a literal into std::string stops at the first NUL, so inputs with embedded NULs
        // are built with an explicit length.
        std::string text;
        std::uint32_t hr;
    } cases[] = {
        {"<a></b>", WC_E_ELEMENTMATCH},
        {"<a/>\0\0", WC_E_SYNTAX},
        {std::string("<a>\0</a>", 8), WC_E_SYNTAX},
        {"<a>\x01</a>", WC_E_XMLCHARACTER},
        {"<a x='1' x='2'/>", WC_E_UNIQUEATTRIBUTE},
        {"<a>&foo;</a>", WC_E_UNDECLAREDENTITY},
        {"<p:a/>", NC_E_UNDECLAREDPREFIX},
        {"<a x='<'/>", WC_E_LESSTHAN},
        {"<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>", WC_E_DTDPROHIBITED},
        {"<!DOCTYPE a [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><a>&e;</a>", WC_E_DTDPROHIBITED},
        {"<!DOCTYPE a SYSTEM 'http://127.0.0.1:1/x.dtd'><a/>", WC_E_DTDPROHIBITED},
        {"<a><b>", MX_E_INPUTEND},
        {"<a", MX_E_INPUTEND},
        {"<a><b x='1'", MX_E_INPUTEND},
        {"<a><!-- x", MX_E_INPUTEND},
        {"<a></a", MX_E_INPUTEND},
        {"<a><b x='1'/ ><c/></a>", WC_E_WC},
        {"<a/><b/>", WC_E_SYNTAX},
    };
    // The trailing NULs of the second case are part of the input.
    cases[1].text = std::string("<a/>\0\0", 6);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::u16string message;
        // Every case gives its own code. All syntax errors here, the second root element included,
        // carry the same null-character message, and every other refusal carries a non-empty one.
        EXPECT_EQ(c.hr, RefusalOf(c.text, &message));
        if (c.hr == WC_E_SYNTAX)
        {
            EXPECT_EQ(u"Possible null character in stream", message);
        }
        else
        {
            EXPECT_FALSE(message.empty());
        }
    }
}

TEST(CXmlReader, RefusesHostileInputWithoutCrashing)
{
    std::string deep;
    for (int i = 0; i < 100000; ++i)
    {
        deep += "<a>";
    }
    // 100000 open tags stop at the depth limit instead of going on without end.
    EXPECT_EQ(SC_E_MAXELEMENTDEPTH, RefusalOf(deep));

    const std::string hugeValue(11 * 1024 * 1024, 'y');
    // An 11 MiB attribute value and an 11 MiB text node are each refused.
    EXPECT_NE(0u, RefusalOf("<a x='" + hugeValue + "'/>"));
    EXPECT_NE(0u, RefusalOf("<a>" + hugeValue + "</a>"));

    std::string binary;
    std::uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed gives the same 4096 bytes on every run.
    // Each byte is bits 16 to 23 of the state.
    for (int i = 0; i < 4096; ++i)
    {
        seed = seed * 1103515245 + 12345;
        binary.push_back(static_cast<char>(seed >> 16));
    }
    EXPECT_NE(0u, RefusalOf(binary));

    // Nested entity expansion ("billion laughs") must be refused, not expanded.
    std::string laughs = "<!DOCTYPE l [<!ENTITY l0 'ha'>";
    // l0 is "ha" and each later entity holds ten of the one before, so l9 would expand to 10^9
    // copies, two billion characters.
    for (int i = 1; i < 10; ++i)
    {
        laughs += "<!ENTITY l" + std::to_string(i) + " '";
        for (int k = 0; k < 10; ++k)
        {
            laughs += "&l" + std::to_string(i - 1) + ";";
        }
        laughs += "'>";
    }
    laughs += "]><l>&l9;</l>";
    EXPECT_NE(0u, RefusalOf(laughs));
    EXPECT_NE(0u, RefusalOf("<a>" + binary + "</a>"));
    // White space alone has no root element and is refused.
    EXPECT_NE(0u, RefusalOf("  \n"));

    // The parser raises an error for every pair of hyphens in a comment, each copying the comment
    // so far: unless the parse stops at the first, a few megabytes take hours.
    EXPECT_NE(0u, RefusalOf("<a><!--x" + std::string(4 * 1024 * 1024, '-') + "x--></a>"));
}

// A stream that fails after handing out part of a document.
class CFailingStream final : public QVCore::IO::CStream
{
public:
    void Close() override {}
    void Flush() override {}
    // Only reading is offered. Length and position report 0, and Seek and Write do nothing.
    std::uint32_t GetCapabilities() const override { return QVCore::IO::StreamCanRead; }
    std::uint64_t GetLength() const override { return 0; }
    std::u16string GetName() const override { return u"failing"; }
    std::uint64_t GetPosition() const override { return 0; }
    std::size_t Read(void* buffer, std::size_t count) override
    {
        // The first call copies up to count bytes of "<a><b/>"; every later call throws an I/O
        // exception with code 30.
        if (served_)
        {
            throw QVCore::IO::CIOException(30, std::nullopt, QV_SITE(u"CFailingStream::Read"));
        }
        served_ = true;
        const std::string head = "<a><b/>";
        const std::size_t n = std::min(count, head.size());
        std::copy_n(head.data(), n, static_cast<char*>(buffer));
        return n;
    }
    std::uint64_t Seek(std::int64_t, std::uint32_t) override { return 0; }
    void Write(const void*, std::size_t) override {}

private:
    bool served_ = false;
};

TEST(CXmlReader, StreamFailureSurfacesAsTheStreamsException)
{
    CFailingStream stream;
    // The stream's I/O exception reaches the caller as itself, not wrapped in an XML exception.
    EXPECT_THROW(
        {
            CXmlReader reader(stream);
            ReadAll(reader);
        },
        QVCore::IO::CIOException);
}

TEST(CXmlReader, LineNumbersOfNodesAndErrors)
{
    CXmlTestDocument document("<a>\n  <b/>\n  <c>\n</c></a>");
    document.ReadToElement(u"b");
    // b on the second line and c on the third report exactly those lines.
    EXPECT_EQ(2u, document.reader.GetLineNumber());
    document.ReadToElement(u"c");
    EXPECT_EQ(3u, document.reader.GetLineNumber());

    // Once the parser has refused the document, the position is the error's.
    CXmlTestDocument bad("<a>\n  <b/>\n  <c>\n</a>");
    EXPECT_THROW(ReadAll(bad.reader), CXmlException);
    EXPECT_EQ(4u, bad.reader.GetLineNumber());
    EXPECT_EQ(5u, bad.reader.GetLinePosition());
}

// Every node reports the line it starts on, not where libxml2 stood when it made the node.
TEST(CXmlReader, EveryNodeReportsItsOwnStartLine)
{
    // A long text spanning several reads of the stream, so that marks cross read boundaries.
    std::string longText;
    for (int i = 0; i < 300; ++i)
    {
        longText += "a line of text\n";
    }
    const std::string text = "<?xml version=\"1.0\"?>\r\n" // 1
                             "<!-- one\r\n two -->\n"      // 2-3
                             "<root>\n"                    // 4
                             "  <a>\n"                     // 5
                             "x</a><![CDATA[\n"            // 6
                             "c]]>\r"                      // 7
                             "<?pi data?>text\n"           // 8
                             "more\n"                      // 9
                             "<b/>" +                      // 10
                             longText +                    // 10-309
                             "<c\n"                        // 310
                             "  x='>'\n"                   // 311
                             "  y=\"2\"></c></root\n"      // 312
                             "><!--after-->\n";            // 313
    struct
    {
        std::uint32_t type;
        std::u16string name;
        std::uint32_t line;
    } expected[] = {
        {XmlNodeType_XmlDeclaration, u"xml", 1},
        {XmlNodeType_Comment, u"", 2},
        {XmlNodeType_Element, u"root", 4},
        {XmlNodeType_Whitespace, u"", 4},
        {XmlNodeType_Element, u"a", 5},
        {XmlNodeType_Text, u"", 5},
        {XmlNodeType_EndElement, u"a", 6},
        {XmlNodeType_CDATA, u"", 6},
        {XmlNodeType_Whitespace, u"", 7},
        {XmlNodeType_ProcessingInstruction, u"pi", 8},
        {XmlNodeType_Text, u"", 8},
        {XmlNodeType_Element, u"b", 10},
        {XmlNodeType_Text, u"", 10},
        {XmlNodeType_Element, u"c", 310},
        {XmlNodeType_EndElement, u"c", 312},
        {XmlNodeType_EndElement, u"root", 312},
        {XmlNodeType_Comment, u"", 313},
    };
    CXmlTestDocument document(text);
    for (const auto& node : expected)
    {
        SCOPED_TRACE(QVCore::CString::ToMultiByte(node.name) + " expected on line " +
                     std::to_string(node.line));
        ASSERT_EQ(node.type, document.reader.Read());
        EXPECT_EQ(node.name, document.reader.GetLocalName());
        EXPECT_EQ(node.line, document.reader.GetLineNumber());
        // Reading an attribute moves the reported line to that attribute's own line, 312 for y and
        // 311 for x. MoveToElement then goes back to c's line, 310.
        if (node.name == u"c" && node.type == XmlNodeType_Element)
        {
            // An attribute reports its own line; back on the element, the element's.
            EXPECT_EQ(u"2", document.reader.GetAttributeAs<std::u16string>(u"y"));
            EXPECT_EQ(312u, document.reader.GetLineNumber());
            EXPECT_EQ(u">", document.reader.GetAttributeAs<std::u16string>(u"x"));
            EXPECT_EQ(311u, document.reader.GetLineNumber());
            document.reader.MoveToElement();
            EXPECT_EQ(310u, document.reader.GetLineNumber());
        }
    }
    EXPECT_EQ(XmlNodeType_None, document.reader.Read());

    // The same in UTF-16 (with and without a byte-order mark).
    for (const char* prefix : {"\xFF\xFE", ""})
    {
        const std::u16string wide =
            u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<r>\n\u00e9<e\n a='1'/></r>";
        // Each UTF-16 unit is written low byte first, either after the FF FE mark or with no mark,
        // leaving the declaration to name the encoding.
        std::string bytes = prefix;
        for (const char16_t unit : wide)
        {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
        CXmlTestDocument utf16(bytes);
        utf16.ReadToElement(u"e");
        EXPECT_EQ(3u, utf16.reader.GetLineNumber());
        EXPECT_EQ(u"1", utf16.reader.GetAttributeAs<std::u16string>(u"a"));
        EXPECT_EQ(4u, utf16.reader.GetLineNumber());
        EXPECT_EQ(XmlNodeType_EndElement, utf16.reader.Read());
        EXPECT_EQ(4u, utf16.reader.GetLineNumber());
    }
}

// Far beyond the first pieces of the stream, and with white space outside the root long enough
// for the parser to drop it unreported, every node still reports its own start line.
TEST(CXmlReader, StartLinesHoldThroughLongDocuments)
{
    struct SExpected
    {
        std::uint32_t type;
        std::uint32_t line;
    };
    std::vector<SExpected> expected;
    std::string text = "<?xml version=\"1.0\"?>" + std::string(5000, '\n') + "<!--c-->\r\n<root>";
    std::uint32_t line = 5001;
    expected.push_back({XmlNodeType_XmlDeclaration, 1});
    expected.push_back({XmlNodeType_Comment, line});
    ++line;
    expected.push_back({XmlNodeType_Element, line});
    const char* breaks[] = {"\n", "\r\n", "\r"};
    // Each item spans six lines. If its element starts on line L, attribute b starts on L + 1, the
    // text on L + 2 after the break inside b's value, the CDATA on L + 4, the comment on L + 5 and
    // the end tag on L + 6. The breaks cycle through LF, CR LF and CR.
    for (int i = 0; i < 6000; ++i)
    {
        const std::string br = breaks[i % 3];
        // <item a="1"BR  b="BRx">BRtext<![CDATA[BR]]><!--BR--></item>
        expected.push_back({XmlNodeType_Element, line});
        text += "<item a=\"1\"" + br + "  b=\"" + br + "x\">" + br + "text";
        line += 2;
        expected.push_back({XmlNodeType_Text, line});
        text += br + "text";
        line += 2;
        expected.push_back({XmlNodeType_CDATA, line});
        text += "<![CDATA[" + br + "]]>";
        ++line;
        expected.push_back({XmlNodeType_Comment, line});
        text += "<!--" + br + "-->";
        ++line;
        expected.push_back({XmlNodeType_EndElement, line});
        text += "</item>";
    }
    // The 3000 spaces after root's end tag stay on its line, so the processing instruction comes
    // exactly one break later.
    text += "</root>" + std::string(3000, ' ') + "\n<?end?>";
    expected.push_back({XmlNodeType_EndElement, line});
    expected.push_back({XmlNodeType_ProcessingInstruction, line + 1});
    CXmlTestDocument document(text);
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE("node " + std::to_string(i));
        ASSERT_EQ(expected[i].type, document.reader.Read());
        ASSERT_EQ(expected[i].line, document.reader.GetLineNumber());
        // The first three nodes, the declaration, the comment and root, have no attribute b.
        if (expected[i].type == XmlNodeType_Element && i > 2)
        {
            // Attribute-value normalisation turns the break at the start of b's value into one
            // space, CR LF included, so dropping the first character leaves x.
            EXPECT_EQ(u"x", document.reader.GetAttributeAs<std::u16string>(u"b").substr(1));
            ASSERT_EQ(expected[i].line + 1, document.reader.GetLineNumber());
            document.reader.MoveToElement();
        }
    }
    EXPECT_EQ(XmlNodeType_None, document.reader.Read());
}

TEST(CXmlReader, LineBreaksCountOnceWhereverTheyFall)
{
    // CR LF is one break, CR CR LF two, LF CR two, and a CR and an LF apart two: each placed at every
    // offset a scan in blocks could split, inside comments (text is handed on in pieces that end at a
    // CR), with runs long enough to be scanned in blocks on both sides.
    const std::string run(40, 'x');
    for (std::size_t pad = 0; pad < 40; ++pad)
    {
        SCOPED_TRACE("pad " + std::to_string(pad));
        // Padding from 0 to 39 characters shifts every break through each offset within a scanning
        // block.
        const std::string lead = "<!--" + std::string(pad, 'p');
        CXmlTestDocument document("<r>" + lead + "\r\n" + run + "--><e/>" + lead + "\r\r\n" + run +
                                  "--><f/>" + lead + "\n\r" + run + "--><g/>" + lead + "\r" + run + "\n" +
                                  run + "--><h/></r>");
        const std::pair<std::u16string, std::uint32_t> expected[] = {
            {u"e", 2}, {u"f", 4}, {u"g", 6}, {u"h", 8}};
        for (const auto& [name, line] : expected)
        {
            document.ReadToElement(name);
            ASSERT_EQ(name, document.reader.GetLocalName());
            EXPECT_EQ(line, document.reader.GetLineNumber()) << QVCore::CString::ToMultiByte(name);
        }
    }
}

// Pieces of a few bytes, which split every construct and line break somewhere, and a hand-over to
// the parsing thread early on report the same nodes, values and lines as the default pieces.
TEST(CXmlReader, SmallPiecesReportWhatLargeOnesDo)
{
    // Writes every node with its attributes, values and lines into one string, ending with the
    // refusal code and line if the document is refused, so that whole runs can be compared.
    const auto dump = [](CXmlReader& reader)
    {
        std::string nodes;
        try
        {
            while (reader.Read() != XmlNodeType_None)
            {
                nodes += std::to_string(reader.GetNodeType()) + ' ' + std::to_string(reader.GetDepth()) +
                         ' ' + std::string(reader.GetLocalNameUtf8()) + '=' +
                         std::string(reader.GetValueUtf8()) + '@' + std::to_string(reader.GetLineNumber()) +
                         '\n';
                while (reader.MoveToNextAttribute())
                {
                    nodes += ' ' + std::string(reader.GetLocalNameUtf8()) + '=' +
                             std::string(reader.GetValueUtf8()) + '@' +
                             std::to_string(reader.GetLineNumber()) + '\n';
                }
                reader.MoveToElement();
            }
        }
        catch (const CXmlException& e)
        {
            nodes += "refused " + std::to_string(e.GetCode()) + '@' + std::to_string(reader.GetLineNumber());
        }
        return nodes;
    };
    const std::string documents[] = {
        "<?xml version=\"1.0\"?>\r\n<!-- one\r\n two -->\n<root>\r  <a\r\n x='1'\r\r\n y=\"\n2\r\"\n/>"
        "<![CDATA[\r\nc\r]]>\r<?pi data\r\n?>text\n\rmore&amp;\r\n<b>\r</b>\n\n</root\r\n>\r\n<!--after-->\r",
        "<r>\r\n<e\r\n a='1'/>\r\n<unclosed>\r\n\r",
    };
    for (const std::string& text : documents)
    {
        CXmlTestDocument whole(text);
        const std::string expected = dump(whole.reader);
        ASSERT_NE(std::string::npos, expected.find("@4")) << expected; // lines beyond the first were counted
        // Every small chunk size, read on the caller's thread and on the reader's own thread, must
        // give exactly the dump of the whole document.
        for (const std::size_t chunkSize : {4u, 5u, 6u, 7u, 11u, 16u, 17u, 33u})
        {
            for (const EXmlParseThread thread : {EXmlParseThread::Caller, EXmlParseThread::Own})
            {
                SCOPED_TRACE("pieces of " + std::to_string(chunkSize) +
                             (thread == EXmlParseThread::Own ? ", own thread" : ""));
                CXmlTestDocument pieces(text, thread, {.chunkSize = chunkSize, .parseAheadAfter = 8});
                EXPECT_EQ(expected, dump(pieces.reader));
            }
        }
    }
}

TEST(CXmlReader, ReadsLargeDocumentsPieceByPiece)
{
    std::string text = "<root>";
    for (int i = 0; i < 20000; ++i)
    {
        // Each of the 20000 items holds a three-byte UTF-8 euro sign, so decoding must carry
        // across many pieces of the stream.
        text += "<item id=\"" + std::to_string(i) + "\">\xE2\x82\xAC" + std::to_string(i) + "</item>";
    }
    text += "</root>";
    CXmlTestDocument document(text);
    ASSERT_EQ(XmlNodeType_Element, document.reader.MoveToContent());
    ASSERT_TRUE(document.reader.ReadToDescendant());
    int items = 0;
    // For each item, the loop reads id, goes back to the element, reads the text, and then two
    // Reads pass the item's end tag onto the next item. After the last item, MoveToContent stops
    // on root's end tag and the loop ends.
    while (document.reader.MoveToContent() == XmlNodeType_Element)
    {
        const std::u16string expected = QVCore::CString::ToWideChar(std::to_string(items));
        EXPECT_EQ(expected, document.reader.GetAttributeAs<std::u16string>(u"id"));
        document.reader.MoveToElement();
        ASSERT_EQ(XmlNodeType_Text, document.reader.Read());
        EXPECT_EQ(u"\u20AC" + expected, document.reader.GetValue());
        document.reader.Read();
        document.reader.Read();
        ++items;
    }
    EXPECT_EQ(20000, items);
    EXPECT_EQ(XmlNodeType_EndElement, document.reader.GetNodeType());
}

TEST(CXmlReader, DecodesUtf16Input)
{
    // U+FEFF written low byte first gives the FF FE mark, which alone marks the input as UTF-16
    // little-endian.
    const std::u16string source = u"\uFEFF<a v=\"\u00E9\u4E2D\"/>";
    std::string bytes;
    for (char16_t c : source)
    {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    CXmlTestDocument document(bytes);
    ASSERT_EQ(XmlNodeType_Element, document.reader.MoveToContent());
    EXPECT_EQ(u"\u00E9\u4E2D", document.reader.GetAttributeAs<std::u16string>(u"v"));
}

} // namespace

namespace
{

// A library loaded into a console must not print: the parser's own diagnostics about encodings
// it cannot read are refused through the exception, never written to standard error.
TEST(CXmlReader, BadEncodingsAreRefusedWithoutWritingToStandardError)
{
    // Each document must be refused by the reader or by CreateDom. The three cases are UTF-16
    // declared over single-byte text, an unknown encoding, and invalid bytes in a known encoding.
    const std::string documents[] = {
        "<?xml version='1.0' encoding='UTF-16'?><a/>",
        "<?xml version='1.0' encoding='no-such-encoding'?><a/>",
        "<?xml version='1.0' encoding='ISO-2022-JP'?><a>\x1b$B\xff\xff</a>",
    };
    for (const std::string& document : documents)
    {
        SCOPED_TRACE(testing::PrintToString(document));
        // Standard error is captured around both parses and must stay empty.
        testing::internal::CaptureStderr();
        bool refused = false;
        try
        {
            CXmlTestDocument parsed(document);
            while (parsed.reader.Read() != 0)
            {
            }
        }
        catch (const CXmlException&)
        {
            refused = true;
        }
        try
        {
            CreateDom(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(document.data()),
                                                    document.size()));
        }
        catch (const QVCore::CException&)
        {
            refused = true;
        }
        EXPECT_TRUE(refused);
        EXPECT_EQ("", testing::internal::GetCapturedStderr());
    }
}

} // namespace

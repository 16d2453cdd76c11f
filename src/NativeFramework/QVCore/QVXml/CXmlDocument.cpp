/*
 * Builds in-memory libxml2 documents from a stream or from bytes, and answers XPath selections on
 * them. CreateDomFromStream connects the stream to a libxml2 parser context and hooks error and
 * DOCTYPE callbacks that record into a per-parse state hung on that context. It keeps the tree
 * only if the parse was well formed and no error was recorded. CXmlDocument owns the tree through
 * impl, while CXmlNode is a raw pointer into it. Select, shared by documents and nodes, evaluates
 * an expression against a context node and wraps the nodes that match.
 */
#include "QVXml/CXmlDocument.h"

#include "QVCore/CString.h"
#include "QVCore/IO/CMemoryStream.h"
#include "QVWin32/CComException.h"
#include "QVXml/CXmlException.h"
#include "QVXml/LibXml.h"
#include "QVXml/XmlArguments.h"
#include "QVXml/XmlErrors.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <cstdint>

namespace QVXml
{

namespace
{
// Each deleter lets a unique_ptr free its libxml2 object with the matching free function, so every
// early throw releases what was already made.
struct CDocumentDeleter
{
    void operator()(xmlDocPtr document) const { xmlFreeDoc(document); }
};
struct CParserDeleter
{
    void operator()(xmlParserCtxtPtr context) const { xmlFreeParserCtxt(context); }
};
struct CXPathContextDeleter
{
    void operator()(xmlXPathContextPtr context) const { xmlXPathFreeContext(context); }
};
struct CXPathObjectDeleter
{
    void operator()(xmlXPathObjectPtr object) const { xmlXPathFreeObject(object); }
};
struct CXmlCharDeleter
{
    void operator()(xmlChar* text) const { xmlFree(text); }
};

// What a parse reports besides the document: its first error and how far it read.
struct SParseState
{
    LibXml::CParserError error;
    LibXml::CParserPosition position;
};

// The parser hands its callbacks the parser context; our state hangs off it.
SParseState& StateOf(void* parserContext)
{
    // Relies on CreateDomFromStream having set _private to its SParseState before the parse
    // starts.
    return *static_cast<SParseState*>(static_cast<xmlParserCtxtPtr>(parserContext)->_private);
}

void Stop(void* parserContext)
{
    StateOf(parserContext).position.Stop(static_cast<xmlParserCtxtPtr>(parserContext));
}

// The first error refuses the document: the parse stops there rather than go on raising errors
// that are never read (some are raised once per byte, each copying the text so far).
void RecordError(void* parserContext, xmlErrorPtr error)
{
    LibXml::CParserError& record = StateOf(parserContext).error;
    // known is read before Record runs, so Stop is called only on the call where set first turns
    // true; later errors still reach Record.
    const bool known = record.set;
    LibXml::CParserError::Record(&record, error);
    if (!known && record.set)
    {
        Stop(parserContext);
    }
}

// A DOCTYPE stops the parse before its internal subset is read.
void RefuseDocumentType(void* parserContext, const xmlChar*, const xmlChar*, const xmlChar*)
{
    // Installed as the internalSubset SAX handler, so it runs once a DOCTYPE's name and
    // identifiers are read; those three strings are ignored.
    StateOf(parserContext).error.RefuseDocumentType();
    Stop(parserContext);
}

std::u16string ToUtf16(const xmlChar* text)
{
    std::u16string result;
    LibXml::AssignUtf16(result, text);
    return result;
}

std::string XPathText(const char16_t* xpath, const char16_t* function)
{
    // The argument is checked before conversion, so a null or empty xpath raises the argument
    // exception under the caller's function name.
    ThrowIfNullOrEmpty(xpath, u"xpath", function);
    return QVCore::CString::ToMultiByte(xpath);
}
} // namespace

// Keeps libxml2 types out of the header; the tree is freed with xmlFreeDoc when impl is destroyed.
class CXmlDocument::impl
{
public:
    explicit impl(xmlDocPtr document) : document_(document) {}
    std::unique_ptr<xmlDoc, CDocumentDeleter> document_;
};

CXmlDocument::CXmlDocument(std::unique_ptr<impl> state) : impl_(std::move(state))
{
}
// Defaulted here, where impl is a complete type, as the unique_ptr member requires.
CXmlDocument::CXmlDocument(CXmlDocument&& other) noexcept = default;
CXmlDocument& CXmlDocument::operator=(CXmlDocument&& other) noexcept = default;
CXmlDocument::~CXmlDocument() = default;

CXmlNode CXmlDocument::GetDocumentElement() const
{
    return CXmlNode(xmlDocGetRootElement(impl_->document_.get()));
}

CXmlNode CXmlDocument::SelectSingleNode(const char16_t* xpath) const
{
    // The document itself serves as the XPath context node, so relative expressions start above
    // the root element.
    auto nodes = Select(reinterpret_cast<xmlNodePtr>(impl_->document_.get()), xpath, true);
    return nodes.empty() ? CXmlNode() : nodes.front();
}

std::vector<CXmlNode> CXmlDocument::SelectNodes(const char16_t* xpath) const
{
    return Select(reinterpret_cast<xmlNodePtr>(impl_->document_.get()), xpath, false);
}

std::vector<CXmlNode> CXmlDocument::Select(_xmlNode* context, const char16_t* xpath, bool firstOnly)
{
    constexpr const char16_t* function = u"QVXml::CXmlDocument::Select";
    // The expression is checked before the context, so a bad xpath is reported even on the null
    // node, whose context is null.
    const std::string expression = XPathText(xpath, function);
    ThrowIfNull(context, u"context", function);
    // The evaluation context belongs to the node's document, so absolute paths from a node reach
    // the whole tree.
    std::unique_ptr<xmlXPathContext, CXPathContextDeleter> evaluation(xmlXPathNewContext(context->doc));
    if (!evaluation)
    {
        throw CXmlException(E_OUTOFMEMORY_HR, std::nullopt, QV_SITE(function));
    }
    LibXml::CParserError error;
    // Relative paths start at node. Evaluation errors go through the context's error callback into
    // the local record, not to the generic handler.
    evaluation->node = context;
    evaluation->userData = &error;
    evaluation->error = &LibXml::CParserError::Record;
    std::unique_ptr<xmlXPathObject, CXPathObjectDeleter> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), evaluation.get()));
    // A null result and a recorded error both fail; with no recorded message the exception text is
    // just "XPath".
    if (!result || error.set)
    {
        throw CXmlException(
            E_FAIL_HR, error.set ? QVCore::CString::FromUtf8Lenient(error.message) : std::u16string(u"XPath"),
            QV_SITE(function));
    }
    std::vector<CXmlNode> nodes;
    // A result that is not a node set, such as the number from count(), gives an empty vector
    // rather than an error.
    if (result->type == XPATH_NODESET && result->nodesetval != nullptr)
    {
        // firstOnly caps the count at one: nodeNr 5 gives 1, and nodeNr 0 gives 0, so nothing is
        // read.
        const int count = firstOnly ? std::min(result->nodesetval->nodeNr, 1) : result->nodesetval->nodeNr;
        for (int i = 0; i < count; ++i)
        {
            nodes.push_back(CXmlNode(result->nodesetval->nodeTab[i]));
        }
    }
    return nodes;
}

std::u16string CXmlNode::GetName() const
{
    // The null node and node types other than element or attribute give an empty string.
    // Attributes reach a CXmlNode only through selections.
    if (node_ == nullptr || (node_->type != XML_ELEMENT_NODE && node_->type != XML_ATTRIBUTE_NODE))
    {
        return {};
    }
    // libxml2 keeps the prefix apart from name, so a prefixed element reports its local part.
    return ToUtf16(node_->name);
}

std::optional<std::u16string> CXmlNode::GetAttribute(const char16_t* name) const
{
    // The name is validated before the null-node check, so a bad argument raises even on a null
    // node.
    ThrowIfNullOrEmpty(name, u"name", u"QVXml::CXmlNode::GetAttribute");
    if (node_ == nullptr || node_->type != XML_ELEMENT_NODE)
    {
        return std::nullopt;
    }
    const std::string utf8 = QVCore::CString::ToMultiByte(name);
    // xmlGetNoNsProp returns a fresh copy that the caller frees, hence the xmlFree deleter. It
    // matches only attributes in no namespace.
    std::unique_ptr<xmlChar, CXmlCharDeleter> value(
        xmlGetNoNsProp(node_, reinterpret_cast<const xmlChar*>(utf8.c_str())));
    if (!value)
    {
        return std::nullopt;
    }
    return ToUtf16(value.get());
}

std::u16string CXmlNode::GetText() const
{
    if (node_ == nullptr)
    {
        return {};
    }
    // xmlNodeGetContent concatenates the text of the node and its descendants into a new buffer,
    // which the deleter frees after conversion.
    std::unique_ptr<xmlChar, CXmlCharDeleter> text(xmlNodeGetContent(node_));
    return ToUtf16(text.get());
}

std::vector<CXmlNode> CXmlNode::GetChildElements() const
{
    std::vector<CXmlNode> children;
    // The element-only walk skips text, comments and other child nodes. The null node yields an
    // empty vector.
    for (xmlNodePtr child = node_ ? xmlFirstElementChild(node_) : nullptr; child != nullptr;
         child = xmlNextElementSibling(child))
    {
        children.push_back(CXmlNode(child));
    }
    return children;
}

bool CXmlNode::HasChildNodes() const
{
    // Only elements count. An attribute node, whose children hold its value text, reports false.
    return node_ != nullptr && node_->type == XML_ELEMENT_NODE && node_->children != nullptr;
}

CXmlNode CXmlNode::SelectSingleNode(const char16_t* xpath) const
{
    // A null node passes a null context, which Select rejects with an argument exception.
    auto nodes = CXmlDocument::Select(node_, xpath, true);
    return nodes.empty() ? CXmlNode() : nodes.front();
}

std::vector<CXmlNode> CXmlNode::SelectNodes(const char16_t* xpath) const
{
    return CXmlDocument::Select(node_, xpath, false);
}

CXmlDocument CreateDom()
{
    LibXml::Initialize();
    // The version string is the one libxml2 writes in the document's XML declaration.
    xmlDocPtr document = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (document == nullptr)
    {
        throw QVWin32::CComException(E_OUTOFMEMORY_HR, u"Failed to create a DOM document",
                                     QV_SITE(u"QVXml::CreateDom"));
    }
    return CXmlDocument(std::make_unique<CXmlDocument::impl>(document));
}

CXmlDocument CreateDom(std::span<const std::uint8_t> xml)
{
    // An empty span is turned into a null pointer so that the argument check raises for it. The
    // stream only refers to the bytes, which the call keeps alive for the parse.
    ThrowIfNull(xml.empty() ? nullptr : xml.data(), u"xml", u"QVXml::CreateDom");
    QVCore::IO::CReadOnlyRefMemoryStream stream(xml.data(), xml.size());
    return CreateDomFromStream(stream);
}

CXmlDocument CreateDomFromStream(QVCore::IO::CStream& stream)
{
    constexpr const char16_t* function = u"QVXml::CreateDomFromStream";
    LibXml::Initialize();
    LibXml::CStreamInput input(stream);
    // Reads come through CStreamInput::Read, no close callback is given, and
    // XML_CHAR_ENCODING_NONE leaves the encoding for libxml2 to detect from the bytes.
    std::unique_ptr<xmlParserCtxt, CParserDeleter> parser(xmlCreateIOParserCtxt(
        nullptr, nullptr, &LibXml::CStreamInput::Read, nullptr, &input, XML_CHAR_ENCODING_NONE));
    if (!parser || parser->sax == nullptr)
    {
        // A stream failure met while creating the context is rethrown in preference to the
        // out-of-memory report.
        input.RethrowIfFailed();
        throw QVWin32::CComException(E_OUTOFMEMORY_HR, u"Failed to create a DOM document", QV_SITE(function));
    }
    SParseState state;
    const LibXml::CParserError& error = state.error;
    // Both hooks reach state through _private, so it must be set before the parse. serror receives
    // structured errors, and internalSubset refuses a DOCTYPE.
    parser->_private = &state;
    parser->sax->serror = &RecordError;
    parser->sax->internalSubset = &RefuseDocumentType;
    xmlCtxtUseOptions(parser.get(), LibXml::ParseOptions());
    {
        // The guard spans only the parse itself.
        LibXml::CQuietGenericErrors quiet;
        xmlParseDocument(parser.get());
    }
    // Ownership moves to the unique_ptr so that the tree is freed on every later throw. Nulling
    // myDoc leaves the context holding nothing.
    std::unique_ptr<xmlDoc, CDocumentDeleter> document(parser->myDoc);
    parser->myDoc = nullptr;
    // A failed read is reported as itself, ahead of any parse error it led to.
    input.RethrowIfFailed();
    // Acceptance needs a tree, libxml2's wellFormed flag and no recorded error, since a stopped
    // parse can still leave a partial tree.
    if (document && parser->wellFormed && !error.set)
    {
        return CXmlDocument(std::make_unique<CXmlDocument::impl>(document.release()));
    }
    if (!error.set)
    {
        // A failure with no recorded error carries code 0 and a fixed message.
        throw CXmlException(0, u"CreateDom failed for supplied stream", QV_SITE(function));
    }
    const std::uint64_t consumed = state.position.Consumed(parser.get());
    // The document counts as cut short when the parser reports an unfinished tag, or when the
    // input judges so from the bytes the parser consumed. HResultOf maps the error and this flag
    // to the code raised.
    const bool cutShort = error.code == XML_ERR_TAG_NOT_FINISHED || input.EndsCutShort(consumed);
    throw CXmlException(LibXml::HResultOf(error, cutShort), QVCore::CString::FromUtf8Lenient(error.message),
                        QV_SITE(function));
}

} // namespace QVXml

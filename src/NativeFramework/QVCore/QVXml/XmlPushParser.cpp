#include "QVXml/XmlPushParser.h"

#include "QVXml/CXmlException.h"
#include "QVXml/CXmlReader.h"
#include "QVXml/XmlErrors.h"

#include <libxml/parserInternals.h>

#include <algorithm>
#include <cstring>

namespace QVXml::LibXml
{

namespace
{
std::string_view View(const xmlChar* text)
{
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

bool IsBlank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

CPushParser& Self(void* self)
{
    return *static_cast<CPushParser*>(self);
}
} // namespace

void CPushParser::SContextDeleter::operator()(xmlParserCtxtPtr context) const
{
    xmlFreeParserCtxt(context);
}

CPushParser::CPushParser(std::span<const char> head, CParserError& error)
    : error_(error), context_(CreateContext(head, this)), input_(*context_)
{
}

std::unique_ptr<xmlParserCtxt, CPushParser::SContextDeleter>
CPushParser::CreateContext(std::span<const char> head, CPushParser* self)
{
    xmlSAXHandler handler{};
    handler.initialized = XML_SAX2_MAGIC;
    handler.startDocument = &StartDocument;
    handler.startElementNs = &StartElement;
    handler.endElementNs = &EndElement;
    handler.characters = &Characters;
    // The same handler for both keeps blank text as text, as a tree-building reader does.
    handler.ignorableWhitespace = &Characters;
    handler.cdataBlock = &CData;
    handler.comment = &Comment;
    handler.processingInstruction = &ProcessingInstruction;
    handler.internalSubset = &InternalSubset;
    handler.serror = &Error;
    std::unique_ptr<xmlParserCtxt, SContextDeleter> context(
        xmlCreatePushParserCtxt(&handler, self, head.data(), static_cast<int>(head.size()), nullptr));
    if (!context)
    {
        throw CXmlException(E_OUTOFMEMORY_HR, std::nullopt, QV_SITE(u"QVXml::CXmlReader::CXmlReader"));
    }
    xmlCtxtUseOptions(context.get(), ParseOptions());
    return context;
}

CPushParser::~CPushParser() = default;

void CPushParser::Push(std::span<const char> bytes, bool last)
{
    xmlParseChunk(context_.get(), bytes.data(), static_cast<int>(bytes.size()), last ? 1 : 0);
    if (last)
    {
        finished_ = true;
        textOpen_ = false;
    }
}

std::size_t CPushParser::Ready() const
{
    const std::size_t complete = queue_.nodes.size() - (textOpen_ ? 1 : 0);
    return std::min(complete, errorAt_);
}

std::size_t CPushParser::Compact(std::size_t index)
{
    if (index == 0)
    {
        return 0;
    }
    // Only an open text node can be left behind; it holds no attributes.
    const std::size_t keep = queue_.nodes.size() - std::min(index, queue_.nodes.size());
    if (keep == 0)
    {
        queue_.nodes.clear();
        queue_.arena.clear();
    }
    else
    {
        const std::size_t from = queue_.nodes[index].value.offset;
        queue_.arena.erase(0, from);
        queue_.nodes.erase(queue_.nodes.begin(), queue_.nodes.begin() + static_cast<std::ptrdiff_t>(index));
        for (SNode& node : queue_.nodes)
        {
            node.value.offset -= from;
        }
    }
    queue_.attributes.clear();
    if (errorAt_ != SIZE_MAX)
    {
        errorAt_ -= std::min(errorAt_, index);
    }
    return 0;
}

void CPushParser::TakeReady(SNodeQueue& batch)
{
    const std::size_t ready = Ready();
    batch.nodes.clear();
    batch.attributes.clear();
    batch.arena.clear();
    std::swap(batch, queue_);
    // Only an open text node stays behind (its value ends the arena, it has no attributes);
    // nodes after the first error are never served.
    if (textOpen_)
    {
        SNode open = batch.nodes.back();
        queue_.arena.assign(batch.arena, open.value.offset);
        batch.arena.resize(open.value.offset);
        open.value.offset = 0;
        queue_.nodes.push_back(open);
    }
    batch.nodes.resize(std::min(ready, batch.nodes.size()));
    batch.column = Column();
    if (errorAt_ != SIZE_MAX)
    {
        errorAt_ -= std::min(errorAt_, ready);
    }
}

std::uint32_t CPushParser::Column() const
{
    return input_.Column();
}

std::uint64_t CPushParser::BytesConsumed() const
{
    return position_.Consumed(context_.get());
}

std::uint32_t CPushParser::CountLinesTo(std::uint64_t offset)
{
    const xmlChar* from = input_.At(counted_);
    if (from == nullptr)
    {
        // The parser dropped bytes that were never counted (a long run of white space outside the
        // root): go on from its own line number, which misses lone CRs only.
        from = input_.Base();
        lines_.Restart(input_.LineAtBase());
    }
    const xmlChar* const to = input_.At(offset);
    const std::span<const xmlChar> held = input_.Held();
    lines_.Count(held, static_cast<std::size_t>(from - held.data()),
                 static_cast<std::size_t>(to - held.data()));
    counted_ = input_.Offset(to);
    return lines_.Line();
}

const xmlChar* CPushParser::MarkupStart(const xmlChar* cur) const
{
    // Markup is the first '<' after the node before it: only white space outside the root, which
    // makes no node, or the "]]>" of a CDATA section can lie between.
    const xmlChar* start = input_.At(ended_);
    if (start == nullptr)
    {
        return TagStart(cur); // dropped by the parser: a tag at least holds no other '<'
    }
    while (start < cur && *start != '<')
    {
        ++start;
    }
    return start;
}

const xmlChar* CPushParser::TagStart(const xmlChar* from) const
{
    // No '<' can stand inside a tag, not even in an attribute value.
    const xmlChar* const base = input_.Base();
    const xmlChar* p = from;
    while (p > base && *p != '<')
    {
        --p;
    }
    return p;
}

void CPushParser::PlaceAttributes(SNode& node, const xmlChar* tag, const xmlChar* end)
{
    const auto isSpace = [](xmlChar c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    };
    // Line breaks stand only in the white space and the quoted values of a tag; counting every
    // byte up to an attribute's name counts exactly those.
    const std::span<const xmlChar> held = input_.Held();
    CLineCounter lines(node.line);
    auto counted = static_cast<std::size_t>(tag - held.data());
    const auto lineAt = [&](const xmlChar* at)
    {
        const auto to = static_cast<std::size_t>(at - held.data());
        lines.Count(held, counted, to);
        counted = to;
        return lines.Line();
    };
    const auto skipSpace = [&](const xmlChar*& p)
    {
        while (p < end && isSpace(*p))
        {
            ++p;
        }
    };
    const xmlChar* p = tag + 1;
    while (p < end && !isSpace(*p) && *p != '/' && *p != '>')
    {
        ++p;
    }
    for (;;)
    {
        skipSpace(p);
        if (p >= end || *p == '/' || *p == '>')
        {
            return;
        }
        const xmlChar* const name = p;
        while (p < end && !isSpace(*p) && *p != '=' && *p != '/' && *p != '>')
        {
            ++p;
        }
        const std::uint32_t line = lineAt(name);
        if (line != node.line)
        {
            const std::string_view qualified(reinterpret_cast<const char*>(name),
                                             static_cast<std::size_t>(p - name));
            for (std::size_t i = node.firstAttribute; i < node.firstAttribute + node.attributeCount; ++i)
            {
                if (queue_.attributes[i].qualifiedName == qualified)
                {
                    queue_.attributes[i].line = line;
                }
            }
        }
        skipSpace(p);
        if (p < end && *p == '=')
        {
            ++p;
        }
        skipSpace(p);
        if (p < end && (*p == '"' || *p == '\''))
        {
            const xmlChar quote = *p++;
            while (p < end && *p != quote)
            {
                ++p;
            }
            ++p;
        }
    }
}

CPushParser::SNode& CPushParser::Add(std::uint32_t type)
{
    textOpen_ = false;
    SNode& node = queue_.nodes.emplace_back();
    node.type = type;
    node.depth = depth_;
    node.line = input_.Line();
    return node;
}

CPushParser::SText CPushParser::Store(std::string_view text)
{
    const SText stored{queue_.arena.size(), text.size()};
    queue_.arena.append(text);
    queue_.arena.push_back('\0'); // values end as the parser's own strings do
    return stored;
}

std::string_view CPushParser::Qualified(const xmlChar* prefix, const xmlChar* local) const
{
    return input_.Qualified(prefix, local);
}

void CPushParser::StartDocument(void* self)
{
    CPushParser& parser = Self(self);
    parser.ended_ = parser.input_.Offset(parser.input_.Cur());
    // libxml2 makes no node of the declaration; the reader reports one.
    if (parser.input_.ReadXmlDeclaration())
    {
        SNode& node = parser.Add(XmlNodeType_XmlDeclaration);
        node.name = "xml";
        node.line = 1;
    }
}

void CPushParser::StartElement(void* self, const xmlChar* localName, const xmlChar*, const xmlChar*,
                               int namespaceCount, const xmlChar** namespaces, int attributeCount, int,
                               const xmlChar** attributes)
{
    CPushParser& parser = Self(self);
    // The limit libxml2's tree builder sets, which the push parser alone does not check.
    if (parser.depth_ > xmlParserMaxDepth && !parser.input_.Huge())
    {
        const std::string message = "Excessive depth in document: " + std::to_string(xmlParserMaxDepth) +
                                    " use XML_PARSE_HUGE option";
        parser.Refuse(XML_ERR_INTERNAL_ERROR, message.c_str());
        return;
    }
    SNode& node = parser.Add(XmlNodeType_Element);
    // The parser stands on the "/>" or ">" that closes the tag.
    const xmlChar* const cur = parser.input_.Cur();
    node.empty = *cur == '/';
    node.name = View(localName);
    node.firstAttribute = parser.queue_.attributes.size();
    node.attributeCount = static_cast<std::size_t>(namespaceCount + attributeCount);
    for (int i = 0; i < namespaceCount; ++i)
    {
        const std::string_view name = View(namespaces[2 * i]);
        SAttribute& attribute = parser.queue_.attributes.emplace_back();
        if (name.empty())
        {
            attribute.localName = "xmlns";
            attribute.qualifiedName = attribute.localName;
        }
        else
        {
            attribute.localName = name;
            attribute.qualifiedName = parser.Qualified(BAD_CAST "xmlns", namespaces[2 * i]);
        }
        attribute.value = parser.Store(View(namespaces[2 * i + 1]));
    }
    for (int i = 0; i < attributeCount; ++i)
    {
        const xmlChar** fields = attributes + 5 * i; // local name, prefix, URI, value, value end
        SAttribute& attribute = parser.queue_.attributes.emplace_back();
        attribute.localName = View(fields[0]);
        attribute.qualifiedName = fields[1] ? parser.Qualified(fields[1], fields[0]) : attribute.localName;
        const std::string_view value(reinterpret_cast<const char*>(fields[3]),
                                     static_cast<std::size_t>(fields[4] - fields[3]));
        if (value.find('&') == std::string_view::npos)
        {
            attribute.value = parser.Store(value);
            continue;
        }
        // Without entity substitution the parser leaves a referenced '&' as "&#38;" for the tree
        // builder to decode; no other reference survives into the value.
        attribute.value.offset = parser.queue_.arena.size();
        for (std::size_t at = 0; at < value.size();)
        {
            if (value.compare(at, 5, "&#38;") == 0)
            {
                parser.queue_.arena.push_back('&');
                at += 5;
            }
            else
            {
                parser.queue_.arena.push_back(value[at++]);
            }
        }
        attribute.value.length = parser.queue_.arena.size() - attribute.value.offset;
        parser.queue_.arena.push_back('\0');
    }
    const xmlChar* const tag = parser.MarkupStart(cur);
    node.line = parser.LineAt(parser.input_.Offset(tag));
    parser.ended_ = parser.input_.Offset(cur) + (node.empty ? 2 : 1);
    if (parser.LineAt(parser.ended_) != node.line)
    {
        parser.PlaceAttributes(node, tag, cur); // the tag runs over several lines
    }
    ++parser.depth_;
}

void CPushParser::EndElement(void* self, const xmlChar* localName, const xmlChar*, const xmlChar*)
{
    CPushParser& parser = Self(self);
    if (parser.depth_ > 0)
    {
        --parser.depth_;
    }
    // The parser stands right after the end tag.
    const xmlChar* const cur = parser.input_.Cur();
    const std::uint64_t start = parser.ended_;
    parser.ended_ = parser.input_.Offset(cur);
    // The start tag of an empty element is its only node. Its end is reported at once, so the
    // element is the last node.
    if (!parser.queue_.nodes.empty() && !parser.textOpen_)
    {
        const SNode& last = parser.queue_.nodes.back();
        if (last.type == XmlNodeType_Element && last.empty && last.depth == parser.depth_)
        {
            return;
        }
    }
    SNode& node = parser.Add(XmlNodeType_EndElement);
    node.depth = parser.depth_ + 1; // at the depth of the element's content
    node.name = View(localName);
    node.line = parser.LineAt(std::max(start, parser.input_.Offset(parser.TagStart(cur - 1))));
    parser.LineAt(parser.ended_);
}

void CPushParser::AddText(std::uint32_t type, const xmlChar* text, int length)
{
    const std::string_view piece(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    if (textOpen_ && queue_.nodes.back().type == type)
    {
        SNode& node = queue_.nodes.back();
        // libxml2's tree builder refuses a text node over this size.
        if (node.value.length + piece.size() > XML_MAX_TEXT_LENGTH && !input_.Huge())
        {
            Refuse(XML_ERR_NO_MEMORY, "Memory allocation failed : xmlSAX2Characters: huge text node");
            return;
        }
        queue_.arena.pop_back(); // the terminator
        queue_.arena.append(piece);
        queue_.arena.push_back('\0');
        node.value.length += piece.size();
        node.blank = node.blank && IsBlank(piece);
        EndText(text, length);
        return;
    }
    SNode& node = Add(type);
    node.value = Store(piece);
    node.blank = type == XmlNodeType_Text && IsBlank(piece);
    // Text starts where the node before it ended; CDATA is handed over from the parser's buffer.
    node.line = LineAt(type == XmlNodeType_CDATA && input_.Holds(text) ? input_.Offset(text) : ended_);
    textOpen_ = true;
    EndText(text, length);
}

void CPushParser::EndText(const xmlChar* text, int length)
{
    // A piece of the parser's buffer ends the text so far; otherwise (a reference, a piece the
    // parser copied) the parser stands at or just before the end.
    ended_ = input_.Holds(text) ? input_.Offset(text + length) : input_.Offset(input_.Cur());
    LineAt(ended_);
}

void CPushParser::Characters(void* self, const xmlChar* text, int length)
{
    Self(self).AddText(XmlNodeType_Text, text, length);
}

void CPushParser::CData(void* self, const xmlChar* text, int length)
{
    Self(self).AddText(XmlNodeType_CDATA, text, length);
}

void CPushParser::Comment(void* self, const xmlChar* text)
{
    CPushParser& parser = Self(self);
    SNode& node = parser.Add(XmlNodeType_Comment);
    node.value = parser.Store(View(text));
    parser.PlaceMarkup(node);
}

void CPushParser::ProcessingInstruction(void* self, const xmlChar* target, const xmlChar* data)
{
    CPushParser& parser = Self(self);
    SNode& node = parser.Add(XmlNodeType_ProcessingInstruction);
    node.name = View(target);
    node.value = parser.Store(View(data));
    parser.PlaceMarkup(node);
}

void CPushParser::PlaceMarkup(SNode& node)
{
    // The parser stands right after the comment or instruction.
    node.line = LineAt(input_.Offset(MarkupStart(input_.Cur())));
    ended_ = input_.Offset(input_.Cur());
    LineAt(ended_);
}

void CPushParser::InternalSubset(void* self, const xmlChar*, const xmlChar*, const xmlChar*)
{
    // Called as soon as the document type is named, before anything in it is processed.
    CPushParser& parser = Self(self);
    parser.error_.RefuseDocumentType();
    parser.NoteError();
    parser.Stop();
}

void CPushParser::Error(void* self, xmlErrorPtr error)
{
    CPushParser& parser = Self(self);
    const bool known = parser.error_.set;
    CParserError::Record(&parser.error_, error);
    if (!known && parser.error_.set)
    {
        parser.NoteError();
        // Nothing after the first error is served; going on would only cost time, and some
        // errors (a run of hyphens in a comment) are raised once per byte, each copying the text
        // so far.
        parser.Stop();
    }
}

void CPushParser::Refuse(int code, const char* message)
{
    if (!error_.set)
    {
        error_.Set(code, message);
        if (input_.HasInput())
        {
            error_.line = static_cast<int>(input_.Line());
            error_.column = static_cast<int>(input_.Column());
        }
        NoteError();
    }
    Stop();
}

void CPushParser::NoteError()
{
    errorAt_ = std::min(errorAt_, queue_.nodes.size());
    textOpen_ = false;
}

void CPushParser::Stop()
{
    position_.Stop(context_.get());
}

} // namespace QVXml::LibXml

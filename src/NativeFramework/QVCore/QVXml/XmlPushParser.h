#pragma once

// libxml2's SAX2 push parser turned into a queue of compact node records, for the pull reader.
// Internal to QVXml.
//
// No tree is built: each callback appends a record whose values live in one arena that is reused
// once every record in it was served; names are the parser's interned strings. The records follow what a
// tree-building reader reports: adjacent text (and adjacent CDATA) is one node, blank text is whitespace, an
// empty element has no end tag, namespace declarations come first among the attributes, and the
// nesting and text-size limits of libxml2's tree builder apply.
//
// Each node carries the line it starts on (and an attribute on a later line than its tag, that
// line), found in the parser's own buffer at the callback: line breaks (LF, CR LF or a lone CR)
// are counted once, up to where the last node ended.

#include "QVXml/LibXml.h"
#include "QVXml/XmlLineCounter.h"
#include "QVXml/XmlParserInput.h"

#include <libxml/parser.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace QVXml::LibXml
{

class CPushParser
{
public:
    struct SText
    {
        std::size_t offset = 0;
        std::size_t length = 0;
    };

    // Names are libxml2's own, interned for the parser's lifetime (NUL-terminated).
    struct SAttribute
    {
        std::string_view localName;
        std::string_view qualifiedName; // "prefix:local", "xmlns" or "xmlns:prefix"
        SText value;
        std::uint32_t line = 0; // 0 when on the line of its tag
    };

    struct SNode
    {
        std::uint32_t type = 0; // EXmlNodeType
        std::uint32_t depth = 0;
        std::string_view name;
        SText value;
        std::size_t firstAttribute = 0;
        std::size_t attributeCount = 0;
        std::uint32_t line = 0; // where the node starts
        bool empty = false;     // an element written as <name/>
        bool blank = true;      // text of white space only
    };

    // Nodes with their attributes and values, as queued by the parser or handed on in a batch.
    struct SNodeQueue
    {
        std::vector<SNode> nodes;
        std::vector<SAttribute> attributes;
        std::string arena;
        std::uint32_t column = 0; // the parser's column once these nodes were read

        std::string_view Text(SText text) const { return {arena.data() + text.offset, text.length}; }
    };

    // Reports parser errors to error; nothing is parsed until Push.
    CPushParser(std::span<const char> head, CParserError& error);
    CPushParser(const CPushParser&) = delete;
    CPushParser& operator=(const CPushParser&) = delete;
    ~CPushParser();

    // Parses the next bytes; last says there are no more.
    void Push(std::span<const char> bytes, bool last);

    // Nodes that are complete: not text that the next bytes could still extend, and not after the
    // first error.
    std::size_t Ready() const;
    bool Finished() const { return finished_; }
    // Whether the first error comes right after the ready nodes.
    bool ErrorReached(std::size_t index) const { return index >= errorAt_; }
    // Drops every node before index (they were served); returns the new index of that node.
    std::size_t Compact(std::size_t index);

    // Moves the ready nodes into batch (whose storage is reused) and drops them from the queue.
    void TakeReady(SNodeQueue& batch);
    // The queue; nodes from Ready() on are not complete.
    const SNodeQueue& Queue() const { return queue_; }
    // The column the parser stands on now, which may be past the nodes still queued.
    std::uint32_t Column() const;
    // Bytes the parser has taken so far, for telling a truncation from other errors.
    std::uint64_t BytesConsumed() const;

private:
    static void StartDocument(void* self);
    static void StartElement(void* self, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                             int namespaceCount, const xmlChar** namespaces, int attributeCount,
                             int defaultedCount, const xmlChar** attributes);
    static void EndElement(void* self, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri);
    static void Characters(void* self, const xmlChar* text, int length);
    static void CData(void* self, const xmlChar* text, int length);
    static void Comment(void* self, const xmlChar* text);
    static void ProcessingInstruction(void* self, const xmlChar* target, const xmlChar* data);
    static void InternalSubset(void* self, const xmlChar* name, const xmlChar* externalId,
                               const xmlChar* systemId);
    static void Error(void* self, xmlErrorPtr error);

    SNode& Add(std::uint32_t type);
    SText Store(std::string_view text);
    // The interned "prefix:local".
    std::string_view Qualified(const xmlChar* prefix, const xmlChar* local) const;
    // Adds to the text node being read, or starts one.
    void AddText(std::uint32_t type, const xmlChar* text, int length);
    void EndText(const xmlChar* text, int length);
    // The start line of a comment or processing instruction just read.
    void PlaceMarkup(SNode& node);
    // Refuses the document for a reason of our own and stops the parser.
    void Refuse(int code, const char* message);
    void NoteError();
    // Stops the parser, keeping how far it had read.
    void Stop();

    // The line at offset (positions are offsets from the document's first byte, which survive the
    // parser moving or dropping what it has read); offsets only grow from one call to the next.
    std::uint32_t LineAt(std::uint64_t offset)
    {
        return offset <= counted_ ? lines_.Line() : CountLinesTo(offset);
    }
    std::uint32_t CountLinesTo(std::uint64_t offset);
    // The '<' of the markup that ends at or just after cur.
    const xmlChar* MarkupStart(const xmlChar* cur) const;
    // The '<' that opens the tag the parser stands in or right after.
    const xmlChar* TagStart(const xmlChar* from) const;
    // The lines of the attributes of the start tag from tag to end that stand on a later line.
    void PlaceAttributes(SNode& node, const xmlChar* tag, const xmlChar* end);

    struct SContextDeleter
    {
        void operator()(xmlParserCtxtPtr context) const;
    };
    static std::unique_ptr<xmlParserCtxt, SContextDeleter> CreateContext(std::span<const char> head,
                                                                         CPushParser* self);

    CParserError& error_;
    std::unique_ptr<xmlParserCtxt, SContextDeleter> context_;
    CParserInput input_; // what is read of context_ beyond libxml2's functions
    SNodeQueue queue_;
    std::size_t errorAt_ = SIZE_MAX;
    CParserPosition position_;
    std::uint32_t depth_ = 0;
    std::uint64_t ended_ = 0;   // where the last node ended
    std::uint64_t counted_ = 0; // line breaks are counted up to here
    CLineCounter lines_;        // the line at counted_
    bool textOpen_ = false;     // the last node is text that more characters extend
    bool finished_ = false;
};

} // namespace QVXml::LibXml

#pragma once

// The one place that reads a libxml2 push parser's state beyond its functions. Internal to QVXml.
//
// The SAX callbacks are not told where a node starts, where a tag ends or whether a document had
// an XML declaration; the reader finds these in the parser's own state at the callback. This
// relies on the public fields of xmlParserCtxt and xmlParserInput as libxml2 2.9 keeps them:
//   - input->base .. input->end: the bytes of the document the parser holds; input->cur: where it
//     stands, which in a callback is at the end of the construct just reported;
//   - input->consumed: the bytes it dropped before base. It moves and shrinks its buffer between
//     pushes, so positions are kept as offsets from the first byte of the document;
//   - input->line and input->col: its line (it counts line feeds only) and column at cur;
//   - ctxt->standalone (-1 until an XML declaration was read), ctxt->options and ctxt->dict (the
//     parser's interned strings, which live as long as it does).
// Later libxml2 releases deprecate direct access to some of these; only this class changes then.

#include <libxml/parser.h>
#include <libxml/xmlstring.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

namespace QVXml::LibXml
{

class CParserInput
{
public:
    explicit CParserInput(const xmlParserCtxt& context) noexcept : context_(&context) {}

    // Whether the parser has an input yet; the other members need one, except where said.
    bool HasInput() const noexcept { return context_->input != nullptr; }

    // Where the parser stands.
    const xmlChar* Cur() const noexcept { return context_->input->cur; }
    const xmlChar* Base() const noexcept { return context_->input->base; }
    // The bytes the parser holds.
    std::span<const xmlChar> Held() const noexcept
    {
        const xmlParserInputPtr input = context_->input;
        return {input->base, static_cast<std::size_t>(input->end - input->base)};
    }
    bool Holds(const xmlChar* at) const noexcept
    {
        const xmlParserInputPtr input = context_->input;
        return at >= input->base && at < input->end;
    }

    // A position in the buffer as an offset from the document's first byte, and back: nullptr when
    // the parser dropped that byte, its end of buffer when it has not read that far yet.
    std::uint64_t Offset(const xmlChar* at) const noexcept
    {
        const xmlParserInputPtr input = context_->input;
        return static_cast<std::uint64_t>(input->consumed) + static_cast<std::uint64_t>(at - input->base);
    }
    const xmlChar* At(std::uint64_t offset) const noexcept
    {
        const xmlParserInputPtr input = context_->input;
        const auto consumed = static_cast<std::uint64_t>(input->consumed);
        if (offset < consumed)
        {
            return nullptr;
        }
        return input->base + std::min<std::uint64_t>(offset - consumed,
                                                     static_cast<std::uint64_t>(input->end - input->base));
    }

    // The parser's own line and column at Cur(); 0 without input.
    std::uint32_t Line() const noexcept
    {
        return HasInput() ? static_cast<std::uint32_t>(std::max(context_->input->line, 0)) : 0;
    }
    std::uint32_t Column() const noexcept
    {
        return HasInput() ? static_cast<std::uint32_t>(std::max(context_->input->col, 0)) : 0;
    }
    // The parser's line at Base(): its line at Cur() less the line feeds it counted in between.
    std::uint32_t LineAtBase() const noexcept
    {
        const xmlParserInputPtr input = context_->input;
        auto line = static_cast<std::uint32_t>(std::max(input->line, 1));
        for (const xmlChar* p = input->base; p < input->cur; ++p)
        {
            line -= *p == '\n' && line > 1 ? 1 : 0;
        }
        return line;
    }

    // Whether the document began with an XML declaration; known from the document's start on.
    bool ReadXmlDeclaration() const noexcept { return context_->standalone != -1; }
    // Whether libxml2's size and depth limits are lifted.
    bool Huge() const noexcept { return (context_->options & XML_PARSE_HUGE) != 0; }
    // The parser's interned "prefix:local" (NUL-terminated, lives as long as the parser).
    std::string_view Qualified(const xmlChar* prefix, const xmlChar* local) const noexcept
    {
        const xmlChar* name = xmlDictQLookup(context_->dict, prefix, local);
        return name ? std::string_view(reinterpret_cast<const char*>(name)) : std::string_view();
    }

private:
    const xmlParserCtxt* context_;
};

} // namespace QVXml::LibXml

/*
 * Helpers that connect libxml2 to the QVXml streams and error codes. A read callback pulls bytes
 * from a CStream, keeps any stream exception for later, and holds the last bytes read so that an
 * error at the end of input can be told apart from malformed markup. A scoped object silences
 * libxml2's generic error output on the calling thread. The first real parser error is captured
 * and mapped to an HRESULT, parser UTF-8 is converted to UTF-16, and the byte position where
 * parsing was stopped is fixed for later queries.
 */
#include "QVXml/LibXml.h"

#include "QVXml/XmlErrors.h"

#include <libxml/parser.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>

namespace QVXml::LibXml
{

namespace
{
// The retained tail holds between kTailLength and twice that many bytes.
constexpr std::size_t kTailLength = 256;
} // namespace

int ParseOptions()
{
    // NONET forbids network fetches, and BIG_LINES keeps line numbers past 65535 exact.
    return XML_PARSE_NONET | XML_PARSE_BIG_LINES;
}

void Initialize()
{
    // call_once makes concurrent first calls run xmlInitParser once, with the others waiting for
    // it.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

int CStreamInput::Read(void* context, char* buffer, int length)
{
    auto* self = static_cast<CStreamInput*>(context);
    // Once a stream has failed, it is not read again and every later call reports an error.
    if (self->failure_)
    {
        return -1;
    }
    try
    {
        // A negative length from the parser is treated as a request for nothing.
        const std::size_t count = self->stream_->Read(buffer, static_cast<std::size_t>(std::max(length, 0)));
        self->bytesRead_ += count;
        self->atEnd_ = count == 0;
        self->tail_.append(buffer, count);
        // The tail is trimmed only once it passes 512 bytes, keeping the last 256, so erases stay
        // rare; 600 held bytes become 256.
        if (self->tail_.size() > 2 * kTailLength)
        {
            self->tail_.erase(0, self->tail_.size() - kTailLength);
        }
        return static_cast<int>(count);
    }
    catch (...)
    {
        // The exception is kept instead of thrown, because it would otherwise cross libxml2's C
        // frames; RethrowIfFailed raises it afterwards.
        self->failure_ = std::current_exception();
        return -1;
    }
}

bool CStreamInput::EndsCutShort(std::uint64_t consumed) const
{
    // The input counts as cut short only after a read has returned zero bytes.
    if (!atEnd_)
    {
        return false;
    }
    // The parser stopped with every byte read already consumed, so the input ran out under it.
    if (consumed >= bytesRead_)
    {
        return true;
    }
    const std::uint64_t left = bytesRead_ - consumed;
    // The unread rest is longer than the tail, so it cannot be inspected and is not treated as
    // truncation.
    if (left > tail_.size())
    {
        return false;
    }
    const std::string_view rest = std::string_view(tail_).substr(tail_.size() - left);
    const std::size_t first = rest.find_first_not_of(" \t\r\n");
    // The rest must be an unfinished tag: after leading whitespace it begins with '<', has no '>'
    // and holds no NUL. "  <a href" qualifies, but "<a>" does not.
    return rest.find('\0') == std::string_view::npos && first != std::string_view::npos &&
           rest[first] == '<' && rest.find('>', first) == std::string_view::npos;
}

void CStreamInput::RethrowIfFailed() const
{
    if (failure_)
    {
        std::rethrow_exception(failure_);
    }
}

namespace
{
// Takes printf-style arguments and drops them.
void DiscardGenericError(void*, const char*, ...)
{
}

// The calling thread's handler slots. libxml2 finds them through its per-thread state on every
// access; the reader swaps them around each read, so they are looked up once per thread.
struct SGenericErrorSlots
{
    xmlGenericErrorFunc* handler;
    void** context;
};

const SGenericErrorSlots& ThreadGenericErrorSlots() noexcept
{
    thread_local const SGenericErrorSlots slots{&xmlGenericError, &xmlGenericErrorContext};
    return slots;
}
} // namespace

CQuietGenericErrors::CQuietGenericErrors() noexcept
    : handler_(ThreadGenericErrorSlots().handler), context_(ThreadGenericErrorSlots().context),
      previous_(*handler_), previousContext_(*context_)
{
    // What xmlSetGenericErrorFunc does, without its per-thread lookups.
    *handler_ = &DiscardGenericError;
    *context_ = nullptr;
}

// Restores the values seen at construction, so nested scopes unwind correctly when they end in
// reverse order.
CQuietGenericErrors::~CQuietGenericErrors()
{
    *handler_ = previous_;
    *context_ = previousContext_;
}

void CParserError::Record(void* context, xmlErrorPtr error)
{
    auto* self = static_cast<CParserError*>(context);
    // Only the first error at error level or above is kept; warnings and later errors are ignored.
    if (self->set || error == nullptr || error->level < XML_ERR_ERROR)
    {
        return;
    }
    self->Set(error->code, error->message ? error->message : "");
    // The code stores int1 as the offending character number and int2 as the column.
    self->number = error->int1;
    self->line = error->line;
    self->column = error->int2;
}

void CParserError::Set(int errorCode, std::string text)
{
    // A message that ends in line breaks is stored without them.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    {
        text.pop_back();
    }
    set = true;
    code = errorCode;
    message = std::move(text);
}

namespace
{
// Errors that the parser raises when the input stops in the middle of a construct.
bool CanMeanTruncation(int code)
{
    switch (code)
    {
    case XML_ERR_DOCUMENT_END:
    case XML_ERR_TAG_NOT_FINISHED:
    case XML_ERR_LTSLASH_REQUIRED:
    case XML_ERR_LT_REQUIRED:
    case XML_ERR_GT_REQUIRED:
    case XML_ERR_SPACE_REQUIRED:
    case XML_ERR_NAME_REQUIRED:
    case XML_ERR_EQUAL_REQUIRED:
    case XML_ERR_ENTITYREF_SEMICOL_MISSING:
    case XML_ERR_STRING_NOT_STARTED:
    case XML_ERR_ATTRIBUTE_NOT_STARTED:
    case XML_ERR_ATTRIBUTE_NOT_FINISHED:
    case XML_ERR_ATTRIBUTE_WITHOUT_VALUE:
    case XML_ERR_LITERAL_NOT_FINISHED:
    case XML_ERR_COMMENT_NOT_FINISHED:
    case XML_ERR_PI_NOT_FINISHED:
    case XML_ERR_CDATA_NOT_FINISHED:
    case XML_ERR_XMLDECL_NOT_FINISHED:
    case XML_ERR_ENTITY_NOT_FINISHED:
        return true;
    default:
        return false;
    }
}
} // namespace

void CParserError::RefuseDocumentType()
{
    // XML_ERR_OK with an explicit hresult makes HResultOf return WC_E_DTDPROHIBITED before looking
    // at any code.
    Set(XML_ERR_OK, "Document type definitions are not allowed");
    hresult = WC_E_DTDPROHIBITED;
}

std::uint32_t HResultOf(const CParserError& error, bool endOfInput)
{
    // The order matters: an explicit hresult comes first, then truncation, then the per-code
    // mapping.
    if (error.hresult != 0)
    {
        return error.hresult;
    }
    // XML_ERR_GT_REQUIRED becomes MX_E_INPUTEND when the input ended, and WC_E_GREATERTHAN
    // otherwise.
    if (endOfInput && CanMeanTruncation(error.code))
    {
        return MX_E_INPUTEND;
    }
    switch (error.code)
    {
    case XML_ERR_NO_MEMORY:
        return E_OUTOFMEMORY_HR;
    case XML_ERR_DOCUMENT_END:
    case XML_ERR_DOCUMENT_EMPTY:
    case XML_ERR_EXTRA_CONTENT:
    case XML_ERR_NOT_WELL_BALANCED:
        return WC_E_SYNTAX;
    case XML_ERR_INVALID_CHAR:
        // A NUL usually means text in another encoding or a padded buffer.
        return error.number == 0 ? WC_E_SYNTAX : WC_E_XMLCHARACTER;
    case XML_ERR_INVALID_HEX_CHARREF:
    case XML_ERR_INVALID_DEC_CHARREF:
    case XML_ERR_INVALID_CHARREF:
        return WC_E_XMLCHARACTER;
    case XML_ERR_UNKNOWN_ENCODING:
    case XML_ERR_UNSUPPORTED_ENCODING:
    case XML_ERR_INVALID_ENCODING:
    case XML_ERR_ENCODING_NAME:
        return MX_E_ENCODING;
    case XML_ERR_LT_IN_ATTRIBUTE:
        return WC_E_LESSTHAN;
    case XML_ERR_GT_REQUIRED:
        return WC_E_GREATERTHAN;
    case XML_ERR_NAME_REQUIRED:
        return WC_E_NAME;
    case XML_ERR_TAG_NAME_MISMATCH:
        return WC_E_ELEMENTMATCH;
    case XML_ERR_ATTRIBUTE_REDEFINED:
        return WC_E_UNIQUEATTRIBUTE;
    case XML_ERR_UNDECLARED_ENTITY:
    case XML_WAR_UNDECLARED_ENTITY:
        return WC_E_UNDECLAREDENTITY;
    case XML_ERR_ENTITY_LOOP:
        return SC_E_MAXENTITYEXPANSION;
    case XML_NS_ERR_UNDEFINED_NAMESPACE:
        return NC_E_UNDECLAREDPREFIX;
    case XML_ERR_INTERNAL_ERROR:
        // libxml2 has no code of its own for its nesting limit.
        return error.message.starts_with("Excessive depth") ? SC_E_MAXELEMENTDEPTH : WC_E_WC;
    default:
        // XML_ERR_OK with no explicit hresult means nothing specific was reported.
        return error.code == XML_ERR_OK ? E_FAIL_HR : WC_E_WC;
    }
}

void AssignUtf16(std::u16string& target, const xmlChar* text)
{
    // A null string is assigned as empty.
    AssignUtf16(target, text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view());
}

void AssignUtf16(std::u16string& target, std::string_view utf8)
{
    const auto* text = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t length = utf8.size();
    // UTF-8 never yields more UTF-16 units than it has bytes (a 4-byte sequence gives 2), so this
    // size is an upper bound.
    target.resize(length);
    // ASCII, by far the common case, is a widening copy.
    unsigned high = 0;
    for (std::size_t i = 0; i < length; ++i)
    {
        high |= text[i];
        target[i] = text[i];
    }
    // No byte had its high bit set, so the widening copy is already the result.
    if ((high & 0x80) == 0)
    {
        return;
    }
    // libxml2 hands out well-formed UTF-8 only, so decoding needs no validation here.
    std::size_t out = 0;
    for (std::size_t i = 0; i < length;)
    {
        const unsigned lead = text[i];
        // The sequence length comes from the lead byte.
        const std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // For "é" (C3 A9), the lead gives C3 & 0x1F = 3, and the next byte makes (3 << 6) | 0x29 =
        // 0xE9.
        char32_t code = size == 1 ? lead : lead & (0x3F >> (size - 1));
        // The bound on i + k stops the decode at the end of the string.
        for (std::size_t k = 1; k < size && i + k < length; ++k)
        {
            code = (code << 6) | (text[i + k] & 0x3F);
        }
        i += size;
        // U+1F600 becomes 0xD800 + (0xF600 >> 10) = D83D and 0xDC00 + (0xF600 & 0x3FF) = DE00.
        if (code >= 0x10000)
        {
            target[out++] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            target[out++] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
        else
        {
            target[out++] = static_cast<char16_t>(code);
        }
    }
    // The string shrinks to the units actually written.
    target.resize(out);
}

void CParserPosition::Stop(xmlParserCtxtPtr parser)
{
    // Only the first stop records its position, so Consumed keeps reporting where parsing was
    // stopped and does not ask the parser again.
    if (!stoppedAt_)
    {
        stoppedAt_ = Consumed(parser);
    }
    xmlStopParser(parser);
}

std::uint64_t CParserPosition::Consumed(xmlParserCtxtPtr parser) const
{
    if (stoppedAt_)
    {
        return *stoppedAt_;
    }
    // xmlByteConsumed returns -1 on error, which is reported as 0.
    return static_cast<std::uint64_t>(std::max<long>(xmlByteConsumed(parser), 0));
}

} // namespace QVXml::LibXml

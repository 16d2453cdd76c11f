#pragma once

// Glue between libxml2 and the XML layer: one-time initialisation, the stream input callback,
// error capture and the mapping of parser errors to the layer's HRESULTs. Internal to QVXml.

#include "QVCore/IO/CStream.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlstring.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace QVXml::LibXml
{

// Parser options for every document: no network, no DTD loading, no entity substitution and the
// default size and depth limits (XML_PARSE_HUGE stays off).
int ParseOptions();

// Initialises libxml2 once per process; safe from any thread.
void Initialize();

// Keeps libxml2's diagnostics that have no parser to report to (encoding and I/O messages) off
// the host's standard error while it lives; the parser still reports the error itself. The
// thread's previous handler is restored, so a host that uses libxml2 keeps its own.
class CQuietGenericErrors
{
public:
    CQuietGenericErrors() noexcept;
    CQuietGenericErrors(const CQuietGenericErrors&) = delete;
    CQuietGenericErrors& operator=(const CQuietGenericErrors&) = delete;
    ~CQuietGenericErrors();

private:
    xmlGenericErrorFunc* handler_;
    void** context_;
    xmlGenericErrorFunc previous_;
    void* previousContext_;
};

// Feeds a CStream to libxml2 without copying the whole document. A stream failure cannot cross
// the C parser, so it is kept here and raised again once the parser has given up.
class CStreamInput
{
public:
    explicit CStreamInput(QVCore::IO::CStream& stream) : stream_(&stream) {}

    // xmlInputReadCallback: bytes read, 0 at the end, -1 on a stream failure.
    static int Read(void* context, char* buffer, int length);

    // Raises the stream's own exception if a read failed.
    void RethrowIfFailed() const;
    std::uint64_t BytesRead() const { return bytesRead_; }
    bool AtEnd() const { return atEnd_; }
    // Whether a parser that took `consumed` bytes stopped because the input ended inside the
    // document: it took everything, or what it left is the start of an unfinished tag.
    bool EndsCutShort(std::uint64_t consumed) const;

private:
    QVCore::IO::CStream* stream_;
    std::exception_ptr failure_;
    std::uint64_t bytesRead_ = 0;
    bool atEnd_ = false;
    std::string tail_; // the last bytes handed to the parser
};

// The first error the parser reported (warnings are ignored).
struct CParserError
{
    bool set = false;
    int code = 0;
    int number = 0; // the parser's extra number (a character, a depth)
    int line = 0;
    int column = 0;
    std::string message;       // UTF-8, trailing line breaks removed
    std::uint32_t hresult = 0; // set for refusals of our own, which have no libxml2 code

    // xmlStructuredErrorFunc; context is a CParserError.
    static void Record(void* context, xmlErrorPtr error);
    void Set(int errorCode, std::string text);
    // A document type definition: refused before anything in it is processed.
    void RefuseDocumentType();
};

// The HRESULT for a parser error. endOfInput tells that the parser stopped at the very end of
// the input: libxml2 then reports what is really a truncation as whatever construct was cut.
std::uint32_t HResultOf(const CParserError& error, bool endOfInput);

// UTF-8 from libxml2 (always well formed) to UTF-16, replacing the content of target.
void AssignUtf16(std::u16string& target, const xmlChar* text);
void AssignUtf16(std::u16string& target, std::string_view text);

// How far a parser has read. A stopped parser drops its input, so the position is noted as it
// stops; it tells a truncation from other errors.
class CParserPosition
{
public:
    // Notes how far the parser had read, then stops it.
    void Stop(xmlParserCtxtPtr parser);
    // Bytes consumed: as noted when stopped, otherwise the parser's own count.
    std::uint64_t Consumed(xmlParserCtxtPtr parser) const;

private:
    std::optional<std::uint64_t> stoppedAt_;
};

} // namespace QVXml::LibXml

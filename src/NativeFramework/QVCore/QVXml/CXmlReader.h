#pragma once

#include "QVCore/IO/CStream.h"
#include "QVXml/XmlConvert.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace QVXml
{

// Node types as the reader reports them.
enum EXmlNodeType : std::uint32_t
{
    XmlNodeType_None = 0,
    XmlNodeType_Element = 1,
    XmlNodeType_Attribute = 2,
    XmlNodeType_Text = 3,
    XmlNodeType_CDATA = 4,
    XmlNodeType_ProcessingInstruction = 7,
    XmlNodeType_Comment = 8,
    XmlNodeType_DocumentType = 10,
    XmlNodeType_Whitespace = 13,
    XmlNodeType_EndElement = 15,
    XmlNodeType_XmlDeclaration = 17,
};

// Read states; only the end of input is looked at.
enum EXmlReadState : std::uint32_t
{
    XmlReadState_EndOfFile = 3,
};

// Where a reader parses a large document.
enum class EXmlParseThread
{
    Caller, // on the thread that reads the nodes
    // Past the first pieces, on a thread of the reader's own that reads the stream ahead, so that
    // parsing overlaps with the caller's work on the nodes. The stream (and whatever it reads from)
    // must then not be used by anything else while the reader lives.
    Own,
};

// How a reader takes its stream in. The defaults suit every document the system reads; tests and
// fuzz targets pass small sizes so that short inputs cross pieces and reach the parsing thread.
struct SXmlReaderSettings
{
    // Bytes handed to the parser at a time (at least 4): enough to amortise each push, little
    // enough to keep the queued nodes in cache.
    std::size_t chunkSize = 64 * 1024;
    // Input parsed on the calling thread before EXmlParseThread::Own moves parsing to the reader's
    // thread: most documents (options, manifests, configuration) end before and never pay for one.
    std::uint64_t parseAheadAfter = 512 * 1024;
};

// Forward-only pull reader over a stream that the caller keeps alive. The stream is read in
// pieces as the parser needs them.
//
// Depths: an end tag is reported one level deeper than its start tag (at the depth of the
// element's content). A document type definition is refused (WC_E_DTDPROHIBITED), nothing is
// ever loaded from outside the stream, and documents nested deeper than the parser's limit or
// with oversized text are refused with CXmlException. Strings returned as pointers stay valid
// until the reader moves.
class CXmlReader
{
public:
    explicit CXmlReader(QVCore::IO::CStream& stream, EXmlParseThread parseThread = EXmlParseThread::Caller,
                        const SXmlReaderSettings& settings = {});
    CXmlReader(CXmlReader&& other) noexcept;
    CXmlReader& operator=(CXmlReader&& other) noexcept;
    ~CXmlReader();

    // The new node's type, or 0 at the end of the input.
    std::uint32_t Read();
    std::uint32_t GetNodeType() const;
    std::uint32_t GetDepth() const;
    // Local name (no prefix) of an element, attribute or processing instruction; empty otherwise.
    const char16_t* GetLocalName() const;
    // Whether GetLocalName would equal `name`, compared with the parser's own bytes.
    bool HasLocalName(std::u16string_view name) const { return IsSameName(GetLocalNameUtf8(), name); }
    // The local name as the parser holds it (UTF-8), for comparisons that need no conversion;
    // empty where GetLocalName is. Valid until the reader moves.
    std::string_view GetLocalNameUtf8() const;
    // Whether a UTF-8 name equals a UTF-16 one; an ASCII name, the usual case, is not converted.
    static bool IsSameName(std::string_view utf8, std::u16string_view name)
    {
        if (utf8.size() < name.size())
        {
            return false; // a UTF-16 unit never takes less than one byte
        }
        for (std::size_t i = 0; i < name.size(); ++i)
        {
            if (name[i] >= 0x80)
            {
                return IsSameConvertedName(utf8, name);
            }
            if (static_cast<unsigned char>(utf8[i]) != name[i])
            {
                return false;
            }
        }
        return utf8.size() == name.size();
    }
    // Text of a text, whitespace, comment or attribute node; empty for elements.
    const char16_t* GetValue() const;
    // GetValue as the parser holds it (UTF-8), for values that need no conversion to be read.
    // Valid until the reader moves.
    std::string_view GetValueUtf8() const;
    bool IsEmptyElement() const;

    // Passes over declarations, comments, processing instructions and whitespace; returns the
    // type of the content node reached (element, text, CDATA, end tag) or 0 at the end.
    std::uint32_t MoveToContent();
    // Moves past the current element's subtree (or one node when not on an element with content).
    void Skip();
    // Moves to the first child element of the current element; false (not moved, or left on the
    // end tag) when there is none.
    bool ReadToDescendant();

    // The named attribute (no namespace) of the current element, converted; leaves the reader
    // on the attribute. An absent attribute raises CXmlException with HRESULT 1.
    template <class T>
    T GetAttributeAs(const char16_t* name)
    {
        return XmlConvert::To<T>(MoveToAttributeValue(name, false));
    }
    // As GetAttributeAs, but an absent attribute returns false and leaves out untouched.
    template <class T>
    bool TryGetAttributeAs(const char16_t* name, T& out)
    {
        const char16_t* value = MoveToAttributeValue(name, true);
        if (value == nullptr)
        {
            return false;
        }
        out = XmlConvert::To<T>(value);
        return true;
    }

    // Line and column of the current node, or of the parse error once one was reported; 0 when
    // unknown. The line is the node's own; the column is the parser's, which may stand further
    // on than the node. Never throws.
    std::uint32_t GetLineNumber() const noexcept;
    std::uint32_t GetLinePosition() const noexcept;

    // Attribute navigation for CXmlAttributeRange: true when moved, false when there is no
    // (further) attribute.
    bool MoveToFirstAttribute();
    bool MoveToNextAttribute();
    void MoveToElement();

private:
    static bool IsSameConvertedName(std::string_view utf8, std::u16string_view name);
    // The value of the named attribute, or nullptr when absent and absentIsFalse.
    const char16_t* MoveToAttributeValue(const char16_t* name, bool absentIsFalse);

    class impl;
    std::unique_ptr<impl> impl_;
};

} // namespace QVXml

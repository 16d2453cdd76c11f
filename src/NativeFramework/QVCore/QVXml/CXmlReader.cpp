/*
 * Implements a forward-only pull reader over a stream on top of a libxml2 push parser. impl reads
 * the first bytes, starts a CPushParser, and serves nodes from its queue by index, pushing more of
 * the stream only when the index outruns the nodes ready. Once enough input has been read and the
 * caller allowed it, a CParseAhead takes over and nodes arrive in batches. Attribute moves only
 * change the attribute index, and name and value are converted lazily, cached until the next move.
 * A parse fault refuses the reader for good.
 */
#include "QVXml/CXmlReader.h"

#include "QVCore/CString.h"
#include "QVXml/CXmlException.h"
#include "QVXml/LibXml.h"
#include "QVXml/XmlArguments.h"
#include "QVXml/XmlErrors.h"
#include "QVXml/XmlParseAhead.h"
#include "QVXml/XmlPushParser.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <string>

namespace QVXml
{

namespace
{
// Raised when a required attribute is absent; it is kept apart from the parser's HRESULTs.
constexpr std::uint32_t kAttributeNotFound = 1;
// libxml2 guesses the encoding from the first four bytes, which the first piece holds.
constexpr std::size_t kHeadSize = 4;

using SNode = LibXml::CPushParser::SNode;

} // namespace

class CXmlReader::impl
{
public:
    impl(QVCore::IO::CStream& stream, EXmlParseThread parseThread, const SXmlReaderSettings& settings)
        : input_(stream),
          // The parser takes a piece's length as an int.
          buffer_(std::clamp<std::size_t>(settings.chunkSize, kHeadSize, INT_MAX)), parseThread_(parseThread),
          parseAheadAfter_(settings.parseAheadAfter)
    {
        LibXml::Initialize();
        LibXml::CQuietGenericErrors quiet;
        std::size_t head = 0;
        // A read may return fewer bytes than asked for, so reading repeats until four bytes are in
        // or the stream ends. A stream giving 1 byte and then 3 fills the head in two calls.
        while (head < kHeadSize)
        {
            const int count = LibXml::CStreamInput::Read(&input_, buffer_.data() + head,
                                                         static_cast<int>(kHeadSize - head));
            // A negative count first lets the input rethrow its failure; if that does not throw,
            // the negative count ends the loop just as zero does.
            if (count < 0)
            {
                input_.RethrowIfFailed();
            }
            if (count <= 0)
            {
                break;
            }
            head += static_cast<std::size_t>(count);
        }
        if (head == 0)
        {
            // parser_ and queue_ stay null, so NextHere returns false on the first Read.
            return; // an empty stream is an empty sequence of nodes
        }
        // The parser starts with only the head, and the rest is pushed as Read needs it. error_ is
        // shared with the parser, so faults land where Refuse looks.
        parser_ = std::make_unique<LibXml::CPushParser>(std::span<const char>(buffer_.data(), head), error_);
        queue_ = &parser_->Queue();
    }

    std::uint32_t Read()
    {
        // Read drops the attribute position and caches first, so it moves on from the element even
        // when the reader stands on one of its attributes.
        Moved();
        if (ended_)
        {
            return XmlNodeType_None;
        }
        // index_ advances only after the first Read, so the first call serves node 0.
        if (started_)
        {
            ++index_;
        }
        started_ = true;
        const bool more = ahead_ ? NextAhead() : NextHere();
        if (!more)
        {
            // ended_ is sticky: every later Read returns None without touching the parser.
            ended_ = true;
            node_ = nullptr;
            return XmlNodeType_None;
        }
        // node_ points into whichever queue serves nodes, the parser's own or the current batch.
        node_ = &queue_->nodes[index_];
        return NodeType();
    }

    std::uint32_t NodeType() const
    {
        if (node_ == nullptr)
        {
            return XmlNodeType_None;
        }
        if (attribute_ != kNoAttribute)
        {
            return XmlNodeType_Attribute;
        }
        // Blank text nodes are reported as whitespace rather than text.
        if (node_->type == XmlNodeType_Text && node_->blank)
        {
            return XmlNodeType_Whitespace;
        }
        return node_->type;
    }

    std::uint32_t Depth() const
    {
        if (node_ == nullptr)
        {
            return 0;
        }
        // An attribute sits one level below its element: an element at depth 2 has attributes at
        // depth 3.
        return node_->depth + (attribute_ != kNoAttribute ? 1 : 0);
    }

    const char16_t* LocalName() const
    {
        // The conversion runs once per position; Moved clears the flag, so repeated calls return
        // the same pointer until the reader moves.
        if (!nameValid_)
        {
            LibXml::AssignUtf16(name_, LocalNameUtf8());
            nameValid_ = true;
        }
        return name_.c_str();
    }

    std::string_view LocalNameUtf8() const
    {
        if (node_ == nullptr)
        {
            return {};
        }
        if (attribute_ != kNoAttribute)
        {
            // Attributes of all nodes share one table in the queue, and attribute_ indexes it
            // directly.
            return queue_->attributes[attribute_].localName;
        }
        return node_->name;
    }

    std::string_view ValueUtf8() const
    {
        if (attribute_ != kNoAttribute)
        {
            return queue_->Text(queue_->attributes[attribute_].value);
        }
        return node_ != nullptr ? queue_->Text(node_->value) : std::string_view();
    }

    const char16_t* Value() const
    {
        if (!valueValid_)
        {
            LibXml::AssignUtf16(value_, ValueUtf8());
            valueValid_ = true;
        }
        return value_.c_str();
    }

    bool IsEmptyElement() const
    {
        // Only the element itself can be empty, as in <a/>; standing on one of its attributes
        // gives false.
        return node_ != nullptr && attribute_ == kNoAttribute && node_->type == XmlNodeType_Element &&
               node_->empty;
    }

    bool AtEnd() const { return ended_; }

    bool MoveToFirstAttribute()
    {
        // With no element or no attributes the reader stays where it was.
        if (!OnElement() || node_->attributeCount == 0)
        {
            return false;
        }
        MoveToAttributeAt(node_->firstAttribute);
        return true;
    }

    bool MoveToNextAttribute()
    {
        if (attribute_ == kNoAttribute)
        {
            // From the element, the next attribute is the first one.
            return MoveToFirstAttribute();
        }
        // An element's attributes are a contiguous run: firstAttribute 5 with count 3 gives
        // indexes 5 to 7, so a move from 7 fails and the reader stays on 7.
        if (attribute_ + 1 >= node_->firstAttribute + node_->attributeCount)
        {
            return false;
        }
        MoveToAttributeAt(attribute_ + 1);
        return true;
    }

    void MoveToElement()
    {
        if (attribute_ != kNoAttribute)
        {
            // Going through MoveToAttributeAt also drops the cached name and value of the
            // attribute.
            MoveToAttributeAt(kNoAttribute);
        }
    }

    // Finds an attribute of the current element by its qualified name: true when moved.
    bool MoveToAttribute(std::u16string_view name)
    {
        // node_ stays the element while an attribute is current, so the search also works from
        // another attribute.
        if (!OnElement())
        {
            return false;
        }
        const std::size_t end = node_->firstAttribute + node_->attributeCount;
        for (std::size_t i = node_->firstAttribute; i < end; ++i)
        {
            // The qualified name is matched, prefix included, and the first match wins. When
            // nothing matches, the position is unchanged.
            if (IsSameName(queue_->attributes[i].qualifiedName, name))
            {
                MoveToAttributeAt(i);
                return true;
            }
        }
        return false;
    }

    std::uint32_t LineNumber() const noexcept
    {
        // Once the reader is refused, line and column come from the error, with negative values
        // clamped to 0.
        if (refusal_)
        {
            return static_cast<std::uint32_t>(std::max(error_.line, 0));
        }
        if (node_ == nullptr)
        {
            return 0;
        }
        // An attribute line of 0 is treated as absent, and the element's line is used instead.
        if (attribute_ != kNoAttribute && queue_->attributes[attribute_].line != 0)
        {
            return queue_->attributes[attribute_].line;
        }
        return node_->line;
    }

    std::uint32_t LinePosition() const noexcept
    {
        if (refusal_)
        {
            return static_cast<std::uint32_t>(std::max(error_.column, 0));
        }
        // While parsing ahead the column comes from the batch being served; otherwise it comes
        // from the parser.
        if (ahead_)
        {
            return queue_->column;
        }
        return parser_ ? parser_->Column() : 0;
    }

    // The code the document was refused with, once it was; the node the reader still stands on
    // is then the last one parsed before the fault, which nothing should be read from.
    std::optional<std::uint32_t> Refusal() const { return refusal_; }

private:
    // SIZE_MAX can never be a real table index, so it marks the element itself.
    static constexpr std::size_t kNoAttribute = SIZE_MAX;

    // Stops reading for good. cutShort: the input ended inside the document.
    [[noreturn]] void Refuse(const char16_t* function, bool cutShort)
    {
        // The refusal is stored before anything is thrown, so later calls such as LineNumber and
        // MoveToAttributeValue see it even when the input's own failure is what gets thrown. A
        // refusal with no recorded error gets E_FAIL_HR.
        refusal_ = error_.set ? LibXml::HResultOf(error_, cutShort) : E_FAIL_HR;
        input_.RethrowIfFailed();
        if (!error_.set)
        {
            throw CXmlException(*refusal_, std::nullopt, QV_SITE(function));
        }
        // WC_E_SYNTAX gets a fixed message in place of the parser's own wording.
        if (*refusal_ == WC_E_SYNTAX)
        {
            throw CXmlException(*refusal_, u"Possible null character in stream", QV_SITE(function));
        }
        throw CXmlException(*refusal_, QVCore::CString::FromUtf8Lenient(error_.message), QV_SITE(function));
    }

    // Parses on this thread until node index_ is complete; false at the end of the document.
    bool NextHere()
    {
        while (parser_ && index_ >= parser_->Ready())
        {
            // The parser is asked about the wanted index. The cut-short flag comes from the input,
            // judged by how many bytes the parser consumed.
            if (parser_->ErrorReached(index_))
            {
                Refuse(u"QVXml::CXmlReader::Read", input_.EndsCutShort(parser_->BytesConsumed()));
            }
            if (parser_->Finished())
            {
                break;
            }
            // Compact returns the new number of the wanted node, so index_ must be replaced before
            // more nodes are queued.
            index_ = parser_->Compact(index_);
            // Parsing ahead starts only when the caller chose its own thread and at least
            // parseAheadAfter_ bytes were read. A document shorter than that threshold is parsed
            // wholly on the calling thread.
            if (parseThread_ == EXmlParseThread::Own && input_.BytesRead() >= parseAheadAfter_)
            {
                // Nothing the reader reports refers to the parser's queue any more.
                ahead_ = std::make_unique<LibXml::CParseAhead>(*parser_, input_, buffer_);
                // ahead_ is now set, so every later Read goes through NextAhead.
                return NextAhead();
            }
            Push();
        }
        // True only when a parser exists and the wanted node is ready; an empty stream gives
        // false.
        return parser_ && index_ < parser_->Ready();
    }

    // Takes batches from the parsing thread until node index_ is in hand; false at the end.
    bool NextAhead()
    {
        // A batch is used up once index_ passes its node count, and then its end reason decides
        // what follows.
        while (batch_ == nullptr || index_ >= batch_->nodes.size())
        {
            if (batch_ != nullptr)
            {
                switch (batch_->end)
                {
                case LibXml::CParseAhead::EEnd::Finished:
                    return false;
                case LibXml::CParseAhead::EEnd::Refused:
                    // Refuse never returns, so this case cannot fall through into Failed.
                    Refuse(u"QVXml::CXmlReader::Read", batch_->cutShort);
                case LibXml::CParseAhead::EEnd::Failed:
                    // A failure from the parsing thread is rethrown unchanged.
                    std::rethrow_exception(batch_->failure);
                case LibXml::CParseAhead::EEnd::None:
                    break;
                }
            }
            // Nodes are served from the start of each new batch, so queue_ and index_ are reset
            // with it.
            batch_ = &ahead_->Next();
            queue_ = batch_;
            index_ = 0;
        }
        return true;
    }

    // Hands the parser the next piece of the stream, or tells it the stream ended.
    void Push()
    {
        LibXml::CQuietGenericErrors quiet;
        const int count =
            LibXml::CStreamInput::Read(&input_, buffer_.data(), static_cast<int>(buffer_.size()));
        if (count < 0)
        {
            input_.RethrowIfFailed();
        }
        // A count of zero or less pushes an empty piece marked final, which tells the parser the
        // stream ended.
        parser_->Push(std::span<const char>(buffer_.data(), static_cast<std::size_t>(std::max(count, 0))),
                      count <= 0);
    }

    bool OnElement() const { return node_ != nullptr && node_->type == XmlNodeType_Element; }

    void MoveToAttributeAt(std::size_t index)
    {
        Moved();
        attribute_ = index;
    }

    void Moved()
    {
        // Any move clears the attribute and both caches, so stale name or value strings are never
        // returned.
        attribute_ = kNoAttribute;
        nameValid_ = false;
        valueValid_ = false;
    }

    LibXml::CStreamInput input_;
    LibXml::CParserError error_;
    std::vector<char> buffer_;
    EXmlParseThread parseThread_;
    std::uint64_t parseAheadAfter_;
    std::unique_ptr<LibXml::CPushParser> parser_;            // none for an empty stream
    const LibXml::CPushParser::SNodeQueue* queue_ = nullptr; // where the nodes are served from
    const LibXml::CParseAhead::SBatch* batch_ = nullptr;     // the batch served, once parsing ahead
    std::size_t index_ = 0;                                  // of the current node in the parser's queue
    const SNode* node_ = nullptr;          // the current node; none before the first and at the end
    std::size_t attribute_ = kNoAttribute; // the attribute the reader stands on
    // Tells the first Read, which serves node 0, from later ones, which advance.
    bool started_ = false;
    bool ended_ = false;
    // Set once the reader was refused, to the code it was refused with: positions are the error's.
    std::optional<std::uint32_t> refusal_;
    mutable bool nameValid_ = false;
    mutable bool valueValid_ = false;
    mutable std::u16string name_;
    mutable std::u16string value_;
    // Declared last: stopped before anything it uses is destroyed.
    std::unique_ptr<LibXml::CParseAhead> ahead_;
};

// impl reads the head at once, so stream failures on the first bytes raise from the constructor.
CXmlReader::CXmlReader(QVCore::IO::CStream& stream, EXmlParseThread parseThread,
                       const SXmlReaderSettings& settings)
    : impl_(std::make_unique<impl>(stream, parseThread, settings))
{
}
CXmlReader::CXmlReader(CXmlReader&& other) noexcept = default;
CXmlReader& CXmlReader::operator=(CXmlReader&& other) noexcept = default;
CXmlReader::~CXmlReader() = default;

std::uint32_t CXmlReader::Read()
{
    return impl_->Read();
}

std::uint32_t CXmlReader::GetNodeType() const
{
    return impl_->NodeType();
}

std::uint32_t CXmlReader::GetDepth() const
{
    return impl_->Depth();
}

const char16_t* CXmlReader::GetLocalName() const
{
    return impl_->LocalName();
}

const char16_t* CXmlReader::GetValue() const
{
    return impl_->Value();
}

std::string_view CXmlReader::GetValueUtf8() const
{
    return impl_->ValueUtf8();
}

std::string_view CXmlReader::GetLocalNameUtf8() const
{
    return impl_->LocalNameUtf8();
}

bool CXmlReader::IsSameConvertedName(std::string_view utf8, std::u16string_view name)
{
    // The UTF-16 name is converted once to multibyte and compared with the stored bytes.
    return utf8 == QVCore::CString::ToMultiByte(name);
}

bool CXmlReader::IsEmptyElement() const
{
    return impl_->IsEmptyElement();
}

std::uint32_t CXmlReader::MoveToContent()
{
    // From an attribute the reader returns to its element first, so the element is what gets
    // reported.
    if (GetNodeType() == XmlNodeType_Attribute)
    {
        MoveToElement();
    }
    for (;;)
    {
        const std::uint32_t type = GetNodeType();
        switch (type)
        {
        case XmlNodeType_Element:
        case XmlNodeType_Text:
        case XmlNodeType_CDATA:
        case XmlNodeType_EndElement:
            return type;
        // None before the first Read is not the end, so reading goes on; None once ended stops.
        case XmlNodeType_None:
            if (impl_->AtEnd())
            {
                return XmlNodeType_None;
            }
            break;
        default:
            break;
        }
        // Every other type, such as whitespace, is read past.
        if (Read() == XmlNodeType_None)
        {
            return XmlNodeType_None;
        }
    }
}

void CXmlReader::Skip()
{
    if (GetNodeType() == XmlNodeType_Attribute)
    {
        MoveToElement();
    }
    // Non-elements and empty elements are skipped with a single Read.
    if (GetNodeType() != XmlNodeType_Element || IsEmptyElement())
    {
        Read();
        return;
    }
    // The closing tag is sought as an EndElement one level deeper with the same local name: an
    // element at depth 2 is closed by an EndElement reported at depth 3.
    const std::uint32_t endDepth = GetDepth() + 1;
    // Copied, because later Reads move the node the view refers to.
    const std::string name(GetLocalNameUtf8());
    try
    {
        while (Read() != XmlNodeType_None)
        {
            if (GetNodeType() == XmlNodeType_EndElement && GetDepth() == endDepth &&
                name == GetLocalNameUtf8())
            {
                // Steps past the end tag, so the reader lands on the node after the skipped
                // element.
                Read();
                return;
            }
        }
    }
    catch (const CXmlException& e)
    {
        // The parser words a truncation after whatever construct it cut; the skip reports it as
        // its own unexpected end. Other refusals keep the parser's account.
        if (e.GetCode() != MX_E_INPUTEND)
        {
            // Refusals other than a truncation keep the parser's own code and message.
            throw;
        }
    }
    // Reached when the document ends before the end tag, or after a truncation refusal; both raise
    // MX_E_INPUTEND under Skip's site.
    throw CXmlException(MX_E_INPUTEND, std::nullopt, QV_SITE(u"QVXml::CXmlReader::Skip"));
}

bool CXmlReader::ReadToDescendant()
{
    // Returns false without moving for non-elements and empty elements.
    if (GetNodeType() != XmlNodeType_Element || IsEmptyElement())
    {
        return false;
    }
    const std::uint32_t depth = GetDepth();
    // Copied for the exception message, since later Reads replace the reader's cached name.
    const std::u16string name = GetLocalName();
    for (;;)
    {
        const std::uint32_t type = Read();
        if (type == XmlNodeType_None)
        {
            throw CXmlException(MX_E_INPUTEND, name, QV_SITE(u"QVXml::CXmlReader::ReadToDescendant"));
        }
        if (type == XmlNodeType_EndElement)
        {
            // An end tag met before any child element means there is no descendant; the reader
            // stays on that end tag.
            return false;
        }
        if (type == XmlNodeType_Element)
        {
            // Text and other nodes are passed over, so <a>text<b/></a> stops on b and returns
            // true.
            if (GetDepth() == depth + 1)
            {
                return true;
            }
            // An element at any other depth raises WC_E_SYNTAX carrying the starting element's
            // name.
            throw CXmlException(WC_E_SYNTAX, name, QV_SITE(u"QVXml::CXmlReader::ReadToDescendant"));
        }
    }
}

const char16_t* CXmlReader::MoveToAttributeValue(const char16_t* name, bool absentIsFalse)
{
    // absentIsFalse selects the Try variant, and its function name goes into every raise site
    // below.
    const char16_t* function =
        absentIsFalse ? u"QVXml::CXmlReader::TryGetAttributeAs" : u"QVXml::CXmlReader::GetAttributeAs";
    ThrowIfNullOrEmpty(name, u"name", function);
    // A refused reader raises its stored code; only the Try variant adds a message naming the
    // attribute.
    if (const auto refusal = impl_->Refusal())
    {
        throw CXmlException(*refusal,
                            absentIsFalse ? std::optional<std::u16string>(QVCore::CString::Format(
                                                u"Could not get attribute '%s'", name))
                                          : std::nullopt,
                            QV_SITE(function));
    }
    // On success the reader stands on the attribute; on failure its position is unchanged.
    if (!impl_->MoveToAttribute(name))
    {
        if (absentIsFalse)
        {
            return nullptr;
        }
        throw CXmlException(kAttributeNotFound, QVCore::CString::Format(u"Attribute '%s' not found", name),
                            QV_SITE(function));
    }
    // The returned pointer is the reader's cache, and the next move invalidates it.
    return impl_->Value();
}

std::uint32_t CXmlReader::GetLineNumber() const noexcept
{
    // impl_ is null after a move, so the noexcept getters report 0 rather than dereference it.
    return impl_ ? impl_->LineNumber() : 0;
}

std::uint32_t CXmlReader::GetLinePosition() const noexcept
{
    return impl_ ? impl_->LinePosition() : 0;
}

bool CXmlReader::MoveToFirstAttribute()
{
    return impl_->MoveToFirstAttribute();
}

bool CXmlReader::MoveToNextAttribute()
{
    return impl_->MoveToNextAttribute();
}

void CXmlReader::MoveToElement()
{
    impl_->MoveToElement();
}

} // namespace QVXml

#include "QVXml/CXmlReader.h"

#include "QVCore/CString.h"
#include "QVXml/CXmlException.h"
#include "QVXml/LibXml.h"
#include "QVXml/XmlArguments.h"
#include "QVXml/XmlErrors.h"
#include "QVXml/XmlPushParser.h"

#include <string>

namespace QVXml
{

namespace
{
constexpr std::uint32_t kAttributeNotFound = 1;
// Bytes handed to the parser at a time: enough to amortise each push, little enough to keep the
// queued nodes in cache.
constexpr std::size_t kChunkSize = 64 * 1024;
// libxml2 guesses the encoding from the first four bytes.
constexpr std::size_t kHeadSize = 4;

using SNode = LibXml::CPushParser::SNode;

} // namespace

class CXmlReader::impl
{
public:
    explicit impl(QVCore::IO::CStream& stream) : input_(stream), buffer_(kChunkSize)
    {
        LibXml::Initialize();
        LibXml::CQuietGenericErrors quiet;
        std::size_t head = 0;
        while (head < kHeadSize)
        {
            const int count = LibXml::CStreamInput::Read(&input_, buffer_.data() + head,
                                                         static_cast<int>(kHeadSize - head));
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
            return; // an empty stream is an empty sequence of nodes
        }
        parser_ = std::make_unique<LibXml::CPushParser>(std::span<const char>(buffer_.data(), head), error_);
    }

    std::uint32_t Read()
    {
        Moved();
        if (ended_)
        {
            return XmlNodeType_None;
        }
        if (started_)
        {
            ++index_;
        }
        started_ = true;
        while (parser_ && index_ >= parser_->Ready())
        {
            if (parser_->ErrorReached(index_))
            {
                errorReached_ = true;
                ThrowParseError(u"QVXml::CXmlReader::Read");
            }
            if (parser_->Finished())
            {
                break;
            }
            index_ = parser_->Compact(index_);
            Push();
        }
        if (!parser_ || index_ >= parser_->Ready())
        {
            ended_ = true;
            node_ = nullptr;
            return XmlNodeType_None;
        }
        node_ = &parser_->Node(index_);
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
        return node_->depth + (attribute_ != kNoAttribute ? 1 : 0);
    }

    const char16_t* LocalName() const
    {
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
            return parser_->Text(parser_->Attribute(attribute_).localName);
        }
        return parser_->Text(node_->name);
    }

    const char16_t* Value() const
    {
        if (!valueValid_)
        {
            std::string_view value;
            if (attribute_ != kNoAttribute)
            {
                value = parser_->Text(parser_->Attribute(attribute_).value);
            }
            else if (node_ != nullptr)
            {
                value = parser_->Text(node_->value);
            }
            LibXml::AssignUtf16(value_, value);
            valueValid_ = true;
        }
        return value_.c_str();
    }

    bool IsEmptyElement() const
    {
        return node_ != nullptr && attribute_ == kNoAttribute && node_->type == XmlNodeType_Element &&
               node_->empty;
    }

    bool AtEnd() const { return ended_; }

    bool MoveToFirstAttribute()
    {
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
            return MoveToFirstAttribute();
        }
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
            MoveToAttributeAt(kNoAttribute);
        }
    }

    // Finds an attribute of the current element by its qualified name: true when moved.
    bool MoveToAttribute(std::string_view name)
    {
        if (!OnElement())
        {
            return false;
        }
        const std::size_t end = node_->firstAttribute + node_->attributeCount;
        for (std::size_t i = node_->firstAttribute; i < end; ++i)
        {
            if (parser_->Text(parser_->Attribute(i).qualifiedName) == name)
            {
                MoveToAttributeAt(i);
                return true;
            }
        }
        return false;
    }

    std::uint32_t LineNumber() const noexcept
    {
        if (errorReached_)
        {
            return static_cast<std::uint32_t>(std::max(error_.line, 0));
        }
        if (node_ == nullptr)
        {
            return 0;
        }
        if (attribute_ != kNoAttribute && parser_->Attribute(attribute_).line != 0)
        {
            return parser_->Attribute(attribute_).line;
        }
        return node_->line;
    }

    std::uint32_t LinePosition() const noexcept
    {
        if (errorReached_)
        {
            return static_cast<std::uint32_t>(std::max(error_.column, 0));
        }
        return parser_ ? parser_->Column() : 0;
    }

    [[noreturn]] void ThrowParseError(const char16_t* function) const
    {
        input_.RethrowIfFailed();
        if (!error_.set)
        {
            throw CXmlException(E_FAIL_HR, std::nullopt, QV_SITE(function));
        }
        const std::uint64_t consumed = parser_ ? parser_->BytesConsumed() : 0;
        const std::uint32_t hr = LibXml::HResultOf(error_, input_.EndsCutShort(consumed));
        if (hr == WC_E_SYNTAX)
        {
            throw CXmlException(hr, u"Possible null character in stream", QV_SITE(function));
        }
        throw CXmlException(hr, QVCore::CString::FromUtf8Lenient(error_.message), QV_SITE(function));
    }

private:
    static constexpr std::size_t kNoAttribute = SIZE_MAX;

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
        attribute_ = kNoAttribute;
        nameValid_ = false;
        valueValid_ = false;
    }

    LibXml::CStreamInput input_;
    LibXml::CParserError error_;
    std::vector<char> buffer_;
    std::unique_ptr<LibXml::CPushParser> parser_; // none for an empty stream
    std::size_t index_ = 0;                       // of the current node in the parser's queue
    const SNode* node_ = nullptr;                 // the current node; none before the first and at the end
    std::size_t attribute_ = kNoAttribute;        // the attribute the reader stands on
    bool started_ = false;
    bool ended_ = false;
    bool errorReached_ = false; // the reader was refused: positions are the error's
    mutable bool nameValid_ = false;
    mutable bool valueValid_ = false;
    mutable std::u16string name_;
    mutable std::u16string value_;
};

CXmlReader::CXmlReader(QVCore::IO::CStream& stream) : impl_(std::make_unique<impl>(stream))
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

std::string_view CXmlReader::GetLocalNameUtf8() const
{
    return impl_->LocalNameUtf8();
}

bool CXmlReader::IsSameName(std::string_view utf8, std::u16string_view name)
{
    if (utf8.size() < name.size())
    {
        return false; // a UTF-16 unit never takes less than one byte
    }
    for (std::size_t i = 0; i < name.size(); ++i)
    {
        if (name[i] >= 0x80)
        {
            return utf8 == QVCore::CString::ToMultiByte(name);
        }
        if (static_cast<unsigned char>(utf8[i]) != name[i])
        {
            return false;
        }
    }
    return utf8.size() == name.size();
}

bool CXmlReader::IsEmptyElement() const
{
    return impl_->IsEmptyElement();
}

std::uint32_t CXmlReader::MoveToContent()
{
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
        case XmlNodeType_None:
            if (impl_->AtEnd())
            {
                return XmlNodeType_None;
            }
            break;
        default:
            break;
        }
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
    if (GetNodeType() != XmlNodeType_Element || IsEmptyElement())
    {
        Read();
        return;
    }
    const std::uint32_t endDepth = GetDepth() + 1;
    const std::string name(GetLocalNameUtf8());
    try
    {
        while (Read() != XmlNodeType_None)
        {
            if (GetNodeType() == XmlNodeType_EndElement && GetDepth() == endDepth &&
                name == GetLocalNameUtf8())
            {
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
            throw;
        }
    }
    throw CXmlException(MX_E_INPUTEND, std::nullopt, QV_SITE(u"QVXml::CXmlReader::Skip"));
}

bool CXmlReader::ReadToDescendant()
{
    if (GetNodeType() != XmlNodeType_Element || IsEmptyElement())
    {
        return false;
    }
    const std::uint32_t depth = GetDepth();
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
            return false;
        }
        if (type == XmlNodeType_Element)
        {
            if (GetDepth() == depth + 1)
            {
                return true;
            }
            throw CXmlException(WC_E_SYNTAX, name, QV_SITE(u"QVXml::CXmlReader::ReadToDescendant"));
        }
    }
}

const char16_t* CXmlReader::MoveToAttributeValue(const char16_t* name, bool absentIsFalse)
{
    const char16_t* function =
        absentIsFalse ? u"QVXml::CXmlReader::TryGetAttributeAs" : u"QVXml::CXmlReader::GetAttributeAs";
    ThrowIfNullOrEmpty(name, u"name", function);
    if (!impl_->MoveToAttribute(QVCore::CString::ToMultiByte(name)))
    {
        if (absentIsFalse)
        {
            return nullptr;
        }
        throw CXmlException(kAttributeNotFound, QVCore::CString::Format(u"Attribute '%s' not found", name),
                            QV_SITE(function));
    }
    return impl_->Value();
}

std::uint32_t CXmlReader::GetLineNumber() const noexcept
{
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

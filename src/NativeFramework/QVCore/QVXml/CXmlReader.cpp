#include "QVXml/CXmlReader.h"

#include "QVCore/CString.h"
#include "QVXml/CXmlException.h"
#include "QVXml/LibXml.h"
#include "QVXml/XmlArguments.h"
#include "QVXml/XmlErrors.h"

#include <libxml/xmlreader.h>

#include <string>

namespace QVXml
{

namespace
{
constexpr std::uint32_t kAttributeNotFound = 1;

using EKind = LibXml::CNodePositions::EKind;

EKind KindOf(std::uint32_t type)
{
    switch (type)
    {
    case XmlNodeType_Element:
        return EKind::StartTag;
    case XmlNodeType_EndElement:
        return EKind::EndTag;
    case XmlNodeType_CDATA:
        return EKind::CData;
    case XmlNodeType_Comment:
        return EKind::Comment;
    case XmlNodeType_ProcessingInstruction:
        return EKind::ProcessingInstruction;
    case XmlNodeType_DocumentType:
        return EKind::DocumentType;
    case XmlNodeType_XmlDeclaration:
        return EKind::Declaration;
    default:
        return EKind::Text;
    }
}

struct CReaderDeleter
{
    void operator()(xmlTextReaderPtr reader) const { xmlFreeTextReader(reader); }
};

} // namespace

class CXmlReader::impl
{
public:
    explicit impl(QVCore::IO::CStream& stream) : input_(stream)
    {
        LibXml::Initialize();
        LibXml::CQuietGenericErrors quiet;
        input_.Observe(&positions_);
        reader_.reset(xmlReaderForIO(&LibXml::CStreamInput::Read, nullptr, &input_, nullptr, nullptr,
                                     LibXml::ParseOptions()));
        if (!reader_)
        {
            input_.RethrowIfFailed();
            throw CXmlException(E_OUTOFMEMORY_HR, std::nullopt, QV_SITE(u"QVXml::CXmlReader::CXmlReader"));
        }
        xmlTextReaderSetStructuredErrorHandler(reader_.get(), &LibXml::CParserError::Record, &error_);
    }

    std::uint32_t Read()
    {
        Moved();
        node_ = nullptr;
        line_ = 0;
        if (declaration_)
        {
            // The declaration was reported in front of the node libxml2 had already reached.
            declaration_ = false;
            return Landed();
        }
        const int result = [this]
        {
            LibXml::CQuietGenericErrors quiet;
            return xmlTextReaderRead(reader_.get());
        }();
        if (error_.set || result < 0)
        {
            if (error_.code == XML_ERR_DOCUMENT_END && input_.BytesRead() == 0 && input_.AtEnd())
            {
                return XmlNodeType_None; // an empty stream is an empty sequence of nodes
            }
            // libxml2 goes on after some errors (namespaces, oversized text) and parses ahead of the
            // node it reports; either way the document is refused as soon as an error is known.
            ThrowParseError(u"QVXml::CXmlReader::Read");
        }
        if (result == 1)
        {
            if (!started_)
            {
                started_ = true;
                // libxml2 keeps no node for the declaration; -1 means the document has none. (The
                // document is reached through the node: asking the reader for it would make the
                // reader keep the whole tree.)
                const xmlNodePtr first = xmlTextReaderCurrentNode(reader_.get());
                declaration_ = first != nullptr && first->doc != nullptr && first->doc->standalone != -1;
                if (declaration_)
                {
                    line_ = positions_.Take(EKind::Declaration);
                    return XmlNodeType_XmlDeclaration;
                }
            }
            return Landed();
        }
        return XmlNodeType_None;
    }

    std::uint32_t NodeType() const
    {
        if (declaration_)
        {
            return XmlNodeType_XmlDeclaration;
        }
        if (!typeValid_)
        {
            const int type = xmlTextReaderNodeType(reader_.get());
            if (type < 0)
            {
                ThrowParseError(u"QVXml::CXmlReader::GetNodeType");
            }
            // Blank text outside xml:space="default" is "significant" to libxml2; it is whitespace here.
            type_ = type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE ? XmlNodeType_Whitespace
                                                                   : static_cast<std::uint32_t>(type);
            typeValid_ = true;
        }
        return type_;
    }

    std::uint32_t Depth() const
    {
        if (declaration_)
        {
            return 0;
        }
        const int depth = xmlTextReaderDepth(reader_.get());
        if (depth < 0)
        {
            ThrowParseError(u"QVXml::CXmlReader::GetDepth");
        }
        return static_cast<std::uint32_t>(depth) + (NodeType() == XmlNodeType_EndElement ? 1 : 0);
    }

    const char16_t* LocalName() const
    {
        if (!nameValid_)
        {
            switch (NodeType())
            {
            case XmlNodeType_Element:
            case XmlNodeType_EndElement:
            case XmlNodeType_Attribute:
            case XmlNodeType_ProcessingInstruction:
                LibXml::AssignUtf16(name_, xmlTextReaderConstLocalName(reader_.get()));
                break;
            case XmlNodeType_XmlDeclaration:
                name_ = u"xml";
                break;
            default:
                name_.clear();
            }
            nameValid_ = true;
        }
        return name_.c_str();
    }

    std::string_view LocalNameUtf8() const
    {
        switch (NodeType())
        {
        case XmlNodeType_Element:
        case XmlNodeType_EndElement:
        case XmlNodeType_Attribute:
        case XmlNodeType_ProcessingInstruction:
        {
            const xmlChar* name = xmlTextReaderConstLocalName(reader_.get());
            return name ? std::string_view(reinterpret_cast<const char*>(name)) : std::string_view();
        }
        case XmlNodeType_XmlDeclaration:
            return "xml";
        default:
            return {};
        }
    }

    // The UTF-8 local name as libxml2 holds it, for comparisons that need no conversion.
    const char* RawLocalName() const
    {
        const xmlChar* name = declaration_ ? nullptr : xmlTextReaderConstLocalName(reader_.get());
        return name ? reinterpret_cast<const char*>(name) : "";
    }

    const char16_t* Value() const
    {
        if (!valueValid_)
        {
            if (declaration_)
            {
                value_.clear();
            }
            else
            {
                LibXml::AssignUtf16(value_, xmlTextReaderConstValue(reader_.get()));
            }
            valueValid_ = true;
        }
        return value_.c_str();
    }

    bool IsEmptyElement() const { return !declaration_ && xmlTextReaderIsEmptyElement(reader_.get()) == 1; }

    int ReadState() const { return xmlTextReaderReadState(reader_.get()); }

    // 1 moved, 0 no such attribute; failures raise with the given function name.
    bool MoveAttribute(int result, const char16_t* function)
    {
        Moved();
        if (result < 0)
        {
            ThrowParseError(function);
        }
        return result == 1;
    }

    bool MoveToFirstAttribute()
    {
        return !declaration_ && MoveAttribute(xmlTextReaderMoveToFirstAttribute(reader_.get()),
                                              u"QVXml::CXmlReader::MoveToFirstAttribute");
    }
    bool MoveToNextAttribute()
    {
        return !declaration_ && MoveAttribute(xmlTextReaderMoveToNextAttribute(reader_.get()),
                                              u"QVXml::CXmlReader::MoveToNextAttribute");
    }
    void MoveToElement()
    {
        if (!declaration_)
        {
            MoveAttribute(xmlTextReaderMoveToElement(reader_.get()), u"QVXml::CXmlReader::MoveToElement");
        }
    }
    int MoveToAttribute(const std::string& name)
    {
        Moved();
        if (declaration_)
        {
            return 0;
        }
        return xmlTextReaderMoveToAttribute(reader_.get(), reinterpret_cast<const xmlChar*>(name.c_str()));
    }

    std::uint32_t LineNumber() const noexcept
    {
        if (error_.set)
        {
            return static_cast<std::uint32_t>(std::max(error_.line, 0));
        }
        if (!declaration_ && xmlTextReaderNodeType(reader_.get()) == XML_READER_TYPE_ATTRIBUTE)
        {
            const xmlChar* name = xmlTextReaderConstName(reader_.get());
            const std::uint32_t line =
                name ? positions_.AttributeLine(reinterpret_cast<const char*>(name)) : 0;
            if (line != 0)
            {
                return line;
            }
        }
        if (line_ != 0)
        {
            return line_;
        }
        // The scan could not place the node: libxml2's own number is the best there is.
        if (node_ != nullptr)
        {
            const long line = xmlGetLineNo(node_);
            if (line > 0)
            {
                return static_cast<std::uint32_t>(line);
            }
        }
        return static_cast<std::uint32_t>(std::max(xmlTextReaderGetParserLineNumber(reader_.get()), 0));
    }

    std::uint32_t LinePosition() const noexcept
    {
        const int column = error_.set ? error_.column : xmlTextReaderGetParserColumnNumber(reader_.get());
        return static_cast<std::uint32_t>(std::max(column, 0));
    }

    [[noreturn]] void ThrowParseError(const char16_t* function) const
    {
        input_.RethrowIfFailed();
        if (!error_.set)
        {
            throw CXmlException(E_FAIL_HR, std::nullopt, QV_SITE(function));
        }
        const auto consumed =
            static_cast<std::uint64_t>(std::max<long>(xmlTextReaderByteConsumed(reader_.get()), 0));
        const std::uint32_t hr = LibXml::HResultOf(error_, input_.EndsCutShort(consumed));
        if (hr == WC_E_SYNTAX)
        {
            throw CXmlException(hr, u"Possible null character in stream", QV_SITE(function));
        }
        throw CXmlException(hr, QVCore::CString::FromUtf8Lenient(error_.message), QV_SITE(function));
    }

private:
    // Checks the node just reached: a document type definition ends the reading.
    std::uint32_t Landed()
    {
        const std::uint32_t type = NodeType();
        if (type == XmlNodeType_DocumentType)
        {
            error_.RefuseDocumentType();
            ThrowParseError(u"QVXml::CXmlReader::Read");
        }
        node_ = xmlTextReaderCurrentNode(reader_.get());
        line_ = positions_.Take(KindOf(type));
        return type;
    }

    void Moved()
    {
        typeValid_ = false;
        nameValid_ = false;
        valueValid_ = false;
    }

    LibXml::CNodePositions positions_; // fed by input_, so declared first
    LibXml::CStreamInput input_;
    LibXml::CParserError error_;
    std::unique_ptr<xmlTextReader, CReaderDeleter> reader_;
    xmlNodePtr node_ = nullptr; // the node Read reached, for its line number
    std::uint32_t line_ = 0;    // its start line from positions_, 0 when unknown
    bool started_ = false;
    bool declaration_ = false;
    mutable bool typeValid_ = false;
    mutable std::uint32_t type_ = XmlNodeType_None;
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
            if (impl_->ReadState() == XmlReadState_EndOfFile)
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
    const std::string name = impl_->RawLocalName();
    try
    {
        while (Read() != XmlNodeType_None)
        {
            if (GetNodeType() == XmlNodeType_EndElement && GetDepth() == endDepth &&
                name == impl_->RawLocalName())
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
    const int result = impl_->MoveToAttribute(QVCore::CString::ToMultiByte(name));
    if (result == 0)
    {
        if (absentIsFalse)
        {
            return nullptr;
        }
        throw CXmlException(kAttributeNotFound, QVCore::CString::Format(u"Attribute '%s' not found", name),
                            QV_SITE(function));
    }
    if (result < 0)
    {
        try
        {
            impl_->ThrowParseError(function);
        }
        catch (const CXmlException& e)
        {
            if (!absentIsFalse)
            {
                throw CXmlException(e.GetCode(), std::nullopt, QV_SITE(function));
            }
            throw CXmlException(e.GetCode(), QVCore::CString::Format(u"Could not get attribute '%s'", name),
                                QV_SITE(function));
        }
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

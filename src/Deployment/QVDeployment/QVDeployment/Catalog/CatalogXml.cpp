/*
 * Shared helpers for the catalog table readers. They report failures tied to the reader's line and
 * position, check element names, take a fast path for plain decimal numbers, and read element
 * content as text or as an integer. Each check that fails goes through ThrowAtPosition, so
 * messages name where in the input the problem stood.
 */
#include "QVDeployment/Catalog/CatalogXml.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CConvert.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"

namespace QVDeployment::CatalogXml
{

void ThrowAtPosition(const QVXml::CXmlReader& reader, const std::u16string& text, const char16_t* function)
{
    throw QVCore::CInvalidOperationException(
        QVCore::CString::Format(u"%s encountered at input line %u, position %u", text, reader.GetLineNumber(),
                                reader.GetLinePosition()),
        QV_SITE(function));
}

void VerifyExpectedElementName(const QVXml::CXmlReader& reader, const char16_t* expected,
                               const char16_t* function)
{
    // This is checked before the name, so a text or end node reports that the reader is not on an
    // element rather than a name mismatch.
    if (reader.GetNodeType() != QVXml::XmlNodeType_Element)
    {
        ThrowAtPosition(reader, u"Reader not positioned on a start element.", function);
    }
    if (!reader.HasLocalName(expected))
    {
        ThrowAtPosition(
            reader, QVCore::CString::Format(u"Expected [%s], found [%s]", expected, reader.GetLocalName()),
            function);
    }
}

std::optional<std::int64_t> PlainDecimal(std::string_view text, std::size_t maxDigits, bool negativeAllowed)
{
    // A '-' counts only when allowed. Otherwise "-5" fails the digit test and is left to the full
    // converters, as are "+5", " 5" and "".
    const bool negative = negativeAllowed && !text.empty() && text[0] == '-';
    const std::string_view digits = text.substr(negative ? 1 : 0);
    // The digit limit keeps the 64-bit accumulation from overflowing; 18 digits stay below
    // 9.22e18. A lone "-" leaves no digits and returns nullopt.
    if (digits.empty() || digits.size() > maxDigits)
    {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : digits)
    {
        if (c < '0' || c > '9')
        {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

bool InsideElement(const QVXml::CXmlReader& reader, std::uint32_t depth)
{
    const std::uint32_t type = reader.GetNodeType();
    if (type == QVXml::XmlNodeType_None)
    {
        return false;
    }
    // The element that started at depth d ends with an end tag at d+1. Deeper end tags and every
    // other node keep the reader inside, and None means the input is exhausted.
    return !(type == QVXml::XmlNodeType_EndElement && reader.GetDepth() == depth + 1);
}

std::uint16_t GetUInt16Attribute(QVXml::CXmlReader& reader, const char16_t* name)
{
    // The value is read as 32 bits and then range-checked, so 65536 is refused here.
    const auto value = reader.GetAttributeAs<std::uint32_t>(name);
    if (value > 0xFFFFu)
    {
        // Too large for its 16 bits: the converters' own refusal of a number out of range.
        throw QVCore::CArgumentException(
            u"value",
            QVCore::CString::Format(QVCore::LoadMessage(QVCore::IDS_INVALID_INTEGER), reader.GetValue()),
            QV_SITE(u"QVDeployment::CatalogXml::GetUInt16Attribute"));
    }
    return static_cast<std::uint16_t>(value);
}

std::u16string ReadElementText(QVXml::CXmlReader& reader)
{
    // An empty element has no text node, and reading on would leave it.
    if (reader.IsEmptyElement())
    {
        return {};
    }
    const std::uint32_t type = reader.Read();
    // On a child element or end tag, the result is empty, but the reader has already moved onto
    // that node.
    if (type == QVXml::XmlNodeType_Text || type == QVXml::XmlNodeType_CDATA ||
        type == QVXml::XmlNodeType_Whitespace)
    {
        return reader.GetValue();
    }
    return {};
}

std::int32_t ReadElementInt32(QVXml::CXmlReader& reader)
{
    if (!reader.IsEmptyElement())
    {
        const std::uint32_t type = reader.Read();
        if (type == QVXml::XmlNodeType_Text || type == QVXml::XmlNodeType_CDATA ||
            type == QVXml::XmlNodeType_Whitespace)
        {
            return NumberValue<std::int32_t>(reader);
        }
    }
    // Empty or non-text content meets whatever CConvert::ToInt32 gives for an empty text, so both
    // paths behave as the converter does.
    return QVCore::CConvert::ToInt32(u"");
}

bool IsPlainFileName(std::u16string_view name)
{
    // "a.msi" passes, and so does "..a", since only exact "." and ".." are refused. "" and
    // "C:a.msi" fail, as does any name holding '/', '\' or a NUL.
    return !name.empty() && name != u"." && name != u".." &&
           name.find_first_of(u"/\\:") == std::u16string_view::npos &&
           name.find(u'\0') == std::u16string_view::npos;
}

} // namespace QVDeployment::CatalogXml

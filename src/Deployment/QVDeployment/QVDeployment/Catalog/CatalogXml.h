#pragma once

// Helpers shared by the catalog table readers.

#include "QVXml/CXmlReader.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QVDeployment::CatalogXml
{

// CInvalidOperationException "<text> encountered at input line %u, position %u", with the
// reader's position.
[[noreturn]] void ThrowAtPosition(const QVXml::CXmlReader& reader, const std::u16string& text,
                                  const char16_t* function);

// The reader must stand on a start element of that local name; otherwise
// "Expected [%s], found [%s]" (or "Reader not positioned on a start element.") at the position.
void VerifyExpectedElementName(const QVXml::CXmlReader& reader, const char16_t* expected,
                               const char16_t* function);

inline bool IsStartElement(const QVXml::CXmlReader& reader, std::u16string_view name)
{
    return reader.GetNodeType() == QVXml::XmlNodeType_Element && reader.HasLocalName(name);
}

// True while the reader is inside the element that started at `depth` (end tags stand one level
// deeper than their start tags); false at that element's end tag or at the end of the input.
bool InsideElement(const QVXml::CXmlReader& reader, std::uint32_t depth);

// The number a text of plain decimal digits (at most maxDigits, after one '-' if negativeAllowed)
// stands for; nullopt for any other text, which the caller hands to the full converters.
std::optional<std::int64_t> PlainDecimal(std::string_view text, std::size_t maxDigits, bool negativeAllowed);

// The value of a node or attribute as a number of type T (std::int32_t, std::uint32_t or
// std::uint64_t). The catalog's plain digits are read from the parser's UTF-8 as they stand;
// anything else goes through XmlConvert, with its results and errors.
template <class T>
T NumberValue(const QVXml::CXmlReader& reader)
{
    // Digits that can overflow neither T nor the 64-bit reading: the converters would give the
    // same number.
    constexpr std::size_t kDigits = std::min(std::numeric_limits<T>::digits10, 18);
    if (const std::optional<std::int64_t> plain =
            PlainDecimal(reader.GetValueUtf8(), kDigits, std::numeric_limits<T>::is_signed))
    {
        return static_cast<T>(*plain);
    }
    return QVXml::XmlConvert::To<T>(reader.GetValue());
}

// The attribute ForEachAttribute stands on. The name is compared without converting it and the
// value is converted only when asked for, so attributes that are not kept cost no conversion.
class CAttribute
{
public:
    explicit CAttribute(const QVXml::CXmlReader& reader) : reader_(reader), name_(reader.GetLocalNameUtf8())
    {
    }
    bool Is(std::u16string_view name) const { return QVXml::CXmlReader::IsSameName(name_, name); }
    // Lives until the reader moves.
    const char16_t* Value() const { return reader_.GetValue(); }
    std::string_view Utf8() const { return reader_.GetValueUtf8(); }
    template <class T>
    T Number() const
    {
        return NumberValue<T>(reader_);
    }

private:
    const QVXml::CXmlReader& reader_;
    std::string_view name_;
};

// Hands every attribute of the element the reader stands on to `visit(const CAttribute&)`, then
// returns the reader to the element. One pass over the attributes.
template <class TVisit>
void ForEachAttribute(QVXml::CXmlReader& reader, TVisit visit)
{
    if (reader.MoveToFirstAttribute())
    {
        do
        {
            visit(CAttribute(reader));
        } while (reader.MoveToNextAttribute());
    }
    reader.MoveToElement();
}

// A 16-bit unsigned attribute; a value above 65535 raises CArgumentException ("value") as the
// converters do for numbers out of range.
std::uint16_t GetUInt16Attribute(QVXml::CXmlReader& reader, const char16_t* name);

// The text content of the current element (empty for an empty element); the reader ends on the
// text node, or stays on an empty element.
std::u16string ReadElementText(QVXml::CXmlReader& reader);
// ReadElementText read as CConvert::ToInt32 reads a text.
std::int32_t ReadElementInt32(QVXml::CXmlReader& reader);

// A file name to be joined to a folder must be plain: no separator, drive colon, "." or "..".
bool IsPlainFileName(std::u16string_view name);

template <class T, class TValue>
bool ContainsSorted(const std::vector<T>& sorted, const TValue& value)
{
    return std::binary_search(sorted.begin(), sorted.end(), static_cast<T>(value));
}

// A whole-table read, read(wanted) with wanted(id, depth of the entry's element), that keeps every
// entry; nullopt when the entries stand at more than one depth. One may then lie inside another,
// and a requested read passes it over with the outer one unless that one is asked for.
template <class TRead>
auto ReadAllAtOneDepth(TRead read) -> std::optional<decltype(read([](auto, std::uint32_t) { return true; }))>
{
    std::optional<std::uint32_t> first;
    bool oneDepth = true;
    auto all = read(
        [&](auto, std::uint32_t depth)
        {
            first = first.value_or(depth);
            oneDepth = oneDepth && *first == depth;
            return true;
        });
    if (!oneDepth)
    {
        return std::nullopt;
    }
    return all;
}

} // namespace QVDeployment::CatalogXml

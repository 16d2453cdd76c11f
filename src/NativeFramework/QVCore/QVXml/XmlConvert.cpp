/*
 * Specialisations of XmlConvert::To. Text and bool check for null here; the numeric and identifier
 * forms go straight to CConvert and CGuid::Parse, whose own rules on null and malformed text
 * apply.
 */
#include "QVXml/XmlConvert.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CConvert.h"
#include "QVXml/XmlArguments.h"

#include <string_view>

namespace QVXml
{

template <>
std::u16string XmlConvert::To<std::u16string>(const char16_t* value)
{
    ThrowIfNull(value, u"value", u"QVXml::XmlConvert::To");
    // The pointer becomes a new u16string holding the units up to the first null.
    return value;
}

template <>
bool XmlConvert::To<bool>(const char16_t* value)
{
    ThrowIfNull(value, u"value", u"QVXml::XmlConvert::To");
    // The comparison is exact, so "True", " 1" or "01" fall through to the exception.
    const std::u16string_view text(value);
    if (text == u"true" || text == u"1")
    {
        return true;
    }
    if (text == u"false" || text == u"0")
    {
        return false;
    }
    throw QVCore::CArgumentOutOfRangeException(u"value", std::u16string(text), std::nullopt,
                                               QV_SITE(u"QVXml::XmlConvert::To"));
}

template <>
std::int32_t XmlConvert::To<std::int32_t>(const char16_t* value)
{
    return QVCore::CConvert::ToInt32(value);
}

template <>
std::uint32_t XmlConvert::To<std::uint32_t>(const char16_t* value)
{
    return QVCore::CConvert::ToUInt32(value);
}

template <>
std::uint64_t XmlConvert::To<std::uint64_t>(const char16_t* value)
{
    return QVCore::CConvert::ToUInt64(value);
}

template <>
QVCore::CGuid XmlConvert::To<QVCore::CGuid>(const char16_t* value)
{
    return QVCore::CGuid::Parse(value);
}

} // namespace QVXml

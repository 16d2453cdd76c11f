#include "QVXml/XmlConvert.h"

#include "QVCore/CArgumentException.h"

namespace QVXml
{

template <>
std::u16string XmlConvert::To<std::u16string>(std::u16string_view value)
{
    return std::u16string(value);
}

template <>
bool XmlConvert::To<bool>(std::u16string_view value)
{
    if (value == u"true" || value == u"1")
    {
        return true;
    }
    if (value == u"false" || value == u"0")
    {
        return false;
    }
    throw QVCore::CArgumentOutOfRangeException(u"value", std::u16string(value), std::nullopt,
                                               QV_SITE(u"QVXml::XmlConvert::To"));
}

} // namespace QVXml

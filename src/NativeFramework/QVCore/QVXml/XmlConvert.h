#pragma once

#include <string>
#include <string_view>

namespace QVXml
{

// Conversion of attribute and element text to typed values, with the XML layer's rules.
class XmlConvert
{
public:
    // Specialised for each supported type; an unsupported T does not link.
    template <class T>
    static T To(std::u16string_view value);
};

// A copy of the text.
template <>
std::u16string XmlConvert::To<std::u16string>(std::u16string_view value);

// Exactly "true" or "1" is true, exactly "false" or "0" is false (case-sensitive, no trimming);
// anything else raises CArgumentOutOfRangeException for "value" with the text as actual value.
template <>
bool XmlConvert::To<bool>(std::u16string_view value);

} // namespace QVXml

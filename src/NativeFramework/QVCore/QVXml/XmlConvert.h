#pragma once

#include "QVCore/CGuid.h"

#include <cstdint>
#include <string>

namespace QVXml
{

// Conversion of attribute and element text to typed values, with the XML layer's rules. A null
// text raises CArgumentNullException ("value").
class XmlConvert
{
public:
    // Specialised for each supported type; an unsupported T does not link.
    template <class T>
    static T To(const char16_t* value);
};

// A copy of the text.
template <>
std::u16string XmlConvert::To<std::u16string>(const char16_t* value);

// Exactly "true" or "1" is true, exactly "false" or "0" is false (case-sensitive, no trimming);
// anything else raises CArgumentOutOfRangeException for "value" with the text as actual value.
template <>
bool XmlConvert::To<bool>(const char16_t* value);

// Decimal numbers and the identifier form, with the failures of CConvert and CGuid::Parse.
template <>
std::int32_t XmlConvert::To<std::int32_t>(const char16_t* value);
template <>
std::uint32_t XmlConvert::To<std::uint32_t>(const char16_t* value);
template <>
std::uint64_t XmlConvert::To<std::uint64_t>(const char16_t* value);
template <>
QVCore::CGuid XmlConvert::To<QVCore::CGuid>(const char16_t* value);

} // namespace QVXml

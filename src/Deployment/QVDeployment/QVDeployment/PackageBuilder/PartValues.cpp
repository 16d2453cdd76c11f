/*
 * Turns values into attribute strings and writes each as one attribute of the element the writer
 * has open. The To helpers turn tick counts into the minutes, seconds and time-of-day text those
 * writers take.
 */
#include "QVDeployment/PackageBuilder/PartValues.h"

#include "QVCore/CConvert.h"
#include "QVCore/CString.h"

namespace QVDeployment::PartValues
{

using QVCore::CDateTime;

// Lowercase "true" and "false".
void WriteFlag(QVXml::CXmlWriter& writer, const char16_t* name, bool value)
{
    writer.WriteAttribute(name, value ? u"true" : u"false");
}

void WriteNumber(QVXml::CXmlWriter& writer, const char16_t* name, std::int64_t value)
{
    writer.WriteAttribute(name, ToDecimal(value).c_str());
}

void WriteUnsigned(QVXml::CXmlWriter& writer, const char16_t* name, std::uint64_t value)
{
    // %I64u covers the whole unsigned 64-bit range, which WriteNumber's signed value cannot.
    writer.WriteAttribute(name, QVCore::CString::Format(u"%I64u", value).c_str());
}

void WriteText(QVXml::CXmlWriter& writer, const char16_t* name, const std::u16string& value)
{
    writer.WriteAttribute(name, value.c_str());
}

void WriteGuid(QVXml::CXmlWriter& writer, const char16_t* name, const QVCore::CGuid& value)
{
    writer.WriteAttribute(name, value.ToString(u"D").c_str());
}

void WriteBytes(QVXml::CXmlWriter& writer, const char16_t* name, const std::vector<std::uint8_t>& value)
{
    // An empty vector may have no storage; the converter refuses a null pointer.
    static const std::uint8_t kNothing = 0;
    writer.WriteAttribute(
        name,
        QVCore::CConvert::ToBase64String(value.empty() ? &kNothing : value.data(), value.size()).c_str());
}

void WriteDateTime(QVXml::CXmlWriter& writer, const char16_t* name, const QVCore::CDateTime& value)
{
    writer.WriteAttribute(name, value.ToString(u"O").c_str());
}

std::u16string ToDecimal(std::int64_t value)
{
    return QVCore::CString::Format(u"%I64d", value);
}

// Divides in double and truncates toward zero: 2.9 minutes of ticks give 2, and -1.5 minutes give
// -1.
std::int64_t ToWholeMinutes(std::int64_t ticks)
{
    return static_cast<std::int64_t>(static_cast<double>(ticks) /
                                     static_cast<double>(CDateTime::TicksPerMinute));
}

// Integer division, which also truncates toward zero: 59.9 seconds give 59.
std::int64_t ToWholeSeconds(std::int64_t ticks)
{
    return ticks / CDateTime::TicksPerSecond;
}

// Each field wraps within its range, so 26 hours 3 minutes 7 seconds of ticks give "2:3:7".
std::u16string ToTimeOfDay(std::int64_t ticks)
{
    return QVCore::CString::Format(u"%ld:%ld:%ld", (ticks / CDateTime::TicksPerHour) % 24,
                                   (ticks / CDateTime::TicksPerMinute) % 60,
                                   (ticks / CDateTime::TicksPerSecond) % 60);
}

} // namespace QVDeployment::PartValues

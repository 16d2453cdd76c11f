#pragma once

#include "QVXml/CXmlWriter.h"

#include "QVCore/CDateTime.h"
#include "QVCore/CGuid.h"

#include <cstdint>
#include <string>
#include <vector>

// Attribute encodings shared by the XML parts of a deployment package. The deployer on the target
// machine reads them back, so each encoding is part of the package format.
namespace QVDeployment::PartValues
{

void WriteFlag(QVXml::CXmlWriter& writer, const char16_t* name, bool value);
// Decimal digits, a minus sign for negatives.
void WriteNumber(QVXml::CXmlWriter& writer, const char16_t* name, std::int64_t value);
// Decimal digits of the whole unsigned 64-bit range (vendor ids, file sizes).
void WriteUnsigned(QVXml::CXmlWriter& writer, const char16_t* name, std::uint64_t value);
void WriteText(QVXml::CXmlWriter& writer, const char16_t* name, const std::u16string& value);
// The hyphenated form without braces.
void WriteGuid(QVXml::CXmlWriter& writer, const char16_t* name, const QVCore::CGuid& value);
// Base64 without line breaks; empty bytes give an empty value.
void WriteBytes(QVXml::CXmlWriter& writer, const char16_t* name, const std::vector<std::uint8_t>& value);
// The round-trip form.
void WriteDateTime(QVXml::CXmlWriter& writer, const char16_t* name, const QVCore::CDateTime& value);

std::u16string ToDecimal(std::int64_t value);
// A span of ticks in whole minutes (through floating point, truncated) and in whole seconds.
std::int64_t ToWholeMinutes(std::int64_t ticks);
std::int64_t ToWholeSeconds(std::int64_t ticks);
// "h:m:s" of a time of day in ticks, unpadded; hours wrap at 24.
std::u16string ToTimeOfDay(std::int64_t ticks);

} // namespace QVDeployment::PartValues

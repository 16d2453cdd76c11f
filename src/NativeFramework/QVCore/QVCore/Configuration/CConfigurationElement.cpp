/*
 * Turns attribute text into typed property values and reads a configuration element by letting
 * each property a derived class lists read itself from the node. Trace levels accept a list of
 * level names or numbers OR-ed together. Element reading stops at the first required property that
 * is missing.
 */
#include "QVCore/Configuration/CConfigurationElement.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CConvert.h"
#include "QVCore/CString.h"
#include "QVCore/Configuration/CConfigurationException.h"
#include "QVCore/OrdinalIgnoreCase.h"

#include <array>
#include <cstdlib>
#include <utility>

namespace QVCore::Configuration
{

using Diagnostics::SourceLevels;

namespace
{
// Names are compared exactly, so "error" does not match and falls through to the number parse.
constexpr std::array<std::pair<std::u16string_view, SourceLevels>, 8> kLevelNames{{
    {u"Off", SourceLevels::Off},
    {u"Critical", SourceLevels::Critical},
    {u"Error", SourceLevels::Error},
    {u"Warning", SourceLevels::Warning},
    {u"Information", SourceLevels::Information},
    {u"Verbose", SourceLevels::Verbose},
    {u"ActivityTracing", SourceLevels::ActivityTracing},
    {u"All", SourceLevels::All},
}};

// A level name is looked up first; any other token must parse as a decimal number, whose bits are
// used as they are.
std::uint32_t LevelOfToken(const std::u16string& token)
{
    for (const auto& [name, level] : kLevelNames)
    {
        if (token == name)
        {
            return static_cast<std::uint32_t>(level);
        }
    }
    try
    {
        return static_cast<std::uint32_t>(CConvert::ToInt32(token.c_str()));
    }
    catch (const CArgumentException&)
    {
        // Any parse failure is reported as out of range, with the token that failed.
        throw CArgumentOutOfRangeException(u"in", token, std::nullopt,
                                           QV_SITE(u"QVCore::Configuration::ConvertProperty"));
    }
}
} // namespace

std::u16string ConvertProperty(const std::u16string& text, std::u16string*)
{
    return text;
}

bool ConvertProperty(const std::u16string& text, bool*)
{
    // Only "true" in any case gives true; "1" or "yes" give false.
    return CompareOrdinalIgnoreCase(text, u"true") == 0;
}

std::int64_t ConvertProperty(const std::u16string& text, std::int64_t*)
{
    // strtoll reads leading digits and stops at the first other character, so "42kb" gives 42.
    return std::strtoll(CString::ToMultiByte(text).c_str(), nullptr, 10);
}

std::uint32_t ConvertProperty(const std::u16string& text, std::uint32_t*)
{
    return static_cast<std::uint32_t>(std::strtoul(CString::ToMultiByte(text).c_str(), nullptr, 10));
}

SourceLevels ConvertProperty(const std::u16string& text, SourceLevels*)
{
    std::uint32_t levels = 0;
    std::size_t start = 0;
    for (;;)
    {
        // The separator is exactly comma then space. "Error, Warning" gives Error|Warning, while
        // "Error,Warning" is one token and raises. When no separator is left, substr takes the
        // rest of the text.
        const std::size_t separator = text.find(u", ", start);
        levels |= LevelOfToken(text.substr(start, separator - start));
        if (separator == std::u16string::npos)
        {
            return static_cast<SourceLevels>(levels);
        }
        // Skips the two-character separator.
        start = separator + 2;
    }
}

void CConfigurationElement::Deserialize(const QVXml::CXmlNode& node)
{
    if (!node)
    {
        throw CArgumentNullException(u"xmlIn", u"Bad node ptr",
                                     QV_SITE(u"QVCore::Configuration::CConfigurationElement::Deserialize"));
    }
    std::vector<CConfigurationPropertyBase*> properties;
    // The derived element supplies its property members in declaration order.
    GetProperties(properties);
    for (CConfigurationPropertyBase* property : properties)
    {
        // A missing optional property keeps its default. A missing required one stops the loop, so
        // the properties after it are not read.
        if (!property->Deserialize(node) && property->IsRequired())
        {
            throw CConfigurationException(
                CString::Format(u"Element '%s' missing required attribute or child element '%s'.",
                                elementName_, property->GetName()),
                QV_SITE(u"QVCore::Configuration::CConfigurationElement::Deserialize"));
        }
    }
    // Set only after every property has been read; if any step throws, the element stays "NOT
    // PARSED".
    parseState_ = u"PARSED";
}

} // namespace QVCore::Configuration

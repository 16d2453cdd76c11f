#pragma once

#include "QVCore/Diagnostics/TraceTypes.h"
#include "QVXml/CXmlDocument.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QVCore::Configuration
{

// One attribute (or, for collections, child element) of a configuration element.
class CConfigurationPropertyBase
{
public:
    CConfigurationPropertyBase(const char16_t* name, bool required) : name_(name), required_(required) {}
    virtual ~CConfigurationPropertyBase() = default;

    // Reads the property from element; false when the element does not carry it (the default stays).
    virtual bool Deserialize(const QVXml::CXmlNode& element) = 0;

    const char16_t* GetName() const { return name_; }
    bool IsRequired() const { return required_; }
    bool IsPresent() const { return present_; }

protected:
    void SetPresent() { present_ = true; }

private:
    const char16_t* name_;
    bool required_;
    bool present_ = false;
};

// Attribute text -> value, with the configuration's conversions.
std::u16string ConvertProperty(const std::u16string& text, std::u16string*);
bool ConvertProperty(const std::u16string& text, bool*);                   // "true" in any case, else false
std::int64_t ConvertProperty(const std::u16string& text, std::int64_t*);   // C library, garbage gives 0
std::uint32_t ConvertProperty(const std::u16string& text, std::uint32_t*); // likewise
// Tokens separated by ", ", each a level name or a decimal number, OR-ed together; anything else
// raises CArgumentOutOfRangeException ("in") with the token as actual value.
Diagnostics::SourceLevels ConvertProperty(const std::u16string& text, Diagnostics::SourceLevels*);

// An attribute with a typed value and its default.
template <class T, bool Required = false>
class CConfigurationProperty final : public CConfigurationPropertyBase
{
public:
    CConfigurationProperty(const char16_t* name, T defaultValue)
        : CConfigurationPropertyBase(name, Required), value_(std::move(defaultValue))
    {
    }

    bool Deserialize(const QVXml::CXmlNode& element) override
    {
        const auto text = element.GetAttribute(GetName());
        if (!text)
        {
            return false;
        }
        value_ = ConvertProperty(*text, static_cast<T*>(nullptr));
        SetPresent();
        return true;
    }

    const T& Get() const { return value_; }

private:
    T value_;
};

// An element of the configuration document with its properties. Elements are values: the
// properties are members, listed on demand by GetProperties.
class CConfigurationElement
{
public:
    explicit CConfigurationElement(const char16_t* elementName) : elementName_(elementName) {}
    virtual ~CConfigurationElement() = default;

    // Reads every property in declaration order. A null node raises CArgumentNullException
    // ("xmlIn", "Bad node ptr"); a missing required property CConfigurationException
    // "Element '<element>' missing required attribute or child element '<property>'.".
    virtual void Deserialize(const QVXml::CXmlNode& node);

    const char16_t* GetElementName() const { return elementName_; }
    // "NOT PARSED" until the element has been read.
    const std::u16string& GetParseState() const { return parseState_; }

protected:
    virtual void GetProperties(std::vector<CConfigurationPropertyBase*>& properties) = 0;

private:
    const char16_t* elementName_;
    std::u16string parseState_ = u"NOT PARSED";
};

// A child element holding items of one element class, kept in document order by their "name"
// (the first of a repeated name wins).
template <class TItem>
class CConfigurationElementCollection final : public CConfigurationPropertyBase
{
public:
    explicit CConfigurationElementCollection(const char16_t* name) : CConfigurationPropertyBase(name, false)
    {
    }

    bool Deserialize(const QVXml::CXmlNode& element) override
    {
        const std::u16string name = GetName();
        for (const QVXml::CXmlNode& child : element.GetChildElements())
        {
            if (child.GetName() != name)
            {
                continue;
            }
            SetPresent();
            for (const QVXml::CXmlNode& itemNode : child.GetChildElements())
            {
                TItem item;
                if (itemNode.GetName() != item.GetElementName())
                {
                    continue;
                }
                item.Deserialize(itemNode);
                if (Find(item.GetName()) == nullptr)
                {
                    items_.push_back(std::move(item));
                }
            }
            return true;
        }
        return false;
    }

    const std::vector<TItem>& Items() const { return items_; }
    const TItem* Find(const std::u16string& name) const
    {
        for (const TItem& item : items_)
        {
            if (item.GetName() == name)
            {
                return &item;
            }
        }
        return nullptr;
    }

private:
    std::vector<TItem> items_;
};

} // namespace QVCore::Configuration

/*
 * Describes the "system.diagnostics" configuration section as element classes: the section root
 * holds three collections, one each of shared listeners, trace sources and named switches, and a
 * source holds a nested collection of listener references. Each class hands its properties to the
 * base class through GetProperties, and the getters read back what was parsed. CTraceSourceManager
 * reads the sources collection, finds a declaration by name, and resolves each listener reference
 * by name through CTraceListenerManager. CTraceSourceElement also overrides Deserialize to refuse
 * a switch given both by name and by level.
 */
#pragma once

#include "QVCore/Configuration/CConfigurationSection.h"
#include "QVCore/Diagnostics/TraceTypes.h"

#include <cstdint>
#include <string>

namespace QVCore::Diagnostics::Configuration
{

using QVCore::Configuration::CConfigurationElement;
using QVCore::Configuration::CConfigurationElementCollection;
using QVCore::Configuration::CConfigurationProperty;
using QVCore::Configuration::CConfigurationPropertyBase;

// A shared listener: <add name type initializeData maximumFileSize maximumNumberOfFiles/>.
class CTraceListenerElement : public CConfigurationElement
{
public:
    // Three element kinds use the same "add" tag; the collection that holds an element decides
    // which class parses it.
    CTraceListenerElement() : CConfigurationElement(u"add") {}

    const std::u16string& GetName() const { return name_.Get(); }
    const std::u16string& GetType() const { return type_.Get(); }
    const std::u16string& GetInitializeData() const { return initializeData_.Get(); }
    std::int64_t GetMaximumFileSize() const { return maximumFileSize_.Get(); }
    std::uint32_t GetMaximumNumberOfFiles() const { return maximumNumberOfFiles_.Get(); }

protected:
    void GetProperties(std::vector<CConfigurationPropertyBase*>& properties) override
    {
        // Every attribute the element accepts must be pushed here; a property left out is not part
        // of the element's declared properties.
        properties.insert(properties.end(),
                          {&type_, &name_, &initializeData_, &maximumFileSize_, &maximumNumberOfFiles_});
    }

private:
    CConfigurationProperty<std::u16string> type_{u"type", u""};
    CConfigurationProperty<std::u16string, true> name_{u"name", u""};
    CConfigurationProperty<std::u16string> initializeData_{u"initializeData", u""};
    CConfigurationProperty<std::int64_t> maximumFileSize_{u"maximumFileSize", -1};
    CConfigurationProperty<std::uint32_t> maximumNumberOfFiles_{u"maximumNumberOfFiles", 1};
};

// A source's reference to a shared listener: <add name/>.
class CListenerReferenceElement : public CConfigurationElement
{
public:
    CListenerReferenceElement() : CConfigurationElement(u"add") {}
    const std::u16string& GetName() const { return name_.Get(); }

protected:
    void GetProperties(std::vector<CConfigurationPropertyBase*>& properties) override
    {
        properties.push_back(&name_);
    }

private:
    // Only a name: the listener's type and settings come from the sharedListeners entry of the
    // same name.
    CConfigurationProperty<std::u16string, true> name_{u"name", u""};
};

// <source name switchName switchValue propagate inherit><listeners>...</listeners></source>.
class CTraceSourceElement : public CConfigurationElement
{
public:
    CTraceSourceElement() : CConfigurationElement(u"source") {}

    // Also refuses a source that names a switch and gives a level as well.
    void Deserialize(const QVXml::CXmlNode& node) override;

    const std::u16string& GetName() const { return name_.Get(); }
    const std::u16string& GetSwitchName() const { return switchName_.Get(); }
    SourceLevels GetSwitchValue() const { return switchValue_.Get(); }
    bool GetPropagate() const { return propagate_.Get(); }
    bool GetInherit() const { return inherit_.Get(); }
    // CreateTraceSource turns each reference into a listener, in this order, through
    // CTraceListenerManager.
    const std::vector<CListenerReferenceElement>& GetListeners() const { return listeners_.Items(); }

protected:
    void GetProperties(std::vector<CConfigurationPropertyBase*>& properties) override
    {
        properties.insert(properties.end(),
                          {&name_, &switchName_, &switchValue_, &propagate_, &inherit_, &listeners_});
    }

private:
    CConfigurationProperty<std::u16string, true> name_{u"name", u""};
    CConfigurationProperty<std::u16string> switchName_{u"switchName", u""};
    // Defaults to Off, so a source declared with neither switchName nor switchValue stays silent
    // until code raises its level.
    CConfigurationProperty<SourceLevels> switchValue_{u"switchValue", SourceLevels::Off};
    CConfigurationProperty<bool> propagate_{u"propagate", false};
    CConfigurationProperty<bool> inherit_{u"inherit", true};
    // Parsed from the nested <listeners> element that the class comment shows inside <source>.
    CConfigurationElementCollection<CListenerReferenceElement> listeners_{u"listeners"};
};

// <add name value/> in "switches".
class CSourceSwitchElement : public CConfigurationElement
{
public:
    CSourceSwitchElement() : CConfigurationElement(u"add") {}

    const std::u16string& GetName() const { return name_.Get(); }
    SourceLevels GetValue() const { return value_.Get(); }

protected:
    void GetProperties(std::vector<CConfigurationPropertyBase*>& properties) override
    {
        properties.insert(properties.end(), {&name_, &value_});
    }

private:
    CConfigurationProperty<std::u16string, true> name_{u"name", u""};
    CConfigurationProperty<SourceLevels, true> value_{u"value", SourceLevels::Off};
};

// "system.diagnostics": the shared listeners, the sources and the named switches.
class CSystemDiagnosticsSection : public QVCore::Configuration::CConfigurationSection
{
public:
    CSystemDiagnosticsSection() : CConfigurationSection(u"system.diagnostics") {}

    const char16_t* GetDeclaredType() const override { return u""; }

    const CConfigurationElementCollection<CTraceListenerElement>& GetSharedListeners() const
    {
        return sharedListeners_;
    }
    // CreateTraceSource calls Find on this collection with the full name and with each dotted
    // prefix in turn.
    const CConfigurationElementCollection<CTraceSourceElement>& GetSources() const { return sources_; }
    const CConfigurationElementCollection<CSourceSwitchElement>& GetSwitches() const { return switches_; }

protected:
    void GetProperties(std::vector<CConfigurationPropertyBase*>& properties) override
    {
        // The three collections are registered as properties of the section, as the leaf
        // attributes are for the elements.
        properties.insert(properties.end(), {&sharedListeners_, &sources_, &switches_});
    }

private:
    CConfigurationElementCollection<CTraceListenerElement> sharedListeners_{u"sharedListeners"};
    CConfigurationElementCollection<CTraceSourceElement> sources_{u"sources"};
    CConfigurationElementCollection<CSourceSwitchElement> switches_{u"switches"};
};

} // namespace QVCore::Diagnostics::Configuration

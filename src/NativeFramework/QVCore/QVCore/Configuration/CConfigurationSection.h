#pragma once

#include "QVCore/Configuration/CConfigurationElement.h"

namespace QVCore::Configuration
{

// A top-level element of the configuration document, found by its path of section groups.
class CConfigurationSection : public CConfigurationElement
{
public:
    using CConfigurationElement::CConfigurationElement;

    // The type text its declaration in "configSections" must carry.
    virtual const char16_t* GetDeclaredType() const = 0;
};

} // namespace QVCore::Configuration

#pragma once

#include "QVCore/Diagnostics/CSourceSwitch.h"

#include <memory>

namespace QVCore::Diagnostics
{

// Process-wide provider of the named switches declared in the configuration.
class CSourceSwitchManager
{
public:
    // The live switch of that name, or a new one from its declaration. A null name raises
    // CArgumentNullException ("switchName"); an undeclared one CConfigurationException.
    static std::shared_ptr<CSourceSwitch> GetSourceSwitch(const char16_t* switchName);
};

} // namespace QVCore::Diagnostics

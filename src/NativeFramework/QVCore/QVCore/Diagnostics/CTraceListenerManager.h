#pragma once

#include "QVCore/Diagnostics/CTraceListener.h"

#include <memory>

namespace QVCore::Diagnostics
{

// Process-wide provider of the shared listeners declared in the configuration.
class CTraceListenerManager
{
public:
    // The live listener of that name, or a new one from its declaration. A null name raises
    // CArgumentNullException ("listenerName"); an undeclared one CConfigurationException.
    static std::shared_ptr<CTraceListener> GetTraceListener(const char16_t* listenerName);
};

} // namespace QVCore::Diagnostics

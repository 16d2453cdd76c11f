#pragma once

#include "QVCore/Diagnostics/CTraceListener.h"

#include <cstdint>
#include <memory>
#include <string>

namespace QVCore::Diagnostics
{

// Process-wide provider of the shared listeners declared in the configuration.
class CTraceListenerManager
{
public:
    // The live listener of that name, or a new one from its declaration in "sharedListeners". A
    // null name raises CArgumentNullException ("listenerName"); an undeclared one
    // CConfigurationException.
    static std::shared_ptr<CTraceListener> GetTraceListener(const char16_t* listenerName);

    // The packager's own log: the live listener "NativeLog", or a new log-file listener of that name
    // writing to initializeData. A null initializeData raises CArgumentNullException; the limits are
    // checked as the log-file listener checks them.
    static std::shared_ptr<CTraceListener> GetTraceListener(const char16_t* initializeData,
                                                            std::int64_t maximumFileSize,
                                                            std::uint32_t maximumNumberOfFiles);

    // A listener by its type text, compared exactly: "FileLog" a log file (initializeData its file
    // name), "EventProvider" event tracing (initializeData the provider GUID), anything else the
    // console. A null name raises CArgumentNullException ("listenerName").
    static std::shared_ptr<CTraceListener> CreateTraceListener(const char16_t* listenerName,
                                                               const std::u16string& type,
                                                               const std::u16string& initializeData,
                                                               std::int64_t maximumFileSize,
                                                               std::uint32_t maximumNumberOfFiles);
};

} // namespace QVCore::Diagnostics

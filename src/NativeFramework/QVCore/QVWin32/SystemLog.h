#pragma once

#include <string>

namespace QVWin32
{

// Severities of an entry, with the values of the syslog levels of the same meaning.
constexpr int LOG_SEVERITY_ERROR = 3;
constexpr int LOG_SEVERITY_INFORMATION = 6;

// Where the event log and the event-tracing listener write. The system's is the default; tests put
// a capturing one in its place.
class ISystemLog
{
public:
    virtual ~ISystemLog() = default;
    // One entry at a syslog severity (LOG_SEVERITY_ERROR, ...) under the given ident.
    virtual void Write(int severity, const std::string& ident, const std::string& message) = 0;
};

// The system log. On Windows the Application event log, the ident as the event source. On POSIX
// one datagram per entry to /dev/log in the local syslog form, facility "user".
// The process's own openlog settings are neither used nor changed. A failed send raises
// CWin32Exception.
ISystemLog& GetSystemLog();

} // namespace QVWin32

#pragma once

#include "QVWin32/SystemLog.h"

#include <string>
#include <vector>

namespace QVCore::Diagnostics
{

// An event source of the system log. Entries are errors and carry the current user's SID.
class CEventLog
{
public:
    // A null source raises CArgumentNullException, an empty one CArgumentException ("source").
    explicit CEventLog(const char16_t* source, QVWin32::ISystemLog& log = QVWin32::GetSystemLog());

    // One error entry: "[<user SID>] " and the strings, one per line. A failed write raises
    // CWin32Exception.
    void WriteEntry(const std::vector<std::u16string>& strings);

private:
    std::string source_;
    QVWin32::ISystemLog& log_;
};

} // namespace QVCore::Diagnostics

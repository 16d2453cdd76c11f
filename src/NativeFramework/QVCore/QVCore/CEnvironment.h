#pragma once

#include "QVWin32/CSid.h"

#include <string>

namespace QVCore
{

// The process environment.
class CEnvironment
{
public:
    // Replaces every "%name%" by the value of the environment variable name (names are case
    // sensitive, as the system's are). Other text, a lone "%" and "%%" stay as written. A null
    // text raises CArgumentNullException; a name that is not set raises CArgumentException
    // "A string to expand has a reference to non-existent environment variable '<name>'" (both
    // for "toExpand").
    static std::u16string ExpandEnvironmentVariables(const char16_t* toExpand);

    // The process's current directory; a failure raises CWin32Exception.
    static std::u16string GetCurrentDirectoryW();

    // The security identifier of the user the process runs as (its effective user).
    static QVWin32::CSid GetUserSid();
};

} // namespace QVCore

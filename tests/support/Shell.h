#pragma once

#include <string>

namespace QVTest
{

// Runs a shell command with its error output joined to its output; returns its exit status (-1
// when it could not run or did not exit) and, when asked, what it printed.
int Shell(const std::string& command, std::string* output = nullptr);

} // namespace QVTest

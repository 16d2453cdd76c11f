#include "support/Shell.h"

#include <cstdio>
#include <sys/wait.h>

namespace QVTest
{

int Shell(const std::string& command, std::string* output)
{
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
    {
        return -1;
    }
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) != 0;)
    {
        text.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    if (output != nullptr)
    {
        *output = text;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace QVTest

#include "support/Shell.h"

#include <cstdio>
#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace QVTest
{

namespace
{

FILE* OpenPipe(const std::string& command)
{
#ifdef _WIN32
    return ::_popen(command.c_str(), "r");
#else
    return ::popen(command.c_str(), "r");
#endif
}

// The command's exit status, -1 when it did not exit.
int ClosePipe(FILE* pipe)
{
#ifdef _WIN32
    // The status is the exit code itself.
    return ::_pclose(pipe);
#else
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

} // namespace

int Shell(const std::string& command, std::string* output)
{
    FILE* pipe = OpenPipe(command + " 2>&1");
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
    const int status = ClosePipe(pipe);
    if (output != nullptr)
    {
        *output = text;
    }
    return status;
}

} // namespace QVTest

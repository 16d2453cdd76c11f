/*
 * POSIX versions of the system queries. The thread id comes from gettid, standard output is
 * descriptor 1's constant, and the entry point comes from the auxiliary vector. Environment values
 * are the bytes getenv gives, and random bytes come from getrandom.
 */
#include "QVWin32/SystemInfo.h"

#include "QVWin32/SystemErrors.h"

#include <sys/auxv.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace QVWin32
{

std::uint32_t GetCurrentThreadId() noexcept
{
    return static_cast<std::uint32_t>(::gettid());
}

int GetStdOutputHandle() noexcept
{
    return STDOUT_FILENO;
}

const void* GetProgramEntryPoint() noexcept
{
    return reinterpret_cast<const void*>(::getauxval(AT_ENTRY));
}

std::optional<std::string> GetEnvironmentText(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
    {
        return std::nullopt;
    }
    return std::string(value);
}

std::uint32_t GenerateRandom(std::span<std::uint8_t> bytes) noexcept
{
    std::size_t filled = 0;
    while (filled < bytes.size())
    {
        // getrandom may fill fewer bytes than asked, or be interrupted. The loop retries on EINTR
        // and carries on from filled until the span is full.
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return Win32ErrorFromErrno(errno);
        }
        filled += static_cast<std::size_t>(got);
    }
    return 0;
}

} // namespace QVWin32

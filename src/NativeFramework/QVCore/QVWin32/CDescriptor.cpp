#include "QVWin32/CDescriptor.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace QVWin32
{

CDescriptor::CDescriptor(int fd) noexcept : fd_(fd)
{
}

CDescriptor::CDescriptor(CDescriptor&& other) noexcept : fd_(other.Release())
{
}

CDescriptor& CDescriptor::operator=(CDescriptor&& other) noexcept
{
    if (this != &other)
    {
        CDescriptor closing(std::exchange(fd_, other.Release()));
    }
    return *this;
}

CDescriptor::~CDescriptor()
{
    if (fd_ >= 0)
    {
        ::close(fd_);
    }
}

int CDescriptor::Release() noexcept
{
    return std::exchange(fd_, -1);
}

bool CDescriptor::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const noexcept
{
    std::size_t done = 0;
    while (done < buffer.size())
    {
        const ssize_t n =
            ::pread(fd_, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool CDescriptor::ReadRange(void* context, std::uint64_t offset, std::span<std::uint8_t> buffer)
{
    return static_cast<const CDescriptor*>(context)->ReadAt(offset, buffer);
}

} // namespace QVWin32

/*
 * Owns a descriptor value, with -1 meaning none, and adapts positional reads to a callback that
 * takes a void* context.
 */
#include "QVWin32/CDescriptor.h"

#include "QVWin32/FileApi.h"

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
        // The old descriptor goes into a temporary that closes it at the end of this block, after
        // fd_ already holds other's.
        CDescriptor closing(std::exchange(fd_, other.Release()));
    }
    return *this;
}

CDescriptor::~CDescriptor()
{
    CloseHandle(fd_);
}

int CDescriptor::Release() noexcept
{
    return std::exchange(fd_, -1);
}

bool CDescriptor::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const noexcept
{
    std::uint64_t done = 0;
    return ReadFileAt(fd_, offset, buffer, done) == 0 && done == buffer.size();
}

bool CDescriptor::ReadRange(void* context, std::uint64_t offset, std::span<std::uint8_t> buffer)
{
    return static_cast<const CDescriptor*>(context)->ReadAt(offset, buffer);
}

} // namespace QVWin32

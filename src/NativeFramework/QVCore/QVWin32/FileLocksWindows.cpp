#include "QVWin32/FileLocks.h"

#include "QVWin32/Win32Interop.h"

#include <windows.h>

#include <limits>

namespace QVWin32
{

namespace
{
OVERLAPPED At(std::uint64_t offset) noexcept
{
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(offset);
    overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return overlapped;
}

// Length 0 stands for "to the end of the file, however it grows": Windows locks bytes beyond the
// end too, so the lock reaches to the largest offset.
std::uint64_t RangeLength(std::uint64_t offset, std::uint64_t length) noexcept
{
    return length != 0 ? length : std::numeric_limits<std::uint64_t>::max() - offset;
}
} // namespace

std::uint32_t LockFileEx(int file, std::uint32_t flags, std::uint64_t offset, std::uint64_t length) noexcept
{
    OVERLAPPED at = At(offset);
    const std::uint64_t bytes = RangeLength(offset, length);
    return ::LockFileEx(static_cast<HANDLE>(HandleOfDescriptor(file)), flags, 0, static_cast<DWORD>(bytes),
                        static_cast<DWORD>(bytes >> 32), &at)
               ? 0
               : ::GetLastError();
}

std::uint32_t UnlockFileEx(int file, std::uint64_t offset, std::uint64_t length) noexcept
{
    OVERLAPPED at = At(offset);
    const std::uint64_t bytes = RangeLength(offset, length);
    return ::UnlockFileEx(static_cast<HANDLE>(HandleOfDescriptor(file)), 0, static_cast<DWORD>(bytes),
                          static_cast<DWORD>(bytes >> 32), &at)
               ? 0
               : ::GetLastError();
}

} // namespace QVWin32

#pragma once

// Byte-range locks of an open file, as LockFileEx sets them. They are open-file-description locks:
// they belong to the descriptor, as Windows locks belong to the handle, so two descriptors of one
// process conflict as two processes do.

#include <cstdint>

namespace QVWin32
{

// Flags of LockFileEx. Without the exclusive flag the lock is shared (other shared locks may
// overlap it); without fail-immediately the call waits until the lock is granted.
constexpr std::uint32_t LOCKFILE_FAIL_IMMEDIATELY = 0x1u;
constexpr std::uint32_t LOCKFILE_EXCLUSIVE_LOCK = 0x2u;

// Locks length bytes from offset; length 0 reaches to the end of the file, however it grows. A
// conflicting lock held elsewhere, with fail-immediately, is "lock violation" (33). A shared lock
// needs a descriptor open for reading, an exclusive one a descriptor open for writing.
std::uint32_t LockFileEx(int file, std::uint32_t flags, std::uint64_t offset, std::uint64_t length) noexcept;

// Releases the locks on the same range.
std::uint32_t UnlockFileEx(int file, std::uint64_t offset, std::uint64_t length) noexcept;

} // namespace QVWin32

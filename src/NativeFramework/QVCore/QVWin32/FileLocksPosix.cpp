#include "QVWin32/FileLocks.h"

#include "QVWin32/SystemErrors.h"

#include <fcntl.h>

#include <cerrno>

namespace QVWin32
{

namespace
{
// A signal does not end a wait for the lock.
int SetLock(int file, short type, std::uint64_t offset, std::uint64_t length, bool wait) noexcept
{
    struct flock range
    {
    };
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = static_cast<off_t>(length);
    int rc;
    do
    {
        rc = ::fcntl(file, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range);
    } while (rc != 0 && errno == EINTR);
    return rc;
}
} // namespace

std::uint32_t LockFileEx(int file, std::uint32_t flags, std::uint64_t offset, std::uint64_t length) noexcept
{
    const bool wait = (flags & LOCKFILE_FAIL_IMMEDIATELY) == 0;
    const short type = (flags & LOCKFILE_EXCLUSIVE_LOCK) != 0 ? F_WRLCK : F_RDLCK;
    if (SetLock(file, type, offset, length, wait) == 0)
    {
        return 0;
    }
    // A lock held elsewhere is EAGAIN or EACCES, as the system chooses.
    if (!wait && (errno == EAGAIN || errno == EACCES))
    {
        return kErrorLockViolation;
    }
    return Win32ErrorFromErrno(errno);
}

std::uint32_t UnlockFileEx(int file, std::uint64_t offset, std::uint64_t length) noexcept
{
    return SetLock(file, F_UNLCK, offset, length, true) == 0 ? 0 : Win32ErrorFromErrno(errno);
}

} // namespace QVWin32

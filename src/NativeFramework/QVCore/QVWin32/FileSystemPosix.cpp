/*
 * Renames, deletes and flushes folder entries by path on POSIX, returning 0 or a Win32 code
 * translated from errno.
 */
#include "QVWin32/FileSystem.h"

#include "QVWin32/SystemErrors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace QVWin32
{

std::uint32_t RenameFile(const std::string& from, const std::string& to, std::uint32_t flags) noexcept
{
    int rc;
    if ((flags & MOVEFILE_REPLACE_EXISTING) != 0)
    {
        // rename replaces an existing target in one step.
        rc = std::rename(from.c_str(), to.c_str());
    }
    else
    {
        // RENAME_NOREPLACE makes the rename fail with EEXIST when the target exists; AT_FDCWD
        // resolves relative paths from the current directory.
        rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        // A file system without the no-replace flag gets the plain rename.
        if (rc != 0 && errno == EINVAL)
        {
            rc = std::rename(from.c_str(), to.c_str());
        }
    }
    return rc != 0 ? Win32ErrorFromErrno(errno) : 0;
}

std::uint32_t RemoveFile(const std::string& path) noexcept
{
    return ::unlink(path.c_str()) != 0 ? Win32ErrorFromErrno(errno) : 0;
}

std::uint32_t FlushFolderBuffers(const std::string& path) noexcept
{
    // O_DIRECTORY makes open fail when the path is not a folder.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
    {
        return Win32ErrorFromErrno(errno);
    }
    int result;
    do
    {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    // errno is saved before close can overwrite it. EINVAL and EROFS mean the folder cannot be
    // synced and count as success.
    const int error = errno;
    ::close(fd);
    return result != 0 && error != EINVAL && error != EROFS ? Win32ErrorFromErrno(error) : 0;
}

} // namespace QVWin32

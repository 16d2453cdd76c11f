#include "QVWin32/FileApi.h"

#include "QVWin32/CDescriptor.h"
#include "QVWin32/SystemErrors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace QVWin32
{

namespace
{

bool DispositionFlags(std::uint32_t disposition, int& flags) noexcept
{
    switch (disposition)
    {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        return true;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        return true;
    case OPEN_EXISTING:
        return true;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        return true;
    case TRUNCATE_EXISTING:
        flags |= O_TRUNC;
        return true;
    default:
        return false;
    }
}
} // namespace

int OpenFile(const std::string& path, std::uint32_t desiredAccess, std::uint32_t /*shareMode*/,
             std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes,
             std::uint32_t& error) noexcept
{
    const bool read = AccessIncludesRead(desiredAccess);
    const bool write = AccessIncludesWrite(desiredAccess);
    int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    if (!DispositionFlags(creationDisposition, flags) || (creationDisposition == TRUNCATE_EXISTING && !write))
    {
        error = kErrorInvalidParameter;
        return -1;
    }
    if ((flagsAndAttributes & FILE_FLAG_WRITE_THROUGH) != 0)
    {
        flags |= O_DSYNC;
    }
    int fd;
    do
    {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
    {
        error = Win32ErrorFromErrno(errno);
        return -1;
    }
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode))
    {
        error = S_ISDIR(status.st_mode) ? kErrorAccessDenied : Win32ErrorFromErrno(errno);
        ::close(fd);
        return -1;
    }
    if ((flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0 && ::unlink(path.c_str()) != 0)
    {
        error = Win32ErrorFromErrno(errno);
        ::close(fd);
        return -1;
    }
    error = 0;
    return fd;
}

bool ReadWholeFile(const std::string& path, std::uint32_t shareMode, std::vector<std::uint8_t>& bytes,
                   std::uint32_t& error)
{
    const CDescriptor file(
        OpenFile(path, GENERIC_READ, shareMode, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, error));
    if (!file.IsOpen())
    {
        return false;
    }
    bytes.clear();
    std::uint8_t chunk[64 * 1024];
    for (;;)
    {
        const ssize_t n = ::read(file.Get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n < 0)
        {
            error = Win32ErrorFromErrno(errno);
            return false;
        }
        if (n == 0)
        {
            return true;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

} // namespace QVWin32

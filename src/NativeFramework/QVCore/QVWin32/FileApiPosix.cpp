/*
 * Implements the Win32-style file calls on POSIX descriptors. Each call takes an int descriptor
 * from OpenFile and returns 0 on success or a Win32 error code translated from errno by
 * Win32ErrorFromErrno. OpenFile maps the access mask and creation disposition onto open flags and
 * refuses folders; CloseHandle releases what it returns. ReadFile and WriteFile use and move the
 * descriptor's file position, while ReadFileAt and WriteFileAt go through pread and pwrite at an
 * explicit offset and leave it unchanged. Open, reads, writes, truncation and copying retry on
 * EINTR, so a signal is not reported as a failure.
 */
#include "QVWin32/FileApi.h"

#include "QVWin32/SystemErrors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>

namespace QVWin32
{

namespace
{

// Adds the open flags for a Win32 creation disposition, or returns false for an unknown value with
// flags unchanged. OPEN_EXISTING adds nothing because open without O_CREAT already fails on a
// missing file.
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
    // Access with neither read nor write still opens read-only, since open needs one of its three
    // access modes. O_CLOEXEC keeps the descriptor from passing to programs started by exec.
    int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    // Truncation needs write access, so TRUNCATE_EXISTING without it is refused before anything is
    // opened.
    if (!DispositionFlags(creationDisposition, flags) || (creationDisposition == TRUNCATE_EXISTING && !write))
    {
        error = kErrorInvalidParameter;
        return -1;
    }
    if ((flagsAndAttributes & FILE_FLAG_WRITE_THROUGH) != 0)
    {
        flags |= O_DSYNC;
    }
    if ((flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0)
    {
        // O_NOFOLLOW makes open fail on a symbolic link instead of opening its target; O_NONBLOCK
        // keeps open from waiting on a FIFO.
        flags |= O_NOFOLLOW | O_NONBLOCK;
    }
    int fd;
    do
    {
        // Mode 0666 is used only when the file is created, less the process umask.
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
    // Open accepts a folder for reading, so folders are refused here with access denied. If fstat
    // fails, status stays zeroed, S_ISDIR is false and errno supplies the error; errno is read
    // before close can change it.
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode))
    {
        error = S_ISDIR(status.st_mode) ? kErrorAccessDenied : Win32ErrorFromErrno(errno);
        ::close(fd);
        return -1;
    }
    // Delete-on-close is done by removing the name right away: the open descriptor still reaches
    // the data until it is closed.
    if ((flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0 && ::unlink(path.c_str()) != 0)
    {
        error = Win32ErrorFromErrno(errno);
        ::close(fd);
        return -1;
    }
    error = 0;
    return fd;
}

void CloseHandle(int file) noexcept
{
    if (file >= 0)
    {
        ::close(file);
    }
}

std::uint32_t GetHandleInformation(int file) noexcept
{
    // Returns 0 when fcntl accepts the descriptor, that is, when it is open in this process.
    return ::fcntl(file, F_GETFD) < 0 ? Win32ErrorFromErrno(errno) : 0;
}

std::uint32_t ReadFile(int file, void* buffer, std::uint32_t count, std::uint32_t& read) noexcept
{
    ssize_t n;
    do
    {
        // One read only: fewer bytes than count is not an error, and 0 bytes read means end of
        // file.
        n = ::read(file, buffer, count);
    } while (n < 0 && errno == EINTR);
    read = n < 0 ? 0 : static_cast<std::uint32_t>(n);
    return n < 0 ? Win32ErrorFromErrno(errno) : 0;
}

std::uint32_t WriteFile(int file, const void* buffer, std::size_t count, std::size_t& written) noexcept
{
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    written = 0;
    // Loops because write may take only part of the buffer; written counts the bytes that reached
    // the file even when an error is returned.
    while (written < count)
    {
        const ssize_t n = ::write(file, bytes + written, count - written);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n < 0)
        {
            return Win32ErrorFromErrno(errno);
        }
        if (n == 0)
        {
            // No progress and no errno: a device that takes nothing more.
            return kErrorWriteFault;
        }
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

namespace
{
// Repeats the positioned transfer until the buffer is done, the file ended or the call failed.
template <class TByte, class TTransfer>
std::uint32_t TransferAt(std::span<TByte> buffer, std::uint64_t offset, std::uint64_t& done,
                         TTransfer transfer)
{
    // Reaching end of file (n == 0) returns 0 with done below the buffer size, so callers compare
    // done with the size to find a short transfer.
    done = 0;
    while (done < buffer.size())
    {
        const ssize_t n =
            transfer(buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n < 0)
        {
            return Win32ErrorFromErrno(errno);
        }
        if (n == 0)
        {
            break;
        }
        done += static_cast<std::uint64_t>(n);
    }
    return 0;
}
} // namespace

std::uint32_t ReadFileAt(int file, std::uint64_t offset, std::span<std::uint8_t> buffer,
                         std::uint64_t& done) noexcept
{
    return TransferAt(buffer, offset, done,
                      [file](std::uint8_t* at, std::size_t n, off_t from)
                      { return ::pread(file, at, n, from); });
}

std::uint32_t WriteFileAt(int file, std::uint64_t offset, std::span<const std::uint8_t> buffer,
                          std::uint64_t& done) noexcept
{
    return TransferAt(buffer, offset, done,
                      [file](const std::uint8_t* at, std::size_t n, off_t from)
                      { return ::pwrite(file, at, n, from); });
}

std::uint32_t SetFilePointer(int file, std::int64_t distance, std::uint32_t moveMethod,
                             std::uint64_t& newPosition) noexcept
{
    // Any move method other than the three Win32 values is refused before lseek is called.
    const int whence = moveMethod == FILE_BEGIN     ? SEEK_SET
                       : moveMethod == FILE_CURRENT ? SEEK_CUR
                       : moveMethod == FILE_END     ? SEEK_END
                                                    : -1;
    if (whence < 0)
    {
        return kErrorInvalidParameter;
    }
    // A negative distance is allowed, e.g. -10 from FILE_END moves to ten bytes before the end.
    const off_t target = ::lseek(file, static_cast<off_t>(distance), whence);
    if (target < 0)
    {
        // lseek says EINVAL for a target before the start; Windows has its own code for that.
        return errno == EINVAL ? kErrorNegativeSeek : Win32ErrorFromErrno(errno);
    }
    newPosition = static_cast<std::uint64_t>(target);
    return 0;
}

std::uint32_t SetFileLength(int file, std::uint64_t length) noexcept
{
    // off_t is signed, so a larger length would turn negative in the cast.
    if (length > static_cast<std::uint64_t>(INT64_MAX))
    {
        return kErrorInvalidParameter;
    }
    int rc;
    do
    {
        rc = ::ftruncate(file, static_cast<off_t>(length));
    } while (rc != 0 && errno == EINTR);
    return rc != 0 ? Win32ErrorFromErrno(errno) : 0;
}

std::uint32_t FlushFileBuffers(int file) noexcept
{
    return ::fsync(file) != 0 ? Win32ErrorFromErrno(errno) : 0;
}

// Only asks the kernel to start writing the range and does not wait, so it makes nothing durable
// by itself; on other systems it does nothing.
void StartWriteBack(int file, std::uint64_t offset, std::uint64_t length) noexcept
{
#ifdef __linux__
    // Failure changes nothing the caller relies on: the flush that follows writes what is left.
    static_cast<void>(::sync_file_range(file, static_cast<off_t>(offset), static_cast<off_t>(length),
                                        SYNC_FILE_RANGE_WRITE));
#else
    static_cast<void>(file);
    static_cast<void>(offset);
    static_cast<void>(length);
#endif
}

// A single copy_file_range call with null offsets, so both descriptors' positions are used and
// advanced. copied may be less than count, and 0 means the source is at its end.
std::uint32_t CopyFileRange(int source, int target, std::uint64_t count, std::uint64_t& copied) noexcept
{
    copied = 0;
    ssize_t n;
    do
    {
        n = ::copy_file_range(
            source, nullptr, target, nullptr,
            static_cast<std::size_t>(std::min<std::uint64_t>(count, std::numeric_limits<ssize_t>::max())), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
    {
        // Not every pair of files can be copied in the kernel.
        const bool unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
        return unsupported ? kErrorNotSupported : Win32ErrorFromErrno(errno);
    }
    copied = static_cast<std::uint64_t>(n);
    return 0;
}

} // namespace QVWin32

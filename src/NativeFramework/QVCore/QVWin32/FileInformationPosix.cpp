/*
 * Fills FileInformation from stat data, either for an open descriptor through fstat or for a path
 * through stat or lstat. Both paths go through FromStatus and return a Win32 code translated from
 * errno, leaving information untouched on failure.
 */
#include "QVWin32/FileInformation.h"

#include "QVWin32/SystemErrors.h"

#include <sys/stat.h>

#include <cerrno>

namespace QVWin32
{

namespace
{
FileInformation FromStatus(const struct stat& status) noexcept
{
    constexpr std::int64_t kNsPerSecond = 1'000'000'000;
    FileInformation information;
    information.identity.device = status.st_dev;
    information.identity.inode = status.st_ino;
    information.identity.size = static_cast<std::uint64_t>(status.st_size);
    // Nanoseconds since the epoch: tv_sec 2 and tv_nsec 500 give 2000000500.
    information.identity.modifiedNs = status.st_mtim.tv_sec * kNsPerSecond + status.st_mtim.tv_nsec;
    information.identity.changedNs = status.st_ctim.tv_sec * kNsPerSecond + status.st_ctim.tv_nsec;
    information.links = status.st_nlink;
    // Symbolic links (seen only through lstat), devices, pipes and sockets all count as Other.
    information.kind = S_ISREG(status.st_mode)   ? FileKind::Regular
                       : S_ISDIR(status.st_mode) ? FileKind::Directory
                                                 : FileKind::Other;
    return information;
}
} // namespace

std::uint32_t GetFileInformationByHandle(int file, FileInformation& information) noexcept
{
    struct stat status
    {
    };
    if (::fstat(file, &status) != 0)
    {
        return Win32ErrorFromErrno(errno);
    }
    information = FromStatus(status);
    return 0;
}

std::uint32_t GetFileInformationByName(const std::string& path, bool followLinks,
                                       FileInformation& information) noexcept
{
    struct stat status
    {
    };
    // lstat describes a symbolic link itself, stat the file it points to.
    const int rc = followLinks ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    if (rc != 0)
    {
        return Win32ErrorFromErrno(errno);
    }
    information = FromStatus(status);
    return 0;
}

} // namespace QVWin32

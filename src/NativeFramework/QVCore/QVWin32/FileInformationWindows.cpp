#include "QVWin32/FileInformation.h"

#include "QVWin32/SystemErrors.h"
#include "QVWin32/Win32Interop.h"

#include <windows.h>

namespace QVWin32
{

namespace
{
// FILETIME counts 100 ns from 1601; the identities count nanoseconds from 1970.
std::int64_t UnixNs(LARGE_INTEGER time) noexcept
{
    constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000;
    return (time.QuadPart - kTicksFrom1601To1970) * 100;
}

std::uint32_t FromHandle(HANDLE handle, FileInformation& information) noexcept
{
    // A device or pipe has no file information to give (the call fails with error 87); like stat
    // of one on POSIX, it is known as neither a file nor a folder.
    if (::GetFileType(handle) != FILE_TYPE_DISK)
    {
        information = {};
        information.kind = FileKind::Other;
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION file{};
    FILE_BASIC_INFO times{};
    if (!::GetFileInformationByHandle(handle, &file) ||
        !::GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times))
    {
        return ::GetLastError();
    }
    information = {};
    information.identity.device = file.dwVolumeSerialNumber;
    information.identity.inode = std::uint64_t{file.nFileIndexHigh} << 32 | file.nFileIndexLow;
    information.identity.size = std::uint64_t{file.nFileSizeHigh} << 32 | file.nFileSizeLow;
    information.identity.modifiedNs = UnixNs(times.LastWriteTime);
    information.identity.changedNs = UnixNs(times.ChangeTime);
    information.links = file.nNumberOfLinks;
    const DWORD attributes = file.dwFileAttributes;
    information.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? FileKind::Other
                       : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? FileKind::Directory
                                                                        : FileKind::Regular;
    return 0;
}
} // namespace

std::uint32_t GetFileInformationByHandle(int file, FileInformation& information) noexcept
{
    return FromHandle(static_cast<HANDLE>(HandleOfDescriptor(file)), information);
}

std::uint32_t GetFileInformationByName(const std::string& path, bool followLinks,
                                       FileInformation& information) noexcept
{
    const auto name = ToWide(path);
    if (!name)
    {
        return kErrorNoUnicodeTranslation;
    }
    // Attributes only, sharing everything: asking must not get in anyone's way. Folders open only
    // with backup semantics.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE handle = ::CreateFileW(name->c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
        return ::GetLastError();
    }
    const std::uint32_t error = FromHandle(handle, information);
    ::CloseHandle(handle);
    return error;
}

} // namespace QVWin32

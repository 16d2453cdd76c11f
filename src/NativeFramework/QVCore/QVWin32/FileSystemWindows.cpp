#include "QVWin32/FileSystem.h"

#include "QVWin32/SystemErrors.h"
#include "QVWin32/Win32Interop.h"

#include <windows.h>

namespace QVWin32
{

std::uint32_t RenameFile(const std::string& from, const std::string& to, std::uint32_t flags) noexcept
{
    const auto source = ToWide(from);
    const auto target = ToWide(to);
    if (!source || !target)
    {
        return kErrorNoUnicodeTranslation;
    }
    const DWORD move = (flags & MOVEFILE_REPLACE_EXISTING) != 0 ? MOVEFILE_REPLACE_EXISTING : 0;
    if (::MoveFileExW(source->c_str(), target->c_str(), move))
    {
        return 0;
    }
    const DWORD error = ::GetLastError();
    // Windows says "already exists" where the callers know "file exists".
    return error == ERROR_ALREADY_EXISTS ? kErrorFileExists : error;
}

std::uint32_t RemoveFile(const std::string& path) noexcept
{
    const auto name = ToWide(path);
    if (!name)
    {
        return kErrorNoUnicodeTranslation;
    }
    return ::DeleteFileW(name->c_str()) ? 0 : ::GetLastError();
}

std::uint32_t FlushFolderBuffers(const std::string& path) noexcept
{
    const auto name = ToWide(path);
    if (!name)
    {
        return kErrorNoUnicodeTranslation;
    }
    // The file systems of Windows journal a folder's entries themselves and flush a folder only for
    // a caller that may write it; the folder must still exist.
    const HANDLE folder = ::CreateFileW(name->c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
    {
        return ::GetLastError();
    }
    // Backup semantics open files too: a file is no folder, as the POSIX open refuses it.
    BY_HANDLE_FILE_INFORMATION information{};
    const bool isFolder = ::GetFileInformationByHandle(folder, &information) &&
                          (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    ::CloseHandle(folder);
    return isFolder ? 0 : kErrorPathNotFound;
}

} // namespace QVWin32

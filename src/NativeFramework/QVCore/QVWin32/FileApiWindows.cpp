#include "QVWin32/FileApi.h"

#include "QVWin32/SystemErrors.h"
#include "QVWin32/Win32Interop.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <climits>

namespace QVWin32
{

namespace
{
HANDLE Handle(int file) noexcept
{
    return static_cast<HANDLE>(HandleOfDescriptor(file));
}

// The most one call moves: the calls count in 32 bits.
constexpr std::size_t kMaxChunk = 1u << 30;

OVERLAPPED At(std::uint64_t offset) noexcept
{
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(offset);
    overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return overlapped;
}
} // namespace

int OpenFile(const std::string& path, std::uint32_t desiredAccess, std::uint32_t shareMode,
             std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes,
             std::uint32_t& error) noexcept
{
    if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING ||
        (creationDisposition == TRUNCATE_EXISTING && !AccessIncludesWrite(desiredAccess)))
    {
        error = kErrorInvalidParameter;
        return -1;
    }
    const std::optional<std::wstring> name = ToWide(path);
    if (!name)
    {
        error = kErrorNoUnicodeTranslation;
        return -1;
    }
    // Overlapped handles need OVERLAPPED records on every call; the descriptors here are read and
    // written in turn, so the flag is not passed on.
    const DWORD flags = flagsAndAttributes & ~static_cast<DWORD>(FILE_FLAG_OVERLAPPED);
    const HANDLE handle =
        ::CreateFileW(name->c_str(), desiredAccess, shareMode, nullptr, creationDisposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
        error = ::GetLastError();
        return -1;
    }
    // Only regular files: a device or pipe name would block or talk to something else.
    if (::GetFileType(handle) != FILE_TYPE_DISK)
    {
        ::CloseHandle(handle);
        error = kErrorAccessDenied;
        return -1;
    }
    return DescriptorOfHandle(handle, !AccessIncludesWrite(desiredAccess), error);
}

void CloseHandle(int file) noexcept
{
    if (file >= 0)
    {
        ::_close(file);
    }
}

std::uint32_t GetHandleInformation(int file) noexcept
{
    DWORD flags = 0;
    const HANDLE handle = Handle(file);
    return handle != INVALID_HANDLE_VALUE && ::GetHandleInformation(handle, &flags) ? 0
                                                                                    : ERROR_INVALID_HANDLE;
}

std::uint32_t ReadFile(int file, void* buffer, std::uint32_t count, std::uint32_t& read) noexcept
{
    DWORD n = 0;
    const BOOL ok = ::ReadFile(Handle(file), buffer, count, &n, nullptr);
    read = n;
    if (!ok)
    {
        const DWORD error = ::GetLastError();
        // The end of a pipe's data is its end of file.
        return error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE ? 0 : error;
    }
    return 0;
}

std::uint32_t WriteFile(int file, const void* buffer, std::size_t count, std::size_t& written) noexcept
{
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    written = 0;
    while (written < count)
    {
        DWORD n = 0;
        const auto step = static_cast<DWORD>(std::min(count - written, kMaxChunk));
        if (!::WriteFile(Handle(file), bytes + written, step, &n, nullptr))
        {
            return ::GetLastError();
        }
        if (n == 0)
        {
            return kErrorWriteFault;
        }
        written += n;
    }
    return 0;
}

namespace
{
// Repeats the positioned transfer until the buffer is done, the file ended or the call failed. On a
// handle opened without FILE_FLAG_OVERLAPPED it also moves the file position (to the end of the
// transfer).
template <class TByte, class TTransfer>
std::uint32_t TransferAt(int file, std::uint64_t offset, std::span<TByte> buffer, std::uint64_t& done,
                         TTransfer transfer) noexcept
{
    done = 0;
    while (done < buffer.size())
    {
        OVERLAPPED at = At(offset + done);
        DWORD n = 0;
        const auto step = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - done, kMaxChunk));
        if (!transfer(Handle(file), buffer.data() + done, step, &n, &at))
        {
            const DWORD error = ::GetLastError();
            return error == ERROR_HANDLE_EOF ? 0 : error;
        }
        if (n == 0)
        {
            break;
        }
        done += n;
    }
    return 0;
}
} // namespace

std::uint32_t ReadFileAt(int file, std::uint64_t offset, std::span<std::uint8_t> buffer,
                         std::uint64_t& done) noexcept
{
    return TransferAt(file, offset, buffer, done, ::ReadFile);
}

std::uint32_t WriteFileAt(int file, std::uint64_t offset, std::span<const std::uint8_t> buffer,
                          std::uint64_t& done) noexcept
{
    return TransferAt(file, offset, buffer, done, ::WriteFile);
}

std::uint32_t SetFilePointer(int file, std::int64_t distance, std::uint32_t moveMethod,
                             std::uint64_t& newPosition) noexcept
{
    if (moveMethod > FILE_END)
    {
        return kErrorInvalidParameter;
    }
    LARGE_INTEGER move{};
    move.QuadPart = distance;
    LARGE_INTEGER target{};
    if (!::SetFilePointerEx(Handle(file), move, &target, moveMethod))
    {
        return ::GetLastError();
    }
    newPosition = static_cast<std::uint64_t>(target.QuadPart);
    return 0;
}

std::uint32_t SetFileLength(int file, std::uint64_t length) noexcept
{
    if (length > static_cast<std::uint64_t>(INT64_MAX))
    {
        return kErrorInvalidParameter;
    }
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    return ::SetFileInformationByHandle(Handle(file), FileEndOfFileInfo, &end, sizeof end) ? 0
                                                                                           : ::GetLastError();
}

std::uint32_t FlushFileBuffers(int file) noexcept
{
    return ::FlushFileBuffers(Handle(file)) ? 0 : ::GetLastError();
}

void StartWriteBack(int /*file*/, std::uint64_t /*offset*/, std::uint64_t /*length*/) noexcept
{
    // Windows starts no write-back of a range on request; FlushFileBuffers does it all.
}

std::uint32_t CopyFileRange(int /*source*/, int /*target*/, std::uint64_t /*count*/,
                            std::uint64_t& copied) noexcept
{
    // Windows copies ranges inside the system only between block-cloning volumes; the caller's
    // buffer copy serves everywhere.
    copied = 0;
    return kErrorNotSupported;
}

} // namespace QVWin32

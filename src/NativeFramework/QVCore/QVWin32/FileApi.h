#pragma once

// The Windows file API on an open file: opening, reading, writing, seeking, sizing and flushing,
// in the shape of the Windows calls. Handles are descriptors (on Windows, C-runtime descriptors
// that own the system's handle); failures return the Win32 code. What follows describes the
// POSIX backend where the two differ; the Windows one is the system's own call (the share mode is
// enforced there, and copying inside the system is "not supported").

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace QVWin32
{

// Desired access.
constexpr std::uint32_t GENERIC_READ = 0x80000000u;
constexpr std::uint32_t GENERIC_WRITE = 0x40000000u;
constexpr std::uint32_t FILE_READ_DATA = 0x1u;
constexpr std::uint32_t FILE_WRITE_DATA = 0x2u;

// Share mode.
constexpr std::uint32_t FILE_SHARE_READ = 0x1u;
constexpr std::uint32_t FILE_SHARE_WRITE = 0x2u;
constexpr std::uint32_t FILE_SHARE_DELETE = 0x4u;

// Creation disposition.
constexpr std::uint32_t CREATE_NEW = 1;
constexpr std::uint32_t CREATE_ALWAYS = 2;
constexpr std::uint32_t OPEN_EXISTING = 3;
constexpr std::uint32_t OPEN_ALWAYS = 4;
constexpr std::uint32_t TRUNCATE_EXISTING = 5;

// Flags and attributes.
constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80u;
constexpr std::uint32_t FILE_ATTRIBUTE_TEMPORARY = 0x100u;
constexpr std::uint32_t FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;
constexpr std::uint32_t FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
constexpr std::uint32_t FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000u;
constexpr std::uint32_t FILE_FLAG_OVERLAPPED = 0x40000000u;
constexpr std::uint32_t FILE_FLAG_WRITE_THROUGH = 0x80000000u;

// Accepted for the signature of the open call; POSIX has no counterpart, so it is not used.
struct SECURITY_ATTRIBUTES;

constexpr bool AccessIncludesRead(std::uint32_t access) noexcept
{
    return (access & (GENERIC_READ | FILE_READ_DATA)) != 0;
}

constexpr bool AccessIncludesWrite(std::uint32_t access) noexcept
{
    return (access & (GENERIC_WRITE | FILE_WRITE_DATA)) != 0;
}

// Move methods of SetFilePointer.
constexpr std::uint32_t FILE_BEGIN = 0;
constexpr std::uint32_t FILE_CURRENT = 1;
constexpr std::uint32_t FILE_END = 2;

// Opens path (UTF-8) with the meaning of the Windows open call and returns the descriptor, or -1
// with error set to the Win32 code. The share mode is accepted but not enforced: POSIX has no
// mandatory sharing. Delete-on-close unlinks the name as soon as the file is open, so that the
// file vanishes with its last descriptor even if the process dies. Directories are refused with
// "access denied", as the Windows call refuses them. Open-reparse-point does not follow a link in
// the last component (the open fails on one) and does not wait for the peer of a FIFO, a file
// the Windows file namespace does not have.
int OpenFile(const std::string& path, std::uint32_t desiredAccess, std::uint32_t shareMode,
             std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes,
             std::uint32_t& error) noexcept;

// Reads the whole file at path (UTF-8), opened for reading as OPEN_EXISTING with `shareMode`;
// false with error set to the Win32 code when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::uint32_t shareMode, std::vector<std::uint8_t>& bytes,
                   std::uint32_t& error);

// Closes the descriptor; a negative one is ignored.
void CloseHandle(int file) noexcept;

// 0 when file is an open descriptor, else the Win32 code ("invalid handle").
std::uint32_t GetHandleInformation(int file) noexcept;

// One read of at most count bytes at the file position; read is 0 at the end of the file.
std::uint32_t ReadFile(int file, void* buffer, std::uint32_t count, std::uint32_t& read) noexcept;

// Writes the whole buffer at the file position; written counts what was written before a failure.
std::uint32_t WriteFile(int file, const void* buffer, std::size_t count, std::size_t& written) noexcept;

// Reads (writes) buffer at offset, without moving the file position, until it is full (all
// written) or the file ends; done counts the bytes moved, also before a failure.
std::uint32_t ReadFileAt(int file, std::uint64_t offset, std::span<std::uint8_t> buffer,
                         std::uint64_t& done) noexcept;
std::uint32_t WriteFileAt(int file, std::uint64_t offset, std::span<const std::uint8_t> buffer,
                          std::uint64_t& done) noexcept;

// Moves the file position by distance from the origin moveMethod names (FILE_BEGIN, ...). A bad
// move method is "the parameter is incorrect"; a target before the start is "negative seek".
std::uint32_t SetFilePointer(int file, std::int64_t distance, std::uint32_t moveMethod,
                             std::uint64_t& newPosition) noexcept;

// Cuts or extends the file to length bytes (up to INT64_MAX).
std::uint32_t SetFileLength(int file, std::uint64_t length) noexcept;

// Writes the file's data and metadata through to the disk.
std::uint32_t FlushFileBuffers(int file) noexcept;

// Asks the system to start writing the range's dirty pages to the disk now, without waiting for
// them: a later FlushFileBuffers then finds less left to do. A hint only; nothing happens where the
// system has no such call.
void StartWriteBack(int file, std::uint64_t offset, std::uint64_t length) noexcept;

// Copies up to count bytes from source to target inside the system, at and advancing both file
// positions; copied is 0 at the end of the source. "Not supported" when the system cannot copy
// between these two files: the caller copies through a buffer instead.
std::uint32_t CopyFileRange(int source, int target, std::uint64_t count, std::uint64_t& copied) noexcept;

} // namespace QVWin32

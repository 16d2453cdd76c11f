#pragma once

// The file-open arguments of the Windows file API and their one translation to POSIX.

#include <cstdint>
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

// Opens path (UTF-8) with the meaning of the Windows open call and returns the descriptor, or -1
// with error set to the Win32 code. The share mode is accepted but not enforced: POSIX has no
// mandatory sharing. Delete-on-close unlinks the name as soon as the file is open, so that the
// file vanishes with its last descriptor even if the process dies. Directories are refused with
// "access denied", as the Windows call refuses them.
int OpenFile(const std::string& path, std::uint32_t desiredAccess, std::uint32_t shareMode,
             std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes,
             std::uint32_t& error) noexcept;

// Reads the whole file at path (UTF-8), opened for reading as OPEN_EXISTING with `shareMode`;
// false with error set to the Win32 code when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::uint32_t shareMode, std::vector<std::uint8_t>& bytes,
                   std::uint32_t& error);

} // namespace QVWin32

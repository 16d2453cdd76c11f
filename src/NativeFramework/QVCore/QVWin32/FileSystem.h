#pragma once

// Names in folders, as the Windows calls that move and delete files treat them (named apart from
// those calls, which the Windows headers turn into macros). Paths are UTF-8;
// failures return the Win32 code.

#include <cstdint>
#include <string>

namespace QVWin32
{

// Flags of RenameFile, as MoveFileEx takes them.
constexpr std::uint32_t MOVEFILE_REPLACE_EXISTING = 0x1u;

// Renames from to to, on the same volume. Without replace-existing an existing target is refused
// ("file exists"); a file system that cannot refuse it in the rename itself replaces it.
std::uint32_t RenameFile(const std::string& from, const std::string& to, std::uint32_t flags) noexcept;

std::uint32_t RemoveFile(const std::string& path) noexcept;

// Writes the folder's entries through to the disk, so that files created, moved or deleted in it
// stay so after a crash. 0 where the file system cannot flush a folder: nothing more can be done.
std::uint32_t FlushFolderBuffers(const std::string& path) noexcept;

} // namespace QVWin32

#pragma once

#include "QVCore/CVersion.h"

#include <array>
#include <cstdint>

namespace QVWin32
{

// The file version of a library file, read without loading it (a library of another architecture
// cannot be loaded, and one taken from a catalog should not run just to be asked its version): on
// Windows from its version resource, on POSIX from its version note. False when the file has no
// such resource or note (or, on POSIX, is not a 64-bit ELF file); a file that cannot be opened
// raises CWin32Exception.
bool GetFileVersion(const char16_t* path, QVCore::CVersion& version);

// The version that the two words of a version note (FileVersionMS, FileVersionLS) stand for.
QVCore::CVersion ToFileVersion(const std::array<std::uint32_t, 2>& words);

} // namespace QVWin32

#pragma once

// Paths of the standard library and the system's texts: std::filesystem spells a path in UTF-8 on
// POSIX and in UTF-16 on Windows, and the conversions between the two must know which.

#include <filesystem>
#include <string>
#include <string_view>

namespace QVWin32
{

// The path's text as UTF-16; a POSIX name that is not UTF-8 raises CArgumentException.
std::u16string PathText(const std::filesystem::path& path);

// The path a UTF-16 text names.
std::filesystem::path PathFromText(std::u16string_view text);

// The same in UTF-8, where a POSIX name keeps its bytes whatever they are (the standard library's
// narrow forms would use the ANSI code page on Windows).
std::filesystem::path PathFromUtf8(std::string_view text);
std::string PathUtf8(const std::filesystem::path& path);

} // namespace QVWin32

#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qvpkg
{

// File names as qvpkg holds them: UTF-8 text on every system. A narrow text given to
// std::filesystem is read in the system's own code page on Windows, which is not UTF-8 there, so the
// conversions go through these. On POSIX they copy the bytes, whatever they are.
inline std::filesystem::path PathOf(std::string_view utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string TextOf(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace qvpkg

/*
 * Converts between std::filesystem paths and the program's UTF-16 and UTF-8 texts. PathText and
 * PathFromText choose their conversion at compile time from the width of the path's native
 * character. A 16-bit string is copied unit for unit, and a narrow one goes through CString's
 * multibyte conversion. The UTF-8 pair passes through std::u8string, so the path's narrow encoding
 * never takes part.
 */
#include "QVWin32/PathText.h"

#include "QVCore/CString.h"

namespace QVWin32
{

namespace
{
template <class TChar>
std::u16string FromNative(const std::basic_string<TChar>& native)
{
    // A native char string, as on POSIX, fails this test and takes the CString branch.
    if constexpr (sizeof(TChar) == sizeof(char16_t))
    {
        return std::u16string(native.begin(), native.end());
    }
    else
    {
        return QVCore::CString::ToWideChar(native);
    }
}

template <class TChar>
std::basic_string<TChar> ToNative(std::u16string_view text)
{
    if constexpr (sizeof(TChar) == sizeof(char16_t))
    {
        return std::basic_string<TChar>(text.begin(), text.end());
    }
    else
    {
        return QVCore::CString::ToMultiByte(text);
    }
}
} // namespace

std::u16string PathText(const std::filesystem::path& path)
{
    return FromNative(path.native());
}

std::filesystem::path PathFromText(std::u16string_view text)
{
    return std::filesystem::path(ToNative<std::filesystem::path::value_type>(text));
}

std::filesystem::path PathFromUtf8(std::string_view text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string PathUtf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace QVWin32

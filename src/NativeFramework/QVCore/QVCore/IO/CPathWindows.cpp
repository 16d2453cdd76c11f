/*
 * Supplies GetFullPath on Windows by asking GetFullPathNameW, growing the buffer until the result
 * fits.
 */
#include "QVCore/IO/CPath.h"

#include "QVCore/CArgumentException.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/Win32Interop.h"

#include <windows.h>

#include <string>
#include <vector>

namespace QVCore::IO
{

std::u16string CPath::GetFullPath(const char16_t* path)
{
    constexpr const char16_t* kFunction = u"QVCore::IO::CPath::GetFullPath";
    if (path == nullptr)
    {
        throw CArgumentNullException(u"path", std::nullopt, QV_SITE(kFunction));
    }
    // The system's own rules: drives, the current folder of each drive, UNC and device paths.
    const std::u16string text(path);
    // Each UTF-16 unit is copied into a wchar_t, which is 16 bits on Windows, so the text passes
    // unchanged.
    const std::wstring name(text.begin(), text.end());
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;)
    {
        const DWORD length =
            ::GetFullPathNameW(name.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0)
        {
            throw QVWin32::CWin32Exception(::GetLastError(), text, QV_SITE(kFunction));
        }
        if (length < buffer.size())
        {
            return QVWin32::FromWide(std::wstring_view(buffer.data(), length));
        }
        // On a short buffer the call returns the size needed with its terminator, and the loop
        // retries with that size.
        buffer.resize(length);
    }
}

} // namespace QVCore::IO

/*
 * Windows helpers that turn UTF-8 into the wide strings the W calls take, and move between
 * C-runtime descriptors and their system handles.
 */
#include "QVWin32/Win32Interop.h"

#include "QVCore/CString.h"
#include "QVWin32/SystemErrors.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace QVWin32
{

std::optional<std::wstring> ToWide(std::string_view utf8) noexcept
{
    // Any exception from the conversion, such as one for text that is not UTF-8, becomes nullopt,
    // which keeps the function noexcept.
    try
    {
        const std::u16string text = QVCore::CString::ToWideChar(utf8);
        return std::wstring(text.begin(), text.end());
    }
    catch (...)
    {
        return std::nullopt;
    }
}

std::u16string FromWide(std::wstring_view wide)
{
    return std::u16string(wide.begin(), wide.end());
}

void* HandleOfDescriptor(int file) noexcept
{
    return file < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(::_get_osfhandle(file));
}

int DescriptorOfHandle(void* handle, bool readOnly, std::uint32_t& error) noexcept
{
    const int file =
        ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | (readOnly ? _O_RDONLY : 0));
    // On failure the handle is closed here, so the caller gives it up either way and must not
    // close it again.
    if (file < 0)
    {
        ::CloseHandle(handle);
        error = ERROR_TOO_MANY_OPEN_FILES;
        return -1;
    }
    error = 0;
    return file;
}

} // namespace QVWin32

#pragma once

// What the Windows backend of the platform layer shares between its calls: path texts as the wide
// calls take them, and the system handle behind a descriptor. The layers above keep descriptors
// (int), as on POSIX; on Windows each is a C-runtime descriptor that owns its handle.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace QVWin32
{

// A UTF-8 text (path, name) as the wide Windows calls take it; nullopt when it is not UTF-8.
std::optional<std::wstring> ToWide(std::string_view utf8) noexcept;

// The UTF-16 text of a wide Windows string.
std::u16string FromWide(std::wstring_view wide);

// The handle a descriptor stands for; INVALID_HANDLE_VALUE for a descriptor that is not open.
void* HandleOfDescriptor(int file) noexcept;

// A descriptor that owns handle from now on (CloseHandle closes both); -1 with the handle closed
// and error set when the C runtime has no descriptor left.
int DescriptorOfHandle(void* handle, bool readOnly, std::uint32_t& error) noexcept;

} // namespace QVWin32
